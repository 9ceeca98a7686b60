// Writer: pixel conversion, plane packets, picture layout, write failures and
// the response-curve tool's bottom-up writer.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <limits>
#include <random>

#include "rgbe_test_util.h"
#include "testsupport/testsupport.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes rgbe_of(float r, float g, float b) {
  unsigned char out[4];
  float2rgbe(out, r, g, b);
  return Bytes(out, out + 4);
}

TEST(Float2rgbe, KnownPixels) {
  struct Case {
    float r, g, b;
    Bytes want;
  } cases[] = {
      {1.0f, 0.5f, 0.25f, {128, 64, 32, 129}},
      {0.1f, 0.2f, 0.3f, {51, 102, 153, 127}},
      {0.0f, 0.0f, 0.0f, {0, 0, 0, 0}},
      {1e-33f, 0.0f, 0.0f, {0, 0, 0, 0}},
      {65535.0f, 100.0f, 3.0f, {255, 0, 0, 144}},
      {0.0f, 0.0f, 1.0f, {0, 0, 128, 129}},  // the largest component may be any of the three
  };
  for (const Case& c : cases) EXPECT_EQ(rgbe_of(c.r, c.g, c.b), c.want) << c.r << " " << c.g << " " << c.b;
}

// The exponent is taken from the float's bits; it must agree with the
// frexp-based definition everywhere, powers of two and the black threshold
// included.
TEST(Float2rgbe, AgreesWithFrexpDefinition) {
  auto reference = [](float r, float g, float b) {
    float v = std::max(r, std::max(g, b));
    if (v < 1e-32) return Bytes{0, 0, 0, 0};
    int e;
    std::frexp(v, &e);
    const double s = std::ldexp(1.0, 8 - e);
    return Bytes{static_cast<unsigned char>(r * s), static_cast<unsigned char>(g * s),
                 static_cast<unsigned char>(b * s), static_cast<unsigned char>(e + 128)};
  };
  std::vector<float> values = {1e-32f, std::nextafter(1e-32f, 0.0f), std::nextafter(1e-32f, 1.0f),
                               std::ldexp(1.0f, 126), std::nextafter(std::ldexp(1.0f, 127), 0.0f)};
  for (int e = -106; e <= 126; ++e) {
    const float p = std::ldexp(1.0f, e);
    values.insert(values.end(), {p, std::nextafter(p, 0.0f), std::nextafter(p, 1e30f), 0.7f * p});
  }
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> mantissa(0.0f, 1.0f);
  std::uniform_int_distribution<int> exponent(-110, 120);
  for (float v : values) {
    const float g = v * mantissa(rng);
    const float b = std::ldexp(mantissa(rng), exponent(rng));
    for (auto [r0, g0, b0] : {std::tuple{v, g, b}, std::tuple{g, v, b}, std::tuple{b, g, v}})
      ASSERT_EQ(rgbe_of(r0, g0, b0), reference(r0, g0, b0)) << r0 << " " << g0 << " " << b0;
  }
}

// Inputs the callers never produce still give defined, sensible bytes.
TEST(Float2rgbe, OutOfRangeComponents) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(rgbe_of(1.0f, -0.5f, 0.5f), (Bytes{128, 0, 64, 129}));
  EXPECT_EQ(rgbe_of(1.0f, nan, 0.5f), (Bytes{128, 0, 64, 129}));
  EXPECT_EQ(rgbe_of(inf, 0.0f, 0.0f), (Bytes{255, 0, 0, 255}));
  EXPECT_EQ(rgbe_of(std::ldexp(1.0f, 127), 0.0f, std::ldexp(1.0f, 126)), (Bytes{255, 0, 128, 255}));
}

TEST(Rgbe2float, KnownPixels) {
  struct Case {
    Bytes in;
    float r, g, b;
  } cases[] = {
      {{128, 64, 32, 129}, 1.0f, 0.5f, 0.25f},
      {{51, 102, 153, 127}, 0.099609375f, 0.19921875f, 0.298828125f},
      {{200, 17, 255, 0}, 0.0f, 0.0f, 0.0f},
      {{255, 1, 0, 255}, std::ldexp(255.0f, 119), std::ldexp(1.0f, 119), 0.0f},
      {{255, 1, 0, 1}, std::ldexp(255.0f, -135), std::ldexp(1.0f, -135), 0.0f},  // subnormal results
  };
  for (const Case& c : cases) {
    float r, g, b;
    rgbe2float(&r, &g, &b, c.in.data());
    EXPECT_EQ(r, c.r);
    EXPECT_EQ(g, c.g);
    EXPECT_EQ(b, c.b);
  }
}

