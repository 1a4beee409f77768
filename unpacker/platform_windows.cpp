// SPDX-License-Identifier: MIT
// kivunpack's host on Windows. The target is reached only relative to the
// handle of a directory already open, one name at a time, by NtCreateFile
// with a RootDirectory: no path of several names is ever handed to the
// system, so nothing renamed or linked along the way can steer a file out
// of the target. Nothing is ever opened through a reparse point (a
// junction, a symbolic link, a mount point): every open takes the entry
// itself (FILE_OPEN_REPARSE_POINT), and a directory counts as one only
// when neither its handle nor its parent's listing calls it a reparse
// point. Files are created only where nothing stands (FILE_CREATE).
//
// Names come from above in UTF-8 and go to the system in UTF-16. The
// handles above are small numbers that stand for the system's handles;
// reasons are errno values, worded as on POSIX hosts.
#include "handle_writes.h"
#include "kiv_format.h"
#include "platform.h"
#include "posix_io.h"
#include "process_signals.h"
#include "reparse_rule.h"
#include "wide_text.h"
#include "windows_names.h"

#include <io.h>
#include <windows.h>
// After windows.h, which they need.
#include <shellapi.h>
#include <winternl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <vector>

// ntdll's directory listing, as documented for drivers; MinGW's winternl.h
// does not declare it.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event, PIO_APC_ROUTINE apc_routine,
                                               PVOID apc_context, PIO_STATUS_BLOCK io_status, PVOID information,
                                               ULONG length, FILE_INFORMATION_CLASS information_class,
                                               BOOLEAN single_entry, PUNICODE_STRING file_name, BOOLEAN restart_scan);

