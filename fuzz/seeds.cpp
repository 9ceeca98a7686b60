// Writes the fuzzers' seed corpora, one folder a harness, from the fixtures
// the tests use: Radiance pictures in every header order and both pixel
// forms, converter-form PPM pictures, the real converter's listing of a
// synthetic raw file, small pictures in every format the picture-file layer
// saves, tables of numbers for the filters, and respcurve's exposure lists
// and BMP exposures, and the measuring tools' raw double files.
//   fuzz_seeds FOLDER
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "respcurve/tests/bmp_fixture.h"
#include "testsupport/digest.h"
#include "testsupport/dng.h"
#include "testsupport/testsupport.h"
#include "tonemap/picturefile.h"

namespace {

class Corpus {
 public:
  Corpus(const std::string& root, const std::string& harness) : dir_(root + "/" + harness) {
    mkdir(root.c_str(), 0777);
    mkdir(dir_.c_str(), 0777);
  }
  void add(const std::string& bytes) {
    write_file(dir_ + "/seed" + std::to_string(++count_), bytes);
  }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  int count_ = 0;
};

std::string bytes_of_double(double v) { return std::string(reinterpret_cast<char*>(&v), 8); }
std::string bytes_of_float(float v) { return std::string(reinterpret_cast<char*>(&v), 4); }

RadiancePicture varied_radiance(int width, int height) {
  RadiancePicture p = flat_radiance(width, height, 0.5f, 1.0f, 2.0f);
  for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] *= 1.0f + static_cast<float>(i % 7);
  return p;
}

// Radiance files: each header order, flat and encoded, wide and narrow, and
// the old run-length form.
std::vector<std::string> radiance_seeds(const std::string& scratch) {
  std::vector<std::string> seeds;
  const std::string path = scratch + "/seed.hdr";
  for (const RadianceHeaderOrder& order : radiance_header_orders()) {
    for (bool flat : {false, true}) {
      write_radiance_with_header(path, order.header(), varied_radiance(16, 2), flat);
      seeds.push_back(read_file(path));
    }
  }
  write_radiance(path, flat_radiance(130, 2, 1.0f, 1.0f, 1.0f));
  seeds.push_back(read_file(path));
  write_radiance(path, varied_radiance(5, 3));
  seeds.push_back(read_file(path));
  seeds.push_back(old_style_radiance_bytes());
  return seeds;
}

std::vector<std::string> ppm16_seeds() {
  Ppm16 varied = flat_ppm16(4, 3, 1000, 30000, 65535);
  for (size_t i = 0; i < varied.samples.size(); ++i) varied.samples[i] += static_cast<uint16_t>(i);
  const std::string samples("\x01\x02\x03\x04\x05\x06\x0a\x08\x09\x0a\x0b\x0c", 12);
  return {ppm16_bytes(flat_ppm16(2, 2, 0, 256, 65535)), ppm16_bytes(varied),
          "P6\n#made by hand\n# two\n2 1\n65535\n" + samples, "P6 extra\n2\n1 65535\n" + samples};
}

std::vector<std::string> ppm8_seeds() {
  return {"P6\n2 1\n255\n" + std::string("\x10\x20\x30\x40\x50\x60", 6),
          "P6\n# comment\n3 2\n255\n" + std::string(18, '\x7f')};
}

// The real converter's listing of a synthetic raw file, and the lines other
// cameras' listings hold.
std::vector<std::string> listing_seeds(const std::string& scratch) {
  write_dng(scratch + "/shot.dng", standard_scene(), SyntheticCamera{}, SyntheticShot{});
  std::vector<std::string> seeds;
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{bin_path("dcraw"), "-i", "-v", "shot.dng"},
        std::vector<std::string>{bin_path("dcraw"), "-i", "-v", "-h", "shot.dng"}}) {
    seeds.push_back(run_captured(argv, scratch).out);
  }
  seeds.push_back(
      "Camera: Canon EOS 5D\nISO speed: 400\nShutter: 1/250.0 sec\nAperture: f/5.6\n"
      "Focal length: 50.0 mm\nFull size:  4000 x 3000\nOutput size:  2816 x 1880\n"
      "Camera multipliers: 2.1 1.0 1.5 1.0\nDaylight multipliers: 2.4 1.0 1.3\n");
  return seeds;
}

