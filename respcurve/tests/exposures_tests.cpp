/*
 * Checks how exposure lists and 24-bit BMP files are read, on good input and on input that must be
 * refused. A test writes its text or picture bytes into a temporary directory, calls load_config
 * or bmp_read on that path, and compares the filled fields or the exact wording of the error.
 * Lists go through load_text; pictures start from four_by_two, are altered for the case at hand,
 * serialised by bmp_bytes and sometimes lengthened or cut.
 */
#include "respcurve/exposures.h"

#include <string>

#include <gtest/gtest.h>

#include "respcurve/tests/bmp_fixture.h"
#include "testsupport/testsupport.h"

namespace respcurve {
namespace {

// Overwrites the same list.txt on a repeated call, so one directory serves a whole table of cases
// and the path in the messages stays the same.
ListResult load_text(const TempDir& dir, const std::string& text, CONFIG* conf,
                     std::string* error) {
  const std::string path = dir.file("list.txt");
  write_file(path, text);
  return load_config(path.c_str(), conf, error);
}

TEST(LoadConfig, LayoutIsFreeAndTimesAreSinglePrecision) {
  TempDir dir;
  std::string error;
  CONFIG lines, one_line;
  ASSERT_EQ(load_text(dir, "3\na.bmp 0.5\nb.bmp 1\nc.bmp 0.004\n", &lines, &error),
            ListResult::kRead)
      << error;
  // The same tokens with a plus sign, a tab and no final newline must give the same configuration,
  // so line ends carry no meaning in a list.
  ASSERT_EQ(load_text(dir, "+3 a.bmp 0.5\tb.bmp 1 c.bmp 0.004", &one_line, &error),
            ListResult::kRead)
      << error;
  for (const CONFIG* c : {&lines, &one_line}) {
    EXPECT_EQ(c->count, 3);
    EXPECT_EQ(c->names, (std::vector<std::string>{"a.bmp", "b.bmp", "c.bmp"}));
    EXPECT_EQ(c->times[0], 0.5);
    EXPECT_EQ(c->logt[0], -0.693147182464599609375);  // logf, widened
    EXPECT_EQ(c->logt[1], 0.0);
    // 0.004 has no exact binary form: rounded to float and widened it differs from the double
    // 0.004, so this exact comparison proves the narrowing.
    EXPECT_EQ(c->times[2], 0.004000000189989805);
  }
}

TEST(LoadConfig, MalformedListsAreNamed) {
  const std::string long_name(256, 'n');
  struct Case {
    std::string text, message;
  };
  // The table also fixes the order of the checks: 1021 with a single entry is reported as out of
  // range, not as too few entries. 1e-50 lies below the smallest float, so it becomes 0 in single
  // precision and is refused. Messages number exposures from 0, which makes the second name
  // exposure 1.
  const Case cases[] = {
      {"", "the exposure count is missing"},
      {"two a.bmp 1 b.bmp 2", "the exposure count is missing"},
      {"1 a.bmp 1", "the exposure count 1 is outside 2 to 1020"},
      {"1021 a.bmp 1", "the exposure count 1021 is outside 2 to 1020"},
      {"3 a.bmp 1 b.bmp 2", "3 exposures announced, 2 listed"},
      {"2 a.bmp 1 b.bmp 0", "the exposure time '0' of b.bmp is not a positive number"},
      {"2 a.bmp -1 b.bmp 2", "the exposure time '-1' of a.bmp is not a positive number"},
      {"2 a.bmp 1/60 b.bmp 2", "the exposure time '1/60' of a.bmp is not a positive number"},
      {"2 a.bmp 1e-50 b.bmp 2", "the exposure time '1e-50' of a.bmp is not a positive number"},
      {"2 a.bmp inf b.bmp 2", "the exposure time 'inf' of a.bmp is not a positive number"},
      {"2 a.bmp 1 " + long_name + " 2",
       "the name of exposure 1 has 256 characters, more than 255"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    CONFIG conf;
    std::string error;
    EXPECT_EQ(load_text(dir, c.text, &conf, &error), ListResult::kMalformed);
    EXPECT_EQ(error, dir.file("list.txt") + ": " + c.message);
  }
  CONFIG conf;
  std::string error;
  // Dropping one character leaves 255, the longest name accepted, so the limit is tested from both
  // sides.
  EXPECT_EQ(load_text(dir, "2 a.bmp 1 " + long_name.substr(1) + " 2", &conf, &error),
            ListResult::kRead);
  EXPECT_EQ(load_config(dir.file("missing.txt").c_str(), &conf, &error),
            ListResult::kCannotOpen);
}

BmpFixture four_by_two() {
  BmpFixture f;
  f.width = 4;
  f.height = 2;
  // Bytes 10 to 33, no two alike, so pixels read from a wrong offset or in a wrong order cannot
  // compare equal.
  for (int i = 0; i < 24; ++i) f.bgr.push_back(static_cast<uint8_t>(10 + i));
  return f;
}

TEST(BmpRead, PixelsFromTheOffsetTheHeaderGives) {
  TempDir dir;
  BmpFixture f = four_by_two();
  f.off_bits = 138;        // a V5 header's length: 84 more header bytes before the pixels
  f.image_size_field = 0;  // replaced by width * height * 3
  std::string bytes = bmp_bytes(f);
  // The filler byte is 127, outside the pixel range 10 to 33, so a reader that started at byte 54
  // would be noticed.
  bytes.insert(54, std::string(84, '\x7f'));
  ASSERT_EQ(bytes.size(), 162u);
  write_file(dir.file("a.bmp"), bytes);
  BMP b;
  std::string error;
  ASSERT_TRUE(bmp_read(dir.file("a.bmp").c_str(), &b, &error)) << error;
  EXPECT_EQ(b.width, 4);
  EXPECT_EQ(b.height, 2);
  EXPECT_EQ(b.imageSize, 24u);
  EXPECT_EQ(b.offBits, 138u);
  EXPECT_EQ(std::vector<uint8_t>(b.data.begin(), b.data.end()), f.bgr);

  // The same file cut by one byte, and an offset inside the headers.
  write_file(dir.file("a.bmp"), bytes.substr(0, bytes.size() - 1));
  EXPECT_FALSE(bmp_read(dir.file("a.bmp").c_str(), &b, &error));
  EXPECT_EQ(error, dir.file("a.bmp") + ": 4 x 2 pixels need 162 bytes, 161 present");
  f.off_bits = 14;
  write_file(dir.file("a.bmp"), bmp_bytes(f));
  EXPECT_FALSE(bmp_read(dir.file("a.bmp").c_str(), &b, &error));
  EXPECT_EQ(error, dir.file("a.bmp") + ": pixel offset 14 lies inside the 54-byte BMP headers");
}

TEST(BmpRead, OtherKindsAndShortFilesAreRejected) {
  struct Case {
    const char* what;
    BmpFixture f;
    size_t cut;  // bytes dropped from the end
    std::string message;
  };
  auto with = [](auto change) {
    BmpFixture f = four_by_two();
    change(f);
    return f;
  };
  // Width 6 comes with height 1 and 18 bytes, so the file length agrees with the header and the
  // padding rule is what refuses it. Width 0 is a multiple of 4 and needs the separate test for
  // positive. 65536 x 65536 is 2^32, which wraps to 0 in 32 bits; the expected text shows that the
  // limit is applied before the size is compared with the bytes present.
  const Case cases[] = {
      {"8-bit", with([](BmpFixture& f) { f.bit_count = 8; }), 0, ": 8 bits a pixel, not 24"},
      {"compressed", with([](BmpFixture& f) { f.compression = 1; }), 0,
       ": compressed pixels (compression 1), not uncompressed"},
      {"top-down", with([](BmpFixture& f) { f.height = -2; }), 0,
       ": height -2 is not positive (only bottom-up pictures are read)"},
      {"width 6", with([](BmpFixture& f) { f.width = 6; f.height = 1; f.bgr.resize(18); }), 0,
       ": width 6 is not a positive multiple of 4 (rows must carry no padding)"},
      {"width 0", with([](BmpFixture& f) { f.width = 0; }), 0,
       ": width 0 is not a positive multiple of 4 (rows must carry no padding)"},
      {"short pixels", four_by_two(), 1, ": 4 x 2 pixels need 78 bytes, 77 present"},
      {"short header", four_by_two(), 50, ": 28 bytes, shorter than the 54-byte BMP headers"},
      {"too many pixels", with([](BmpFixture& f) { f.width = 65536; f.height = 65536; }), 0,
       ": 65536 x 65536 pixels are too many"},
  };
  TempDir dir;
  const std::string path = dir.file("x.bmp");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = bmp_bytes(c.f);
    write_file(path, bytes.substr(0, bytes.size() - c.cut));
    BMP b;
    std::string error;
    EXPECT_FALSE(bmp_read(path.c_str(), &b, &error));
    EXPECT_EQ(error, path + c.message);
  }
  BMP b;
  std::string error;
  EXPECT_FALSE(bmp_read(dir.file("none.bmp").c_str(), &b, &error));
  EXPECT_EQ(error, "cannot open " + dir.file("none.bmp") + ": No such file or directory");
}

}  // namespace
}  // namespace respcurve
