#include "tonemap/picturefile.h"

#include <dlfcn.h>
#include <gif_lib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <unordered_map>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "support/platform.h"

// Both factors are widened before they are multiplied, so a large picture does not overflow int.
// Zero bytes are black.
ColourPicture make_black_picture(int width, int height) {
  ColourPicture picture;
  picture.width = width;
  picture.height = height;
  picture.bgr.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);
  return picture;
}

namespace {

// The order matters: encode uses the values up to kTiff as indices into its table of extensions.
enum class Format { kNone, kBmp, kJpeg, kPng, kTiff, kGif };

// Extension of the file part of path, in lower case, without the dot.
std::string lower_case_extension(const std::string& path) {
  const size_t slash = path.rfind(kPathSeparator);
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.rfind('.');
  // A dot in a directory name is no extension: "a.b/pic" gives "", while "a.b/pic.JPG" gives
  // "jpg".
  if (dot == std::string::npos || dot < start) return "";
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) {
    // Only ASCII letters are folded, so the result does not depend on the locale.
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

// Looks at the signature alone, so a GIF under another extension is still recognised. A file that
// cannot be opened or is shorter than six bytes counts as no GIF, and the error is then left to
// the OpenCV path to report.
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
  // giflib returns null for codes it has no text for.
  const char* text = GifErrorString(code);
  return text != nullptr ? text : "GIF error " + std::to_string(code);
}

// The largest picture that OpenCV's decoders accept.
constexpr int64_t kMostPixels = int64_t{1} << 30;
// A header may claim a picture far larger than its file: a GIF's logical
// screen, a run-length BMP that ends early, or plain hostile sizes. Before a
// decoder allocates, the claim is held to what the file can stand for: any
// file may make 2^22 pixels (12 MB), and beyond that each byte at most 4096
// pixels, above the most that GIF's LZW codes (about 2730 a byte) or deflate
// (1032 bytes a byte) give.
constexpr int64_t kAlwaysAllowedPixels = int64_t{1} << 22;
constexpr int64_t kMostPixelsPerByte = 4096;

int64_t pixels_allowed(int64_t file_bytes) {
  // Comparing with the quotient first keeps the product from overflowing. The cap of 2^30 pixels
  // is reached at 262144 bytes; a file of 100000 bytes may claim 409600000 pixels, and one of 1000
  // bytes gets the floor of 4194304 instead of 4096000.
  const int64_t by_length = file_bytes > kMostPixels / kMostPixelsPerByte
                                ? kMostPixels
                                : file_bytes * kMostPixelsPerByte;
  return by_length > kAlwaysAllowedPixels ? by_length : kAlwaysAllowedPixels;
}

std::string too_large(int64_t width, int64_t height, int64_t file_bytes) {
  return "a picture of " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels is more than a file of " + std::to_string(file_bytes) + " bytes can hold";
}

// Rows of a GIF frame in the order the file stores them: interlaced frames
// come in four passes.
std::vector<int> gif_row_order(int height, bool interlaced) {
  std::vector<int> rows;
  rows.reserve(static_cast<size_t>(height));
  if (!interlaced) {
    for (int y = 0; y < height; ++y) rows.push_back(y);
    return rows;
  }
  // Each pass starts at its own row and takes its own step, so every row comes up once. With a
  // height of 10 the order is 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
  static const int kStart[] = {0, 4, 2, 1};
  static const int kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (int y = kStart[pass]; y < height; y += kStep[pass]) rows.push_back(y);
  }
  return rows;
}

