// SPDX-License-Identifier: MIT
// The archive writer's bytes: record headers, numbers, the output buffer,
// the packed time stamps, and the name comparison of the left-out names.
#include "archive_format.h"

#include "host_double.h"
#include "test_tree.h"
#include "tree_walk.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace std::string_literals;

namespace kivpack {
namespace {

// Runs the archive writing functions against an in-memory host_double and compares the bytes the
// host received with expected ones. An archive holds bytes back in its buffer, so a test flushes
// before it compares host.archive. The tables for headers, stamps and names are walked row by row,
// with SCOPED_TRACE naming the row that fails. pack_stamp and same_name need no host and are
// checked by their results alone.
struct header_case {
  const char* label;
  kiv::record_type type;
  std::optional<std::string> name;
  std::string bytes;
};

TEST(ArchiveFormat, RecordHeaders) {
  const std::string long_name(300, 'n');
  // The s suffix keeps the zero bytes inside the expected strings, where a plain literal would end
  // at the first one. The 300 bytes of long_name are 12C hex, hence the length bytes 2C 01.
  const header_case cases[] = {
      {"directory end record", kiv::record_type::directory_end, std::nullopt, "\x66"s},
      {"end record", kiv::record_type::end, std::nullopt, "\xFF"s},
      {"unpack message", kiv::record_type::unpack_message, "UnKIVring files...", "\x02\x12\x00UnKIVring files..."s},
      {"directory start record", kiv::record_type::directory_start, "SUB", "\x65\x03\x00SUB"s},
      {"empty name keeps its length field", kiv::record_type::creator_note, "", "\x00\x00\x00"s},
      {"length above 255, low byte first", kiv::record_type::file, long_name, "\x64\x2C\x01"s + long_name},
  };
  for (const header_case& c : cases) {
    SCOPED_TRACE(c.label);
    host_double host;
    archive out(host, 1);
    // A row without a name takes the overload that writes the type byte alone; an empty name still
    // goes through the other one and yields two zero length bytes.
    const bool ok = c.name ? write_record_header(out, c.type, *c.name) : write_record_header(out, c.type);
    EXPECT_TRUE(ok && flush_archive(out));
    EXPECT_EQ(host.archive, c.bytes);
  }
}

TEST(ArchiveFormat, NumbersLeastSignificantByteFirst) {
  host_double host;
  archive out(host, 1);
  ASSERT_TRUE(write_archive_header(out) && write_u8(out, 0xAB) && write_u16(out, 0x1234) &&
              write_u32(out, 0x89ABCDEF) && flush_archive(out));
  EXPECT_EQ(host.archive, "KIV\x00\xAB\x34\x12\xEF\xCD\xAB\x89"s);
}

TEST(ArchiveFormat, BufferPassesOnWritesLargerThanItself) {
  host_double host;
  archive out(host, 1);
  std::string bytes;
  // The pattern repeats only after 1792 positions (7 * 256), so a piece lost, doubled or shifted
  // by a power of two still shows in the comparison.
  for (int i = 0; i < 700000; ++i) bytes += static_cast<char>(i * 31 / 7);
  ASSERT_TRUE(write_bytes(out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
  ASSERT_TRUE(write_zeros(out, 300000) && flush_archive(out));
  EXPECT_EQ(host.archive, bytes + std::string(300000, '\0'));
  // More than one write shows that the million bytes did not wait in memory for the final flush.
  EXPECT_GT(host.archive_writes, 1);
}

TEST(ArchiveFormat, FirstFailedWriteIsKeptAndNothingIsWrittenAfterIt) {
  host_double host;
  host.failing_write = 1;
  archive out(host, 1);
  // Large enough that the buffer must be passed on inside write_bytes, so the failure shows there
  // and not first at the flush.
  const std::string bytes(600000, 'x');
  EXPECT_FALSE(write_bytes(out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
  EXPECT_EQ(out.error, ENOSPC);
  EXPECT_FALSE(write_record_header(out, kiv::record_type::end));
  EXPECT_EQ(chunk_space(out), nullptr);
  EXPECT_FALSE(flush_archive(out));
  // The host counts the failed write too, so 1 means that neither the header nor the flush reached
  // it again.
  EXPECT_EQ(host.archive_writes, 1);
  EXPECT_EQ(host.archive, "");
}

TEST(ArchiveFormat, PackedStamps) {
  struct stamp_case {
    const char* label;
    std::tm local;
    std::uint16_t time;
    std::uint16_t date;
  };
  // Time is hour << 11, minute << 5 and seconds / 2; date is (year - 1980) << 9, month << 5 and
  // day. For 2001-01-01 that gives 21 << 9 | 1 << 5 | 1 = 2A21 hex. A leap second would halve to
  // 30, and the last row expects 29 instead.
  const stamp_case cases[] = {
      {"noon, first day of 2001", calendar_time(2001, 1, 1, 12, 0, 0), 0x6000, 0x2A21},
      {"odd second halved down", calendar_time(2001, 1, 1, 12, 0, 1), 0x6000, 0x2A21},
      {"every field", calendar_time(2024, 7, 15, 13, 45, 58), (13 << 11) | (45 << 5) | 29, (44 << 9) | (7 << 5) | 15},
      {"first moment kept", calendar_time(1980, 1, 1, 0, 0, 0), 0x0000, 0x0021},
      // Moments that pack to other than the clamp value tell where the clamp begins.
      {"two seconds into 1980 kept", calendar_time(1980, 1, 1, 0, 0, 2), 0x0001, 0x0021},
      {"before 1980 clamped", calendar_time(1979, 12, 31, 23, 59, 59), 0x0000, 0x0021},
      {"long before 1980 clamped", calendar_time(1901, 6, 1, 10, 0, 0), 0x0000, 0x0021},
      {"last second of 2107", calendar_time(2107, 12, 31, 23, 59, 59), 0xBF7D, 0xFF9F},
      {"four seconds before the end of 2107 kept", calendar_time(2107, 12, 31, 23, 59, 56), 0xBF7C, 0xFF9F},
      {"after 2107 clamped", calendar_time(2108, 1, 1, 0, 0, 0), 0xBF7D, 0xFF9F},
      {"leap second stays in its minute", calendar_time(2016, 12, 31, 23, 59, 60), 0xBF7D, (36 << 9) | (12 << 5) | 31},
  };
  for (const stamp_case& c : cases) {
    SCOPED_TRACE(c.label);
    const kiv::packed_stamp stamp = kiv::pack_stamp(c.local);
    EXPECT_EQ(stamp.time, c.time);
    EXPECT_EQ(stamp.date, c.date);
  }
}

TEST(ArchiveFormat, NamesCompareWithoutCaseForAtoZOnly) {
  struct name_case {
    std::string a;
    std::string b;
    bool same;
  };
  // The signs next to the letters, @ before A and [ after Z, catch a range that is one too wide.
  // The last two rows differ by 20 hex in a byte above 7F, which must not be folded either.
  const name_case cases[] = {
      {"kivpack.exe", "KIVPACK.EXE", true},
      {"Output.Kiv", "OUTPUT.KIV", true},
      {"OUTPUT.KI", "OUTPUT.KIV", false},
      {"OUTPUT.KIV ", "OUTPUT.KIV", false},
      {"@", "`", false},  // 40 and 60 hex differ by the case bit only
      {"[", "{", false},
      {"\xE4", "\xC4", false},  // a and A with umlaut in Latin-1
      {"\xC3\xA4", "\xC3\x84", false},
  };
  for (const name_case& c : cases) {
    SCOPED_TRACE('"' + c.a + "\" and \"" + c.b + '"');
    EXPECT_EQ(same_name(c.a, c.b), c.same);
  }
}

}  // namespace
}  // namespace kivpack
