/*
 * Reads shooting data from dcraw's text listings and builds dcraw's command lines. probe_listing
 * sends a listing to a text file, reads it, deletes it and passes the words of each line to
 * apply_listing_line, which changes only the fields that line names. Values therefore carry over
 * when a caller uses one ExifTexts for several files. get_EXIF changes directory first, while
 * probe_full_size works in the current one. The two conversion commands differ only in the
 * ConversionForm they give to raw_conversion_command.
 */
#include "assembly/reference/exif.h"

#include <fstream>

#include "support/names.h"
#include "support/numtext.h"
#include "support/platform.h"

// The comparison is case-sensitive: "cr2" does not count as raw, and its size is then taken from
// the "Full size:" line.
bool is_raw_extension(const std::string& extension) {
  return extension == "CR2" || extension == "NEF" || extension == "CRW" || extension == "DNG";
}

std::string extension_of(const std::string& name) {
  const std::string::size_type dot = name.rfind('.');
  // The last dot decides, so "a.b.NEF" gives "NEF"; a name without a dot comes back whole.
  return dot == std::string::npos ? name : name.substr(dot + 1);
}

void apply_listing_line(const std::vector<std::string>& w, const std::string& extension,
                        ExifTexts& t, ListingRules rules) {
  const size_t n = w.size();
  if (n == 0) return;
  const bool raw = is_raw_extension(extension);
  // Size: raw files list the converted size as "Output size: W x H", other
  // files (JPEG) only "Full size: W x H".
  if (raw && w[0] == "Output" && n >= 5) {
    // "Output size: 96 x 64" splits into five words, with the width at 2, the "x" at 3 and the
    // height at 4.
    t.W_Check = w[2];
    t.H_Check = w[4];
  }
  if (!raw && w[0] == "Full" && n >= 5) {
    t.W_Check = w[2];
    t.H_Check = w[4];
  }
  if (n >= 3 && w[0] == "ISO" && w[1] == "speed:") {
    // Some NEF files list no usable speed; they count as ISO 100.
    t.Iso = (extension == "NEF" && string_to_int(w[2]) == 0) ? "100" : w[2];
  }
  if (n >= 2 && w[0] == "Aperture:") {
    // Drops the "f/". A word of two characters or fewer has no number after it and clears the
    // field, so the value of an earlier file does not stay.
    t.Aperture = w[1].size() > 2 ? w[1].substr(2) : "";  // "f/5.6"
  }
  if (n >= 2 && w[0] == "Shutter:") {
    // A slash as second character marks a fraction: "1/200.0" gives 1 / 200 and is stored as
    // 0.005. Other times, such as "2.0", are stored as listed.
    if (w[1].size() >= 2 && w[1][1] == '/') {
      t.Shutter = doubleToString(1.0 / string_to_double(w[1].substr(2)));  // "1/200.0"
    } else {
      t.Shutter = w[1];
    }
  }
  if (n >= 2 && w[0] == "Camera:") {
    std::string camera = w[1];
    // Joins the words with underscores, so "Camera: A B C" is stored as the single word "A_B_C".
    for (size_t i = 2; i < n; ++i) camera += "_" + w[i];
    t.Camera_Type = camera;
  }
  if (n >= 3 && w[0] == "Focal" && w[1] == "length:") t.Focal_Length = w[2];
  // The fields above are filled under either rule; from here on the multiplier texts stay as they
  // were.
  if (rules == ListingRules::WithoutMultipliers) return;
  // Here "Camera" has no colon, which keeps this line apart from the "Camera:" line above.
  if (n >= 6 && w[0] == "Camera" && w[1] == "multipliers:") {
    t.CamMl_01 = w[2];
    t.CamMl_02 = w[3];
    t.CamMl_03 = w[4];
    t.CamMl_04 = w[5];
  }
  if (n >= 5 && w[0] == "Daylight" && w[1] == "multipliers:") {
    t.DcrawMl_01 = w[2];
    t.DcrawMl_02 = w[3];
    t.DcrawMl_03 = w[4];
  }
}

