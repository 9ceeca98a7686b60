// Synthetic camera raw files: little-endian DNG files of a known scene that
// Debian's dcraw and LibRaw's dcraw_emu read, for tests and the demo.
//
// The scene is grey under the camera's own white balance: a CFA site of colour
// c records
//   raw = black + unit * relative * t * ISO/100 / N^2 * neutral[c]
// rounded and clipped at white, where neutral = 1 / camera multipliers (the
// file's AsShotNeutral; green is 1). So a conversion with the camera
// multipliers ("-r" with the listing's "Camera multipliers:") gives R = G = B
// for every patch until it clips, and a patch's converted value scales with
// t * ISO / N^2. The scene is constant over each 2x2 CFA block, so a
// half-size conversion ("-h") sees flat blocks.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

// A flat patch of the scene. Rectangles are in sensor pixels, [x0, x1) by
// [y0, y1), on multiples of 4 so that they stay whole at half size.
struct ScenePatch {
  std::string label;
  int x0, y0, x1, y1;
  double relative;  // radiance relative to the scene's unit
};

struct SyntheticScene {
  int width = 128;   // sensor pixels, even, at least 22 (dcraw decodes no less)
  int height = 96;
  double unit = 0;   // raw units per second at f/1 and ISO 100 for relative 1
  double background = 0;
  std::vector<ScenePatch> patches;
  // The gradient: rows [gradient_y0, gradient_y1), log-linear in x from
  // gradient_low in the first CFA block column to gradient_high in the last.
  int gradient_y0 = 0, gradient_y1 = 0;
  double gradient_low = 0, gradient_high = 0;
};

// Relative radiance of the patch that clips in every exposure of any sensible
// bracket. Its raw value is white in all four channels, which keeps
// dcraw_emu from rescaling frames whose brightest value lies between 75% of
// white and white.
constexpr double kClippingRelative = 1e9;

// Six patches in two rows across the upper two thirds: "r1", "r10", "r100"
// above "r1000", "r10000", "clip" (relative radiance 1 to 10000, and
// kClippingRelative), with 4 pixels of background (30) around each; below
// them the gradient from 1 to 10000. The unit puts relative 10000 at half of
// the raw range (in green) in the shortest shot of standard_bracket() and
// relative 1 at about 1.3% in the longest. width and height: even, at least
// 64 by 48 (the layout needs the room).
SyntheticScene standard_scene(int width = 128, int height = 96);

// Relative radiance at sensor pixel (x, y).
double scene_relative(const SyntheticScene& scene, int x, int y);

// The patch with that label; throws std::out_of_range when there is none.
const ScenePatch& scene_patch(const SyntheticScene& scene, const std::string& label);

struct SyntheticCamera {
  std::string make = "Kerlo";
  std::string model = "Synthetic S1";
  int black = 512;
  int white = 65000;
  // Red, green, blue. Listed as "Camera multipliers:" (from AsShotNeutral, the
  // reciprocals) and "Daylight multipliers:" (from ColorMatrix1, chosen so
  // that the camera's colours are sRGB's scaled by 1 / daylight multiplier).
  std::array<double, 3> camera_multipliers = {2.0, 1.0, 1.6};
  std::array<double, 3> daylight_multipliers = {2.5, 1.0, 1.25};
};

struct SyntheticShot {
  double exposure_time = 1.0 / 64;  // seconds
  double f_number = 8;
  int iso = 100;
  double focal_length = 35;  // mm
};

// Raw value (as stored) of a site of colour channel (0 red, 1 green, 2 blue)
// under a scene region of the given relative radiance.
int synthetic_raw_value(const SyntheticScene& scene, const SyntheticCamera& camera,
                        const SyntheticShot& shot, double relative, int channel);

// Expected 16-bit sample of dcraw's "-g 1 1 -W -M -6 -r m1 m2 m3 m4"
// conversion (or dcraw_emu's, whose multipliers are the daylight ones) for a
// flat region: (raw - black) / (white - black) * 65535 * m[c] / min(m),
// clipped at 65535. multipliers: red, green, blue.
double expected_converted_value(const SyntheticScene& scene, const SyntheticCamera& camera,
                                const SyntheticShot& shot, double relative, int channel,
                                const std::array<double, 3>& multipliers);

// Writes one shot; throws std::runtime_error when the file cannot be written.
void write_dng(const std::string& path, const SyntheticScene& scene,
               const SyntheticCamera& camera, const SyntheticShot& shot);

// count shots two stops apart: f/8, ISO 100, 35 mm, exposure times
// 1/1024, 1/256, 1/64, 1/16, 1/4, ... seconds (exactly as dcraw lists them).
std::vector<SyntheticShot> standard_bracket(int count = 5);

// Calls write(path, shot) for dir/shot1.<extension> .. shot<n>.<extension>;
// returns the names (without the folder), in order.
std::vector<std::string> write_shots(
    const std::string& dir, const std::string& extension, const std::vector<SyntheticShot>& shots,
    const std::function<void(const std::string&, const SyntheticShot&)>& write);

// Writes shot1.dng .. shot<n>.dng of the shots into dir; returns their names
// (without the folder), in order.
std::vector<std::string> write_bracket(const std::string& dir, const SyntheticScene& scene,
                                       const SyntheticCamera& camera,
                                       const std::vector<SyntheticShot>& shots);
