// SPDX-License-Identifier: MIT
// A small reader of KIV archives for the tests: it splits an archive into
// its records and checks the order rules on the way, so that a test sees
// both what was archived and whether the archive can be read at all.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct kiv_record {
  std::uint8_t type = 0;
  std::string name;  // creator note, unpack message, file and directory start records
  std::uint8_t attribute = 0;
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  std::uint32_t size = 0;
  std::string contents;  // as many bytes as the size field says
};

struct kiv_archive {
  std::vector<kiv_record> records;  // header and notes not included
  std::string creator_note;
  std::string fault;  // empty when the archive follows every rule
};

kiv_archive read_kiv(const std::string& bytes);

// Every archived file and directory by its path: "DOCS/" for a directory,
// "DOCS/README.TXT" with its contents for a file.
std::map<std::string, std::string> archived_paths(const kiv_archive& archive);
