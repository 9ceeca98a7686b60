// 8-bit colour pictures of the tone-mapping tools: load any picture that the
// decoders read, make a black 24-bit picture, set and get pixels, and save
// with the encoder that the file name's extension chooses. BMP, JPEG, PNG
// and TIFF go through OpenCV's codecs, GIF through giflib.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/platform.h"

namespace cv {
class Mat;
}

// Bytes of a picture; those of a large one in a mapping of their own.
using PictureBytes = std::vector<unsigned char, LargeBlockAllocator<unsigned char>>;

// Pixels row by row from the top, three bytes each in the order blue, green,
// red.
struct ColourPicture {
  int width = 0;
  int height = 0;
  PictureBytes bgr;
};

// A black picture of width x height (both positive).
ColourPicture make_black_picture(int width, int height);

// Colours are packed as red | green << 8 | blue << 16; setting keeps the low
// 8 bits of each channel.
inline uint32_t pack_colour(int red, int green, int blue) {
  return (static_cast<uint32_t>(red) & 255u) | (static_cast<uint32_t>(green) & 255u) << 8 |
         (static_cast<uint32_t>(blue) & 255u) << 16;
}

inline void set_pixel(ColourPicture& picture, int x, int y, uint32_t colour) {
  unsigned char* p =
      &picture.bgr[(static_cast<size_t>(y) * picture.width + static_cast<size_t>(x)) * 3];
  p[0] = static_cast<unsigned char>(colour >> 16);
  p[1] = static_cast<unsigned char>(colour >> 8);
  p[2] = static_cast<unsigned char>(colour);
}

inline uint32_t get_pixel(const ColourPicture& picture, int x, int y) {
  const unsigned char* p =
      &picture.bgr[(static_cast<size_t>(y) * picture.width + static_cast<size_t>(x)) * 3];
  return pack_colour(p[2], p[1], p[0]);
}

// Loads the picture as 8-bit colour (grey and palette pictures expanded,
// alpha dropped, EXIF orientation ignored; a GIF gives its first frame).
// Returns false, with the reason in *error, when it cannot be read.
bool load_picture(const std::string& path, ColourPicture* picture, std::string* error);

// cv::imread(path, flags) with the picture's claimed size held to what the
// file can stand for (the decoders allocate the picture from the header
// before they read a pixel): any file may make 2^22 pixels, beyond that each
// byte at most 4096. Returns false, with the reason in *error, when the file
// cannot be read, claims more, or holds no picture OpenCV decodes.
bool decode_within_file(const std::string& path, int flags, cv::Mat* mat, std::string* error);

// Whether an encoder takes the file name's extension (case-insensitive):
// .bmp .dib .jpg .jpeg .jpe .jfif .png .tif .tiff .gif.
bool has_encoder(const std::string& path);

// Saves the picture, the file type chosen by the name's extension. On failure
// nothing is left at path (an earlier file of that name is kept) and *error
// says why.
bool save_picture(const ColourPicture& picture, const std::string& path, std::string* error);

// save_picture for a picture that is no longer needed: its pixels are
// released once encoded, before the file is written, so that the file's
// pages can reuse their memory.
bool save_and_release_picture(ColourPicture* picture, const std::string& path, std::string* error);
