// Fixtures of the merge tests: a bracket of a few pixels whose samples are
// indices into a table of decoded values, and a sink that captures what a
// merge prints and writes.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assembly/reference/merge.h"

namespace {

// ---------------------------------------------------------------------------
// Fixtures: a bracket of a few pixels. Samples are one byte each, an index
// into a table of decoded values, so a test can give any decoded value (for
// instance one whose luminance is exactly a threshold).

double g_table[256];

struct TableDecode {
  static constexpr int kSampleBytes = 1;
  static double value(const unsigned char* s) { return g_table[*s]; }
};

using Rgb = std::array<double, 3>;
Rgb grey(double v) { return {v, v, v}; }

double lum(const Rgb& v, const LuminanceWeights& w = LuminanceWeights()) {
  return w.of(v[0], v[1], v[2]);
}

// A grey value whose luminance (and so, with scale 1, whose merge Y) is
// exactly the target.
double grey_for(double target, const LuminanceWeights& w = LuminanceWeights()) {
  double up = target / ((w.r + w.g) + w.b), down = up;
  for (int k = 0; k < 100; ++k) {
    if (lum(grey(up), w) == target) return up;
    if (lum(grey(down), w) == target) return down;
    up = std::nextafter(up, 2.0);
    down = std::nextafter(down, -1.0);
  }
  ADD_FAILURE() << "no grey value has the luminance " << target;
  return target;
}

struct Exposure {
  std::vector<Rgb> pixels;
  double scale = 1.0;
  double ev = 10.0;
  std::vector<double> map;  // empty: 0.5 everywhere
};

struct Bracket {
  std::vector<std::vector<unsigned char>> samples;
  std::vector<std::vector<double>> maps;
  MergeInput in;
};

Bracket make_bracket(const std::vector<Exposure>& exposures) {
  Bracket b;
  int used = 0;
  auto index_of = [&used](double v) {
    for (int k = 0; k < used; ++k)
      if (std::memcmp(&g_table[k], &v, sizeof v) == 0) return static_cast<unsigned char>(k);
    g_table[used] = v;
    return static_cast<unsigned char>(used++);
  };
  for (const Exposure& e : exposures) {
    std::vector<unsigned char> s;
    for (const Rgb& p : e.pixels)
      for (double v : p) s.push_back(index_of(v));
    b.samples.push_back(s);
    b.maps.push_back(e.map.empty() ? std::vector<double>(e.pixels.size(), 0.5) : e.map);
    b.in.scale.push_back(e.scale);
    b.in.ev.push_back(e.ev);
  }
  for (size_t j = 0; j < exposures.size(); ++j) {
    b.in.samples.push_back(b.samples[j].data());
    b.in.maps.push_back(b.maps[j].data());
  }
  find_dark_bright(b.in.ev, &b.in.iDark, &b.in.iBright);
  b.in.P = static_cast<int64_t>(exposures.at(0).pixels.size());
  return b;
}

// Captures what a merge prints and writes.
struct Sink {
  char* data = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&data, &size);
  ~Sink() {
    std::fclose(f);
    std::free(data);
  }
  std::string text() {
    std::fflush(f);
    return std::string(data, size);
  }
  std::vector<double> doubles() {
    const std::string bytes = text();
    std::vector<double> v(bytes.size() / 8);
    if (!v.empty()) std::memcpy(v.data(), bytes.data(), v.size() * 8);
    return v;
  }
};

// What a merge left: the buffer (made of -1s before), the side stream and the
// progress lines.
struct Result {
  std::vector<float> out;
  std::vector<double> side;
  size_t side_bytes = 0;
  std::string lines;
};

// Runs merge(buffer, side stream, progress) over P pixels.
template <class Merge>
Result run_merge(int64_t P, const Merge& merge) {
  Result r;
  r.out.assign(3 * static_cast<size_t>(P), -1.0f);
  Sink side, lines;
  merge(r.out.data(), side.f, lines.f);
  r.side_bytes = side.text().size();
  r.side = side.doubles();
  r.lines = lines.text();
  return r;
}

void expect_pixel(const Result& r, size_t i, const Rgb& want, const std::string& what) {
  for (int c = 0; c < 3; ++c)
    EXPECT_FLOAT_EQ(r.out[3 * i + c], static_cast<float>(want[c])) << what << ", channel " << c;
}

Rgb times(const Rgb& v, double s) { return {v[0] * s, v[1] * s, v[2] * s}; }

}  // namespace
