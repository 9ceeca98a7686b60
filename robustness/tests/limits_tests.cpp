// Limits of the machine: under an address-space limit of 1 GB (ulimit -v
// 1048576, as batch systems set) every program ends with its own message and
// status, and a file of a few bytes whose header claims a picture of many
// gigabytes is refused before anything is allocated for it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "respcurve/tests/bmp_fixture.h"
#include "robustness/tests/run_under.h"
#include "testsupport/digest.h"
#include "testsupport/dng.h"
#include "testsupport/fakes.h"
#include "testsupport/jpeg.h"
#include "testsupport/testsupport.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;  // its shadow memory needs terabytes of address space
#else
constexpr bool kAddressSanitizer = false;
#endif

constexpr long kOneGigabyte = 1048576;  // kilobytes

// 60 bytes: a Radiance header claiming side x side pixels (10.8 GB as floats
// for 30000, 1.2 GB for 10000), and a few pixel bytes.
std::string vast_radiance(int side = 30000) {
  std::string bytes =
      "FORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(side) + " +X " + std::to_string(side) + "\n";
  bytes.resize(60, '\x01');
  return bytes;
}

// 60 bytes: a PPM header claiming 100000 x 100000 pixels (60 GB of 16-bit
// samples, 30 GB of 8-bit ones).
std::string vast_ppm(int max_value = 65535) {
  std::string bytes = "P6\n100000 100000\n" + std::to_string(max_value) + "\n";
  bytes.resize(60, '\x01');
  return bytes;
}

// A 54-byte BMP header claiming side x side pixels of 24 bits, no pixels.
std::string vast_bmp(int side = 30000) {
  respcurve::BmpFixture header;
  header.width = side;
  header.height = side;
  return respcurve::bmp_bytes(header);
}

struct LimitCase {
  const char* what;
  std::vector<std::string> argv;  // "{bin}" stands for the start-up folder's bin/
  std::string input_name, input;  // written to the working folder
  int status;
  std::string err;  // the whole of standard error
  std::string second_name = "", second = "";
};

std::vector<std::string> tool(const std::string& name, std::vector<std::string> args) {
  args.insert(args.begin(), "{bin}" + name);
  return args;
}

// rangefit on vast.hdr, with the size from the picture ("None", "0") or the
// one given.
std::vector<std::string> rangefit_line(const char* width, const char* height) {
  return {program_path("rangefit"), "a", "b", "c", "out.png", "vast.hdr", "2.2", "0.5", "10",
          "0.18", "True", "True", "1", "0.5", width, height};
}

TEST(Limits, EveryProgramEndsWithItsOwnMessageUnderOneGigabyte) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
  const std::vector<LimitCase> cases = {
      {"rangefit, a picture claiming 30000 x 30000 pixels", rangefit_line("None", "0"),
       "vast.hdr", vast_radiance(), 1,
       "rangefit: cannot read vast.hdr: 30000 x 30000 pixels need at least 57000000 bytes, 18 "
       "present\n"},
      {"rangefit, a size of 30000 x 30000 given on the command line",
       rangefit_line("30000", "30000"), "vast.hdr", vast_radiance(), 1,
       "rangefit: cannot read vast.hdr: 30000 x 30000 pixels need at least 57000000 bytes, 60 "
       "present\n"},
      {"picfit, a BMP claiming 30000 x 30000 pixels",
       {program_path("picfit"), "a", "b", "c", "out.png", "vast.bmp", "2.2", "0.18", "True",
        "True", "2", "40", "1"},
       "vast.bmp", vast_bmp(), 1,
       "picfit: cannot read picture vast.bmp: a picture of 30000 x 30000 pixels is more than a "
       "file of 54 bytes can hold\n"},
      {"pfilt, a picture claiming 30000 x 30000 pixels",
       tool("pfilt", {"-1", "-x", "10", "-y", "10", "vast.hdr"}), "vast.hdr", vast_radiance(), 1,
       "pfilt: vast.hdr: implausible picture size 30000 by 30000\n"},
      {"pfilt, a picture claiming 10000 x 10000 pixels",
       tool("pfilt", {"-1", "-x", "10", "-y", "10", "vast.hdr"}), "vast.hdr",
       vast_radiance(10000), 1,
       "pfilt: vast.hdr: 10000 by 10000 pixels need at least 6.36e+06 bytes, 18 present\n"},
      {"pcomb, a picture claiming 10000 x 10000 pixels",
       tool("pcomb", {"-e", "ro=ri(1)*2;go=gi(1)*2;bo=bi(1)*2", "vast.hdr"}), "vast.hdr",
       vast_radiance(10000), 1,
       "pcomb: vast.hdr: 10000 by 10000 pixels need at least 6.36e+06 bytes, 18 present\n"},
      {"pvalue, a stream far short of 10000 x 10000 values",
       tool("pvalue", {"-r", "-dd", "-h", "-b", "-y", "10000", "+x", "10000", "few.bin"}),
       "few.bin", std::string(64, '\0'), 1,
       "pvalue: few.bin holds 8 values; a 10000 by 10000 grey picture needs 1e+08\n"},
      {"coltotal, a table", {program_path("coltotal"), "table.txt"}, "table.txt", "1 2\n3 4\n", 0,
       ""},
      {"binhist, a table",
       {"/bin/sh", "-c", "exec \"$0\" 0 10 10 < table.txt > /dev/null", program_path("binhist")},
       "table.txt", "1 2\n3 4\n", 0, ""},
      {"KerloApp without its front end", {program_path("KerloApp")}, "", "", 0, ""},
      {"respcurve, an exposure whose BMP header claims 20000 x 20000 pixels",
       {program_path("respcurve"), "list.txt", "out.hdr"}, "list.txt",
       "2 vast.bmp 1 vast.bmp 2\n", 1,
       "respcurve: vast.bmp: 20000 x 20000 pixels need 1200000054 bytes, 54 present\n", "vast.bmp",
       vast_bmp(20000)},
  };
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.what);
    StartupDir s;
    if (!c.input_name.empty()) write_file(s.path() + "/" + c.input_name, c.input);
    if (!c.second_name.empty()) write_file(s.path() + "/" + c.second_name, c.second);
    std::vector<std::string> argv;
    for (std::string word : c.argv) {
      if (word.rfind("{bin}", 0) == 0) word = s.bin() + "/" + word.substr(5);
      argv.push_back(word);
    }
    const RunResult r = run_with_memory_limit(argv, s.path(), kOneGigabyte);
    EXPECT_EQ(r.status, c.status) << r.err;  // 137: killed after hanging
    EXPECT_EQ(r.err, c.err);
  }
}

