// The stages that every raw HDR assembly program composes:
//
//   start_run         the opening line, the start-up directory, the working
//                     directory made current once for the whole run;
//   take_in_exposure  one exposure: metadata probe and raw conversion (in the
//                     program's order), its picture and brightness maps,
//                     appended to the run's merge input;
//   merge_and_finish  the merged picture and side stream around the
//                     program's merge, the converted pictures deleted, the
//                     result and luminance pictures (resized, and scaled by
//                     the white-balance factor where the program does so),
//                     and the check that the results exist.
//
// A program's own part is its IntakeSpec (which probe, conversion, picture
// width and maps), the numbers it adds per exposure to ex.in (scale
// factors, exposure values or ranks, channel factors), its TailSpec and its
// merge.
//
// Files of the working directory: once it is current, every file operation
// uses the bare name; reports name the file as the working-directory text
// followed by the name (AssemblyRun::shown), as the user gave it.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "assembly/reference/exif.h"
#include "assembly/reference/exposure.h"
#include "assembly/reference/merge.h"

// The banner of the usage text of every raw HDR assembly program.
extern const char* const kRawmergeBanner;

// What every step of a run needs to know about the run.
struct AssemblyRun {
  const char* program = "rawmerge";  // names the program in its reports
  std::string working_dir;           // as given, ends with the path separator
  std::string startup_dir;           // bin/ below it holds the outside programs
  std::string base;                  // output base name
  int X = 0, Y = 0;                  // output size; both 0: no resize
  std::string full_size;             // "True": convert and list at full size
  bool luminance = false;            // make <base>_raw.hdr
  std::string shown(const std::string& name) const { return working_dir + name; }
  bool resize() const { return X != 0 || Y != 0; }
};

// Prints "Start to create the HDR image", takes the start-up directory and
// makes the working directory current; either failure is reported and ends
// the program with status 2 (see support/platform.h).
AssemblyRun start_run(const char* program, const std::string& working_dir,
                      const std::string& output_name, int X, int Y, const std::string& full_size,
                      const std::string& luminance_switch);

// Console text on standard output, flushed; a report "<program>: text" on
// standard error after the pending console output.
void console_out(const std::string& text);
void report_failure(const AssemblyRun& run, const std::string& text);

// A picture size as reports show it: "<width>x<height>".
std::string size_text(int w, int h);

// An exposure as the run names it: only the file name of its path counts,
// the file lies in the working directory.
struct ExposureFile {
  std::string name;       // Find_Filename of the path
  std::string extension;  // the text after the path's last '.'
  std::string file() const { return name + "." + extension; }
};
ExposureFile exposure_file(const std::string& path);

// The raw conversion command of an exposure; sample_bytes is the width of the
// samples the program reads (2 or 1).
using ConversionStep = std::vector<std::string> (*)(const AssemblyRun& run, const ExifTexts& texts,
                                                    const ExposureFile& exposure, int sample_bytes);
// The metadata probe of an exposure (lists, reads and deletes <name>.txt).
using ProbeStep = void (*)(const AssemblyRun& run, const ExposureFile& exposure, ExifTexts& texts);
// The file the converter leaves for an exposure.
using ConvertedName = std::string (*)(const ExposureFile& exposure);

// The reference conversion (conversion_command: camera multipliers, "-6").
std::vector<std::string> reference_conversion(const AssemblyRun& run, const ExifTexts& texts,
                                              const ExposureFile& exposure, int sample_bytes);
// The probe with the multiplier lines (rules R1 to R9).
void probe_with_multipliers(const AssemblyRun& run, const ExposureFile& exposure, ExifTexts& texts);
// The variant conversion (variant_conversion_command: "-d" at half size,
// "-6" for 16-bit pictures only).
std::vector<std::string> variant_conversion(const AssemblyRun& run, const ExifTexts& texts,
                                            const ExposureFile& exposure, int sample_bytes);
// The short probe: rules R1 to R7, the multiplier lines left alone.
void probe_short(const AssemblyRun& run, const ExposureFile& exposure, ExifTexts& texts);
// <name>.ppm.
std::string converted_ppm(const ExposureFile& exposure);

