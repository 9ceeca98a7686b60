// Faults of the machine, for every program that writes or deletes files: a
// missing input, a short input, an output that fails part-way (a file-size
// limit), an output folder that cannot be written. Each must say so on
// standard error, naming the file, end with status 1, and leave every input
// as it was.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "robustness/tests/run_under.h"
#include "support/platform.h"
#include "testsupport/digest.h"
#include "testsupport/dng.h"
#include "testsupport/fakes.h"
#include "testsupport/testsupport.h"
#include "tonemap/picturefile.h"

namespace {

enum class Fault { none, file_limit, read_only_work };

struct FaultCase {
  const char* what;
  // Writes the inputs into the working folder (its path ends with '/').
  std::function<void(const std::string& work)> prepare;
  // The command; "{work}" stands for the working folder, "{bin}" for the
  // start-up folder's bin/.
  std::vector<std::string> argv;
  Fault fault = Fault::none;
  long file_limit = 0;       // bytes, for Fault::file_limit
  std::string names;         // what standard error must name
  std::vector<std::string> inputs;   // files of the working folder that must stay as they were
  std::vector<std::string> absent;   // files that must not be left behind
};

std::string expand(std::string text, const StartupDir& s) {
  for (const auto& [key, value] : std::map<std::string, std::string>{{"{work}", s.work()},
                                                                      {"{bin}", s.bin() + "/"}}) {
    for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  }
  return text;
}

RadiancePicture varied_radiance(int width, int height) {
  RadiancePicture p = flat_radiance(width, height, 0.5f, 1.0f, 2.0f);
  for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] *= 1.0f + static_cast<float>(i % 11);
  return p;
}

void radiance(const std::string& path) { write_radiance(path, varied_radiance(64, 32)); }

// The first half of a picture's bytes: the header and part of its pixels.
void short_radiance(const std::string& path) {
  radiance(path);
  const std::string bytes = read_file(path);
  write_file(path, bytes.substr(0, bytes.size() / 2));
}

void png(const std::string& path) {
  Picture p = make_black_picture(64, 32);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) set_pixel(p, x, y, pack_colour(x * 4, y * 8, (x ^ y) * 4));
  std::string error;
  if (!save_picture(p, path, &error)) throw std::runtime_error(error);
}

void short_png(const std::string& path) {
  png(path);
  const std::string bytes = read_file(path);
  write_file(path, bytes.substr(0, bytes.size() / 2));
}

