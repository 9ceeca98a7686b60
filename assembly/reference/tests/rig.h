// What the end-to-end tests of the assembly programs share: the console lines
// a run prints, a bracket of synthetic raw files in a start-up folder and what
// the merges see of its patches, and a start-up folder whose dcraw is a
// recording fake.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "testsupport/digest.h"
#include "testsupport/dng.h"
#include "testsupport/fakes.h"
#include "testsupport/testsupport.h"

// "Start to create the HDR image", a reading line per shot, progress, the
// closing line.
std::string console_text(const std::vector<std::string>& shots, const std::string& progress);
// "a%\n" for a = from, from + 5, ..., to.
std::string percent_lines(int from, int to);
// Find_Luminance of the digest's channel means.
double mean_luminance(const PictureDigest& d);

// rawmerge's command line (rawmerge8 and rawmerge-emu take it too):
// reference exposure 1/64 s at f/8 and ISO 100, K = 1 unless set.
struct ReferenceSettings {
  std::string X = "0", Y = "0";
  std::string fnumber = "8", iso = "100", time = "0.015625", K = "1";
  std::string output = "out/r.hdr";
  std::string mode = "False", T = "0", luminance = "True", full = "False";
};
std::vector<std::string> reference_arguments(const std::string& work, const ReferenceSettings& st,
                                             const std::vector<std::string>& shots);
// The arguments up to the count, for command lines that end early.
std::vector<std::string> reference_arguments_before_count(const std::string& work);

// Runs program_path(program) with the arguments from the start-up folder.
RunResult run_assembly(const StartupDir& s, const std::string& program,
                       const std::vector<std::string>& arguments);

// shot1.DNG .. in a start-up folder's work/.
struct SyntheticBracket {
  explicit SyntheticBracket(SyntheticScene scene = standard_scene(),
                            std::vector<SyntheticShot> shots = standard_bracket(5));

  // Digest of the inside of a patch, in the picture's pixels.
  PictureDigest patch(const RadiancePicture& picture, const std::string& label,
                      int shrink = 1) const;
  // The normalised samples of a patch in shot j as a conversion with these
  // multipliers writes them (8-bit: the 16-bit value's high byte).
  std::array<double, 3> converted(const std::string& label, size_t j,
                                  const std::array<double, 3>& multipliers, int sample_bytes) const;
  // Find_Ev of shot j's settings.
  double exposure_value(size_t j) const;
  std::vector<std::string> names_of(const std::vector<size_t>& used) const;

  // A completed run of the shots `used`: no report, the console lines with
  // every progress line, and nothing in work/ but the results and the raw
  // files. Reads the first result, deletes the results and returns it.
  RadiancePicture take_completed(const RunResult& r, const std::vector<size_t>& used,
                                 const std::vector<std::string>& results) const;

  // For every patch but "clip" that some shot of `used` has well exposed
  // (converted luminance within low .. high), the ratio of its mean
  // luminance in result to the reference patch's matches the scene's within
  // tolerance. Returns how many patches were compared.
  int expect_scene_ratios(const RadiancePicture& result, const std::vector<size_t>& used,
                          const std::array<double, 3>& multipliers, int sample_bytes,
                          const std::string& reference, double tolerance, double low = 0.01,
                          double high = 0.82) const;

  StartupDir s;
  SyntheticScene scene;
  SyntheticCamera camera;
  std::vector<SyntheticShot> shots;
  std::vector<std::string> names;
};

// A start-up folder whose dcraw is a fake: it lists `listing` for "-i" and
// leaves a 3 x 2 picture (16-bit, or 8-bit with sample_bytes 1) for any
// conversion; two dummy raw files shot1.DNG, shot2.DNG in work/.
struct FakeDcrawRig {
  explicit FakeDcrawRig(int sample_bytes = 2);
  // Replaces the fake with one for this listing and picture.
  void dcraw(const std::string& listing, int w, int h);
  // A fake dcraw_emu that leaves dcraw's picture as <name>.<ext>.ppm and
  // records into dcraw's record, so that the order of the two shows.
  void dcraw_emu();
  // pfilt, pcomb and pvalue that print a token picture.
  void fake_picture_tools();
  // The recorded calls of a tool, each as one line, and forgets them.
  std::vector<std::string> take_calls(const std::string& tool);
  // Expects exactly these calls (and forgets them), each run in work/, the
  // two results beside the shots in work/, and deletes the results.
  struct Calls {
    std::vector<std::string> dcraw, pfilt, pcomb, pvalue;
    std::vector<std::string> results = {"r.hdr", "r_raw.hdr"};
  };
  void expect_run(const Calls& calls);
  // pvalue's call for the side stream of the 3 x 2 pictures.
  std::string pvalue_call() const;

  StartupDir s;
  int sample_bytes;
  const std::vector<std::string> shots = {"shot1.DNG", "shot2.DNG"};
};

// body(full, X, half) for the full-size switches "True" and "true" (half
// size) and the output widths "0" and "800", each traced and with fresh token
// picture tools.
void for_each_size(FakeDcrawRig& rig,
                   const std::function<void(const std::string& full, const std::string& X,
                                            bool half)>& body);

// The exposure-group command line (rawblend, rawblend8, rawselect,
// rawselect8): positions 1 to 13, then the groups.
struct ExposureGroup {
  std::string path, rank, red, green, blue, scale;
};
struct GroupSettings {
  std::string X = "0", Y = "0", output = "out/r.hdr";
  std::string mode = "False", luminance = "True", full = "False";
};
std::vector<std::string> group_arguments(const std::string& work, const GroupSettings& st,
                                         const std::vector<ExposureGroup>& groups);
// Groups of the shots `used` with the factors of a reference exposure (shot
// ref): rank EV_j and every factor 2^(EV_j - EV_ref).
std::vector<ExposureGroup> reference_groups(const SyntheticBracket& b,
                                            const std::vector<size_t>& used, size_t ref);

// For each case: the fake converter lists (the reference exposure, f/8, ISO
// 100, 1/64 s) and leaves w x h pictures, the program (rawmerge's command
// line, or the one arguments(work, mode) builds) runs in the mode without the
// luminance picture, its console shows exactly the progress lines given, and
// its result picture, w wide, is black exactly when no lines were printed
// (nothing merged).
struct ProgressCase {
  int w, h;
  std::string mode, progress;
};
using ModeArguments =
    std::function<std::vector<std::string>(const std::string& work, const std::string& mode)>;
void expect_progress_lines(FakeDcrawRig& rig, const std::string& program,
                           const std::vector<ProgressCase>& cases,
                           const ModeArguments& arguments = nullptr);

// The usage text and status 0, with no converter started and nothing in
// work/ but the two raw files.
void expect_usage(FakeDcrawRig& rig, const RunResult& r);

// A listing as dcraw prints it for a 3 x 2 DNG shot at 1/64 s, f/8, ISO 100.
extern const char* const kFakeListing;
