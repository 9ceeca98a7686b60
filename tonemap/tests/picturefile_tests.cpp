/*
 * Checks saving and loading of pictures by writing real files in a temporary folder and comparing
 * what comes back with what went in. Small pictures are built in memory or as raw bytes, passed
 * through save_picture, save_and_release_picture or load_picture, and judged against OpenCV,
 * giflib or hand-computed values. The comparisons meet in two colour layouts: packed values with
 * red in the low byte, and matrices or stored bytes in blue, green, red order. Failure tests also
 * look at the error text and, after failed saves, at the folder's contents. Tests share no state,
 * since each one that needs files makes its own TempDir.
 */
#include "tonemap/picturefile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <gif_lib.h>

#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "support/platform.h"
#include "testsupport/testsupport.h"

namespace {

// A picture whose corners differ, so that orientation and channel order show:
// red top left, green top right, blue bottom left, white bottom right, each a
// block of 16 x 16 (whole JPEG blocks, so that colours survive), black between.
ColourPicture corner_picture() {
  // The blocks start at x 0 and 32, so columns 16 to 31 stay black and a mirrored or shifted
  // picture cannot match.
  ColourPicture p = make_black_picture(48, 32);
  const uint32_t colours[4] = {pack_colour(255, 0, 0), pack_colour(0, 255, 0),
                               pack_colour(0, 0, 255), pack_colour(255, 255, 255)};
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      set_pixel(p, x, y, colours[0]);
      set_pixel(p, 32 + x, y, colours[1]);
      set_pixel(p, x, 16 + y, colours[2]);
      set_pixel(p, 32 + x, 16 + y, colours[3]);
    }
  }
  return p;
}

// Largest channel difference between the picture and a BGR matrix, over every
// step-th pixel from offset.
int largest_difference(const ColourPicture& p, const cv::Mat& m, int offset = 0, int step = 1) {
  // With offset 8 and step 16 on the 48 x 32 corner picture the loops visit x 8, 24, 40 and y 8,
  // 24: one pixel near the centre of each block, the two black ones included.
  int worst = 0;
  for (int y = offset; y < p.height; y += step) {
    for (int x = offset; x < p.width; x += step) {
      const cv::Vec3b bgr = m.at<cv::Vec3b>(y, x);
      const uint32_t c = get_pixel(p, x, y);
      // Red is the low byte of a packed value but index 2 of a matrix pixel, so the indices run
      // opposite to the shifts.
      const int diff[3] = {std::abs(int(c & 255) - bgr[2]), std::abs(int(c >> 8 & 255) - bgr[1]),
                           std::abs(int(c >> 16 & 255) - bgr[0])};
      for (int d : diff) worst = std::max(worst, d);
    }
  }
  return worst;
}

TEST(Picture, PixelsPackRedLowBlueHigh) {
  ColourPicture p = make_black_picture(3, 2);
  EXPECT_EQ(get_pixel(p, 2, 1), 0u);
  // 0x156 & 255 is 0x56, and it lands above green and red: 0x56 << 16 | 0x34 << 8 | 0x12 gives
  // 0x563412.
  set_pixel(p, 2, 1, pack_colour(0x12, 0x34, 0x156));  // blue keeps its low 8 bits
  EXPECT_EQ(get_pixel(p, 2, 1), 0x563412u);
  EXPECT_EQ(p.bgr[(1 * 3 + 2) * 3 + 0], 0x56);  // stored blue, green, red
  EXPECT_EQ(p.bgr[(1 * 3 + 2) * 3 + 2], 0x12);
  // Values out of range wrap instead of clamping: -1 becomes 255 and 256 becomes 0, so callers
  // must bring channels into 0..255 first if they want saturation.
  EXPECT_EQ(pack_colour(-1, 256, 0), 0x0000ffu);
}