namespace kivunpack {
namespace {

using common::utf8_of;
using common::wide_of;

// The class of FILE_RENAME_INFORMATION, which kernel32's FILE_RENAME_INFO
// lays out alike: ntdll takes its RootDirectory, where kernel32's
// SetFileInformationByHandle fails under Wine.
constexpr int file_rename_information = 10;

constexpr NTSTATUS status_no_such_file = static_cast<NTSTATUS>(0xC000000F);
constexpr NTSTATUS status_access_denied = static_cast<NTSTATUS>(0xC0000022);
constexpr NTSTATUS status_object_name_invalid = static_cast<NTSTATUS>(0xC0000033);
constexpr NTSTATUS status_object_name_not_found = static_cast<NTSTATUS>(0xC0000034);
constexpr NTSTATUS status_object_name_collision = static_cast<NTSTATUS>(0xC0000035);
constexpr NTSTATUS status_object_path_not_found = static_cast<NTSTATUS>(0xC000003A);
constexpr NTSTATUS status_sharing_violation = static_cast<NTSTATUS>(0xC0000043);
constexpr NTSTATUS status_disk_full = static_cast<NTSTATUS>(0xC000007F);
constexpr NTSTATUS status_file_is_a_directory = static_cast<NTSTATUS>(0xC00000BA);
constexpr NTSTATUS status_directory_not_empty = static_cast<NTSTATUS>(0xC0000101);
constexpr NTSTATUS status_not_a_directory = static_cast<NTSTATUS>(0xC0000103);
constexpr NTSTATUS status_too_many_opened_files = static_cast<NTSTATUS>(0xC000011F);
constexpr NTSTATUS status_cannot_delete = static_cast<NTSTATUS>(0xC0000121);
constexpr NTSTATUS status_no_memory = static_cast<NTSTATUS>(0xC0000017);
constexpr NTSTATUS status_name_too_long = static_cast<NTSTATUS>(0xC0000106);

int errno_of_status(NTSTATUS status) {
  switch (status) {
    case status_object_name_collision:
      return EEXIST;
    case status_no_such_file:
    case status_object_name_not_found:
    case status_object_path_not_found:
      return ENOENT;
    case status_not_a_directory:
      return ENOTDIR;
    case status_file_is_a_directory:
      return EISDIR;
    case status_access_denied:
    case status_sharing_violation:
    case status_cannot_delete:
      return EACCES;
    case status_disk_full:
      return ENOSPC;
    case status_object_name_invalid:
      return EINVAL;
    case status_name_too_long:
      return ENAMETOOLONG;
    case status_directory_not_empty:
      return ENOTEMPTY;
    case status_too_many_opened_files:
      return EMFILE;
    case status_no_memory:
      return ENOMEM;
    default:
      return EIO;
  }
}

int errno_of_error(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:  // Wine's word for a reader gone
      return EPIPE;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_INVALID_NAME:
      return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    default:
      return EIO;
  }
}

int last_error() {
  return errno_of_error(GetLastError());
}

// Seconds since 1970 and the system's 100-nanosecond ticks since 1601.
constexpr long long ticks_per_second = 10000000;
constexpr long long seconds_from_1601_to_1970 = 11644473600;

long long ticks_of(std::time_t moment) {
  return (static_cast<long long>(moment) + seconds_from_1601_to_1970) * ticks_per_second;
}

std::time_t moment_of(long long ticks) {
  long long seconds = ticks / ticks_per_second;
  if (ticks % ticks_per_second < 0) --seconds;
  return static_cast<std::time_t>(seconds - seconds_from_1601_to_1970);
}

// The handles above stand for these; 0 stands for standard input, as on
// POSIX hosts, so that a slot's number is never 0. Extraction's writers
// reach them side by side, under the lock.
std::vector<HANDLE> handles{nullptr};
std::mutex handles_lock;

int hold(HANDLE handle) {
  const std::lock_guard<std::mutex> holding(handles_lock);
  for (std::size_t slot = 1; slot < handles.size(); ++slot) {
    if (handles[slot] == nullptr) {
      handles[slot] = handle;
      return static_cast<int>(slot);
    }
  }
  handles.push_back(handle);
  return static_cast<int>(handles.size() - 1);
}

HANDLE handle_of(int slot) {
  const std::lock_guard<std::mutex> holding(handles_lock);
  return slot > 0 && static_cast<std::size_t>(slot) < handles.size() ? handles[slot] : INVALID_HANDLE_VALUE;
}

void release(int slot) {
  HANDLE handle = nullptr;
  {
    const std::lock_guard<std::mutex> holding(handles_lock);
    if (slot <= 0 || static_cast<std::size_t>(slot) >= handles.size() || handles[slot] == nullptr) return;
    handle = handles[slot];
    handles[slot] = nullptr;
  }
  CloseHandle(handle);
}

// Opens `name` of the directory `dir`, the entry itself and never what a
// reparse point there names, in any case of its letters, as Windows finds
// names.
NTSTATUS open_relative(HANDLE dir, const std::wstring& name, ACCESS_MASK access, ULONG disposition, ULONG options,
                       HANDLE& opened_handle) {
  UNICODE_STRING object_name;
  object_name.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  object_name.MaximumLength = object_name.Length;
  object_name.Buffer = const_cast<PWSTR>(name.data());
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &object_name, OBJ_CASE_INSENSITIVE, dir, nullptr);
  IO_STATUS_BLOCK io{};
  constexpr ULONG share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  return NtCreateFile(&opened_handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
                      disposition, options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
}

// The attributes that the listing of `dir` gives `name`; false when it
// holds no such name. The listing is read through a handle of its own, so
// that the name it looks for is the only one its scan ever asks about.
bool listed_attributes(HANDLE dir, const std::wstring& name, ULONG& attributes) {
  HANDLE listing = nullptr;
  if (!NT_SUCCESS(open_relative(dir, L"", FILE_LIST_DIRECTORY, FILE_OPEN, FILE_DIRECTORY_FILE, listing))) return false;
  UNICODE_STRING mask;
  mask.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  mask.MaximumLength = mask.Length;
  mask.Buffer = const_cast<PWSTR>(name.data());
  alignas(8) unsigned char entry[sizeof(FILE_DIRECTORY_INFORMATION) + 600];
  IO_STATUS_BLOCK io{};
  const NTSTATUS status = NtQueryDirectoryFile(listing, nullptr, nullptr, nullptr, &io, entry, sizeof entry,
                                               FileDirectoryInformation, TRUE, &mask, TRUE);
  CloseHandle(listing);
  if (!NT_SUCCESS(status)) return false;
  attributes = reinterpret_cast<const FILE_DIRECTORY_INFORMATION*>(entry)->FileAttributes;
  return true;
}

bool is_reparse_point(ULONG attributes) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// What the open handle itself says of its entry.
bool handle_attributes(HANDLE handle, ULONG& attributes) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return false;
  attributes = tag.FileAttributes;
  return true;
}

