// The README's example lines, run as written. Each program's section has one
// example: a line "Example (from the build folder...", the command indented
// by four blanks, then "Writes: ..." and optionally "Deletes: ..." naming
// files in backquotes. Each example runs in a fresh folder shaped like the
// build folder (bin/ linking the build's outside programs, the program
// itself, and work/ holding the fixture files the example names), without a
// shell: the line is split into words, single quotes group, "< FILE" and
// "> FILE" are standard input and output. It must end with status 0, and
// afterwards the folder must hold exactly the fixture files, less those it
// deletes, plus those it writes (each not empty).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "respcurve/tests/bracket_fixture.h"
#include "support/names.h"
#include "testsupport/digest.h"
#include "testsupport/dng.h"
#include "testsupport/fakes.h"
#include "testsupport/jpeg.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;

namespace {

const char kMarker[] = "Example (from the build folder";

struct Example {
  int line = 0;  // of the command in README.md
  std::string command;
  std::vector<std::string> writes, deletes;
  std::string program() const {
    const std::string first = command.substr(0, command.find(' '));
    return first.substr(first.rfind('/') + 1);
  }
};

// The words in backquotes of a line.
std::vector<std::string> quoted_names(const std::string& line) {
  std::vector<std::string> names;
  size_t at = 0;
  while ((at = line.find('`', at)) != std::string::npos) {
    const size_t end = line.find('`', at + 1);
    if (end == std::string::npos) break;
    names.push_back(line.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  return names;
}

std::vector<Example> readme_examples() {
  std::istringstream text(read_file(std::string(KERLO_SOURCE_DIR) + "/README.md"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  std::vector<Example> examples;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(kMarker, 0) != 0) continue;
    Example e;
    size_t j = i + 1;
    while (j < lines.size() && lines[j].empty()) ++j;
    if (j < lines.size() && lines[j].rfind("    ", 0) == 0) {
      e.line = static_cast<int>(j) + 1;
      e.command = lines[j].substr(4);
    }
    // Its files: the lines after it, up to the next example or heading.
    for (++j; j < lines.size() && lines[j].rfind(kMarker, 0) != 0 && lines[j].rfind("#", 0) != 0;
         ++j) {
      if (lines[j].rfind("Writes:", 0) == 0) e.writes = quoted_names(lines[j]);
      if (lines[j].rfind("Deletes:", 0) == 0) e.deletes = quoted_names(lines[j]);
    }
    examples.push_back(e);
  }
  return examples;
}

// A command line as a shell splits it, for the forms the examples use.
struct Command {
  std::vector<std::string> argv;
  std::string input, output;  // "< FILE", "> FILE"
};

Command split_command(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false, quoted = false;
  for (char c : line) {
    if (c == '\'') {
      quoted = !quoted;
      in_word = true;
    } else if (c == ' ' && !quoted) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  Command command;
  for (size_t i = 0; i < words.size(); ++i) {
    if ((words[i] == "<" || words[i] == ">") && i + 1 < words.size()) {
      (words[i] == "<" ? command.input : command.output) = words[i + 1];
      ++i;
    } else {
      command.argv.push_back(words[i]);
    }
  }
  return command;
}

// ---------------------------------------------------------------------------
// Fixtures: what each program's example finds in work/.

using Fixture = std::function<void(const std::string& work)>;

// shot1.DNG .. shot5.DNG, named as cameras name raw files.
void raw_bracket(const std::string& work) {
  for (const std::string& name :
       write_bracket(work, standard_scene(), SyntheticCamera(), standard_bracket(5))) {
    fs::rename(work + name, work + Find_Filename(name) + ".DNG");
  }
}

void jpeg_bracket_files(const std::string& work) {
  write_jpeg_bracket(work, standard_scene(192, 144), SyntheticCamera(), jpeg_bracket());
}

// Raw double files of a 32 x 24 picture: values per pixel from a formula.
constexpr int kW = 32, kH = 24;
void write_doubles(const std::string& path, int per_pixel,
                   const std::function<double(int pixel, int k)>& value) {
  std::string bytes;
  for (int p = 0; p < kW * kH; ++p) {
    for (int k = 0; k < per_pixel; ++k) {
      const double v = value(p, k);
      bytes.append(reinterpret_cast<const char*>(&v), sizeof v);  // little-endian hosts
    }
  }
  write_file(path, bytes);
}

double ramp(int p, int k) { return 0.5 + (p % kW) * 0.1 + (p / kW) * 0.05 + k * 0.2; }

void triple_file(const std::string& work) { write_doubles(work + "picture.bin", 3, ramp); }

void three_triple_files(const std::string& work) {
  for (int i = 1; i <= 3; ++i)
    write_doubles(work + "picture" + std::to_string(i) + ".bin", 3,
                  [i](int p, int k) { return ramp((p * i) % (kW * kH), k); });
}

// Directions over a quarter sphere, in the last three values of each pixel.
void ray_file(const std::string& work) {
  write_doubles(work + "rays.bin", 6, [](int p, int k) {
    const double a = (p % kW) * 0.05, b = (p / kW) * 0.06;
    const double d[3] = {std::sin(a) * std::cos(b), std::sin(b), std::cos(a) * std::cos(b)};
    return k < 3 ? 0.0 : d[k - 3];
  });
}

// X, Y, Z channels of daylight-like colours.
void channel_files(const std::string& work) {
  const char* suffix[3] = {"_R.bin", "_G.bin", "_B.bin"};
  for (int c = 0; c < 3; ++c)
    write_doubles(work + "picture" + suffix[c], 1,
                  [c](int p, int) { return (0.9 + 0.002 * (p % 50) * (c - 1)) * (1 + p % 7); });
}

// A colour table of 40000 rows (row k for k kelvin) and its companion file.
void colour_table(const std::string& work) {
  channel_files(work);
  std::string bytes;
  for (int k = 0; k < 40000; ++k) {
    const double rgb[3] = {k / 40000.0, 0.5, 1 - k / 40000.0};
    bytes.append(reinterpret_cast<const char*>(rgb), sizeof rgb);
  }
  write_file(work + "cctlib.bin", bytes);
  write_file(work + "cctlib.hdr", "made with the table\n");
}

// 32 x 24, a log-linear ramp over four decades from left to right, tinted.
RadiancePicture ramp_picture() {
  RadiancePicture p = flat_radiance(32, 24, 0, 0, 0);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const float v = std::pow(10.0f, 4.0f * x / (p.width - 1) - 2.0f);
      float* px = &p.pixels[(static_cast<size_t>(y) * p.width + x) * 3];
      px[0] = v;
      px[1] = 0.9f * v;
      px[2] = 0.7f * v;
    }
  }
  return p;
}

void radiance_picture(const std::string& work) { write_radiance(work + "scene.hdr", ramp_picture()); }

void eight_bit_picture(const std::string& work) {
  respcurve::BmpFixture f;
  f.width = 32;
  f.height = 24;
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x)
      for (int c = 0; c < 3; ++c) f.bgr.push_back(static_cast<uint8_t>((x * 8 + y * 2 + c * 20) % 256));
  write_file(work + "photo.bmp", respcurve::bmp_bytes(f));
}

void bmp_bracket(const std::string& work) {
  const respcurve::BracketScene scene;
  const std::vector<respcurve::BmpFixture> frames = respcurve::make_bracket(scene);
  std::string list = std::to_string(frames.size()) + "\n";
  for (size_t j = 0; j < frames.size(); ++j) {
    const std::string name = "frame" + std::to_string(j + 1) + ".bmp";
    write_file(work + name, respcurve::bmp_bytes(frames[j]));
    std::ostringstream time;
    time << scene.times[j];
    list += "work/" + name + " " + time.str() + "\n";
  }
  write_file(work + "exposures.txt", list);
}

void luminance_doubles(const std::string& work) {
  std::string bytes;
  for (int i = 0; i < 32 * 24; ++i) {
    const double v = 0.01 * (i + 1);
    bytes.append(reinterpret_cast<const char*>(&v), sizeof v);  // little-endian hosts
  }
  write_file(work + "luminance.bin", bytes);
}

void number_table(const std::string& work) {
  write_file(work + "table.txt", "1\t10\t100\n2\t20\t200\n3\t30\t300\n\n4\t40\t400\n");
}

void number_column(const std::string& work) {
  std::string values;
  for (int v = 0; v < 100; v += 3) values += std::to_string(v) + "\n";
  write_file(work + "values.txt", values);
}

void nothing(const std::string&) {}

// Every program the README describes, with the fixture of its example.
const std::map<std::string, Fixture>& fixtures() {
  static const std::map<std::string, Fixture> table = {
      {"rawmerge", raw_bracket},      {"rawmerge8", raw_bracket},
      {"rawblend", raw_bracket},      {"rawblend8", raw_bracket},
      {"rawselect", raw_bracket},     {"rawselect8", raw_bracket},
      {"rawchannels", raw_bracket},   {"rawmerge-emu", raw_bracket},
      {"rawgroups", raw_bracket},     {"jpegmerge", jpeg_bracket_files},
      {"regionedit", triple_file},    {"regionsum", triple_file},
      {"circlemask", triple_file},    {"anglemap", ray_file},
      {"tempcolour", colour_table},   {"tempencode", channel_files},
      {"brightpick", three_triple_files},
      {"rangefit", radiance_picture}, {"picfit", eight_bit_picture},
      {"respcurve", bmp_bracket},     {"coltotal", number_table},
      {"binhist", number_column},     {"KerloApp", nothing},
      {"pfilt", radiance_picture},    {"pcomb", radiance_picture},
      {"pvalue", luminance_doubles},
  };
  return table;
}

// Every file below dir, as paths relative to it, leaving out bin/ and the
// program's link.
std::set<std::string> files_below(const std::string& dir, const std::string& program_link) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string rel = entry.path().lexically_relative(dir).string();
    if (rel == "bin" || rel.rfind("bin/", 0) == 0 || rel == program_link) continue;
    if (!entry.is_directory()) files.insert(rel);
  }
  return files;
}

