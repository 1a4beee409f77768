// SPDX-License-Identifier: MIT
// The real kivpack and vosket on a pseudo-terminal, standard input and
// output both, as a user at a terminal would run them: what a lone --help or
// --version answers (and that nothing else is read, written or asked of the
// terminal), and what vosket sends to a terminal that TERM does not name or
// names dumb, and with NO_COLOR. The answer of all three tools into a pipe
// that nobody reads any more is among them.

#include "child_process.h"
#include "file_bytes.h"
#include "pseudo_terminal.h"
#include "temporary_directory.h"
#include "version.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kivpack = KIVPACK_PATH;
const std::string vosket = VOSKET_PATH;
const std::string kivunpack = KIVUNPACK_PATH;
const std::string project_version(common::project_version);

// A small export list run: clear_line is left out, extra_fn added.
void write_inputs(const temporary_directory& directory) {
  write_file_bytes(directory / "IGNORE.TXT", "line\r\n");
  write_file_bytes(directory / "ALLEGRO.DEF",
                   "LIBRARY ALLEG\r\nEXPORTS\r\n; functions\r\n    draw_sprite @1\r\n  clear_line\r\n  clear\r\n");
  write_file_bytes(directory / "ADD.TXT", "; more\r\nextra_fn\r\n");
}

std::set<std::string> names_in(const temporary_directory& directory) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory.path))
    names.insert(entry.path().filename().string());
  return names;
}

struct terminal_run {
  child_end end;
  std::string output;
  std::set<std::string> names_after;  // what the directory holds afterwards
};