TEST(Picture, SavedFilesReadBackWithSizeOrientationAndColours) {
  struct Case {
    const char* name;
    bool lossy;  // compared at the centres of the blocks only
  };
  // The spellings in mixed case show that the extension is matched without regard to case.
  const Case cases[] = {{"a.png", false},  {"a.bmp", false},  {"a.dib", false},
                        {"a.tif", false},  {"a.TIFF", false}, {"a.Png", false},
                        {"a.jpg", true},   {"a.jpeg", true},  {"a.jpe", true},
                        {"a.jfif", true},  {"a.gif", false}};
  TempDir dir;
  const ColourPicture picture = corner_picture();
  for (const Case& c : cases) {
    const std::string path = dir.file(c.name);
    std::string error;
    ASSERT_TRUE(save_picture(picture, path, &error)) << c.name << ": " << error;
    ColourPicture back;
    // GIF goes through our own loader instead of cv::imread. The five colours of the corner
    // picture fit in one palette, so the bytes must come back exactly.
    if (std::string(c.name).find(".gif") != std::string::npos) {
      ASSERT_TRUE(load_picture(path, &back, &error)) << error;
      ASSERT_EQ(back.width, picture.width);
      ASSERT_EQ(back.height, picture.height);
      EXPECT_EQ(back.bgr, picture.bgr);
      continue;
    }
    const cv::Mat read = cv::imread(path, cv::IMREAD_COLOR);
    ASSERT_FALSE(read.empty()) << c.name;
    ASSERT_EQ(read.cols, picture.width) << c.name;
    ASSERT_EQ(read.rows, picture.height) << c.name;
    if (c.lossy) {
      // JPEG rounding shifts colours even inside flat blocks, hence a margin of 12 per channel;
      // the lossless types get none.
      EXPECT_LE(largest_difference(picture, read, 8, 16), 12) << c.name;
    } else {
      EXPECT_EQ(largest_difference(picture, read), 0) << c.name;
    }
  }
  // The count treats a.png and a.Png as two files, which holds on a file system that tells case
  // apart.
  EXPECT_EQ(list_dir(dir.path()).size(), std::size(cases));  // no partial files left
}

TEST(Picture, ManyColoursSaveAsGifWithinAPalette) {
  ColourPicture p = make_black_picture(64, 48);
  for (int y = 0; y < 48; ++y) {
    // Red depends on x alone and green on y alone, so all 64 * 48 = 3072 pixels differ in colour,
    // far more than the 256 entries a GIF palette can hold. Saving has to reduce them.
    for (int x = 0; x < 64; ++x) set_pixel(p, x, y, pack_colour(x * 4, y * 5, 255 - x * 2));
  }
  TempDir dir;
  std::string error;
  ASSERT_TRUE(save_picture(p, dir.file("many.gif"), &error)) << error;
  ColourPicture back;
  ASSERT_TRUE(load_picture(dir.file("many.gif"), &back, &error)) << error;
  ASSERT_EQ(back.width, 64);
  ASSERT_EQ(back.height, 48);
  // The matrix borrows the bytes of back without copying, so back must outlive it. This works
  // because rows are stored without padding, 64 * 3 = 192 bytes each.
  cv::Mat mat(48, 64, CV_8UC3, back.bgr.data());
  EXPECT_LE(largest_difference(p, mat), 48);
}

TEST(Picture, NamesWithoutEncoderOrUnwritableWriteNothing) {
  TempDir dir;
  make_dir(dir.file("taken.png"));  // a folder where the picture should go
  // The names fail for different reasons: an extension without encoder, no extension, a dot that
  // belongs to the folder only, a folder that does not exist, and a target that is itself a
  // folder.
  const std::string names[] = {dir.file("a.hdr"), dir.file("noextension"),
                               dir.file("folder.png/inside"), dir.file("missing/a.png"),
                               dir.file("taken.png")};
  const ColourPicture picture = corner_picture();
  for (const std::string& name : names) {
    std::string error;
    EXPECT_FALSE(save_picture(picture, name, &error)) << name;
    EXPECT_FALSE(error.empty()) << name;
  }
  EXPECT_FALSE(has_encoder("a.hdr"));
  // Only the last part of the path counts: the .png here sits in the folder's name and b has no
  // extension.
  EXPECT_FALSE(has_encoder("a.png.d/b"));
  EXPECT_TRUE(has_encoder("x/a.JPG"));
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"taken.png"});
  // A save that writes elsewhere first and then moves the result must not drop it inside the
  // folder that holds the target's name.
  EXPECT_TRUE(list_dir(dir.file("taken.png")).empty());
}

