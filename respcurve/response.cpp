#include "respcurve/response.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace respcurve {

namespace {

// The weights of all 256 pixel values, for the merge's inner loop.
std::array<double, 256> weight_table() {
  std::array<double, 256> table{};
  for (int z = 0; z < 256; ++z) table[z] = weight(static_cast<uint8_t>(z));
  return table;
}

// A failure on standard error, after what standard output already holds.
void report(const std::string& error) {
  std::fflush(stdout);
  std::fprintf(stderr, "respcurve: %s\n", error.c_str());
}

}  // namespace

const char kRadianceMapName[] = "RadianceMap.txt";

bool write_radiance_map(const HDR& h, const char* name, std::string* error) {
  FILE* f = std::fopen(name, "w");
  if (f == nullptr) {
    *error = std::string("cannot create ") + name + ": " + std::strerror(errno);
    return false;
  }
  bool ok = true;
  int reason = 0;
  std::string line;
  char number[64];
  for (int y = h.height - 1; y >= 0 && ok; --y) {
    line.clear();
    const IRRADIANCE* row = h.pixels + static_cast<size_t>(y) * h.width;
    for (int x = 0; x < h.width; ++x) {
      const float green = static_cast<float>(row[x].G);
      const auto r = std::to_chars(number, number + sizeof number - 1, static_cast<double>(green),
                                   std::chars_format::fixed, 6);
      *r.ptr = ' ';
      line.append(number, r.ptr + 1);
    }
    line.push_back('\n');
    if (std::fwrite(line.data(), 1, line.size(), f) != line.size()) {
      ok = false;
      reason = errno;
    }
  }
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    reason = errno;
  }
  if (!ok) *error = std::string("cannot write ") + name + ": " + std::strerror(reason);
  return ok;
}

double weight(uint8_t z) {
  if (z <= ZMID) return (z - ZMIN) / 2 + 128.0;
  return (ZMAX - z) / 2 + 128.0;
}

SystemSize system_size(int exposures) {
  SystemSize size;
  size.samples = 4 * (ZMAX - ZMIN) / exposures;
  size.equations = exposures * size.samples + 254;
  size.unknowns = 256 + size.samples;
  return size;
}

int SampleGenerator::next() {
  state_ = state_ * 214013u + 2531011u;
  return static_cast<int>((state_ >> 16) & 32767u);
}

int sample_coordinate(int r, int extent) {
  // 64-bit truncation: a 32-bit one would overflow beyond 81919 pixels.
  return static_cast<int>(static_cast<int64_t>(r * 0.8 * extent + extent * 0.2) / 32767);
}

std::vector<int32_t> sample_offsets(int count, int width, int height, SampleGenerator* gen) {
  std::vector<int32_t> offsets(static_cast<size_t>(count));
  for (int s = 0; s < count; ++s) {
    const int x = sample_coordinate(gen->next(), width);
    const int y = sample_coordinate(gen->next(), height);
    offsets[s] = (width * y + x) * 3;
  }
  return offsets;
}

void build_equations(const std::vector<BMP>& bmps, const CONFIG& conf,
                     const std::vector<int32_t>& offsets, int channel, SvdMatrix* a,
                     std::vector<double>* b) {
  const int p = conf.count;
  const int n = static_cast<int>(offsets.size());
  a->set_zero();
  b->assign(static_cast<size_t>(a->rows) + 1, 0.0);
  SvdMatrix& A = *a;
  std::vector<double>& B = *b;
  // Data rows: g(z) - ln E_i = ln t_j, weighted by the weight of z.
  for (int i = 1; i <= n; ++i) {
    for (int j = 1; j <= p; ++j) {
      const int k = (i - 1) * p + j;
      const uint8_t z = bmps[j - 1].data[offsets[i - 1] + channel];
      const double omega = weight(z);
      A(k, z + 1) = omega;
      A(k, 256 + i) = -omega;
      B[k] = omega * conf.logt[j - 1];
    }
  }
  // g(128) = 0 fixes the free constant of the logarithms.
  A(p * n + 1, 129) = 1.0;
  // Second differences centred on t = 1..253, each weighted by the weight of
  // the value above its centre.
  for (int t = 1; t <= 253; ++t) {
    const int row = p * n + 1 + t;
    const double omega = weight(static_cast<uint8_t>(t + 1));
    A(row, t) = LAMDA * omega;
    A(row, t + 1) = omega * (-2 * LAMDA);
    A(row, t + 2) = LAMDA * omega;
  }
}

