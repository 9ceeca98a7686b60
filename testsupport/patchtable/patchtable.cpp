// patchtable PICTURE FNUMBER ISO TIME K: the known patches of the standard
// synthetic scene (the one synthbracket writes) beside what a Radiance
// picture of it holds. PICTURE is the luminance picture of a merge at full
// size; FNUMBER, ISO, TIME (seconds) and K are the reference exposure and
// calibration factor the merge was given. For each patch it prints the true
// luminance (the value the patch would give at the reference exposure, on
// the tools' sample scale, times K), the mean luminance measured inside the
// patch, and the error in percent.
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>

#include "support/names.h"
#include "support/numtext.h"
#include "testsupport/digest.h"
#include "testsupport/dng.h"

namespace {

// The tools decode a 16-bit sample m as about m / 65280, so the white of
// a conversion, 65535, reads as 65535 / 65280.
constexpr double kSampleScale = 65535.0 / 65280.0;

// Pixels left out at each edge of a patch: the converter's interpolation
// blends the last ones with the background.
constexpr int kInset = 8;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: patchtable PICTURE FNUMBER ISO TIME K\n");
    return 1;
  }
  try {
    const RadiancePicture picture = read_radiance(argv[1]);
    const double fnumber = string_to_double(argv[2]), iso = string_to_double(argv[3]);
    const double time = string_to_double(argv[4]), K = string_to_double(argv[5]);
    const SyntheticScene scene = standard_scene(picture.width, picture.height);
    const SyntheticCamera camera;
    // Green's converted value for relative radiance 1 at the reference
    // exposure; the scene is grey, so this is every channel's and the
    // luminance.
    const double unit_value = scene.unit / (camera.white - camera.black) * time * (iso / 100.0) /
                              (fnumber * fnumber) * kSampleScale * K;
    std::printf("%-8s %16s %16s %9s\n", "patch", "true", "measured", "error");
    for (const ScenePatch& p : scene.patches) {
      if (p.relative == kClippingRelative) continue;  // white in every exposure
      const PictureDigest d =
          digest(picture, p.x0 + kInset, p.y0 + kInset, p.x1 - kInset, p.y1 - kInset);
      const double measured = Find_Luminance(d.mean[0], d.mean[1], d.mean[2]);
      const double truth = p.relative * unit_value;
      double error = 100.0 * (measured - truth) / truth;
      if (std::fabs(error) < 0.005) error = 0;  // no "-0.00%"
      std::printf("%-8s %16.6g %16.6g %8.2f%%\n", p.label.c_str(), truth, measured, error);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "patchtable: %s\n", e.what());
    return 1;
  }
  return 0;
}
