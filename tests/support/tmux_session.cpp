// SPDX-License-Identifier: MIT
#include "tmux_session.h"

#include "child_process.h"
#include "event_wait.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace {

// The note is the pane's title, which no test looks at otherwise.
constexpr std::string_view end_title = "ended ";

// The locale that the UTF-8 panes' programs get, whatever the test's is.
const std::vector<std::string> utf8_locale = {"LC_ALL=C.UTF-8", "LANGUAGE"};

bool has_ended(pid_t server) {
  int status = 0;
  pid_t waited;
  while ((waited = waitpid(server, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  return waited != 0;
}

}  // namespace

const std::string tmux_session::end_note = "printf \"\\033]2;ended %d\\007\" $?";

tmux_session::tmux_session(pane_charset charset) : charset_(charset) {
  socket = (place_ / "tmux").string();
  // A server that tmux would start as a daemon would outlive a test that
  // ctest ends on its timeout; this one dies with its parent, by SIGTERM,
  // which ends its panes' programs by SIGHUP.
  child_options options;
  options.program = "/bin/sh";
  options.arguments = {"-c", "exec tmux -D -S \"$0\" -f /dev/null", socket};
  options.directory = place_.path.string();
  if (charset == pane_charset::utf8) options.environment = utf8_locale;
  options.output = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t parent = getpid();
  options.setup = [parent] {
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(127);
  };
  if (options.output >= 0) {
    server_ = start_child(options);
    close(options.output);
  }
  // Ready once it answers; a server that has ended there is none.
  if (server_ > 0 && !wait_until(
                         [&] {
                           if (std::system(command("show-options -g exit-empty >/dev/null 2>&1").c_str()) == 0)
                             return true;
                           if (has_ended(server_)) server_ = -1;
                           return server_ < 0;
                         },
                         "the tmux server to answer", std::chrono::milliseconds(5))) {
    kill(server_, SIGTERM);
    while (waitpid(server_, nullptr, 0) < 0 && errno == EINTR) {
    }
    server_ = -1;
  }
}

tmux_session::~tmux_session() {
  if (server_ <= 0) return;
  // What kill-server does: the server ends its sessions and then itself.
  if (kill(server_, SIGTERM) != 0) return;
  int status = 0;
  while (waitpid(server_, &status, 0) < 0 && errno == EINTR) {
  }
}

std::string tmux_session::command(const std::string& arguments) const {
  // -N: should the server have gone, no command starts a daemon in its place.
  std::string tmux = charset_ == pane_charset::utf8 ? "LC_ALL=C.UTF-8 LANGUAGE= tmux -u" : "tmux";
  return tmux + " -N -S '" + socket + "' -f /dev/null " + arguments;
}

bool tmux_session::start(const std::string& directory, const std::string& program) const {
  if (server_ <= 0) return false;
  // The shell stays behind the note, so that the pane keeps what was drawn.
  const std::string pane_program = program + "; " + end_note + "; exec sleep infinity";
  return std::system(command("new-session -d -x 80 -y 25 -c '" + directory + "' '" + pane_program + "'").c_str()) == 0;
}

int tmux_session::wait_for_end() const {
  int status = -1;
  wait_until(
      [&] {
        const std::string title = ask("display -p '#{pane_title}'");
        if (title.starts_with(end_title))
          std::from_chars(title.data() + end_title.size(), title.data() + title.size(), status);
        return title.empty() || title.starts_with(end_title);
      },
      "the pane's program to end", std::chrono::milliseconds(10));
  return status;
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
