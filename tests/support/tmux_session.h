// SPDX-License-Identifier: MIT
#pragma once
// A tmux server of one test's own (its own socket, no configuration file),
// killed with the test, and the one pane of 80 by 25 that a person would
// look at. The server is the test's own child, not a daemon: it ends when
// the test ends, however the test ends, and with it every pane's programs.
// (It ends with the thread that made it: make it on the test's own thread.)
//
// The pane outlives its program, so that the screen, the cursor and the
// terminal's modes can be read as the program left them. Its end is told
// through the pane itself, behind everything the program wrote: tmux draws
// a pane's bytes in order, so once the note has been read, all that came
// before it is on the screen. (A dead pane would not do: tmux hides its
// cursor, and may close it on its program's end before it has read the
// program's last bytes.)

#include "temporary_directory.h"

#include <sys/types.h>

#include <string>
#include <vector>

// The character set of the server; UTF-8 sets LC_ALL for it, and so for the
// pane's programs, which otherwise get the test's own environment.
enum class pane_charset { inherited, utf8 };

struct tmux_session {
  explicit tmux_session(pane_charset charset = pane_charset::inherited);
  ~tmux_session();
  tmux_session(const tmux_session&) = delete;
  tmux_session& operator=(const tmux_session&) = delete;

  // Starts the pane on the program (a shell command) in the directory; the
  // pane tells its end once the program has ended.
  bool start(const std::string& directory, const std::string& program) const;

  // Waits until the pane has told its end; gives the exit status of the
  // command before the note, or -1 when the pane is gone without one or the
  // test's time for waits is up (event_wait.h).
  int wait_for_end() const;

  // What the tmux command given prints, such as "display -p '#{cursor_x}'".
  std::string ask(const std::string& arguments) const;

  // The pane's rows as they are shown.
  std::vector<std::string> rows() const;

  // A shell command that tells the pane the exit status of the command
  // before it, without a mark on the screen, for a shell that the test
  // drives by keys.
  static const std::string end_note;

  // The server's socket, in a directory of its own.
  std::string socket;

 private:
  pane_charset charset_;
  temporary_directory place_;
  pid_t server_ = -1;  // -1 when the server could not be started

  std::string command(const std::string& arguments) const;
};
