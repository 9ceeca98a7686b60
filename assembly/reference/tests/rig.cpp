/*
 * Runs the assembly programs as child processes and checks their console output, the files they
 * leave and the outside commands they start. Free functions build the positional command lines and
 * the exact text a completed run prints. SyntheticBracket writes DNG files of a synthetic scene
 * for real conversion and computes the sample values to expect; FakeDcrawRig instead puts
 * recording fakes where the tools would be. The checking methods of both delete the results they
 * have looked at, and the fake rig also its call records, so one rig can serve several runs if
 * each is checked before the next starts.
 */
#include "assembly/reference/tests/rig.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/names.h"
#include "support/numtext.h"
#include "support/platform.h"

// The output size has to match the 3 x 2 picture made in FakeDcrawRig's constructor, or a run
// reports the difference on its error stream. The camera multipliers reappear after "-r" in the
// expected dcraw command lines.
const char* const kFakeListing =
    "Filename: shot.DNG\nCamera: Kerlo Fake\nISO speed: 100\nShutter: 1/64.0 sec\n"
    "Aperture: f/8.0\nOutput size:   3 x 2\nDaylight multipliers: 2.500003 1.000000 1.250000\n"
    "Camera multipliers: 2.000000 1.000000 1.600000 0.000000\n";

// The complete standard output of a successful run, meant for comparison by equality. Pass an
// empty progress text for a run that prints no percentages.
std::string console_text(const std::vector<std::string>& shots, const std::string& progress) {
  std::string text = "Start to create the HDR image\n";
  for (const std::string& shot : shots)
    text += "Start reading the " + shot + " File .......it is done.\n";
  return text + progress + "The mission is completed.\n";
}

// Both ends are included: (0, 90) gives 19 lines, "0%" to "90%". The result is empty if from is
// above to.
std::string percent_lines(int from, int to) {
  std::string text;
  for (int p = from; p <= to; p += 5) text += intToString(p) + "%\n";
  return text;
}

double mean_luminance(const PictureDigest& d) {
  return Find_Luminance(d.mean[0], d.mean[1], d.mean[2]);
}

// The programs read these words by position, so the order here is the interface. "-" fills places
// for which ReferenceSettings has no value. The count is taken from shots and so always agrees
// with the names that follow it.
std::vector<std::string> reference_arguments(const std::string& work, const ReferenceSettings& st,
                                             const std::vector<std::string>& shots) {
  std::vector<std::string> args = {"-",
                                   work,
                                   st.X,
                                   st.Y,
                                   st.fnumber,
                                   st.iso,
                                   st.time,
                                   st.K,
                                   "-",
                                   "-",
                                   "-",
                                   st.output,
                                   st.mode,
                                   st.T,
                                   st.luminance,
                                   st.full,
                                   intToString(static_cast<int>(shots.size()))};
  args.insert(args.end(), shots.begin(), shots.end());
  return args;
}

std::vector<std::string> reference_arguments_before_count(const std::string& work) {
  std::vector<std::string> args = reference_arguments(work, ReferenceSettings(), {});
  // With no shots the last word is the count "0"; dropping it lets a caller append a count and
  // names that disagree.
  args.pop_back();
  return args;
}

RunResult run_assembly(const StartupDir& s, const std::string& program,
                       const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {program_path(program)};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // The program starts in the start-up folder, so a relative working directory such as "work/" is
  // resolved from there.
  return run_captured(argv, s.path());
}

SyntheticBracket::SyntheticBracket(SyntheticScene scene_, std::vector<SyntheticShot> shots_)
    : scene(std::move(scene_)), shots(std::move(shots_)) {
  make_dir(s.work());
  for (size_t j = 0; j < shots.size(); ++j) {
    // names runs parallel to shots: index j belongs to the file numbered j + 1, so shot 0 is
    // "shot1.DNG". Other methods rely on this pairing.
    names.push_back("shot" + intToString(static_cast<int>(j + 1)) + ".DNG");
    write_dng(s.work() + names.back(), scene, camera, shots[j]);
  }
}