void doubles(const std::string& path, size_t count) {
  std::string bytes;
  for (size_t i = 0; i < count; ++i) {
    const double v = 0.01 * static_cast<double>(i);
    bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  write_file(path, bytes);
}

void bracket(const std::string& work) {
  write_bracket(work, standard_scene(64, 48), SyntheticCamera{}, standard_bracket(2));
}

std::vector<std::string> rangefit(const std::string& out, const std::string& in) {
  return {program_path("rangefit"), "a", "b", "c", out, in, "2.2", "0.5", "10", "0.18",
          "True", "True", "1", "0.5", "None", "0"};
}

std::vector<std::string> picfit(const std::string& out, const std::string& in) {
  return {program_path("picfit"), "a", "b", "c", out, in, "2.2", "0.18", "True", "True", "2",
          "40", "1"};
}

// A picture tool with its standard output in the working folder's file out.
std::vector<std::string> tool(const std::string& name, const std::vector<std::string>& args,
                              const std::string& out) {
  std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$@\" > " + out, "sh",
                                   "{bin}" + name};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

std::vector<std::string> rawmerge(const std::vector<std::string>& shots) {
  std::vector<std::string> argv = {program_path("rawmerge"), "-", "{work}", "0", "0", "8", "100",
                                   "0.015625", "1", "-", "-", "-", "r.hdr", "True", "0", "True",
                                   "False", std::to_string(shots.size())};
  argv.insert(argv.end(), shots.begin(), shots.end());
  return argv;
}

const std::vector<std::string> kShots = {"shot1.dng", "shot2.dng"};

std::vector<FaultCase> cases() {
  const std::vector<std::string> pfilt_args = {"-1", "-x", "32", "-y", "16", "in.hdr"};
  const std::vector<std::string> pcomb_args = {"-e", "ro=ri(1)*2;go=gi(1)*2;bo=bi(1)*2",
                                               "in.hdr"};
  const std::vector<std::string> pvalue_args = {"-r", "-dd", "-h", "-b", "-y", "32", "+x", "64",
                                                "in.bin"};
  auto in_hdr = [](const std::string& w) { radiance(w + "in.hdr"); };
  auto short_hdr = [](const std::string& w) { short_radiance(w + "in.hdr"); };
  auto in_png = [](const std::string& w) { png(w + "in.png"); };
  auto in_bin = [](const std::string& w) { doubles(w + "in.bin", 64 * 32); };
  auto plain_file = [](const std::string& w) { write_file(w + "plain", "a file, not a folder"); };
  std::vector<FaultCase> c = {
      {"rangefit: missing input", [](const std::string&) {}, rangefit("out.bmp", "in.hdr"),
       Fault::none, 0, "in.hdr", {}, {"out.bmp"}},
      {"rangefit: short input", short_hdr, rangefit("out.bmp", "in.hdr"), Fault::none, 0,
       "in.hdr", {"in.hdr"}, {"out.bmp"}},
      {"rangefit: output cut by the file-size limit", in_hdr, rangefit("out.bmp", "in.hdr"),
       Fault::file_limit, 512, "out.bmp", {"in.hdr"}, {"out.bmp", "out.bmp.part"}},
      {"rangefit: output folder that is a file",
       [=](const std::string& w) { in_hdr(w); plain_file(w); },
       rangefit("plain/out.bmp", "in.hdr"), Fault::none, 0, "plain/out.bmp", {"in.hdr", "plain"},
       {}},
      {"picfit: missing input", [](const std::string&) {}, picfit("out.bmp", "in.png"),
       Fault::none, 0, "in.png", {}, {"out.bmp"}},
      {"picfit: short input", [](const std::string& w) { short_png(w + "in.png"); },
       picfit("out.bmp", "in.png"), Fault::none, 0, "in.png", {"in.png"}, {"out.bmp"}},
      {"picfit: output cut by the file-size limit", in_png, picfit("out.bmp", "in.png"),
       Fault::file_limit, 512, "out.bmp", {"in.png"}, {"out.bmp", "out.bmp.part"}},
      {"picfit: output folder that is a file",
       [=](const std::string& w) { in_png(w); plain_file(w); },
       picfit("plain/out.bmp", "in.png"), Fault::none, 0, "plain/out.bmp", {"in.png", "plain"},
       {}},
      {"pfilt: missing input", [](const std::string&) {}, tool("pfilt", pfilt_args, "out.hdr"),
       Fault::none, 0, "in.hdr", {}, {}},
      {"pfilt: short input", short_hdr, tool("pfilt", pfilt_args, "out.hdr"), Fault::none, 0,
       "in.hdr", {"in.hdr"}, {}},
      {"pfilt: output cut by the file-size limit", in_hdr, tool("pfilt", pfilt_args, "out.hdr"),
       Fault::file_limit, 512, "standard output", {"in.hdr"}, {}},
      {"pcomb: missing input", [](const std::string&) {}, tool("pcomb", pcomb_args, "out.hdr"),
       Fault::none, 0, "in.hdr", {}, {}},
      {"pcomb: short input", short_hdr, tool("pcomb", pcomb_args, "out.hdr"), Fault::none, 0,
       "in.hdr", {"in.hdr"}, {}},
      {"pcomb: output cut by the file-size limit", in_hdr, tool("pcomb", pcomb_args, "out.hdr"),
       Fault::file_limit, 512, "standard output", {"in.hdr"}, {}},
      {"pvalue: missing input", [](const std::string&) {},
       tool("pvalue", pvalue_args, "out.hdr"), Fault::none, 0, "in.bin", {}, {}},
      {"pvalue: short input", [](const std::string& w) { doubles(w + "in.bin", 64 * 31); },
       tool("pvalue", pvalue_args, "out.hdr"), Fault::none, 0, "in.bin", {"in.bin"}, {}},
      {"pvalue: output cut by the file-size limit", in_bin,
       tool("pvalue", pvalue_args, "out.hdr"), Fault::file_limit, 512, "standard output",
       {"in.bin"}, {}},
      {"rawmerge: missing input", [](const std::string& w) { bracket(w); delete_file(w + "shot2.dng"); },
       rawmerge(kShots), Fault::none, 0, "shot2.dng", {"shot1.dng"}, {"r.hdr"}},
      {"rawmerge: short input",
       [](const std::string& w) {
         bracket(w);
         write_file(w + "shot2.dng", read_file(w + "shot2.dng").substr(0, 200));
       },
       rawmerge(kShots), Fault::none, 0, "shot2.dng", {"shot1.dng", "shot2.dng"}, {"r.hdr"}},
      // Half-size conversions of 32 x 24: each picture 4.6 kB, within the
      // limit; the luminance side stream 6.1 kB, beyond it.
      {"rawmerge: output cut by the file-size limit", bracket, rawmerge(kShots),
       Fault::file_limit, 5120, "r_raw.bin", {"shot1.dng", "shot2.dng"}, {"r.hdr"}},
      {"rawmerge: working folder mounted read-only", bracket, rawmerge(kShots),
       Fault::read_only_work, 0, "shot1.txt", {"shot1.dng", "shot2.dng"}, {"r.hdr"}},
  };
  return c;
}

TEST(Faults, EveryFaultIsReportedWithItsFileAndKeepsTheInputs) {
  for (const FaultCase& c : cases()) {
    SCOPED_TRACE(c.what);
    if (c.fault == Fault::read_only_work && !read_only_mounts_available()) {
      std::printf("skipped (no read-only bind mounts here): %s\n", c.what);
      continue;
    }
    StartupDir s;
    make_dir(s.work());
    c.prepare(s.work());
    std::map<std::string, std::string> before;
    for (const std::string& name : c.inputs) before[name] = read_file(s.work() + name);
    std::vector<std::string> argv;
    for (const std::string& word : c.argv) argv.push_back(expand(word, s));
    const std::string cwd = c.argv[0] == program_path("rawmerge") ? s.path() : s.work();
    const RunResult r = c.fault == Fault::file_limit ? run_with_file_limit(argv, cwd, c.file_limit)
                        : c.fault == Fault::read_only_work
                            ? run_with_read_only_dir(argv, cwd, s.work())
                            : run_captured(argv, cwd);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("The mission is completed."), std::string::npos);
    for (const auto& [name, bytes] : before) {
      ASSERT_TRUE(file_exists(s.work() + name)) << name;
      EXPECT_EQ(read_file(s.work() + name), bytes) << name;
    }
    for (const std::string& name : c.absent) EXPECT_FALSE(file_exists(s.work() + name)) << name;
  }
}

}  // namespace
