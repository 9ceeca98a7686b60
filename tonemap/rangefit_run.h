// rangefit: a Radiance picture tone-mapped to an ordinary 24-bit picture.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tonemap/picturefile.h"
#include "tonemap/tonecurve.h"

// Banner of the usage text of both tone-mapping programs.
extern const char kTonemapBanner[];

struct RangefitArgs {
  std::string output;  // first word of argument 4; its extension picks the file type
  std::string input;   // argument 5, used whole
  float gamma = 0;
  float average = 0;
  float white = 0;
  float key = 0;
  std::string mode;   // "True": global operator and local step; "False": global only
  std::string curve;  // "False": power curve; any other word: pivot curve
  float size = 0;     // smoothing size of the local step
  float strength = 0;
  std::string width_word;   // "None": the size comes from the header
  std::string height_word;  // the height when width_word is not "None"
};

// Reads the arguments after the program's name; false when fewer than 15.
bool parse_rangefit_args(int argc, const char* const* argv, RangefitArgs* args);

// The tone mapping of one picture, its pixels given in picture order in as
// many pieces as the caller likes (a band of scanlines at a time): map runs
// the global operator on the next pixels, and in mode "True" the first
// sweeps of the smoothing on the lines they complete; finish runs the rest
// of the smoothing and the local step once all are mapped. Mode words other
// than "True" and "False" leave the picture black.
class RangefitPass {
 public:
  RangefitPass(int width, int height, const RangefitArgs& args, ColourPicture* picture);
  ~RangefitPass();
  RangefitPass(const RangefitPass&) = delete;
  RangefitPass& operator=(const RangefitPass&) = delete;
  void map(const float* pixels, size_t count);  // count float triples
  void finish();

 private:
  const RangefitArgs& args_;
  ColourPicture* picture_;
  size_t n_;
  int width_, height_;
  bool local_ = false, drawing_ = false;
  GlobalOperator op_;
  void release_plane();
  // map for pixels whose ratios are known, one at a time: also when display
  // values do not fit in bytes.
  void map_each(const float* pixels, const float* ratio, size_t count);
  float* plane_ = nullptr;  // display luminance, then its smoothing (n_ values)
  std::unique_ptr<StagedBlur> blur_;  // of the plane, started as its lines fill
  std::vector<int> display_;        // display values, when the picture's bytes cannot hold them
  size_t next_ = 0;                 // pixels mapped so far
  bool have_last_ = false;
  uint32_t last_[3] = {};  // bits of the last pixel computed
  int d_[3] = {};          // its display values
  float luminance_ = 0;    // and their luminance
};

// Tone-maps width x height float triples (R, G, B, top row first) into
// *picture. The pixel buffer is released once the global operator has run.
// Mode words other than "True" and "False" leave the picture black.
void rangefit_tonemap(std::vector<float>* pixels, int width, int height,
                      const RangefitArgs& args, ColourPicture* picture);

// The whole program after its arguments: read, tone-map, save. Failures are
// reported on standard error; returns the exit status.
int run_rangefit(const RangefitArgs& args);

// Shared by both programs: reports on standard error, as program, when no
// encoder takes the output name or saving fails; true when saved. The
// picture's pixels are released once encoded.
bool check_output_name(const char* program, const std::string& output);
bool save_output(const char* program, ColourPicture* picture, const std::string& output);

// Also shared: a numeric argument, its leading number read in single
// precision.
float single_argument(const char* text);
