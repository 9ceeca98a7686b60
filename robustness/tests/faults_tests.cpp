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
#include "assembly/reference/tests/rig.h"
#include "respcurve/tests/bracket_fixture.h"
#include "support/numtext.h"
#include "testsupport/digest.h"
#include "testsupport/dng.h"
#include "testsupport/jpeg.h"
#include "testsupport/fakes.h"
#include "testsupport/testsupport.h"
#include "tonemap/picturefile.h"

namespace {

// With none, the fault lies in the files that prepare leaves behind; the other two are imposed by
// the way the command is run.
enum class Fault { none, file_limit, read_only_work };

// One command, the fault it meets and what must hold afterwards. The tables below fill the members
// by position, so their order can't change without changing every table.
struct FaultCase {
  std::string what;
  // Writes the inputs into the working folder (its path ends with '/').
  std::function<void(const std::string& work)> prepare;
  // The command; "{work}" stands for the working folder, "{bin}" for the
  // start-up folder's bin/.
  std::vector<std::string> argv;
  Fault fault = Fault::none;
  long file_limit = 0;       // bytes, for Fault::file_limit
  // Searched for as a substring of standard error, after the same placeholder expansion as argv.
  std::string names;         // what standard error must name
  // Their contents are read after prepare and before the run, so a file that prepare deletes must
  // not be listed.
  std::vector<std::string> inputs;   // files of the working folder that must stay as they were
  std::vector<std::string> absent;   // files that must not be left behind
};

// Replaces each placeholder wherever it occurs. The search restarts from the beginning after each
// replacement, so a folder path that itself contained the placeholder would loop for ever. The
// work path already ends with '/', while bin gets one added: "{bin}pfilt" becomes the bin folder,
// "/" and "pfilt".
std::string expand(std::string text, const StartupDir& s) {
  for (const auto& [key, value] : std::map<std::string, std::string>{{"{work}", s.work()},
                                                                      {"{bin}", s.bin() + "/"}}) {
    for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  }
  return text;
}

RadiancePicture varied_radiance(int width, int height) {
  RadiancePicture p = flat_radiance(width, height, 0.5f, 1.0f, 2.0f);
  // The factor runs through 1 to 11 and starts again, so neighbouring entries are never scaled
  // alike.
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
  ColourPicture p = make_black_picture(64, 32);
  // All three channels stay within a byte: x * 4 reaches 252, y * 8 reaches 248, and (x ^ y) * 4
  // reaches 63 * 4 = 252.
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) set_pixel(p, x, y, pack_colour(x * 4, y * 8, (x ^ y) * 4));
  std::string error;
  // Throwing stops the test when an input can't be made; otherwise a failed set-up could pass for
  // the fault under test.
  if (!save_picture(p, path, &error)) throw std::runtime_error(error);
}

void short_png(const std::string& path) {
  png(path);
  const std::string bytes = read_file(path);
  write_file(path, bytes.substr(0, bytes.size() / 2));
}

// Writes bare doubles in the machine's own byte order, with no header, so only the file's length
// tells how many there are: 64 * 32 values make 16384 bytes.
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

// The output comes before the input here, while this function's callers read the same way round.
// The first argument must not be "-", because the test takes that as the mark of an assembly
// program and would run the command from the start-up folder.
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
  // The shell receives "sh" as $0 and the tool with its arguments as "$@", so arguments need no
  // quoting. Because of exec the tool replaces the shell, and the exit status is the tool's own.
  // The name in out is pasted into the shell text unquoted, so it must be free of spaces and
  // special characters.
  std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$@\" > " + out, "sh",
                                   "{bin}" + name};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// The names that the raw bracket's files carry in the working folder; the assembly cases delete,
// shorten and compare them by these names.
const std::vector<std::string> kShots = {"shot1.dng", "shot2.dng"};

// Cases for the programs that take plain files by name. Each set-up writes just the inputs its
// command reads, and the missing-input cases write nothing at all.
std::vector<FaultCase> cases() {
  const std::vector<std::string> pfilt_args = {"-1", "-x", "32", "-y", "16", "in.hdr"};
  const std::vector<std::string> pcomb_args = {"-e", "ro=ri(1)*2;go=gi(1)*2;bo=bi(1)*2",
                                               "in.hdr"};
  // Declares 32 rows of 64 values, which must agree with in_bin's 64 * 32 doubles. The short-input
  // case writes 64 * 31, exactly one row too few.
  const std::vector<std::string> pvalue_args = {"-r", "-dd", "-h", "-b", "-y", "32", "+x", "64",
                                                "in.bin"};
  auto in_hdr = [](const std::string& w) { radiance(w + "in.hdr"); };
  auto short_hdr = [](const std::string& w) { short_radiance(w + "in.hdr"); };
  auto in_png = [](const std::string& w) { png(w + "in.png"); };
  auto in_bin = [](const std::string& w) { doubles(w + "in.bin", 64 * 32); };
  // Puts a regular file where the output path needs a folder, so plain/out.bmp can't be created
  // whatever the user's permissions are.
  auto plain_file = [](const std::string& w) { write_file(w + "plain", "a file, not a folder"); };
  // The lambdas that combine set-ups capture by value, because they are called after this function
  // has returned. For the tools run through the shell, absent stays empty: the redirection creates
  // out.hdr before the tool starts, so the file exists even when the tool fails. There the message
  // can only name "standard output", as the tool isn't told the file's name.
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
  };
  return c;
}

