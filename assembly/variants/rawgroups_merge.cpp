#include "assembly/variants/rawgroups_merge.h"

#include <algorithm>
#include <cmath>

#include "assembly/reference/merge.h"

namespace {

double luminance_of(const double* q) { return (0.265 * q[0] + 0.67 * q[1]) + 0.065 * q[2]; }

// Writes the blend of count sources, each given by the luminance Y[j] of
// its unscaled colour, which picks its band, and q[j] = (R F, G F, B F, F):
// its scaled colour and its factor, blended alike with the partners q[dark]
// and q[bright]. The pixel keeps the group form: the blended factor's mean as
// F and the blended scaled colour divided by the blended factor as R, G, B,
// so that (R F, G F, B F) is the mean of the blended scaled colours, as in
// the reference tool's blend. A pixel where no source meets a band (every
// decoded luminance is a number of at least 0, so none) or whose factors sum
// to 0 gets zeros.
void blend_into(const double* Y, const double* const* q, int count, int dark, int bright, double s0,
                double s1, double* out) {
  const BlendBands bands;
  double S[4] = {0.0, 0.0, 0.0, 0.0};
  int n = 0;
  for (int j = 0; j < count; ++j) {
    if (blend_add(Y[j], q[j], q[dark], q[bright], bands, s0, s1, S)) ++n;
  }
  if (n == 0 || S[3] == 0) {
    std::fill(out, out + 4, 0.0);
    return;
  }
  out[0] = S[0] / S[3];
  out[1] = S[1] / S[3];
  out[2] = S[2] / S[3];
  out[3] = S[3] / n;
}

GroupResult sized_for(int64_t P) { return GroupResult(P > 0 ? static_cast<size_t>(P) * 4 : 0); }

GroupResult triple_select(const GroupTriple& t) {
  const int N = static_cast<int>(t.samples.size());
  const DecodeGroup16 decode;
  GroupResult out = sized_for(t.P);
  for (int64_t i = 0; i < t.P; ++i) {
    int k = 0;
    for (int j = 1; j < N; ++j) {
      if (t.maps[j][i] < t.maps[k][i]) k = j;
    }
    double* o = &out[4 * i];
    merge_detail::decode_pixel(decode, t.samples[k], i, o);
    o[3] = t.factors[k];
  }
  return out;
}

GroupResult triple_blend(const GroupTriple& t) {
  const int N = static_cast<int>(t.samples.size());
  int dark = 0, bright = 0;
  find_dark_bright(t.factors, &dark, &bright);
  const double s0 = logistic_s0(), s1 = logistic_s1();
  const DecodeGroup16 decode;
  std::vector<double> work(4 * static_cast<size_t>(N)), Y(static_cast<size_t>(N));
  std::vector<const double*> q(static_cast<size_t>(N));
  for (int j = 0; j < N; ++j) {
    work[4 * j + 3] = t.factors[j];
    q[j] = &work[4 * j];
  }
  GroupResult out = sized_for(t.P);
  for (int64_t i = 0; i < t.P; ++i) {
    for (int j = 0; j < N; ++j) {
      double* X = &work[4 * j];
      merge_detail::decode_pixel(decode, t.samples[j], i, X);
      Y[j] = luminance_of(X);
      for (int c = 0; c < 3; ++c) X[c] *= t.factors[j];
    }
    blend_into(Y.data(), q.data(), N, dark, bright, s0, s1, &out[4 * i]);
  }
  return out;
}

// The second level works in place of the first group result (every result
// is read at a pixel before the pixel is written), which it then returns.
GroupResult groups_select(std::vector<GroupResult>& results, FILE* progress) {
  const int64_t P = static_cast<int64_t>(results[0].size() / 4);
  const int R = static_cast<int>(results.size());
  Progress bar(P, false, progress);
  GroupResult& out = results[0];
  for (int64_t p = 0; p < P; ++p) {
    bar.at(p);
    int k = 0;
    double best = std::fabs(luminance_of(&out[4 * p]) - 0.5);
    for (int r = 1; r < R; ++r) {
      const double d = std::fabs(luminance_of(&results[r][4 * p]) - 0.5);
      if (d < best) {
        best = d;
        k = r;
      }
    }
    if (k != 0) std::copy(&results[k][4 * p], &results[k][4 * p] + 4, &out[4 * p]);
  }
  return std::move(out);
}

GroupResult groups_blend(std::vector<GroupResult>& results) {
  const int64_t P = static_cast<int64_t>(results[0].size() / 4);
  const int R = static_cast<int>(results.size());
  const double s0 = logistic_s0(), s1 = logistic_s1();
  std::vector<double> work(4 * static_cast<size_t>(R)), Y(static_cast<size_t>(R));
  std::vector<const double*> q(static_cast<size_t>(R));
  for (int r = 0; r < R; ++r) q[r] = &work[4 * r];
  for (int64_t p = 0; p < P; ++p) {
    // The pixel's partners by its factors, as a triple's are by its
    // exposures' factors: the largest F stands for the darkest exposure.
    int dark = 0, bright = 0;
    for (int r = 0; r < R; ++r) {
      const double* v = &results[r][4 * p];
      Y[r] = luminance_of(v);
      for (int c = 0; c < 3; ++c) work[4 * r + c] = v[c] * v[3];
      work[4 * r + 3] = v[3];
      if (v[3] > q[dark][3]) dark = r;
      if (v[3] < q[bright][3]) bright = r;
    }
    blend_into(Y.data(), q.data(), R, dark, bright, s0, s1, &results[0][4 * p]);
  }
  return std::move(results[0]);
}

}  // namespace

GroupResult merge_triple(const GroupTriple& triple, const std::string& mode) {
  if (triple.samples.empty()) return {};
  if (mode == "False") return triple_select(triple);
  if (mode == "True") return triple_blend(triple);
  return {};
}

GroupResult merge_groups(std::vector<GroupResult> results, const std::string& mode,
                         FILE* progress) {
  if (results.empty()) return {};
  if (mode == "False") return groups_select(results, progress);
  if (mode == "True") return groups_blend(results);
  return {};
}

GroupResult HDR_Assembly_Data(std::vector<GroupResult> array_DataFiles,
                              const std::string& /*W_Check*/, const std::string& /*H_Check*/,
                              const char* /*Current_Dir*/, const std::string& /*Py_Root*/,
                              const std::string& Smoothing_HDR_Button) {
  return merge_groups(std::move(array_DataFiles), Smoothing_HDR_Button);
}

void final_pass(const GroupResult& result, const FinalExposure& darkest,
                const FinalExposure& brightest, bool fallbacks, FILE* stream) {
  const SelectThresholds th;
  const DecodeGroup16 decode;
  SideStream out(stream);
  const int64_t P = static_cast<int64_t>(result.size() / 4);
  for (int64_t p = 0; p < P; ++p) {
    const double* q = &result[4 * p];
    double X[3] = {q[0] * q[3], q[1] * q[3], q[2] * q[3]};
    if (fallbacks) {
      const double Y = luminance_of(q);
      const FinalExposure* other = Y > th.high ? &darkest : Y < th.low ? &brightest : nullptr;
      if (other != nullptr) {
        merge_detail::decode_pixel(decode, other->samples, p, X);
        for (double& x : X) x *= other->factor;
      }
    }
    for (double x : X) out.put(x);
  }
}