// Reads what the child writes to the terminal until it has closed it. A run
// that asks for a key is ended there: the output then shows the prompt.
std::string read_terminal(int main_side, pid_t child) {
  std::string output;
  char chunk[4096];
  for (;;) {
    const ssize_t got = read(main_side, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return output;  // EIO: the child's side is closed
    output.append(chunk, static_cast<std::size_t>(got));
    if (output.find("Hit any key") != std::string::npos) kill(child, SIGKILL);
  }
}

// Runs the program in a fresh directory, with the inputs there when asked.
terminal_run run_on_terminal(const std::string& program, const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment, bool inputs) {
  temporary_directory directory;
  if (inputs) write_inputs(directory);
  const pseudo_terminal_ends ends = open_pseudo_terminal(terminal_handling::raw);
  child_options options;
  options.program = program;
  options.arguments = arguments;
  options.directory = directory.path.string();
  options.environment = environment;
  options.output = ends.other_side;
  const int terminal = ends.other_side;
  options.setup = [terminal] {
    if (dup2(terminal, STDIN_FILENO) < 0) _exit(127);
  };
  const pid_t child = start_child(options);
  close(ends.other_side);
  terminal_run run;
  run.output = read_terminal(ends.main_side, child);
  close(ends.main_side);
  run.end = wait_for_child(child);
  run.names_after = names_in(directory);
  return run;
}

// The run with standard output into a pipe whose reader has already gone.
child_end run_into_closed_pipe(const std::string& program, const std::vector<std::string>& arguments) {
  temporary_directory directory;
  const pipe_ends pipe = open_pipe();
  close(pipe.read);
  child_options options;
  options.program = program;
  options.arguments = arguments;
  options.directory = directory.path.string();
  options.output = pipe.write;
  // As a shell starts it: SIGPIPE ends the process unless the tool says no.
  options.setup = [] { signal(SIGPIPE, SIG_DFL); };
  const pid_t child = start_child(options);
  close(pipe.write);
  return wait_for_child(child);
}

// What the same run writes to a pipe: the byte stream.
std::string stream_output(bool inputs) {
  temporary_directory directory;
  if (inputs) write_inputs(directory);
  child_options options;
  options.program = vosket;
  options.directory = directory.path.string();
  return run_child(options).output;
}

// The output without its colour and other character attribute sequences:
// CSI, parameters, "m".
std::string without_attributes(const std::string& output) {
  std::string kept;
  for (std::size_t at = 0; at < output.size();) {
    const std::size_t end = output.find_first_not_of("0123456789;", at + 2);
    if (output.compare(at, 2, "\x1b[") == 0 && end != std::string::npos && output[end] == 'm') {
      at = end + 1;
    } else {
      kept += output[at++];
    }
  }
  return kept;
}

enum class expected {
  help,         // the usage on standard output; nothing in the directory
  version,      // "TOOL version X"; nothing in the directory
  packs,        // the argument is ignored: output.kiv is made
  exports,      // the argument is ignored: ALLEGRO.EXP is made
  stream_form,  // byte for byte what a pipe gets, no escape byte, no key prompt
  no_colour,    // the terminal form without a single attribute sequence
  colours,      // the terminal form, colours and all
  refused,      // into a closed pipe: status 1, not the end by SIGPIPE
};

struct terminal_case {
  const char* label;
  const std::string* program;
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  bool inputs;
  expected outcome;
};

// Every run is on a terminal that TERM names unless the case says otherwise.
const terminal_case terminal_cases[] = {
    {"KivpackHelp", &kivpack, {"--help"}, {"TERM=xterm"}, true, expected::help},
    {"KivpackVersion", &kivpack, {"--version"}, {"TERM=xterm"}, true, expected::version},
    {"KivpackHelpWithMore", &kivpack, {"--help", "extra"}, {"TERM=xterm"}, true, expected::packs},
    {"KivpackShortHelp", &kivpack, {"-h"}, {"TERM=xterm"}, true, expected::packs},
    {"VosketHelp", &vosket, {"--help"}, {"TERM=xterm"}, true, expected::help},
    {"VosketHelpWithoutInputs", &vosket, {"--help"}, {"TERM=xterm"}, false, expected::help},
    {"VosketVersion", &vosket, {"--version"}, {"TERM=xterm"}, true, expected::version},
    {"VosketVersionAfterHelp", &vosket, {"--help", "--version"}, {"TERM=xterm"}, true, expected::exports},
    {"VosketTermUnset", &vosket, {}, {"TERM"}, true, expected::stream_form},
    {"VosketTermEmpty", &vosket, {}, {"TERM="}, true, expected::stream_form},
    {"VosketTermDumb", &vosket, {}, {"TERM=dumb"}, true, expected::stream_form},
    {"VosketTermDumbReport", &vosket, {}, {"TERM=dumb"}, false, expected::stream_form},
    {"VosketNoColor", &vosket, {}, {"TERM=xterm", "NO_COLOR=1"}, true, expected::no_colour},
    {"VosketNoColorEmpty", &vosket, {}, {"TERM=xterm", "NO_COLOR="}, true, expected::colours},
    {"KivpackHelpIntoAClosedPipe", &kivpack, {"--help"}, {}, false, expected::refused},
    {"KivpackVersionIntoAClosedPipe", &kivpack, {"--version"}, {}, false, expected::refused},
    {"VosketHelpIntoAClosedPipe", &vosket, {"--help"}, {}, false, expected::refused},
    {"VosketVersionIntoAClosedPipe", &vosket, {"--version"}, {}, false, expected::refused},
    {"KivunpackHelpIntoAClosedPipe", &kivunpack, {"--help"}, {}, false, expected::refused},
    {"KivunpackVersionIntoAClosedPipe", &kivunpack, {"--version"}, {}, false, expected::refused},
};

// Named by its label in the test's name.
void PrintTo(const terminal_case& c, std::ostream* out) {
  *out << c.label;
}

class OnATerminal : public testing::TestWithParam<terminal_case> {};

void expect_answer_alone(const terminal_case& c, const terminal_run& run) {
  EXPECT_EQ(run.end.exit_status, 0);
  EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << "an escape byte: the terminal was set up";
  const std::set<std::string> inputs{"ADD.TXT", "ALLEGRO.DEF", "IGNORE.TXT"};
  EXPECT_EQ(run.names_after, c.inputs ? inputs : std::set<std::string>{});
}

TEST_P(OnATerminal, AnswersOrDrawsAsTheCommandLineAndEnvironmentAsk) {
  const terminal_case& c = GetParam();
  if (c.outcome == expected::refused) {
    const child_end end = run_into_closed_pipe(*c.program, c.arguments);
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(end.exit_status, 1);
    return;
  }
  const terminal_run run = run_on_terminal(*c.program, c.arguments, c.environment, c.inputs);
  const std::string tool = c.program == &kivpack ? "kivpack" : "vosket";
  // What an ordinary run on this terminal sends, colours and all.
  const auto terminal_form = [&] { return run_on_terminal(vosket, {}, {"TERM=xterm", "NO_COLOR"}, true).output; };
  switch (c.outcome) {
    case expected::help:
      expect_answer_alone(c, run);
      EXPECT_TRUE(run.output.starts_with("Usage: " + tool + "\n")) << run.output;
      EXPECT_NE(run.output.find("current directory"), std::string::npos) << run.output;
      EXPECT_NE(run.output.find("any other argument is ignored"), std::string::npos) << run.output;
      break;
    case expected::version:
      expect_answer_alone(c, run);
      EXPECT_EQ(run.output, tool + " version " + project_version + "\n");
      break;
    case expected::packs:
      EXPECT_EQ(run.end.exit_status, 0);
      EXPECT_TRUE(run.output.starts_with("KIVPACK version")) << run.output;
      EXPECT_TRUE(run.names_after.contains("output.kiv"));
      break;
    case expected::exports:
      EXPECT_EQ(run.end.exit_status, 0);
      EXPECT_TRUE(run.names_after.contains("ALLEGRO.EXP"));
      break;
    case expected::stream_form:
      EXPECT_EQ(run.output, stream_output(c.inputs));
      EXPECT_EQ(run.output.find('\x1b'), std::string::npos);
      EXPECT_EQ(run.end.exit_status, c.inputs ? 0 : 1) << "a key prompt, or no end";
      break;
    case expected::no_colour: {
      EXPECT_NE(run.output.find("\x1b[?25l"), std::string::npos) << "not the terminal form";
      EXPECT_EQ(run.output, without_attributes(run.output));
      // All else is as on a terminal with colours.
      EXPECT_EQ(run.output, without_attributes(terminal_form()));
      break;
    }
    case expected::colours:
      EXPECT_NE(run.output, without_attributes(run.output));
      EXPECT_EQ(run.output, terminal_form());
      break;
    case expected::refused:
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, OnATerminal, testing::ValuesIn(terminal_cases),
                         [](const testing::TestParamInfo<terminal_case>& run) { return run.param.label; });

}  // namespace
