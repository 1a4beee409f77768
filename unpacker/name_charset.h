// SPDX-License-Identifier: MIT
// Names in a DOS code page (-O CP437, CP850, CP866, ...) turned into the
// user's character set, the one LC_CTYPE names once the process has set its
// locale, by iconv. A name that does not convert keeps its bytes.
#pragma once

#include <iconv.h>

#include <string>

namespace kivunpack {

struct name_charset {
  name_charset() = default;
  name_charset(const name_charset&) = delete;
  name_charset& operator=(const name_charset&) = delete;
  ~name_charset();

  iconv_t conversion = reinterpret_cast<iconv_t>(-1);
  std::string converted;  // room for the converted name, kept between names
};

// Readies the conversion from `charset`; false when iconv knows no such
// character set.
bool open_name_charset(name_charset& names, const std::string& charset);

// Turns `name` into the user's character set; false, with `name` as it
// was, when one of its bytes has no character there.
bool convert_name(name_charset& names, std::string& name);

}  // namespace kivunpack
