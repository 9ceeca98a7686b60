// End-to-end fixtures of the raw assembly programs: a bracket of synthetic
// raw files in a start-up folder run through Debian's converters and our
// picture tools, the console lines a run prints, the scene ratios a result
// must keep, and a rig of recording fakes for exact command lines.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "assembly/reference/exposure.h"
#include "support/names.h"
#include "support/numtext.h"
#include "support/platform.h"
#include "testsupport/digest.h"
#include "testsupport/dng.h"
#include "testsupport/fakes.h"
#include "testsupport/testsupport.h"

namespace {

// "a%\n" for a = from, from + 5, ..., to.
inline std::string percent_lines(int from, int to) {
  std::string text;
  for (int p = from; p <= to; p += 5) text += intToString(p) + "%\n";
  return text;
}

inline std::string console(const std::vector<std::string>& shots, const std::string& progress) {
  std::string text = "Start to create the HDR image\n";
  for (const std::string& shot : shots)
    text += "Start reading the " + shot + " File .......it is done.\n";
  return text + progress + "The mission is completed.\n";
}

inline double luminance(const PictureDigest& d) { return Find_Luminance(d.mean[0], d.mean[1], d.mean[2]); }

// Runs the program of the build folder with the words after its name, from
// the start-up folder.
inline RunResult run_variant(const StartupDir& s, const std::string& program,
                      const std::vector<std::string>& words) {
  std::vector<std::string> argv = {program_path(program)};
  argv.insert(argv.end(), words.begin(), words.end());
  return run_captured(argv, s.path());
}

// The words followed by the exposure groups "count (path rank r g b s)...".
inline std::vector<std::string> with_exposures(
    std::vector<std::string> words, const std::vector<std::vector<std::string>>& exposures) {
  words.push_back(intToString(static_cast<int>(exposures.size())));
  for (const auto& exposure : exposures) words.insert(words.end(), exposure.begin(), exposure.end());
  return words;
}

// The words followed by "count path...".
inline std::vector<std::string> with_paths(std::vector<std::string> words,
                                           const std::vector<std::string>& paths) {
  words.push_back(intToString(static_cast<int>(paths.size())));
  words.insert(words.end(), paths.begin(), paths.end());
  return words;
}

// Five shots two stops apart (1/1024 s to 1/4 s at f/8, ISO 100) of the
// standard scene in the working folder, as shot1.DNG .. shot5.DNG.
class RealBracket : public ::testing::Test {
 protected:
  void SetUp() override {
    make_dir(s_.work());
    for (size_t j = 0; j < shots_.size(); ++j) {
      names_.push_back("shot" + intToString(static_cast<int>(j + 1)) + ".DNG");
      write_dng(s_.work() + names_.back(), scene_, camera_, shots_[j]);
    }
  }

  std::vector<std::string> names(const std::vector<size_t>& shots) const {
    std::vector<std::string> n;
    for (size_t j : shots) n.push_back(names_[j]);
    return n;
  }

  // The reference exposure's scale factor of shot j, for the reference shot
  // 3 (1/64 s) and K = 1: shot j is 4^(2 - j) times as short.
  static double reference_scale(size_t j) { return std::pow(4.0, 2.0 - static_cast<double>(j)); }

  // Mean over the inside of a patch, in the picture's pixels.
  PictureDigest patch(const RadiancePicture& picture, const std::string& label,
                      int shrink = 1) const {
    const ScenePatch& p = scene_patch(scene_, label);
    const int f = picture.width == scene_.width ? 1 : scene_.width / picture.width;
    return digest(picture, p.x0 / f + shrink, p.y0 / f + shrink, p.x1 / f - shrink,
                  p.y1 / f - shrink);
  }

  // The merge's view of a patch in shot j: the converted samples as the
  // converter stores them (by multipliers_), decoded.
  std::array<double, 3> decoded(const std::string& label, size_t j) const {
    std::array<double, 3> v{};
    for (int c = 0; c < 3; ++c) {
      const int m = static_cast<int>(std::lround(expected_converted_value(
          scene_, camera_, shots_[j], scene_patch(scene_, label).relative, c, multipliers_)));
      const unsigned char stored[2] = {static_cast<unsigned char>(m >> 8),
                                       static_cast<unsigned char>(m & 255)};
      v[c] = sample_decode(stored);
    }
    return v;
  }

  double shot_luminance(const std::string& label, size_t j) const {
    const std::array<double, 3> v = decoded(label, j);
    return Find_Luminance(v[0], v[1], v[2]);
  }

  // A completed run of the shots: no report, the opening, reading and full
  // progress lines and the closing line, and nothing left in the working
  // folder but the results (in name order) and the raw files.
  void expect_completed(const RunResult& r, const std::vector<std::string>& shots,
                        const std::vector<std::string>& results) const {
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, console(shots, percent_lines(0, 100)));
    std::vector<std::string> left = results;
    left.insert(left.end(), names_.begin(), names_.end());
    EXPECT_EQ(list_dir(s_.work()), left);
  }

