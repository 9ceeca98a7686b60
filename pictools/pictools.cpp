/*
 * Implements three command-line picture tools as functions that take an argument vector and two
 * output streams. Each run function parses its arguments, builds a whole RadiancePicture in
 * memory, from a picture file or a stream of doubles, changes it where the tool calls for that,
 * and only then writes it out. Steps report through Outcome, and the first failure ends the run
 * with status 1, so a bad argument or input leaves the output stream untouched. Argument errors
 * also print the usage text; later errors print a single line.
 */
#include "pictools/pictools.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "picture/radiance_picture.h"
#include "picture/rgbe.h"
#include "support/files.h"
#include "support/numtext.h"
#include "support/platform.h"

namespace pictools {

namespace {

Outcome fail(const std::string& message) { return Outcome{message}; }

bool all_digits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    // The cast is needed because isdigit is undefined for negative values, which a plain char
    // above 127 can have.
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// A decimal number as printf's "%g" writes one: optional sign, digits with an
// optional fraction (or a fraction alone), optional exponent. Nothing else.
bool is_decimal(const std::string& text) {
  size_t i = 0, n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  // Counts digits on both sides of the point together, so "5." and ".5" pass while "." and "-"
  // fail.
  size_t digits = 0;
  while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exponent_digits = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  // Leftover characters fail here, so "12x" and "1 " are refused even though they start with a
  // number.
  return i == n;
}

// A pixel count as the callers write it ("480", "6000", "1.2e+06"): a
// decimal number with a whole value from 1 to INT_MAX.
bool read_count(const std::string& text, int* value) {
  if (!is_decimal(text)) return false;
  double v = string_to_double(text);
  // The range is tested before the cast, since converting a double beyond int is undefined.
  // "1.2e+06" gives 1200000; "1.5" fails because its floor is 1. On failure *value is left as it
  // was.
  if (!(v >= 1 && v <= INT_MAX) || v != std::floor(v)) return false;
  *value = static_cast<int>(v);
  return true;
}

// Assembles the bits from p[7], the most significant byte, down to p[0], so the result does not
// depend on the host's byte order. memcpy then reinterprets the bits without breaking aliasing
// rules. The caller must supply 8 readable bytes.
double read_le_double(const unsigned char* p) {
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = bits << 8 | p[i];
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Usage, after the line that says what was wrong.
int usage_failure(FILE* err, const std::string& tool, const Outcome& why, const char* usage) {
  // No line end follows the last %s because each usage text already ends with one.
  std::fprintf(err, "%s: %s\n%s", tool.c_str(), why.error.c_str(), usage);
  return 1;
}

// Unlike usage_failure, this adds no tool name, so the message must already begin with it.
int failure(FILE* err, const Outcome& why) {
  std::fprintf(err, "%s\n", why.error.c_str());
  return 1;
}

const std::string kWrongArguments = "unexpected arguments";

}  // namespace

const char* const kPfiltUsage =
    "usage: pfilt -1 -x X -y Y PICTURE\n"
    "  PICTURE resized to X by Y pixels on standard output; a 0 follows from the\n"
    "  other size and the aspect ratio. (This pfilt takes no other switches.)\n";
const char* const kPcombUsage =
    "usage: pcomb -e 'ro=ri(1)*F1;go=gi(1)*F2;bo=bi(1)*F3' PICTURE\n"
    "  PICTURE with its channels multiplied by F1, F2, F3 on standard output.\n"
    "  (This pcomb takes no other switches or expressions.)\n";
const char* const kPvalueUsage =
    "usage: pvalue -r -dd -h [-b] -y H +x W STREAM\n"
    "  STREAM of little-endian doubles (with -b one a pixel, grey; without, R G B)\n"
    "  as an H by W Radiance picture on standard output, top row first.\n"
    "  (This pvalue takes no other switches.)\n";

Outcome read_picture(const std::string& path, RadiancePicture& picture) {
  const RadianceCheck check = load_radiance(path, kMaxPixels, &picture);
  const std::string size = intToString(check.width) + " by " + intToString(check.height);
  switch (check.fault) {
    case RadianceFault::none:
    // A length that cannot be determined is not treated as an error; the picture is accepted just
    // as with no fault.
    case RadianceFault::length_unknown:
      return {};
    case RadianceFault::cannot_open:
      return fail("cannot open " + path + ": " + std::strerror(check.error_number));
    case RadianceFault::bad_header:
      return fail("cannot read the header of " + path);
    case RadianceFault::size_not_positive:
    case RadianceFault::size_too_large:
      return fail(path + ": implausible picture size " + size);
    case RadianceFault::too_short:
      return fail(path + ": " + size + " pixels need at least " +
                  doubleToString(static_cast<double>(check.least_bytes)) + " bytes, " +
                  doubleToString(static_cast<double>(check.bytes_present)) + " present");
    case RadianceFault::bad_pixels:
      break;
  }
  return fail("cannot read the pixels of " + path);
}

Outcome write_picture(FILE* out, const RadiancePicture& picture) {
  // The order is the file's layout, and || stops at the first failure. The flush belongs to the
  // test because stdio buffers output: a full disk may only show up there, and the tool would
  // otherwise return 0.
  if (RGBE_WriteHeader(out, picture.width, picture.height) != 0 ||
      RGBE_WritePixels_RLE(out, picture.pixels.data(), picture.width, picture.height) != 0 ||
      std::fflush(out) != 0) {
    return fail("cannot write the picture to standard output");
  }
  return {};
}

Outcome parse_pfilt_args(const std::vector<std::string>& argv, PfiltArgs& args) {
  if (argv.size() != 7 || argv[1] != "-1" || argv[2] != "-x" || argv[4] != "-y") return fail(kWrongArguments);
  // At most 9 digits means at most 999999999, which fits an int, so the conversions below cannot
  // overflow. Leading zeros count towards the 9.
  if (!all_digits(argv[3]) || !all_digits(argv[5]) || argv[3].size() > 9 || argv[5].size() > 9) {
    return fail("X and Y must be whole numbers of pixels, 0 or more: '" + argv[3] + "', '" + argv[5] + "'");
  }
  args.x = string_to_int(argv[3]);
  args.y = string_to_int(argv[5]);
  args.input = argv[6];
  return {};
}

void pfilt_size(int in_w, int in_h, int x, int y, int* out_w, int* out_h) {
  // Scales the given side by the input's ratio: a 1000 by 500 input with x = 300 and y = 0 gives
  // 300 * 500 / 1000 = 150. Very flat pictures could round to 0, hence the floor of 1; the cap at
  // INT_MAX keeps the cast defined, and run_pfilt then refuses such a size.
  auto follow = [](double other, double from, double to) {
    double v = std::round(other * to / from);
    if (v < 1) return 1;
    return v > INT_MAX ? INT_MAX : static_cast<int>(v);
  };
  if (x == 0 && y == 0) {
    *out_w = in_w;
    *out_h = in_h;
  } else if (x == 0) {
    *out_w = follow(y, in_h, in_w);
    *out_h = y;
  } else if (y == 0) {
    *out_w = x;
    *out_h = follow(x, in_w, in_h);
  } else {
    *out_w = x;
    *out_h = y;
  }
}

namespace {

// For each output index, the input indices it covers and their coverage, in
// input pixels (the coverages of one output index add up to in / out).
struct Coverage {
  // Holds one entry more than there are output indices, so the entries of output o run from
  // first[o] up to, but not including, first[o + 1]. index and weight are parallel arrays.
  std::vector<int> first;  // per output index: offset into taps
  std::vector<int> index;
  std::vector<double> weight;
};

// Maps each output index to the span [lo, hi) in input pixels and records its overlap with each
// input pixel. For in = 5 and out = 2, output 0 spans 0 to 2.5 and gets pixels 0, 1, 2 with
// weights 1, 1, 0.5; output 1 gets pixels 2, 3, 4 with weights 0.5, 1, 1.
Coverage coverage(int in, int out) {
  Coverage c;
  for (int o = 0; o < out; ++o) {
    c.first.push_back(static_cast<int>(c.index.size()));
    // The cast comes first so that the product is formed in double: int arithmetic could overflow
    // and would drop the fraction.
    double lo = static_cast<double>(o) * in / out;
    double hi = static_cast<double>(o + 1) * in / out;
    int j0 = static_cast<int>(std::floor(lo));
    // ceil(hi) - 1 is the last pixel starting before hi, so a span ending exactly at 2 stops at
    // pixel 1. The min keeps the index inside the input should hi round upwards.
    int j1 = std::min(in - 1, static_cast<int>(std::ceil(hi)) - 1);
    for (int j = j0; j <= j1; ++j) {
      double w = std::min(hi, j + 1.0) - std::max(lo, static_cast<double>(j));
      if (w > 0) {
        c.index.push_back(j);
        c.weight.push_back(w);
      }
    }
  }
  // Closing offset: without it the last output index would have no end for its entries.
  c.first.push_back(static_cast<int>(c.index.size()));
  return c;
}

}  // namespace

// Works in two passes, rows then columns, which is possible because the coverage of a rectangle is
// the product of its vertical and horizontal coverage. Both output sizes must be positive;
// pfilt_size has replaced any 0 by then.
RadiancePicture resize_picture(const RadiancePicture& in, int out_w, int out_h) {
  RadiancePicture out;
  out.width = out_w;
  out.height = out_h;
  out.pixels.assign(static_cast<size_t>(out_w) * out_h * 3, 0.0f);
  const Coverage cx = coverage(in.width, out_w);
  const Coverage cy = coverage(in.height, out_h);
  // Input pixels per output pixel, which is also the sum of the combined weights, so dividing by
  // it turns the sum into a mean. Shrinking 4 by 4 to 2 by 2 gives 4; doubling both sides gives
  // 0.25.
  const double area = (static_cast<double>(in.width) / out_w) * (static_cast<double>(in.height) / out_h);
  // One input-width row of doubles is reused for each output row, so no full intermediate picture
  // is needed and rounding to float happens only once, at the end.
  std::vector<double> row(static_cast<size_t>(in.width) * 3);
  for (int oy = 0; oy < out_h; ++oy) {
    // The input rows this output row covers, weighted, into one row...
    std::fill(row.begin(), row.end(), 0.0);
    for (int t = cy.first[oy]; t < cy.first[oy + 1]; ++t) {
      const float* src = &in.pixels[static_cast<size_t>(cy.index[t]) * in.width * 3];
      const double w = cy.weight[t];
      for (size_t i = 0; i < row.size(); ++i) row[i] += w * src[i];
    }
    // ...then the columns of that row.
    float* dst = &out.pixels[static_cast<size_t>(oy) * out_w * 3];
    for (int ox = 0; ox < out_w; ++ox) {
      double sum[3] = {0, 0, 0};
      for (int t = cx.first[ox]; t < cx.first[ox + 1]; ++t) {
        const double* p = &row[static_cast<size_t>(cx.index[t]) * 3];
        for (int c = 0; c < 3; ++c) sum[c] += cx.weight[t] * p[c];
      }
      for (int c = 0; c < 3; ++c) dst[ox * 3 + c] = static_cast<float>(sum[c] / area);
    }
  }
  return out;
}

// Walks the expression with pos, matching each fixed term and then the number after it. In
// "ro=ri(1)*0.5;go=..." the term is 9 characters, the number runs from 9 to the ';' at 12, and the
// next term starts at 13. Spaces or another channel order fail the match. On false, earlier
// entries of factors may already be overwritten.
bool parse_channel_factors(const std::string& expression, std::array<double, 3>& factors) {
  static const char* const kTerms[3] = {"ro=ri(1)*", "go=gi(1)*", "bo=bi(1)*"};
  size_t pos = 0;
  for (int c = 0; c < 3; ++c) {
    size_t n = std::strlen(kTerms[c]);
    if (expression.compare(pos, n, kTerms[c]) != 0) return false;
    pos += n;
    // The last number runs to the end of the text, so a trailing ';' becomes part of it and
    // is_decimal refuses it.
    size_t end = c < 2 ? expression.find(';', pos) : expression.size();
    if (end == std::string::npos) return false;
    std::string number = expression.substr(pos, end - pos);
    if (!is_decimal(number)) return false;
    factors[c] = string_to_double(number);
    if (!std::isfinite(factors[c])) return false;
    // string_to_double gives 0 for a number outside the double range (1e400):
    // a 0 from a mantissa with a non-zero digit is no factor.
    if (factors[c] == 0 && number.find_first_of("123456789") < number.find_first_of("eE")) {
      // Comparing positions limits the test to the mantissa: in "1e400" the 1 stands before the
      // 'e', so it is refused, while in "0e5" the 5 stands after it and the zero is kept. For
      // "0.0" both searches give npos, which is not less than itself, so it passes too.
      return false;
    }
    pos = end + 1;
  }
  return true;
}

Outcome parse_pcomb_args(const std::vector<std::string>& argv, PcombArgs& args) {
  if (argv.size() != 4 || argv[1] != "-e") return fail(kWrongArguments);
  if (!parse_channel_factors(argv[2], args.factors)) return fail("cannot read the expression '" + argv[2] + "'");
  args.input = argv[3];
  return {};
}

void scale_channels(RadiancePicture& picture, const std::array<double, 3>& factors) {
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    // The samples are interleaved R, G, B, so i % 3 is the channel. The product is formed in
    // double and narrowed once.
    picture.pixels[i] = static_cast<float>(picture.pixels[i] * factors[i % 3]);
  }
}

Outcome parse_pvalue_args(const std::vector<std::string>& argv, PvalueArgs& args) {
  size_t k = 4;
  if (argv.size() < 4 || argv[1] != "-r" || argv[2] != "-dd" || argv[3] != "-h") return fail(kWrongArguments);
  // The optional -b shifts what follows by one, so k marks where "-y" must stand: 4 without it, 5
  // with it. The total is then 9 or 10 entries including the program name.
  args.grey = argv.size() > k && argv[k] == "-b";
  if (args.grey) ++k;
  if (argv.size() != k + 5 || argv[k] != "-y" || argv[k + 2] != "+x") return fail(kWrongArguments);
  if (!read_count(argv[k + 1], &args.height) || !read_count(argv[k + 3], &args.width)) {
    return fail("H and W must be whole numbers of pixels, 1 or more: '" + argv[k + 1] + "', '" + argv[k + 3] + "'");
  }
  // Widened before multiplying, as each side may be as large as INT_MAX and the product would
  // overflow an int.
  if (static_cast<long long>(args.height) * args.width > kMaxPixels) {
    return fail("a picture of " + argv[k + 1] + " by " + argv[k + 3] + " pixels is too large");
  }
  args.input = argv[k + 4];
  return {};
}

namespace {

// "pvalue: s.bin holds 12 values; a 4 by 5 grey picture needs 20".
Outcome stream_size_error(const std::string& path, long long bytes, bool grey, int width, int height) {
  const long long needed = static_cast<long long>(width) * height * (grey ? 1 : 3);
  // Divides as a double so that a partial value stays visible: 100 bytes count as 12.5 values, not
  // 12.
  return fail("pvalue: " + path + " holds " + doubleToString(static_cast<double>(bytes) / 8) + " values; a " +
              intToString(height) + " by " + intToString(width) + (grey ? " grey" : " colour") +
              " picture needs " + doubleToString(static_cast<double>(needed)));
}

}  // namespace

Outcome values_to_picture(const std::string& path, const std::string& stream, bool grey, int width,
                          int height, RadiancePicture& picture) {
  const int per_pixel = grey ? 1 : 3;
  const long long pixels = static_cast<long long>(width) * height;
  // This exact match is what keeps the reads below within the stream. A grey picture of 4 by 5
  // needs 20 * 1 * 8 = 160 bytes, a colour one 480.
  if (static_cast<long long>(stream.size()) != pixels * per_pixel * 8) {
    return stream_size_error(path, static_cast<long long>(stream.size()), grey, width, height);
  }
  picture.width = width;
  picture.height = height;
  picture.pixels.resize(static_cast<size_t>(pixels) * 3);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(stream.data());
  for (long long i = 0; i < pixels; ++i) {
    for (int c = 0; c < 3; ++c) {
      // For grey the offset ignores c, so one double fills all three channels. In colour, pixel
      // 2's green is value 2 * 3 + 1 = 7, at byte 56.
      const unsigned char* value = p + 8 * (i * per_pixel + (grey ? 0 : c));
      picture.pixels[static_cast<size_t>(i) * 3 + c] = static_cast<float>(read_le_double(value));
    }
  }
  return {};
}

Outcome read_values_picture(const PvalueArgs& args, RadiancePicture& picture) {
  UniqueFile f(std::fopen(args.input.c_str(), "rb"));
  if (!f) return fail("pvalue: cannot open " + args.input + ": " + std::strerror(errno));
  // The length first: a stream cannot make the picture larger than it is.
  const long long length = bytes_left(f.get());
  if (length < 0) return fail("pvalue: cannot find the length of " + args.input);
  // Computed in long long: at the pixel limit, colour needs 24 bytes for each of 2^27 pixels, over
  // 3 billion and too many for an int.
  const long long needed = static_cast<long long>(args.width) * args.height * (args.grey ? 1 : 3) * 8;
  if (length != needed) return stream_size_error(args.input, length, args.grey, args.width, args.height);
  std::string stream(static_cast<size_t>(length), '\0');
  if (length > 0 && std::fread(&stream[0], 1, stream.size(), f.get()) != stream.size()) {
    return fail("pvalue: cannot read " + args.input + ": " + std::strerror(errno));
  }
  return values_to_picture(args.input, stream, args.grey, args.width, args.height, picture);
}

int run_pfilt(const std::vector<std::string>& argv, FILE* out, FILE* err) {
  PfiltArgs args;
  Outcome parsed = parse_pfilt_args(argv, args);
  if (!parsed.ok()) return usage_failure(err, "pfilt", parsed, kPfiltUsage);
  RadiancePicture in;
  Outcome read = read_picture(args.input, in);
  if (!read.ok()) return failure(err, Outcome{"pfilt: " + read.error});
  int w = 0, h = 0;
  pfilt_size(in.width, in.height, args.x, args.y, &w, &h);
  // The check has to wait until here, because a side given as 0 is known only once the input's
  // size has been read. It precedes resize_picture, which allocates the whole output.
  if (static_cast<long long>(w) * h > kMaxPixels) {
    return failure(err, Outcome{"pfilt: an output of " + intToString(w) + " by " + intToString(h) + " pixels is too large"});
  }
  Outcome written = write_picture(out, resize_picture(in, w, h));
  return written.ok() ? 0 : failure(err, Outcome{"pfilt: " + written.error});
}

int run_pcomb(const std::vector<std::string>& argv, FILE* out, FILE* err) {
  PcombArgs args;
  Outcome parsed = parse_pcomb_args(argv, args);
  if (!parsed.ok()) return usage_failure(err, "pcomb", parsed, kPcombUsage);
  RadiancePicture picture;
  Outcome read = read_picture(args.input, picture);
  if (!read.ok()) return failure(err, Outcome{"pcomb: " + read.error});
  scale_channels(picture, args.factors);
  Outcome written = write_picture(out, picture);
  return written.ok() ? 0 : failure(err, Outcome{"pcomb: " + written.error});
}

int run_pvalue(const std::vector<std::string>& argv, FILE* out, FILE* err) {
  PvalueArgs args;
  Outcome parsed = parse_pvalue_args(argv, args);
  if (!parsed.ok()) return usage_failure(err, "pvalue", parsed, kPvalueUsage);
  RadiancePicture picture;
  Outcome made = read_values_picture(args, picture);
  // Passed on unchanged, since the messages from read_values_picture already start with "pvalue:
  // "; the write error below needs the prefix added.
  if (!made.ok()) return failure(err, made);
  Outcome written = write_picture(out, picture);
  return written.ok() ? 0 : failure(err, Outcome{"pvalue: " + written.error});
}

}  // namespace pictools
