// SPDX-License-Identifier: MIT
// The Windows implementation of vosket's host services. Every system call of
// vosket on Windows is in this file. The console is drawn on with its
// virtual-terminal sequences, which the terminal display writes as on any
// terminal; the text goes to the console in UTF-16, so that every glyph
// shows whatever the console's code page. System errors reach the line
// files as the <cerrno> reasons they stand for.

#include "handle_writes.h"
#include "platform.h"
#include "wide_text.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace vosket {

const int quota_exceeded = ENOSPC;
// Windows' own reasons, which <cerrno> has no names for.
const int no_medium = 1001;
const int wrong_medium = 1002;

namespace {

using common::utf8_of;
using common::wide_of;

// Win32 errors as the reasons the line files know.
int reason_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return ENOENT;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_NOT_READY:
      return no_medium;
    case ERROR_UNRECOGNIZED_MEDIA:
    case ERROR_WRONG_DISK:
      return wrong_medium;
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_UNIT:
    case ERROR_BAD_NETPATH:
      return ENXIO;
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BAD_PATHNAME:
      return ENAMETOOLONG;
    case ERROR_CRC:
    case ERROR_SEEK:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
      return EIO;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_FUNCTION:
    case ERROR_NEGATIVE_SEEK:
      return ESPIPE;
    default:
      return EINVAL;
  }
}

int failure() {
  return -reason_of(GetLastError());
}

int handle_number(HANDLE handle) {
  return HandleToLong(handle);
}

HANDLE handle_of(int number) {
  return LongToHandle(number);
}

HANDLE standard_output() {
  return GetStdHandle(STD_OUTPUT_HANDLE);
}

// The console as the run found it and as it is set while the run draws on
// it: its output takes virtual-terminal sequences, and during the key wait
// its input gives keys one by one without echo. Each mode is given back
// once, at whichever end comes first.
struct console_modes {
  std::optional<bool> drawn;  // standard output is a console that takes the sequences; asked once
  DWORD output_before = 0;
  bool output_changed = false;
  DWORD input_before = 0;
  bool input_changed = false;
};
console_modes modes;

// Whether the console acts on the sequences rather than showing them, tried
// on a screen buffer of its own that is never shown: a console can take the
// mode and still print the sequences as text (Wine's does).
bool interprets_sequences() {
  const HANDLE trial =
      CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, 0, nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (trial == INVALID_HANDLE_VALUE) return false;
  constexpr std::wstring_view to_row_2_column_3 = L"\x1b[2;3H";
  CONSOLE_SCREEN_BUFFER_INFO screen;
  DWORD written = 0;
  const bool moved =
      SetConsoleMode(trial, ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING) &&
      WriteConsoleW(trial, to_row_2_column_3.data(), static_cast<DWORD>(to_row_2_column_3.size()), &written, nullptr) &&
      GetConsoleScreenBufferInfo(trial, &screen) && screen.dwCursorPosition.X == 2 && screen.dwCursorPosition.Y == 1;
  CloseHandle(trial);  // a buffer of the trial's own
  return moved;
}

// A console is drawn on only where it takes the sequences; any other gets
// the byte stream that a file gets.
bool takes_sequences() {
  if (modes.drawn) return *modes.drawn;
  modes.drawn = false;
  DWORD mode = 0;
  if (!GetConsoleMode(standard_output(), &mode) || !interprets_sequences()) return false;
  // The display places every character itself: the console wraps nothing,
  // as a terminal with autowrap off.
  const DWORD drawing = (mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) & ~static_cast<DWORD>(ENABLE_WRAP_AT_EOL_OUTPUT);
  if (drawing != mode) {
    if (!SetConsoleMode(standard_output(), drawing)) return false;
    modes.output_before = mode;
    modes.output_changed = true;
  }
  modes.drawn = true;
  return true;
}

void give_back_console_modes() {
  if (modes.input_changed) static_cast<void>(SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), modes.input_before));
  modes.input_changed = false;
  if (modes.output_changed) static_cast<void>(SetConsoleMode(standard_output(), modes.output_before));
  modes.output_changed = false;
}