// The same JPEG with an EXIF block that asks viewers to turn it a quarter.
std::string with_orientation_tag(const std::vector<unsigned char>& jpeg) {
  const unsigned char tiff[] = {'I', 'I', 42, 0, 8, 0, 0, 0,          // header, IFD at 8
                                1,   0,                              // one entry
                                0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0,  // orientation 6
                                0,   0,   0, 0};                     // no next IFD
  std::string app1 = "Exif";
  // The two zero bytes are appended by count because a zero inside a plain literal would end the
  // string there.
  app1.append(2, '\0');
  app1.append(reinterpret_cast<const char*>(tiff), sizeof tiff);
  // A JPEG segment's length counts its own two bytes but not the marker: 6 + 26 + 2 = 34, stored
  // high byte first.
  const size_t length = app1.size() + 2;
  std::string out(reinterpret_cast<const char*>(jpeg.data()), 2);  // SOI
  out += '\xff';
  out += '\xe1';
  out += static_cast<char>(length >> 8);
  out += static_cast<char>(length & 255);
  out += app1;
  // The rest of the original follows from its third byte, so the new block comes directly after
  // the start marker.
  out.append(reinterpret_cast<const char*>(jpeg.data()) + 2, jpeg.size() - 2);
  return out;
}

TEST(Picture, LoadsAs8BitColourIgnoringOrientation) {
  TempDir dir;
  std::vector<unsigned char> jpeg;
  // Matrix sizes are given as rows, then columns: 24 wide and 8 high. The scalar is blue, green,
  // red, hence the expected pack_colour(200, 20, 10).
  cv::Mat wide(8, 24, CV_8UC3, cv::Scalar(10, 20, 200));
  ASSERT_TRUE(cv::imencode(".jpg", wide, jpeg));
  write_file(dir.file("turned.jpg"), with_orientation_tag(jpeg));
  // Without this check a malformed tag would go unnoticed, and the width of 24 expected from
  // load_picture would prove nothing.
  ASSERT_EQ(cv::imread(dir.file("turned.jpg")).cols, 8);  // the decoder honours the tag

  cv::Mat grey(5, 7, CV_8UC1, cv::Scalar(77));
  ASSERT_TRUE(cv::imwrite(dir.file("grey.png"), grey));
  // Alpha is 0 throughout, yet the colour is expected unchanged: the loader drops alpha and does
  // not blend with it.
  cv::Mat alpha(5, 7, CV_8UC4, cv::Scalar(1, 2, 3, 0));
  ASSERT_TRUE(cv::imwrite(dir.file("alpha.png"), alpha));
  // 16-bit samples are scaled, not cut: 65535 becomes 255.
  cv::Mat deep(5, 7, CV_16UC3, cv::Scalar(65535, 0, 0));
  ASSERT_TRUE(cv::imwrite(dir.file("deep.png"), deep));

  struct Case {
    const char* name;
    int width, height;
    uint32_t top_left;
    int tolerance;
  };
  const Case cases[] = {{"turned.jpg", 24, 8, pack_colour(200, 20, 10), 4},
                        {"grey.png", 7, 5, pack_colour(77, 77, 77), 0},
                        {"alpha.png", 7, 5, pack_colour(3, 2, 1), 0},
                        {"deep.png", 7, 5, pack_colour(0, 0, 255), 0}};
  for (const Case& c : cases) {
    ColourPicture p;
    std::string error;
    ASSERT_TRUE(load_picture(dir.file(c.name), &p, &error)) << c.name << ": " << error;
    EXPECT_EQ(p.width, c.width) << c.name;
    EXPECT_EQ(p.height, c.height) << c.name;
    const uint32_t got = get_pixel(p, 0, 0);
    for (int shift : {0, 8, 16}) {
      EXPECT_NEAR(int(got >> shift & 255), int(c.top_left >> shift & 255), c.tolerance)
          << c.name << " channel at bit " << shift;
    }
  }
}

