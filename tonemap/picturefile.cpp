#include "tonemap/picturefile.h"

#include <gif_lib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <unordered_map>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "support/platform.h"

ColourPicture make_black_picture(int width, int height) {
  ColourPicture picture;
  picture.width = width;
  picture.height = height;
  picture.bgr.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);
  return picture;
}

namespace {

enum class Format { kNone, kBmp, kJpeg, kPng, kTiff, kGif };

// Extension of the file part of path, in lower case, without the dot.
std::string lower_case_extension(const std::string& path) {
  const size_t slash = path.rfind(kPathSeparator);
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < start) return "";
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ext;
}

Format format_of(const std::string& path) {
  const std::string ext = lower_case_extension(path);
  if (ext == "bmp" || ext == "dib") return Format::kBmp;
  if (ext == "jpg" || ext == "jpeg" || ext == "jpe" || ext == "jfif") return Format::kJpeg;
  if (ext == "png") return Format::kPng;
  if (ext == "tif" || ext == "tiff") return Format::kTiff;
  if (ext == "gif") return Format::kGif;
  return Format::kNone;
}

bool is_gif_file(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  char magic[6] = {};
  const size_t got = std::fread(magic, 1, sizeof magic, f);
  std::fclose(f);
  return got == sizeof magic &&
         (std::memcmp(magic, "GIF87a", 6) == 0 || std::memcmp(magic, "GIF89a", 6) == 0);
}

std::string gif_reason(int code) {
  const char* text = GifErrorString(code);
  return text != nullptr ? text : "GIF error " + std::to_string(code);
}

// The largest picture that OpenCV's decoders accept; the same for GIF, whose
// logical screen costs memory that no byte of the file pays for.
constexpr int64_t kMostPixels = int64_t{1} << 30;

// First frame of a GIF on its logical screen (background colour elsewhere).
bool load_gif(const std::string& path, ColourPicture* picture, std::string* error) {
  int code = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
  if (gif == nullptr) {
    *error = gif_reason(code);
    return false;
  }
  bool ok = false;
  if (DGifSlurp(gif) != GIF_OK) {
    *error = gif_reason(gif->Error);
  } else if (gif->ImageCount < 1) {
    *error = "GIF holds no picture";
  } else {
    const SavedImage& frame = gif->SavedImages[0];
    const GifImageDesc& desc = frame.ImageDesc;
    const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    int width = gif->SWidth > 0 ? gif->SWidth : desc.Width;
    int height = gif->SHeight > 0 ? gif->SHeight : desc.Height;
    if (map == nullptr || width <= 0 || height <= 0) {
      *error = "GIF without colour table or size";
    } else if (static_cast<int64_t>(width) * height > kMostPixels) {
      *error = "GIF screen of " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels is larger than " + std::to_string(kMostPixels) + " pixels";
    } else {
      *picture = make_black_picture(width, height);
      if (gif->SColorMap != nullptr && gif->SBackGroundColor < gif->SColorMap->ColorCount) {
        const GifColorType& bg = gif->SColorMap->Colors[gif->SBackGroundColor];
        const uint32_t colour = pack_colour(bg.Red, bg.Green, bg.Blue);
        for (int y = 0; y < height; ++y) {
          for (int x = 0; x < width; ++x) set_pixel(*picture, x, y, colour);
        }
      }
      for (int fy = 0; fy < desc.Height; ++fy) {
        const int y = desc.Top + fy;
        if (y < 0 || y >= height) continue;
        for (int fx = 0; fx < desc.Width; ++fx) {
          const int x = desc.Left + fx;
          if (x < 0 || x >= width) continue;
          const int index = frame.RasterBits[static_cast<size_t>(fy) * desc.Width + fx];
          if (index >= map->ColorCount) continue;
          const GifColorType& c = map->Colors[index];
          set_pixel(*picture, x, y, pack_colour(c.Red, c.Green, c.Blue));
        }
      }
      ok = true;
    }
  }
  DGifCloseFile(gif, &code);
  return ok;
}

int append_bytes(GifFileType* gif, const GifByteType* bytes, int count) {
  auto* out = static_cast<std::vector<unsigned char>*>(gif->UserData);
  out->insert(out->end(), bytes, bytes + count);
  return count;
}