  // Reads the result picture, checks its half size and removes the results.
  RadiancePicture take_result(const std::vector<std::string>& results) const {
    const RadiancePicture result = read_radiance(s_.work() + results.at(0));
    EXPECT_EQ(result.width, scene_.width / 2);
    EXPECT_EQ(result.height, scene_.height / 2);
    for (const std::string& picture : results) {
      EXPECT_EQ(digest_file(s_.work() + picture).width, result.width) << picture;
      delete_file(s_.work() + picture);
    }
    return result;
  }

  // The ratio of each patch's mean luminance to r100's is the scene's within
  // tolerance, for the patches well exposed (luminance lowest to 0.82) in at
  // least one of the shots; at least three are compared. 8-bit pictures hold
  // a patch at 1% in two or three levels, so for them well exposed begins
  // higher.
  void expect_scene_ratios(const RadiancePicture& result, const std::vector<size_t>& shots,
                           double tolerance, double lowest = 0.01) const {
    const double reference = luminance(patch(result, "r100"));
    int compared = 0;
    for (const std::string& label : labels_) {
      bool well_exposed = false;
      for (size_t j : shots) {
        const double y = shot_luminance(label, j);
        well_exposed = well_exposed || (y >= lowest && y <= 0.82);
      }
      if (!well_exposed) continue;
      ++compared;
      const double ratio = luminance(patch(result, label)) / reference;
      const double scene = scene_patch(scene_, label).relative / 100;
      EXPECT_NEAR(ratio / scene, 1.0, tolerance) << label << ": " << describe(patch(result, label));
    }
    EXPECT_GE(compared, 3);
  }

  StartupDir s_;
  SyntheticScene scene_ = standard_scene();
  SyntheticCamera camera_;
  std::vector<SyntheticShot> shots_ = standard_bracket(5);
  std::vector<std::string> names_;
  const std::vector<std::string> labels_ = {"r1", "r10", "r100", "r1000", "r10000"};
  // What the converter balances by: the variant converters leave the
  // daylight balance, the reference conversion ("-r") the camera's.
  std::array<double, 3> multipliers_ = camera_.daylight_multipliers;
};

// A listing of a 3 x 2 picture.
const char* const kListing =
    "Filename: shot.DNG\nCamera: Kerlo Fake\nISO speed: 100\nShutter: 1/64.0 sec\n"
    "Aperture: f/8.0\nOutput size:   3 x 2\nDaylight multipliers: 2.500003 1.000000 1.250000\n"
    "Camera multipliers: 2.000000 1.000000 1.600000 0.000000\n";

// A listing of the reference exposure (f/8, ISO 100, 1/64 s) with the size.
inline std::string sized_listing(int w, int h) {
  return "ISO speed: 100\nShutter: 1/64.0 sec\nAperture: f/8.0\nOutput size: " + intToString(w) +
         " x " + intToString(h) + "\n";
}

// A start-up folder whose converters are recording fakes: dcraw lists
// kListing for "-i" and leaves a flat 3 x 2 picture <name>.ppm for a
// conversion ("-W"); dcraw_emu leaves it as <name>.<ext>.ppm. Both record into
// one file, so that their order shows. Two dummy raw files lie in the working
// folder.
struct FakeRig {
  // bits: the sample width of the prepared picture, 16 or 8.
  explicit FakeRig(int bits = 16) {
    make_dir(s.work());
    for (const std::string& shot : shots) write_file(s.work() + shot, "raw");
    picture(3, 2, "pic.ppm", bits);
    converters(kListing, "pic.ppm");
  }
  // A flat picture of maximum value 255 (bytes 128, 192, 64) or 65535.
  void picture(int w, int h, const std::string& name, int bits = 16) {
    if (bits == 16) {
      write_ppm16(s.path() + "/" + name, flat_ppm16(w, h, 30000, 32000, 34000));
      return;
    }
    std::string bytes = "P6\n" + intToString(w) + " " + intToString(h) + "\n255\n";
    for (int i = 0; i < w * h; ++i) bytes += std::string("\x80\xc0\x40", 3);
    write_file(s.path() + "/" + name, bytes);
  }
  // The listing, the extra cases, then the prepared picture (none: no picture).
  void converters(const std::string& listing, const std::string& ppm,
                  const std::vector<FakeCase>& extra = {}) {
    std::vector<FakeCase> cases = {{"-i", listing, false, "", "", 0}};
    cases.insert(cases.end(), extra.begin(), extra.end());
    std::vector<FakeCase> emu;
    if (!ppm.empty()) {
      cases.push_back({"-W", "", false, s.path() + "/" + ppm, "{last_stem}.ppm", 0});
      emu.push_back({"-W", "", false, s.path() + "/" + ppm, "{last}.ppm", 0});
    }
    install_recording_fake(s.bin(), "dcraw", converter_record(), cases);
    install_recording_fake(s.bin(), "dcraw_emu", converter_record(), emu);
  }
  // Converters that list the reference exposure (sized_listing) and leave a
  // flat w x h picture.
  void use_picture(int w, int h, int bits = 16) {
    picture(w, h, "pic.ppm", bits);
    converters(sized_listing(w, h), "pic.ppm");
  }
  std::string converter_record() const { return s.path() + "/converters.calls"; }
  // Picture tools that write a token picture to their standard output.
  void fake_picture_tools() {
    for (const char* tool : {"pfilt", "pcomb", "pvalue"})
      s.fake(tool, {{"", "picture", false, "", "", 0}});
  }
  // The calls of a tool ("converters": dcraw's and dcraw_emu's), one line each.
  std::vector<std::string> calls(const std::string& tool) const {
    std::vector<std::string> lines;
    const std::string record = tool == "converters" ? converter_record() : s.record_of(tool);
    for (const auto& call : read_recorded_calls(record)) lines.push_back(join_words(call));
    return lines;
  }
  // Forgets the recorded calls; every call ran in the working folder.
  void expect_calls_in_work_and_forget() {
    for (const std::string& record :
         {converter_record(), s.record_of("pfilt"), s.record_of("pcomb"), s.record_of("pvalue")}) {
      for (const std::string& dir : read_recorded_dirs(record))
        EXPECT_EQ(dir + "/", s.work()) << record;
      if (file_exists(record)) delete_file(record);
    }
  }