TEST(Picture, UnreadableInputsFail) {
  TempDir dir;
  write_file(dir.file("junk.png"), "not a picture at all");
  write_file(dir.file("cut.gif"), "GIF89a\x10\x00");
  // One pixel on a screen of 65535 x 65535, which the loader would fill.
  write_file(dir.file("vast.gif"),
             std::string("GIF89a\xff\xff\xff\xff\x80\x00\x00"
                         "\x00\x00\x00\xff\xff\xff"
                         "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00"
                         "\x02\x02\x44\x01\x00\x3b",
                         35));
  // The last name is the folder itself, which exists but cannot be read as a picture.
  for (const std::string& name : {dir.file("absent.png"), dir.file("junk.png"),
                                  dir.file("cut.gif"), dir.file("vast.gif"), dir.path()}) {
    ColourPicture p;
    std::string error;
    EXPECT_FALSE(load_picture(name, &p, &error)) << name;
    EXPECT_FALSE(error.empty()) << name;
  }
  ColourPicture p;
  std::string error;
  EXPECT_FALSE(load_picture(dir.file("vast.gif"), &p, &error));
  EXPECT_NE(error.find("65535 x 65535"), std::string::npos) << error;
}

// Little-endian bytes of a number.
std::string le(uint32_t v, int bytes) {
  std::string s;
  // Lowest byte first: le(3000, 2) gives 0xB8, 0x0B, as 3000 is 0x0BB8. More than 4 bytes would
  // shift past the width of v.
  for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i) & 255);
  return s;
}

