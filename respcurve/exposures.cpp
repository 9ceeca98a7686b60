/*
 * Reads the exposure list and the pictures it names into memory, refusing input that the later
 * solving and merging could not index. The list is loaded whole, cut into words and then checked
 * as one count followed by pairs of words. Each picture is measured, its headers are decoded byte
 * by byte, and its pixels are read as one block only after the size checks have passed. Failures
 * come back as a return value with a message in *error, and the file handle closes itself on each
 * return path.
 */
#include "respcurve/exposures.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "support/platform.h"
#include "support/numtext.h"

namespace respcurve {

namespace {

// unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Whole-word numbers: a word that only begins with a number is not one.
// from_chars is locale-independent and takes no plus sign.
const char* unsigned_start(const std::string& word) {
  return word.c_str() + (!word.empty() && word[0] == '+' ? 1 : 0);
}

bool whole_int(const std::string& word, int* value) {
  const char* end = word.c_str() + word.size();
  const auto r = std::from_chars(unsigned_start(word), end, *value, 10);
  // Parsing "12x" stops at the x, so the end test refuses it; an empty word or a value too large
  // for int fails through ec.
  return r.ec == std::errc() && r.ptr == end;
}

// Read straight into single precision, as the times are kept; a value that
// single precision cannot hold is out of range, not rounded to 0 or infinity.
bool whole_float(const std::string& word, float* value) {
  const char* end = word.c_str() + word.size();
  const auto r = std::from_chars(unsigned_start(word), end, *value, std::chars_format::general);
  // from_chars accepts the words "inf" and "nan" without an error, so finiteness needs its own
  // test.
  return r.ec == std::errc() && r.ptr == end && std::isfinite(*value);
}

// Low byte first whatever the machine's own byte order: bytes 54, 1 give 54 + 256 = 310.
uint16_t u16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint32_t u32(const unsigned char* p) {
  // The casts come before the shifts because a top byte of 128 or more, promoted to int, would run
  // into the sign bit.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

ListResult load_config(const char* filename, CONFIG* conf, std::string* error) {
  File f(std::fopen(filename, "r"));
  if (!f) {
    *error = std::string("cannot open ") + filename + ": " + std::strerror(errno);
    // run_respcurve answers this result with a fixed line on standard output and reports *error
    // only for kMalformed.
    return ListResult::kCannotOpen;
  }
  std::string text;
  char chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) text.append(chunk, got);
  // fread returns 0 both at the end and on an error; without this test a partly read list would be
  // parsed as complete.
  if (std::ferror(f.get())) {
    *error = std::string("cannot read ") + filename + ": " + std::strerror(errno);
    return ListResult::kMalformed;
  }
  // The layout of lines is free: any white space separates the items.
  const std::vector<std::string> words = split_string(text);
  const std::string where = std::string(filename) + ": ";
  if (words.empty() || !whole_int(words[0], &conf->count)) {
    *error = where + "the exposure count is missing";
    return ListResult::kMalformed;
  }
  // Also keeps negative counts away from the cast to size_t below, where they would turn into huge
  // values.
  if (conf->count < kMinExposures || conf->count > kMaxExposures) {
    *error = where + "the exposure count " + words[0] + " is outside " +
             std::to_string(kMinExposures) + " to " + std::to_string(kMaxExposures);
    return ListResult::kMalformed;
  }
  // Integer division drops a name that has no time: 6 words are the count and 5 more, giving 2
  // entries. Words beyond the announced entries are ignored.
  const size_t entries = (words.size() - 1) / 2;
  if (entries < static_cast<size_t>(conf->count)) {
    *error = where + std::to_string(conf->count) + " exposures announced, " +
             std::to_string(entries) + " listed";
    return ListResult::kMalformed;
  }
  conf->names.clear();
  conf->times.clear();
  conf->logt.clear();
  for (int j = 0; j < conf->count; ++j) {
    // Entry 0 takes words 1 and 2, entry 1 words 3 and 4; the entry check above keeps both indexes
    // in range.
    const std::string& name = words[1 + 2 * j];
    const std::string& time = words[2 + 2 * j];
    if (name.size() > kMaxNameLength) {
      *error = where + "the name of exposure " + std::to_string(j) + " has " +
               std::to_string(name.size()) + " characters, more than " +
               std::to_string(kMaxNameLength);
      return ListResult::kMalformed;
    }
    float t = 0;
    // Zero and negative times are refused because the logarithm below needs a positive argument.
    if (!whole_float(time, &t) || !(t > 0)) {
      *error = where + "the exposure time '" + time + "' of " + name +
               " is not a positive number";
      return ListResult::kMalformed;
    }
    // Appended only once both words have passed, so the three arrays stay equally long even when a
    // later entry fails.
    conf->names.push_back(name);
    conf->times.push_back(t);
    conf->logt.push_back(std::log(t));  // the single-precision logarithm
  }
  return ListResult::kRead;
}

bool bmp_read(const char* filename, BMP* b, std::string* error) {
  const std::string name(filename);
  File f(std::fopen(filename, "rb"));
  if (!f) {
    *error = "cannot open " + name + ": " + std::strerror(errno);
    return false;
  }
  // Taken before anything is read, so it counts from byte 0 and compares directly with the
  // header's offsets.
  const int64_t length = bytes_left(f.get());
  if (length < 0) {
    *error = "cannot measure " + name + ": " + std::strerror(errno);
    return false;
  }
  unsigned char h[kBmpHeaderBytes];
  if (length < kBmpHeaderBytes || std::fread(h, 1, sizeof h, f.get()) != sizeof h) {
    *error = name + ": " + std::to_string(length) + " bytes, shorter than the " +
             std::to_string(kBmpHeaderBytes) + "-byte BMP headers";
    return false;
  }
  // Decoded field by field because the 2-byte type sits before a 4-byte size: alignment padding in
  // the struct would not match the packed file layout.
  b->type = u16(h + 0);
  b->size = u32(h + 2);
  b->reserved1 = u16(h + 6);
  b->reserved2 = u16(h + 8);
  b->offBits = u32(h + 10);
  b->infoSize = u32(h + 14);
  // Width and height are signed in the file; stored bytes of all ones mean -1, which the checks
  // below then refuse.
  b->width = static_cast<int32_t>(u32(h + 18));
  b->height = static_cast<int32_t>(u32(h + 22));
  b->planes = u16(h + 26);
  b->bitCount = u16(h + 28);
  b->compression = u32(h + 30);
  b->imageSize = u32(h + 34);
  b->xPelsPerMeter = static_cast<int32_t>(u32(h + 38));
  b->yPelsPerMeter = static_cast<int32_t>(u32(h + 42));
  b->clrUsed = u32(h + 46);
  b->clrImportant = u32(h + 50);

  // The three bytes a pixel assumed by the size computation and by the pixel offsets rest on this.
  if (b->bitCount != 24) {
    *error = name + ": " + std::to_string(b->bitCount) + " bits a pixel, not 24";
    return false;
  }
  if (b->compression != 0) {
    *error = name + ": compressed pixels (compression " + std::to_string(b->compression) +
             "), not uncompressed";
    return false;
  }
  if (b->height <= 0) {
    *error = name + ": height " + std::to_string(b->height) +
             " is not positive (only bottom-up pictures are read)";
    return false;
  }
  // BMP rows are filled up to a multiple of 4 bytes. Width 4 gives 12 bytes and no filling, but
  // width 5 gives 15 stored as 16, which would shift each later row against the (y * width + x) *
  // 3 indexing.
  if (b->width <= 0 || b->width % 4 != 0) {
    *error = name + ": width " + std::to_string(b->width) +
             " is not a positive multiple of 4 (rows must carry no padding)";
    return false;
  }
  // Pixel offsets are 32-bit: the whole block must fit in them.
  const int64_t pixel_bytes = static_cast<int64_t>(b->width) * b->height * 3;
  // For example, 32768 x 32768 needs 3221225472 bytes, above 2147483647, and is refused.
  // sample_offsets relies on this bound for its int arithmetic.
  if (pixel_bytes > INT32_MAX) {
    *error = name + ": " + std::to_string(b->width) + " x " + std::to_string(b->height) +
             " pixels are too many";
    return false;
  }
  // Writers with longer info headers (V4, V5) put the pixels further on; the
  // header's offset says where, and reading from byte 54 would take header
  // bytes for pixels.
  if (b->offBits < static_cast<uint32_t>(kBmpHeaderBytes)) {
    *error = name + ": pixel offset " + std::to_string(b->offBits) + " lies inside the " +
             std::to_string(kBmpHeaderBytes) + "-byte BMP headers";
    return false;
  }
  // The signed 64-bit difference goes negative for an offset past the end, which fails too. A 4 x
  // 4 picture at offset 54 needs 48 bytes, so a length of 102 passes and 101 does not.
  if (length - static_cast<int64_t>(b->offBits) < pixel_bytes) {
    *error = name + ": " + std::to_string(b->width) + " x " + std::to_string(b->height) +
             " pixels need " + std::to_string(b->offBits + pixel_bytes) + " bytes, " +
             std::to_string(length) + " present";
    return false;
  }
  // The computed size replaces the header's, which may be 0 for uncompressed pixels.
  b->imageSize = static_cast<uint32_t>(pixel_bytes);
  b->data.resize(b->imageSize);
  // After the header read the position is 54, so the seek matters whenever the pixels start
  // further on.
  if (std::fseek(f.get(), static_cast<long>(b->offBits), SEEK_SET) != 0 ||
      std::fread(b->data.data(), 1, b->imageSize, f.get()) != b->imageSize) {
    *error = "cannot read the pixels of " + name + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace respcurve
