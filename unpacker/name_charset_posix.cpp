// SPDX-License-Identifier: MIT
#include "name_charset.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>

namespace kivunpack {

// Converts names through one iconv handle, kept from name to name. convert_name relies on an
// open_name_charset that returned true before it, and the destructor closes the handle.
struct charset_conversion {
  iconv_t handle = reinterpret_cast<iconv_t>(-1);
};

name_charset::name_charset() = default;

name_charset::~name_charset() {
  // A failed iconv_open leaves -1 here, which is no handle to close.
  if (conversion && conversion->handle != reinterpret_cast<iconv_t>(-1)) iconv_close(conversion->handle);
}

bool open_name_charset(name_charset& names, const std::string& charset) {
  names.conversion = std::make_unique<charset_conversion>();
  names.conversion->handle = iconv_open(nl_langinfo(CODESET), charset.c_str());
  return names.conversion->handle != reinterpret_cast<iconv_t>(-1);
}

bool open_host_name_charset(name_charset&) {
  return false;
}

bool convert_name(name_charset& names, std::string& name) {
  const iconv_t conversion = names.conversion->handle;
  // No code page gives more than four bytes of UTF-8 for one of its bytes;
  // the room still grows should some character set need more.
  names.converted.resize(4 * name.size() + 4);
  for (;;) {
    // Back to the initial shift state, which an earlier name or a try cut short may have left.
    iconv(conversion, nullptr, nullptr, nullptr, nullptr);
    char* in = name.data();
    std::size_t in_left = name.size();
    char* out = names.converted.data();
    std::size_t out_left = names.converted.size();
    // The second call, without input, writes out any closing shift sequence.
    if (iconv(conversion, &in, &in_left, &out, &out_left) != static_cast<std::size_t>(-1) &&
        iconv(conversion, nullptr, nullptr, &out, &out_left) != static_cast<std::size_t>(-1)) {
      name.assign(names.converted.data(), names.converted.size() - out_left);
      return true;
    }
    // Only lack of room earns another try, from the first byte again; `name` stays untouched until
    // one succeeds.
    if (errno != E2BIG) return false;
    names.converted.resize(2 * names.converted.size());
  }
}

}  // namespace kivunpack
