#include "assembly/reference/blend_block.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "assembly/reference/channel_blend.h"
#include "assembly/reference/lane_exp.h"
#include "assembly/reference/merge.h"
#pragma GCC diagnostic ignored "-Wunused-function"  // the fixture has more than these tests use
#include "assembly/reference/tests/merge_fixture.h"

namespace {

// The blend one pixel at a time, as blend_add defines it: what merge_blend's
// blocks must reproduce bit for bit.
template <class Decode>
void blend_pixel_by_pixel(const MergeInput& in, float* out, FILE* side, FILE* progress) {
  using namespace merge_detail;
  const BlendBands bands;
  const int N = in.count();
  const double s0 = logistic_s0(), s1 = logistic_s1();
  std::vector<double> XY(4 * static_cast<size_t>(N));
  merge_pixels<Decode>(in, side, progress, false,
                       [&](const Decode& decode, int64_t i, SideStream& stream) {
                         for (int j = 0; j < N; ++j)
                           XY[4 * j + 3] = scaled_pixel(decode, in, j, i, &XY[4 * j]);
                         const double* const Xd = &XY[4 * in.iDark];
                         const double* const Xb = &XY[4 * in.iBright];
                         double S[4] = {0.0, 0.0, 0.0, 0.0};
                         int n = 0;
                         for (int j = 0; j < N; ++j) {
                           if (blend_add(XY[4 * j + 3], &XY[4 * j], Xd, Xb, bands, s0, s1, S))
                             ++n;
                         }
                         const double zero[3] = {0.0, 0.0, 0.0};
                         const double X[3] = {S[0] / n, S[1] / n, S[2] / n};
                         store(out, i, n == 0 ? zero : X);
                         stream.put(n == 0 ? 0.0 : S[3] / n);
                       });
}

// The per-channel blend one pixel at a time, as merge_blend_channels defines
// it: what its blocks must reproduce bit for bit.
template <class Decode>
void channels_pixel_by_pixel(const MergeInput& in, float* out, FILE* side, FILE* progress) {
  using namespace merge_detail;
  const BlendBands bands;
  const int N = in.count();
  const double s0 = logistic_s0(), s1 = logistic_s1();
  const int d = in.iDark, b = in.iBright;
  const double fd[3] = {in.red[d], in.green[d], in.blue[d]};
  const double fb[3] = {in.red[b], in.green[b], in.blue[b]};
  std::vector<ChannelTerms> terms;
  const Decode decode;
  for (int j = 0; j < N; ++j) {
    const double f[3] = {in.red[j], in.green[j], in.blue[j]};
    for (int c = 0; c < 3; ++c)
      terms.push_back(channel_terms(decode, f[c], fd[c], fb[c], bands, s0, s1));
  }
  merge_pixels<Decode>(
      in, side, progress, false, [&](const Decode& decode, int64_t i, SideStream& stream) {
        double S[4] = {0.0, 0.0, 0.0, 0.0};
        int n[4] = {0, 0, 0, 0};
        for (int j = 0; j < N; ++j) {
          const unsigned char* s = in.samples[j] + i * (3 * Decode::kSampleBytes);
          double v[3];
          for (int c = 0; c < 3; ++c) {
            const int m = Decode::index(s + c * Decode::kSampleBytes);
            const ChannelTerms& t = terms[3 * j + c];
            v[c] = decode.table[m];
            if (!t.counted[m]) continue;
            S[c] = t.add[m] + S[c];
            ++n[c];
          }
          const double f[3] = {in.red[j], in.green[j], in.blue[j]};
          const double x[3] = {v[0] * f[0], v[1] * f[1], v[2] * f[2]};
          const double Y = kLuminanceRed * x[0] / f[0] + kLuminanceGreen * x[1] / f[1] +
                           kLuminanceBlue * x[2] / f[2];
          const BandTerm term = blend_term(Y, bands, s0, s1);
          if (term.band == Band::None) continue;
          auto partner = [&](const double g[3]) {
            const double p[3] = {v[0] * g[0], v[1] * g[1], v[2] * g[2]};
            return kLuminanceRed * p[0] / g[0] + kLuminanceGreen * p[1] / g[1] +
                   kLuminanceBlue * p[2] / g[2];
          };
          const double Yd = term.band == Band::C || term.band == Band::D ? partner(fd) : 0.0;
          const double Yb = term.band == Band::B ? partner(fb) : 0.0;
          S[3] = term.of(Y, Yd, Yb) + S[3];
          ++n[3];
        }
        double X[3];
        for (int c = 0; c < 3; ++c) X[c] = n[c] == 0 ? 0.0 : S[c] / n[c];
        store(out, i, X);
        stream.put(n[3] == 0 ? 0.0 : S[3] / n[3]);
      });
}

// Values that probe every band and its edges, exactly and one step off, and
// what meets no band.
std::vector<double> edge_values() {
  const BlendBands b;
  std::vector<double> v = {0.0, -0.0, -0.01, 1e-300, 5e-324, 0.5, 1.0, 3.0, 1e300,
                           std::numeric_limits<double>::infinity(), std::nan("")};
  for (double edge : {b.lower, b.upper, b.top}) {
    const double g = grey_for(edge);
    v.push_back(g);
    v.push_back(std::nextafter(g, 0.0));
    v.push_back(std::nextafter(g, 2.0));
  }
  return v;
}

bool same_bits(const Result& a, const Result& b) {
  return a.out.size() == b.out.size() &&
         std::memcmp(a.out.data(), b.out.data(), a.out.size() * sizeof(float)) == 0 &&
         a.side.size() == b.side.size() &&
         std::memcmp(a.side.data(), b.side.data(), a.side.size() * sizeof(double)) == 0 &&
         a.side_bytes == b.side_bytes && a.lines == b.lines;
}

// Random brackets of one-byte samples into a table of values from all bands
// and beyond, with scale factors exact and inexact as reciprocals, zero and
// no number: blocks, a short last block and a last lane group of one to three
// pixels, any darkest and brightest exposure.
TEST(BlendBlocks, SameBitsAsThePixelLoop) {
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> unit(0.0, 1.1);
  const std::vector<double> edges = edge_values();
  const double scales[] = {1.0, 0.25, 4.0, 0.0625000000000001, 16.00000000000002, 3.0,
                           0.7, 0.0, std::nan(""), 1e-310};
  struct Case {
    int exposures;
    int pixels;
  };
  const Case cases[] = {{1, 7},   {2, 128}, {3, 129}, {5, 301},
                        {5, 1000}, {7, 258}, {4, 3},   {6, 2}};
  for (const Case& c : cases) {
    for (int round = 0; round < 4; ++round) {
      for (int m = 0; m < 256; ++m)
        g_table[m] = m < static_cast<int>(edges.size()) ? edges[m] : unit(rng);
      Bracket br;
      for (int j = 0; j < c.exposures; ++j) {
        std::vector<unsigned char> s(3 * static_cast<size_t>(c.pixels));
        // Mostly one band for a stretch, so that whole lane groups share one.
        const int base = static_cast<int>(rng() % 256);
        for (auto& b : s) b = static_cast<unsigned char>(rng() % 4 == 0 ? rng() % 256 : base);
        br.samples.push_back(s);
        br.in.scale.push_back(round == 0 ? scales[rng() % 6] : scales[rng() % 10]);
      }
      for (auto& s : br.samples) br.in.samples.push_back(s.data());
      br.in.iDark = static_cast<int>(rng() % c.exposures);
      br.in.iBright = static_cast<int>(rng() % c.exposures);
      br.in.P = c.pixels;
      const Result want = run_merge(br.in.P, [&](float* out, FILE* side, FILE* lines) {
        blend_pixel_by_pixel<TableDecode>(br.in, out, side, lines);
      });
      const Result got = run_merge(br.in.P, [&](float* out, FILE* side, FILE* lines) {
        merge_blend<TableDecode>(br.in, out, side, lines);
      });
      EXPECT_TRUE(same_bits(got, want))
          << c.exposures << " exposures, " << c.pixels << " pixels, round " << round;
    }
  }
}

// The 16-bit and 8-bit decodes, whose samples the blocks read from the
// pictures themselves; the pictures are exactly P pixels long, so that a read
// past the last pixel shows under the address sanitizer.
TEST(BlendBlocks, StoredSamplesSameBitsAsThePixelLoop) {
  std::mt19937_64 rng(3);
  for (int pixels : {1, 5, 130, 517}) {
    for (int bytes : {1, 2}) {
      std::vector<std::vector<unsigned char>> pictures;
      MergeInput in;
      for (int j = 0; j < 5; ++j) {
        std::vector<unsigned char> p(3 * static_cast<size_t>(pixels) * bytes);
        for (auto& b : p) b = static_cast<unsigned char>(rng() % 256);
        if (bytes == 2)  // the high bytes small, so that every band is met
          for (size_t k = 1; k < p.size(); k += 2) p[k] = static_cast<unsigned char>(p[k] % 2);
        pictures.push_back(p);
        in.scale.push_back(std::ldexp(1.0, 2 * (j - 2)) * (j == 3 ? 1.1 : 1.0));
      }
      for (auto& p : pictures) in.samples.push_back(p.data());
      in.iDark = 4;
      in.iBright = 0;
      in.P = pixels;
      auto blend = [&](bool by_pixel) {
        return run_merge(in.P, [&](float* out, FILE* side, FILE* lines) {
          if (bytes == 2) {
            by_pixel ? blend_pixel_by_pixel<Decode16>(in, out, side, lines)
                     : merge_blend<Decode16>(in, out, side, lines);
          } else {
            by_pixel ? blend_pixel_by_pixel<Decode8>(in, out, side, lines)
                     : merge_blend<Decode8>(in, out, side, lines);
          }
        });
      };
      EXPECT_TRUE(same_bits(blend(false), blend(true)))
          << pixels << " pixels, " << bytes << " bytes";
    }
  }
}

// Spans on threads give the bits and lines of one thread: over several
// rounds of spans, the last one short, and with more threads than spans.
// Three random exposures of a number of spans and a short one.
void make_span_bracket(Bracket* br, int spans) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> unit(0.0, 1.1);
  for (int m = 0; m < 256; ++m) g_table[m] = unit(rng);
  const int pixels = spans * 256 * BlendBlock::kPixels + 1001;
  for (int j = 0; j < 3; ++j) {
    std::vector<unsigned char> s(3 * static_cast<size_t>(pixels));
    for (auto& b : s) b = static_cast<unsigned char>(rng() % 256);
    br->samples.push_back(s);
    br->in.scale.push_back(std::ldexp(1.0, j - 1) * 1.3);
  }
  for (auto& s : br->samples) br->in.samples.push_back(s.data());
  br->in.iDark = 2;
  br->in.iBright = 0;
  br->in.P = pixels;
}

