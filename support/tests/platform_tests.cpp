/*
 * Exercises the system wrappers with real programs and real files in temporary folders. InDir
 * moves the process into such a folder, because run_program resolves its output file against the
 * current directory and the child inherits it. Calls that end the process run as death tests, in a
 * child process of their own.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

#include "support/platform.h"
#include "testsupport/testsupport.h"

namespace {

// Runs in the temporary folder and returns to the previous directory after.
class InDir {
 public:
  // previous_ is set in the initializer list, before the body changes directory.
  explicit InDir(const std::string& dir) : previous_(current_directory()) {
    enter_directory(dir, "test");
  }
  // Declare an InDir after its TempDir: locals are destroyed in reverse order, so the process
  // steps out of the folder before the TempDir goes.
  ~InDir() { enter_directory(previous_, "test"); }

 private:
  std::string previous_;
};

TEST(RunProgram, WordsReachTheChildAsPlainCharacters) {
  TempDir dir;
  InDir in(dir.path());
  const std::vector<std::string> words = {
      "a;touch injected", "$HOME", "`touch injected`", "x|touch injected", "*",
      "'quoted'", "\"double\"", "> redirected", "two  blanks", "ro=ri(1)*0.8;go=gi(1)*0.8",
  };
  // The child receives a backslash and an n, which printf itself turns into a line feed. It reuses
  // the format for every further argument, which gives one line per word.
  std::vector<std::string> argv = {"/usr/bin/printf", "%s\\n"};
  argv.insert(argv.end(), words.begin(), words.end());
  ASSERT_EQ(run_program(argv, "out.txt"), 0);

  std::string expected;
  for (const std::string& w : words) expected += w + "\n";
  EXPECT_EQ(read_file(dir.file("out.txt")), expected);
  // Had a shell read the words, files such as "injected" or "redirected" would be in the folder
  // too.
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"out.txt"});
}

TEST(RunProgram, OutputFileIsTruncatedAndChildRunsInCurrentDirectory) {
  TempDir dir;
  InDir in(dir.path());
  // Longer than the new output, so without truncation its tail would remain in the file.
  write_file(dir.file("listing.txt"), "a much longer earlier content\n");
  ASSERT_EQ(run_program({"/bin/pwd"}, "listing.txt"), 0);
  // getcwd gives the path with symbolic links resolved, which dir.path() need not be, so the
  // expected text comes from current_directory().
  EXPECT_EQ(read_file(dir.file("listing.txt")), current_directory() + "\n");
  EXPECT_EQ(run_program({"/bin/sh", "-c", "exit 3"}), 3);
}

TEST(RunProgram, MissingProgramIsReportedWithItsPath) {
  TempDir dir;
  InDir in(dir.path());
  testing::internal::CaptureStderr();
  // Nothing exists at bin/dcraw in the new folder, so the output file can be made and the start
  // itself is what fails.
  int status = run_program({dir.file("bin/dcraw"), "-i", "-v"}, "x.txt");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, -1);
  EXPECT_NE(err.find(dir.file("bin/dcraw")), std::string::npos) << err;
  EXPECT_NE(err.find("No such file or directory"), std::string::npos) << err;
}

// An output file that cannot be made is named as the failure, and the
// program does not run.
TEST(RunProgram, OutputFileThatCannotBeMadeIsReported) {
  TempDir dir;
  InDir in(dir.path());
  testing::internal::CaptureStderr();
  // Opening a file does not make its parent folder, so "missing/out.txt" fails. Had the child run,
  // it would have left ran.txt behind, which the empty listing rules out.
  int status = run_program({"/bin/sh", "-c", "echo ran > ran.txt"}, "missing/out.txt");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, -1);
  EXPECT_EQ(err, "cannot create missing/out.txt for /bin/sh: No such file or directory\n");
  EXPECT_TRUE(list_dir(dir.path()).empty());
}

TEST(Files, DeleteAndRenameReportTheSystemsReason) {
  TempDir dir;
  write_file(dir.file("a"), "1");
  EXPECT_TRUE(rename_file(dir.file("a"), dir.file("b")));
  EXPECT_TRUE(file_has_content(dir.file("b")));
  EXPECT_TRUE(delete_file(dir.file("b")));
  EXPECT_FALSE(file_has_content(dir.file("b")));

  testing::internal::CaptureStderr();
  // b was deleted above, so both calls fail for the same reason and their messages arrive in call
  // order.
  EXPECT_FALSE(delete_file(dir.file("b")));
  EXPECT_FALSE(rename_file(dir.file("b"), dir.file("c")));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error deleting file: No such file or directory\n"
            "Error renaming file: No such file or directory\n");
}

TEST(Paths, SeparatorAndOutsidePrograms) {
  EXPECT_EQ(with_trailing_separator("/work/shots"), "/work/shots/");
  EXPECT_EQ(with_trailing_separator("/work/shots/"), "/work/shots/");
  EXPECT_EQ(outside_program("/opt/kerlo", "pfilt"), "/opt/kerlo/bin/pfilt");
  // The root already ends in a separator, so none is doubled.
  EXPECT_EQ(outside_program("/", "dcraw"), "/bin/dcraw");
}

TEST(EnterDirectory, FailureEndsTheProgramAtOnce) {
  // The statement runs in a child process, so the exit with status 2 does not stop the test
  // program. The text is a pattern matched against the child's standard error.
  EXPECT_EXIT(enter_directory("/nonexistent/kerlo", "rawmerge"), testing::ExitedWithCode(2),
              "rawmerge: cannot enter directory '/nonexistent/kerlo': No such file or directory");
}

}  // namespace

namespace {

TEST(StartupDirectory, RemovedCurrentDirectoryEndsTheProgram) {
  // The child removes the directory it stands in, after which getcwd fails. The pattern ends
  // before the system's reason, so its wording does not matter.
  EXPECT_EXIT(
      {
        TempDir dir;
        enter_directory(dir.path(), "test");
        rmdir(dir.path().c_str());
        startup_directory("rawmerge");
      },
      testing::ExitedWithCode(2), "rawmerge: cannot take the current directory: ");
}

}  // namespace
