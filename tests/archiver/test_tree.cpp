// SPDX-License-Identifier: MIT
#include "test_tree.h"

#include "child_process.h"
#include "pseudo_terminal.h"
#include "tool_launcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// The message ends in the text of errno as it stands when the check runs, so a failed system call
// ends the test naming both the call and its cause.
void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The end of standard output that the test keeps, and the one that the
// child gets; -1 where there is none.
struct output_ends {
  int ours = -1;
  int child = -1;
};

// Raw mode, so that the test sees the bytes kivpack wrote and no line
// ends of the terminal's own.
int open_terminal(int& other_side) {
  const pseudo_terminal_ends ends = open_pseudo_terminal(terminal_handling::raw);
  other_side = ends.other_side;
  return ends.main_side;
}

// For a closed stream both ends stay -1; a terminal gives a raw pseudo-terminal, and the remaining
// kinds start from a pipe.
output_ends make_output(output_to output) {
  output_ends ends;
  if (output == output_to::terminal) {
    ends.ours = open_terminal(ends.child);
  } else if (output != output_to::closed_stream) {
    const pipe_ends made = open_pipe();
    ends.ours = made.read;
    ends.child = made.write;
    // With the read end gone before the child starts, its very first write already meets a pipe
    // without a reader.
    if (output == output_to::closed_pipe) {
      close(ends.ours);
      ends.ours = -1;
    }
  }
  return ends;
}

child_options kivpack_in(const fs::path& dir, const run_options& options, int output) {
  child_options child;
  const tool_command command = command_for_tool(options.program.string());
  child.program = command.program;
  child.directory = dir.string();
  child.arguments = command.arguments;
  // The launcher's own arguments come first, since they belong to the program that is started;
  // those of the test follow them.
  child.arguments.insert(child.arguments.end(), options.arguments.begin(), options.arguments.end());
  child.environment = options.environment;
  child.environment.push_back("TZ=" + options.time_zone);
  if (options.file_size_limit) child.soft_limits.emplace_back(RLIMIT_FSIZE, *options.file_size_limit);
  if (options.open_files_limit) child.soft_limits.emplace_back(RLIMIT_NOFILE, *options.open_files_limit);
  if (options.stack_limit) child.soft_limits.emplace_back(RLIMIT_STACK, *options.stack_limit);
  child.output = output;
  // An ignored signal stays ignored across exec, so without the reset a suite started under nohup
  // would hand its ignored SIGHUP on to kivpack. A pending alarm survives exec too; SIGALRM is 14
  // on Linux, so a run it ends has status 142.
  child.setup = [] {
    for (const int signal_number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) signal(signal_number, SIG_DFL);
    alarm(60);  // a run that waits on a special file ends the test, not the suite
  };
  return child;
}

}  // namespace

// Sets the access time along with the modification time, both to a whole second. With no flags
// given, a symbolic link is followed and its target gets the times.
void set_mtime(const fs::path& path, std::time_t mtime) {
  const timespec times[2] = {{mtime, 0}, {mtime, 0}};
  check(utimensat(AT_FDCWD, path.c_str(), times, 0) == 0, "utimensat " + path.string());
}

// A std::tm counts years from 1900 and months from 0, so 1 January 2001 is stored as year 101,
// month 0. The weekday and the day of the year are not worked out and stay 0.
std::tm calendar_time(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

void make_fifo(const fs::path& path) {
  check(mkfifo(path.c_str(), 0644) == 0, "mkfifo " + path.string());
}

void make_socket(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The strict comparison leaves room for the null byte that strcpy adds.
  check(path.string().size() < sizeof address.sun_path, "socket path too long");
  std::strcpy(address.sun_path, path.c_str());
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  check(sock >= 0, "socket");
  const bool bound = bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  // The socket's name stays in the directory after the close, and that entry is all that is wanted
  // here.
  close(sock);
  check(bound, "bind " + path.string());
}

std::vector<std::string> listing_order(const fs::path& dir, listing_dots dots) {
  DIR* stream = opendir(dir.c_str());
  check(stream != nullptr, "opendir " + dir.string());
  std::vector<std::string> names;
  while (const dirent* entry = readdir(stream)) {
    const std::string name = entry->d_name;
    const bool dot = name == "." || name == "..";
    // Leaving out output.kiv makes a listing taken after a run equal to one taken before it. The
    // match is exact, so OUTPUT.KIV is kept.
    if ((!dot || dots == listing_dots::kept) && name != "output.kiv") names.push_back(name);
  }
  closedir(stream);
  return names;
}

std::vector<std::string> tool_listing_order(const fs::path& dir) {
  std::vector<std::string> names = listing_order(dir);
  if (!windows_tools_under_test()) return names;
  // Windows lists a directory as its file system keeps it (Wine too): in
  // the order of the names with their letters in upper case.
  const auto upper = [](std::string name) {
    // Only ASCII letters change; the bytes of a UTF-8 sequence are compared as they stand.
    for (char& c : name)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return name;
  };
  std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
    const std::string upper_a = upper(a);
    const std::string upper_b = upper(b);
    // Upper case matters for characters between the two alphabets: _under.txt sorts behind
    // zeta.txt, as _ is 5F and Z is 5A. Names equal in upper case fall back to their bytes, which
    // puts B.TXT before b.txt.
    return upper_a != upper_b ? upper_a < upper_b : a < b;
  });
  return names;
}