Result blend_on_threads(const MergeInput& in, int threads) {
  return run_merge(in.P, [&](float* out, FILE* side, FILE* lines) {
    merge_blend<TableDecode>(in, out, side, lines, BlendBands(), threads);
  });
}

TEST(BlendBlocks, ThreadsGiveTheSameBitsAndLines) {
  Bracket br;
  make_span_bracket(&br, 7);
  const Result want = run_merge(br.in.P, [&](float* out, FILE* side, FILE* lines) {
    blend_pixel_by_pixel<TableDecode>(br.in, out, side, lines);
  });
  for (int threads : {2, 3, 40}) {
    EXPECT_TRUE(same_bits(blend_on_threads(br.in, threads), want)) << threads << " threads";
  }
}

// A thread that cannot be started leaves its span to the calling thread: in a
// child whose address space has no room for a thread's stack, the same bits
// and lines as on one thread.
TEST(BlendBlocks, ThreadsThatCannotStartLeaveTheSameBits) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
#endif
  Bracket br;
  make_span_bracket(&br, 2);  // two rounds of spans on two threads
  const Result want = blend_on_threads(br.in, 1);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) _exit(4);
    std::fclose(statm);
    // Room for the merge's buffers and the result (about 4 MB), none for a
    // thread's stack (8 MB).
    const rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (7 << 20);
    const rlimit as = {limit, limit};
    if (setrlimit(RLIMIT_AS, &as) != 0) _exit(4);
    try {
      std::thread([] {}).join();
      _exit(3);
    } catch (const std::system_error&) {
    }
    try {
      _exit(same_bits(blend_on_threads(br.in, 2), want) ? 0 : 1);
    } catch (...) {
      _exit(5);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "a thread can start under the limit here (a stack kept from an earlier test of this process)";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: other bits or lines, 4: no limit could be set, 5: the merge threw";
}

