// Hostile names: folders and file names holding a shell's special characters
// reach the outside programs as exactly the intended words, and nothing else
// runs: a shell that took any of them as syntax would make a canary file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "assembly/reference/tests/rig.h"
#include "robustness/tests/run_under.h"
#include "support/numtext.h"
#include "testsupport/digest.h"
#include "testsupport/dng.h"
#include "testsupport/fakes.h"
#include "testsupport/jpeg.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;

namespace {

// A shell's special characters, arranged so that a shell that took the text
// as syntax anywhere in a command line would make canary<n>... files: ';',
// '|', '&', "$(...)", backquotes, '>' and both quotes (balanced, so that the
// line is no syntax error that would stop the shell from running anything).
// ${IFS} keeps the text free of blanks, which separate words by design.
std::string hostile(int n) {
  const std::string c = "canary" + std::to_string(n);
  return "x;touch${IFS}" + c + "a|touch${IFS}" + c + "b&touch${IFS}" + c + "c$(touch${IFS}" + c +
         "d)`touch${IFS}" + c + "e`>" + c + "f'q'\"q\"";
}

// The canary files a shell would have made, anywhere below root.
std::vector<std::string> canaries(const std::string& root) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("canary", 0) == 0) found.push_back(entry.path().string());
  }
  return found;
}

