// SPDX-License-Identifier: MIT
// -1 and -0 on the real binary, read back by a shell script: one path a
// line escaped as -l escapes it, or the raw bytes of each path ended by a
// NUL for xargs -0; what extraction skips is left out with a warning on
// standard error, as -t gives it, and the status says so; nothing else is
// printed.
#include "file_bytes.h"
#include "temporary_directory.h"
#include "tool_launcher.h"
#include "unpack_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each path that the script read, between < and >, one a line, then the
// status of kivunpack; -0's bytes are shown by od too. The script is given
// the words that start kivunpack.
const char* const read_lines =
    "\"$0\" \"$@\" -1 a.kiv >paths; status=$?; "
    "while IFS= read -r path; do printf '<%s>\\n' \"$path\"; done <paths; echo \"status $status\"";
const char* const read_nul_ended =
    "\"$0\" \"$@\" -0 a.kiv >paths; status=$?; "
    "xargs -0 sh -c 'for path; do printf \"<%s>\\n\" \"$path\"; done' x <paths; "
    "od -An -c <paths | tr -s ' \\n' ' '; echo; echo \"status $status\"";

tool_run run_script(const std::filesystem::path& dir, const char* script) {
  tool_options shell;
  shell.program = "/bin/sh";
  const tool_command kivunpack = command_for_tool(TOOL_PATH);
  std::vector<std::string> arguments = {"-c", script, kivunpack.program};
  arguments.insert(arguments.end(), kivunpack.arguments.begin(), kivunpack.arguments.end());
  // Windows takes the names as UTF-8 only when asked to.
  if (windows_tools_under_test()) arguments.insert(arguments.end(), {"-O", "UTF-8"});
  return run_tool(dir, arguments, shell);
}

TEST(PathLists, AScriptReadsBackEveryPath) {
  // What both hosts skip, and what Windows skips besides: a name with a
  // quote, and one that is no UTF-8 (which keeps its bytes, with a word).
  const std::string plain_rules =
      "kivunpack: \"D\xC3\xA9J\xC3\x80/two\\012lines\" is not a plain name; extraction skips it (record at offset "
      "131)\n"
      "kivunpack: \"../\" is not a plain name; extraction skips it with all it holds (record at offset 154)\n";
  const std::string left_out =
      per_system(plain_rules,
                 "kivunpack: \"D\xC3\xA9J\xC3\x80/a \\\"quoted\\\" name\" holds a character that Windows does not "
                 "allow in a name; extraction skips it (record at offset 84)\n"
                 "kivunpack: \"D\xC3\xA9J\xC3\x80/LATIN\\351\" does not convert from UTF-8; its bytes are kept\n"
                 "kivunpack: \"D\xC3\xA9J\xC3\x80/LATIN\\351\" is not in a character set that Windows names can be "
                 "in; extraction skips it (record at offset 112)\n" +
                     plain_rules);
  temporary_directory dir;
  write_file_bytes(dir / "a.kiv", archive_start() + file_record("READ ME.TXT", "r") +
                                      directory_start("D\xC3\xA9J\xC3\x80") + file_record("a \"quoted\" name", "q") +
                                      file_record("LATIN\xE9", "l") + file_record("two\nlines", "t") + directory_end +
                                      directory_start("..") + file_record("UP", "u") + directory_end + archive_end);
  const tool_run lines = run_script(dir.path, read_lines);
  // Windows holds no name with a quote or that is no UTF-8: -1 and -0
  // leave them out, as extraction skips them.
  EXPECT_EQ(lines.output,
            per_system("<READ ME.TXT>\n<D\xC3\xA9J\xC3\x80/>\n<D\xC3\xA9J\xC3\x80/a \\\"quoted\\\" name>\n"
                       "<D\xC3\xA9J\xC3\x80/LATIN\\351>\nstatus 1\n",
                       "<READ ME.TXT>\n<D\xC3\xA9J\xC3\x80/>\nstatus 1\n"));
  EXPECT_EQ(lines.errors, left_out);
  const tool_run nul_ended = run_script(dir.path, read_nul_ended);
  EXPECT_EQ(
      nul_ended.output,
      per_system("<READ ME.TXT>\n<D\xC3\xA9J\xC3\x80/>\n<D\xC3\xA9J\xC3\x80/a \"quoted\" name>\n"
                 "<D\xC3\xA9J\xC3\x80/LATIN\xE9>\n"
                 " R E A D M E . T X T \\0 D 303 251 J 303 200 / \\0 D 303 251 J 303 200 / a \" q u o t e d \" n a m "
                 "e \\0 D 303 251 J 303 200 / L A T I N 351 \\0 \nstatus 1\n",
                 "<READ ME.TXT>\n<D\xC3\xA9J\xC3\x80/>\n"
                 " R E A D M E . T X T \\0 D 303 251 J 303 200 / \\0 \nstatus 1\n"));
  EXPECT_EQ(nul_ended.errors, left_out);
}

}  // namespace