PictureDigest SyntheticBracket::patch(const RadiancePicture& picture, const std::string& label,
                                      int shrink) const {
  const ScenePatch& p = scene_patch(scene, label);
  // Scene pixels per picture pixel, taken from the widths and used for both axes. A 128-wide scene
  // in a 64-wide picture gives 2, so a patch from x = 32 to 64 is read from 17 to 31 with shrink
  // 1. The picture must not be wider than the scene.
  const int f = picture.width == scene.width ? 1 : scene.width / picture.width;
  // At full size the demosaic blurs a patch's edge: keep further inside.
  const int inset = f == 1 ? 2 * shrink : shrink;
  return digest(picture, p.x0 / f + inset, p.y0 / f + inset, p.x1 / f - inset, p.y1 / f - inset);
}

std::array<double, 3> SyntheticBracket::converted(const std::string& label, size_t j,
                                                  const std::array<double, 3>& multipliers,
                                                  int sample_bytes) const {
  std::array<double, 3> v{};
  for (int c = 0; c < 3; ++c) {
    const double m = std::round(expected_converted_value(
        scene, camera, shots[j], scene_patch(scene, label).relative, c, multipliers));
    // The converter stores whole numbers, hence the rounding before this. One-byte samples keep
    // just the high byte: m = 32768 becomes 128 / 255 = 0.50196, against 32768 / 65535 = 0.50001
    // with two bytes.
    v[c] = sample_bytes == 1 ? std::floor(m / 256) / 255.0 : m / 65535.0;
  }
  return v;
}

double SyntheticBracket::exposure_value(size_t j) const {
  return Find_Ev(shots[j].f_number, shots[j].iso, shots[j].exposure_time);
}

std::vector<std::string> SyntheticBracket::names_of(const std::vector<size_t>& used) const {
  std::vector<std::string> picked;
  for (size_t j : used) picked.push_back(names[j]);
  return picked;
}

int SyntheticBracket::expect_scene_ratios(const RadiancePicture& result,
                                          const std::vector<size_t>& used,
                                          const std::array<double, 3>& multipliers,
                                          int sample_bytes, const std::string& reference,
                                          double tolerance, double low, double high) const {
  const double base = mean_luminance(patch(result, reference));
  const double base_relative = scene_patch(scene, reference).relative;
  int compared = 0;
  for (const ScenePatch& p : scene.patches) {
    if (p.label == "clip") continue;
    bool well_exposed = false;
    for (size_t j : used) {
      const auto v = converted(p.label, j, multipliers, sample_bytes);
      const double y = Find_Luminance(v[0], v[1], v[2]);
      // One used shot within the limits, ends included, is enough. A patch that is too dark or too
      // bright in every used shot says nothing about the merge and is left out of the count.
      well_exposed = well_exposed || (y >= low && y <= high);
    }
    if (!well_exposed) continue;
    ++compared;
    const double ratio = mean_luminance(patch(result, p.label)) / base;
    EXPECT_NEAR(ratio / (p.relative / base_relative), 1.0, tolerance)
        << p.label << ": " << describe(patch(result, p.label));
  }
  return compared;
}

RadiancePicture SyntheticBracket::take_completed(const RunResult& r,
                                                const std::vector<size_t>& used,
                                                const std::vector<std::string>& results) const {
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, console_text(names_of(used), percent_lines(0, 100)));
  // The comparison is by equality, so results must be in the order list_dir gives and come before
  // the shots. Every shot of the bracket is expected, used or not, since all of them lie in the
  // folder.
  std::vector<std::string> left = results;
  left.insert(left.end(), names.begin(), names.end());
  EXPECT_EQ(list_dir(s.work()), left);
  RadiancePicture result;
  // The checks above do not stop the function, so a missing file is possible here and yields a
  // default picture. results needs at least one entry, the picture to return; at() throws if it is
  // empty.
  if (file_exists(s.work() + results.at(0))) result = read_radiance(s.work() + results[0]);
  for (const std::string& picture : results) {
    if (file_exists(s.work() + picture)) delete_file(s.work() + picture);
  }
  return result;
}

