// Radiance RGBE pictures: header, flat and run-length encoded scanlines.
// Every routine returns 0, or -1 after reporting the failure on standard error.
#pragma once

#include <cstdint>
#include <cstdio>

// Header written: "FORMAT=32-bit_rle_rgbe\n\n-Y <height> +X <width>\n".
int RGBE_WriteHeader(FILE* fp, int width, int height);

// numpixels float triples (R, G, B) as flat four-byte pixels.
int RGBE_WritePixels(FILE* fp, const float* data, int numpixels);

// height scanlines of width float triples, top row first, run-length encoded
// (flat for widths outside 8..32767).
int RGBE_WritePixels_RLE(FILE* fp, const float* data, int width, int height);

// Reads the header up to and including the "-Y H +X W" size line: header
// lines before and after the "FORMAT=32-bit_rle_rgbe" line are ignored, and
// an empty line ends them.
int RGBE_ReadHeader(FILE* fp, int* width, int* height);

// Reads numpixels flat pixels into float triples.
int RGBE_ReadPixels(FILE* fp, float* data, int numpixels);

// The fewest bytes that height scanlines of width pixels can take in a file:
// an encoded scanline is a 4-byte marker and, in each of its 4 planes, at
// least one 2-byte packet per 127 pixels; a flat one is 4 bytes a pixel. A
// reader compares it with the file's length before it allocates.
int64_t RGBE_LeastPixelBytes(int width, int height);

// Reads height scanlines of width pixels (encoded or flat) into the caller's
// buffer of width * height float triples, first scanline first.
int RGBE_ReadPixels_RLE(FILE* fp, float* data, int width, int height);

// RGBE_ReadPixels_RLE a band of scanlines at a time, for a reader that uses
// each band before the next one: the calls read the same bytes and report
// the same failures as one call for the whole picture. After a failure the
// reader reads nothing more.
class RGBE_ScanlineReader {
 public:
  RGBE_ScanlineReader(int width, int height);
  ~RGBE_ScanlineReader();
  RGBE_ScanlineReader(const RGBE_ScanlineReader&) = delete;
  RGBE_ScanlineReader& operator=(const RGBE_ScanlineReader&) = delete;

  // Reads the next `rows` scanlines (fewer when fewer are left) into the
  // caller's buffer of rows * width float triples.
  int read(FILE* fp, float* data, int rows);

 private:
  int read_locked(FILE* fp, float* data, int rows);
  int fail(int result);

  int width_;
  int rows_left_;
  bool flat_ = false;  // the rest of the picture is flat pixels
  unsigned char* scanline_ = nullptr;
};

// Whether the file holds a whole picture: a header, and every scanline it
// announces, decoded one at a time through RGBE_ScanlineReader (so that the
// check needs one scanline's memory). A cut or damaged file is reported through rgbe_error like any read.
bool RGBE_FileIsWhole(const char* path);

// The picture of the response-curve tool: doubles, bottom row first.
struct IRRADIANCE {
  double R;
  double G;
  double B;
};

struct HDR {
  int width;
  int height;
  IRRADIANCE* pixels;
};

// Writes the picture run-length encoded, top row first in the file. Ends the
// program with status 1 after "Image size is too big or too small\n" or
// "Memory allocation fails\n" on standard output.
void hdr_write(const char* filename, const HDR& picture);
