// SPDX-License-Identifier: MIT
#pragma once
// The ignore test: does any entry of the ignore list occur in a name as a run
// of consecutive bytes? The entries are turned once into one automaton over
// bytes (Aho-Corasick), so that a name costs one pass over its bytes however
// many entries there are. The test owns its automaton and keeps nothing of
// the entries it was built from.
//
// The automaton is kept small for long entries: its states are numbered level
// by level, so the children of a state are a run of consecutive states and
// each state needs only its byte, where its children begin, its fallback and
// its hit mark (ten bytes). Only the start state has a table of all 256 bytes.
// Where the automaton is small, as ignore lists usually are, a dense table of
// moves (state by class of byte) is built beside it, so that a byte of a name
// costs two lookups.

#include "call_sites.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vosket {

// IGNORE.TXT may hold at most this many lines.
inline constexpr int max_ignore_entries = 150;

struct ignore_test {
  // An empty entry occurs in every name that is not empty.
  bool has_empty_entry = false;
  // Per state: the byte on the edge into it (the start state is state 0).
  std::vector<std::uint8_t> labels;
  // Per state, and one more at the end: the children of state s are the
  // states first_child[s] to first_child[s + 1] - 1, by increasing byte.
  std::vector<std::uint32_t> first_child;
  // Per state: the state of the longest proper suffix of its bytes.
  std::vector<std::uint32_t> fallback;
  // Per state: 1 when an entry ends here or at one of its fallbacks.
  std::vector<std::uint8_t> hits;
  // The start state's child for each byte, 0 where it has none.
  std::array<std::uint32_t, 256> from_start{};
  // The one byte that every entry begins with, or -1: the test then looks
  // for that byte alone while it stands in the start state.
  int sole_first_byte = -1;

  // The dense table, when there is one: bytes that no entry holds are class
  // 0, each other byte a class of its own. The move from state s on a byte
  // of class k is dense_moves[s * class_count + k]: the row of the next
  // state (its number times class_count), or all bits set when that state
  // is a hit. A hit ends the test, so its row is never wanted, and a byte
  // costs one load and one add that the next byte waits for.
  std::array<std::uint16_t, 256> byte_class{};
  std::size_t class_count = 1;
  std::vector<std::uint32_t> dense_moves;
  // The same moves in 16 bits where they fit, as they do for a usual ignore
  // list: half the table stays in the processor's nearest cache.
  std::vector<std::uint16_t> narrow_moves;
};

// No memory left for the automaton ends the run with error 14 at `where`.
ignore_test build_ignore_test(std::span<const std::string> entries, call_site where);

// True exactly when some entry occurs in the name; nothing occurs in an empty
// name, and an entry longer than the name never does.
bool is_ignored(const ignore_test& test, std::string_view name);

}  // namespace vosket
