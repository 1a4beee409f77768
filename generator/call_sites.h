#pragma once
// Where each operation of the export list flow is called from. A fatal report
// shows the location as flow_segment:site in hex, so every value below names
// exactly one call in export_list.cpp and a report can be traced to its call.
// The values are fixed once given: keep them when calls are added or moved.

#include <cstdint>

inline constexpr std::uint16_t flow_segment = 0x1A4F;

enum class call_site : std::uint16_t {
  // The flow's calls are listed here as the flow is written.
};
