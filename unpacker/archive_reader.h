// SPDX-License-Identifier: MIT
// The archive read in one pass, record by record, with every rule of the
// format checked on the way: the header, the creator note and the unpack
// message at the start, directory records that nest like brackets, known
// record types only, the end record last and nothing after it. The reader
// holds one buffer of a fixed size, whatever the archive's size and depth;
// a file's contents are handed out as views into that buffer, so that they
// can be written from where they were read. Contents that are not read are
// passed over: in an archive that is a regular file, by seeking past what
// the buffer does not hold, once the archive's size shows that they end
// inside it; elsewhere by reading them.
#pragma once

#include "kiv_format.h"
#include "platform.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kivunpack {

enum class damage_kind : unsigned char {
  none,
  read_failed,        // the system gave an error (error_number says which)
  no_header,          // not a KIV archive
  no_creator_note,    // the first record is not the creator note
  no_unpack_message,  // the second record is not the unpack message
  note_out_of_place,  // a creator note or unpack message after the start
  unknown_record,     // a type the format does not have
  end_outside,        // a directory end record with no directory open
  open_at_end,        // the end record while a directory is still open
  cut_short,          // the archive ends inside a record
  no_end_record,      // the archive ends where a record would start
  contents_past_end,  // a file's size goes past the end of the archive
  bytes_after_end,    // something follows the end record
};

struct damage {
  damage_kind kind = damage_kind::none;
  std::uint64_t offset = 0;  // where the record at fault starts
  int record_type = 0;       // for an unknown record
  int error_number = 0;      // for a failed read
};

// One record. The name is the reader's own and is overwritten by the next.
struct record {
  kiv::record_type type = kiv::record_type::end;
  std::uint64_t offset = 0;
  std::string name;
  std::uint8_t attribute = 0;
  kiv::packed_stamp stamp;
  std::uint32_t size = 0;
};

struct archive_reader {
  archive_reader(platform& host_, int handle_);

  platform& host;
  int handle;
  std::vector<unsigned char> buffer;
  std::size_t begin = 0;              // the first byte not yet taken
  std::size_t end = 0;                // one past the last byte read
  std::uint64_t buffer_offset = 0;    // the archive offset of buffer[0]
  std::optional<std::uint64_t> size;  // of an archive that is a regular file
  bool at_end = false;                // the archive has no more bytes
  std::uint64_t open_levels = 0;      // directories started and not ended
  std::uint32_t contents_left = 0;    // of the file record last read
  std::uint64_t contents_offset = 0;  // the file record whose contents these are
  bool finished = false;              // the end record and the archive's end were read
  std::string creator_note;
  std::string unpack_message;
  damage fault;
};

// Reads the header, the creator note and the unpack message. False, with
// the reader's fault set, when the archive does not start as it must.
bool read_archive_start(archive_reader& reader);

// Reads the next record, passing over what is left of a file's contents.
// False once the archive is finished (the end record, then nothing) or
// damaged (the reader's fault says how).
bool read_record(archive_reader& reader, record& next);

// The next piece of the last file record's contents, at most what is left
// of them; empty once they are all read, or on damage.
std::span<const unsigned char> read_contents(archive_reader& reader);

// True when the rest of the last file record's contents fit in the archive,
// or its size is not known; when they cannot, that is damage, noted as the
// reader notes it, and none of them is handed out.
bool contents_fit(archive_reader& reader);

// What is wrong, in the user's words, without the offset.
std::string damage_text(const damage& fault);

}  // namespace kivunpack