// The assembly programs read the converter's picture: one of 60 bytes that
// claims 30 or 60 GB stops the run with the reader's message.
TEST(Limits, AssemblyProgramsRefuseAConvertedPictureThatClaimsMoreThanItHolds) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
  struct Case {
    std::string program;
    int max_value;
    std::string converter;    // the fake that leaves the picture
    std::string left_as;      // the name it leaves
    std::vector<std::string> arguments;  // after the working folder
  };
  const std::vector<std::string> reference = {"0", "0", "8", "100", "1", "1", "-", "-", "-",
                                              "r.hdr", "False", "0", "True", "True", "1",
                                              "shot1.DNG"};
  const std::vector<std::string> group = {"0", "0", "-", "-", "-", "r.hdr", "False", "-", "True",
                                          "True", "2", "shot1.DNG", "10", "1", "1", "1", "1",
                                          "shot1.DNG", "12", "1", "1", "1", "1"};
  std::vector<std::string> channels = {"0", "0"};
  for (int c = 0; c < 3; ++c) channels.insert(channels.end(), {"8", "100", "1", "1"});
  channels.insert(channels.end(), {"-", "-", "-", "r.hdr", "False", "-", "True", "1", "shot1.DNG"});
  const std::vector<Case> cases = {
      {"rawmerge", 65535, "dcraw", "{last_stem}.ppm", reference},
      {"rawmerge8", 255, "dcraw", "{last_stem}.ppm", reference},
      {"rawmerge-emu", 65535, "dcraw_emu", "{last}.ppm", reference},
      {"rawblend", 65535, "dcraw", "{last_stem}.ppm", group},
      {"rawblend8", 255, "dcraw", "{last_stem}.ppm", group},
      {"rawselect", 65535, "dcraw", "{last_stem}.ppm", group},
      {"rawselect8", 255, "dcraw", "{last_stem}.ppm", group},
      {"rawchannels", 65535, "dcraw", "{last_stem}.ppm", channels},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    StartupDir s;
    make_dir(s.work());
    write_file(s.work() + "shot1.DNG", "raw");
    write_file(s.path() + "/vast.ppm", vast_ppm(c.max_value));
    const FakeCase listing = {"-i", "Output size: 100000 x 100000\n", false, "", "", 0};
    const FakeCase picture = {"", "", false, s.path() + "/vast.ppm", c.left_as, 0};
    if (c.converter == "dcraw") {
      s.fake("dcraw", {listing, picture});
    } else {
      s.fake("dcraw", {listing});
      s.fake(c.converter, {picture});
    }
    std::vector<std::string> argv = {program_path(c.program), "-", s.work()};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const RunResult r = run_with_memory_limit(argv, s.path(), kOneGigabyte);
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string left = c.converter == "dcraw" ? "shot1.ppm" : "shot1.DNG.ppm";
    EXPECT_NE(r.err.find("Error loading image '" + s.work() + left + "'\n"), std::string::npos)
        << r.err;
  }
}