// The path of an open handle on its volume, its links resolved; empty when
// the system cannot tell. (GetFinalPathNameByHandleW gives up on paths
// past MAX_PATH under Wine.) The room is the longest path Windows has.
std::wstring final_path(HANDLE handle) {
  std::vector<DWORD> room((sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t)) / sizeof(DWORD));
  auto* info = reinterpret_cast<FILE_NAME_INFO*>(room.data());
  if (!GetFileInformationByHandleEx(handle, FileNameInfo, info, static_cast<DWORD>(room.size() * sizeof(DWORD))))
    return {};
  return std::wstring(info->FileName, info->FileNameLength / sizeof(wchar_t));
}

// True when `entry`, opened as `name` of `dir`, is that entry itself: its
// own path is the directory's and its name. Opened through a link that the
// system followed (as Wine follows a Unix symbolic link, whatever
// FILE_OPEN_REPARSE_POINT asks), the handle's path is the link's target.
bool is_entry_itself(HANDLE dir, HANDLE entry, const std::wstring& name) {
  std::wstring expected = final_path(dir);
  const std::wstring path = final_path(entry);
  if (expected.empty() || path.empty()) return false;
  if (expected.back() != L'\\') expected += L'\\';
  expected += name;
  return CompareStringOrdinal(path.data(), static_cast<int>(path.size()), expected.data(),
                              static_cast<int>(expected.size()), TRUE) == CSTR_EQUAL;
}

// What the entry open as `handle`, `name` of `dir`, is, by what its handle,
// its directory's listing and its own path say.
entry_verdict examine_entry(HANDLE dir, HANDLE handle, const std::wstring& name) {
  entry_evidence evidence;
  ULONG attributes = 0;
  // A handle that tells nothing of itself is taken as a reparse point.
  evidence.handle_attributes = handle_attributes(handle, attributes) ? attributes : attribute_reparse_point;
  ULONG listed = 0;
  evidence.listed = listed_attributes(dir, name, listed);
  evidence.listed_attributes = listed;
  evidence.own_path = is_entry_itself(dir, handle, name);
  return judge_entry(evidence);
}

// Opens the entry `name` of `dir` as `options` asks; a reparse point is
// refused with ELOOP.
opened open_entry(HANDLE dir, const std::string& name, ACCESS_MASK access, ULONG options) {
  const std::wstring wide = wide_of(name, CP_UTF8);
  HANDLE handle = nullptr;
  const NTSTATUS status = open_relative(dir, wide, access | FILE_READ_ATTRIBUTES, FILE_OPEN, options, handle);
  if (!NT_SUCCESS(status)) return {-1, errno_of_status(status)};
  const entry_verdict verdict = examine_entry(dir, handle, wide);
  if (verdict == entry_verdict::missing || verdict == entry_verdict::reparse_point) {
    CloseHandle(handle);
    return {-1, verdict == entry_verdict::missing ? ENOENT : ELOOP};
  }
  return {hold(handle), 0};
}

// Marks the entry of `handle` for removal once its last handle closes; a
// read-only file loses the attribute first, as the removal asks for.
bool remove_by_handle(HANDLE handle) {
  FILE_DISPOSITION_INFO removal{TRUE};
  if (SetFileInformationByHandle(handle, FileDispositionInfo, &removal, sizeof removal)) return true;
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
      (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) == 0)
    return false;
  basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) &&
         SetFileInformationByHandle(handle, FileDispositionInfo, &removal, sizeof removal);
}

// Removes the entry `name` of `dir` by a handle of its own: a link goes,
// never what it names; a handle that reached another entry removes
// nothing (ELOOP).
int remove_entry(HANDLE dir, const std::string& name, ULONG options) {
  const std::wstring wide = wide_of(name, CP_UTF8);
  HANDLE handle = nullptr;
  const NTSTATUS status =
      open_relative(dir, wide, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, FILE_OPEN, options, handle);
  if (!NT_SUCCESS(status)) return errno_of_status(status);
  int error = is_entry_itself(dir, handle, wide) ? 0 : ELOOP;
  if (error == 0 && !remove_by_handle(handle)) error = last_error();
  CloseHandle(handle);
  return error;
}

