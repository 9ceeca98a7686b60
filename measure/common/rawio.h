// Raw double files of the measuring tools: headerless little-endian IEEE-754
// doubles, pixels row by row from the first stored row. A raw triple file
// holds red, green, blue for each pixel (24 bytes), a raw channel file one
// value a pixel (8 bytes), a raw ray file six.
//
// Reads and writes go straight to the system in large blocks; every one is
// checked, and a failure is returned as a FileError that names the file, the
// offset and how much was expected, for the program's run to report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/files.h"

constexpr int kTripleValues = 3;   // red, green, blue
constexpr int kChannelValues = 1;  // one value a pixel
constexpr size_t kValueBytes = 8;  // one binary64 value

// What went wrong with one file. offset is where the failing read or write
// began; expected is the whole size the file should have (inputs) or the
// bytes that the failing write should have added (outputs); present is what
// a short input held.
struct FileError {
  enum Kind { None, Open, Short, Read, Create, Write, Close };
  Kind kind = None;
  std::string file;
  uint64_t offset = 0;
  uint64_t expected = 0;
  uint64_t present = 0;
  std::string reason;  // the system's reason, where there is one
};

// One line, without the line end: what failed, on which file, where and how
// much (for example "in.bin is too short: 480 bytes expected, the file ends
// at offset 240").
std::string describe_file_error(const FileError& error);

// An input opened for reading a known number of values.
struct RawInput {
  UniqueFile file;
  std::string name;
  uint64_t offset = 0;          // bytes read so far
  uint64_t expected_bytes = 0;  // the size the caller needs
};

// An output created (or truncated) for writing.
struct RawOutput {
  UniqueFile file;
  std::string name;
  uint64_t offset = 0;  // bytes written so far
};

// Opens name for reading values_needed doubles. A name that cannot be opened
// is reported as a missing input of values_needed * 8 bytes.
bool open_raw_input(const std::string& name, uint64_t values_needed, RawInput* in,
                    FileError* error);

// Reads count doubles into values. The input ending early is a Short error.
bool read_values(RawInput* in, double* values, size_t count, FileError* error);

// Reads the whole of what open_raw_input announced into *values. A file that
// is too short is a Short error before any memory is taken for it.
bool read_all_values(RawInput* in, std::vector<double>* values, FileError* error);

bool create_raw_output(const std::string& name, RawOutput* out, FileError* error);
bool write_values(RawOutput* out, const double* values, size_t count, FileError* error);
// Closes the output; a failing close (a late write error) is a Close error.
bool close_raw_output(RawOutput* out, FileError* error);

// Column and row of consecutive pixels of a picture W pixels wide: pixel p
// lies at column p mod W, row p div W. Starts at pixel `first` and moves on
// one pixel with next(), without a division a pixel.
struct PixelCursor {
  PixelCursor(uint64_t first, int width)
      : width(width), column(static_cast<int>(first % width)),
        row(static_cast<int>(first / width)) {}
  void next() {
    if (++column == width) {
      column = 0;
      ++row;
    }
  }
  int width;
  int column;
  int row;
};

// Records of a stream are handed out this many at a time (about 1.5 MB of
// triples): large enough for the system's transfer speed, small enough that
// memory does not grow with the picture.
constexpr size_t kBlockRecords = 65536;

// Reads `records` records of `per_record` values from in, block by block,
// and calls visit(first, values, n) for each block: first is the number of
// the block's first record, values its n * per_record doubles (visit may
// change them in place). visit returns false to stop with an error it has filled in (a failed write); otherwise
// the whole stream is read or the read error returned.
template <typename Visit>
bool for_each_block(RawInput* in, uint64_t records, size_t per_record, Visit visit,
                    FileError* error) {
  std::vector<double> block;
  block.resize(static_cast<size_t>(records < kBlockRecords ? records : kBlockRecords) *
               per_record);
  for (uint64_t first = 0; first < records;) {
    const size_t n = static_cast<size_t>(
        records - first < kBlockRecords ? records - first : kBlockRecords);
    if (!read_values(in, block.data(), n * per_record, error)) return false;
    if (!visit(first, block.data(), n)) return false;
    first += n;
  }
  return true;
}

// The course of a tool that turns one input into one new output: opens the
// input for `records` records of `per_record` values, creates the output,
// hands every block to visit(first, values, n, out, error), which writes
// what it makes of it through write_values, and closes the output. The input
// is opened first, so a missing input leaves the output untouched. True when
// every step succeeded; otherwise *error holds the first failure.
template <typename Visit>
bool stream_input_to_output(const std::string& input, const std::string& output,
                            uint64_t records, size_t per_record, Visit visit,
                            FileError* error) {
  RawInput in;
  RawOutput out;
  if (!open_raw_input(input, records * per_record, &in, error)) return false;
  if (!create_raw_output(output, &out, error)) return false;
  const bool streamed = for_each_block(
      &in, records, per_record,
      [&](uint64_t first, double* values, size_t n) {
        return visit(first, values, n, &out, error);
      },
      error);
  return streamed && close_raw_output(&out, error);
}