// The start-up folder of a test, made below a folder whose name is hostile
// and holds a line end.
class HostileRoot {
 public:
  HostileRoot() : root_(dir_.path() + "/start" + hostile(0) + "\nline") {
    make_dir(root_);
    const char* old = std::getenv("TMPDIR");
    if (old != nullptr) old_tmpdir_ = old;
    had_tmpdir_ = old != nullptr;
    setenv("TMPDIR", root_.c_str(), 1);
  }
  ~HostileRoot() {
    if (had_tmpdir_) {
      setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  const std::string& top() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::string root_;
  std::string old_tmpdir_;
  bool had_tmpdir_ = false;
};

const char kListing[] =
    "Camera: Kerlo Fake\nISO speed: 100\nShutter: 1/64.0 sec\nAperture: f/8.0\n"
    "Output size:   3 x 2\nDaylight multipliers: 2.500003 1.000000 1.250000\n"
    "Camera multipliers: 2.000000 1.000000 1.600000 0.000000\n";


TEST(HostileNames, RawmergeGivesEveryNameAsOneWordAndRunsNothingElse) {
  HostileRoot root;
  StartupDir s;
  const std::string work = s.path() + "/work" + hostile(1) + "\nline/";
  make_dir(work);
  const std::string shot1 = "shot1" + hostile(2) + ".DNG";
  const std::string shot2 = "shot2" + hostile(3) + ".DNG";
  for (const std::string& shot : {shot1, shot2}) write_file(work + shot, "raw");
  const std::string base = "r" + hostile(4);
  write_ppm16(s.path() + "/pic.ppm", flat_ppm16(3, 2, 30000, 32000, 34000));
  s.fake("dcraw", {{"-i", kListing, false, "", "", 0},
                   {"-r", "", false, s.path() + "/pic.ppm", "{last_stem}.ppm", 0}});
  for (const char* tool : {"pfilt", "pcomb", "pvalue"}) s.fake(tool, {{"", token_radiance_bytes(), false, "", "", 0}});

  const RunResult r = run_captured(
      {program_path("rawmerge"), "-", work, "800", "0", "8", "100", "0.015625", "1", "-", "-", "-",
       "out/" + base + ".hdr", "False", "0", "True", "False", "2", shot1, shot2},
      s.path());
  ASSERT_EQ(r.status, 0) << r.err;

  const std::string bin = s.bin() + "/";
  const std::string m[] = {"2.000000", "1.000000", "1.600000", "0.000000"};
  const std::string f = "1.08416";
  const std::string expr = "ro=ri(1)*" + f + ";go=gi(1)*" + f + ";bo=bi(1)*" + f;
  std::vector<std::vector<std::string>> dcraw;
  for (const std::string& shot : {shot1, shot2}) {
    dcraw.push_back({bin + "dcraw", "-i", "-v", "-h", shot});
    dcraw.push_back(
        {bin + "dcraw", "-g", "1", "1", "-W", "-M", "-6", "-h", "-r", m[0], m[1], m[2], m[3], shot});
  }
  EXPECT_EQ(s.calls("dcraw"), dcraw);
  EXPECT_EQ(s.calls("pfilt"),
            (std::vector<std::vector<std::string>>{
                {bin + "pfilt", "-1", "-x", "800", "-y", "0", base + "_.hdr"},
                {bin + "pfilt", "-1", "-x", "800", "-y", "0", base + "_raw_.hdr"}}));
  EXPECT_EQ(s.calls("pcomb"), (std::vector<std::vector<std::string>>{
                                  {bin + "pcomb", "-e", expr, base + "_tmp.hdr"},
                                  {bin + "pcomb", "-e", expr, base + "_raw_tmp.hdr"}}));
  EXPECT_EQ(s.calls("pvalue"),
            (std::vector<std::vector<std::string>>{{bin + "pvalue", "-r", "-dd", "-h", "-b", "-y",
                                                    "2", "+x", "3", base + "_raw.bin"}}));
  for (const char* tool : {"dcraw", "pfilt", "pcomb", "pvalue"}) {
    for (const std::string& dir : read_recorded_dirs(s.record_of(tool))) EXPECT_EQ(dir + "/", work);
  }
  EXPECT_EQ(list_dir(work), (std::vector<std::string>{base + ".hdr", base + "_raw.hdr", shot1, shot2}));
  EXPECT_EQ(canaries(root.top()), std::vector<std::string>{});
}

// The assembly programs take each name argument's first word: a blank or a
// line end ends it, and what follows never reaches a command.
TEST(HostileNames, ANameArgumentEndsAtItsFirstBlankOrLineEnd) {
  HostileRoot root;
  StartupDir s;
  make_dir(s.work());
  const std::string word = "shot" + hostile(5) + ".DNG";
  s.fake("dcraw", {{"-i", kListing, false, "", "", 0}});
  for (const std::string& shot : {word + " touch canary6", word + "\ntouch canary7"}) {
    SCOPED_TRACE(shot);
    const RunResult r = run_captured(
        {program_path("rawmerge"), "-", s.work(), "0", "0", "8", "100", "0.015625", "1", "-",
         "-", "-", "r.hdr", "False", "0", "False", "True", "1", shot},
        s.path());
    EXPECT_EQ(r.status, 1);  // the fake converter leaves no picture
    const std::string bin = s.bin() + "/";
    EXPECT_EQ(s.calls("dcraw"),
              (std::vector<std::vector<std::string>>{
                  {bin + "dcraw", "-i", "-v", word},
                  {bin + "dcraw", "-g", "1", "1", "-W", "-M", "-6", "-r", "2.000000", "1.000000",
                   "1.600000", "0.000000", word}}));
    std::remove(s.record_of("dcraw").c_str());
  }
  EXPECT_EQ(canaries(root.top()), std::vector<std::string>{});
}

TEST(HostileNames, LauncherStartsTheFrontEndFromAHostileFolder) {
  HostileRoot root;
  StartupDir s;
  s.fake("KerloApp");
  const RunResult r = run_captured({program_path("KerloApp"), hostile(6)}, s.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(s.calls("KerloApp"), (std::vector<std::vector<std::string>>{{"./bin/KerloApp"}}));
  EXPECT_EQ(read_recorded_dirs(s.record_of("KerloApp")), std::vector<std::string>{s.path()});
  EXPECT_EQ(canaries(root.top()), std::vector<std::string>{});
}

// Every variant of the assembly program, from a start-up folder below the
// hostile folder, on shots and an output name holding the hostile text: each
// word that carries it reaches a tool exactly as one of the intended words,
// each intended word reaches one, every tool runs in the working folder, and
// nothing else runs.
TEST(HostileNames, EveryAssemblyProgramPassesNamesAsWholeWords) {
  struct Case {
    std::string program;
    int sample_bytes;
    bool emu;      // conversions through dcraw_emu, which leaves <file>.ppm
    bool groups;   // the exposure-group command line
    bool channels; // rawchannels' command line
    bool two_level = false;  // rawgroups: rawmerge's line without its last two switches
  };
  const std::vector<Case> cases = {
      {"rawmerge8", 1, false, false, false}, {"rawmerge-emu", 2, true, false, false},
      {"rawblend", 2, false, true, false},   {"rawblend8", 1, false, true, false},
      {"rawselect", 2, false, true, false},  {"rawselect8", 1, false, true, false},
      {"rawchannels", 2, false, false, true},
      {"rawgroups", 2, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    HostileRoot root;
    FakeDcrawRig rig(c.sample_bytes);
    if (c.emu) rig.dcraw_emu();
    rig.fake_picture_tools();
    const std::vector<std::string> shots = {"shot1" + hostile(1) + ".DNG",
                                            "shot2" + hostile(2) + ".DNG"};
    for (const std::string& shot : shots) write_file(rig.s.work() + shot, "raw");
    const std::string base = "r" + hostile(3);
    const std::string output = "out/" + base + ".hdr";
    std::vector<std::string> args;
    if (c.groups) {
      GroupSettings st;
      st.X = "800";
      st.output = output;
      args = group_arguments(rig.s.work(), st,
                             {{shots[0], "10", "1", "1", "1", "1"},
                              {shots[1], "12", "0.25", "0.25", "0.25", "0.25"}});
    } else if (c.channels) {
      args = {"-", rig.s.work(), "800", "0"};
      for (int k = 0; k < 3; ++k) args.insert(args.end(), {"8", "100", "0.015625", "1"});
      args.insert(args.end(), {"-", "-", "-", output, "False", "-", "False", "2", shots[0], shots[1]});
    } else {
      ReferenceSettings st;
      st.X = "800";
      st.output = output;
      args = reference_arguments(rig.s.work(), st, shots);
      if (c.two_level) args.erase(args.begin() + 14, args.begin() + 16);
    }
    const RunResult r = run_assembly(rig.s, c.program, args);
    ASSERT_EQ(r.status, 0) << r.err;

    std::set<std::string> intended(shots.begin(), shots.end());
    for (const char* suffix : {"_.hdr", "_tmp.hdr", "_raw_.hdr", "_raw_tmp.hdr", "_raw.bin", ".bin"})
      intended.insert(base + suffix);
    std::set<std::string> reached;
    for (const char* tool : {"dcraw", "pfilt", "pcomb", "pvalue"}) {
      for (const std::vector<std::string>& call : rig.s.calls(tool)) {
        ASSERT_FALSE(call.empty());
        EXPECT_TRUE(call[0] == rig.s.bin() + "/" + tool || call[0] == rig.s.bin() + "/dcraw_emu")
            << call[0];
        for (size_t i = 1; i < call.size(); ++i) {
          if (call[i].find("canary") == std::string::npos) continue;
          EXPECT_EQ(intended.count(call[i]), 1u) << join_words(call);
          reached.insert(call[i]);
        }
      }
      for (const std::string& dir : read_recorded_dirs(rig.s.record_of(tool)))
        EXPECT_EQ(dir + "/", rig.s.work());
    }
    for (const std::string& shot : shots) EXPECT_EQ(reached.count(shot), 1u) << shot;
    EXPECT_EQ(reached.count(base + "_.hdr"), 1u);
    EXPECT_EQ(canaries(root.top()), std::vector<std::string>{});
  }
}

// jpegmerge with Debian's dcraw listing its hostile-named JPEG exposures:
// the run only succeeds when each name reached dcraw as one word; pfilt, a
// recording fake, gets the merged picture's name as one.
TEST(HostileNames, JpegmergeGivesItsNamesAsWholeWords) {
  HostileRoot root;
  StartupDir s;
  make_dir(s.work());
  const std::vector<std::string> written = write_three_jpeg_shots(s.work());
  std::vector<std::string> shots;
  for (size_t j = 0; j < written.size(); ++j) {
    shots.push_back("shot" + std::to_string(j + 1) + hostile(static_cast<int>(j + 1)) + ".jpg");
    ASSERT_EQ(std::rename((s.work() + written[j]).c_str(), (s.work() + shots[j]).c_str()), 0);
  }
  s.fake("pfilt", {{"", token_radiance_bytes(), false, "", "", 0}});
  const std::string base = "r" + hostile(4);
  const RunResult r =
      run_captured(jpegmerge_command(s.work(), "48", "out/" + base + ".hdr", shots), s.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(s.calls("pfilt"), (std::vector<std::vector<std::string>>{
                                  {s.bin() + "/pfilt", "-1", "-x", "48", "-y", "0", base + "_.hdr"}}));
  EXPECT_EQ(read_recorded_dirs(s.record_of("pfilt")), std::vector<std::string>{s.work().substr(0, s.work().size() - 1)});
  EXPECT_EQ(canaries(root.top()), std::vector<std::string>{});
}

}  // namespace
