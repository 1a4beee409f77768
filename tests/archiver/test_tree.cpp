#include "test_tree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void check(bool ok, const std::string& what)
{
    if (!ok)
        throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The end of standard output that the test keeps, and the one that the
// child gets; -1 where there is none.
struct output_ends {
    int ours = -1;
    int child = -1;
};

// Raw mode, so that the test sees the bytes kivpack wrote and no line
// ends of the terminal's own.
int open_terminal(int& other_side)
{
    const int main_side = posix_openpt(O_RDWR | O_NOCTTY);
    check(main_side >= 0 && grantpt(main_side) == 0 && unlockpt(main_side) == 0, "pseudo-terminal");
    other_side = open(ptsname(main_side), O_RDWR | O_NOCTTY);
    check(other_side >= 0, "pseudo-terminal");
    termios mode;
    check(tcgetattr(other_side, &mode) == 0, "tcgetattr");
    cfmakeraw(&mode);
    check(tcsetattr(other_side, TCSANOW, &mode) == 0, "tcsetattr");
    return main_side;
}

output_ends make_output(output_to output)
{
    output_ends ends;
    if (output == output_to::terminal) {
        ends.ours = open_terminal(ends.child);
    } else if (output != output_to::closed_stream) {
        int pipe_ends[2];
        check(pipe(pipe_ends) == 0, "pipe");
        ends.ours = pipe_ends[0];
        ends.child = pipe_ends[1];
        if (output == output_to::closed_pipe) {
            close(ends.ours);
            ends.ours = -1;
        }
    }
    return ends;
}

void set_limit(int resource, const std::optional<unsigned long>& soft)
{
    if (!soft)
        return;
    rlimit limit;
    getrlimit(resource, &limit);
    limit.rlim_cur = *soft;
    setrlimit(resource, &limit);
}

// In the child, between fork and exec: only what must be done there.
[[noreturn]] void start_child(const fs::path& dir, const run_options& options, const output_ends& ends)
{
    if (ends.child >= 0)
        dup2(ends.child, STDOUT_FILENO);
    else
        close(STDOUT_FILENO);
    if (ends.ours >= 0)
        close(ends.ours);
    setenv("TZ", options.time_zone.c_str(), 1);
    set_limit(RLIMIT_FSIZE, options.file_size_limit);
    set_limit(RLIMIT_NOFILE, options.open_files_limit);
    signal(SIGPIPE, SIG_DFL);
    alarm(60);  // a run that waits on a special file ends the test, not the suite
    if (chdir(dir.c_str()) == 0)
        execl(options.program.c_str(), options.program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
}

std::string read_all(int from)
{
    std::string bytes;
    char chunk[4096];
    for (;;) {
        const ssize_t got = read(from, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)  // a terminal gives an error once its other side is gone
            return bytes;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
}

int wait_for(pid_t child)
{
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        check(errno == EINTR, "waitpid");
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

temp_tree::temp_tree()
{
    std::string pattern = (fs::temp_directory_path() / "kivpack-test-XXXXXX").string();
    check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    root = pattern;
}

temp_tree::~temp_tree()
{
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

void write_file(const fs::path& path, const std::string& contents)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << contents;
    if (!file.flush())
        throw std::runtime_error("cannot write " + path.string());
}

std::string read_whole_file(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

void set_mtime(const fs::path& path, std::time_t mtime)
{
    const timespec times[2] = {{mtime, 0}, {mtime, 0}};
    check(utimensat(AT_FDCWD, path.c_str(), times, 0) == 0, "utimensat " + path.string());
}

std::tm calendar_time(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

void make_fifo(const fs::path& path)
{
    check(mkfifo(path.c_str(), 0644) == 0, "mkfifo " + path.string());
}

void make_socket(const fs::path& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    check(path.string().size() < sizeof address.sun_path, "socket path too long");
    std::strcpy(address.sun_path, path.c_str());
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    check(sock >= 0, "socket");
    const bool bound = bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(sock);
    check(bound, "bind " + path.string());
}

std::vector<std::string> listing_order(const fs::path& dir)
{
    DIR* stream = opendir(dir.c_str());
    check(stream != nullptr, "opendir " + dir.string());
    std::vector<std::string> names;
    while (const dirent* entry = readdir(stream)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && name != "output.kiv")
            names.push_back(name);
    }
    closedir(stream);
    return names;
}

run_result run_kivpack(const fs::path& dir, const run_options& options)
{
    const output_ends ends = make_output(options.output);
    const pid_t child = fork();
    check(child >= 0, "fork");
    if (child == 0)
        start_child(dir, options, ends);
    if (ends.child >= 0)
        close(ends.child);
    run_result result;
    if (ends.ours >= 0) {
        result.output = read_all(ends.ours);
        close(ends.ours);
    }
    result.status = wait_for(child);
    if (fs::is_regular_file(dir / "output.kiv"))
        result.archive = read_whole_file(dir / "output.kiv");
    return result;
}

std::string crlf_lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}
