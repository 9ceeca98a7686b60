// Converted exposures in memory: the 16-bit picture record, the brightness
// map, the sample decodes that normalise a stored sample, and the reader of
// binary PPM pictures.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

// One 16-bit exposure: x by y pixels of three samples R, G, B, each two bytes
// exactly as the file stores them (most significant byte first).
struct PPMImage {
  int x;
  int y;
  unsigned char* data;
};

// One 8-bit exposure: x by y pixels of three bytes R, G, B.
struct PPMImage_eight {
  int x;
  int y;
  unsigned char* data;
};

// One double a pixel, row-major: for the assembly tools |0.5 - v|, v the
// normalised luminance (or one channel), smaller meaning better exposed.
struct BRTImage {
  double* data;
};

// Step of the stored high byte in the 16-bit sample decode: 1/65280.
constexpr double kSampleStep = 1.5318627450980392e-05;
// The same step in the grouped merge's decode: 1/65536.
constexpr double kGroupSampleStep = 1.52587890625e-05;

// The two stored bytes are read as a little-endian number m although the file
// stores the most significant byte first; the decode then weighs m / 255 by
// step and adds (m mod 256) / 255, i.e. the stored high byte / 255. The
// result lies in 0 .. about 1.0039.
inline double sample_decode_with(const unsigned char* s, double step) {
  const int m = s[0] + 256 * s[1];
  return (m / 255.0) * step + (m % 256) / 255.0;
}

// As sample_decode_with, with m / 255 cut to a whole number first (the form
// the brightness maps use; it differs by less than one step).
inline double sample_decode_trunc_with(const unsigned char* s, double step) {
  const int m = s[0] + 256 * s[1];
  return std::trunc(m / 255.0) * step + (m % 256) / 255.0;
}

inline double sample_decode(const unsigned char* s) { return sample_decode_with(s, kSampleStep); }
inline double sample_decode_trunc(const unsigned char* s) {
  return sample_decode_trunc_with(s, kSampleStep);
}

// The grouped merge's decodes: the same with 1/65536, so that 65535 gives
// 1.0039215087890625.
inline double sample_decode_group(const unsigned char* s) {
  return sample_decode_with(s, kGroupSampleStep);
}
inline double sample_decode_group_trunc(const unsigned char* s) {
  return sample_decode_trunc_with(s, kGroupSampleStep);
}

// 8-bit pictures: one byte a sample, byte / 255.
inline double sample_decode_eight(const unsigned char* s) { return s[0] / 255.0; }

using SampleDecode = double (*)(const unsigned char*);

// What a brightness map measures: the luminance (0.265 R + 0.67 G) + 0.065 B
// of the decoded triple, or one decoded channel.
enum class BrightnessOf { Luminance, Red, Green, Blue };

// map[i] = |0.5 - value of pixel i| for count pixels of three samples of
// sample_bytes bytes each (2 for 16-bit pictures, 1 for 8-bit ones).
void fill_brightness_map(const unsigned char* pixels, int64_t count, int sample_bytes,
                         SampleDecode decode, BrightnessOf what, double* map);

// The map of what a picture record (PPMImage or PPMImage_eight) shows, its
// samples sample_bytes wide, by decode; nothing without a picture or pixels.
template <typename Picture>
void picture_brightness_map(const Picture* img, int sample_bytes, SampleDecode decode,
                            BrightnessOf what, BRTImage* img_hdr) {
  if (img == nullptr || img->x <= 0 || img->y <= 0) return;
  fill_brightness_map(img->data, static_cast<int64_t>(img->x) * img->y, sample_bytes, decode,
                      what, img_hdr->data);
}

// The brightness map of a 16-bit exposure: luminance of a truncating decode,
// the reference one (1/65280) or the grouped merge's (1/65536).
// img_hdr->data has room for img->x * img->y doubles; no picture, no change.
void CalculateBrightnessHDR(const PPMImage* img, BRTImage* img_hdr,
                            SampleDecode decode = &sample_decode_trunc);

// The grey brightness map of an 8-bit exposure: luminance of the 8-bit decode.
void CalculateBrightnessHDR_eight(const PPMImage_eight* img, BRTImage* img_hdr);

// Reads a binary P6 picture whose maximum sample value must be max_value
// (65535: two bytes a sample, 255: one byte). Sizes are checked against the
// file's length before anything is allocated. On success x, y and data (x * y
// pixels, allocated with new[]) are set and the result is ""; otherwise the
// result is the message to report, ending with a line end, and nothing is
// kept. The messages name the file as shown (filename when shown is empty).
std::string read_ppm_picture(const std::string& filename, int max_value, int& x, int& y,
                             unsigned char*& data, const std::string& shown = std::string());

// Makes Current_Dir the current directory (see enter_directory; program names
// the caller in its report) and reads a 16-bit picture; on any failure writes
// the message to standard error and ends the program with status 1, so a
// record is always returned.
PPMImage* readPPM(const char* filename, const char* Current_Dir, const char* program = "rawmerge");

// readPPM of an 8-bit picture (maximum sample value 255).
PPMImage_eight* readPPM_eight(const char* filename, const char* Current_Dir,
                              const char* program = "rawmerge8");

// Frees the samples of a record (read by a reader above or read_ppm_picture).
void release_picture(PPMImage* img);
void release_picture(PPMImage_eight* img);
