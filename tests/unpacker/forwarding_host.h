// SPDX-License-Identifier: MIT
// A kivunpack host that forwards every call to the real one, but keeps
// both output streams in memory and is never a terminal. Doubles that fail
// where they are told derive from it and override only those calls; the
// fuzz targets extract through it into a scratch directory.
#pragma once

#include "platform.h"

#include <string>

// Each override passes its arguments to one shared real host and hands the result straight back,
// so the handles a caller holds are the real host's own and work in later calls, forwarded or
// overridden. A derived double can therefore change one step, such as a write, while opening,
// naming and removing still act on the real file system. The only state held here is the text
// gathered in two strings, which a test reads after the run.
struct forwarding_host : kivunpack::platform {
  // Calls made through this reference reach the real host's own methods and do not come back to a
  // double's overrides.
  kivunpack::platform& real = kivunpack::host_platform();
  // Kept apart from errors, so a test can check each stream whole, but not how their lines
  // interleaved.
  std::string output;
  std::string errors;

  kivunpack::opened open_archive(const std::string& path) override { return real.open_archive(path); }
  // Nothing runs after the real call, so an errno set by a failing read is still there for the
  // caller.
  long read_archive(int archive, unsigned char* to, std::size_t count) override {
    return real.read_archive(archive, to, count);
  }
  void close_archive(int archive) override { real.close_archive(archive); }
  std::optional<std::uint64_t> archive_length(int archive) override { return real.archive_length(archive); }
  // Goes to the real host directly: a double that counts bytes in read_archive does not see the
  // ones skipped here.
  int skip_archive(int archive, std::uint64_t count) override { return real.skip_archive(archive, count); }
  kivunpack::opened open_target(const std::string& path) override { return real.open_target(path); }
  int make_directory(int parent, const std::string& name) override { return real.make_directory(parent, name); }
  kivunpack::opened open_directory(int parent, const std::string& name) override {
    return real.open_directory(parent, name);
  }
  void close_directory(int dir) override { real.close_directory(dir); }
  kivunpack::entry_kind find_entry(int dir, const std::string& name) override { return real.find_entry(dir, name); }
  kivunpack::opened create_file(int dir, const std::string& name) override { return real.create_file(dir, name); }
  // The name is passed on by reference, so a change the real host makes to it reaches the caller.
  kivunpack::opened create_aside_file(int dir, std::string& name) override { return real.create_aside_file(dir, name); }
  void keep_file() override { real.keep_file(); }
  int write_file(int file, const unsigned char* from, std::size_t count) override {
    return real.write_file(file, from, count);
  }
  int set_file_time(int file, std::time_t modified) override { return real.set_file_time(file, modified); }
  int set_file_mode(int file, unsigned mode) override { return real.set_file_mode(file, mode); }
  int set_dos_attributes(int file, std::uint8_t attribute) override { return real.set_dos_attributes(file, attribute); }
  int close_file(int file) override { return real.close_file(file); }
  int remove_file(int dir, const std::string& name) override { return real.remove_file(dir, name); }
  int remove_directory(int parent, const std::string& name) override { return real.remove_directory(parent, name); }
  int rename_file(int dir, const std::string& from, const std::string& to) override {
    return real.rename_file(dir, from, to);
  }
  kivunpack::opened open_tree(const std::string& path) override { return real.open_tree(path); }
  kivunpack::opened open_file(int dir, const std::string& name) override { return real.open_file(dir, name); }
  int describe_file(int file, kivunpack::file_facts& facts) override { return real.describe_file(file, facts); }
  int describe_entry(int dir, const std::string& name, kivunpack::file_facts& facts) override {
    return real.describe_entry(dir, name, facts);
  }
  long read_file(int file, unsigned char* to, std::size_t count) override { return real.read_file(file, to, count); }
  std::string_view name_refusal(std::string_view name) override { return real.name_refusal(name); }
  const char* environment_value(const char* name) override { return real.environment_value(name); }
  unsigned creation_mask() override { return real.creation_mask(); }
  unsigned core_count() override { return real.core_count(); }
  void enter_writer_thread() override { real.enter_writer_thread(); }
  bool output_is_terminal() override { return false; }
  // Reports success each time, as 0 means no error. Appending takes no lock, so calls must not
  // overlap.
  int write_output(std::string_view text) override {
    output += text;
    return 0;
  }
  void write_error(std::string_view text) override { errors += text; }
  // An error number made up by a double gets its usual words too: ENOSPC reads "No space left on
  // device".
  std::string error_text(int error) override { return real.error_text(error); }
};
