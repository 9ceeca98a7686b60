// A small writer of little-endian TIFF structures: the image file directories
// of the synthetic DNG files and the EXIF block of the synthetic JPEG files.
// Offsets are positions in the text the IFDs are appended to, so that text
// must start with the TIFF header ("II*\0" and the first IFD's offset).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tiff {

// One directory entry: its value's bytes, little-endian, placed in the entry
// when they fit in four bytes and after the directory otherwise.
struct Entry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  std::string data;
};

void put16(std::string& s, uint32_t v);
void put32(std::string& s, uint32_t v);
// Overwrites four bytes at `at`.
void set32(std::string& s, size_t at, uint32_t v);

Entry shorts(uint16_t tag, std::vector<uint32_t> values);
Entry longs(uint16_t tag, std::vector<uint32_t> values);
Entry bytes(uint16_t tag, std::vector<uint8_t> values);
Entry ascii(uint16_t tag, const std::string& text);
// Positive values as unsigned fractions: times below a second as 1/n when n is
// whole (so that a listing shows exactly 1/n), others with a decimal
// denominator.
Entry rationals(uint16_t tag, std::vector<double> values);
Entry srationals(uint16_t tag, std::vector<double> values);

// "II*\0" and a first-IFD offset of 0, to be set with set32(s, 4, ...).
std::string header();

// Appends an IFD at the end of file (word-aligned), its long values after it;
// returns the IFD's offset. Entries are sorted by tag as TIFF requires.
uint32_t append_ifd(std::string& file, std::vector<Entry> entries);

}  // namespace tiff
