// SPDX-License-Identifier: MIT
#pragma once
// A tmux server of one test's own (its own socket, no configuration file),
// killed with the test, and the one pane of 80 by 25 that a person would
// look at.

#include <string>
#include <vector>

// What becomes of the pane when its program ends. A kept pane stays, with no
// note of the end, so that its screen and exit status can still be read.
enum class pane_at_end { closed, kept };

// The character set of the server; UTF-8 sets LANG for it, and so for the
// pane's programs, which otherwise get the test's own environment.
enum class pane_charset { inherited, utf8 };

struct tmux_session {
  explicit tmux_session(pane_charset charset = pane_charset::inherited);
  ~tmux_session();
  tmux_session(const tmux_session&) = delete;
  tmux_session& operator=(const tmux_session&) = delete;

  // Starts the pane on the program (a shell command) in the directory.
  bool start(const std::string& directory, const std::string& program, pane_at_end at_end = pane_at_end::closed) const;

  // What the tmux command given prints, such as "display -p '#{cursor_x}'".
  std::string ask(const std::string& arguments) const;

  // The pane's rows as they are shown.
  std::vector<std::string> rows() const;

  std::string socket;

 private:
  pane_charset charset_;

  std::string command(const std::string& arguments) const;
};
