// The run of rawgroups: a bracket of camera raw files in the working directory
// is merged in two levels (exposure triples, then the triples' group results,
// see rawgroups_merge.h) into a colour stream <base>.bin of three doubles a
// pixel, from which pvalue makes the picture <base>.hdr; pfilt resizes it when
// an output size is given. No luminance picture, no white balance.
#pragma once

#include <string>
#include <vector>

#include "assembly/reference/driver.h"
#include "assembly/variants/rawgroups_merge.h"

// rawgroups' command line shares rawmerge's first thirteen positions; the
// count stands at 15 and the paths follow it. T and the two switches stay
// unset.
bool parse_rawgroups_args(int argc, const char* const* argv, RawmergeArgs& args);

// The exposures [first, first + count) of a run cut into triples: the first
// three, the next three, and so on; the last holds three, two or one.
std::vector<std::vector<int>> exposure_triples(int count);

// A triple's group result and the size of its pictures.
struct TripleResult {
  GroupResult values;
  int width = 0, height = 0;
};

// HDR_Assembly: converts and reads each exposure of the triple (reading
// lines, brightness maps of the grouped form) and merges them by mode. The
// pictures and maps go when the triple is merged. False after a report,
// before the merge, when a picture cannot be read or differs in size from the
// triple's first or from the earlier triples' pictures (earlier, when given).
bool HDR_Assembly(const AssemblyRun& run, const std::vector<std::string>& array_files,
                  const std::vector<double>& Mult_Factor_Ary,
                  const std::string& Smoothing_HDR_Button, TripleResult& result,
                  const TripleResult* earlier = nullptr);

// The whole run after the argument check; returns the exit status.
int run_rawgroups(const RawmergeArgs& args);
