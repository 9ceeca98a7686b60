/*
 * Builds little-endian TIFF structures in a string. The entry makers encode values into an Entry,
 * append_ifd() lays a set of entries out at the end of the file and returns its offset, and
 * set32() writes such an offset into a place reserved earlier. The order is header() first, then
 * the IFDs, then the offsets.
 */
#include "testsupport/tiff.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tiff {

namespace {

// TIFF field types.
constexpr uint16_t kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kSRational = 10;

// A positive value as an unsigned fraction: short times as 1/n when n is whole
// (so that a listing shows exactly 1/n), otherwise with a decimal denominator.
std::pair<uint32_t, uint32_t> to_fraction(double v) {
  // 1.0 / 60 becomes 1/60 here, while 0.3 falls through and is reduced to 3/10.
  if (v > 0 && v < 1) {
    double n = 1.0 / v;
    if (std::fabs(n - std::round(n)) < 1e-9 * n) return {1, static_cast<uint32_t>(std::lround(n))};
  }
  // The coarser denominator from 1 upwards keeps the numerator within 32 bits up to about 429496;
  // 5.6 becomes 56000/10000, then 28/5.
  uint32_t den = v < 1 ? 100000000u : 10000u;
  uint64_t num = static_cast<uint64_t>(std::llround(v * den));
  uint64_t g = std::gcd(num, static_cast<uint64_t>(den));
  if (g == 0) g = 1;
  return {static_cast<uint32_t>(num / g), static_cast<uint32_t>(den / g)};
}

}  // namespace

// Low byte first, to match the "II" mark in header(): 0x1234 is stored as 34 12. Higher bits are
// dropped.
void put16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v & 0xff));
  s.push_back(static_cast<char>((v >> 8) & 0xff));
}
void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xffff);
  put16(s, v >> 16);
}

Entry shorts(uint16_t tag, std::vector<uint32_t> values) {
  Entry e{tag, kShort, static_cast<uint32_t>(values.size()), ""};
  for (uint32_t v : values) put16(e.data, v);
  return e;
}
Entry longs(uint16_t tag, std::vector<uint32_t> values) {
  Entry e{tag, kLong, static_cast<uint32_t>(values.size()), ""};
  for (uint32_t v : values) put32(e.data, v);
  return e;
}
Entry bytes(uint16_t tag, std::vector<uint8_t> values) {
  Entry e{tag, kByte, static_cast<uint32_t>(values.size()), ""};
  for (uint8_t v : values) e.data.push_back(static_cast<char>(v));
  return e;
}
Entry ascii(uint16_t tag, const std::string& text) {
  // The count includes the closing zero byte, so "Kerlo" counts 6.
  Entry e{tag, kAscii, static_cast<uint32_t>(text.size() + 1), text};
  e.data.push_back('\0');
  return e;
}

Entry rationals(uint16_t tag, std::vector<double> values) {
  Entry e{tag, kRational, static_cast<uint32_t>(values.size()), ""};
  for (double v : values) {
    auto f = to_fraction(v);
    put32(e.data, f.first);
    put32(e.data, f.second);
  }
  return e;
}
Entry srationals(uint16_t tag, std::vector<double> values) {
  constexpr int32_t kDen = 1000000;
  Entry e{tag, kSRational, static_cast<uint32_t>(values.size()), ""};
  for (double v : values) {
    // The sign survives as two's complement: -0.5 is stored as -500000 over 1000000. Values beyond
    // about 2147 either way do not fit.
    put32(e.data, static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * kDen))));
    put32(e.data, kDen);
  }
  return e;
}

// Appends an IFD at the end of file (word-aligned), its long values after it;
// returns the IFD's offset. Entries are sorted by tag as TIFF requires.
uint32_t append_ifd(std::string& file, std::vector<Entry> entries) {
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
  if (file.size() % 2) file.push_back('\0');
  uint32_t ifd = static_cast<uint32_t>(file.size());
  // Long values start after the entry count, 12 bytes per entry and the 4-byte next offset: three
  // entries at offset 8 put them at 8 + 2 + 36 + 4 = 50.
  uint32_t extra = ifd + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
  std::string table, tail;
  put16(table, static_cast<uint32_t>(entries.size()));
  for (const Entry& e : entries) {
    put16(table, e.tag);
    put16(table, e.type);
    put32(table, e.count);
    // TIFF keeps values of up to 4 bytes in the entry itself, padded at the end; longer ones leave
    // an offset from the start of the file.
    if (e.data.size() <= 4) {
      std::string inline_value = e.data;
      inline_value.resize(4, '\0');
      table += inline_value;
    } else {
      put32(table, extra + static_cast<uint32_t>(tail.size()));
      tail += e.data;
      // Padding keeps the next value's offset even, as extra is even too.
      if (tail.size() % 2) tail.push_back('\0');
    }
  }
  put32(table, 0);  // no next IFD
  file += table;
  file += tail;
  return ifd;
}

void set32(std::string& file, size_t at, uint32_t v) {
  // Exactly four bytes replace four, so offsets already handed out stay valid.
  std::string b;
  put32(b, v);
  file.replace(at, 4, b);
}

std::string header() {
  std::string s = "II*";
  s.push_back('\0');
  // The first IFD's offset, at byte 4, stays 0 until the caller fills it in with set32().
  put32(s, 0);
  return s;
}

}  // namespace tiff
