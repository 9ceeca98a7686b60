/*
 * Carries a bracket of raw exposures through to finished HDR pictures, with outside programs doing
 * the raw conversion, resizing and scaling. start_run comes first: the AssemblyRun it fills is
 * handed to the later steps, and their bare file names rely on the directory it enters.
 * take_in_and_merge then gathers samples, brightness maps and multiplier sums in one RunExposures,
 * and merge_and_finish hands these to the caller's merge and writes what comes back. Failures
 * travel up as false or as status 1, and success is announced after the result files themselves
 * have been checked.
 */
#include "assembly/reference/stages.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "picture/rgbe.h"
#include "support/files.h"
#include "support/names.h"
#include "support/numtext.h"
#include "support/platform.h"

const char* const kRawmergeBanner =
    ".....\nKerlo HDR assembly program.\n.....\n....................\n";

namespace {

// Closes the file and tells whether everything written to it arrived.
bool close_written(UniqueFile& file) {
  // Ownership leaves the UniqueFile here, so its destructor cannot close the stream a second time.
  FILE* f = file.release();
  // The error flag has to be read before fclose, which ends the stream's life. fclose flushes the
  // last buffered bytes and can itself fail, for instance on a full disk, so both answers count.
  const bool failed = std::ferror(f) != 0;
  return std::fclose(f) == 0 && !failed;
}

// The multipliers arrive as text and are converted here. The texts persist from exposure to
// exposure, so a probe that leaves these fields alone makes their earlier values count again.
void add_white_balance_sums(const ExifTexts& t, WhiteBalanceSums& sums) {
  sums.camera += Find_Luminance(string_to_double(t.CamMl_01), string_to_double(t.CamMl_02),
                                string_to_double(t.CamMl_03));
  sums.daylight += Find_Luminance(string_to_double(t.DcrawMl_01), string_to_double(t.DcrawMl_02),
                                  string_to_double(t.DcrawMl_03));
}

// Where each kind of map goes in the merge input.
std::vector<const double*>& map_list(MergeInput& in, BrightnessOf what) {
  // Luminance leaves the switch and takes the return below it; the channels use indices 0, 1 and 2
  // for red, green and blue.
  switch (what) {
    case BrightnessOf::Red:
      return in.channel_maps[0];
    case BrightnessOf::Green:
      return in.channel_maps[1];
    case BrightnessOf::Blue:
      return in.channel_maps[2];
    case BrightnessOf::Luminance:
      break;
  }
  return in.maps;
}

}  // namespace

AssemblyRun start_run(const char* program, const std::string& working_dir,
                      const std::string& output_name, int X, int Y, const std::string& full_size,
                      const std::string& luminance_switch) {
  console_out("Start to create the HDR image\n");
  AssemblyRun run;
  // Only the pointer is kept, so the caller's string must outlive the run.
  run.program = program;
  run.working_dir = working_dir;
  run.base = Find_Filename(output_name);
  run.X = X;
  run.Y = Y;
  run.full_size = full_size;
  // The comparison is exact: "true" or "1" leaves the luminance picture off.
  run.luminance = luminance_switch == "True";
  // Taken before enter_directory, because that call changes what a relative path refers to.
  run.startup_dir = startup_directory(program);
  enter_directory(working_dir, program);
  return run;
}

void console_out(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  // The flush makes text without a newline, such as "Start reading the ...", visible while the
  // slow work after it is still going on.
  std::fflush(stdout);
}

void report_failure(const AssemblyRun& run, const std::string& text) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", run.program, text.c_str());
}

std::string size_text(int w, int h) { return intToString(w) + "x" + intToString(h); }

ExposureFile exposure_file(const std::string& path) {
  return ExposureFile{Find_Filename(path), extension_of(path)};
}

// The command is built from the probe's texts, so the probe of the same exposure must run first.
// The sample width is ignored.
std::vector<std::string> reference_conversion(const AssemblyRun& run, const ExifTexts& texts,
                                              const ExposureFile& exposure, int) {
  return conversion_command(run.startup_dir, run.full_size, texts, exposure.name,
                            exposure.extension);
}