started_run start_kivpack(const fs::path& dir, const run_options& options) {
  const output_ends ends = make_output(options.output);
  const pid_t child = start_child(kivpack_in(dir, options, ends.child));
  // The child must hold the only write end, or read_to_end would wait for an end of file that
  // never comes.
  if (ends.child >= 0) close(ends.child);
  return {child, ends.ours};
}

// Takes over the descriptor and the process of a started run, so it is called once for each.
run_result finish_kivpack(const fs::path& dir, const started_run& run) {
  run_result result;
  if (run.output >= 0) {
    // Reading comes before waiting: a child that writes more than a pipe holds would block, and
    // neither side would go on.
    result.output = read_to_end(run.output);
    close(run.output);
  }
  const child_end end = wait_for_child(run.pid);
  // As in a shell, death by a signal reads as 128 plus its number, so SIGTERM (15) gives 143.
  result.status = end.signal != 0 ? 128 + end.signal : end.exit_status;
  if (fs::is_regular_file(dir / "output.kiv")) result.archive = read_file_bytes(dir / "output.kiv");
  return result;
}

run_result run_kivpack(const fs::path& dir, const run_options& options) {
  return finish_kivpack(dir, start_kivpack(dir, options));
}

namespace {

// True when `options` can run a program at all: root may lack the right to
// switch users (in a container, say).
bool can_switch(const run_options& options) {
  child_options probe;
  probe.program = options.program.string();
  probe.directory.assign(1, '/');                                                  // a place every user may enter
  // Relies on switching_to putting the program last; /bin/true then takes its place behind the
  // same switches.
  probe.arguments.assign(options.arguments.begin(), options.arguments.end() - 1);  // all but kivpack
  probe.arguments.emplace_back("/bin/true");
  return wait_for_child(start_child(probe)).exit_status == 0;
}

// Prefers setpriv, which takes any number and uses it for user and group alike. The runuser
// command names its user, so it serves only when the id is that of nobody.
std::optional<run_options> switching_to(unsigned id, const fs::path& program) {
  run_options options;
  if (access("/usr/bin/setpriv", X_OK) == 0) {
    const std::string user = std::to_string(id);
    options.program = "/usr/bin/setpriv";
    options.arguments = {"--reuid=" + user, "--regid=" + user, "--clear-groups", program.string()};
    return options;
  }
  for (const char* runuser : {"/usr/sbin/runuser", "/sbin/runuser"}) {
    if (id != nobody || access(runuser, X_OK) != 0) continue;
    options.program = runuser;
    options.arguments = {"-u", "nobody", "--", program.string()};
    return options;
  }
  return std::nullopt;
}

}  // namespace

// Gives nothing when the test is not root, when neither switching program is there, or when a
// trial switch fails. The directory `tool` is opened to all users and holds a copy of kivpack,
// which later calls reuse.
std::optional<run_options> as_user(const fs::path& tool, unsigned id) {
  if (geteuid() != 0) return std::nullopt;  // only root may become another user
  check(chmod(tool.c_str(), 0755) == 0, "chmod " + tool.string());
  const fs::path copy = tool / "kivpack";
  if (!fs::exists(copy)) fs::copy_file(TOOL_PATH, copy);
  std::optional<run_options> options = switching_to(id, copy);
  if (options && !can_switch(*options)) return std::nullopt;
  return options;
}

std::string first_line(const std::string& output) {
  return output.substr(0, output.find("\r\n"));
}

// Drops the last two bytes as the closing line end, then takes what follows the line end before
// them: "a\r\nb\r\n" gives "b". The minimum keeps the subtraction from wrapping on output shorter
// than two bytes.
std::string last_line(const std::string& output) {
  const std::string body = output.substr(0, output.size() - std::min<std::size_t>(2, output.size()));
  const std::size_t start = body.rfind("\r\n");
  return start == std::string::npos ? body : body.substr(start + 2);
}

// The first line is copied from the run itself, so a comparison with this checks only what comes
// after it.
std::string console_of(const run_result& run, const std::vector<std::string>& lines) {
  return first_line(run.output) + "\r\n" + crlf_lines(lines);
}

// The bytes repeat every 251, a prime, so the period never lines up with blocks of a power of two.
// With seed 0 they run 0, 7, 14 and so on, and byte 36 is 252 % 251 = 1.
std::string pattern(std::size_t size, int seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(seed)) % 251);
  return bytes;
}

// Covers the directory's own entries only: a subdirectory shows by its mode, not its contents, and
// times are not recorded.
std::map<std::string, std::string> directory_snapshot(const fs::path& dir) {
  std::map<std::string, std::string> names;
  DIR* stream = opendir(dir.c_str());
  check(stream != nullptr, "opendir " + dir.string());
  while (const dirent* entry = readdir(stream)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const fs::path path = dir / name;
    struct stat st;
    // Because lstat does not follow links and only regular files are read, a FIFO in the tree
    // cannot block the snapshot.
    check(lstat(path.c_str(), &st) == 0, "lstat " + path.string());
    std::string& what = names[name];
    // The mode includes the file type, so a file replaced by a directory shows as a change. A
    // regular file with rights 0644 that holds "a" reads "33188 a".
    what = std::to_string(st.st_mode) + " ";
    // Large files are told apart by their size, which is all a run could change of them unread.
    if (S_ISREG(st.st_mode)) what += st.st_size <= (1 << 20) ? read_file_bytes(path) : std::to_string(st.st_size);
    if (S_ISLNK(st.st_mode)) what += fs::read_symlink(path).string();
  }
  closedir(stream);
  return names;
}
