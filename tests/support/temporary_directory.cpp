// SPDX-License-Identifier: MIT
#include "temporary_directory.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;

// A test may leave a directory that it made unreadable or unsearchable
// (root needs no rights, any other user does): its owner's rights come back
// before it goes. A failure here shows as the removal's own.
void give_back_rights(const fs::path& directory) {
  struct stat status {};
  if (lstat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return;
  if ((status.st_mode & S_IRWXU) != S_IRWXU) static_cast<void>(chmod(directory.c_str(), status.st_mode | S_IRWXU));
  std::error_code unreadable;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory, unreadable)) give_back_rights(entry.path());
}

void remove_tree(const fs::path& directory) {
  std::error_code error;
  fs::remove_all(directory, error);
  if (!error) return;
  give_back_rights(directory);
  fs::remove_all(directory, error);
}

// The guardian: reads notes "+PATH" (a directory made) and "-PATH" (removed),
// each ended by a zero byte, until the test's end closes the other end of
// the socket, and then removes what is left.
[[noreturn]] void guard(int notes) {
  std::set<std::string> left;
  std::string pending;
  char chunk[4096];
  for (;;) {
    const ssize_t got = read(notes, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(chunk, static_cast<std::size_t>(got));
    for (std::size_t end; (end = pending.find('\0')) != std::string::npos; pending.erase(0, end + 1)) {
      const std::string path = pending.substr(1, end - 1);
      if (pending[0] == '+') {
        left.insert(path);
      } else {
        left.erase(path);
      }
    }
  }
  for (const std::string& path : left) remove_tree(path);
  _exit(0);
}

// Keeps only the notes' end open, as descriptor 3: an end of a pipe of the
// test held here would keep its reader from ever seeing the pipe's end.
bool keep_only_notes(int notes) {
  const int quiet = open("/dev/null", O_RDWR);
  if (quiet < 0) return false;
  for (const int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (dup2(quiet, standard) < 0) return false;
  }
  if (dup2(notes, 3) < 0) return false;
  rlimit handles{};
  if (getrlimit(RLIMIT_NOFILE, &handles) != 0) return false;
  for (int handle = 4; handle < static_cast<int>(std::min<rlim_t>(handles.rlim_cur, 65536)); ++handle) close(handle);
  return true;
}

// ctest ends a test on its timeout with every process below it, so the
// guardian leaves that tree: its own session, and a parent that has gone.
// Gives the end of the socket that takes the notes, or -1 without a guardian.
int start_guardian() {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    if (close(ends[1]) != 0 || !keep_only_notes(ends[0]) || setsid() < 0) _exit(1);
    const pid_t guardian = fork();
    if (guardian == 0) guard(3);
    _exit(guardian > 0 ? 0 : 1);
  }
  close(ends[0]);
  int status = 0;
  while (child > 0 && waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    close(ends[1]);
    return -1;
  }
  return ends[1];
}

// One guardian for every directory of the process, started with the first.
// A guardian that has gone fails the send, without a SIGPIPE.
bool tell_guardian(char change, const fs::path& directory) {
  static const int notes = start_guardian();
  const std::string note = change + directory.string() + '\0';
  return notes >= 0 && send(notes, note.data(), note.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(note.size());
}

}  // namespace

temporary_directory::temporary_directory() : temporary_directory(std::filesystem::temp_directory_path()) {}

temporary_directory::temporary_directory(const std::filesystem::path& base) {
  std::string pattern = (base / "test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  path = pattern;
  if (!tell_guardian('+', path)) {
    remove_tree(path);
    throw std::runtime_error("no process would remove " + path.string() + " should the test die");
  }
}

temporary_directory::~temporary_directory() {
  // Files a test made read-only go too: the directory is the test's own.
  remove_tree(path);
  // A note that does not arrive only makes the guardian try the removal
  // once more at the test's end.
  static_cast<void>(tell_guardian('-', path));
}