// The files that a Ctrl-C or Ctrl-Break must take away, one per thread that
// makes files: its handle while it is open, then its directory and name.
// The event's handler runs on a thread of its own, so every change to these
// is made under the lock. Creations run side by side, each holding the
// creating lock shared until its file is noted; the handler takes both
// locks for good, the creating one first, before it ends the process.
struct unfinished_entry {
  DWORD thread = 0;
  HANDLE file = nullptr;
  HANDLE dir = nullptr;
  std::wstring name;
};
std::shared_mutex creating_lock;
std::mutex unfinished_lock;
std::vector<unfinished_entry> unfinished;
bool output_closed = false;

// The calling thread's entry; under the lock.
unfinished_entry& own_unfinished() {
  const DWORD thread = GetCurrentThreadId();
  for (unfinished_entry& entry : unfinished) {
    if (entry.thread == thread) return entry;
  }
  return unfinished.emplace_back(unfinished_entry{thread, nullptr, nullptr, {}});
}

void remove_unfinished() {
  for (const unfinished_entry& entry : unfinished) {
    if (entry.file != nullptr) {
      static_cast<void>(remove_by_handle(entry.file));
    } else if (entry.dir != nullptr) {
      HANDLE handle = nullptr;
      if (NT_SUCCESS(open_relative(entry.dir, entry.name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                   FILE_OPEN, FILE_NON_DIRECTORY_FILE, handle))) {
        static_cast<void>(remove_by_handle(handle));
        CloseHandle(handle);
      }
    }
  }
}

void take_unfinished_for_good() {
  creating_lock.lock();
  unfinished_lock.lock();
}

void end_by_signal(int signal_number) {
  take_unfinished_for_good();
  remove_unfinished();
  common::take_default_action(signal_number);
}

void end_out_of_memory() {
  take_unfinished_for_good();
  remove_unfinished();
  static constexpr std::string_view message = "kivunpack: out of memory\n";
  static_cast<void>(common::write_all(2, message.data(), message.size()));
  ExitProcess(1);
}

opened create_noted(int dir, const std::string& name) {
  const std::wstring wide = wide_of(name, CP_UTF8);
  const std::shared_lock<std::shared_mutex> creating(creating_lock);
  HANDLE handle = nullptr;
  const NTSTATUS status = open_relative(handle_of(dir), wide, GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES,
                                        FILE_CREATE, FILE_NON_DIRECTORY_FILE, handle);
  if (!NT_SUCCESS(status)) return {-1, errno_of_status(status)};
  const std::lock_guard<std::mutex> noting(unfinished_lock);
  own_unfinished() = {GetCurrentThreadId(), handle, handle_of(dir), wide};
  return {hold(handle), 0};
}

std::string random_aside_name() {
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[12] = {};
  static_cast<void>(common::fill_random(random, sizeof random));
  // Windows finds names in any case: only one case of letters counts.
  std::string name = ".kivunpack-";
  for (const unsigned char byte : random) name += letters[byte % (sizeof letters - 1)];
  return name;
}

// Adds `added` to the attributes of the open file.
int add_attributes(int file, DWORD added) {
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(handle_of(file), FileBasicInfo, &basic, sizeof basic)) return last_error();
  basic.FileAttributes = (basic.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL)) | added;
  // The times stay as they are: zero asks for no change.
  basic.CreationTime.QuadPart = basic.LastAccessTime.QuadPart = basic.LastWriteTime.QuadPart =
      basic.ChangeTime.QuadPart = 0;
  return SetFileInformationByHandle(handle_of(file), FileBasicInfo, &basic, sizeof basic) ? 0 : last_error();
}

// A directory the user names, as Win32 takes the path; a link there is the
// user's choice.
opened open_named_directory(const std::string& path) {
  const HANDLE handle =
      CreateFileW(wide_of(path, CP_UTF8).c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {-1, last_error()};
  BY_HANDLE_FILE_INFORMATION facts{};
  if (!GetFileInformationByHandle(handle, &facts) || (facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    CloseHandle(handle);
    return {-1, ENOTDIR};
  }
  return {hold(handle), 0};
}

bool is_console(int stream) {
  DWORD mode = 0;
  return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(stream)), &mode) != 0;
}

