// The run of rawmerge-emu: rawmerge with LibRaw's dcraw_emu as the raw
// converter (its pictures are <name>.<ext>.ppm), f-numbers of 0 or none
// counting as f/1, the mid-grey weighted average as its "True" mode, and
// results that are resized but never white-balanced.
#pragma once

#include <string>
#include <vector>

#include "assembly/reference/driver.h"

// rawmerge's command line, with the reference f-number read by
// string_to_double_Fn (the threshold parameter is not used).
bool parse_rawmerge_emu_args(int argc, const char* const* argv, RawmergeArgs& args);

// "dcraw_emu -g 1 1 -W -M -disinterp -6 [-h] <name>.<ext>": "-h" unless
// the full-size switch is exactly "True".
std::vector<std::string> emu_conversion(const AssemblyRun& run, const ExifTexts& texts,
                                        const ExposureFile& exposure, int sample_bytes);

// <name>.<ext>.ppm, as dcraw_emu names its picture.
std::string emu_converted(const ExposureFile& exposure);

// Merges by the mode word: "False" the best-exposure selection, "True" the
// mid-grey weighted average; any other word merges nothing (false).
bool merge_emu_mode(const std::string& mode, const MergeInput& in, float* buffer, FILE* side,
                    FILE* progress = stdout);

// The whole run after the argument check; returns the exit status.
int run_rawmerge_emu(const RawmergeArgs& args);
