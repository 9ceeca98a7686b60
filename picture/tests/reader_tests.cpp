// Reader: header lines, every failure with its message, flat and encoded
// pixels, and hostile input (truncated and corrupted files) that must never
// reach outside the buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "rgbe_test_util.h"
#include "testsupport/digest.h"
#include "testsupport/testsupport.h"

namespace {

const std::string kRead = "RGBE read error: unexpected end of file\n";
std::string bad(const std::string& msg) { return "RGBE bad file format: " + msg + "\n"; }

TEST(ReadHeader, Lines) {
  const std::string format = "FORMAT=32-bit_rle_rgbe\n";
  struct Case {
    const char* name;
    std::string text;
    std::string err;  // empty: read succeeds
    int width = 0, height = 0;
  } cases[] = {
      {"program and exposure lines", "#?RADIANCE\nEXPOSURE=1.5\n" + format + "\n-Y 2 +X 8\n", "", 8, 2},
      {"format line first", format + "\n-Y 2 +X 8\n", "", 8, 2},
      {"no blanks in size line", format + "\n-Y2+X8\n", "", 8, 2},
      {"white space and trailing text", format + "\n-Y \t 2   +X   8 extra\n", "", 8, 2},
      {"sizes are not checked", format + "\n-Y -3 +X -5\n", "", -5, -3},
      {"long line in pieces", std::string(600, 'a') + "\n" + format + "\n-Y 2 +X 8\n", "", 8, 2},
      {"511 characters leave a lone line feed", std::string(511, 'a') + "\n" + format + "\n-Y 2 +X 8\n",
       bad("no FORMAT specifier found")},
      {"+Y size line", format + "\n+Y 2 +X 8\n", bad("missing image size specifier")},
      {"width missing", format + "\n-Y 2 +X\n", bad("missing image size specifier")},
      {"white space before -Y", format + "\n -Y 2 +X 8\n", bad("missing image size specifier")},
      {"height beyond int", format + "\n-Y 2147483648 +X 8\n", bad("missing image size specifier")},
      {"lines after the format line", "#?RADIANCE\n" + format + "EXPOSURE=1.5\n# made here\nFORMAT=x\n\n-Y 2 +X 8\n", "",
       8, 2},
      {"long line after the format line", format + std::string(600, 'a') + "\n\n-Y 2 +X 8\n", "", 8, 2},
      {"no blank line", format + "-Y 2 +X 8\n", bad("missing blank line after FORMAT specifier")},
      {"no blank line after other lines", format + "EXPOSURE=1\n-Y2+X8\n",
       bad("missing blank line after FORMAT specifier")},
      {"no blank line, other orientation", format + "+X 8 -Y 2\n", bad("missing blank line after FORMAT specifier")},
      {"no blank line, NUL byte", format + std::string("\0x\n", 3), bad("missing blank line after FORMAT specifier")},
      {"size line of another form after the blank", format + "GAMMA=1\n\n+X 8 -Y 2\n",
       bad("missing image size specifier")},
      {"end in lines after the format line", format + "EXPOSURE=1\n", kRead},
      {"other format", "#?RADIANCE\nFORMAT=32-bit_rle_xyze\n\n-Y 2 +X 8\n", bad("no FORMAT specifier found")},
      {"line starting with NUL", std::string("#?RADIANCE\n\0x\n", 14) + format + "\n-Y 2 +X 8\n",
       bad("no FORMAT specifier found")},
      {"CRLF line ends", "#?RADIANCE\r\nFORMAT=32-bit_rle_rgbe\r\n\r\n-Y 2 +X 8\r\n", kRead},
      {"empty file", "", kRead},
      {"end after format line", format, kRead},
      {"end after blank line", format + "\n", kRead},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stream s(c.text);
    int w = 99, h = 99;
    const Outcome o = with_stderr([&] { return RGBE_ReadHeader(s.fp, &w, &h); });
    EXPECT_EQ(o.err, c.err);
    if (c.err.empty()) {
      EXPECT_EQ(o.rc, 0);
      EXPECT_EQ(w, c.width);
      EXPECT_EQ(h, c.height);
      EXPECT_EQ(s.position(), static_cast<long>(c.text.size()));
    } else {
      EXPECT_EQ(o.rc, -1);
    }
  }
}

// Header lines after the format line, in the orders other tools write them,
// read as the same lines before it do, with flat and encoded pixels alike.
TEST(ReadHeader, LinesAfterTheFormatLine) {
  TempDir dir;
  RadiancePicture picture{9, 4, test_picture(9, 4, 3)};
  const std::vector<float> expected = quantised(picture.pixels);
  for (const RadianceHeaderOrder& order : radiance_header_orders()) {
    for (const bool flat : {false, true}) {
      SCOPED_TRACE(testing::Message() << order.name << (flat ? ", flat" : ", encoded"));
      write_radiance_with_header(dir.file("after.hdr"), order.header(), picture, flat);
      write_radiance_with_header(dir.file("before.hdr"), order.moved_before(), picture, flat);
      const RadiancePicture after = read_radiance(dir.file("after.hdr"));
      const RadiancePicture before = read_radiance(dir.file("before.hdr"));
      EXPECT_EQ(after.width, 9);
      EXPECT_EQ(after.height, 4);
      EXPECT_EQ(after.pixels, expected);
      EXPECT_EQ(before.width, 9);
      EXPECT_EQ(before.height, 4);
      EXPECT_EQ(before.pixels, expected);
    }
  }
}

// Radiance's old run-length form has no scanline markers; its pixels are
// taken as flat ones, and the run codes leave the file short of them.
TEST(ReadPixelsRLE, OldStyleRunsAreRefused) {
  Stream s(old_style_radiance_bytes());
  int w = 0, h = 0;
  ASSERT_EQ(RGBE_ReadHeader(s.fp, &w, &h), 0);
  ASSERT_EQ(w, 16);
  ASSERT_EQ(h, 2);
  EXPECT_GE(static_cast<int64_t>(old_style_radiance_bytes().size()) - s.position(), RGBE_LeastPixelBytes(w, h));
  std::vector<float> data(3 * w * h);
  const Outcome o = with_stderr([&] { return RGBE_ReadPixels_RLE(s.fp, data.data(), w, h); });
  EXPECT_EQ(o.rc, -1);
  EXPECT_EQ(o.err, kRead);
}

// Pixels of a picture 8 wide after its header, each failing in its own way.
TEST(ReadPixelsRLE, Failures) {
  const std::string marker = {2, 2, 0, 8};
  const std::string literal8 = {8, 1, 2, 3, 4, 5, 6, 7, 8};
  const std::string run8 = {static_cast<char>(136), 9};
  const std::string row = marker + literal8 + run8 + run8 + run8;
  struct Case {
    const char* name;
    int width, height;
    std::string pixels;
    std::string err;
  } cases[] = {
      {"no pixels", 8, 1, "", kRead},
      {"marker cut", 8, 1, marker.substr(0, 3), kRead},
      {"second row missing", 8, 2, row, kRead},
      {"wrong scanline width", 8, 1, std::string{2, 2, 0, 9} + literal8, bad("wrong scanline width")},
      {"run longer than the plane", 8, 1, marker + std::string{static_cast<char>(137), 1}, bad("bad scanline data")},
      {"run past the room left", 8, 1, marker + std::string{static_cast<char>(133), 1, static_cast<char>(132), 1},
       bad("bad scanline data")},
      {"literal longer than the plane", 8, 1, marker + std::string{9, 1, 2, 3, 4, 5, 6, 7, 8, 9},
       bad("bad scanline data")},
      {"literal count 0", 8, 1, marker + std::string{0, 1}, bad("bad scanline data")},
      {"value byte missing", 8, 1, marker + std::string{static_cast<char>(136)}, kRead},
      {"literal cut", 8, 1, marker + literal8.substr(0, 5), kRead},
      {"exponent plane cut", 8, 1, row.substr(0, row.size() - 2), kRead},
      {"flat picture cut", 7, 1, std::string(27, 1), kRead},
      {"flat after a scanline cut", 8, 2, row + std::string(31, 1), kRead},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stream s(c.pixels);
    std::vector<float> data(3 * c.width * c.height);
    const Outcome o = with_stderr([&] { return RGBE_ReadPixels_RLE(s.fp, data.data(), c.width, c.height); });
    EXPECT_EQ(o.rc, -1);
    EXPECT_EQ(o.err, c.err);
  }
}

// A flat picture 8 wide is read flat in full, and an encoded picture may turn
// flat at any scanline; pixels land in file order, also when read in bands.
TEST(ReadPixelsRLE, FlatAndMixedPictures) {
  const int w = 8, h = 3;
  const std::vector<float> pixels = quantised(test_picture(w, h, 11));
  const std::string flat = written_by([&](FILE* fp) { RGBE_WritePixels(fp, pixels.data(), w * h); });
  const std::string rle = encoded(pixels, w, h).substr(header_of(w, h).size());
  const std::string first_row = encoded(pixels, w, 1).substr(header_of(w, 1).size());
  const std::string mixed = first_row + flat.substr(4 * w);
  for (const std::string& body : {flat, rle, mixed}) {
    Stream s(body);
    std::vector<float> data(3 * w * h, -1.0f);
    ASSERT_EQ(with_stderr([&] { return RGBE_ReadPixels_RLE(s.fp, data.data(), w, h); }).rc, 0);
    EXPECT_EQ(data, pixels);
    EXPECT_EQ(s.position(), static_cast<long>(body.size()));
    // Read a band of scanlines at a time, the same pixels; the reader stops
    // at the picture's end.
    for (int band : {1, 2, 4}) {
      Stream t(body + "tail");
      RGBE_ScanlineReader reader(w, h);
      std::vector<float> bands(3 * w * (h + band), -1.0f);
      for (int row = 0; row < h; row += band) {
        ASSERT_EQ(with_stderr([&] { return reader.read(t.fp, &bands[3 * w * row], band); }).rc, 0);
      }
      EXPECT_EQ(std::vector<float>(bands.begin(), bands.begin() + 3 * w * h), pixels) << "bands of " << band;
      EXPECT_EQ(reader.read(t.fp, bands.data(), 1), 0);
      EXPECT_EQ(t.position(), static_cast<long>(body.size()));
    }
  }
}

// Written pictures, flat and encoded, read back to rgbe2float(float2rgbe(x)).
TEST(ReadPixelsRLE, WrittenPicturesReadBack) {
  struct Case {
    int width, height;
  } cases[] = {{7, 4}, {8, 1}, {37, 5}, {300, 3}, {32768, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const std::vector<float> pixels = test_picture(c.width, c.height, 21);
    Stream s(encoded(pixels, c.width, c.height));
    int w = 0, h = 0;
    ASSERT_EQ(RGBE_ReadHeader(s.fp, &w, &h), 0);
    ASSERT_EQ(w, c.width);
    ASSERT_EQ(h, c.height);
    std::vector<float> data(3 * w * h);
    ASSERT_EQ(RGBE_ReadPixels_RLE(s.fp, data.data(), w, h), 0);
    EXPECT_EQ(data, quantised(pixels));
  }
}

// Sizes with nothing to read, two negative ones included, read nothing.
TEST(ReadPixelsRLE, NonPositiveSizesReadNothing) {
  const int sizes[][2] = {{0, 5}, {8, 0}, {8, -1}, {-5, -5}, {-8, -3}, {7, -2}};
  for (const auto& size : sizes) {
    Stream s(std::string(400, 1));
    std::vector<float> data(3, -1.0f);
    EXPECT_EQ(RGBE_ReadPixels_RLE(s.fp, data.data(), size[0], size[1]), 0);
    EXPECT_EQ(s.position(), 0);
    EXPECT_EQ(data, std::vector<float>(3, -1.0f));
  }
}

// Reads into a buffer of exactly width * height pixels followed by a guard
// band that must stay untouched.
struct Guarded {
  static constexpr size_t kGuard = 64;
  std::vector<float> data;
  explicit Guarded(size_t floats) : data(floats + kGuard, 12345.0f) {}
  bool guard_intact(size_t floats) const {
    for (size_t i = floats; i < data.size(); ++i)
      if (data[i] != 12345.0f) return false;
    return true;
  }
};

Outcome read_file_bytes(const std::string& bytes, Guarded* out, size_t floats) {
  Stream s(bytes);
  return with_stderr([&] {
    int w = 0, h = 0;
    if (RGBE_ReadHeader(s.fp, &w, &h) != 0) return -1;
    // A cut through the size line may leave a smaller, still valid size.
    if (w > 0 && h > 0 && static_cast<size_t>(3) * w * h > floats) return -2;
    return RGBE_ReadPixels_RLE(s.fp, out->data.data(), w, h);
  });
}

// Every cut of a small encoded picture fails with a report.
TEST(ReadHostile, TruncatedFiles) {
  const int w = 19, h = 3;
  const std::string file = encoded(test_picture(w, h, 5), w, h);
  const size_t header = header_of(w, h).size();
  const size_t floats = 3 * w * h;
  for (size_t cut = 0; cut < file.size(); ++cut) {
    SCOPED_TRACE(cut);
    Guarded g(floats);
    const Outcome o = read_file_bytes(file.substr(0, cut), &g, floats);
    EXPECT_EQ(o.rc, -1);
    if (cut >= header) EXPECT_EQ(o.err, kRead);
    else EXPECT_FALSE(o.err.empty());
    EXPECT_TRUE(g.guard_intact(floats));
  }
  Guarded g(floats);
  EXPECT_EQ(read_file_bytes(file, &g, floats).rc, 0);
}

// Random damage to the pixel bytes: either a clean read or one report, and
// never a byte outside the buffer.
TEST(ReadHostile, CorruptedPackets) {
  const int w = 23, h = 4;
  const std::string file = encoded(test_picture(w, h, 9), w, h);
  const size_t header = header_of(w, h).size();
  const size_t floats = 3 * w * h;
  const std::vector<std::string> reports = {kRead, bad("wrong scanline width"), bad("bad scanline data")};
  std::mt19937 rng(2024);
  std::uniform_int_distribution<size_t> where(header, file.size() - 1);
  std::uniform_int_distribution<int> byte(0, 255), flips(1, 4);
  int failures = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    std::string damaged = file;
    for (int k = flips(rng); k > 0; --k) damaged[where(rng)] = static_cast<char>(byte(rng));
    if (trial % 3 == 0) damaged.resize(where(rng));
    Guarded g(floats);
    const Outcome o = read_file_bytes(damaged, &g, floats);
    ASSERT_TRUE(g.guard_intact(floats)) << "trial " << trial;
    if (o.rc == 0) {
      EXPECT_EQ(o.err, "");
    } else {
      ++failures;
      ASSERT_EQ(o.rc, -1);
      EXPECT_NE(std::find(reports.begin(), reports.end(), o.err), reports.end()) << o.err;
    }
  }
  EXPECT_GT(failures, 1000);
}

}  // namespace

namespace {

// The floor a reader compares with the file's length before it allocates:
// an encoded scanline is at least its marker and one packet of two bytes per
// 127 pixels in each plane; a flat one is four bytes a pixel.
TEST(LeastPixelBytes, FloorOfEachForm) {
  const struct {
    int width, height;
    int64_t bytes;
  } cases[] = {
      {7, 3, 84},         {8, 1, 12},        {127, 2, 24},
      {128, 1, 20},       {32767, 1, 4 + 8 * 259}, {32768, 1, 131072},
      {6000, 4000, 4000LL * (4 + 8 * 48)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RGBE_LeastPixelBytes(c.width, c.height), c.bytes) << c.width << " x " << c.height;
  }
}

}  // namespace
