// Camera metadata through the raw converter's listing ("dcraw -i -v"), the
// raw conversion command, and how outside programs are addressed.
#pragma once

#include <string>
#include <vector>

// The probe's results. The driver makes them empty once a run; a listing only
// overwrites the texts whose lines it holds, so a value missing from one
// exposure's listing keeps an earlier exposure's.
struct ExifTexts {
  std::string W_Check, H_Check;        // picture size
  std::string Iso, Aperture, Shutter;  // ISO speed, f-number, seconds
  std::string Focal_Length, Camera_Type;
  std::string CamMl_01, CamMl_02, CamMl_03, CamMl_04;  // camera multipliers R, G, B, G2
  std::string DcrawMl_01, DcrawMl_02, DcrawMl_03;      // daylight multipliers R, G, B
};

// Which lines a probe reads: the full set, or the short form that leaves the
// multiplier lines alone.
enum class ListingRules { WithMultipliers, WithoutMultipliers };

// "CR2", "NEF", "CRW" or "DNG", exactly (case-sensitive).
bool is_raw_extension(const std::string& extension);

// The text after the last '.', the whole text when it holds none.
std::string extension_of(const std::string& name);

// Applies the listing rules to one line's words; rules whose words the line
// lacks set nothing.
void apply_listing_line(const std::vector<std::string>& words, const std::string& extension,
                        ExifTexts& texts, ListingRules rules = ListingRules::WithMultipliers);

// An outside program's argument vector: its path in the start-up folder's bin/,
// then the blank-separated words of arguments (empty texts vanish, as the
// words of a command line do).
std::vector<std::string> outside_command(const std::string& startup_dir, const std::string& program,
                                         const std::string& arguments);

// "dcraw -i -v [-h] <Filename>": "-h" unless LargestRes is exactly "True".
std::vector<std::string> listing_command(const std::string& Py_Root, const std::string& Filename,
                                         const std::string& LargestRes);

// The words a raw conversion differs by.
struct ConversionForm {
  bool demosaic_off_at_half_size = false;  // "-d", kept at half size only
  bool sixteen_bit = true;                 // "-6"
  const ExifTexts* multipliers = nullptr;  // "-r m1 m2 m3 m4", the camera multipliers
};

// "dcraw -g 1 1 -W -M [-d] [-6] [-h] [-r m1 m2 m3 m4] <name>.<extension>":
// "-h" unless LargestRes is exactly "True", the rest by the form.
std::vector<std::string> raw_conversion_command(const std::string& startup_dir,
                                                const std::string& LargestRes,
                                                const ConversionForm& form,
                                                const std::string& name,
                                                const std::string& extension);

// The reference conversion: "dcraw -g 1 1 -W -M -6 [-h] -r m1 m2 m3 m4
// <name>.<extension>" with the camera multiplier texts as the probe left them.
std::vector<std::string> conversion_command(const std::string& startup_dir,
                                            const std::string& LargestRes, const ExifTexts& texts,
                                            const std::string& name, const std::string& extension);

// The variant conversion: "dcraw -g 1 1 -W -M -d -6 -h <name>.<extension>" at
// half size, "dcraw -g 1 1 -W -M -6 <name>.<extension>" at full size (there
// "-d" would leave a grey mosaic and no picture); 8-bit pictures
// (sample_bytes 1) leave "-6" out, so that the converter writes maximum 255.
std::vector<std::string> variant_conversion_command(const std::string& startup_dir,
                                                    const std::string& LargestRes,
                                                    const std::string& name,
                                                    const std::string& extension,
                                                    int sample_bytes);

// Lists Filename's metadata into <name>.txt in the current directory, reads
// it by the rules, and deletes it (a failed deletion is reported and the probe
// goes on). A missing listing gives no lines.
void probe_listing(const std::string& Filename, ExifTexts& texts, const std::string& Py_Root,
                   const std::string& LargestRes, ListingRules rules);

// probe_listing with Current_Dir made the current directory first.
void get_EXIF(const std::string& Filename, ExifTexts& texts, const std::string& Current_Dir,
              const std::string& Py_Root, const std::string& LargestRes,
              ListingRules rules = ListingRules::WithMultipliers, const char* program = "rawmerge");

// The full-size probe of rawgroups and jpegmerge, in the current directory:
// the listing never carries "-h" (the full size is listed whatever size a
// conversion uses) and the multiplier lines are left alone.
void probe_full_size(const std::string& Filename, ExifTexts& texts, const std::string& Py_Root);
