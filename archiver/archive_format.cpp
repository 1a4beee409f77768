// SPDX-License-Identifier: MIT
#include "archive_format.h"

#include <algorithm>
#include <cstring>

namespace kivpack {
namespace {

// Large enough that writes to the archive are few, small enough that memory
// use is the same for any tree.
constexpr std::size_t buffer_size = 256 * 1024;

// Flushing empties the whole buffer, so the room is not measured again afterwards; `count` must
// therefore never exceed the buffer's size. The callers here ask for 1 byte or for `copy_chunk`.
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
  // Emptied after a failed write too: those bytes are given up, and `error` makes `ensure_room`
  // refuse from then on.
  out.used = 0;
  return out.error == 0;
}

bool write_bytes(archive& out, const unsigned char* from, std::size_t count) {
  while (count > 0) {
    // One free byte is enough, as each pass takes what fits. With 100 bytes free, 300 go in as
    // 100, a flush, then 200.
    if (!ensure_room(out, 1)) return false;
    std::size_t piece = std::min(count, out.buffer.size() - out.used);
    std::memcpy(out.buffer.data() + out.used, from, piece);
    out.used += piece;
    from += piece;
    count -= piece;
  }
  // A count of zero skips the loop, so an earlier failure is still reported here.
  return out.error == 0;
}

bool write_zeros(archive& out, std::uint64_t count) {
  while (count > 0) {
    if (!ensure_room(out, 1)) return false;
    // Compared in 64 bits, so that a large count is not cut to `size_t` before the minimum is
    // taken.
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
  unsigned char bytes[2];
  kiv::store_u16(bytes, value);
  return write_bytes(out, bytes, sizeof bytes);
}

bool write_u32(archive& out, std::uint32_t value) {
  unsigned char bytes[4];
  kiv::store_u32(bytes, value);
  return write_bytes(out, bytes, sizeof bytes);
}

bool write_archive_header(archive& out) {
  return write_bytes(out, kiv::archive_header.data(), kiv::archive_header.size());
}

bool write_record_header(archive& out, kiv::record_type type) {
  return write_u8(out, static_cast<std::uint8_t>(type));
}

bool write_record_header(archive& out, kiv::record_type type, std::string_view name) {
  return write_record_header(out, type) && write_u16(out, static_cast<std::uint16_t>(name.size())) &&
         write_bytes(out, reinterpret_cast<const unsigned char*>(name.data()), name.size());
}

unsigned char* chunk_space(archive& out) {
  // The chunk must lie in one piece, so this may flush with up to 16383 bytes still free. `used`
  // does not move yet: another write before `commit_chunk` would land on the same bytes.
  if (!ensure_room(out, copy_chunk)) return nullptr;
  return out.buffer.data() + out.used;
}

void commit_chunk(archive& out, std::size_t count) {
  // `count` must fit the room `chunk_space` gave, or the unsigned subtraction in `ensure_room`
  // would wrap.
  out.used += count;
}

}  // namespace kivpack