FakeDcrawRig::FakeDcrawRig(int sample_bytes_) : sample_bytes(sample_bytes_) {
  make_dir(s.work());
  for (const std::string& shot : shots) write_file(s.work() + shot, "raw");
  dcraw(kFakeListing, 3, 2);
}

void FakeDcrawRig::dcraw(const std::string& listing, int w, int h) {
  // Each call overwrites this one file, so the latest size applies, also to the dcraw_emu fake,
  // which hands out the same picture.
  const std::string picture = s.path() + "/pic.ppm";
  if (sample_bytes == 2) {
    write_ppm16(picture, flat_ppm16(w, h, 30000, 32000, 34000));
  } else {
    // Three one-byte samples per pixel follow the header: 18 bytes for 3 x 2.
    write_file(picture, "P6\n" + intToString(w) + " " + intToString(h) + "\n255\n" +
                            std::string(static_cast<size_t>(3 * w * h), '\x70'));
  }
  // A listing call is recognised by "-i" and a conversion by "-g". The conversion leaves the
  // prepared picture under the raw file's stem, shot1.ppm for shot1.DNG.
  s.fake("dcraw",
         {{"-i", listing, false, "", "", 0}, {"-g", "", false, picture, "{last_stem}.ppm", 0}});
}

void FakeDcrawRig::dcraw_emu() {
  // Records into dcraw's file, so take_calls("dcraw") returns the calls of both converters.
  install_recording_fake(s.bin(), "dcraw_emu", s.record_of("dcraw"),
                         {{"-g", "", false, s.path() + "/pic.ppm", "{last}.ppm", 0}});
}

void FakeDcrawRig::fake_picture_tools() {
  for (const char* tool : {"pfilt", "pcomb", "pvalue"})
    s.fake(tool, {{"", "picture", false, "", "", 0}});
}

// Reading the calls also removes the record, so the next run starts from none. A tool that was not
// called gives an empty list.
std::vector<std::string> FakeDcrawRig::take_calls(const std::string& tool) {
  std::vector<std::string> lines;
  for (const auto& call : s.calls(tool)) lines.push_back(join_words(call));
  if (file_exists(s.record_of(tool))) delete_file(s.record_of(tool));
  return lines;
}

void for_each_size(FakeDcrawRig& rig,
                   const std::function<void(const std::string& full, const std::string& X,
                                            bool half)>& body) {
  for (const std::string full : {"True", "true"}) {
    for (const std::string X : {"0", "800"}) {
      SCOPED_TRACE("full size " + full + ", X " + X);
      rig.fake_picture_tools();
      // Only the exact word "True" selects full size; "true" means half size. A fatal assertion
      // inside body leaves body alone, and the remaining combinations still run.
      body(full, X, full != "True");
    }
  }
}

std::vector<std::string> group_arguments(const std::string& work, const GroupSettings& st,
                                         const std::vector<ExposureGroup>& groups) {
  std::vector<std::string> args = {"-",
                                   work,
                                   st.X,
                                   st.Y,
                                   "-",
                                   "-",
                                   "-",
                                   st.output,
                                   st.mode,
                                   "-",
                                   st.luminance,
                                   st.full,
                                   intToString(static_cast<int>(groups.size()))};
  // Six words per group follow the count, in this fixed order: two groups give "2" and twelve
  // words.
  for (const ExposureGroup& g : groups) {
    for (const std::string* word : {&g.path, &g.rank, &g.red, &g.green, &g.blue, &g.scale})
      args.push_back(*word);
  }
  return args;
}

