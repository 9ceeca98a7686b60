// The exposure list of respcurve and its 24-bit BMP exposures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace respcurve {

// Bounds of the list: at least two exposures (one leaves fewer equations than
// unknowns) and at most 1020 (more leave no sample position), names that fit
// a 256-byte buffer with its terminator.
constexpr int kMinExposures = 2;
constexpr int kMaxExposures = 1020;
constexpr size_t kMaxNameLength = 255;

// The exposure list of one run; entry j of each array is exposure j.
struct CONFIG {
  int count = 0;
  std::vector<std::string> names;
  std::vector<double> times;  // single-precision times widened to double
  std::vector<double> logt;   // single-precision natural logarithm, widened
};

enum class ListResult { kRead, kCannotOpen, kMalformed };

// Reads the list: the count, then count entries of a file name and an exposure
// time, all separated by any white space. A list that cannot be opened gives
// kCannotOpen; a count missing or outside 2..1020, fewer entries than the
// count, a name over 255 characters or a time that is not a positive
// single-precision number gives kMalformed with *error saying what and where.
ListResult load_config(const char* filename, CONFIG* conf, std::string* error);

// One exposure: the fields of the file's two headers, in file order, and the
// pixel bytes. Pixel (x, y), y = 0 the first stored row (the bottom row of the
// picture), is bytes (y * width + x) * 3 .. + 2 of data: blue, green, red.
struct BMP {
  uint16_t type = 0;
  uint32_t size = 0;
  uint16_t reserved1 = 0;
  uint16_t reserved2 = 0;
  uint32_t offBits = 0;
  uint32_t infoSize = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint16_t planes = 0;
  uint16_t bitCount = 0;
  uint32_t compression = 0;
  uint32_t imageSize = 0;  // replaced by width * height * 3
  int32_t xPelsPerMeter = 0;
  int32_t yPelsPerMeter = 0;
  uint32_t clrUsed = 0;
  uint32_t clrImportant = 0;
  std::vector<unsigned char> data;
};

// Bytes before the pixels: the 14-byte file header and the 40-byte
// information header, the least a BMP holds before its pixels.
constexpr int kBmpHeaderBytes = 54;

// Reads an uncompressed 24-bit BMP with a positive height and a width that is
// a multiple of 4 (rows without padding), its width * height * 3 pixel bytes
// taken as one block from the header's pixel offset offBits (54 after the
// common 40-byte information header, more after longer ones). False, with *error naming the file and
// the fault, when the file cannot be opened or read, is of another kind, or is
// shorter than its pixels need; *b is then unspecified.
bool bmp_read(const char* filename, BMP* b, std::string* error);

}  // namespace respcurve