void probe_with_multipliers(const AssemblyRun& run, const ExposureFile& exposure,
                            ExifTexts& texts) {
  probe_listing(exposure.file(), texts, run.startup_dir, run.full_size,
                ListingRules::WithMultipliers);
}

// The texts are not read, which is what allows this conversion to run ahead of the probe.
std::vector<std::string> variant_conversion(const AssemblyRun& run, const ExifTexts&,
                                            const ExposureFile& exposure, int sample_bytes) {
  return variant_conversion_command(run.startup_dir, run.full_size, exposure.name,
                                    exposure.extension, sample_bytes);
}

void probe_short(const AssemblyRun& run, const ExposureFile& exposure, ExifTexts& texts) {
  probe_listing(exposure.file(), texts, run.startup_dir, run.full_size,
                ListingRules::WithoutMultipliers);
}

std::string converted_ppm(const ExposureFile& exposure) { return exposure.name + ".ppm"; }

// Width, decode and conversion belong together: sample_bytes decides the maximum read_exposure
// demands of the picture, and map_decode must suit samples of that width. The map list keeps its
// default, luminance alone.
IntakeSpec eight_bit_intake() {
  IntakeSpec spec;
  spec.probe = probe_short;
  spec.conversion = variant_conversion;
  spec.conversion_first = true;
  spec.sample_bytes = 1;
  spec.map_decode = &sample_decode_eight;
  return spec;
}

bool take_in_exposure(const AssemblyRun& run, const IntakeSpec& spec, const std::string& path,
                      RunExposures& ex) {
  const ExposureFile exposure = exposure_file(path);
  // Probing and summing are tied together so that each exposure adds to the sums once, whichever
  // order the spec asks for.
  auto probe = [&] {
    spec.probe(run, exposure, ex.texts);
    add_white_balance_sums(ex.texts, ex.sums);
  };
  if (!spec.conversion_first) probe();
  run_program(spec.conversion(run, ex.texts, exposure, spec.sample_bytes));
  console_out("Start reading the " + exposure.file() + " File");
  if (spec.conversion_first) probe();
  if (!read_exposure(run, spec, exposure, ex)) return false;
  console_out(" .......it is done.\n");
  return true;
}

bool read_exposure(const AssemblyRun& run, const IntakeSpec& spec, const ExposureFile& exposure,
                   RunExposures& ex) {
  const std::string converted = spec.converted(exposure);
  int x = 0, y = 0;
  unsigned char* data = nullptr;
  const std::string message = read_ppm_picture(converted, spec.sample_bytes == 1 ? 255 : 65535, x,
                                               y, data, run.shown(converted));
  if (!message.empty()) {
    std::fflush(stdout);
    std::fputs(message.c_str(), stderr);
    return false;
  }
  // The run takes ownership at once, so the early returns below cannot leak the picture.
  ex.pictures.emplace_back(data);
  ex.files.push_back(exposure);
  ex.converted.push_back(converted);
  // files has already grown by this exposure, so a count of 1 means it is the first one, whose
  // size binds all that follow.
  if (ex.count() == 1) {
    ex.width = x;
    ex.height = y;
    ex.in.P = merge_pixel_count(x, y);
  } else if (x != ex.width || y != ex.height) {
    report_failure(run, converted + " is " + size_text(x, y) + " pixels, " + ex.converted[0] + " " +
                            size_text(ex.width, ex.height) +
                            ": the exposures of a run must have one size");
    return false;
  }
  const int W = string_to_int(ex.texts.W_Check), H = string_to_int(ex.texts.H_Check);
  // A differing listing is no failure, and the flag limits the report to one per run.
  if ((W != x || H != y) && !ex.size_reported) {
    report_failure(run, "the listing of " + exposure.file() + " gives " + size_text(W, H) +
                            ", its picture is " + size_text(x, y) + "; the picture's size is used");
    ex.size_reported = true;
  }
  ex.in.samples.push_back(data);
  // Widened before multiplying: 50000 x 50000 is 2,500,000,000, more than a 32-bit int holds.
  const int64_t pixels = static_cast<int64_t>(x) * y;
  for (BrightnessOf what : spec.maps) {
    // The nothrow form gives null instead of an exception, so a shortage can be reported with the
    // file's name. It is a real possibility: at 8 bytes a double, a 6000 x 4000 picture needs 192
    // MB for each map.
    ex.maps.emplace_back(new (std::nothrow) double[static_cast<size_t>(pixels)]);
    if (!ex.maps.back()) {
      report_failure(run, "cannot allocate the brightness map of " + exposure.file() + " (" +
                              size_text(x, y) + ")");
      return false;
    }
    fill_brightness_map(data, pixels, spec.sample_bytes, spec.map_decode, what,
                        ex.maps.back().get());
    // The merge input merely borrows this pointer. It stays valid when ex.maps grows, since that
    // moves the owners and not the arrays.
    map_list(ex.in, what).push_back(ex.maps.back().get());
  }
  return true;
}