bool hdr_generate(const std::vector<BMP>& bmps, const CONFIG& conf, HDR* h,
                  std::vector<IRRADIANCE>* pixels, const Curves& g, std::string* error) {
  const int width = bmps[0].width;
  const int height = bmps[0].height;
  const size_t count = static_cast<size_t>(width) * height;
  pixels->assign(count, IRRADIANCE{0.0, 0.0, 0.0});
  h->width = width;
  h->height = height;
  h->pixels = pixels->data();
  const std::array<double, 256> w = weight_table();
  const int p = conf.count;
  for (size_t q = 0; q < count; ++q) {
    double num_r = 0.0, den_r = 0.0, num_g = 0.0, den_g = 0.0, num_b = 0.0, den_b = 0.0;
    for (int j = 0; j < p; ++j) {
      const unsigned char* px = bmps[j].data.data() + 3 * q;
      const double lnt = conf.logt[j];
      const unsigned char bl = px[0], gr = px[1], r = px[2];
      num_r += w[r] * (g[2][r] - lnt);
      den_r += w[r];
      num_g += w[gr] * (g[1][gr] - lnt);
      den_g += w[gr];
      num_b += w[bl] * (g[0][bl] - lnt);
      den_b += w[bl];
    }
    IRRADIANCE& out = (*pixels)[q];
    out.R = std::exp(num_r / den_r);
    out.G = std::exp(num_g / den_g);
    out.B = std::exp(num_b / den_b);
  }
  return write_radiance_map(*h, kRadianceMapName, error);
}

void recover_curves(const std::vector<BMP>& bmps, const CONFIG& conf, FILE* console,
                    Curves* curves, double floor) {
  // One set of arrays and one set of sample positions serve the three
  // channels, so that all three curves come from the same pixels.
  const SystemSize size = system_size(conf.count);
  SvdMatrix a(size.equations, size.unknowns);
  SvdMatrix v(size.unknowns, size.unknowns);
  std::vector<double> b, w, x;
  SampleGenerator gen;
  const std::vector<int32_t> offsets =
      sample_offsets(size.samples, bmps[0].width, bmps[0].height, &gen);
  for (int c = 0; c < 3; ++c) {
    if (console) std::fprintf(console, "Generate data fitting equation of channel %d\n", c);
    build_equations(bmps, conf, offsets, c, &a, &b);
    if (console) std::fprintf(console, "Solve the problem of channel %d\n", c);
    const int unconverged = svd_build(&a, &w, &v);
    // The message has no line end: the next console line continues it.
    for (int k = 0; console && k < unconverged; ++k)
      std::fputs("No convergence in 30 SVDCMP iterations", console);
    svd_solve(a, w, v, b, &x, floor);
    for (int z = 0; z < 256; ++z) (*curves)[c][z] = x[z + 1];
  }
}

int run_respcurve(const RespcurveArgs& args) {
  CONFIG conf;
  std::string error;
  switch (load_config(args.config.c_str(), &conf, &error)) {
    case ListResult::kRead:
      break;
    case ListResult::kCannotOpen:
      std::fputs("Input config error\n", stdout);
      return 1;
    case ListResult::kMalformed:
      report(error);
      return 1;
  }

  // Every exposure is read and checked before any solving: the samples and
  // the merge address all of them with exposure 0's size.
  std::vector<BMP> bmps(static_cast<size_t>(conf.count));
  for (int j = 0; j < conf.count; ++j) {
    std::printf("Read frame %d\n", j);
    const char* name = conf.names[j].c_str();
    bool ok = bmp_read(name, &bmps[j], &error);
    if (ok && j > 0 && (bmps[j].width != bmps[0].width || bmps[j].height != bmps[0].height)) {
      error = conf.names[j] + ": " + std::to_string(bmps[j].width) + " x " +
              std::to_string(bmps[j].height) + " pixels, but " + conf.names[0] + " has " +
              std::to_string(bmps[0].width) + " x " + std::to_string(bmps[0].height);
      ok = false;
    }
    if (!ok) {
      report(error);
      return 1;
    }
  }

  Curves curves{};
  recover_curves(bmps, conf, stdout, &curves);

  std::printf("Generate the radiance map\n");
  HDR h{0, 0, nullptr};
  std::vector<IRRADIANCE> pixels;
  const bool map_written = hdr_generate(bmps, conf, &h, &pixels, curves, &error);
  if (!map_written) {
    // The picture is still written: it holds the run's result.
    report(error);
  }
  std::printf("Write the radiance map\n");
  std::fflush(stdout);
  hdr_write(args.output.c_str(), h);  // ends the program when it cannot write
  return map_written ? 0 : 1;
}

}  // namespace respcurve