// The per-channel blend on random 8-bit and 16-bit pictures, each channel
// with a factor of its own (one of them 0, so that a luminance is no number),
// over blocks and a short last one.
TEST(BlendBlocks, ChannelsSameBitsAsThePixelLoop) {
  std::mt19937_64 rng(17);
  for (int pixels : {3, 129, 700}) {
    for (int bytes : {1, 2}) {
      for (int round = 0; round < 3; ++round) {
        std::vector<std::vector<unsigned char>> pictures;
        MergeInput in;
        for (int j = 0; j < 4; ++j) {
          // Mostly one sample for a stretch, so that whole lane groups share a band.
          std::vector<unsigned char> p(3 * static_cast<size_t>(pixels) * bytes);
          const int base_byte = static_cast<int>(rng() % 256);
          for (auto& b : p)
            b = static_cast<unsigned char>(rng() % 4 == 0 ? rng() % 256 : base_byte);
          if (bytes == 2)
            for (size_t k = 1; k < p.size(); k += 2) p[k] = static_cast<unsigned char>(p[k] % 2);
          pictures.push_back(p);
          // Factors whose luminance rounds differently from the partners'.
          std::uniform_real_distribution<double> factor(0.3, 3.0);
          const double base = std::ldexp(1.0, j - 2);
          in.red.push_back(base * factor(rng));
          in.green.push_back(round == 2 && j == 1 ? 0.0 : base * factor(rng));
          in.blue.push_back(base * factor(rng));
          in.ev.push_back(j);
        }
        for (auto& p : pictures) in.samples.push_back(p.data());
        in.iDark = 3 - round;
        in.iBright = round;
        in.P = pixels;
        auto blend = [&](bool by_pixel) {
          return run_merge(in.P, [&](float* out, FILE* side, FILE* lines) {
            if (bytes == 2) {
              by_pixel ? channels_pixel_by_pixel<Decode16>(in, out, side, lines)
                       : merge_blend_channels<Decode16>(in, out, side, lines);
            } else {
              by_pixel ? channels_pixel_by_pixel<Decode8>(in, out, side, lines)
                       : merge_blend_channels<Decode8>(in, out, side, lines);
            }
          });
        };
        EXPECT_TRUE(same_bits(blend(false), blend(true)))
            << pixels << " pixels, " << bytes << " bytes, round " << round;
      }
    }
  }
}

