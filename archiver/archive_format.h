// SPDX-License-Identifier: MIT
// The KIV archive as kivpack writes it: the archive's own output buffer,
// through which every byte of the archive goes, and the record writers. The
// layout itself (record types, attribute bits, packed stamps, byte order) is
// kiv_format.h's. The first write that fails is kept in `error`; every write
// after it does nothing and reports the failure again, so callers may check
// at their pace.
#pragma once

#include "kiv_format.h"
#include "platform.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kivpack {

// The most one read of a file's contents asks for.
inline constexpr std::size_t copy_chunk = 16384;

struct archive {
  archive(platform& to_host, int to_handle);

  platform& host;
  int handle;
  std::vector<unsigned char> buffer;
  std::size_t used = 0;
  int error = 0;  // the reason of the first failed write, 0 while none
};

bool write_bytes(archive& out, const unsigned char* from, std::size_t count);
bool write_u8(archive& out, std::uint8_t value);
bool write_u16(archive& out, std::uint16_t value);
bool write_u32(archive& out, std::uint32_t value);
bool write_zeros(archive& out, std::uint64_t count);

// "KIV" and a zero byte.
bool write_archive_header(archive& out);
// The type byte alone: the whole of a directory end record or end record.
bool write_record_header(archive& out, kiv::record_type type);
// The type byte and the name field: 2 bytes of length, then the bytes.
// Names come from the host's listings, far below the 65535 the field holds.
bool write_record_header(archive& out, kiv::record_type type, std::string_view name);

// Room for one copy chunk at the end of the buffer, for a read to fill in
// place; null once the archive has failed. `commit_chunk` keeps what the
// read put there.
unsigned char* chunk_space(archive& out);
void commit_chunk(archive& out, std::size_t count);

// Hands the buffer to the host. The buffer is also flushed whenever it fills.
bool flush_archive(archive& out);

}  // namespace kivpack