std::vector<ExposureGroup> reference_groups(const SyntheticBracket& b,
                                            const std::vector<size_t>& used, size_t ref) {
  std::vector<ExposureGroup> groups;
  for (size_t j : used) {
    const std::string rank = doubleToString(b.exposure_value(j));
    // A shot two EV above the reference received a quarter of the light and gets the factor 4; the
    // reference itself gets 1. The same factor serves all three channels and the scale. ref
    // indexes the bracket and need not be among used.
    const std::string f =
        doubleToString(std::pow(2.0, b.exposure_value(j) - b.exposure_value(ref)));
    groups.push_back({b.names[j], rank, f, f, f, f});
  }
  return groups;
}

void FakeDcrawRig::expect_run(const Calls& calls) {
  // Every outside program runs in the working directory.
  for (const char* tool : {"dcraw", "pfilt", "pcomb", "pvalue"}) {
    // This has to come before the take_calls below, which delete the records it reads. Recorded
    // directories lack the final slash that work() has.
    for (const std::string& dir : read_recorded_dirs(s.record_of(tool)))
      EXPECT_EQ(dir + "/", s.work()) << tool;
  }
  EXPECT_EQ(take_calls("dcraw"), calls.dcraw);
  EXPECT_EQ(take_calls("pfilt"), calls.pfilt);
  EXPECT_EQ(take_calls("pcomb"), calls.pcomb);
  EXPECT_EQ(take_calls("pvalue"), calls.pvalue);
  std::vector<std::string> left = calls.results;
  left.insert(left.end(), shots.begin(), shots.end());
  EXPECT_EQ(list_dir(s.work()), left);
  for (const std::string& result : calls.results) {
    if (file_exists(s.work() + result)) delete_file(s.work() + result);
  }
}

std::string FakeDcrawRig::pvalue_call() const {
  // The size words fit the default 3 x 2 picture, so this does not hold after dcraw() was given
  // another size.
  return s.bin() + "/pvalue -r -dd -h -b -y 2 +x 3 r_raw.bin";
}

void expect_progress_lines(FakeDcrawRig& rig, const std::string& program,
                           const std::vector<ProgressCase>& cases, const ModeArguments& arguments) {
  for (const ProgressCase& c : cases) {
    SCOPED_TRACE(intToString(c.w * c.h) + " pixels, " + c.mode);
    rig.dcraw("ISO speed: 100\nShutter: 1/64.0 sec\nAperture: f/8.0\nOutput size: " +
                  intToString(c.w) + " x " + intToString(c.h) + "\n",
              c.w, c.h);
    ReferenceSettings st;
    st.mode = c.mode;
    st.luminance = "False";
    const RunResult r =
        run_assembly(rig.s, program,
                     arguments ? arguments(rig.s.work(), c.mode)
                               : reference_arguments(rig.s.work(), st, rig.shots));
    // A failed run ends the whole function, so the later cases are not tried.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, console_text(rig.shots, c.progress));
    const PictureDigest d = digest_file(rig.s.work() + "r.hdr");
    EXPECT_EQ(d.width, c.w);
    // The input samples are all above zero, so a merge that ran leaves a positive maximum. A case
    // without progress lines expects a black picture.
    EXPECT_EQ(d.max[1] > 0.0, !c.progress.empty()) << describe(d);
  }
}

void expect_usage(FakeDcrawRig& rig, const RunResult& r) {
  const std::string usage =
      "To use this program, it is recommended to use the Kerlo interface.\n\nFor more "
      "information please check ";
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, ".....\nKerlo HDR assembly program.\n.....\n....................\n");
  // Only the beginning is compared, as the text goes on after these words.
  EXPECT_EQ(r.out.substr(0, usage.size()), usage);
  EXPECT_TRUE(rig.take_calls("dcraw").empty());
  EXPECT_EQ(list_dir(rig.s.work()), rig.shots);
}