// How a program takes in one exposure.
struct IntakeSpec {
  ProbeStep probe = probe_with_multipliers;
  ConversionStep conversion = reference_conversion;
  bool conversion_first = false;  // the conversion runs before the probe
  ConvertedName converted = converted_ppm;
  int sample_bytes = 2;  // 2: 16-bit pictures (maximum 65535), 1: 8-bit (255)
  // The decode of the brightness maps and which maps are made, in this order
  // (Luminance into MergeInput::maps, a channel into channel_maps).
  SampleDecode map_decode = &sample_decode_trunc;
  std::vector<BrightnessOf> maps = {BrightnessOf::Luminance};
};

// The 8-bit intake: the variant conversion before the short probe, 8-bit
// pictures, grey brightness maps (CalculateBrightnessHDR_eight's).
IntakeSpec eight_bit_intake();

// Sums of the listings' camera and daylight multiplier luminances (the second
// green takes no part), over every exposure's probe.
struct WhiteBalanceSums {
  double camera = 0.0;
  double daylight = 0.0;
};

// The exposures of one run. It owns the pictures and maps; `in` is what the
// merges read: the intake appends each exposure's samples and maps and sets
// P from exposure 0; the program appends its numbers (scale, ev, and the
// channel factors where it has them); merge_and_finish sets iDark and
// iBright from ev.
struct RunExposures {
  MergeInput in;
  ExifTexts texts;        // the probe's results, kept from exposure to exposure
  WhiteBalanceSums sums;  // added after every probe
  std::vector<ExposureFile> files;
  std::vector<std::string> converted;  // deleted once the merged picture is written
  int width = 0, height = 0;           // exposure 0's picture
  bool size_reported = false;          // a listing/picture size mismatch was reported
  std::vector<std::unique_ptr<unsigned char[]>> pictures;
  std::vector<std::unique_ptr<double[]>> maps;
  int count() const { return static_cast<int>(files.size()); }
};

// One exposure of path: probe and conversion in the order the IntakeSpec gives, "Start
// reading the <file> File", its picture and maps, " .......it is done.".
// False after a report when the picture cannot be read (the reader's
// message), differs in size from exposure 0's, or its maps cannot be
// allocated: the run ends with status 1.
bool take_in_exposure(const AssemblyRun& run, const IntakeSpec& spec, const std::string& path,
                      RunExposures& ex);

// The picture and maps part of take_in_exposure: reads the converted picture
// of exposure, checks its size, makes the maps and appends all to ex.
bool read_exposure(const AssemblyRun& run, const IntakeSpec& spec, const ExposureFile& exposure,
                   RunExposures& ex);

// White-balance factor from the sums of the exposures' camera and daylight
// multiplier luminances: the daylight mean brought to one decade, divided by
// the camera mean brought to the same decade.
double white_balance_factor(double camera_sum, double daylight_sum, int count);

// How a program ends its run.
struct TailSpec {
  bool white_balance = true;  // resized pictures are scaled by pcomb
  bool side_stream = true;    // <base>_raw.bin is written (and the luminance picture made)
};

// The program's merge: fills buffer (zeroed, 3 floats a pixel) and writes the
// side stream (null without one).
using MergeStep = std::function<void(const MergeInput& in, float* buffer, FILE* side)>;

// The program's numbers of the exposure just taken in (ex.count() - 1).
using ExposureNumbers = std::function<void(RunExposures& ex)>;

// A whole run after start_run: every exposure through take_in_exposure (and
// numbers, when given), then merge_and_finish. ex may come with numbers
// already in ex.in. Returns the exit status.
int take_in_and_merge(const AssemblyRun& run, const IntakeSpec& intake,
                      const std::vector<std::string>& exposures, RunExposures& ex,
                      const ExposureNumbers& numbers, const TailSpec& tail, const MergeStep& merge);

// From the merged picture to the end of the run: opens <base>_.hdr, the
// buffer and <base>_raw.bin, finds iDark and iBright, merges, writes the
// picture, deletes the converted pictures, makes the result picture and the
// luminance picture, deletes the side stream, checks the results and prints
// "The mission is completed.". Returns the exit status.
int merge_and_finish(const AssemblyRun& run, RunExposures& ex, const TailSpec& tail,
                     const MergeStep& merge);

// from becomes result: renamed with no output size; otherwise pfilt resizes it
// (into tmp when a factor follows) and, with a factor, pcomb scales every
// channel by it into result. The intermediate files are deleted.
void finish_picture(const AssemblyRun& run, const std::string& from, const std::string& tmp,
                    const std::string& result, const std::string& factor);

// Reports each result picture that is missing or empty; without one missing
// prints "The mission is completed.". Returns the exit status.
int end_run(const AssemblyRun& run, const std::vector<std::string>& results);
