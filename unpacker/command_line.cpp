// SPDX-License-Identifier: MIT
#include "command_line.h"

namespace kivunpack {
namespace {

struct parse_state {
  parsed_command_line result;
  bool mode_given = false;
  bool archive_given = false;
};

void choose_mode(parse_state& state, run_mode mode) {
  if (state.mode_given && state.result.options.mode != mode) state.result.error = "-l and -t do not go together";
  state.mode_given = true;
  state.result.options.mode = mode;
}

// One argument of bundled single-letter options; `at` moves on past a
// directory that -d takes from the next argument.
void read_letters(parse_state& state, const std::vector<std::string_view>& arguments, std::size_t& at) {
  const std::string_view letters = arguments[at].substr(1);
  for (std::size_t i = 0; i < letters.size() && state.result.error.empty(); ++i) {
    switch (letters[i]) {
      case 'l':
        choose_mode(state, run_mode::list);
        break;
      case 't':
        choose_mode(state, run_mode::test);
        break;
      case 'o':
        state.result.options.replace_files = true;
        break;
      case 'h':
        state.result.options.mode = run_mode::help;
        return;
      case 'd':
        if (i + 1 < letters.size()) {
          state.result.options.target = letters.substr(i + 1);
        } else if (at + 1 < arguments.size()) {
          state.result.options.target = arguments[++at];
        } else {
          state.result.error = "-d needs a directory";
        }
        return;
      default:
        state.result.error = "unknown option -" + std::string(1, letters[i]);
    }
  }
}

void take_archive(parse_state& state, std::string_view argument) {
  if (state.archive_given) state.result.error = "one archive at a time";
  state.archive_given = true;
  state.result.options.archive = argument;
}

}  // namespace

parsed_command_line parse_command_line(const std::vector<std::string_view>& arguments) {
  parse_state state;
  bool options_ended = false;
  for (std::size_t at = 0; at < arguments.size() && state.result.error.empty(); ++at) {
    const std::string_view argument = arguments[at];
    if (options_ended || argument == "-" || argument.size() < 2 || argument[0] != '-') {
      take_archive(state, argument);
    } else if (argument == "--") {
      options_ended = true;
    } else if (argument == "--help") {
      state.result.options.mode = run_mode::help;
    } else if (argument == "--version") {
      state.result.options.mode = run_mode::version;
    } else if (argument.starts_with("--")) {
      state.result.error = "unknown option " + std::string(argument);
    } else {
      read_letters(state, arguments, at);
    }
    // Help and version answer at once, whatever else is given.
    const run_mode mode = state.result.options.mode;
    if (mode == run_mode::help || mode == run_mode::version) return {state.result.options, ""};
  }
  return state.result;
}

std::string usage_text() {
  return "Usage: kivunpack [-l | -t] [-o] [-d DIR] [ARCHIVE]\n"
         "Lists, checks or extracts a KIV archive: ARCHIVE, output.kiv when none is\n"
         "given, or standard input for -.\n"
         "\n"
         "  -l         list every entry, \"skipped\" before the path of what\n"
         "             extraction skips; nothing is written\n"
         "  -t         read and check the whole archive, warning about what extraction\n"
         "             skips; nothing is written\n"
         "  -o         replace existing files (links are left as they are)\n"
         "  -d DIR     extract into DIR, made when missing, not the current directory\n"
         "  -h, --help show this help\n"
         "  --version  show the version\n"
         "\n"
         "Exit status: 0 when everything was extracted, listed or checked; 1 when an\n"
         "entry was not extracted (for -l and -t: would not be), the archive is\n"
         "damaged, or standard output failed; 2 for a usage error.\n";
}

}  // namespace kivunpack
