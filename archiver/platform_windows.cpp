// SPDX-License-Identifier: MIT
// kivpack's host on Windows. Listings come from FindFirstFileExW in the
// order the file system keeps; a file is described from its open handle,
// links and junctions followed, with the DOS attribute bits Windows keeps
// for it; names are the OEM code page's, as a DOS program would list them.
// The archive is made aside as a hidden temporary that no other process may
// open and that the system deletes with its last handle, so that whatever
// ends the run before the archive is in place leaves nothing behind.
#include "archive_name.h"
#include "handle_writes.h"
#include "platform.h"
#include "posix_io.h"
#include "wide_text.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

namespace kivpack {

// A directory being walked: its path, the handle that holds it open and
// tells who it is, and its listing in progress.
struct directory {
  std::wstring path;  // "\\?\" and the whole path, so that no depth is too long
  HANDLE handle = INVALID_HANDLE_VALUE;
  file_id id;
  HANDLE search = INVALID_HANDLE_VALUE;
  bool started = false;
  bool ended = false;
  WIN32_FIND_DATAW found{};
  int error = 0;  // of the last listing step that failed
};

namespace {

using common::wide_of;

// The bits of the attribute byte that Windows keeps as DOS did.
constexpr DWORD dos_attribute_bits =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Not named by every SDK's headers.
constexpr auto file_rename_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD rename_flags = 0x1 | 0x2;  // replace if it exists, POSIX semantics

int handle_number(HANDLE handle) {
  return HandleToLong(handle);
}

HANDLE handle_of(int number) {
  return LongToHandle(number);
}

int last_error() {
  return static_cast<int>(GetLastError());
}

file_id id_of(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber, (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

// Seconds since 1970, rounded down, of a FILETIME's 100 ns ticks since 1601.
std::time_t time_of(const FILETIME& stamp) {
  constexpr std::int64_t ticks_per_second = 10'000'000;
  constexpr std::int64_t ticks_before_1970 = 116'444'736'000'000'000;
  const auto ticks =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(stamp.dwHighDateTime) << 32) | stamp.dwLowDateTime) -
      ticks_before_1970;
  const std::int64_t seconds = ticks / ticks_per_second;
  return static_cast<std::time_t>(ticks % ticks_per_second < 0 ? seconds - 1 : seconds);
}

std::uint64_t size_of(DWORD high, DWORD low) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

// `wide` in the OEM code page; false when some character has no exact form
// there, and `bytes` then shows it as "?".
bool oem_of(const std::wstring& wide, std::string& bytes) {
  bytes.clear();
  if (wide.empty()) return true;
  const int length = static_cast<int>(wide.size());
  const bool utf8 = GetOEMCP() == CP_UTF8;  // which takes neither the flag nor the question
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL defaulted = FALSE;
  BOOL* ask = utf8 ? nullptr : &defaulted;
  int size = WideCharToMultiByte(CP_OEMCP, flags, wide.data(), length, nullptr, 0, nullptr, ask);
  bool exact = size > 0 && !defaulted;
  if (size <= 0) size = WideCharToMultiByte(CP_OEMCP, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return false;
  bytes.resize(static_cast<std::size_t>(size));
  WideCharToMultiByte(CP_OEMCP, exact ? flags : 0, wide.data(), length, bytes.data(), size, nullptr, nullptr);
  return exact;
}

std::wstring child_path(const directory& parent, const std::string& name) {
  std::wstring path = parent.path;
  if (path.back() != L'\\') path += L'\\';
  return path + wide_of(name, CP_OEMCP);
}

// The whole path of `relative` in the form that no length limit applies to.
std::wstring whole_path(const wchar_t* relative) {
  const DWORD size = GetFullPathNameW(relative, 0, nullptr, nullptr);
  if (size == 0) return {};
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(relative, size, full.data(), nullptr);
  if (length == 0 || length >= size) return {};
  full.resize(length);
  if (full.starts_with(L"\\\\?\\")) return full;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// Opens what `path` leads to, links and junctions followed, for a look at it.
HANDLE open_for_look(const std::wstring& path, DWORD access) {
  return CreateFileW(path.c_str(), access, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

void describe(const BY_HANDLE_FILE_INFORMATION& info, directory_entry& entry) {
  entry.kind =
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? entry_kind::directory : entry_kind::regular_file;
  entry.size = size_of(info.nFileSizeHigh, info.nFileSizeLow);
  entry.modified = time_of(info.ftLastWriteTime);
  entry.owner_may_write = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
  // The listing's bits stand, as DOS lists them; a link's are its target's.
  if (!entry.attributes) entry.attributes = static_cast<std::uint8_t>(info.dwFileAttributes & dos_attribute_bits);
  entry.id = id_of(info);
}

// A reparse point (a symbolic link, a junction) is a link to follow; the
// rest is what the listing says.
void describe_listed(const WIN32_FIND_DATAW& found, directory_entry& entry) {
  entry = directory_entry{};
  entry.storable = oem_of(found.cFileName, entry.name);
  const DWORD attributes = found.dwFileAttributes;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    entry.kind = entry_kind::link;
  } else {
    entry.kind = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? entry_kind::directory : entry_kind::regular_file;
    entry.attributes = static_cast<std::uint8_t>(attributes & dos_attribute_bits);
  }
  if (entry.name == "." || entry.name == "..") entry.kind = entry_kind::directory;
}

// A directory that is gone or out of reach is not entered; any other
// refusal means its listing cannot be read.
directory_failure failure_of_open(int error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_CANT_RESOLVE_FILENAME:
    case ERROR_INVALID_NAME:
      return directory_failure::cannot_enter;
    default:
      return directory_failure::cannot_read;
  }
}

// The archive while it is made: its temporary name, and how far it has
// come, which decides what an ending event does.
enum class archive_stage : int { unfinished, renaming, in_place };
struct unfinished_archive {
  std::wstring name;
  std::atomic<archive_stage> stage{archive_stage::unfinished};
};
unfinished_archive unfinished;

// Ctrl-C, Ctrl-Break and the closing of the console come on a thread of
// their own. Until the archive is put in place they take their default
// action: the process ends, and with its last handle the system deletes the
// unfinished archive. While it is renamed they wait for the outcome; once
// it is in place there is nothing left to undo, and the run ends at once
// with status 0, which tells the caller that output.kiv is new.
BOOL WINAPI on_console_event(DWORD) {
  while (unfinished.stage.load() == archive_stage::renaming) Sleep(1);
  if (unfinished.stage.load() == archive_stage::in_place) ExitProcess(0);
  return FALSE;
}

// Marks the open archive to be deleted when its last handle closes, or
// takes that back; 0, or the reason.
int set_deleted_on_close(HANDLE archive, bool deleted) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = deleted ? TRUE : FALSE;
  return SetFileInformationByHandle(archive, FileDispositionInfo, &disposition, sizeof disposition) ? 0 : last_error();
}

// A new archive is an ordinary file, no longer hidden.
int make_ordinary(HANDLE archive) {
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = FILE_ATTRIBUTE_ARCHIVE;
  return SetFileInformationByHandle(archive, FileBasicInfo, &basic, sizeof basic) ? 0 : last_error();
}

// Renames the open archive over output.kiv, replacing it even while another
// process has it open; false where the system does not know the request.
bool rename_by_handle(HANDLE archive, int& error) {
  const std::wstring target = L"output.kiv";
  std::vector<unsigned char> room(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(room.data());
  rename->Flags = rename_flags;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  target.copy(rename->FileName, target.size());
  if (SetFileInformationByHandle(archive, file_rename_info_ex, rename, static_cast<DWORD>(room.size()))) {
    error = 0;
    return true;
  }
  error = last_error();
  return error != ERROR_INVALID_PARAMETER && error != ERROR_NOT_SUPPORTED && error != ERROR_INVALID_FUNCTION &&
         error != ERROR_CALL_NOT_IMPLEMENTED;
}

// Where the rename by handle is missing, the closed archive is moved over
// output.kiv by its name, the move written through before it returns.
int move_by_name(HANDLE archive) {
  if (!CloseHandle(archive)) return last_error();
  if (MoveFileExW(unfinished.name.c_str(), L"output.kiv", MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  const int error = last_error();
  static_cast<void>(DeleteFileW(unfinished.name.c_str()));  // the run failed: nothing of it stays
  return error;
}

// What the listing of the starting directory says of output.kiv, links
// not followed: a link that a handle would follow shows here as what it is.
bool list_output(WIN32_FIND_DATAW& found, int& error) {
  const HANDLE search = FindFirstFileExW(L"output.kiv", FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    error = last_error();
    if (error == ERROR_FILE_NOT_FOUND) error = 0;
    return false;
  }
  FindClose(search);
  return true;
}

// Of a reparse point, only the listing tells the kind (`tag`).
output_kind kind_of(DWORD attributes, DWORD tag) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return tag == IO_REPARSE_TAG_MOUNT_POINT ? output_kind::junction : output_kind::symbolic_link;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return output_kind::directory;
  return output_kind::regular_file;
}

// Looks at output.kiv by a handle of its own, the link itself where it is one.
void look_at_output_file(existing_output& existing) {
  const HANDLE handle = CreateFileW(L"output.kiv", FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) {
    existing.error = last_error();
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    return;
  }
  if (existing.kind == output_kind::regular_file) existing.kind = kind_of(info.dwFileAttributes, 0);
  if (existing.kind == output_kind::regular_file && GetFileType(handle) != FILE_TYPE_DISK)
    existing.kind = output_kind::device;
  existing.owner_may_write = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
  existing.id = id_of(info);
  CloseHandle(handle);  // opened for a look only
}

// The unfinished archive under a random temporary name that nobody else
// uses: hidden, open to no other process, and deleted with its last handle.
HANDLE create_aside(int& error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint64_t random = 0;
    if ((error = common::fill_random(&random, sizeof random)) != 0) return INVALID_HANDLE_VALUE;
    char name[aside_name_room];
    format_aside_name(random, name);
    unfinished.name = wide_of(name, CP_ACP);
    const HANDLE handle = CreateFileW(unfinished.name.c_str(), GENERIC_WRITE | DELETE | FILE_WRITE_ATTRIBUTES, 0,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      if ((error = set_deleted_on_close(handle, true)) == 0) return handle;
      CloseHandle(handle);
      static_cast<void>(DeleteFileW(unfinished.name.c_str()));  // made a moment ago, and thrown away
      return INVALID_HANDLE_VALUE;
    }
    error = last_error();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return INVALID_HANDLE_VALUE;
  }
  return INVALID_HANDLE_VALUE;
}

bool output_is_console() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool step_listing(directory& dir) {
  if (!dir.started) {
    dir.started = true;
    const std::wstring pattern = dir.path + (dir.path.back() == L'\\' ? L"*" : L"\\*");
    dir.search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &dir.found, FindExSearchNameMatch, nullptr,
                                  FIND_FIRST_EX_LARGE_FETCH);
    if (dir.search != INVALID_HANDLE_VALUE) return true;
  } else if (FindNextFileW(dir.search, &dir.found)) {
    return true;
  }
  dir.error = last_error();
  return false;
}

// Closes the archive and removes it: the run failed.
void discard(HANDLE archive) {
  // Deleted with its handle; where the mark cannot be set, by its name.
  const bool marked = set_deleted_on_close(archive, true) == 0;
  CloseHandle(archive);
  if (!marked) static_cast<void>(DeleteFileW(unfinished.name.c_str()));
}

// Puts the flushed archive in place as output.kiv and closes it. 0, or the
// reason, with the archive removed.
int put_in_place(HANDLE archive) {
  unfinished.stage.store(archive_stage::renaming);
  int error = set_deleted_on_close(archive, false);
  if (error == 0 && !rename_by_handle(archive, error)) {
    error = move_by_name(archive);
  } else if (error == 0) {
    CloseHandle(archive);  // flushed already: nothing is lost
  } else {
    discard(archive);
  }
  unfinished.stage.store(error == 0 ? archive_stage::in_place : archive_stage::unfinished);
  return error;
}

struct windows_host final : platform {
  opened_directory open_directory(directory* parent, const std::string& name) override {
    std::wstring path = parent != nullptr ? child_path(*parent, name) : whole_path(wide_of(name, CP_OEMCP).c_str());
    if (path.empty()) return {nullptr, directory_failure::cannot_enter, last_error()};
    const HANDLE handle = open_for_look(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES);
    if (handle == INVALID_HANDLE_VALUE) {
      const int error = last_error();
      return {nullptr, failure_of_open(error), error};
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      const int error = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ? ERROR_DIRECTORY : last_error();
      CloseHandle(handle);  // opened for a look only
      return {nullptr, failure_of_open(error), error};
    }
    auto* dir = new directory;
    dir->path = std::move(path);
    dir->handle = handle;
    dir->id = id_of(info);
    return {dir, directory_failure::none, 0};
  }

  listing_step read_entry(directory& dir, directory_entry& entry) override {
    if (dir.ended) return listing_step::end;
    if (!step_listing(dir)) {
      dir.ended = true;
      return dir.error == ERROR_NO_MORE_FILES || dir.error == ERROR_FILE_NOT_FOUND ? listing_step::end
                                                                                   : listing_step::failed;
    }
    describe_listed(dir.found, entry);
    return listing_step::entry;
  }

  int listing_error(directory& dir) override { return dir.error; }

  bool describe_entry(directory& dir, directory_entry& entry) override {
    const HANDLE handle = open_for_look(child_path(dir, entry.name), FILE_READ_ATTRIBUTES);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool described = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);  // opened for a look only
    if (described) describe(info, entry);
    return described;
  }

  file_id directory_id(directory& dir) override { return dir.id; }

  void close_directory(directory* dir) override {
    if (dir->search != INVALID_HANDLE_VALUE) FindClose(dir->search);
    CloseHandle(dir->handle);  // read only: nothing is lost
    delete dir;
  }

  int open_file(directory& dir, directory_entry& entry) override {
    const HANDLE file = CreateFileW(child_path(dir, entry.name).c_str(), GENERIC_READ, share_all, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      CloseHandle(file);
      return -1;
    }
    describe(info, entry);
    return handle_number(file);
  }

  long read_file(int file, unsigned char* to, std::size_t count) override {
    DWORD got = 0;
    if (!ReadFile(handle_of(file), to, static_cast<DWORD>(count), &got, nullptr)) return -1;
    return static_cast<long>(got);
  }

  void close_file(int file) override { CloseHandle(handle_of(file)); }  // read only: nothing is lost

  // The walk reads on its own: nothing is read ahead of it.
  int read_ahead_threads() override { return 0; }
  bool start_thread(std::vector<std::thread>&, std::function<void()>) override { return false; }
  fetch_result fetch_file(int, std::uint64_t, std::uint64_t) override { return fetch_result::failed; }

  bool local_time(std::time_t moment, std::tm& local) override {
    constexpr std::int64_t seconds_before_1970 = 11'644'473'600;
    if (moment < -seconds_before_1970 || moment > 910'692'730'000) return false;  // beyond a SYSTEMTIME
    const auto ticks = static_cast<std::uint64_t>(moment + seconds_before_1970) * 10'000'000;
    const FILETIME utc_stamp{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc;
    SYSTEMTIME here;
    if (!FileTimeToSystemTime(&utc_stamp, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &here)) return false;
    local = std::tm{};
    local.tm_year = here.wYear - 1900;
    local.tm_mon = here.wMonth - 1;
    local.tm_mday = here.wDay;
    local.tm_hour = here.wHour;
    local.tm_min = here.wMinute;
    local.tm_sec = here.wSecond;
    return true;
  }

  existing_output look_at_output() override {
    existing_output existing;
    WIN32_FIND_DATAW found;
    if (!list_output(found, existing.error)) return existing;
    existing.kind = kind_of(found.dwFileAttributes, found.dwReserved0);
    if (existing.kind != output_kind::symbolic_link) look_at_output_file(existing);
    return existing;
  }

  created_file create_archive(aside_naming) override {
    int error = 0;
    const HANDLE handle = create_aside(error);
    BY_HANDLE_FILE_INFORMATION info;
    if (handle == INVALID_HANDLE_VALUE) return {-1, error, {}};
    if (!GetFileInformationByHandle(handle, &info)) {
      error = last_error();
      discard(handle);
      return {-1, error, {}};
    }
    return {handle_number(handle), 0, id_of(info)};
  }

  int write_archive(int archive, const unsigned char* from, std::size_t count) override {
    DWORD error = 0;
    const std::size_t done = common::write_to_handle(handle_of(archive), from, count, error);
    if (error != 0) return static_cast<int>(error);
    return done < count ? ERROR_DISK_FULL : 0;
  }

  // The archive reaches the disk whole before it takes the name.
  int finish_archive(int archive) override {
    const HANDLE handle = handle_of(archive);
    int error = FlushFileBuffers(handle) ? 0 : last_error();
    if (error == 0) error = make_ordinary(handle);
    if (error != 0) {
      discard(handle);
      return error;
    }
    return put_in_place(handle);
  }

  void discard_archive(int archive) override { discard(handle_of(archive)); }

  std::optional<file_id> program_id() override {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
      const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
      if (length == 0) return std::nullopt;
      if (length < path.size()) {
        path.resize(length);
        break;
      }
      path.resize(path.size() * 2);
    }
    const HANDLE handle = open_for_look(path, FILE_READ_ATTRIBUTES);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);  // opened for a look only
    return known ? std::optional(id_of(info)) : std::nullopt;
  }

  bool console_is_terminal() override { return output_is_console(); }

  // On a console the line's OEM bytes are shown as the characters they
  // stand for; elsewhere the bytes go out as they are.
  void write_console(std::string_view text) override {
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    if (output_is_console()) {
      const std::wstring wide = wide_of(text, CP_OEMCP);
      static_cast<void>(WriteConsoleW(output, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr));
      return;
    }
    DWORD error = 0;
    static_cast<void>(common::write_to_handle(output, text.data(), text.size(), error));  // nowhere to tell
  }

  std::string error_text(int error) override {
    wchar_t* message = nullptr;
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    const DWORD length =
        FormatMessageW(flags, nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::string text;
    if (length > 0) {
      static_cast<void>(oem_of(std::wstring(message, length), text));
      LocalFree(message);
    }
    // As the C library words a reason: one line, no full stop.
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.'))
      text.pop_back();
    return text.empty() ? "error " + std::to_string(error) : text;
  }
};

}  // namespace

platform& host_platform() {
  static windows_host host;
  return host;
}

const char* environment_value(const char* name) {
  return std::getenv(name);
}

void prepare_process() {
  // A drive without its medium fails its calls instead of asking the user.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  static_cast<void>(SetConsoleCtrlHandler(on_console_event, TRUE));  // fails only for a bad argument
  // Names are OEM bytes: the C library reads them as such where it tells
  // what prints on the console.
  static_cast<void>(std::setlocale(LC_CTYPE, ".OCP"));
}

}  // namespace kivpack
