// SPDX-License-Identifier: MIT
#include "command_line.h"

namespace kivunpack {
namespace {

// An option as given, and how many options came before it.
struct given_option {
  // Empty text means the option has not been given; the conflict checks test for that before they
  // compare anything.
  std::string text;
  std::size_t place = 0;
};

// What one pass over the arguments gathers. A non-empty result.error stops both the loop over the
// arguments and the loop over bundled letters, so the first error found is the one returned.
struct parse_state {
  parsed_command_line result;
  // Counts only what goes through note_option: the modes, -o, -n and -d. For "-q -d out -l" the
  // place of -d is 0 and that of -l is 1; only their order matters.
  std::size_t options_seen = 0;
  given_option mode_option;      // the option that chose the mode, once one did
  given_option existing_option;  // -o or -n, once one was given
  given_option target_option;    // -d, once it was given
  bool archive_given = false;
  bool excluding = false;  // -x came: every argument left is a MEMBER to leave out
};

given_option note_option(parse_state& state, std::string_view option) {
  return {std::string(option), state.options_seen++};
}

// Names the two in the order the user typed them, whichever way round the caller passes them: "-o
// -l" gives "-o and -l do not go together".
std::string do_not_go_together(const given_option& one, const given_option& other) {
  const bool in_order = one.place < other.place;
  return (in_order ? one : other).text + " and " + (in_order ? other : one).text + " do not go together";
}

void choose_mode(parse_state& state, run_mode mode, std::string_view option) {
  const given_option given = note_option(state, option);
  // The same mode twice is no conflict, so "-l -l" passes while "-l -t" is refused. The test on
  // the text keeps the mode that options starts with from counting as a choice.
  if (!state.mode_option.text.empty() && state.result.options.mode != mode)
    state.result.error = do_not_go_together(state.mode_option, given);
  state.mode_option = given;
  state.result.options.mode = mode;
}

void choose_existing(parse_state& state, bool replace, std::string_view option) {
  const given_option given = note_option(state, option);
  // Only -o against -n is refused; either one repeated is accepted.
  if (!state.existing_option.text.empty() && state.existing_option.text != option)
    state.result.error = do_not_go_together(state.existing_option, given);
  state.existing_option = given;
  (replace ? state.result.options.replace_files : state.result.options.keep_files) = true;
}

// -d is of use to extraction and --compare only, -o and -n to extraction.
void refuse_unused_options(parse_state& state) {
  // The mode is final only after the last argument, since -d or -o may stand before the option
  // that rules it out, as in "-d out -l". With both -d and -o unusable, -d is the one reported.
  const run_mode mode = state.result.options.mode;
  if (!state.target_option.text.empty() && mode != run_mode::extract && mode != run_mode::compare) {
    state.result.error = do_not_go_together(state.mode_option, state.target_option);
  } else if (!state.existing_option.text.empty() && mode != run_mode::extract) {
    state.result.error = do_not_go_together(state.mode_option, state.existing_option);
  }
}

// The value of an option letter: the rest of its argument, else the next
// argument, which `at` then moves on to. False when there is none.
bool take_value(const std::vector<std::string_view>& arguments, std::size_t& at, std::string_view rest,
                std::string& value) {
  // "-dout" and "-d out" give the same value. The next argument is taken whatever it looks like,
  // so "-d -l" names a directory "-l".
  if (!rest.empty()) {
    value = rest;
  } else if (at + 1 < arguments.size()) {
    // Moving `at` here keeps the loop in parse_command_line from reading the value again as an
    // operand or an option. An empty argument still counts as a value.
    value = arguments[++at];
  } else {
    return false;
  }
  return true;
}

// Each letter's position is its index in letter_modes: 't' is at 3, which is run_mode::test. A
// letter added here needs its mode at the same place there.
constexpr std::string_view mode_letters = "l10tp";
constexpr run_mode letter_modes[] = {run_mode::list, run_mode::bare_list, run_mode::nul_list, run_mode::test,
                                     run_mode::print};

// One argument of bundled single-letter options; `at` moves on past a
// value that -d or -O takes from the next argument.
void read_letters(parse_state& state, const std::vector<std::string_view>& arguments, std::size_t& at) {
  run_options& options = state.result.options;
  // The caller sends only arguments of two characters or more that start with '-', so at least one
  // letter is left.
  const std::string_view letters = arguments[at].substr(1);
  for (std::size_t i = 0; i < letters.size() && state.result.error.empty(); ++i) {
    const char letter = letters[i];
    const std::string option = std::string("-") + letter;
    if (const std::size_t mode = mode_letters.find(letter); mode != std::string_view::npos) {
      choose_mode(state, letter_modes[mode], option);
    } else if (letter == 'o' || letter == 'n') {
      choose_existing(state, letter == 'o', option);
    } else if (letter == 'L') {
      options.lower_case = true;
    } else if (letter == 'q') {
      options.quiet = true;
    } else if (letter == 'h') {
      options.mode = run_mode::help;
      return;
    } else if (letter == 'd') {
      state.target_option = note_option(state, option);
      // The value takes the rest of the bundle, so reading letters ends here: "-qdout" is -q and
      // the directory "out". When 'd' is the last letter, i + 1 equals the length, for which
      // substr gives an empty view and take_value turns to the next argument.
      if (!take_value(arguments, at, letters.substr(i + 1), options.target))
        state.result.error = "-d needs a directory";
      return;
    } else if (letter == 'O') {
      // take_value accepts an empty next argument, so emptiness is tested here as well.
      if (!take_value(arguments, at, letters.substr(i + 1), options.charset) || options.charset.empty())
        state.result.error = "-O needs a character set";
      return;
    } else if (letter == 'x') {
      state.excluding = true;
      if (i + 1 < letters.size()) options.excluded.emplace_back(letters.substr(i + 1));
      // "-xA" brings its own first MEMBER and may end the line; a bare -x needs at least one
      // argument after it, which take_operand then collects.
      if (options.excluded.empty() && at + 1 == arguments.size()) state.result.error = "-x needs a MEMBER";
      return;
    } else {
      state.result.error = "unknown option " + option;
    }
  }
}

// The first operand is the archive, every later one a MEMBER.
void take_operand(parse_state& state, std::string_view argument) {
  run_options& options = state.result.options;
  // Tested before archive_given: after -x even the first operand is a MEMBER to leave out, so the
  // archive has to be named earlier or options.archive keeps its initial value.
  if (state.excluding) {
    options.excluded.emplace_back(argument);
  } else if (state.archive_given) {
    options.members.emplace_back(argument);
  } else {
    // A flag, not a test for an empty name, so an archive given as "" still counts as given and
    // the next operand is a MEMBER.
    state.archive_given = true;
    options.archive = argument;
  }
}

}  // namespace

parsed_command_line parse_command_line(const std::vector<std::string_view>& arguments) {
  parse_state state;
  bool options_ended = false;
  for (std::size_t at = 0; at < arguments.size() && state.result.error.empty(); ++at) {
    const std::string_view argument = arguments[at];
    // Comes before every option test, so after "--" or -x even "--help" is an operand. A lone "-"
    // is one too, and the length test comes before argument[0] so that an empty argument is never
    // indexed.
    if (options_ended || state.excluding || argument == "-" || argument.size() < 2 || argument[0] != '-') {
      take_operand(state, argument);
    } else if (argument == "--") {
      options_ended = true;
    } else if (argument == "--help") {
      state.result.options.mode = run_mode::help;
    } else if (argument == "--version") {
      state.result.options.mode = run_mode::version;
    } else if (argument == "--compare") {
      // Goes through choose_mode like the letters, so "--compare -t" is refused just as "-l -t"
      // is.
      choose_mode(state, run_mode::compare, argument);
    } else if (argument.starts_with("--")) {
      // Has to come before read_letters, which would take the second '-' for an option letter.
      state.result.error = "unknown option " + std::string(argument);
    } else {
      read_letters(state, arguments, at);
    }
    // Help and version answer at once, whatever else is given.
    const run_mode mode = state.result.options.mode;
    // Returning from inside the loop leaves later arguments unread and passes by
    // refuse_unused_options, so "-d out --help" shows the help instead of a conflict.
    if (mode == run_mode::help || mode == run_mode::version) return {state.result.options, ""};
  }
  // Skipped after an error, which it could otherwise overwrite with a message about a conflict.
  if (state.result.error.empty()) refuse_unused_options(state);
  return state.result;
}

// The adjacent literals join into one string, so each line carries its own \n. Nothing ties this
// text to read_letters or parse_command_line: an option changed there must be changed here by
// hand.
std::string usage_text() {
  return "Usage: kivunpack [-l | -1 | -0 | -t | -p | --compare] [-o | -n] [-L] [-q]\n"
         "                 [-O CHARSET] [-d DIR] [ARCHIVE [MEMBER...]] [-x MEMBER...]\n"
         "Lists, checks, prints, compares or extracts a KIV archive: ARCHIVE,\n"
         "output.kiv when none is given, or standard input for -.\n"
         "\n"
         "  -l         list every entry, \"skipped\" before the path of what\n"
         "             extraction skips; nothing is written\n"
         "  -1         list one path a line, escaped as -l shows it, and nothing else\n"
         "  -0         list the paths as they are, each ended by a NUL (for xargs -0)\n"
         "  -t         read and check the whole archive, warning about what extraction\n"
         "             skips; nothing is written\n"
         "  -p         write the files' contents to standard output, and nothing else;\n"
         "             nothing is written to disk\n"
         "  --compare  compare the entries with the tree in DIR, reading only: a line\n"
         "             for each difference, then the counts\n"
         "  -o         replace existing files (links are left as they are)\n"
         "  -n         leave existing files as they are, without a warning\n"
         "  -L         extract names with A to Z as a to z\n"
         "  -q         extraction and -t print nothing on standard output\n"
         "  -O CHARSET the archive's names are in CHARSET (CP437, CP850, CP866...):\n"
         "             they are shown, compared and extracted in the user's\n"
         "             character set\n"
         "  -d DIR     extract into DIR, made when missing, not the current directory;\n"
         "             with --compare, the tree to compare with\n"
         "  MEMBER     a shell pattern (*, ?, [...]; * spans /) for the paths to take,\n"
         "             A to Z matching a to z; a directory brings all it holds\n"
         "  -x MEMBER  leave out what matches; every argument after -x is a MEMBER\n"
         "  --         end of the options: what follows is ARCHIVE and MEMBERs, even\n"
         "             where it starts with - (kivunpack -- output.kiv -NOTE.TXT)\n"
         "  -h, --help show this help\n"
         "  --version  show the version\n"
         "\n"
         "Exit status: 0 when everything was extracted, listed, checked, printed or\n"
         "matched; 1 when an entry was not extracted (for -l, -1, -0 and -t: would\n"
         "not be), a MEMBER is not in the archive, --compare found a difference, the\n"
         "archive is damaged, or standard output failed; 2 for a usage error.\n";
}

}  // namespace kivunpack
