// SPDX-License-Identifier: MIT
#pragma once
// A pseudo-terminal for a test: the test keeps its main side and reads what
// a child process, which gets the other side as its terminal, writes there.

// How the terminal handles what passes through it.
enum class terminal_handling {
  raw,  // nothing: no echo, no line editing, bytes as written
  // A user's terminal (echo and line editing on) whose output still reaches
  // the test as the program wrote it, with no line ends of its own.
  user_input,
};

struct pseudo_terminal_ends {
  int main_side = -1;
  int other_side = -1;
};

// Both sides close on exec, and the caller closes them; throws when the
// system refuses one.
pseudo_terminal_ends open_pseudo_terminal(terminal_handling handling);
