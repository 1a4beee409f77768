// SPDX-License-Identifier: MIT
// Names in a DOS code page (-O CP437, CP850, CP866, ...) turned into the
// user's character set by the host: on POSIX hosts the one LC_CTYPE names
// once the process has set its locale, by iconv (name_charset_posix.cpp);
// on Windows UTF-8, from the OEM code page unless -O names another, by
// MultiByteToWideChar (name_charset_windows.cpp), as the host's calls take
// names in UTF-8 there. A name that does not convert keeps its bytes.
#pragma once

#include <memory>
#include <string>

namespace kivunpack {

struct charset_conversion;  // the host's

struct name_charset {
  name_charset();
  name_charset(const name_charset&) = delete;
  name_charset& operator=(const name_charset&) = delete;
  ~name_charset();

  std::unique_ptr<charset_conversion> conversion;
  std::string converted;  // room for the converted name, kept between names
};

// Readies the conversion from `charset`; false when the host knows no such
// character set.
bool open_name_charset(name_charset& names, const std::string& charset);

// Readies the conversion that names need without -O: false, with nothing
// readied, where the archive's bytes are the names as they are.
bool open_host_name_charset(name_charset& names);

// Turns `name` into the user's character set; false, with `name` as it
// was, when one of its bytes has no character there.
bool convert_name(name_charset& names, std::string& name);

}  // namespace kivunpack
