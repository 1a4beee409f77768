#include "archive_format.h"

#include <algorithm>
#include <cstring>

namespace {

// Large enough that writes to the archive are few, small enough that memory
// use is the same for any tree.
constexpr std::size_t buffer_size = 256 * 1024;

bool ensure_room(archive& out, std::size_t count) {
  if (out.error != 0) return false;
  if (out.buffer.size() - out.used >= count) return true;
  return flush_archive(out);
}

}  // namespace

archive::archive(platform& to_host, int to_handle) : host(to_host), handle(to_handle), buffer(buffer_size) {}

bool flush_archive(archive& out) {
  if (out.error != 0) return false;
  if (out.used > 0) out.error = out.host.write_archive(out.handle, out.buffer.data(), out.used);
  out.used = 0;
  return out.error == 0;
}

bool write_bytes(archive& out, const unsigned char* from, std::size_t count) {
  while (count > 0) {
    if (!ensure_room(out, 1)) return false;
    std::size_t piece = std::min(count, out.buffer.size() - out.used);
    std::memcpy(out.buffer.data() + out.used, from, piece);
    out.used += piece;
    from += piece;
    count -= piece;
  }
  return out.error == 0;
}

bool write_zeros(archive& out, std::uint64_t count) {
  while (count > 0) {
    if (!ensure_room(out, 1)) return false;
    std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(count, out.buffer.size() - out.used));
    std::memset(out.buffer.data() + out.used, 0, piece);
    out.used += piece;
    count -= piece;
  }
  return out.error == 0;
}

bool write_u8(archive& out, std::uint8_t value) {
  return write_bytes(out, &value, 1);
}

bool write_u16(archive& out, std::uint16_t value) {
  const unsigned char bytes[2] = {
      static_cast<unsigned char>(value),
      static_cast<unsigned char>(value >> 8),
  };
  return write_bytes(out, bytes, sizeof bytes);
}

bool write_u32(archive& out, std::uint32_t value) {
  const unsigned char bytes[4] = {
      static_cast<unsigned char>(value),
      static_cast<unsigned char>(value >> 8),
      static_cast<unsigned char>(value >> 16),
      static_cast<unsigned char>(value >> 24),
  };
  return write_bytes(out, bytes, sizeof bytes);
}

bool write_archive_header(archive& out) {
  const unsigned char header[4] = {'K', 'I', 'V', 0};
  return write_bytes(out, header, sizeof header);
}

bool write_record_header(archive& out, std::uint8_t type) {
  return write_u8(out, type);
}

bool write_record_header(archive& out, std::uint8_t type, std::string_view name) {
  return write_u8(out, type) && write_u16(out, static_cast<std::uint16_t>(name.size())) &&
         write_bytes(out, reinterpret_cast<const unsigned char*>(name.data()), name.size());
}

unsigned char* chunk_space(archive& out) {
  if (!ensure_room(out, copy_chunk)) return nullptr;
  return out.buffer.data() + out.used;
}

void commit_chunk(archive& out, std::size_t count) {
  out.used += count;
}

packed_stamp pack_stamp(const std::tm& local) {
  const int year = local.tm_year + 1900;
  if (year < 1980) return {0, (1 << 5) | 1};
  if (year > 2107) return {(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};
  // A leap second (60) would spill into the minute field.
  const int second = std::min(local.tm_sec, 59);
  packed_stamp stamp;
  stamp.time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (second / 2));
  stamp.date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  return stamp;
}
