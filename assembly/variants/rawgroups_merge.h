// The two-level merge of rawgroups. The exposures are cut into triples; each
// triple is merged into a group result, and two or more group results are
// merged again into one. A group result holds four doubles a pixel, R, G, B
// and F: the decoded colour (1/65536 decode) of the exposure or blend that
// suits the pixel, not yet scaled, and the scale factor that belongs to it, so
// that the pixel's value is (R F, G F, B F).
//
//   "False": in a triple the exposure with the smallest brightness map value;
//            among group results the one whose luminance lies nearest 0.5.
//   "True":  the logistic blend over four luminance bands, each source
//            joining by the band of its unscaled luminance; the scaled colour
//            (R F, G F, B F) and the factor F are blended alike, and the
//            pixel keeps F = the blended factor and R, G, B = the blended
//            scaled colour / that factor. In a triple the dark partner is the
//            exposure with the largest factor, the bright partner the one
//            with the smallest; among group results each pixel's partners
//            are the results with the largest and the smallest F there.
//
// Any other mode word gives an empty group result.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "assembly/reference/exposure.h"

using GroupResult = std::vector<double>;

// One triple as the merges read it: samples[j] and maps[j] hold at least P
// pixels (maps serve "False" only), factors[j] is exposure j's scale factor.
struct GroupTriple {
  std::vector<const unsigned char*> samples;
  std::vector<const double*> maps;
  std::vector<double> factors;
  int64_t P = 0;
};

// The triple's merge by mode; dark and bright partners from the factors
// (first of equal factors wins, a factor that is no number never wins).
GroupResult merge_triple(const GroupTriple& triple, const std::string& mode);

// The second level over two or more group results, all read at the first
// one's pixels (their lengths must be equal). "False" prints percentage lines
// to progress. The results are taken as a copy (a caller that moves them in
// lends their room to the result).
GroupResult merge_groups(std::vector<GroupResult> results, const std::string& mode,
                         FILE* progress = stdout);

// HDR_Assembly_Data: the second level as the driver calls it. W_Check,
// H_Check, Current_Dir and Py_Root take no part.
GroupResult HDR_Assembly_Data(std::vector<GroupResult> array_DataFiles, const std::string& W_Check,
                              const std::string& H_Check, const char* Current_Dir,
                              const std::string& Py_Root, const std::string& Smoothing_HDR_Button);

// One exposure of the final pass: its stored pixels and scale factor.
struct FinalExposure {
  const unsigned char* samples;
  double factor;
};

// The final pass over a group result: each pixel's (R F, G F, B F) as three
// little-endian doubles to stream. With fallbacks (mode "False"), a pixel
// whose unscaled luminance Y is above 0.82 takes the darkest exposure's
// decoded colour times its factor instead, and then, with the same Y, one
// below 0.01 the brightest exposure's.
void final_pass(const GroupResult& result, const FinalExposure& darkest,
                const FinalExposure& brightest, bool fallbacks, FILE* stream);