// The assembly programs' command lines for two shots in work/, as their
// tests build them: luminance picture off, merge mode "True", output width X
// and full-size switch full.
using AssemblyLine = std::function<std::vector<std::string>(
    const std::vector<std::string>& shots, const std::string& X, const std::string& full)>;

// Puts the program's path in front, so the first argument given here ends up as argv[1], where the
// test looks for the "-" of the assembly programs.
std::vector<std::string> with_program(const std::string& program, std::vector<std::string> args) {
  args.insert(args.begin(), program_path(program));
  return args;
}

// What the reference and group command lines share: output r.hdr in the
// working folder, and the settings above.
template <class Settings>
Settings merge_settings(const std::string& X, const std::string& full) {
  // Works for any settings type with these five members; its other members keep the values they
  // are constructed with.
  Settings st;
  st.X = X;
  st.full = full;
  st.mode = "True";
  st.luminance = "False";
  st.output = "r.hdr";
  return st;
}

// Returns a builder that holds its own copy of the program name, since it outlives this call.
// "{work}" is passed on literally, because the real folder is made only when the case runs.
AssemblyLine reference_line(const std::string& program) {
  return [program](const std::vector<std::string>& shots, const std::string& X,
                   const std::string& full) {
    return with_program(program, reference_arguments(
                                     "{work}", merge_settings<ReferenceSettings>(X, full), shots));
  };
}

AssemblyLine group_line(const std::string& program) {
  return [program](const std::vector<std::string>& shots, const std::string& X,
                   const std::string& full) {
    std::vector<ExposureGroup> groups;
    // The first shot gets "10" and four times "1", the second "12" and four times "0.25". Any
    // later shot would also get 0.25, so the pattern is meant for the two shots of kShots.
    for (size_t j = 0; j < shots.size(); ++j) {
      const std::string f = j == 0 ? "1" : "0.25";
      groups.push_back({shots[j], intToString(static_cast<int>(10 + 2 * j)), f, f, f, f});
    }
    return with_program(program,
                        group_arguments("{work}", merge_settings<GroupSettings>(X, full), groups));
  };
}

std::vector<std::string> rawchannels_line(const std::vector<std::string>& shots,
                                          const std::string& X, const std::string& full) {
  std::vector<std::string> w = {"-", "{work}", X, "0"};
  // The same four values are repeated for each of three channels, which adds twelve arguments
  // after the first four.
  for (int c = 0; c < 3; ++c) w.insert(w.end(), {"8", "100", "0.015625", "1"});
  // The number of shots comes directly before their names and is taken from the list, so the two
  // can't disagree.
  w.insert(w.end(), {"-", "-", "-", "r.hdr", "True", "-", full, intToString(static_cast<int>(shots.size()))});
  w.insert(w.end(), shots.begin(), shots.end());
  return with_program("rawchannels", w);
}