// Example: sums of 1000 and 500 over 2 exposures give C = 500 and D = 250. D becomes 2.5, C falls
// in the hundreds, and the factor is 2.5 * 100 / 500 = 0.5. With a count of 0 and zero sums the
// means are NaN; the negated comparisons catch that too and return 1.0.
double white_balance_factor(double camera_sum, double daylight_sum, int count) {
  double C = camera_sum / count;
  double D = daylight_sum / count;
  // Without multipliers in any listing there is nothing to balance by.
  if (!(C > 0) || !(D > 0)) return 1.0;
  // The daylight mean is brought into 1..10; the camera mean is then scaled
  // by the decade it lies in.
  if (D >= 10 && D < 100) D *= 0.1;
  if (D >= 100 && D < 1000) D *= 0.01;
  if (D >= 1000 && D < 10000) D *= 0.001;
  if (C < 10) C = D / C;
  if (C >= 10 && C < 100) C = D * 10 / C;
  if (C >= 100 && C < 1000) C = D * 100 / C;
  if (C >= 1000 && C < 10000) C = D * 1000 / C;
  return C;
}

void finish_picture(const AssemblyRun& run, const std::string& from, const std::string& tmp,
                    const std::string& result, const std::string& factor) {
  // Without a resize the factor takes no part, and tmp is never created.
  if (!run.resize()) {
    rename_file(from, result);
    return;
  }
  // With no factor to apply, pfilt's output is already the final picture and goes straight to
  // result.
  const std::string& resized = factor.empty() ? result : tmp;
  // The single pass (-1) keeps pfilt from adjusting the exposure by itself, so the merged values
  // keep their scale.
  run_program(
      outside_command(run.startup_dir, "pfilt",
                      "-1 -x " + intToString(run.X) + " -y " + intToString(run.Y) + "  " + from),
      resized);
  delete_file(from);
  if (factor.empty()) return;
  const std::string& f = factor;
  // A factor of 0.5 gives ro=ri(1)*0.5, and likewise for green and blue. Input and output must be
  // different files, hence tmp.
  run_program(
      outside_command(run.startup_dir, "pcomb",
                      "-e ro=ri(1)*" + f + ";go=gi(1)*" + f + ";bo=bi(1)*" + f + " " + resized),
      result);
  delete_file(resized);
}

int end_run(const AssemblyRun& run, const std::vector<std::string>& results) {
  // Never report success without the result pictures.
  bool complete = true;
  // The loop goes on after a bad picture so that every one of them is reported.
  for (const std::string& picture : results) {
    if (!file_has_content(picture)) {
      report_failure(run, "the result picture " + run.shown(picture) + " is missing or empty");
      complete = false;
    } else if (!RGBE_FileIsWhole(picture.c_str())) {
      // An outside program that stopped part-way (a full disk, a file-size
      // limit) leaves a cut picture, whatever its exit status said.
      report_failure(run, "the result picture " + run.shown(picture) + " is incomplete");
      complete = false;
    }
  }
  if (!complete) return 1;
  console_out("The mission is completed.\n");
  return 0;
}

