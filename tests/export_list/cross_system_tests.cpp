// SPDX-License-Identifier: MIT
// vosket.exe under Wine beside vosket itself: under SOURCE_DATE_EPOCH the
// same inputs give the same export list and the same console bytes on both
// systems, also where the run ends in a fatal report.

#include "tool_launcher.h"
#include "vosket_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// The fixture's lines with DOS line ends, as vosket reads them.
std::string with_crlf(const std::string& lines) {
  std::string bytes;
  for (const char c : lines) bytes += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return bytes;
}

struct both_runs {
  run_result linux_run;
  run_result windows_run;
  std::string linux_list;
  std::string windows_list;
};

// The same inputs, written by `write_inputs`, run by each program in a
// directory of its own.
template <typename Write>
both_runs run_both(Write write_inputs) {
  const temporary_directory tools;
  // Under another name, so that it is not taken for the tool with a Windows form.
  const std::string linux_vosket = (tools / "vosket-linux").string();
  std::filesystem::copy_file(TOOL_PATH, linux_vosket);
  run_options options;
  options.environment = {"SOURCE_DATE_EPOCH=1000000000", "TZ=UTC"};
  both_runs runs;
  const auto run_in_own_directory = [&](run_result& run, std::string& list) {
    scratch_directory directory;
    write_inputs(directory);
    run = run_vosket(directory, options);
    list = directory.holds("ALLEGRO.EXP") ? directory.read("ALLEGRO.EXP") : "none";
  };
  run_in_own_directory(runs.windows_run, runs.windows_list);
  options.program = linux_vosket;
  options.environment = {"SOURCE_DATE_EPOCH=1000000000", "TZ=JST-9"};
  run_in_own_directory(runs.linux_run, runs.linux_list);
  return runs;
}

TEST(CrossSystem, SameInputsGiveTheSameExportListOnLinuxAndWindows) {
  SKIP_UNLESS_WINDOWS_TOOL("it compares the .exe with the Linux program");
  const both_runs runs = run_both([](const scratch_directory& directory) {
    directory.write("IGNORE.TXT", crlf_lines({"inflate", "_"}));
    directory.write("ALLEGRO.DEF", with_crlf(fixture("zlib.def")));
    directory.write("ADD.TXT", crlf_lines({"; added", "extra_one", " ;kept", ""}) +
                                   "last\x1A"
                                   "after");
  });
  EXPECT_EQ(runs.windows_run.exit_status, 0);
  EXPECT_EQ(runs.linux_run.exit_status, 0);
  EXPECT_EQ(runs.windows_run.output, runs.linux_run.output);
  EXPECT_TRUE(runs.windows_list == runs.linux_list) << "the export lists differ";
  EXPECT_NE(runs.windows_list.find("LIBEXPORT(deflate)\r\n"), std::string::npos);
}

TEST(CrossSystem, FatalReportIsTheSameOnLinuxAndWindows) {
  SKIP_UNLESS_WINDOWS_TOOL("it compares the .exe with the Linux program");
  const both_runs runs = run_both([](const scratch_directory& directory) {
    directory.write("IGNORE.TXT", crlf_lines({"blit"}));
    directory.write("ALLEGRO.DEF", crlf_lines({"LIBRARY EXAMPLE", "EXPORTS", "    first @1", "    draw_sprite @2"}));
  });
  EXPECT_EQ(runs.windows_run.output, runs.linux_run.output);
  EXPECT_NE(runs.windows_run.output.find("File not found in module VOSKET   at address"), std::string::npos);
  EXPECT_TRUE(runs.windows_list == runs.linux_list) << "the export lists differ";
}

}  // namespace
