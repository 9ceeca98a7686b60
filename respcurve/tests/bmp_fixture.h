// 24-bit BMP files for the tests, written byte by byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace respcurve {

struct BmpFixture {
  int width = 0;
  int height = 0;                   // as stored in the header; rows are taken as abs(height)
  std::vector<uint8_t> bgr;         // width * rows * 3: blue, green, red, first stored row first
  uint16_t bit_count = 24;
  uint32_t compression = 0;
  uint32_t image_size_field = 0;    // 0 as many writers leave it
  uint32_t off_bits = 54;
};

inline void put16(std::string* s, uint32_t v) {
  s->push_back(static_cast<char>(v & 255));
  s->push_back(static_cast<char>((v >> 8) & 255));
}

inline void put32(std::string* s, uint32_t v) {
  put16(s, v & 0xffff);
  put16(s, v >> 16);
}

// The file: the two headers, then the pixel bytes as one block (the widths
// used are multiples of 4, so the rows carry no padding).
inline std::string bmp_bytes(const BmpFixture& f) {
  std::string s;
  put16(&s, 0x4d42);  // "BM"
  put32(&s, static_cast<uint32_t>(54 + f.bgr.size()));
  put16(&s, 0);
  put16(&s, 0);
  put32(&s, f.off_bits);
  put32(&s, 40);
  put32(&s, static_cast<uint32_t>(f.width));
  put32(&s, static_cast<uint32_t>(f.height));
  put16(&s, 1);
  put16(&s, f.bit_count);
  put32(&s, f.compression);
  put32(&s, f.image_size_field);
  put32(&s, 2835);
  put32(&s, 2835);
  put32(&s, 0);
  put32(&s, 0);
  s.append(f.bgr.begin(), f.bgr.end());
  return s;
}

}  // namespace respcurve
