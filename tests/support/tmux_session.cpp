// SPDX-License-Identifier: MIT
#include "tmux_session.h"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace {

std::string unique_socket() {
  return "test-" + std::to_string(getpid()) + "-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

// The note is the pane's title, which no test looks at otherwise.
constexpr std::string_view end_title = "ended ";

}  // namespace

const std::string tmux_session::end_note = "printf \"\\033]2;ended %d\\007\" $?";

tmux_session::tmux_session(pane_charset charset) : socket(unique_socket()), charset_(charset) {}

tmux_session::~tmux_session() {
  // A server that has already ended with its last pane is no failure here.
  [[maybe_unused]] const int status = std::system(command("kill-server 2>/dev/null").c_str());
}

std::string tmux_session::command(const std::string& arguments) const {
  std::string tmux = charset_ == pane_charset::utf8 ? "LANG=C.UTF-8 tmux -u" : "tmux";
  return tmux + " -L " + socket + " -f /dev/null " + arguments;
}

bool tmux_session::start(const std::string& directory, const std::string& program) const {
  // The shell stays behind the note, so that the pane keeps what was drawn.
  const std::string pane_program = program + "; " + end_note + "; exec sleep infinity";
  return std::system(command("new-session -d -x 80 -y 25 -c '" + directory + "' '" + pane_program + "'").c_str()) == 0;
}

int tmux_session::wait_for_end() const {
  for (;;) {
    const std::string title = ask("display -p '#{pane_title}'");
    if (title.empty()) return -1;
    if (title.starts_with(end_title)) {
      int status = -1;
      std::from_chars(title.data() + end_title.size(), title.data() + title.size(), status);
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string tmux_session::ask(const std::string& arguments) const {
  std::string answer;
  if (FILE* pipe = popen(command(arguments).c_str(), "r")) {
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) answer.append(chunk, got);
    pclose(pipe);
  }
  return answer;
}

std::vector<std::string> tmux_session::rows() const {
  std::vector<std::string> rows;
  std::istringstream in(ask("capture-pane -p"));
  for (std::string row; std::getline(in, row);) rows.push_back(row);
  return rows;
}
