// SPDX-License-Identifier: MIT
#pragma once
// Where each operation of the export list flow is called from. A fatal report
// shows the location as flow_segment:site in hex, so every value below names
// exactly one call in export_list.cpp and a report can be traced to its call.
// The values are fixed once given: keep them when calls are added or moved.

#include <cstdint>

namespace vosket {

inline constexpr std::uint16_t flow_segment = 0x1A4F;

// The high byte is the step of the flow that holds the call.
enum class call_site : std::uint16_t {
  // Reading IGNORE.TXT: the count pass, the load pass, closing.
  open_ignore_list = 0x0210,
  count_ignore_at_end = 0x0220,
  count_ignore_read = 0x0230,
  ignore_list_too_long = 0x0240,
  rewind_ignore_list = 0x0310,
  load_ignore_read = 0x0320,
  close_ignore_list = 0x0410,
  build_ignore_test = 0x0420,

  // Opening ALLEGRO.DEF and ALLEGRO.EXP.
  open_definitions = 0x0610,
  open_export_list = 0x0620,

  // The header.
  header_date = 0x0710,
  header_date_line = 0x0720,
  write_header_date = 0x0730,
  header_time = 0x0740,
  header_time_line = 0x0750,
  write_header_time = 0x0760,
  write_header_gap = 0x0770,

  // The two definition lines that are dropped.
  drop_first_definition = 0x0810,
  drop_second_definition = 0x0820,

  // The conversion loop.
  definitions_at_end = 0x0A10,
  read_definition = 0x0A20,
  // The progress display's moves: the second goes to the column that the
  // first has passed, so only the first can fail.
  move_to_blank = 0x0A30,
  export_name_line = 0x0A50,
  write_export_name = 0x0A60,

  // The add list.
  open_add_list = 0x0B10,
  add_list_at_end = 0x0C10,
  read_add_line = 0x0C20,
  add_export_line = 0x0C30,
  write_add_export = 0x0C40,

  // The trailer.
  trailer_date = 0x0D10,
  trailer_time = 0x0D20,
  trailer_line = 0x0D30,
  write_trailer = 0x0D40,

  // Closing, in the order 3, 2, 1.
  close_add_list = 0x0E10,
  close_export_list = 0x0E20,
  close_definitions = 0x0E30,
};

}  // namespace vosket
