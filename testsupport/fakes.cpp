/*
 * Writes shell scripts that stand in for command-line programs and later parses what they
 * recorded. install_recording_fake turns its cases into one script, and running that script
 * appends a length-prefixed record, which read_calls decodes for the public readers. Script text
 * and parser share one record format, so a change to either needs the same change in the other.
 * StartupDir fills bin/ with links to the built programs, and fake() then swaps a link for a
 * script.
 */
#include "testsupport/fakes.h"

#include <filesystem>
#include <stdexcept>

#include "support/numtext.h"

namespace fs = std::filesystem;

namespace {

// An embedded quote closes the quoting, is escaped and reopens it: it's becomes 'it'\''s', and an
// empty text becomes ''.
std::string shell_quote(const std::string& text) {
  std::string q = "'";
  for (char c : text) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

// leave_as with "{last}" and "{last_stem}" as shell expansions, the rest quoted.
std::string shell_name(const std::string& pattern) {
  std::string out, literal;
  size_t i = 0;
  // Pieces are written side by side, which the shell joins into one word: a{last}.ppm gives
  // 'a'"$last"'.ppm'.
  auto flush = [&] {
    if (!literal.empty()) out += shell_quote(literal);
    literal.clear();
  };
  while (i < pattern.size()) {
    if (pattern.compare(i, 11, "{last_stem}") == 0) {
      flush();
      out += "\"$stem\"";
      i += 11;
    } else if (pattern.compare(i, 6, "{last}") == 0) {
      flush();
      out += "\"$last\"";
      i += 6;
    } else {
      literal += pattern[i++];
    }
  }
  flush();
  return out.empty() ? "''" : out;
}

// Reads "<length>\n<bytes>\n" at pos.
std::string read_counted(const std::string& text, size_t& pos, const std::string& file) {
  size_t end = text.find('\n', pos);
  if (end == std::string::npos) throw std::runtime_error("malformed record " + file);
  size_t length = static_cast<size_t>(string_to_int(text.substr(pos, end - pos)));
  pos = end + 1;
  // The closing line end must lie inside the text, so a record cut short throws instead of
  // yielding a partial value.
  if (pos + length + 1 > text.size() || text[pos + length] != '\n') {
    throw std::runtime_error("malformed record " + file);
  }
  std::string value = text.substr(pos, length);
  pos += length + 1;
  return value;
}

struct Call {
  std::string dir;
  std::vector<std::string> argv;
};

std::vector<Call> read_calls(const std::string& record_file) {
  std::vector<Call> calls;
  if (!file_exists(record_file)) return calls;
  std::string text = read_file(record_file);
  size_t pos = 0;
  while (pos < text.size()) {
    // "call <argc>\n", the directory, then argc + 1 arguments ($0 first).
    size_t end = text.find('\n', pos);
    if (text.compare(pos, 5, "call ") != 0 || end == std::string::npos) {
      throw std::runtime_error("malformed record " + record_file);
    }
    int argc = string_to_int(text.substr(pos + 5, end - pos - 5));
    pos = end + 1;
    Call call;
    call.dir = read_counted(text, pos, record_file);
    // argc is the shell's $#, which leaves out $0: a call with two arguments has three values to
    // read.
    for (int i = 0; i <= argc; ++i) call.argv.push_back(read_counted(text, pos, record_file));
    calls.push_back(call);
  }
  return calls;
}

}  // namespace

void install_recording_fake(const std::string& bin_dir, const std::string& name,
                            const std::string& record_file, const std::vector<FakeCase>& cases) {
  std::string script_path = bin_dir + "/" + name;
  // LC_ALL=C makes ${#a} count bytes, as read_counted does. The x printed after pwd keeps $(...)
  // from stripping line ends that belong to the directory name; ${d%?x} then removes it with pwd's
  // own line end. Recording precedes the cases, so a call that matches none is still recorded.
  std::string script =
      "#!/bin/sh\n"
      "# Recording fake made by a test: appends its current directory and argument\n"
      "# vector (each as length, line end, bytes, line end) to the record file.\n"
      "LC_ALL=C\nexport LC_ALL\n"
      "{\n"
      "  printf 'call %s\\n' \"$#\"\n"
      "  d=$(pwd; echo x); d=${d%?x}\n"
      "  printf '%s\\n%s\\n' \"${#d}\" \"$d\"\n"
      "  for a in \"$0\" \"$@\"; do printf '%s\\n%s\\n' \"${#a}\" \"$a\"; done\n"
      "} >> " + shell_quote(record_file) + "\n"
      "last=\nfor a in \"$@\"; do last=$a; done\n"
      "stem=${last%.*}\n"
      "has() { w=$1; shift; for a in \"$@\"; do [ \"$a\" = \"$w\" ] && return 0; done; return 1; }\n";
  // Remove first: writing through a link would overwrite the real program.
  std::error_code ec;
  fs::remove(script_path, ec);
  for (size_t i = 0; i < cases.size(); ++i) {
    const FakeCase& c = cases[i];
    // has compares whole arguments, so -i does not match -iv. The exit that ends each block makes
    // the first matching case win.
    script += c.when_arg.empty() ? "if true; then\n" : "if has " + shell_quote(c.when_arg) + " \"$@\"; then\n";
    if (c.stdout_from_last_arg) {
      script += "  cat -- \"$last\"\n";
    } else if (!c.stdout_bytes.empty()) {
      // Shell strings cannot hold null bytes, so the output goes through a side file. The case
      // index keeps the files apart: case 0 of dcraw uses .dcraw.out0.
      std::string out_file = bin_dir + "/." + name + ".out" + intToString(static_cast<int>(i));
      write_file(out_file, c.stdout_bytes);
      script += "  cat -- " + shell_quote(out_file) + "\n";
    }
    if (!c.leave_from.empty()) {
      script += "  cp -- " + shell_quote(c.leave_from) + " ./" + shell_name(c.leave_as) + "\n";
    }
    script += "  exit " + intToString(c.exit_status) + "\nfi\n";
  }
  script += "exit 0\n";
  write_file(script_path, script);
  fs::permissions(script_path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
}

std::vector<std::vector<std::string>> read_recorded_calls(const std::string& record_file) {
  std::vector<std::vector<std::string>> result;
  for (const Call& c : read_calls(record_file)) result.push_back(c.argv);
  return result;
}

std::vector<std::string> read_recorded_dirs(const std::string& record_file) {
  std::vector<std::string> result;
  for (const Call& c : read_calls(record_file)) result.push_back(c.dir);
  return result;
}

std::string join_words(const std::vector<std::string>& words) {
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) text += ' ';
    text += words[i];
  }
  return text;
}

StartupDir::StartupDir() {
  make_dir(bin());
  make_dir(work());
  std::vector<std::string> names = {"dcraw", "dcraw_emu", "pfilt", "pcomb", "pvalue"};
  std::string build_bin = build_dir() + "/bin";
  if (fs::is_directory(build_bin)) {
    for (const std::string& n : list_dir(build_bin)) names.push_back(n);
  }
  for (const std::string& n : names) {
    std::error_code ec;
    // Skips names that are both in the fixed list and in the build folder, since creating a link
    // twice would throw. is_symlink looks at the link itself, so one without a target counts too.
    if (fs::is_symlink(bin() + "/" + n, ec)) continue;
    fs::create_symlink(build_bin + "/" + n, bin() + "/" + n);
  }
}

// A second fake of the same name replaces the script but keeps the record file, so calls() then
// returns the calls of both.
void StartupDir::fake(const std::string& name, const std::vector<FakeCase>& cases) {
  install_recording_fake(bin(), name, record_of(name), cases);
}

std::vector<std::vector<std::string>> StartupDir::calls(const std::string& name) const {
  return read_recorded_calls(record_of(name));
}
