// The shared size check and loader: each fault in the order the callers word
// their messages, the caller's pixel limit, and a length that cannot be
// measured.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <string>

#include "picture/radiance_picture.h"
#include "picture/rgbe.h"
#include "support/files.h"
#include "testsupport/digest.h"
#include "testsupport/testsupport.h"

namespace {

// The rewind flushes the written bytes and returns the position to 0, so the whole length lies
// ahead of the code under test.
UniqueFile file_of(size_t bytes) {
  UniqueFile f(std::tmpfile());
  const std::string text(bytes, 'x');
  std::fwrite(text.data(), 1, text.size(), f.get());
  std::rewind(f.get());
  return f;
}

TEST(RadianceCheck, SizeThenLengthAgainstTheCallersLimit) {
  // 8 by 2 encoded scanlines take at least 2 * (4 + 4 * 2) = 24 bytes.
  struct Case {
    int width, height;
    int64_t limit;
    size_t bytes;
    RadianceFault fault;
  } cases[] = {
      {8, 2, 16, 24, RadianceFault::none},
      {0, 2, 16, 24, RadianceFault::size_not_positive},
      {8, -2, 16, 0, RadianceFault::size_not_positive},
      {8, 2, 15, 24, RadianceFault::size_too_large},
      {8, 2, 16, 23, RadianceFault::too_short},
  };
  for (const Case& c : cases) {
    UniqueFile f = file_of(c.bytes);
    const RadianceCheck check = check_radiance_size(f.get(), c.width, c.height, c.limit);
    EXPECT_EQ(check.fault, c.fault) << c.width << "x" << c.height << " limit " << c.limit << ", " << c.bytes;
    if (c.fault == RadianceFault::too_short) {
      EXPECT_EQ(check.least_bytes, 24);
      EXPECT_EQ(check.bytes_present, 23);
    }
  }
}

TEST(RadianceCheck, UnmeasurableLengthKeepsTheReason) {
  // A pipe cannot seek, which gives ESPIPE; 8 by 2 within a limit of 16 gets past the size faults
  // first.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  UniqueFile f(fdopen(fds[0], "rb"));
  const RadianceCheck check = check_radiance_size(f.get(), 8, 2, 16);
  // The stream holds the read end, so only the write end is closed by hand.
  close(fds[1]);
  EXPECT_EQ(check.fault, RadianceFault::length_unknown);
  EXPECT_EQ(check.error_number, ESPIPE);
}

TEST(LoadRadiance, ReadsThePictureOrSaysWhatFailed) {
  TempDir dir;
  // float2rgbe turns 1.0, 0.5 and 0.25 into bytes 128, 64 and 32 with exponent 129, losing nothing
  // to truncation, so the pixels can be compared exactly.
  const RadiancePicture written = flat_radiance(8, 2, 1.0f, 0.5f, 0.25f);
  write_radiance(dir.file("p.hdr"), written);
  RadiancePicture p;
  EXPECT_EQ(load_radiance(dir.file("p.hdr"), 16, &p).fault, RadianceFault::none);
  EXPECT_EQ(p.width, 8);
  EXPECT_EQ(p.height, 2);
  EXPECT_EQ(p.pixels, written.pixels);
  EXPECT_EQ(load_radiance(dir.file("p.hdr"), 15, &p).fault, RadianceFault::size_too_large);
  const RadianceCheck missing = load_radiance(dir.file("none.hdr"), 16, &p);
  EXPECT_EQ(missing.fault, RadianceFault::cannot_open);
  EXPECT_EQ(missing.error_number, ENOENT);
}

}  // namespace