// Bytes to standard output: on a console that is drawn on, the UTF-8 of the
// display as UTF-16; anywhere else, the bytes as they are.
bool write_all(std::string_view bytes) {
  const HANDLE output = standard_output();
  DWORD written = 0;
  if (modes.drawn.value_or(false)) {
    const std::wstring wide = wide_of(bytes, CP_UTF8);
    return bytes.empty() || WriteConsoleW(output, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
  }
  DWORD error = 0;
  return common::write_to_handle(output, bytes.data(), bytes.size(), error) == bytes.size();
}

// Output of a long run would otherwise cost a system call per name. Bytes
// are handed on whole operations at a time. A console event (Ctrl-C) is
// handled on a thread of its own: it takes the lock, writes out what waits
// and gives the console back, so it never cuts into a sequence.
struct gathered_output {
  std::array<char, 1 << 20> bytes;
  std::size_t size = 0;
  // Where the bytes handed on last begin, while they may still be replaced.
  std::optional<std::size_t> last_start;
};
gathered_output gathered;
CRITICAL_SECTION output_lock;

struct output_locked {
  output_locked() { EnterCriticalSection(&output_lock); }
  ~output_locked() { LeaveCriticalSection(&output_lock); }
  output_locked(const output_locked&) = delete;
  output_locked& operator=(const output_locked&) = delete;
};

bool write_gathered() {
  const output_locked locked;
  const std::size_t size = gathered.size;
  gathered.size = 0;
  gathered.last_start.reset();
  return write_all({gathered.bytes.data(), size});
}

// What a console event writes to give the console back, set once.
std::string give_back_bytes;
bool terminal_taken = false;

BOOL WINAPI give_back_and_end(DWORD) {
  EnterCriticalSection(&output_lock);  // held to the end: the run writes nothing more
  static_cast<void>(write_all({gathered.bytes.data(), gathered.size}));
  if (terminal_taken) static_cast<void>(write_all(give_back_bytes));
  give_back_console_modes();
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

void describe(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& status, file_info& info) {
  info.directory = (status.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.regular = !info.directory && GetFileType(handle) == FILE_TYPE_DISK;
  info.owner_may_write = (status.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
  info.device = status.dwVolumeSerialNumber;
  info.inode = (static_cast<std::uint64_t>(status.nFileIndexHigh) << 32) | status.nFileIndexLow;
}

// The volume of the current directory, where the run's files are; 0 when
// it cannot be told.
DWORD current_volume() {
  const HANDLE here = CreateFileW(L".", FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  BY_HANDLE_FILE_INFORMATION status;
  const bool known = here != INVALID_HANDLE_VALUE && GetFileInformationByHandle(here, &status);
  if (here != INVALID_HANDLE_VALUE) CloseHandle(here);  // opened for a look only
  return known ? status.dwVolumeSerialNumber : 0;
}

// A file on a disk that GetFileInformationByHandle cannot describe (Wine's
// handle of a descriptor it inherited, such as standard output into a
// file), described by its identity and attributes instead. Its volume is
// not told there: it is taken to be the current directory's.
bool describe_by_identity(HANDLE handle, BY_HANDLE_FILE_INFORMATION& status) {
  FILE_ID_INFO identity{};
  FILE_BASIC_INFO basic{};
  if (GetFileType(handle) != FILE_TYPE_DISK ||
      !GetFileInformationByHandleEx(handle, FileIdInfo, &identity, sizeof identity) ||
      !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
    return false;
  status = BY_HANDLE_FILE_INFORMATION{};
  status.dwFileAttributes = basic.FileAttributes;
  std::uint64_t index = 0;
  std::memcpy(&index, identity.FileId.Identifier, sizeof index);
  status.nFileIndexHigh = static_cast<DWORD>(index >> 32);
  status.nFileIndexLow = static_cast<DWORD>(index);
  status.dwVolumeSerialNumber =
      identity.VolumeSerialNumber != 0 ? static_cast<DWORD>(identity.VolumeSerialNumber) : current_volume();
  return true;
}

int describe_handle(HANDLE handle, file_info& info) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return -EBADF;
  BY_HANDLE_FILE_INFORMATION status;
  if (!GetFileInformationByHandle(handle, &status) && !describe_by_identity(handle, status)) {
    // A console or a pipe is no file on a disk.
    if (GetFileType(handle) == FILE_TYPE_UNKNOWN) return failure();
    info = file_info{};
    return 0;
  }
  describe(handle, status, info);
  return 0;
}

// Files are shared with other programs for reading and writing, as the C
// library opens them. A new file is made only where no name stands, a link
// that leads nowhere included: never through one.
int open_with(const char* name, DWORD access, DWORD disposition) {
  const DWORD flags =
      disposition == CREATE_NEW ? FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT : FILE_ATTRIBUTE_NORMAL;
  const HANDLE handle = CreateFileW(wide_of(name, CP_ACP).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    disposition, flags, nullptr);
  return handle != INVALID_HANDLE_VALUE ? handle_number(handle) : failure();
}

bool is_set(const char* value) {
  return value != nullptr && *value != '\0';
}

// A key, the end of input or an error ends the wait.
void read_one_key(HANDLE input) {
  for (;;) {
    INPUT_RECORD record;
    DWORD got = 0;
    if (!ReadConsoleInputW(input, &record, 1, &got) || got == 0) return;
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
  }
}

int zero_or_failure(BOOL done) {
  return done ? 0 : failure();
}

struct windows_host final : platform {
  windows_host() { InitializeCriticalSection(&output_lock); }

  bool write_standard_output(std::string_view bytes) override {
    const output_locked locked;
    const bool earlier = write_gathered();
    return write_all(bytes) && earlier;
  }

  void gather_standard_output(std::string_view bytes, gathering how) override {
    const output_locked locked;
    if (how == gathering::replace_last && gathered.last_start) gathered.size = *gathered.last_start;
    if (bytes.size() > gathered.bytes.size() - gathered.size) static_cast<void>(write_gathered());
    if (bytes.size() > gathered.bytes.size()) {
      static_cast<void>(write_all(bytes));
      return;
    }
    bytes.copy(gathered.bytes.data() + gathered.size, bytes.size());
    gathered.last_start = gathered.size;
    gathered.size += bytes.size();
  }

  // The room lies past `size`, where a console event never looks.
  char* gathering_room(std::size_t count) override {
    if (count > gathered.bytes.size()) return nullptr;
    if (count > gathered.bytes.size() - gathered.size) static_cast<void>(write_gathered());
    return gathered.bytes.data() + gathered.size;
  }

  void gather_from_room(std::size_t used) override {
    const output_locked locked;
    gathered.last_start = gathered.size;
    gathered.size += used;
  }

  void write_gathered_output() override { static_cast<void>(write_gathered()); }

  bool standard_input_is_terminal() override {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
  }
  bool standard_output_is_terminal() override { return takes_sequences(); }
  bool colours_wanted() override { return !is_set(std::getenv("NO_COLOR")); }

  bool terminal_size(int& width, int& height) override {
    CONSOLE_SCREEN_BUFFER_INFO screen;
    if (!GetConsoleScreenBufferInfo(standard_output(), &screen)) return false;
    width = screen.srWindow.Right - screen.srWindow.Left + 1;
    height = screen.srWindow.Bottom - screen.srWindow.Top + 1;
    return width > 0 && height > 0;
  }

  // The console's input holds keys, not a terminal's replies: the one
  // question the display asks, where the cursor stands, is answered from the
  // screen buffer, in the words a terminal would use.
  std::string ask_terminal(std::string_view query, char reply_end) override {
    CONSOLE_SCREEN_BUFFER_INFO screen;
    if (query != "\x1b[6n" || reply_end != 'R' || !GetConsoleScreenBufferInfo(standard_output(), &screen)) return {};
    char reply[32];
    const int length =
        std::snprintf(reply, sizeof reply, "\x1b[%d;%dR", screen.dwCursorPosition.Y - screen.srWindow.Top + 1,
                      screen.dwCursorPosition.X - screen.srWindow.Left + 1);
    return {reply, static_cast<std::size_t>(length)};
  }

  // Every glyph reaches the console in UTF-16.
  bool locale_is_utf8() override { return true; }

  // Windows has no stop: there is nothing to take again.
  void catch_terminal_signals(std::string_view give_back, std::string_view) override {
    {
      const output_locked locked;
      give_back_bytes = give_back;
    }
    static_cast<void>(SetConsoleCtrlHandler(give_back_and_end, TRUE));  // fails only for a bad argument
  }

  void note_terminal_taken(bool taken) override {
    const output_locked locked;
    terminal_taken = taken;
  }

  void wait_for_key() override {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(input, &mode)) {
      const output_locked locked;
      // Keys one by one and without echo; Ctrl-C is a key like any other.
      modes.input_before = mode;
      modes.input_changed =
          SetConsoleMode(input, mode & ~(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT)) != 0;
    }
    Sleep(200);
    static_cast<void>(FlushConsoleInputBuffer(input));  // a failure only leaves typed-ahead keys
    read_one_key(input);
    const output_locked locked;
    if (modes.input_changed) static_cast<void>(SetConsoleMode(input, modes.input_before));
    modes.input_changed = false;
  }

  // A closed standard stream has no handle for a file opened later to take.
  void reopen_closed_standard_streams() override {}
  // Writes that fail report it: there are no signals for them.
  void ignore_write_signals() override {}

  [[noreturn]] void exit_process(int status) override {
    static_cast<void>(write_gathered());
    {
      const output_locked locked;
      give_back_console_modes();
    }
    std::exit(status);
  }

  clock_reading read_clock() override {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds / 10};
  }

  const char* environment_value(const char* name) override { return std::getenv(name); }

  void write_standard_error(std::string_view bytes) override {
    DWORD error = 0;
    static_cast<void>(common::write_to_handle(GetStdHandle(STD_ERROR_HANDLE), bytes.data(), bytes.size(), error));
  }

  // With "/" between names, as the line files join them.
  int current_directory(std::string& path) override {
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    std::wstring wide(size, L'\0');
    const DWORD length = size == 0 ? 0 : GetCurrentDirectoryW(size, wide.data());
    if (length == 0 || length >= size) return failure();
    wide.resize(length);
    path = utf8_of(wide);
    for (char& c : path) {
      if (c == '\\') c = '/';
    }
    return 0;
  }

  int open_for_reading(const char* name) override { return open_with(name, GENERIC_READ, OPEN_EXISTING); }
  int open_for_writing(const char* name) override { return open_with(name, GENERIC_WRITE, OPEN_EXISTING); }
  int create_for_writing(const char* name) override { return open_with(name, GENERIC_WRITE, CREATE_NEW); }

  int status_of_handle(int handle, file_info& info) override { return describe_handle(handle_of(handle), info); }
  int status_of_standard_output(file_info& info) override { return describe_handle(standard_output(), info); }
  int status_of_standard_error(file_info& info) override {
    return describe_handle(GetStdHandle(STD_ERROR_HANDLE), info);
  }

  int status_of_name(const char* name, file_info& info) override {
    const HANDLE handle = CreateFileW(wide_of(name, CP_ACP).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return failure();
    const int result = describe_handle(handle, info);
    CloseHandle(handle);  // opened for a look only
    return result;
  }

  // A file is never made through a link here (create_for_writing), so
  // creating a name reaches that name itself, its letters in any case.
  int reached_name(const char* name, std::string& reached) override {
    const std::wstring wide = wide_of(name, CP_ACP);
    const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    std::wstring full(size, L'\0');
    const DWORD length = size == 0 ? 0 : GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) return failure();
    full.resize(length);
    reached = utf8_of(full);
    for (char& c : reached) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return 0;
  }

  long read_file(int handle, unsigned char* buffer, std::size_t count) override {
    DWORD got = 0;
    if (ReadFile(handle_of(handle), buffer, static_cast<DWORD>(count), &got, nullptr)) return static_cast<long>(got);
    const DWORD error = GetLastError();
    return error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE ? 0 : -reason_of(error);
  }

  // A write the system stops taking without an error gives a short count; an
  // error part way through is reported as the error.
  long write_file(int handle, const unsigned char* bytes, std::size_t count) override {
    DWORD error = 0;
    const std::size_t done = common::write_to_handle(handle_of(handle), bytes, count, error);
    if (error != 0) return -reason_of(error);
    return static_cast<long>(done);
  }

  int cut_to_zero_length(int handle) override {
    const LARGE_INTEGER start{};
    return zero_or_failure(SetFilePointerEx(handle_of(handle), start, nullptr, FILE_BEGIN) &&
                           SetEndOfFile(handle_of(handle)));
  }

  int seek_to_start(int handle) override {
    const LARGE_INTEGER start{};
    return zero_or_failure(SetFilePointerEx(handle_of(handle), start, nullptr, FILE_BEGIN));
  }

  int close_file(int handle) override { return zero_or_failure(CloseHandle(handle_of(handle))); }
};

windows_host the_windows_host;
platform* current_host = &the_windows_host;

}  // namespace

platform& host_platform() {
  return the_windows_host;
}

platform& host() {
  return *current_host;
}

platform& use_host(platform& stand_in) {
  platform& replaced = host();
  current_host = &stand_in;
  return replaced;
}

}  // namespace vosket