std::vector<std::string> outside_command(const std::string& startup_dir, const std::string& program,
                                         const std::string& arguments) {
  // The program's path stays one word even when the start-up folder holds
  // blanks; the rest are the command line's words.
  std::vector<std::string> argv{outside_program(startup_dir, program)};
  for (std::string& word : split_string(arguments)) argv.push_back(std::move(word));
  return argv;
}

std::vector<std::string> listing_command(const std::string& Py_Root, const std::string& Filename,
                                         const std::string& LargestRes) {
  // -i -v lists the metadata without converting. -h makes the listed output size that of a
  // half-size conversion.
  return outside_command(Py_Root, "dcraw",
                         (LargestRes == "True" ? "-i -v " : "-i -v -h ") + Filename);
}

std::vector<std::string> raw_conversion_command(const std::string& startup_dir,
                                                const std::string& LargestRes,
                                                const ConversionForm& form,
                                                const std::string& name,
                                                const std::string& extension) {
  // Any text other than exactly "True" means half size, as in listing_command, so the listed and
  // the converted size agree.
  const bool half = LargestRes != "True";
  // Linear gamma, no automatic brightening and no embedded colour matrix: the samples stay
  // proportional to the light.
  std::string arguments = "-g 1 1 -W -M";
  // -d switches demosaicing off, so it is added only together with -h; at full size it would leave
  // the bare mosaic.
  if (form.demosaic_off_at_half_size && half) arguments += " -d";
  if (form.sixteen_bit) arguments += " -6";
  if (half) arguments += " -h";
  if (form.multipliers != nullptr) {
    // The four texts come from a listing's "Camera multipliers:" line, so a probe that reads the
    // multipliers has to run before this.
    const ExifTexts& t = *form.multipliers;
    arguments += " -r " + t.CamMl_01 + " " + t.CamMl_02 + " " + t.CamMl_03 + " " + t.CamMl_04;
  }
  return outside_command(startup_dir, "dcraw", arguments + " " + name + "." + extension);
}

std::vector<std::string> conversion_command(const std::string& startup_dir,
                                            const std::string& LargestRes, const ExifTexts& t,
                                            const std::string& name, const std::string& extension) {
  ConversionForm form;
  // The form only points to t, which is enough because the command is built before this function
  // returns.
  form.multipliers = &t;
  return raw_conversion_command(startup_dir, LargestRes, form, name, extension);
}

std::vector<std::string> variant_conversion_command(const std::string& startup_dir,
                                                    const std::string& LargestRes,
                                                    const std::string& name,
                                                    const std::string& extension,
                                                    int sample_bytes) {
  ConversionForm form;
  form.demosaic_off_at_half_size = true;
  form.sixteen_bit = sample_bytes == 2;
  return raw_conversion_command(startup_dir, LargestRes, form, name, extension);
}

void probe_listing(const std::string& Filename, ExifTexts& texts, const std::string& Py_Root,
                   const std::string& LargestRes, ListingRules rules) {
  const std::string extension = extension_of(Filename);
  const std::string listing = Find_Filename(Filename) + ".txt";
  run_program(listing_command(Py_Root, Filename, LargestRes), listing);
  std::vector<std::string> lines;
  {
    // The inner block closes the file before it is deleted, which Windows requires. If it cannot
    // be opened, no lines are read and texts stays unchanged.
    std::ifstream in(listing);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
  }
  delete_file(listing);
  for (const std::string& line : lines) {
    apply_listing_line(split_string(line), extension, texts, rules);
  }
}

void get_EXIF(const std::string& Filename, ExifTexts& texts, const std::string& Current_Dir,
              const std::string& Py_Root, const std::string& LargestRes, ListingRules rules,
              const char* program) {
  // The change of directory stays in force after the call, so later relative paths start from
  // Current_Dir too.
  enter_directory(Current_Dir, program);
  probe_listing(Filename, texts, Py_Root, LargestRes, rules);
}

void probe_full_size(const std::string& Filename, ExifTexts& texts, const std::string& Py_Root) {
  probe_listing(Filename, texts, Py_Root, "True", ListingRules::WithoutMultipliers);
}