// The AVX2 build and the plain one give the same bits (the plain one is what
// machines without AVX2 run; merge_blend here takes the AVX2 one).
TEST(BlendBlocks, BothBuildsGiveTheSameBits) {
  if (!have_avx2()) GTEST_SKIP() << "no AVX2 here";
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> unit(0.0, 1.1);
  const std::vector<double> edges = edge_values();
  const std::vector<double> scale = {0.25, 1.0, 0.7, 4.0, 16.00000000000002};
  BlendBlock plain(scale, 4, 0, BlendBands()), avx2(scale, 4, 0, BlendBands());
  std::vector<double> factors;
  for (double s : scale)
    for (double f : {1.1, 1.0, 0.7}) factors.push_back(s * f);
  LuminanceBlock plain_luminance(factors, 4, 0, BlendBands());
  LuminanceBlock avx2_luminance(factors, 4, 0, BlendBands());
  for (int round = 0; round < 50; ++round) {
    const int m =
        round == 0 ? BlendBlock::kPixels : 1 + static_cast<int>(rng() % BlendBlock::kPixels);
    for (int j = 0; j < 5; ++j) {
      for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < BlendBlock::kPixels; ++k) {
          const double v = rng() % 8 == 0 ? edges[rng() % edges.size()] : unit(rng);
          plain.samples(j, c)[k] = v;
          avx2.samples(j, c)[k] = v;
        }
      }
    }
    plain.run_plain(m);
    avx2.run_avx2(m);
    for (int q = 0; q < 4; ++q)
      EXPECT_EQ(std::memcmp(plain.mean(q), avx2.mean(q), m * sizeof(double)), 0)
          << "round " << round << ", mean " << q;
    for (int j = 0; j < 5; ++j) {
      for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < LuminanceBlock::kPixels; ++k) {
          const double v = rng() % 8 == 0 ? edges[rng() % edges.size()] : unit(rng);
          plain_luminance.samples(j, c)[k] = v;
          avx2_luminance.samples(j, c)[k] = v;
        }
      }
    }
    plain_luminance.run_plain(m);
    avx2_luminance.run_avx2(m);
    EXPECT_EQ(std::memcmp(plain_luminance.mean(), avx2_luminance.mean(), m * sizeof(double)), 0)
        << "round " << round << ", luminance";
  }
}

}  // namespace
