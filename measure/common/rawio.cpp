/*
 * Moves blocks of doubles between files and memory, checking each transfer by its byte count. A
 * failing step returns false and leaves a FileError behind, and a stream's offset moves on only
 * after a complete transfer, so it can serve as the place of the next error. Inputs have to be
 * opened before outputs are created, because the check against overwriting knows only the inputs
 * recorded so far. An output is finished by close_raw_output, where a late write failure can still
 * come to light.
 */
#include "measure/common/rawio.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "support/platform.h"

namespace {

// The files are little-endian; a big-endian host turns each value round.
void to_or_from_little_endian(double* values, size_t count) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  for (size_t i = 0; i < count; ++i) {
    unsigned char b[kValueBytes];
    std::memcpy(b, &values[i], kValueBytes);
    // Swapping half the bytes turns the whole value: 0 with 7, 1 with 6, 2 with 5 and 3 with 4.
    // Running k over all eight would swap each pair back.
    for (size_t k = 0; k < kValueBytes / 2; ++k) std::swap(b[k], b[kValueBytes - 1 - k]);
    std::memcpy(&values[i], b, kValueBytes);
  }
#else
  (void)values;
  (void)count;
#endif
}

std::string bytes(uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

FileError make_error(FileError::Kind kind, const std::string& file, uint64_t offset,
                     uint64_t expected, uint64_t present, int err) {
  FileError e;
  e.kind = kind;
  e.file = file;
  e.offset = offset;
  e.expected = expected;
  e.present = present;
  // With err 0 the reason stays empty, so that a caller can put in its own or leave none.
  if (err != 0) e.reason = std::strerror(err);
  return e;
}

// Every input this process opened, so that no output is created over one:
// truncating it would lose data that the run has not read yet, or has read
// and is about to delete as consumed.
std::vector<FileIdentity>& inputs_opened() {
  // Entries outlive their RawInput: an input that is already closed still may not be overwritten.
  static std::vector<FileIdentity> inputs;
  return inputs;
}

}  // namespace

std::string describe_file_error(const FileError& e) {
  const std::string at = " at offset " + std::to_string(e.offset);
  switch (e.kind) {
    case FileError::None:
      return "";
    case FileError::Open:
      return "cannot open " + e.file + ": " + e.reason + " (" + bytes(e.expected) +
             " expected)";
    case FileError::Short:
      return e.file + " is too short: " + bytes(e.expected) + " expected, the file ends" + at;
    case FileError::Read:
      return "cannot read " + e.file + at + ": " + e.reason + " (" + bytes(e.expected) +
             " expected)";
    case FileError::Create:
      return "cannot create " + e.file + ": " + e.reason;
    case FileError::Write:
      return "cannot write " + e.file + at + ": " + e.reason + " (" + bytes(e.expected) +
             " to write)";
    case FileError::Close:
      return "cannot close " + e.file + " after " + bytes(e.offset) + ": " + e.reason;
  }
  return "";
}

bool open_raw_input(const std::string& name, uint64_t values_needed, RawInput* in,
                    FileError* error) {
  in->name = name;
  in->offset = 0;
  // For 20 triples, 60 values make 480 bytes.
  in->expected_bytes = values_needed * kValueBytes;
  in->file.reset(std::fopen(name.c_str(), "rb"));
  if (!in->file) {
    *error = make_error(FileError::Open, name, 0, in->expected_bytes, 0, errno);
    return false;
  }
  FileIdentity id;
  if (identity_of(in->file.get(), &id)) inputs_opened().push_back(id);
  // Blocks are large already; a second buffer would only copy them again.
  std::setvbuf(in->file.get(), nullptr, _IONBF, 0);
  return true;
}

bool read_values(RawInput* in, double* values, size_t count, FileError* error) {
  const size_t want = count * kValueBytes;
  // An element size of 1 makes fread count bytes, so an end in the middle of a value still gives
  // the exact offset.
  const size_t got = std::fread(values, 1, want, in->file.get());
  if (got != want) {
    // errno counts only when the stream's error flag is set; a plain end of file gives 0 and so
    // becomes a Short error.
    const int err = std::ferror(in->file.get()) ? errno : 0;
    if (err != 0) {
      *error = make_error(FileError::Read, in->name, in->offset + got, in->expected_bytes, 0, err);
    } else {
      *error = make_error(FileError::Short, in->name, in->offset + got, in->expected_bytes,
                          in->offset + got, 0);
    }
    return false;
  }
  in->offset += want;
  to_or_from_little_endian(values, count);
  return true;
}

bool read_all_values(RawInput* in, std::vector<double>* values, FileError* error) {
  // A file too short for what was announced is found before its memory is taken.
  const int64_t left = bytes_left(in->file.get());
  // A negative bytes_left skips this check and leaves a short file to read_values. With 480 bytes
  // expected and 240 there, both offset and present become 240.
  if (left >= 0 && in->offset + static_cast<uint64_t>(left) < in->expected_bytes) {
    const uint64_t present = in->offset + static_cast<uint64_t>(left);
    *error = make_error(FileError::Short, in->name, present, in->expected_bytes, present, 0);
    return false;
  }
  const size_t count = static_cast<size_t>((in->expected_bytes - in->offset) / kValueBytes);
  values->resize(count);
  return read_values(in, values->data(), count, error);
}

bool create_raw_output(const std::string& name, RawOutput* out, FileError* error) {
  out->name = name;
  out->offset = 0;
  FileIdentity id;
  // This has to come before fopen, since mode "wb" empties an existing file at once. Comparing
  // identities instead of names also catches an input reached by another path.
  if (identity_of(name, &id)) {
    for (const FileIdentity& input : inputs_opened()) {
      if (input == id) {
        *error = make_error(FileError::Create, name, 0, 0, 0, 0);
        error->reason = "it is an input of this run";
        return false;
      }
    }
  }
  out->file.reset(std::fopen(name.c_str(), "wb"));
  if (!out->file) {
    *error = make_error(FileError::Create, name, 0, 0, 0, errno);
    return false;
  }
  // Unbuffered, so that a write that fails is seen at its own offset.
  std::setvbuf(out->file.get(), nullptr, _IONBF, 0);
  return true;
}

bool write_values(RawOutput* out, const double* values, size_t count, FileError* error) {
  const size_t want = count * kValueBytes;
  size_t put = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  // The caller's values are const, so the bytes are turned in a copy.
  std::vector<double> little(values, values + count);
  to_or_from_little_endian(little.data(), count);
  put = std::fwrite(little.data(), 1, want, out->file.get());
#else
  put = std::fwrite(values, 1, want, out->file.get());
#endif
  // The error tells what is left: if 100 of 240 bytes go out at offset 480, it holds offset 580
  // and 140 bytes to write.
  if (put != want) {
    *error = make_error(FileError::Write, out->name, out->offset + put, want - put, 0, errno);
    return false;
  }
  out->offset += want;
  return true;
}

bool close_raw_output(RawOutput* out, FileError* error) {
  // fclose gives up the stream even when it fails, so ownership is released first to prevent a
  // second close. An output without a file counts as closed.
  FILE* f = out->file.release();
  if (f != nullptr && std::fclose(f) != 0) {
    *error = make_error(FileError::Close, out->name, out->offset, 0, 0, errno);
    return false;
  }
  return true;
}
