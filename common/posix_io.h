// SPDX-License-Identifier: MIT
// The POSIX chores every tool repeats: a call retried while a signal cuts it
// short, a write that goes on until every byte is out, and random bytes. Only the tools'
// platform files use these; the logic above them never sees a handle.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace common {

// Repeats `call` while it fails with EINTR; gives its last result. Not for
// close, whose handle is gone on Linux even when it reports EINTR.
template <typename Call>
auto retry_interrupted(Call call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

// Writes all `count` bytes to `handle`; 0, or the reason the write stopped
// (ENOSPC when the system took nothing and gave no reason).
int write_all(int handle, const void* bytes, std::size_t count);
// write_all to standard output.
int write_standard_output(std::string_view bytes);

// Fills all `count` bytes from the system's random source, for names that
// nobody can foresee; 0, or the reason it gave none. Safe in a signal
// handler's company: it calls nothing but getrandom.
int fill_random(void* bytes, std::size_t count);

// The process's umask, which can only be read by setting it: set back at
// once, so call it while no other thread makes files.
unsigned current_umask();

// Gives each closed standard stream /dev/null. A closed stream's handle would
// otherwise be the next one a tool opens, and console lines meant for the
// user would land in the file opened there. True when standard output was
// one of them, for a tool whose output is its product.
bool reopen_closed_standard_streams();

}  // namespace common