// The four faults for an assembly program on a bracket of two synthetic raw
// files. The output cut by the limit is the side stream that every program
// but rawchannels writes (rawgroups' colour stream <base>.bin, the others'
// luminance stream <base>_raw.bin), or else the result picture.
std::vector<FaultCase> assembly_cases(const std::string& program, const AssemblyLine& line,
                                      bool side_stream = true,
                                      const std::string& stream = "r_raw.bin") {
  // Captures program by reference, which is fine because the names are built before this function
  // returns.
  auto what = [&](const char* fault) { return program + ": " + fault; };
  // The missing and short cases damage the second shot, so the first is a good file and must come
  // through unchanged. When the result picture is the one cut, absent is empty: a partial r.hdr
  // may stay, but the message must call it incomplete. With the folder read-only, the failure must
  // already be reported for shot1.
  return {
      {what("missing input"), [](const std::string& w) { bracket(w); delete_file(w + "shot2.dng"); },
       line(kShots, "0", "False"), Fault::none, 0, "shot2", {"shot1.dng"}, {"r.hdr"}},
      {what("short input"),
       [](const std::string& w) {
         bracket(w);
         // Keeps the first 200 bytes. The shortened file is itself an input to preserve, so the
         // program must not alter it either.
         write_file(w + "shot2.dng", read_file(w + "shot2.dng").substr(0, 200));
       },
       line(kShots, "0", "False"), Fault::none, 0, "shot2", {"shot1.dng", "shot2.dng"}, {"r.hdr"}},
      // Half-size conversions of 32 x 24: each picture at most 4.6 kB, within
      // the limit; the side stream, 6.1 kB or more, beyond it.
      side_stream
          ? FaultCase{what("output cut by the file-size limit"), bracket, line(kShots, "0", "False"),
                      Fault::file_limit, 5120, stream, {"shot1.dng", "shot2.dng"}, {"r.hdr"}}
          // Full-size conversions of 64 x 48 (18.4 kB) fit; the result enlarged
          // to 800 pixels wide, which pfilt writes, does not.
          : FaultCase{what("result cut by the file-size limit"), bracket,
                      line(kShots, "800", "True"), Fault::file_limit, 20480,
                      "the result picture {work}r.hdr is incomplete", {"shot1.dng", "shot2.dng"},
                      {}},
      {what("working folder mounted read-only"), bracket, line(kShots, "0", "False"),
       Fault::read_only_work, 0, "shot1", {"shot1.dng", "shot2.dng"}, {"r.hdr"}},
  };
}

// respcurve's bracket of three 96 x 64 BMP exposures, frame0.bmp .. and
// list.txt naming them.
void respcurve_bracket(const std::string& work) {
  respcurve::write_bracket_files(work, respcurve::BracketScene());
}

// The paths are relative and argv[1] is list.txt, so these commands run in the working folder.
// With the size limit, the file that must be named is RadianceMap.txt rather than out.hdr, and
// nothing is required to be absent.
std::vector<FaultCase> respcurve_cases() {
  const std::vector<std::string> inputs = {"list.txt", "frame0.bmp", "frame1.bmp", "frame2.bmp"};
  const std::vector<std::string> argv = {program_path("respcurve"), "list.txt", "out.hdr"};
  return {
      {"respcurve: missing input",
       [](const std::string& w) { respcurve_bracket(w); delete_file(w + "frame1.bmp"); }, argv,
       Fault::none, 0, "frame1.bmp", {"list.txt", "frame0.bmp", "frame2.bmp"}, {"out.hdr"}},
      {"respcurve: short input",
       [](const std::string& w) {
         respcurve_bracket(w);
         write_file(w + "frame1.bmp", read_file(w + "frame1.bmp").substr(0, 5000));
       },
       argv, Fault::none, 0, "frame1.bmp", inputs, {"out.hdr"}},
      {"respcurve: output cut by the file-size limit", respcurve_bracket, argv, Fault::file_limit,
       8192, "RadianceMap.txt", inputs, {}},
      {"respcurve: output folder that is a file",
       [](const std::string& w) {
         respcurve_bracket(w);
         write_file(w + "plain", "a file, not a folder");
       },
       {program_path("respcurve"), "list.txt", "plain/out.hdr"}, Fault::none, 0, "plain/out.hdr",
       inputs, {}},
  };
}

// Takes the full-size switch to fit AssemblyLine but ignores it, and leaves the luminance setting
// alone because both arguments are dropped below.
AssemblyLine rawgroups_line() {
  return [](const std::vector<std::string>& shots, const std::string& X, const std::string&) {
    ReferenceSettings st;
    st.X = X;
    st.mode = "True";
    st.output = "r.hdr";
    std::vector<std::string> args = reference_arguments("{work}", st, shots);
    // Removes the arguments at positions 14 and 15, counted from 0. This has to come before
    // with_program, which moves everything up by one; a change in the order that
    // reference_arguments produces would make it drop the wrong ones.
    args.erase(args.begin() + 14, args.begin() + 16);  // no luminance or full-size switch
    return with_program("rawgroups", args);
  };
}

