/*
 * Takes a raw bracket through two passes over its exposures. The first converts and lists every
 * file to gather its scale factor and rank; the second converts again, three at a time, and
 * reduces each triple to a group result. Two or more groups are merged further, while a single one
 * is taken as it is. The final pass goes back to the converted pictures of the darkest and
 * brightest exposures, so those files have to stay on disk until it has read them.
 */
#include "assembly/variants/rawgroups_run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "support/files.h"
#include "support/numtext.h"
#include "support/platform.h"

namespace {

constexpr const char* kProgram = "rawgroups";

// The conversion comes first; the probe ran in the driver's exposure loop.
void no_probe(const AssemblyRun&, const ExposureFile&, ExifTexts&) {}

// The variant conversion, at half size always (the run's full-size switch is
// never "True"): "dcraw -g 1 1 -W -M -d -6 -h <name>.<ext>".
IntakeSpec triple_intake() {
  // Both passes use this spec: the listing loop takes its conversion and sample size, HDR_Assembly
  // the whole of it, so a file is converted with the same options each time.
  IntakeSpec spec;
  spec.probe = no_probe;
  spec.conversion = variant_conversion;
  spec.conversion_first = true;
  spec.map_decode = &sample_decode_group_trunc;
  return spec;
}

// A converted picture of the final pass, read again after the merges.
struct ConvertedPicture {
  std::unique_ptr<unsigned char[]> data;
  int width = 0, height = 0;
};

bool read_again(const AssemblyRun& run, const std::string& converted, int width, int height,
                ConvertedPicture& picture) {
  unsigned char* data = nullptr;
  const std::string message =
      read_ppm_picture(converted, 65535, picture.width, picture.height, data, run.shown(converted));
  // An empty message means success. Console text still buffered is flushed first, so that it comes
  // out ahead of the error.
  if (!message.empty()) {
    std::fflush(stdout);
    std::fputs(message.c_str(), stderr);
    return false;
  }
  // Ownership passes to the picture before the size test, so the buffer is freed even when a
  // mismatch ends the run.
  picture.data.reset(data);
  if (picture.width != width || picture.height != height) {
    report_failure(run, converted + " is " + size_text(picture.width, picture.height) +
                            " pixels, the merged exposures " + size_text(width, height));
    return false;
  }
  return true;
}

}  // namespace

bool parse_rawgroups_args(int argc, const char* const* argv, RawmergeArgs& args) {
  const int count = exposure_count(argc, argv, 17, 15);
  if (count == 0) return false;
  read_reference_args(argv, args);
  args.exposures.clear();
  for (int i = 0; i < count; ++i) args.exposures.push_back(char2string(argv[16 + i]));
  return true;
}

// A count of 7 gives {0,1,2}, {3,4,5}, {6}; a count of 0 gives no triple. No triple is empty,
// which HDR_Assembly needs when it names ex.converted[0].
std::vector<std::vector<int>> exposure_triples(int count) {
  std::vector<std::vector<int>> triples;
  for (int t = 0; t < count; t += 3) {
    triples.emplace_back();
    for (int j = t; j < t + 3 && j < count; ++j) triples.back().push_back(j);
  }
  return triples;
}

bool HDR_Assembly(const AssemblyRun& run, const std::vector<std::string>& array_files,
                  const std::vector<double>& Mult_Factor_Ary,
                  const std::string& Smoothing_HDR_Button, TripleResult& result,
                  const TripleResult* earlier) {
  const IntakeSpec spec = triple_intake();
  RunExposures ex;
  // The listings give the full size and the conversions half of it, by
  // design: the pictures' own size holds, without a report.
  ex.size_reported = true;
  for (const std::string& path : array_files) {
    if (!take_in_exposure(run, spec, path, ex)) return false;
  }
  if (earlier != nullptr && (ex.width != earlier->width || ex.height != earlier->height)) {
    report_failure(run, ex.converted[0] + " is " + size_text(ex.width, ex.height) +
                            " pixels, the exposures before it " +
                            size_text(earlier->width, earlier->height) +
                            ": the exposures of a run must have one size");
    return false;
  }
  const GroupTriple triple{ex.in.samples, ex.in.maps, Mult_Factor_Ary, ex.in.P};
  result.values = merge_triple(triple, Smoothing_HDR_Button);
  result.width = ex.width;
  result.height = ex.height;
  return true;
}