std::vector<std::string> picture_file_seeds(const std::string& scratch) {
  ColourPicture p = make_black_picture(9, 7);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) set_pixel(p, x, y, pack_colour(x * 28, y * 36, (x + y) * 16));
  std::vector<std::string> seeds;
  for (const char* extension : {"bmp", "png", "jpg", "tif", "gif"}) {
    const std::string path = scratch + "/seed." + extension;
    std::string error;
    if (!save_picture(p, path, &error)) throw std::runtime_error(path + ": " + error);
    seeds.push_back(read_file(path));
  }
  return seeds;
}

const char kTable[] = "1\t2\t3\n4.5\t-6e2\t7\n\n0.25 1e-3 +8\n9,10,11\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds FOLDER\n");
    return 1;
  }
  const std::string root = argv[1];
  try {
    TempDir scratch;
    const std::vector<std::string> radiance = radiance_seeds(scratch.path());

    Corpus rgbe(root, "rgbe_fuzz");
    for (const std::string& s : radiance) rgbe.add(s);

    Corpus pictools(root, "pictools_fuzz");
    for (const std::string& s : radiance) pictools.add(std::string(1, '\0') + s);
    std::string doubles;
    for (int i = 0; i < 6; ++i) doubles += bytes_of_double(0.125 * i);
    pictools.add(std::string("\x01\x01\x03\x00\x02\x00", 6) + doubles);  // grey 3 x 2
    pictools.add(std::string("\x01\x00\x02\x00\x01\x00", 6) + doubles);  // colour 2 x 1
    pictools.add("\x02ro=ri(1)*1.5;go=gi(1)*1;bo=bi(1)*0.8");

    Corpus ppm16(root, "ppm16_fuzz");
    for (const std::string& s : ppm16_seeds()) ppm16.add(s);
    Corpus ppm8(root, "ppm8_fuzz");
    for (const std::string& s : ppm8_seeds()) ppm8.add(s);

    Corpus listing(root, "listing_fuzz");
    for (const std::string& s : listing_seeds(scratch.path())) listing.add(s);

    Corpus picture_file(root, "picturefile_fuzz");
    for (const std::string& s : picture_file_seeds(scratch.path())) picture_file.add(s);

    // Settings bytes: text in, text out; sums of squares as means; maxima of
    // binary doubles; products of floats in groups of two.
    Corpus coltotal(root, "coltotal_fuzz");
    coltotal.add(std::string("\x00\x00\x00", 3) + kTable);
    coltotal.add(std::string("\x40\x90\x01", 3) + kTable);
    std::string records;
    for (int i = 0; i < 8; ++i) records += bytes_of_double(i - 3.5);
    coltotal.add(std::string("\x06\x00\x20", 3) + records);
    std::string floats;
    for (int i = 0; i < 8; ++i) floats += bytes_of_float(0.5f * i);
    coltotal.add(std::string("\x09\x00\x20", 3) + floats);

    Corpus binhist(root, "binhist_fuzz");
    binhist.add(std::string("\x0a\x00\x00\x0a", 4) + kTable);
    binhist.add(std::string("\x00\x04\xf6\x14", 4) + "-5 0 5\n1 2\n3 4 5 6\n");

    Corpus exposure_list(root, "exposure_list_fuzz");
    exposure_list.add("3\na.bmp 0.5\nb.bmp 1\nc.bmp 0.004\n");
    exposure_list.add("+3 a.bmp 0.5\tb.bmp 1 c.bmp 0.004");
    exposure_list.add("2 first.bmp 1e-3 second.bmp 2.5e+1\n");

    Corpus bmp(root, "bmp_fuzz");
    respcurve::BmpFixture picture;
    picture.width = 4;
    picture.height = 2;
    for (int i = 0; i < 4 * 2 * 3; ++i) picture.bgr.push_back(static_cast<uint8_t>(i * 10));
    bmp.add(respcurve::bmp_bytes(picture));
    picture.height = -2;  // rows stored top first
    picture.image_size_field = 24;
    bmp.add(respcurve::bmp_bytes(picture));

    // Sizes 2 x 2 (channel), 2 x 1 (triple, then ray): values of a daylight
    // scene, a dark one and extreme ones.
    Corpus raw(root, "raw_fuzz");
    std::string channel, triple, ray;
    for (double v : {0.25, 1.5, 1e-30, 3e5}) channel += bytes_of_double(v);
    for (double v : {0.9505, 1.0, 1.089, 0.2, 0.1, 0.05}) triple += bytes_of_double(v);
    for (int i = 0; i < 12; ++i) ray += bytes_of_double(0.1 * i - 0.5);
    raw.add(std::string("\x00\x01\x01", 3) + channel);
    raw.add(std::string("\x01\x01\x00", 3) + triple);
    raw.add(std::string("\x02\x01\x00", 3) + ray);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fuzz_seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}