// jpegmerge on a bracket of three synthetic JPEG files (96 x 64).
std::vector<FaultCase> jpegmerge_cases() {
  const std::vector<std::string> shots = {"shot1.jpg", "shot2.jpg", "shot3.jpg"};
  // Hides the function bracket, which writes raw files, so that the cases below can't pick it up
  // by mistake. They copy this lambda and remain usable after the function returns.
  auto bracket = [](const std::string& w) { write_three_jpeg_shots(w); };
  const std::vector<std::string> argv = jpegmerge_command("{work}", "0", "r.hdr", shots);
  // The limit is met while r_.hdr is being written, so the message names that file, and r.hdr must
  // not appear at all.
  return {
      {"jpegmerge: missing input", [=](const std::string& w) { bracket(w); delete_file(w + "shot2.jpg"); },
       argv, Fault::none, 0, "shot2.jpg", {"shot1.jpg", "shot3.jpg"}, {"r.hdr"}},
      {"jpegmerge: short input",
       [=](const std::string& w) {
         bracket(w);
         write_file(w + "shot2.jpg", read_file(w + "shot2.jpg").substr(0, 300));
       },
       argv, Fault::none, 0, "shot2.jpg", shots, {"r.hdr"}},
      {"jpegmerge: output cut by the file-size limit", bracket, argv, Fault::file_limit, 4096,
       "r_.hdr", shots, {"r.hdr"}},
      {"jpegmerge: working folder mounted read-only", bracket, argv, Fault::read_only_work, 0,
       "shot1", shots, {"r.hdr"}},
  };
}

// Joins the tables into one list. Each call of assembly_cases adds four cases, so the nine
// assembly programs bring 36.
std::vector<FaultCase> all_cases() {
  std::vector<FaultCase> c = cases();
  for (const char* program : {"rawmerge", "rawmerge8", "rawmerge-emu"}) {
    for (FaultCase& f : assembly_cases(program, reference_line(program))) c.push_back(f);
  }
  for (const char* program : {"rawblend", "rawblend8", "rawselect", "rawselect8"}) {
    for (FaultCase& f : assembly_cases(program, group_line(program))) c.push_back(f);
  }
  // Passing false selects the case that limits the result picture instead of a side stream.
  for (FaultCase& f : assembly_cases("rawchannels", rawchannels_line, false)) c.push_back(f);
  for (FaultCase& f : respcurve_cases()) c.push_back(f);
  // The third argument repeats the default only so that the stream's name can be given after it.
  for (FaultCase& f : assembly_cases("rawgroups", rawgroups_line(), true, "r.bin")) c.push_back(f);
  for (FaultCase& f : jpegmerge_cases()) c.push_back(f);
  return c;
}

TEST(Faults, EveryFaultIsReportedWithItsFileAndKeepsTheInputs) {
  for (const FaultCase& c : all_cases()) {
    SCOPED_TRACE(c.what);
    // Skips just this case and says so, leaving the rest to run where such mounts aren't
    // available.
    if (c.fault == Fault::read_only_work && !read_only_mounts_available()) {
      std::printf("skipped (no read-only bind mounts here): %s\n", c.what.c_str());
      continue;
    }
    // A new folder for each case keeps one case's output from satisfying or spoiling the checks of
    // the next.
    StartupDir s;
    make_dir(s.work());
    c.prepare(s.work());
    std::map<std::string, std::string> before;
    // The order matters: prepare makes the files, this records them, and only then does the
    // program run.
    for (const std::string& name : c.inputs) before[name] = read_file(s.work() + name);
    std::vector<std::string> argv;
    // Each word is expanded on its own and stays a single argument, even if the folder's path
    // contains spaces.
    for (const std::string& word : c.argv) argv.push_back(expand(word, s));
    // The assembly programs run from the start-up folder, the others in work/.
    const bool assembly = c.argv[1] == "-";
    const std::string cwd = assembly ? s.path() : s.work();
    // For the read-only run only the working folder is protected. Its inputs were written
    // beforehand, while it could still be changed.
    const RunResult r = c.fault == Fault::file_limit ? run_with_file_limit(argv, cwd, c.file_limit)
                        : c.fault == Fault::read_only_work
                            ? run_with_read_only_dir(argv, cwd, s.work())
                            : run_captured(argv, cwd);
    EXPECT_EQ(r.status, 1) << r.err;
    // The expected text may hold a placeholder too, as in "{work}r.hdr", so it is expanded before
    // the search.
    EXPECT_NE(r.err.find(expand(c.names, s)), std::string::npos) << r.err;
    // A failed run must not also announce success on standard output.
    EXPECT_EQ(r.out.find("The mission is completed."), std::string::npos);
    for (const auto& [name, bytes] : before) {
      // An assertion rather than an expectation, so that a vanished input isn't read on the next
      // line; it ends the whole test, not just this case.
      ASSERT_TRUE(file_exists(s.work() + name)) << name;
      EXPECT_EQ(read_file(s.work() + name), bytes) << name;
    }
    for (const std::string& name : c.absent) EXPECT_FALSE(file_exists(s.work() + name)) << name;
  }
}

}  // namespace