// The first frame's indices, record by record, so that its size is checked
// before its raster is allocated (DGifSlurp allocates every frame as its
// header claims).
bool read_first_gif_frame(GifFileType* gif, int64_t allowed, int64_t file_bytes,
                          std::vector<GifByteType>* raster, std::string* error) {
  // Runs until the first image record has been decoded, the GIF ends or giflib reports an error;
  // later frames are never touched.
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) != GIF_OK) {
      *error = gif_reason(gif->Error);
      return false;
    }
    if (type == TERMINATE_RECORD_TYPE) {
      *error = "GIF holds no picture";
      return false;
    }
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) != GIF_OK) {
        *error = gif_reason(gif->Error);
        return false;
      }
      // An extension is a chain of blocks ended by a null one. It has to be read to its end, or
      // the next record type would be taken from the middle of its data.
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) {
          *error = gif_reason(gif->Error);
          return false;
        }
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) != GIF_OK) {
      *error = gif_reason(gif->Error);
      return false;
    }
    const GifImageDesc& desc = gif->Image;
    if (desc.Width <= 0 || desc.Height <= 0) {
      *error = "GIF frame without size";
      return false;
    }
    // The frame has a size of its own, apart from the logical screen, so it needs its own check.
    // The product is 64-bit because two 16-bit sides can exceed int.
    if (static_cast<int64_t>(desc.Width) * desc.Height > allowed) {
      *error = too_large(desc.Width, desc.Height, file_bytes);
      return false;
    }
    raster->assign(static_cast<size_t>(desc.Width) * desc.Height, 0);
    // Lines arrive in file order but each is written to its true row, so the raster ends up top to
    // bottom even for interlaced frames.
    for (int y : gif_row_order(desc.Height, desc.Interlace)) {
      if (DGifGetLine(gif, &(*raster)[static_cast<size_t>(y) * desc.Width], desc.Width) !=
          GIF_OK) {
        *error = gif_reason(gif->Error);
        return false;
      }
    }
    return true;
  }
}

// First frame of a GIF on its logical screen (background colour elsewhere).
bool load_gif(const std::string& path, int64_t file_bytes, ColourPicture* picture,
              std::string* error) {
  int code = 0;
  // From here on there is one way out, through DGifCloseFile, so the steps below set ok instead of
  // returning.
  GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
  if (gif == nullptr) {
    *error = gif_reason(code);
    return false;
  }
  const int64_t allowed = pixels_allowed(file_bytes);
  bool ok = false;
  std::vector<GifByteType> raster;
  if (static_cast<int64_t>(gif->SWidth) * gif->SHeight > allowed) {
    *error = too_large(gif->SWidth, gif->SHeight, file_bytes);
  } else if (read_first_gif_frame(gif, allowed, file_bytes, &raster, error)) {
    const GifImageDesc& desc = gif->Image;
    // The frame's own colour table takes precedence over the one shared by the whole file.
    const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    // A screen side given as 0 is replaced by the frame's.
    int width = gif->SWidth > 0 ? gif->SWidth : desc.Width;
    int height = gif->SHeight > 0 ? gif->SHeight : desc.Height;
    if (map == nullptr) {
      *error = "GIF without colour table or size";
    } else {
      *picture = make_black_picture(width, height);
      // The background index refers to the shared table only. Without that table, or with an index
      // beyond its end, the screen stays black.
      if (gif->SColorMap != nullptr && gif->SBackGroundColor < gif->SColorMap->ColorCount) {
        const GifColorType& bg = gif->SColorMap->Colors[gif->SBackGroundColor];
        const uint32_t colour = pack_colour(bg.Red, bg.Green, bg.Blue);
        for (int y = 0; y < height; ++y) {
          for (int x = 0; x < width; ++x) set_pixel(*picture, x, y, colour);
        }
      }
      for (int fy = 0; fy < desc.Height; ++fy) {
        const int y = desc.Top + fy;
        // Rows and columns of the frame that fall outside the screen are dropped, since set_pixel
        // does no bounds check.
        if (y < 0 || y >= height) continue;
        for (int fx = 0; fx < desc.Width; ++fx) {
          const int x = desc.Left + fx;
          if (x < 0 || x >= width) continue;
          const int index = raster[static_cast<size_t>(fy) * desc.Width + fx];
          // An index without a table entry leaves the background showing.
          if (index >= map->ColorCount) continue;
          const GifColorType& c = map->Colors[index];
          set_pixel(*picture, x, y, pack_colour(c.Red, c.Green, c.Blue));
        }
      }
      ok = true;
    }
  }
  // desc and map point into gif, so it may be closed only after the pixels have been copied out.
  DGifCloseFile(gif, &code);
  return ok;
}