int run_rawgroups(const RawmergeArgs& args) {
  // Half size always: the conversion carries "-h" whatever the switch says.
  const AssemblyRun run =
      start_run(kProgram, args.working_dir, args.output_name, args.X, args.Y, "False", "False");
  const int N = static_cast<int>(args.exposures.size());
  const IntakeSpec spec = triple_intake();

  // Every exposure is converted and listed here for its numbers; it is
  // converted again, and read, in its triple's merge.
  ExifTexts texts;
  MergeInput numbers;
  std::vector<ExposureFile> files;
  for (const std::string& path : args.exposures) {
    files.push_back(exposure_file(path));
    run_program(spec.conversion(run, texts, files.back(), spec.sample_bytes));
    probe_full_size(files.back().file(), texts, run.startup_dir);
    // files, numbers.ev and numbers.scale gain their entries in command-line order, so one index
    // means the same exposure in all three.
    add_exposure_numbers(args, texts, numbers);
  }

  const std::string stream_name = run.base + ".bin";
  // Opened before the merges, so an output that cannot be created ends the run before that work.
  UniqueFile stream(std::fopen(stream_name.c_str(), "wb"));
  if (!stream) {
    report_failure(run, "cannot create " + run.shown(stream_name) + ": " + std::strerror(errno));
    return 1;
  }
  int iDark = 0, iBright = 0;
  find_dark_bright(numbers.ev, &iDark, &iBright);

  std::vector<GroupResult> groups;
  TripleResult first;  // the size every later triple must have
  for (const std::vector<int>& members : exposure_triples(N)) {
    std::vector<std::string> paths;
    std::vector<double> factors;
    for (int j : members) {
      paths.push_back(args.exposures[j]);
      factors.push_back(numbers.scale[j]);
    }
    TripleResult triple;
    // first has no size until a triple has been merged, so the first call gets a null pointer and
    // skips the comparison.
    if (!HDR_Assembly(run, paths, factors, args.mode, triple, groups.empty() ? nullptr : &first)) {
      return 1;
    }
    if (groups.empty()) {
      first.width = triple.width;
      first.height = triple.height;
    }
    groups.push_back(std::move(triple.values));
  }
  const int width = first.width, height = first.height;
  GroupResult merged;
  // Four exposures make two groups; three or fewer make one, and groups[0] exists because the
  // argument check refuses a count of 0.
  if (groups.size() >= 2) {
    merged = HDR_Assembly_Data(std::move(groups), texts.W_Check, texts.H_Check,
                               run.working_dir.c_str(), run.startup_dir, args.mode);
  } else {
    merged = std::move(groups[0]);
  }
  // The assignment leaves the list empty whichever branch ran and gives its memory back before two
  // whole pictures are loaded.
  groups = std::vector<GroupResult>();

  console_out("start to do the final assembly mission\n");
  ConvertedPicture brightest, darkest;
  if (!read_again(run, converted_ppm(files[iBright]), width, height, brightest) ||
      !read_again(run, converted_ppm(files[iDark]), width, height, darkest)) {
    return 1;
  }
  console_out(std::to_string(merged.size()) + "\n");
  final_pass(merged, {darkest.data.get(), numbers.scale[iDark]},
             {brightest.data.get(), numbers.scale[iBright]}, args.mode == "False", stream.get());
  FILE* f = stream.release();
  // The error flag is read before fclose, after which the handle is no longer valid. fclose can
  // itself fail while writing out buffered data, so both results count.
  const bool failed = std::ferror(f) != 0;
  if (std::fclose(f) != 0 || failed) {
    report_failure(run, "cannot write " + run.shown(stream_name));
    return 1;
  }
  for (const ExposureFile& file : files) delete_file(converted_ppm(file));

  console_out("Start to create the HDR image.\n");
  const std::string picture = run.base + "_.hdr";
  // The height goes before the width: a picture 64 wide and 48 high gives "-y 48 +x 64".
  // read_again has already matched this size to the merged values.
  run_program(outside_command(run.startup_dir, "pvalue",
                              "-r -dd -h -y " + intToString(brightest.height) + " +x " +
                                  intToString(brightest.width) + " " + stream_name),
              picture);
  delete_file(stream_name);
  const std::string result = run.base + ".hdr";
  finish_picture(run, picture, "", result, "");
  return end_run(run, {result});
}