// A palette of the picture's own colours when there are at most 256 of them,
// otherwise a median-cut palette of 256.
bool encode_gif(const ColourPicture& picture, std::vector<unsigned char>* out, std::string* error) {
  if (picture.width > 65535 || picture.height > 65535) {
    *error = "a GIF picture is at most 65535 pixels wide and high";
    return false;
  }
  const size_t n = static_cast<size_t>(picture.width) * picture.height;
  std::vector<GifByteType> indices(n);
  std::vector<GifColorType> colours;
  std::unordered_map<uint32_t, GifByteType> seen;
  for (size_t i = 0; i < n && colours.size() <= 256; ++i) {
    const unsigned char* p = &picture.bgr[i * 3];
    const uint32_t key = pack_colour(p[2], p[1], p[0]);
    auto it = seen.find(key);
    if (it == seen.end()) {
      if (colours.size() == 256) {
        colours.push_back(GifColorType());  // one too many: quantise below
        break;
      }
      it = seen.emplace(key, static_cast<GifByteType>(colours.size())).first;
      colours.push_back(GifColorType{p[2], p[1], p[0]});
    }
    indices[i] = it->second;
  }
  if (colours.size() > 256) {
    std::vector<GifByteType> red(n), green(n), blue(n);
    for (size_t i = 0; i < n; ++i) {
      blue[i] = picture.bgr[i * 3];
      green[i] = picture.bgr[i * 3 + 1];
      red[i] = picture.bgr[i * 3 + 2];
    }
    int size = 256;
    colours.assign(256, GifColorType());
    if (GifQuantizeBuffer(picture.width, picture.height, &size, red.data(), green.data(),
                          blue.data(), indices.data(), colours.data()) != GIF_OK) {
      *error = "cannot reduce the picture to 256 colours";
      return false;
    }
    colours.resize(size);
  }
  int table = 2;  // the colour table's length is a power of two
  while (table < static_cast<int>(colours.size())) table *= 2;
  colours.resize(table, GifColorType());
  ColorMapObject* map = GifMakeMapObject(table, colours.data());
  int code = 0;
  GifFileType* gif = EGifOpen(out, append_bytes, &code);
  if (map == nullptr || gif == nullptr) {
    if (map != nullptr) GifFreeMapObject(map);
    if (gif != nullptr) EGifCloseFile(gif, &code);
    *error = "cannot start the GIF encoder";
    return false;
  }
  bool ok = EGifPutScreenDesc(gif, picture.width, picture.height, 8, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, picture.width, picture.height, false, nullptr) ==
                GIF_OK;
  for (int y = 0; ok && y < picture.height; ++y) {
    ok = EGifPutLine(gif, &indices[static_cast<size_t>(y) * picture.width], picture.width) ==
         GIF_OK;
  }
  if (!ok) code = gif->Error;
  int close_code = 0;
  if (EGifCloseFile(gif, &close_code) != GIF_OK && ok) {
    ok = false;
    code = close_code;
  }
  GifFreeMapObject(map);
  if (!ok) *error = gif_reason(code);
  return ok;
}

bool encode(const ColourPicture& picture, Format format, std::vector<unsigned char>* out,
            std::string* error) {
  if (format == Format::kGif) return encode_gif(picture, out, error);
  static const char* const kOpenCvExtension[] = {"", ".bmp", ".jpg", ".png", ".tiff"};
  const cv::Mat mat(picture.height, picture.width, CV_8UC3,
                    const_cast<unsigned char*>(picture.bgr.data()));
  // Room for the raw pixels and a header up front: the encoders append to
  // the buffer, which would otherwise grow (and copy) step by step. Room
  // that is never written costs no memory.
  out->reserve(picture.bgr.size() + 4 * static_cast<size_t>(picture.height) + 65536);
  try {
    if (cv::imencode(kOpenCvExtension[static_cast<int>(format)], mat, *out)) return true;
    *error = "the encoder failed";
  } catch (const cv::Exception& e) {
    *error = e.what();
  }
  return false;
}

bool write_whole_file(const std::string& path, const std::vector<unsigned char>& bytes,
                      std::string* error) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    *error = std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  int reason = errno;
  const bool closed = std::fclose(f) == 0;
  if (written && !closed) reason = errno;
  if (!written || !closed) {
    *error = std::strerror(reason);
    delete_file(path);
    return false;
  }
  return true;
}

}  // namespace

bool load_picture(const std::string& path, ColourPicture* picture, std::string* error) {
  FILE* probe = std::fopen(path.c_str(), "rb");
  if (probe == nullptr) {
    *error = std::strerror(errno);
    return false;
  }
  std::fclose(probe);
  if (is_gif_file(path)) return load_gif(path, picture, error);
  cv::Mat mat;
  try {
    mat = cv::imread(path, cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION);
  } catch (const cv::Exception& e) {
    *error = e.what();
    return false;
  }
  if (mat.empty() || mat.type() != CV_8UC3) {
    *error = "not a picture that can be decoded";
    return false;
  }
  if (!mat.isContinuous()) mat = mat.clone();
  picture->width = mat.cols;
  picture->height = mat.rows;
  picture->bgr.assign(mat.data, mat.data + mat.total() * 3);
  return true;
}

bool has_encoder(const std::string& path) { return format_of(path) != Format::kNone; }

namespace {

// Written beside the target under another name and renamed when complete,
// so that a failed save leaves no partial picture behind.
bool write_picture_file(const std::vector<unsigned char>& bytes, const std::string& path, std::string* error) {
  const std::string partial = path + ".part";
  if (!write_whole_file(partial, bytes, error)) return false;
  if (!rename_file(partial, path)) {
    *error = "cannot give the picture its name";
    delete_file(partial);
    return false;
  }
  return true;
}

}  // namespace

bool save_picture(const ColourPicture& picture, const std::string& path, std::string* error) {
  const Format format = format_of(path);
  if (format == Format::kNone) {
    *error = "no encoder for the file type of this name";
    return false;
  }
  std::vector<unsigned char> bytes;
  return encode(picture, format, &bytes, error) && write_picture_file(bytes, path, error);
}

bool save_and_release_picture(ColourPicture* picture, const std::string& path, std::string* error) {
  const Format format = format_of(path);
  if (format == Format::kNone) {
    *error = "no encoder for the file type of this name";
    return false;
  }
  std::vector<unsigned char> bytes;
  const bool encoded = encode(*picture, format, &bytes, error);
  std::vector<unsigned char>().swap(picture->bgr);
#if defined(__GLIBC__)
  malloc_trim(0);  // back to the kernel also when the heap would keep it
#endif
  return encoded && write_picture_file(bytes, path, error);
}
