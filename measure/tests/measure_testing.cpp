/*
 * Gives the measuring tools' tests their raw double files and their way of starting a tool.
 * Pictures are made as vectors, then written and read back with shifts, so the byte order in a
 * file does not hang on how the host stores integers. expect_failures_keep_input ties the helpers
 * together: for each case it fills a new folder, starts the tool through run_tool, under a
 * file-size limit where the case has one, and compares status, both output streams, folder and
 * input with the case.
 */
#include "measure/tests/measure_testing.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <stdexcept>

void write_values_file(const std::string& path, const std::vector<double>& values) {
  std::string bytes(values.size() * 8, '\0');
  for (size_t i = 0; i < values.size(); ++i) {
    uint64_t u;
    std::memcpy(&u, &values[i], 8);
    // The lowest byte goes first: 1.0 is 0x3ff0000000000000, so its file bytes are six zeros, then
    // f0 and 3f.
    for (int k = 0; k < 8; ++k) bytes[i * 8 + k] = static_cast<char>((u >> (8 * k)) & 0xff);
  }
  write_file(path, bytes);
}

std::vector<double> read_values_file(const std::string& path) {
  const std::string bytes = read_file(path);
  std::vector<double> values(bytes.size() / 8);
  for (size_t i = 0; i < values.size(); ++i) {
    uint64_t u = 0;
    // Without the unsigned char step, a byte of 0x80 or more could be sign-extended and set all
    // the higher bits of u.
    for (int k = 0; k < 8; ++k) u |= static_cast<uint64_t>(static_cast<unsigned char>(bytes[i * 8 + k])) << (8 * k);
    std::memcpy(&values[i], &u, 8);
  }
  return values;
}

std::vector<double> numbered_triples(int width, int height) {
  std::vector<double> v;
  for (int p = 0; p < width * height; ++p) {
    v.push_back(p);
    // The channel ranges stay apart up to 1000 pixels; at p = 1000 the first channel would repeat
    // the 1000 that pixel 0 has in its second.
    v.push_back(1000 + p);
    v.push_back(2000 + p);
  }
  return v;
}

RunResult run_tool(const std::string& name, const std::vector<std::string>& args,
                   const std::string& cwd, uint64_t file_size_limit) {
  std::vector<std::string> argv{program_path(name)};
  argv.insert(argv.end(), args.begin(), args.end());
  if (file_size_limit == 0) return run_captured(argv, cwd);
  // The child inherits the limit and the ignored signal across exec; the
  // test itself writes no file while they are in force.
  struct rlimit old_limit;
  if (getrlimit(RLIMIT_FSIZE, &old_limit) != 0) throw std::runtime_error("getrlimit failed");
  struct rlimit limit = old_limit;
  // Lowering the soft limit alone lets the old one be set again afterwards without privileges.
  limit.rlim_cur = file_size_limit;
  void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit failed");
  RunResult result = run_captured(argv, cwd);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  return result;
}

std::string usage_out() {
  return std::string("To use this program, it is recommended to use the Kerlo interface.\n\n"
                     "For more information please check ") +
         KERLO_INFO_URL_FOR_TESTS + "\n";
}

std::string failure_report(const std::string& program, const std::string& line) {
  return program + ": " + line + "\n" + program + ": the input files are kept\n";
}

void expect_failures_keep_input(
    const std::string& program, const std::vector<double>& input,
    const std::vector<KeptInputCase>& cases,
    const std::function<std::vector<std::string>(const std::string&, const std::string&)>& args) {
  for (const KeptInputCase& k : cases) {
    TempDir dir;
    write_file(dir.file("plain.txt"), "x");
    std::vector<double> cut = input;
    if (k.input_values >= 0) {
      // A case with 0 values gets an empty file, which is not the same as -1, where no file
      // exists.
      cut.resize(static_cast<size_t>(k.input_values));
      write_values_file(dir.file("in.bin"), cut);
    }
    const RunResult r =
        run_tool(program, args(dir.path(), k.output), dir.path(), k.file_size_limit);
    EXPECT_EQ(r.status, 1) << k.name;
    EXPECT_EQ(r.out, "") << k.name;
    EXPECT_EQ(r.err, failure_report(program, k.message)) << k.name;
    EXPECT_EQ(list_dir(dir.path()), k.left) << k.name;
    if (k.input_values >= 0) {
      // Compared with cut, not input, since the file held only that many values.
      EXPECT_EQ(read_values_file(dir.file("in.bin")), cut) << k.name;
    }
  }
}