int merge_and_finish(const AssemblyRun& run, RunExposures& ex, const TailSpec& tail,
                     const MergeStep& merge) {
  const std::string& base = run.base;
  const std::string merged = base + "_.hdr";
  const std::string side = base + "_raw.bin";
  // Opened ahead of the merge, so that an unwritable directory ends the run before the long
  // calculation. For base "room" this is room_.hdr, which later becomes room.hdr.
  UniqueFile merged_file(std::fopen(merged.c_str(), "wb"));
  if (!merged_file) {
    report_failure(run, "cannot create " + run.shown(merged) + ": " + std::strerror(errno));
    return 1;
  }
  const int W0 = ex.width, H0 = ex.height;
  const size_t pixels = static_cast<size_t>(W0) * static_cast<size_t>(H0);
  // Zeroed, so that a mode word that merges nothing leaves a black picture.
  std::unique_ptr<float, decltype(&std::free)> buffer(
      static_cast<float*>(std::calloc(pixels * 3, sizeof(float))), &std::free);
  if (!buffer) {
    report_failure(run, "cannot allocate the merged picture (" + size_text(W0, H0) + ")");
    return 1;
  }
  // Stays empty without a side stream, which is how the merge comes to receive a null file.
  UniqueFile side_file;
  if (tail.side_stream) {
    side_file.reset(std::fopen(side.c_str(), "wb"));
    if (!side_file) {
      report_failure(run, "cannot create " + run.shown(side) + ": " + std::strerror(errno));
      return 1;
    }
  }

  // Needs the exposure values of the whole run in ex.in.ev, and must precede the merge, which gets
  // the two indices through ex.in.
  find_dark_bright(ex.in.ev, &ex.in.iDark, &ex.in.iBright);
  merge(ex.in, buffer.get(), side_file.get());

  RGBE_WriteHeader(merged_file.get(), W0, H0);
  const bool written = RGBE_WritePixels_RLE(merged_file.get(), buffer.get(), W0, H0) == 0;
  // The file must be closed before finish_picture renames it or lets pfilt read it by name; until
  // then its last bytes may still sit in the buffer.
  if (!close_written(merged_file) || !written) {
    report_failure(run, "cannot write " + run.shown(merged));
    return 1;
  }
  if (side_file && !close_written(side_file)) {
    report_failure(run, "cannot write " + run.shown(side));
    return 1;
  }
  // Deleted only after both writes succeeded, so a failed write leaves the converted pictures in
  // place.
  for (const std::string& converted : ex.converted) delete_file(converted);

  // An empty text means no scaling at all. A factor of 1 is not empty, so pcomb still runs on a
  // resized picture when the listings had no multipliers.
  const std::string factor =
      tail.white_balance
          ? doubleToString(white_balance_factor(ex.sums.camera, ex.sums.daylight, ex.count()))
          : std::string();
  std::vector<std::string> results = {base + ".hdr"};
  finish_picture(run, merged, base + "_tmp.hdr", results[0], factor);
  if (tail.side_stream) {
    if (run.luminance) {
      const std::string grey = base + "_raw_.hdr";
      // These options fix the side stream's layout: no header, one double of brightness per pixel
      // (-dd, -b), rows from top to bottom and left to right. A merge that writes anything else
      // yields a wrong luminance picture.
      run_program(outside_command(run.startup_dir, "pvalue",
                                  "-r -dd -h -b -y " + doubleToString(H0) + " +x " +
                                      doubleToString(W0) + " " + side),
                  grey);
      // Added to the list before use, so end_run checks the luminance picture as well.
      results.push_back(base + "_raw.hdr");
      finish_picture(run, grey, base + "_raw_tmp.hdr", results[1], factor);
    }
    // Removed whether or not a luminance picture was asked for, and only after pvalue has read it.
    delete_file(side);
  }
  return end_run(run, results);
}

int take_in_and_merge(const AssemblyRun& run, const IntakeSpec& intake,
                      const std::vector<std::string>& exposures, RunExposures& ex,
                      const ExposureNumbers& numbers, const TailSpec& tail,
                      const MergeStep& merge) {
  for (const std::string& path : exposures) {
    if (!take_in_exposure(run, intake, path, ex)) return 1;
    // Runs after a successful intake, so the callback finds the exposure's texts and size in
    // place. An empty callback is allowed when the caller has filled in the numbers beforehand.
    if (numbers) numbers(ex);
  }
  return merge_and_finish(run, ex, tail, merge);
}
