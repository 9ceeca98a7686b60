#include <gtest/gtest.h>

#include <filesystem>

#include "testsupport/fakes.h"
#include "testsupport/testsupport.h"

namespace {

TEST(RecordingFake, RecordsEveryArgumentAndDirectoryExactly) {
  TempDir dir;
  make_dir(dir.file("bin"));
  make_dir(dir.file("work dir"));
  install_recording_fake(dir.file("bin"), "pfilt", dir.file("calls"));
  // Empty words, double blanks, quotes, a newline, $HOME and * would all be changed by careless
  // shell quoting. The first word of each call is the program's path, so a call without arguments
  // still records one word.
  const std::vector<std::vector<std::string>> calls = {
      {dir.file("bin/pfilt"), "-1", "-x", "800", "-y", "0", "a_.hdr"},
      {dir.file("bin/pfilt"), "", "two  blanks", "it's", "line\nend", "\"quoted\"", "$HOME", "*", "-e"},
      {dir.file("bin/pfilt")},
  };
  for (const auto& argv : calls) {
    RunResult r = run_captured(argv, dir.file("work dir"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(read_recorded_calls(dir.file("calls")), calls);
  // The expected folder is made canonical because the temporary folder may be reached through a
  // symbolic link.
  EXPECT_EQ(read_recorded_dirs(dir.file("calls")),
            std::vector<std::string>(3, std::filesystem::canonical(dir.file("work dir")).string()));
  // A record that does not exist reads as no calls, not as an error.
  EXPECT_TRUE(read_recorded_calls(dir.file("no such record")).empty());
}

TEST(RecordingFake, CasesWriteOutputAndLeaveFiles) {
  TempDir dir;
  make_dir(dir.file("bin"));
  // The six sample bytes avoid zero, since the literal becomes a std::string only up to its first
  // zero byte.
  write_file(dir.file("prepared.ppm"), "P6\n1 1\n65535\n\x01\x02\x03\x04\x05\x06");
  // The "-i" case answers listings; the one with an empty first field takes the other calls. For
  // IMG_1.CR2, "{last_stem}.ppm" becomes IMG_1.ppm, while "{last}.ppm" below turns shot.dng into
  // shot.dng.ppm.
  install_recording_fake(dir.file("bin"), "dcraw", dir.file("dcraw.calls"),
                         {{"-i", "Camera: Kerlo S1\nOutput size: 1 x 1\n", false, "", "", 0},
                          {"", "", false, dir.file("prepared.ppm"), "{last_stem}.ppm", 0}});
  install_recording_fake(dir.file("bin"), "dcraw_emu", dir.file("emu.calls"),
                         {{"", "", false, dir.file("prepared.ppm"), "{last}.ppm", 3}});
  install_recording_fake(dir.file("bin"), "pcomb", dir.file("pcomb.calls"), {{"", "", true, "", "", 0}});
  std::string bin = dir.file("bin/");

  RunResult listing = run_captured({bin + "dcraw", "-i", "-v", "IMG_1.CR2"}, dir.path());
  EXPECT_EQ(listing.out, "Camera: Kerlo S1\nOutput size: 1 x 1\n");
  EXPECT_FALSE(file_exists(dir.file("IMG_1.ppm")));
  run_captured({bin + "dcraw", "-g", "1", "1", "-W", "-M", "-6", "-r", "2", "1", "1.5", "0", "IMG_1.CR2"},
               dir.path());
  EXPECT_EQ(read_file(dir.file("IMG_1.ppm")), read_file(dir.file("prepared.ppm")));

  RunResult emu = run_captured({bin + "dcraw_emu", "-6", "shot.dng"}, dir.path());
  // The failing status does not stop the fake from leaving its file.
  EXPECT_EQ(emu.status, 3);
  EXPECT_EQ(read_file(dir.file("shot.dng.ppm")), read_file(dir.file("prepared.ppm")));

  RunResult copy = run_captured({bin + "pcomb", "-e", "x", "prepared.ppm"}, dir.path());
  EXPECT_EQ(copy.out, read_file(dir.file("prepared.ppm")));

  EXPECT_EQ(read_recorded_calls(dir.file("dcraw.calls")).size(), 2u);
  EXPECT_EQ(read_recorded_calls(dir.file("emu.calls")).size(), 1u);
}

TEST(StartupFolder, LinksTheBuildsProgramsAndFakesReplaceThemSafely) {
  StartupDir s;
  EXPECT_TRUE(std::filesystem::is_directory(s.work()));
  for (const char* name : {"dcraw", "dcraw_emu", "pfilt", "pcomb", "pvalue"}) {
    EXPECT_TRUE(std::filesystem::is_symlink(s.bin() + "/" + name)) << name;
  }
  RunResult real = run_captured({s.bin() + "/dcraw"}, s.path());
  EXPECT_NE(real.out.find("Raw photo decoder"), std::string::npos) << real.out << real.err;

  // Writing through the link would overwrite the program behind it, so the link itself has to go
  // first.
  s.fake("dcraw");
  // The fake took the link's place; the build's link and Debian's program are untouched.
  EXPECT_FALSE(std::filesystem::is_symlink(s.bin() + "/dcraw"));
  EXPECT_TRUE(std::filesystem::is_symlink(bin_path("dcraw")));
  EXPECT_NE(run_captured({bin_path("dcraw")}, s.path()).out.find("Raw photo decoder"), std::string::npos);
  run_captured({s.bin() + "/dcraw", "-i", "-v", "a.dng"}, s.work());
  EXPECT_EQ(s.calls("dcraw"), (std::vector<std::vector<std::string>>{{s.bin() + "/dcraw", "-i", "-v", "a.dng"}}));
}

}  // namespace