std::string listed(const std::set<std::string>& files) {
  std::string text;
  for (const std::string& f : files) text += " " + f;
  return text.empty() ? " (none)" : text;
}

// ---------------------------------------------------------------------------

TEST(ReadmeExamples, EveryProgramHasOneExampleWithItsFiles) {
  std::map<std::string, int> count;
  for (const Example& e : readme_examples()) {
    SCOPED_TRACE("README.md line " + std::to_string(e.line));
    ASSERT_FALSE(e.command.empty()) << "an example marker without an indented command";
    EXPECT_TRUE(fixtures().count(e.program())) << "no fixture for " << e.program();
    ++count[e.program()];
  }
  for (const auto& [program, fixture] : fixtures()) {
    EXPECT_EQ(count[program], 1) << program;
  }
}

// Test names carry the parameter as this prints it.
void PrintTo(const Example& e, std::ostream* os) { *os << "README.md line " << e.line; }

class ReadmeExample : public ::testing::TestWithParam<Example> {};

TEST_P(ReadmeExample, RunsAsWrittenAndLeavesTheFilesItNames) {
  const Example& e = GetParam();
  SCOPED_TRACE("README.md line " + std::to_string(e.line) + ": " + e.command);
  const auto fixture = fixtures().find(e.program());
  ASSERT_NE(fixture, fixtures().end());

  StartupDir s;  // bin/ and work/
  Command command = split_command(e.command);
  ASSERT_FALSE(command.argv.empty());
  std::string link;
  if (command.argv[0].rfind("./", 0) == 0) {
    link = command.argv[0].substr(2);
    fs::create_symlink(program_path(link), s.path() + "/" + link);
  }
  fixture->second(s.work());
  const std::set<std::string> before = files_below(s.path(), link);

  command.argv[0] = s.path() + "/" + command.argv[0];
  const std::string input =
      command.input.empty() ? std::string() : read_file(s.path() + "/" + command.input);
  const RunResult r = run_captured(command.argv, s.path(), input);
  if (!command.output.empty()) write_file(s.path() + "/" + command.output, r.out);
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  std::set<std::string> expected = before;
  for (const std::string& f : e.deletes) {
    EXPECT_TRUE(before.count(f)) << f << " is deleted but was not there";
    expected.erase(f);
  }
  for (const std::string& f : e.writes) {
    expected.insert(f);
    EXPECT_TRUE(file_exists(s.path() + "/" + f) && !read_file(s.path() + "/" + f).empty())
        << f << " is missing or empty";
  }
  const std::set<std::string> after = files_below(s.path(), link);
  EXPECT_EQ(after, expected) << "left:" << listed(after) << "\nexpected:" << listed(expected)
                             << "\n" << r.err;
}

std::string example_name(const ::testing::TestParamInfo<Example>& info) {
  std::string name = info.param.program();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name.empty() ? "line" + std::to_string(info.param.line) : name;
}

INSTANTIATE_TEST_SUITE_P(Readme, ReadmeExample, ::testing::ValuesIn(readme_examples()),
                         example_name);

}  // namespace
