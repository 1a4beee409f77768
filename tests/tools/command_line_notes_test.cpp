// SPDX-License-Identifier: MIT
// What the three tools say on standard error about their command line: an
// answer to --help or --version that standard output does not take, and
// kivpack's note that it packs the directory it is started in whatever
// arguments it is given.

#include "child_process.h"
#include "file_bytes.h"
#include "temporary_directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Runs the three programs as child processes and compares their exit status and standard error
// with exact texts. run_noting does each run in a given directory and returns how the child ended
// and what it wrote. The UnwrittenAnswer cases give a program an output that cannot take its
// answer. The KivpackArguments test packs one tree first without arguments, then with several
// argument lists, and holds each later run against the first.
const std::string kivpack = KIVPACK_PATH;
const std::string vosket = VOSKET_PATH;
const std::string kivunpack = KIVUNPACK_PATH;

// The output is filled only for output_to::pipe and stays empty otherwise; errors is filled for
// every kind of run.
struct noted_run {
  child_end end;
  std::string output;
  std::string errors;
};

enum class output_to { pipe, full_device, closed };

// Runs the program in `directory` in the C locale, standard error caught
// whole, standard output as asked.
noted_run run_noting(const std::string& program, const std::vector<std::string>& arguments,
                     const std::filesystem::path& directory, output_to output) {
  // A memory file has no reader to wait for, so a child that writes many errors cannot block as it
  // could on a full pipe.
  const int errors = memfd_create("errors", MFD_CLOEXEC);
  if (errors < 0) throw std::runtime_error("memfd_create failed");
  child_options options;
  options.program = program;
  options.arguments = arguments;
  options.directory = directory.string();
  // The C locale keeps the system's error texts in the English wording that the table expects, and
  // the same values in every run leave only the arguments to differ.
  options.environment = {"LC_ALL=C", "TZ=UTC", "SOURCE_DATE_EPOCH=1000000000", "TERM=dumb"};
  options.error_output = errors;
  noted_run run;
  if (output == output_to::pipe) {
    const child_run child = run_child(options);
    run.end = child.end;
    run.output = child.output;
  } else {
    // /dev/full opens normally but fails each write with ENOSPC; the closed case passes -1 on as
    // the child's output instead.
    const int full = output == output_to::full_device ? open("/dev/full", O_WRONLY | O_CLOEXEC) : -1;
    if (output == output_to::full_device && full < 0) throw std::runtime_error("cannot open /dev/full");
    options.output = full;
    const pid_t child = start_child(options);
    if (full >= 0) close(full);
    run.end = wait_for_child(child);
  }
  // The child wrote through the same open file, which moved the shared offset to the end; without
  // going back to 0 the read would find nothing.
  if (lseek(errors, 0, SEEK_SET) != 0) throw std::runtime_error("lseek failed");
  run.errors = read_to_end(errors);
  close(errors);
  return run;
}

// The label becomes part of the test's name, so it must be unique and hold only letters and
// digits.
struct answer_case {
  const char* label;
  const std::string* program;
  const char* tool;
  const char* argument;
  output_to output;
  const char* reason;
};

const answer_case answer_cases[] = {
    {"KivpackHelpIntoAFullDevice", &kivpack, "kivpack", "--help", output_to::full_device, "No space left on device"},
    {"KivpackVersionClosed", &kivpack, "kivpack", "--version", output_to::closed, "Bad file descriptor"},
    {"VosketHelpIntoAFullDevice", &vosket, "vosket", "--help", output_to::full_device, "No space left on device"},
    {"VosketVersionClosed", &vosket, "vosket", "--version", output_to::closed, "Bad file descriptor"},
    {"KivunpackHelpIntoAFullDevice", &kivunpack, "kivunpack", "--help", output_to::full_device,
     "No space left on device"},
    {"KivunpackVersionClosed", &kivunpack, "kivunpack", "--version", output_to::closed, "Bad file descriptor"},
};

// GoogleTest finds this by the argument's namespace and prints the label instead of the struct's
// raw bytes.
void PrintTo(const answer_case& c, std::ostream* out) {
  *out << c.label;
}

class UnwrittenAnswer : public testing::TestWithParam<answer_case> {};

TEST_P(UnwrittenAnswer, IsReportedOnStandardErrorWithStatusOne) {
  const answer_case& c = GetParam();
  temporary_directory directory;
  const noted_run run = run_noting(*c.program, {c.argument}, directory.path, c.output);
  EXPECT_EQ(run.end.signal, 0);
  EXPECT_EQ(run.end.exit_status, 1);
  // For the first row this is "kivpack: cannot write standard output: No space left on device" and
  // a line end.
  EXPECT_EQ(run.errors, std::string(c.tool) + ": cannot write standard output: " + c.reason + "\n");
  EXPECT_TRUE(std::filesystem::is_empty(directory.path)) << "an answer does nothing else";
}

INSTANTIATE_TEST_SUITE_P(Tools, UnwrittenAnswer, testing::ValuesIn(answer_cases),
                         [](const testing::TestParamInfo<answer_case>& run) { return run.param.label; });

// The same tree packed without arguments and with them: the console and the
// archive are the same, and only the runs with arguments get the note, once.
TEST(KivpackArguments, AreIgnoredWithOneNoteOnStandardError) {
  temporary_directory tree;
  write_file_bytes(tree / "A.TXT", "abc");
  std::filesystem::create_directory(tree / "mydir");
  write_file_bytes(tree / "mydir" / "B.TXT", "b");
  const noted_run plain = run_noting(kivpack, {}, tree.path, output_to::pipe);
  ASSERT_EQ(plain.end.exit_status, 0);
  EXPECT_EQ(plain.errors, "");
  const std::string archive = read_file_bytes(tree / "output.kiv");
  // An unreadable file reads as empty, so without this check a missing archive would equal another
  // missing one below.
  ASSERT_FALSE(archive.empty());
  // Here --help has a second argument behind it, and so counts as ignored, unlike the lone --help
  // of the table above.
  const std::vector<std::vector<std::string>> argument_lists = {
      {"mydir"}, {"-h"}, {"--help", "extra"}, {"a", "b", "c"}};
  for (const std::vector<std::string>& arguments : argument_lists) {
    const noted_run run = run_noting(kivpack, arguments, tree.path, output_to::pipe);
    EXPECT_EQ(run.end.exit_status, 0) << arguments[0];
    EXPECT_EQ(run.output, plain.output) << arguments[0];
    // The tree already holds output.kiv from the run before, so equal bytes also show that the
    // earlier archive was not packed.
    EXPECT_EQ(read_file_bytes(tree / "output.kiv"), archive) << arguments[0];
    EXPECT_EQ(run.errors,
              "kivpack: takes no arguments; it packs the directory it is started in, and the arguments are "
              "ignored\n")
        << arguments[0];
  }
}

}  // namespace