// OpenCV's decoders allocate their picture from the header's size before they
// read a pixel. While a file is decoded this allocator refuses pictures
// larger than the file can stand for, and remembers the refusal.
class BoundedMatAllocator : public cv::MatAllocator {
 public:
  explicit BoundedMatAllocator(int64_t most_pixels)
      : most_pixels_(most_pixels), std_(cv::Mat::getStdAllocator()) {}

  cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step,
                         cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
    // Stopping at the first product above the limit keeps it from overflowing when there are more
    // dimensions.
    int64_t pixels = 1;
    for (int i = 0; i < dims; ++i) {
      pixels *= sizes[i];
      if (pixels > most_pixels_) break;
    }
    // With data given, the caller supplies the memory and nothing large is allocated here, so the
    // limit does not apply.
    if (data == nullptr && pixels > most_pixels_) {
      refused_ = true;
      // OpenCV lists rows before columns, so the width is sizes[1].
      refused_width_ = dims >= 2 ? sizes[1] : sizes[0];
      refused_height_ = dims >= 2 ? sizes[0] : 1;
      throw std::bad_alloc();
    }
    // The block belongs to the standard allocator, so a decoded matrix can outlive this object.
    return std_->allocate(dims, sizes, type, data, step, flags, usage);
  }
  bool allocate(cv::UMatData* u, cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
    return std_->allocate(u, flags, usage);
  }
  void deallocate(cv::UMatData* u) const override { std_->deallocate(u); }

  bool refused() const { return refused_; }
  int64_t refused_width() const { return refused_width_; }
  int64_t refused_height() const { return refused_height_; }

 private:
  int64_t most_pixels_;
  cv::MatAllocator* std_;
  // Mutable because OpenCV declares allocate const, yet the refusal has to be recorded there for
  // the error message.
  mutable bool refused_ = false;
  mutable int64_t refused_width_ = 0;
  mutable int64_t refused_height_ = 0;
};

// Makes the bounded allocator OpenCV's default for one decode.
class DefaultAllocatorScope {
 public:
  // The default is shared by the whole process: matrices that other threads create during the
  // scope go through this allocator too, and scopes must nest. The destructor restores the
  // previous default also when the decoder throws.
  explicit DefaultAllocatorScope(cv::MatAllocator* allocator)
      : previous_(cv::Mat::getDefaultAllocator()) {
    cv::Mat::setDefaultAllocator(allocator);
  }
  ~DefaultAllocatorScope() { cv::Mat::setDefaultAllocator(previous_); }
  DefaultAllocatorScope(const DefaultAllocatorScope&) = delete;
  DefaultAllocatorScope& operator=(const DefaultAllocatorScope&) = delete;

 private:
  cv::MatAllocator* previous_;
};

// giflib's write callback. UserData is the vector handed to EGifOpen, and any return value other
// than count would be taken as a failed write.
int append_bytes(GifFileType* gif, const GifByteType* bytes, int count) {
  auto* out = static_cast<std::vector<unsigned char>*>(gif->UserData);
  out->insert(out->end(), bytes, bytes + count);
  return count;
}