// Headers that claim far more pixels than their files hold are refused before
// the decoders allocate the picture, naming the claim and the file's length.
TEST(Picture, ClaimsBeyondTheFileAreRefusedBeforeAllocating) {
  TempDir dir;
  // These strings contain zero bytes, so their lengths are passed explicitly.
  const std::string tail("\x02\x02\x44\x01\x00\x3b", 6);
  const std::string table("\x00\x00\x00\xff\xff\xff", 6);
  const std::string flags("\x80\x00\x00", 3);  // a global table of two colours
  const std::string nul(1, '\0');
  struct Case {
    const char* name;
    std::string bytes;
    const char* claim;
  };
  // The claim sits in a different place each time: a large screen around a 1 x 1 frame, a large
  // frame on a 1 x 1 screen, and a bare 54-byte BMP header with no pixels after it. Checking the
  // GIF screen alone would miss the second.
  const std::vector<Case> cases = {
      {"screen.gif",
       "GIF89a" + le(3000, 2) + le(3000, 2) + flags + table + "\x2c" + le(0, 4) +
           le(1, 2) + le(1, 2) + nul + tail,
       "3000 x 3000"},
      {"frame.gif",
       "GIF89a" + le(1, 2) + le(1, 2) + flags + table + "\x2c" + le(0, 4) +
           le(4000, 2) + le(3000, 2) + nul + tail,
       "4000 x 3000"},
      {"wide.bmp",
       "BM" + le(54, 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(30000, 4) + le(30000, 4) +
           le(1, 2) + le(24, 2) + le(0, 4) + le(0, 4) + le(2835, 4) + le(2835, 4) + le(0, 4) +
           le(0, 4),
       "30000 x 30000"},
  };
  for (const Case& c : cases) {
    write_file(dir.file(c.name), c.bytes);
    ColourPicture p;
    std::string error;
    EXPECT_FALSE(load_picture(dir.file(c.name), &p, &error)) << c.name;
    // The whole text is compared; the first case must give "a picture of 3000 x 3000 pixels is
    // more than a file of 35 bytes can hold".
    EXPECT_EQ(error, std::string("a picture of ") + c.claim + " pixels is more than a file of " +
                         std::to_string(c.bytes.size()) + " bytes can hold")
        << c.name;
  }
}

// An interlaced GIF stores its rows in four passes (0, 8, ..; 4, 12, ..;
// 2, 6, ..; 1, 3, ..); the loader puts each back in its place.
TEST(Picture, InterlacedGifRowsComeBackInOrder) {
  TempDir dir;
  const int height = 10;
  std::vector<GifColorType> colours;
  for (int y = 0; y < 16; ++y) {
    // Palette entry y has red y * 16 and row y is filled with index y, so each row's colour tells
    // which row it is. giflib wants a power of two as the palette size, hence 16 entries for 10
    // rows.
    colours.push_back(GifColorType{static_cast<GifByteType>(y * 16), 0, 0});
  }
  ColorMapObject* map = GifMakeMapObject(16, colours.data());
  int code = 0;
  GifFileType* gif = EGifOpenFileName(dir.file("rows.gif").c_str(), false, &code);
  ASSERT_NE(gif, nullptr);
  ASSERT_EQ(EGifPutScreenDesc(gif, 2, height, 4, 0, map), GIF_OK);
  // The true only sets the interlace flag; giflib writes lines in the order they are given, so the
  // loops below must follow the passes themselves.
  ASSERT_EQ(EGifPutImageDesc(gif, 0, 0, 2, height, true, nullptr), GIF_OK);
  for (int pass = 0; pass < 4; ++pass) {
    static const int kStart[] = {0, 4, 2, 1};
    static const int kStep[] = {8, 8, 4, 2};
    // For height 10 the passes give rows 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9: ten lines,
    // as the image descriptor announced.
    for (int y = kStart[pass]; y < height; y += kStep[pass]) {
      GifPixelType row[2] = {static_cast<GifPixelType>(y), static_cast<GifPixelType>(y)};
      ASSERT_EQ(EGifPutLine(gif, row, 2), GIF_OK);
    }
  }
  ASSERT_EQ(EGifCloseFile(gif, &code), GIF_OK);
  // giflib keeps its own copy of the colour map, so this one is still ours to free.
  GifFreeMapObject(map);
  ColourPicture p;
  std::string error;
  ASSERT_TRUE(load_picture(dir.file("rows.gif"), &p, &error)) << error;
  for (int y = 0; y < height; ++y) EXPECT_EQ(get_pixel(p, 1, y), pack_colour(y * 16, 0, 0)) << y;
}

// BMP files are written from the picture's rows by our own writer; they are
// OpenCV's encoding byte for byte, for every row padding (widths of 1 to 4
// bytes past a multiple of 4) and through both saving routines.
TEST(Picture, BmpFilesAreOpenCvsEncoding) {
  TempDir dir;
  // Row lengths are 3, 6, 9, 12, 15, 21 and 24 bytes, which need 1, 2, 3, 0, 1, 3 and 0 bytes of
  // padding.
  for (int width : {1, 2, 3, 4, 5, 7, 8}) {
    for (int height : {1, 3}) {
      ColourPicture p = make_black_picture(width, height);
      // Neighbouring bytes differ, so a swapped row or channel changes the file.
      for (size_t i = 0; i < p.bgr.size(); ++i) p.bgr[i] = static_cast<unsigned char>(i * 37 + 11);
      std::vector<unsigned char> want;
      ASSERT_TRUE(cv::imencode(".bmp", cv::Mat(height, width, CV_8UC3, p.bgr.data()), want));
      const std::string expected(want.begin(), want.end());
      std::string error;
      ASSERT_TRUE(save_picture(p, dir.file("a.bmp"), &error)) << error;
      EXPECT_EQ(read_file(dir.file("a.bmp")), expected) << width << " x " << height;
      // This call empties p, so it comes after the plain save; the expected bytes were copied out
      // beforehand.
      ASSERT_TRUE(save_and_release_picture(&p, dir.file("b.BMP"), &error)) << error;
      EXPECT_TRUE(p.bgr.empty());
      EXPECT_EQ(read_file(dir.file("b.BMP")), expected) << width << " x " << height;
      EXPECT_FALSE(file_has_content(dir.file("b.BMP.part")));
    }
  }
}

}  // namespace