Bytes packets_of(const Bytes& plane) {
  const std::string s = written_by([&](FILE* fp) {
    ASSERT_EQ(RGBE_WriteBytes_RLE(fp, plane.data(), static_cast<int>(plane.size())), 0);
  });
  return Bytes(s.begin(), s.end());
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(WriteBytesRLE, Packets) {
  Bytes no_repeats(200);
  for (int i = 0; i < 200; ++i) no_repeats[i] = static_cast<unsigned char>(i);
  struct Case {
    const char* name;
    Bytes plane;
    Bytes want;
  } cases[] = {
      {"run then literal", {5, 5, 5, 5, 5, 1, 2, 3}, {133, 5, 3, 1, 2, 3}},
      {"short run before long run", {7, 7, 1, 1, 1, 1, 1}, {130, 7, 133, 1}},
      {"literal then run", {1, 2, 2, 3, 3, 3, 3}, {3, 1, 2, 2, 132, 3}},
      {"pairs stay literal", {1, 1, 2, 2, 3, 3}, {6, 1, 1, 2, 2, 3, 3}},
      {"three equal bytes", {9, 9, 9}, {131, 9}},
      {"eight zeros", Bytes(8, 0), {136, 0}},
      {"300 equal bytes", Bytes(300, 4), {255, 4, 255, 4, 174, 4}},
      {"200 bytes without repeats", no_repeats,
       concat({{128}, Bytes(no_repeats.begin(), no_repeats.begin() + 128), {72},
               Bytes(no_repeats.begin() + 128, no_repeats.end())})},
      {"single byte", {6}, {1, 6}},
      {"empty plane", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(packets_of(c.plane), c.want) << c.name;
}

// The packets as the byte-by-byte scan forms them: stretches of equal bytes
// from the position after the last packet, up to the first of 4 or more.
Bytes packets_by_scan(const Bytes& data) {
  const int n = static_cast<int>(data.size());
  Bytes out;
  int cur = 0;
  while (cur < n) {
    int beg = cur, run = 0, old = 0;
    while (run < 4 && beg < n) {
      beg += run;
      old = run;
      run = 1;
      while (beg + run < n && run < 127 && data[beg + run] == data[beg]) ++run;
    }
    if (old > 1 && old == beg - cur) {
      out.push_back(static_cast<unsigned char>(128 + old));
      out.push_back(data[cur]);
      cur = beg;
    }
    while (cur < beg) {
      const int k = std::min(beg - cur, 128);
      out.push_back(static_cast<unsigned char>(k));
      out.insert(out.end(), data.begin() + cur, data.begin() + cur + k);
      cur += k;
    }
    if (run >= 4) {
      out.push_back(static_cast<unsigned char>(128 + run));
      out.push_back(data[beg]);
      cur += run;
    }
  }
  return out;
}

// Planes of every length up to 300 and of scanline size, made of stretches
// of equal bytes with lengths drawn around the run threshold.
TEST(WriteBytesRLE, AgreesWithByteScan) {
  std::mt19937 random(7);
  for (int trial = 0; trial < 3000; ++trial) {
    const int n = trial < 300 ? trial : 6000;
    const int longest = 1 + static_cast<int>(random() % (trial % 3 == 0 ? 6 : 200));
    const int symbols = 1 + static_cast<int>(random() % 4);
    Bytes plane;
    while (static_cast<int>(plane.size()) < n) {
      const int len = 1 + static_cast<int>(random() % longest);
      const unsigned char v = static_cast<unsigned char>(random() % symbols);
      plane.insert(plane.end(), std::min(len, n - static_cast<int>(plane.size())), v);
    }
    ASSERT_EQ(packets_of(plane), packets_by_scan(plane)) << "trial " << trial;
  }
}

// The scanline conversion gives float2rgbe's bytes for every pixel, also for
// the components float2rgbe leaves open (negative, huge, infinite, NaN) and
// on either side of the black threshold and of the exponent limit.
TEST(Float2rgbePlanes, AgreesWithFloat2rgbe) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float specials[] = {0.0f, -0.0f, 1e-32f, std::nextafter(1e-32f, 0.0f), std::nextafter(1e-32f, 1.0f),
                            1e-33f, 1e-40f, 0.5f, 1.0f, 255.0f, 65535.0f, -1.0f, 1.7e38f, 3e38f, inf, -inf,
                            nan, std::ldexp(1.0f, 126), std::ldexp(1.0f, 127), std::nextafter(std::ldexp(1.0f, 127), 0.0f)};
  const int n_special = sizeof specials / sizeof specials[0];
  std::mt19937 random(11);
  std::uniform_real_distribution<float> exponent(-40.0f, 40.0f);
  for (int width = 1; width <= 300; width += 37) {
    for (int trial = 0; trial < 40; ++trial) {
      std::vector<float> pixels(3 * static_cast<size_t>(width));
      for (float& c : pixels) {
        const unsigned pick = random() % 4;
        c = pick == 0 ? specials[random() % n_special] : std::exp2(exponent(random)) * (pick == 1 ? -1.0f : 1.0f);
      }
      Bytes planes(4 * static_cast<size_t>(width));
      float2rgbe_planes(pixels.data(), width, &planes[0], &planes[width], &planes[2 * width], &planes[3 * width]);
      for (int i = 0; i < width; ++i) {
        const Bytes want = rgbe_of(pixels[3 * i], pixels[3 * i + 1], pixels[3 * i + 2]);
        const Bytes got = {planes[i], planes[width + i], planes[2 * width + i], planes[3 * width + i]};
        ASSERT_EQ(got, want) << "pixel " << pixels[3 * i] << " " << pixels[3 * i + 1] << " " << pixels[3 * i + 2];
      }
    }
  }
}

// The scanline conversion back gives rgbe2float's floats, bit for bit, for
// every exponent byte (the subnormal scales of 1..9 included) in every
// position of a vector.
TEST(Rgbe2floatPlanes, AgreesWithRgbe2float) {
  std::mt19937 random(5);
  for (int width : {1, 15, 16, 17, 64, 300}) {
    for (int trial = 0; trial < 300; ++trial) {
      Bytes planes(4 * static_cast<size_t>(width));
      for (unsigned char& b : planes) b = static_cast<unsigned char>(random());
      if (trial % 2 == 0) {  // mostly ordinary exponents, subnormal ones now and then
        for (int i = 0; i < width; ++i) planes[3 * width + i] = static_cast<unsigned char>(random() % 3 == 0 ? random() % 12 : 120 + random() % 20);
      }
      std::vector<float> got(3 * static_cast<size_t>(width));
      rgbe2float_planes(&planes[0], &planes[width], &planes[2 * width], &planes[3 * width], width, got.data());
      for (int i = 0; i < width; ++i) {
        const unsigned char rgbe[4] = {planes[i], planes[width + i], planes[2 * width + i], planes[3 * width + i]};
        float want[3];
        rgbe2float(&want[0], &want[1], &want[2], rgbe);
        ASSERT_EQ(std::memcmp(&got[3 * i], want, sizeof want), 0) << "exponent byte " << int(rgbe[3]);
      }
    }
  }
}

TEST(WriteHeader, ExactBytes) {
  const std::string header = written_by([](FILE* fp) { ASSERT_EQ(RGBE_WriteHeader(fp, 640, 480), 0); });
  EXPECT_EQ(header, "FORMAT=32-bit_rle_rgbe\n\n-Y 480 +X 640\n");
  EXPECT_EQ(header.find("-Y"), 24u);
}

// The flat form for widths outside 8..32767, the encoded form inside, and
// nothing after the header for an empty picture.
TEST(WritePixelsRLE, Layout) {
  struct Case {
    int width, height;
    bool flat;
  } cases[] = {{7, 3, true}, {32768, 1, true}, {8, 3, false}, {32767, 1, false}, {9, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const std::vector<float> pixels = test_picture(c.width, c.height, 3);
    const std::string file = encoded(pixels, c.width, c.height);
    const std::string header = header_of(c.width, c.height);
    ASSERT_EQ(file.compare(0, header.size(), header), 0);
    std::string want;
    for (int row = 0; row < c.height; ++row) {
      Bytes planes[4];
      for (int x = 0; x < c.width; ++x) {
        const Bytes rgbe = rgbe_of(pixels[3 * (row * c.width + x)], pixels[3 * (row * c.width + x) + 1],
                                   pixels[3 * (row * c.width + x) + 2]);
        if (c.flat) want.append(rgbe.begin(), rgbe.end());
        for (int k = 0; k < 4; ++k) planes[k].push_back(rgbe[k]);
      }
      if (c.flat) continue;
      want += {2, 2, static_cast<char>(c.width >> 8), static_cast<char>(c.width & 255)};
      for (const Bytes& plane : planes) {
        const Bytes packets = packets_of(plane);
        want.append(packets.begin(), packets.end());
      }
    }
    EXPECT_TRUE(file.substr(header.size()) == want);
  }
}

// Unbuffered writes to a full device fail at once: each routine reports one
// write error with the system's reason and returns -1.
TEST(Writer, WriteFailures) {
  const std::vector<float> pixels = test_picture(8, 2, 5);
  const Bytes plane = {1, 2, 3};
  const std::function<int(FILE*)> calls[] = {
      [](FILE* fp) { return RGBE_WriteHeader(fp, 8, 2); },
      [&](FILE* fp) { return RGBE_WritePixels(fp, pixels.data(), 16); },
      [&](FILE* fp) { return RGBE_WritePixels_RLE(fp, pixels.data(), 8, 2); },
      [&](FILE* fp) { return RGBE_WritePixels_RLE(fp, pixels.data(), 4, 4); },
      [&](FILE* fp) { return RGBE_WriteBytes_RLE(fp, plane.data(), 3); },
  };
  for (const auto& call : calls) {
    FILE* fp = std::fopen("/dev/full", "wb");
    ASSERT_NE(fp, nullptr);
    std::setvbuf(fp, nullptr, _IONBF, 0);
    const Outcome o = with_stderr([&] { return call(fp); });
    std::fclose(fp);
    EXPECT_EQ(o.rc, -1);
    EXPECT_EQ(o.err, std::string("RGBE write error: ") + std::strerror(ENOSPC) + "\n");
  }
}

TEST(RgbeError, Reports) {
  struct Case {
    int code;
    const char* msg;
    int err;
    std::string want;
  } cases[] = {
      {0, nullptr, EIO, std::string("RGBE read error: ") + std::strerror(EIO) + "\n"},
      {0, nullptr, 0, "RGBE read error: unexpected end of file\n"},
      {1, nullptr, ENOSPC, std::string("RGBE write error: ") + std::strerror(ENOSPC) + "\n"},
      {2, "wrong scanline width", 0, "RGBE bad file format: wrong scanline width\n"},
      {3, "unable to allocate buffer space", 0, "RGBE error: unable to allocate buffer space\n"},
      {7, "odd", 0, "RGBE error: odd\n"},
  };
  for (const Case& c : cases) {
    const Outcome o = with_stderr([&] {
      errno = c.err;
      return rgbe_error(c.code, c.msg);
    });
    EXPECT_EQ(o.rc, -1);
    EXPECT_EQ(o.err, c.want);
  }
}

// The response-curve tool's writer.
// Its exits run in forked children ("fast" death tests), which share the
// parent's temporary folder.
class HdrWrite : public testing::Test {
 protected:
  TempDir dir;
};

// Memory holds the bottom row first; the file starts with the top row, and
// the conversion is done in double precision (1 - 1e-9 stays below 1).
TEST_F(HdrWrite, TopRowFirstInDoublePrecision) {
  const int w = 9, h = 3;
  std::vector<IRRADIANCE> memory(w * h);
  std::vector<float> top_first(3 * w * h);
  for (int row = 0; row < h; ++row) {
    for (int x = 0; x < w; ++x) {
      const double v = x < 4 ? 0.5 * (row + 1) : 0.125 * x + row;  // runs and ramps
      memory[row * w + x] = {v, v / 2, v / 4};
      float* q = &top_first[3 * ((h - 1 - row) * w + x)];
      q[0] = static_cast<float>(v), q[1] = static_cast<float>(v / 2), q[2] = static_cast<float>(v / 4);
    }
  }
  const std::string path = dir.file("out.hdr");
  hdr_write(path.c_str(), HDR{w, h, memory.data()});
  const std::string file = read_file(path);
  EXPECT_EQ(file, "#?RADIANCE\n" + encoded(top_first, w, h));

  std::vector<IRRADIANCE> near_one(8, IRRADIANCE{1.0 - 1e-9, 0.5, 0.0});
  hdr_write(path.c_str(), HDR{8, 1, near_one.data()});
  const std::string head = "#?RADIANCE\n" + header_of(8, 1);
  EXPECT_EQ(read_file(path).substr(head.size()), std::string("\2\2\0\10\210\377\210\200\210\0\210\200", 12));
}

// Components the callers never produce get the same bytes as in the main
// writer: huge and infinite values saturate, negative and NaN ones are 0.
TEST_F(HdrWrite, OutOfRangeComponentsAsInMainWriter) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double big = std::ldexp(1.0, 127);
  const IRRADIANCE row[8] = {{inf, 0, 0},    {0, inf, 1},     {1e300, 1, 0}, {big, 0, big / 2},
                             {1, -0.5, nan}, {nan, nan, nan}, {-1, -2, -3},  {0.5, 0.25, 0.125}};
  std::vector<float> as_float;
  for (const IRRADIANCE& p : row)
    as_float.insert(as_float.end(), {static_cast<float>(p.R), static_cast<float>(p.G), static_cast<float>(p.B)});
  const std::string path = dir.file("out.hdr");
  hdr_write(path.c_str(), HDR{8, 1, const_cast<IRRADIANCE*>(row)});
  EXPECT_EQ(read_file(path), "#?RADIANCE\n" + encoded(as_float, 8, 1));
}

// Writes the picture in a child process whose standard output goes to a file.
#define EXPECT_HDR_WRITE_EXIT(prepare, picture, path, out_path, err_regex)   \
  EXPECT_EXIT(                                                              \
      {                                                                     \
        if (!std::freopen((out_path).c_str(), "w", stdout)) std::abort();   \
        prepare;                                                            \
        hdr_write((path).c_str(), picture);                                 \
        std::exit(0);                                                       \
      },                                                                    \
      testing::ExitedWithCode(1), err_regex)

TEST_F(HdrWrite, BadWidthEndsProgram) {
  for (int width : {7, 32768, 0}) {
    SCOPED_TRACE(width);
    std::vector<IRRADIANCE> pixels(width * 2, IRRADIANCE{1, 1, 1});
    const std::string path = dir.file("out.hdr"), out = dir.file("stdout.txt");
    EXPECT_HDR_WRITE_EXIT((void)0, (HDR{width, 2, pixels.data()}), path, out, "");
    EXPECT_EQ(read_file(out), "Image size is too big or too small\n");
    EXPECT_EQ(read_file(path), "#?RADIANCE\n" + header_of(width, 2));
  }
}

TEST_F(HdrWrite, FailedAllocationEndsProgram) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's allocator does not return null";
#else
  // The child limits its address space and fills the heap, then frees one
  // small block: enough to open the file, too little for the scanline buffer.
  auto exhaust_memory = [] {
    rlimit limit;
    getrlimit(RLIMIT_AS, &limit);
    long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm || std::fscanf(statm, "%ld", &pages) != 1) std::abort();
    std::fclose(statm);
    limit.rlim_cur = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (1 << 20);
    setrlimit(RLIMIT_AS, &limit);
    void* last = nullptr;
    while (void* block = std::malloc(1 << 16)) last = block;
    std::free(last);
  };
  std::vector<IRRADIANCE> pixels(32767, IRRADIANCE{1, 1, 1});
  const std::string path = dir.file("out.hdr"), out = dir.file("stdout.txt");
  EXPECT_HDR_WRITE_EXIT(exhaust_memory(), (HDR{32767, 1, pixels.data()}), path, out, "");
  EXPECT_EQ(read_file(out), "Memory allocation fails\n");
#endif
}

// A result that could not be written is not passed off as success.
TEST_F(HdrWrite, UnwritableOutputEndsProgram) {
  std::vector<IRRADIANCE> pixels(8 * 2, IRRADIANCE{1, 1, 1});
  const std::string out = dir.file("stdout.txt");
  EXPECT_HDR_WRITE_EXIT((void)0, (HDR{8, 2, pixels.data()}), std::string("/dev/full"), out,
                        "hdr_write: cannot write /dev/full: No space left on device");
  EXPECT_HDR_WRITE_EXIT((void)0, (HDR{8, 2, pixels.data()}), dir.file("missing/out.hdr"), out,
                        "hdr_write: cannot create .*missing/out.hdr: No such file or directory");
}

}  // namespace