// A palette of the picture's own colours when there are at most 256 of them,
// otherwise a median-cut palette of 256.
bool encode_gif(const ColourPicture& picture, std::vector<unsigned char>* out, std::string* error) {
  // GIF stores both sides in 16 bits.
  if (picture.width > 65535 || picture.height > 65535) {
    *error = "a GIF picture is at most 65535 pixels wide and high";
    return false;
  }
  const size_t n = static_cast<size_t>(picture.width) * picture.height;
  std::vector<GifByteType> indices(n);
  std::vector<GifColorType> colours;
  std::unordered_map<uint32_t, GifByteType> seen;
  // Gives each new colour the next index, so the third distinct colour becomes 2. The loop ends
  // early once a 257th colour turns up, as its index would not fit in a byte; the palette's length
  // of 257 then serves as the signal to quantise.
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
    // giflib's quantiser wants one plane per channel. It rewrites all of indices, so the partly
    // filled ones from the loop above do not matter.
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
    // The quantiser sets size to the number of entries it produced, which may be below 256.
    colours.resize(size);
  }
  // GifMakeMapObject refuses other lengths. Five colours give a table of 8, padded with black, and
  // a single colour gives 2.
  int table = 2;  // the colour table's length is a power of two
  while (table < static_cast<int>(colours.size())) table *= 2;
  colours.resize(table, GifColorType());
  ColorMapObject* map = GifMakeMapObject(table, colours.data());
  int code = 0;
  GifFileType* gif = EGifOpen(out, append_bytes, &code);
  // Either call may have failed alone, so whichever succeeded is released.
  if (map == nullptr || gif == nullptr) {
    if (map != nullptr) GifFreeMapObject(map);
    if (gif != nullptr) EGifCloseFile(gif, &code);
    *error = "cannot start the GIF encoder";
    return false;
  }
  // The palette goes out as the shared table; the frame passes null for its own and is not
  // interlaced, so rows follow from top to bottom.
  bool ok = EGifPutScreenDesc(gif, picture.width, picture.height, 8, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, picture.width, picture.height, false, nullptr) ==
                GIF_OK;
  for (int y = 0; ok && y < picture.height; ++y) {
    ok = EGifPutLine(gif, &indices[static_cast<size_t>(y) * picture.width], picture.width) ==
         GIF_OK;
  }
  // Read before closing, because EGifCloseFile frees gif.
  if (!ok) code = gif->Error;
  int close_code = 0;
  // Closing writes the trailer and can fail by itself. Its code is reported only when nothing went
  // wrong earlier, so the first cause is the one that shows.
  if (EGifCloseFile(gif, &close_code) != GIF_OK && ok) {
    ok = false;
    code = close_code;
  }
  GifFreeMapObject(map);
  if (!ok) *error = gif_reason(code);
  return ok;
}

// OpenCV's codecs are loaded on first use rather than with the program: their
// library brings some hundred others (GDAL, DICOM, HEIF, ...), whose loading
// and relocation would add tens of milliseconds to every start, also to
// runs that write a BMP or a GIF. The two entry points are looked up by
// their (C++) symbol names in the library the build found.
struct OpenCvCodecs {
  decltype(&cv::imencode) imencode = nullptr;
  decltype(&cv::imread) imread = nullptr;
  std::string error;  // why they cannot be had
};

const OpenCvCodecs& opencv_codecs() {
  static const OpenCvCodecs codecs = [] {
    OpenCvCodecs c;
    void* library = dlopen(KERLO_OPENCV_IMGCODECS, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* reason = dlerror();
      c.error = std::string("cannot load OpenCV's codecs: ") + (reason != nullptr ? reason : KERLO_OPENCV_IMGCODECS);
      return c;
    }
    c.imencode = reinterpret_cast<decltype(&cv::imencode)>(dlsym(
        library,
        "_ZN2cv8imencodeERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS_11_InputArrayERSt6vectorIhSaIhEERKSB_IiSaIiEE"));
    c.imread = reinterpret_cast<decltype(&cv::imread)>(
        dlsym(library, "_ZN2cv6imreadERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEi"));
    if (c.imencode == nullptr || c.imread == nullptr) {
      c.imencode = nullptr;
      c.imread = nullptr;
      c.error = std::string("cannot find OpenCV's codecs in ") + KERLO_OPENCV_IMGCODECS;
    }
    return c;
  }();
  return codecs;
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
  const OpenCvCodecs& codecs = opencv_codecs();
  if (codecs.imencode == nullptr) {
    *error = codecs.error;
    return false;
  }
  try {
    if (codecs.imencode(kOpenCvExtension[static_cast<int>(format)], mat, *out, std::vector<int>())) return true;
    *error = "the encoder failed";
  } catch (const cv::Exception& e) {
    *error = e.what();
  }
  return false;
}