  StartupDir s;
  const std::vector<std::string> shots = {"shot1.DNG", "shot2.DNG"};
};

// One run of a table of command-line checks: its full-size switch and
// output size, and the command lines the outside programs must get.
struct CommandCase {
  std::string full, X, Y;
  std::vector<std::string> converters, pfilt, pcomb, pvalue;
  // A program's settings with this case's switch and size.
  template <class Settings>
  Settings applied_to(Settings st) const {
    st.full = full;
    st.X = X;
    st.Y = Y;
    return st;
  }
};

// Runs each case through run with token picture tools, and checks every
// outside program's command lines, that each ran in the working folder, and
// that only the results are left beside the raw files (then removed).
inline void expect_commands(FakeRig& rig, const std::vector<CommandCase>& cases,
                            const std::vector<std::string>& results,
                            const std::function<RunResult(const CommandCase&)>& run) {
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.full + " " + c.X + " " + c.Y);
    rig.fake_picture_tools();
    const RunResult r = run(c);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(rig.calls("converters"), c.converters);
    EXPECT_EQ(rig.calls("pfilt"), c.pfilt);
    EXPECT_EQ(rig.calls("pcomb"), c.pcomb);
    EXPECT_EQ(rig.calls("pvalue"), c.pvalue);
    rig.expect_calls_in_work_and_forget();
    std::vector<std::string> left = results;
    left.insert(left.end(), rig.shots.begin(), rig.shots.end());
    EXPECT_EQ(list_dir(rig.s.work()), left);
    for (const std::string& result : results) delete_file(rig.s.work() + result);
  }
}

// A mode word, the progress lines its run prints and whether it merges.
struct ModeCase {
  std::string mode, progress;
  bool merged;
};

// For each case a fresh rig whose converters leave a flat w x h picture of
// bits, then run(rig, settings with the case's mode): a completed run with the
// case's progress lines, and a result picture of width w, black exactly when
// nothing was merged.
template <class Settings>
void expect_modes(const std::vector<ModeCase>& cases, int w, int h, int bits, Settings st,
                  const std::function<RunResult(FakeRig&, const Settings&)>& run) {
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.mode);
    FakeRig rig(bits);
    rig.use_picture(w, h, bits);
    st.mode = c.mode;
    const RunResult r = run(rig, st);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, console(rig.shots, c.progress));
    const PictureDigest d = digest_file(rig.s.work() + "r.hdr");
    EXPECT_EQ(d.width, w);
    EXPECT_EQ(d.max[1] > 0.0, c.merged) << describe(d);
  }
}

const char* const kUsageOut =
    "To use this program, it is recommended to use the Kerlo interface.\n\nFor more information "
    "please check ";
const char* const kBanner = ".....\nKerlo HDR assembly program.\n.....\n....................\n";

// The usage text, status 0, and nothing run or touched.
inline void expect_usage(const FakeRig& rig, const RunResult& r) {
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, kBanner);
  EXPECT_EQ(r.out.substr(0, std::string(kUsageOut).size()), kUsageOut);
  EXPECT_TRUE(rig.calls("converters").empty());
  EXPECT_EQ(list_dir(rig.s.work()), rig.shots);
}

}  // namespace