// The measuring tools: a file of a few values for a picture given as 30000 x
// 30000 pixels (7.2 to 43 GB of doubles) is reported short, and nothing of
// its claimed size is allocated; the inputs stay.
TEST(Limits, MeasuringToolsReportAShortFileOfAVastPicture) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
  const std::string side = "30000";
  struct Case {
    std::string program;
    std::vector<std::string> args;  // "{dir}" stands for the working folder
  };
  const std::vector<Case> cases = {
      {"regionsum", {"0", "0", "0", "0", side, side, "{dir}", "in.bin", "Rect", "1", "0"}},
      {"anglemap", {"Minimum_Angle", "0", "0", "1", side, side, "{dir}", "in.bin", "out.bin"}},
      {"brightpick", {side, side, "{dir}", "out.bin", "1", "in.bin"}},
      {"tempcolour", {side, side, "{dir}", "x", "y", "in"}},
      {"tempencode", {side, side, "{dir}", "", "", "in"}},
      {"regionedit",
       {"0", "0", "10", "10", "True", "0", "False", "1", side, side, "unused", "{dir}", "in.bin",
        "out.bin", "Rect", "0"}},
      {"circlemask",
       {"", side, side, "{dir}", "any text", "in.bin", "out.bin", "5", "5", "0", "10", "0", "10",
        "4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    TempDir dir;
    // The tone-colour tools read one file a channel, in_R.bin .. in_B.bin.
    const bool channels = c.program.rfind("temp", 0) == 0;
    const std::vector<std::string> inputs =
        channels ? std::vector<std::string>{"in_R.bin", "in_G.bin", "in_B.bin"}
                 : std::vector<std::string>{"in.bin"};
    for (const std::string& name : inputs) write_file(dir.file(name), std::string(48, '\0'));
    // tempcolour reads its colour table first: 40000 rows of three doubles.
    if (c.program == "tempcolour") write_file(dir.file("cctlib.bin"), std::string(960000, '\0'));
    std::vector<std::string> argv = {program_path(c.program)};
    for (const std::string& a : c.args) argv.push_back(a == "{dir}" ? dir.path() : a);
    const RunResult r = run_with_memory_limit(argv, dir.path(), kOneGigabyte);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(" is too short: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the file ends at offset 48"), std::string::npos) << r.err;
    for (const std::string& name : inputs)
      EXPECT_EQ(read_file(dir.file(name)), std::string(48, '\0')) << name;
  }
}

// jpegmerge's exposures: a JPEG whose frame header claims 30000 x 30000
// pixels (2.7 GB decoded) is refused before OpenCV allocates it.
TEST(Limits, JpegmergeRefusesAnExposureThatClaimsMoreThanItHolds) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
  StartupDir s;
  make_dir(s.work());
  const std::vector<std::string> names = write_three_jpeg_shots(s.work());
  std::string bytes = read_file(s.work() + names[0]);
  const size_t frame = bytes.find("\xff\xc0");
  ASSERT_NE(frame, std::string::npos);
  for (size_t at : {frame + 5, frame + 7}) {  // height, then width, most significant byte first
    bytes[at] = static_cast<char>(30000 >> 8);
    bytes[at + 1] = static_cast<char>(30000 & 255);
  }
  write_file(s.work() + names[0], bytes);
  const RunResult r = run_with_memory_limit(jpegmerge_command(s.work(), "0", "r.hdr", names),
                                            s.path(), kOneGigabyte);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "jpegmerge: cannot read the exposure " + names[0] +
                       ": a picture of 30000 x 30000 pixels is more than a file of " +
                       std::to_string(bytes.size()) + " bytes can hold\n");
}

// The programs that load OpenCV take the reference BLAS and LAPACK, whatever
// the search path offers: here a "libblas.so.3" and "liblapack.so.3" that are
// no BLAS at all (zlib), with every symbol bound at load. A program that took
// them would stop with a symbol lookup error (status 127) instead of
// printing its usage.
TEST(Limits, ProgramsTakeTheReferenceBlasWhateverTheSearchPathOffers) {
  TempDir dir;
  for (const char* name : {"libblas.so.3", "liblapack.so.3"}) {
    ASSERT_EQ(symlink("/lib/x86_64-linux-gnu/libz.so.1", dir.file(name).c_str()), 0);
  }
  for (const char* program : {"rangefit", "picfit", "jpegmerge"}) {
    SCOPED_TRACE(program);
    const RunResult r = run_captured({"/usr/bin/env", "LD_BIND_NOW=1",
                                      "LD_LIBRARY_PATH=" + dir.path(), program_path(program)},
                                     dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("symbol lookup error"), std::string::npos) << r.err;
  }
}

}  // namespace