// Length of the file at path; -1 with the reason in *error when it cannot be
// opened or measured.
int64_t file_length(const std::string& path, std::string* error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = std::strerror(errno);
    return -1;
  }
  // The file has just been opened, so what is left from the current position is its whole length.
  const int64_t bytes = bytes_left(f);
  std::fclose(f);
  if (bytes < 0) *error = "cannot find the length of the file";
  return bytes;
}

}  // namespace

bool decode_within_file(const std::string& path, int flags, cv::Mat* mat, std::string* error) {
  const int64_t file_bytes = file_length(path, error);
  if (file_bytes < 0) return false;
  const OpenCvCodecs& codecs = opencv_codecs();
  if (codecs.imread == nullptr) {
    *error = codecs.error;
    return false;
  }
  BoundedMatAllocator allocator(pixels_allowed(file_bytes));
  try {
    const DefaultAllocatorScope scope(&allocator);
    *mat = codecs.imread(path, flags);
  } catch (const cv::Exception& e) {
    *error = e.what();
    return false;
  } catch (const std::bad_alloc&) {
    *error = allocator.refused()
                 ? too_large(allocator.refused_width(), allocator.refused_height(), file_bytes)
                 : "not enough memory for the picture";
    return false;
  }
  if (allocator.refused()) {
    *error = too_large(allocator.refused_width(), allocator.refused_height(), file_bytes);
    return false;
  }
  if (mat->empty()) {
    *error = "not a picture that can be decoded";
    return false;
  }
  return true;
}

bool load_picture(const std::string& path, ColourPicture* picture, std::string* error) {
  if (is_gif_file(path)) {
    const int64_t file_bytes = file_length(path, error);
    return file_bytes >= 0 && load_gif(path, file_bytes, picture, error);
  }
  cv::Mat mat;
  if (!decode_within_file(path, cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION, &mat, error)) {
    return false;
  }
  if (mat.type() != CV_8UC3) {
    *error = "not a picture that can be decoded";
    return false;
  }
  // The copy below takes the pixels as one run of total() * 3 bytes, so rows with padding between
  // them are packed first.
  if (!mat.isContinuous()) mat = mat.clone();
  picture->width = mat.cols;
  picture->height = mat.rows;
  picture->bgr.assign(mat.data, mat.data + mat.total() * 3);
  return true;
}

// Uses the same lookup as the save functions, so a name accepted here is not turned down there for
// its type.
bool has_encoder(const std::string& path) { return format_of(path) != Format::kNone; }

