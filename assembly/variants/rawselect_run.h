// The run of rawselect (16-bit exposures) and rawselect8 (8-bit exposures):
// exposure groups on the command line, the variant conversion, and one of two
// selections: "True" the per-channel selection (channels joined by the plain
// sum of their scaled values), "False" the factor-swap selection. The side
// stream and the luminance picture as in rawmerge; the result is resized,
// never white-balanced.
#pragma once

#include <cstdio>
#include <string>

#include "assembly/reference/groups.h"

// How an exposure is taken in: rawselect with the full probe and 16-bit
// pictures (sample_bytes 2), rawselect8 with the 8-bit intake (1); maps by
// the mode: "True" the luminance and the three channel maps, "False" the
// luminance map, any other word none.
IntakeSpec rawselect_intake(const std::string& mode, int sample_bytes);

// Merges by the mode word with the pictures' decode (Decode16 for 2-byte
// samples, Decode8 for 1-byte ones); any other word merges nothing (false).
bool merge_rawselect_mode(const std::string& mode, int sample_bytes, const MergeInput& in,
                          float* buffer, FILE* side, FILE* progress = stdout);

// The whole run after the argument check; returns the exit status.
int run_rawselect(const GroupArgs& args, int sample_bytes);