// A console takes the text as UTF-16, by WriteConsoleW; anything else gets
// the UTF-8 bytes as they are.
// WriteFile for a handle, whose failures (a pipe whose reader has gone
// gives ERROR_NO_DATA) say more than the C library's EINVAL.
int write_handle(HANDLE handle, const unsigned char* from, std::size_t count) {
  DWORD error = 0;
  const std::size_t done = common::write_to_handle(handle, from, count, error);
  if (error != 0) return errno_of_error(error);
  return done < count ? ENOSPC : 0;
}

int write_stream(int stream, std::string_view text) {
  if (!is_console(stream))
    return write_handle(reinterpret_cast<HANDLE>(_get_osfhandle(stream)),
                        reinterpret_cast<const unsigned char*>(text.data()), text.size());
  const std::wstring wide = wide_of(text, CP_UTF8);
  const HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(stream));
  for (std::size_t done = 0; done < wide.size();) {
    DWORD written = 0;
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 16384));
    if (!WriteConsoleW(console, wide.data() + done, piece, &written, nullptr)) return last_error();
    if (written == 0) return EIO;
    done += written;
  }
  return 0;
}

struct windows_host final : platform {
  opened open_archive(const std::string& path) override {
    if (path == "-") return {0, 0};
    const HANDLE handle = CreateFileW(wide_of(path, CP_UTF8).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {-1, last_error()};
    return {hold(handle), 0};
  }

  long read_archive(int archive, unsigned char* to, std::size_t count) override {
    if (archive == 0) {
      const int got = _read(0, to, static_cast<unsigned>(std::min<std::size_t>(count, INT_MAX)));
      return got;
    }
    return read_file(archive, to, count);
  }

  void close_archive(int archive) override {
    if (archive != 0) release(archive);
  }

  std::optional<std::uint64_t> archive_length(int archive) override {
    const HANDLE handle = archive == 0 ? reinterpret_cast<HANDLE>(_get_osfhandle(0)) : handle_of(archive);
    LARGE_INTEGER size{};
    LARGE_INTEGER at{};
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size) ||
        !SetFilePointerEx(handle, LARGE_INTEGER{}, &at, FILE_CURRENT) || at.QuadPart > size.QuadPart)
      return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart - at.QuadPart);
  }

  int skip_archive(int archive, std::uint64_t count) override {
    LARGE_INTEGER by{};
    by.QuadPart = static_cast<LONGLONG>(count);
    if (archive == 0 || GetFileType(handle_of(archive)) != FILE_TYPE_DISK) return ESPIPE;
    return SetFilePointerEx(handle_of(archive), by, nullptr, FILE_CURRENT) ? 0 : last_error();
  }

  opened open_target(const std::string& path) override {
    if (!CreateDirectoryW(wide_of(path, CP_UTF8).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
      return {-1, last_error()};
    return open_named_directory(path);
  }

  int make_directory(int parent, const std::string& name) override {
    HANDLE handle = nullptr;
    const NTSTATUS status = open_relative(handle_of(parent), wide_of(name, CP_UTF8), FILE_LIST_DIRECTORY, FILE_CREATE,
                                          FILE_DIRECTORY_FILE, handle);
    if (!NT_SUCCESS(status)) return errno_of_status(status);
    CloseHandle(handle);
    return 0;
  }

  opened open_directory(int parent, const std::string& name) override {
    return open_entry(handle_of(parent), name, FILE_LIST_DIRECTORY | FILE_TRAVERSE, FILE_DIRECTORY_FILE);
  }

  void close_directory(int dir) override { release(dir); }

  entry_kind find_entry(int dir, const std::string& name) override {
    const std::wstring wide = wide_of(name, CP_UTF8);
    HANDLE handle = nullptr;
    if (!NT_SUCCESS(open_relative(handle_of(dir), wide, FILE_READ_ATTRIBUTES, FILE_OPEN, 0, handle))) {
      // What cannot be opened is still there when the listing has it.
      ULONG attributes = 0;
      if (!listed_attributes(handle_of(dir), wide, attributes)) return entry_kind::missing;
      return is_reparse_point(attributes) ? entry_kind::link : entry_kind::other;
    }
    const entry_verdict verdict = examine_entry(handle_of(dir), handle, wide);
    CloseHandle(handle);
    switch (verdict) {
      case entry_verdict::missing:
        return entry_kind::missing;
      case entry_verdict::reparse_point:
        return entry_kind::link;
      case entry_verdict::directory:
        return entry_kind::directory;
      default:
        return entry_kind::other;
    }
  }

  opened create_file(int dir, const std::string& name) override { return create_noted(dir, name); }

  opened create_aside_file(int dir, std::string& name) override {
    opened made;
    for (int attempt = 0; attempt < 100; ++attempt) {
      name = random_aside_name();
      made = create_noted(dir, name);
      if (made.error != EEXIST) break;
    }
    return made;
  }

  void keep_file() override {
    const std::lock_guard<std::mutex> keeping(unfinished_lock);
    unfinished_entry& entry = own_unfinished();
    entry.file = nullptr;
    entry.dir = nullptr;
  }

  int write_file(int file, const unsigned char* from, std::size_t count) override {
    return write_handle(handle_of(file), from, count);
  }

  int set_file_time(int file, std::time_t modified) override {
    FILE_BASIC_INFO basic{};
    basic.LastWriteTime.QuadPart = ticks_of(modified);
    return SetFileInformationByHandle(handle_of(file), FileBasicInfo, &basic, sizeof basic) ? 0 : last_error();
  }

  int set_file_mode(int file, unsigned mode) override {
    // Windows keeps no permission bits; a file that no one may write is
    // read-only.
    return (mode & 0222) == 0 ? add_attributes(file, FILE_ATTRIBUTE_READONLY) : 0;
  }

  int set_dos_attributes(int file, std::uint8_t attribute) override {
    DWORD added = 0;
    if ((attribute & kiv::attribute::hidden) != 0) added |= FILE_ATTRIBUTE_HIDDEN;
    if ((attribute & kiv::attribute::system) != 0) added |= FILE_ATTRIBUTE_SYSTEM;
    return added == 0 ? 0 : add_attributes(file, added);
  }

  int close_file(int file) override {
    const std::lock_guard<std::mutex> closing(unfinished_lock);
    unfinished_entry& entry = own_unfinished();
    if (handle_of(file) == entry.file) entry.file = nullptr;
    release(file);
    return 0;
  }

  int remove_file(int dir, const std::string& name) override {
    return remove_entry(handle_of(dir), name, FILE_NON_DIRECTORY_FILE);
  }

  int remove_directory(int parent, const std::string& name) override {
    return remove_entry(handle_of(parent), name, FILE_DIRECTORY_FILE);
  }

  int rename_file(int dir, const std::string& from, const std::string& to) override {
    // Whatever has the name goes first, by its own handle.
    const int removed = remove_entry(handle_of(dir), to, FILE_NON_DIRECTORY_FILE);
    if (removed != 0 && removed != ENOENT) return removed;
    HANDLE handle = nullptr;
    const NTSTATUS status = open_relative(handle_of(dir), wide_of(from, CP_UTF8), DELETE | FILE_READ_ATTRIBUTES,
                                          FILE_OPEN, FILE_NON_DIRECTORY_FILE, handle);
    if (!NT_SUCCESS(status)) return errno_of_status(status);
    const std::wstring wide = wide_of(to, CP_UTF8);
    std::vector<unsigned char> room(sizeof(FILE_RENAME_INFO) + wide.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(room.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = handle_of(dir);
    rename->FileNameLength = static_cast<DWORD>(wide.size() * sizeof(wchar_t));
    std::memcpy(rename->FileName, wide.data(), rename->FileNameLength);
    IO_STATUS_BLOCK io{};
    const NTSTATUS renamed = NtSetInformationFile(handle, &io, rename, static_cast<ULONG>(room.size()),
                                                  static_cast<FILE_INFORMATION_CLASS>(file_rename_information));
    const int error = NT_SUCCESS(renamed) ? 0 : errno_of_status(renamed);
    CloseHandle(handle);
    return error;
  }

  opened open_tree(const std::string& path) override { return open_named_directory(path); }

  opened open_file(int dir, const std::string& name) override {
    return open_entry(handle_of(dir), name, GENERIC_READ, 0);
  }

  int describe_file(int file, file_facts& facts) override {
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    if (!GetFileInformationByHandleEx(handle_of(file), FileBasicInfo, &basic, sizeof basic) ||
        !GetFileInformationByHandleEx(handle_of(file), FileStandardInfo, &standard, sizeof standard))
      return last_error();
    const DWORD not_regular = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    facts = {(basic.FileAttributes & not_regular) == 0, static_cast<std::uint64_t>(standard.EndOfFile.QuadPart),
             moment_of(basic.LastWriteTime.QuadPart), (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) == 0};
    return 0;
  }

  int describe_entry(int dir, const std::string& name, file_facts& facts) override {
    // Opened for its attributes alone, as a look at an entry is on POSIX
    // hosts: no right to read it is needed, and a reparse point is itself.
    const std::wstring wide = wide_of(name, CP_UTF8);
    HANDLE handle = nullptr;
    const NTSTATUS status = open_relative(handle_of(dir), wide, FILE_READ_ATTRIBUTES, FILE_OPEN, 0, handle);
    if (!NT_SUCCESS(status)) return errno_of_status(status);
    const entry_verdict verdict = examine_entry(handle_of(dir), handle, wide);
    if (verdict == entry_verdict::missing) {
      CloseHandle(handle);
      return ENOENT;
    }
    const int held = hold(handle);
    const int error = describe_file(held, facts);
    release(held);
    // A link is no file, whatever the handle reached.
    if (verdict == entry_verdict::reparse_point) facts.regular = false;
    return error;
  }

  long read_file(int file, unsigned char* to, std::size_t count) override {
    DWORD got = 0;
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
    if (ReadFile(handle_of(file), to, piece, &got, nullptr)) return static_cast<long>(got);
    if (GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_HANDLE_EOF) return 0;
    errno = last_error();
    return -1;
  }

  std::string_view name_refusal(std::string_view name) override {
    // A name that did not convert keeps its bytes, which may be no UTF-8.
    const int length = static_cast<int>(name.size());
    if (!name.empty() && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), length, nullptr, 0) == 0)
      return "is not in a character set that Windows names can be in";
    return windows_name_refusal(name);
  }

  const char* environment_value(const char* name) override { return std::getenv(name); }

  unsigned creation_mask() override { return common::current_umask(); }

  unsigned core_count() override {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
    unsigned count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count;
  }

  // A console's Ctrl-C comes on a thread of its own, whatever the others do.
  void enter_writer_thread() override {}

  bool output_is_terminal() override { return is_console(1); }

  int write_output(std::string_view text) override {
    if (output_closed) return EBADF;
    return write_stream(1, text);
  }

  void write_error(std::string_view text) override { static_cast<void>(write_stream(2, text)); }

  // The words of POSIX hosts, so that a reason reads the same everywhere.
  std::string error_text(int error) override {
    switch (error) {
      case EEXIST:
        return "File exists";
      case ENOENT:
        return "No such file or directory";
      case ENOTDIR:
        return "Not a directory";
      case EISDIR:
        return "Is a directory";
      case EACCES:
        return "Permission denied";
      case ENOSPC:
        return "No space left on device";
      case EINVAL:
        return "Invalid argument";
      case ENAMETOOLONG:
        return "File name too long";
      case ENOTEMPTY:
        return "Directory not empty";
      case EMFILE:
        return "Too many open files";
      case ENOMEM:
        return "Cannot allocate memory";
      case EPIPE:
        return "Broken pipe";
      case EBADF:
        return "Bad file descriptor";
      case ELOOP:
        return "Too many levels of symbolic links";
      case EIO:
        return "Input/output error";
      default:
        return std::strerror(error);
    }
  }
};

}  // namespace

platform& host_platform() {
  static windows_host host;
  return host;
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  // Without the system's reading of the command line, the C library's.
  if (wide == nullptr) return {argv + 1, argv + argc};
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(utf8_of(wide[i]));
  LocalFree(wide);
  return arguments;
}

void prepare_process() {
  output_closed = common::reopen_closed_standard_streams();
  common::catch_ending_signals(end_by_signal);
  std::set_new_handler(end_out_of_memory);
}

}  // namespace kivunpack