namespace {

// Written beside the target under another name and renamed when complete,
// so that a failed save leaves no partial picture behind. write_to(f) stores
// the file's bytes and returns false when a write fails.
template <typename WriteTo>
bool write_picture_file(const std::string& path, std::string* error, WriteTo write_to) {
  const std::string partial = path + ".part";
  FILE* f = std::fopen(partial.c_str(), "wb");
  if (f == nullptr) {
    *error = std::strerror(errno);
    return false;
  }
  const bool written = write_to(f);
  int reason = errno;
  const bool closed = std::fclose(f) == 0;
  if (written && !closed) reason = errno;
  if (!written || !closed) {
    *error = std::strerror(reason);
    delete_file(partial);
    return false;
  }
  if (!rename_file(partial, path)) {
    *error = "cannot give the picture its name";
    delete_file(partial);
    return false;
  }
  return true;
}

bool write_picture_file(const std::vector<unsigned char>& bytes, const std::string& path, std::string* error) {
  return write_picture_file(path, error, [&bytes](FILE* f) {
    return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  });
}

// The 24-bit BMP that OpenCV's encoder makes, written straight from the
// picture's rows: a 14-byte file header and a 40-byte information header
// (no resolution, no palette), then the rows from the bottom up, each padded
// with zeros to a multiple of 4 bytes. The encoder refuses files of more
// than INT_MAX bytes; such pictures go to it, so that they fail as before.
constexpr size_t kBmpHeaderBytes = 54;

size_t bmp_row_bytes(int width) { return (static_cast<size_t>(width) * 3 + 3) & ~size_t{3}; }

bool bmp_writable(const ColourPicture& picture) {
  if (picture.width <= 0 || picture.height <= 0) return false;
  const uint64_t w = static_cast<uint64_t>(picture.width), h = static_cast<uint64_t>(picture.height);
  if (picture.bgr.size() != w * h * 3) return false;
  return bmp_row_bytes(picture.width) * h + kBmpHeaderBytes <= static_cast<uint64_t>(INT_MAX);
}

void put_le(unsigned char* p, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

bool write_bmp(const ColourPicture& picture, std::vector<char>* buffer, FILE* f) {
  const size_t row = static_cast<size_t>(picture.width) * 3;
  const size_t stride = bmp_row_bytes(picture.width);
  unsigned char header[kBmpHeaderBytes] = {'B', 'M'};
  put_le(header + 2, static_cast<uint32_t>(stride * picture.height + kBmpHeaderBytes), 4);
  put_le(header + 10, kBmpHeaderBytes, 4);
  put_le(header + 14, 40, 4);
  put_le(header + 18, static_cast<uint32_t>(picture.width), 4);
  put_le(header + 22, static_cast<uint32_t>(picture.height), 4);
  put_le(header + 26, 1, 2);   // planes
  put_le(header + 28, 24, 2);  // bits a pixel; compression, sizes and palette stay 0
  if (std::setvbuf(f, buffer->data(), _IOFBF, buffer->size()) != 0) return false;
  bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
  const unsigned char padding[3] = {0, 0, 0};
  for (int y = picture.height - 1; ok && y >= 0; --y) {
    ok = std::fwrite(picture.bgr.data() + static_cast<size_t>(y) * row, 1, row, f) == row &&
         std::fwrite(padding, 1, stride - row, f) == stride - row;
  }
  return ok;
}

bool save_bmp(const ColourPicture& picture, const std::string& path, std::string* error) {
  // Rows go out through a stream buffer of about 1 MB (which outlives the
  // stream), so that the system sees few large writes however narrow the
  // rows are.
  std::vector<char> buffer(std::max<size_t>(size_t{1} << 20, bmp_row_bytes(picture.width)));
  return write_picture_file(path, error, [&](FILE* f) { return write_bmp(picture, &buffer, f); });
}

}  // namespace

bool save_picture(const ColourPicture& picture, const std::string& path, std::string* error) {
  const Format format = format_of(path);
  if (format == Format::kNone) {
    *error = "no encoder for the file type of this name";
    return false;
  }
  if (format == Format::kBmp && bmp_writable(picture)) return save_bmp(picture, path, error);
  std::vector<unsigned char> bytes;
  return encode(picture, format, &bytes, error) && write_picture_file(bytes, path, error);
}

bool save_and_release_picture(ColourPicture* picture, const std::string& path, std::string* error) {
  const Format format = format_of(path);
  if (format == Format::kNone) {
    *error = "no encoder for the file type of this name";
    return false;
  }
  if (format == Format::kBmp && bmp_writable(*picture)) {
    const bool saved = save_bmp(*picture, path, error);
    PictureBytes().swap(picture->bgr);
    return saved;
  }
  std::vector<unsigned char> bytes;
  const bool encoded = encode(*picture, format, &bytes, error);
  PictureBytes().swap(picture->bgr);
#if defined(__GLIBC__)
  malloc_trim(0);  // back to the kernel also when the heap would keep it
#endif
  return encoded && write_picture_file(bytes, path, error);
}
