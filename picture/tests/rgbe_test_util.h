// Small helpers for the codec tests: streams over byte strings, test
// pictures, and reports captured from standard error.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "picture/rgbe.h"
#include "picture/rgbe_internal.h"

// A temporary stream holding the given bytes, positioned at its start.
struct Stream {
  FILE* fp;
  explicit Stream(const std::string& bytes = "") : fp(std::tmpfile()) {
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), fp);
    std::rewind(fp);
  }
  ~Stream() { std::fclose(fp); }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  long position() const { return std::ftell(fp); }
};

// Everything the writer puts into a fresh stream.
inline std::string written_by(const std::function<void(FILE*)>& write) {
  Stream s;
  write(s.fp);
  std::fflush(s.fp);
  std::string bytes;
  std::rewind(s.fp);
  for (int c; (c = std::getc(s.fp)) != EOF;) bytes.push_back(static_cast<char>(c));
  return bytes;
}

inline std::string header_of(int width, int height) {
  return "FORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) + " +X " + std::to_string(width) + "\n";
}

inline std::string encoded(const std::vector<float>& pixels, int width, int height) {
  return written_by([&](FILE* fp) {
    RGBE_WriteHeader(fp, width, height);
    RGBE_WritePixels_RLE(fp, pixels.data(), width, height);
  });
}

// HDR-like content: flat stretches that give long runs, smooth ramps that
// give short runs, and noise that gives literals; a few black pixels.
inline std::vector<float> test_picture(int width, int height, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> noise(0.0f, 1.0f);
  std::vector<float> p(3 * static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      float* q = &p[3 * (static_cast<size_t>(y) * width + x)];
      const int band = x * 4 / width;
      for (int c = 0; c < 3; ++c) {
        if (band == 0) q[c] = 0.75f;                                  // flat
        else if (band == 1) q[c] = 0.01f * x + 0.1f * y + c;          // ramp
        else q[c] = noise(rng) * (c + 1) * 40.0f;                     // noise
      }
      if ((x + y) % 11 == 0) q[0] = q[1] = q[2] = 0.0f;
    }
  }
  return p;
}

// The values a written pixel reads back as.
inline std::vector<float> quantised(const std::vector<float>& pixels) {
  std::vector<float> out(pixels.size());
  for (size_t i = 0; i < pixels.size(); i += 3) {
    unsigned char rgbe[4];
    float2rgbe(rgbe, pixels[i], pixels[i + 1], pixels[i + 2]);
    rgbe2float(&out[i], &out[i + 1], &out[i + 2], rgbe);
  }
  return out;
}

struct Outcome {
  int rc;
  std::string err;
};

// Runs a codec call and collects what it printed on standard error.
inline Outcome with_stderr(const std::function<int()>& call) {
  testing::internal::CaptureStderr();
  const int rc = call();
  return {rc, testing::internal::GetCapturedStderr()};
}
