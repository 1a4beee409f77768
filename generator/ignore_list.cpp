// SPDX-License-Identifier: MIT
#include "ignore_list.h"

#include "run_end.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

namespace vosket {

namespace {

using state_id = std::uint32_t;
constexpr state_id start_state = 0;

// A state of the level being built, with the run of sorted entries whose
// first bytes spell its path.
struct level_state {
  state_id state;
  state_id parent;
  std::size_t first_entry;
  std::size_t end_entry;
};

state_id find_child(const ignore_test& test, state_id state, std::uint8_t byte) {
  auto first = test.labels.begin() + test.first_child[state];
  auto last = test.labels.begin() + test.first_child[state + 1];
  auto found = std::lower_bound(first, last, byte);
  if (found == last || *found != byte) return start_state;
  return static_cast<state_id>(found - test.labels.begin());
}

// The state after `byte`, falling back along shorter suffixes until one of
// them can go on with it.
state_id next_state(const ignore_test& test, state_id state, std::uint8_t byte) {
  while (state != start_state) {
    if (state_id child = find_child(test, state, byte)) return child;
    state = test.fallback[state];
  }
  return test.from_start[byte];
}

// One state per distinct non-empty prefix at most, plus the start state.
std::size_t count_prefixes(const std::vector<std::string_view>& sorted) {
  std::size_t count = 1;
  std::string_view previous;
  for (std::string_view entry : sorted) {
    auto shared = std::mismatch(entry.begin(), entry.end(), previous.begin(), previous.end());
    count += static_cast<std::size_t>(entry.end() - shared.first);
    previous = entry;
  }
  return count;
}

void reserve_states(ignore_test& test, std::size_t count) {
  test.labels.reserve(count);
  test.first_child.reserve(count + 1);
  test.fallback.reserve(count);
  test.hits.reserve(count);
}

// Fallbacks point to shallower states, so a whole level can be linked once
// the levels above it have their children.
void link_state(ignore_test& test, const level_state& here, std::size_t depth,
                const std::vector<std::string_view>& sorted) {
  state_id fallback = start_state;
  if (here.parent != start_state) {
    fallback = next_state(test, test.fallback[here.parent], test.labels[here.state]);
  }
  bool entry_ends_here = sorted[here.first_entry].size() == depth;
  test.fallback.push_back(fallback);
  test.hits.push_back(entry_ends_here || test.hits[fallback] ? 1 : 0);
}

// A hit state gets no children: whatever would pass through it is a hit
// already. Otherwise every entry of its run is longer than `depth`.
void add_children(ignore_test& test, const level_state& here, std::size_t depth,
                  const std::vector<std::string_view>& sorted, std::vector<level_state>& next) {
  test.first_child.push_back(static_cast<std::uint32_t>(test.labels.size()));
  if (test.hits[here.state]) return;
  std::size_t entry = here.first_entry;
  while (entry < here.end_entry) {
    auto byte = static_cast<std::uint8_t>(sorted[entry][depth]);
    std::size_t end = entry + 1;
    while (end < here.end_entry && static_cast<std::uint8_t>(sorted[end][depth]) == byte) ++end;
    auto child = static_cast<state_id>(test.labels.size());
    test.labels.push_back(byte);
    if (here.state == start_state) test.from_start[byte] = child;
    next.push_back({child, here.state, entry, end});
    entry = end;
  }
}

void build_levels(ignore_test& test, const std::vector<std::string_view>& sorted) {
  test.labels.push_back(0);
  test.fallback.push_back(start_state);
  test.hits.push_back(0);
  std::vector<level_state> level{{start_state, start_state, 0, sorted.size()}};
  std::vector<level_state> next;
  for (std::size_t depth = 0; !level.empty(); ++depth) {
    if (depth > 0) {
      for (const level_state& here : level) link_state(test, here, depth, sorted);
    }
    next.clear();
    for (const level_state& here : level) add_children(test, here, depth, sorted, next);
    level.swap(next);
  }
  test.first_child.push_back(static_cast<std::uint32_t>(test.labels.size()));
}

// The move into a hit state, in a table of moves of type Move.
template <typename Move>
constexpr Move hit_move = std::numeric_limits<Move>::max();

// At most 2 MB of moves.
constexpr std::size_t dense_limit = std::size_t{1} << 19;

void number_byte_classes(ignore_test& test) {
  for (std::size_t state = 1; state < test.labels.size(); ++state) {
    std::uint16_t& byte_class = test.byte_class[test.labels[state]];
    if (byte_class == 0) byte_class = static_cast<std::uint16_t>(test.class_count++);
  }
}

// A state's fallback comes before it, so the fallback's row is complete when
// the state takes it over and puts its own children into it.
void build_dense_moves(ignore_test& test) {
  std::size_t states = test.labels.size();
  number_byte_classes(test);
  std::size_t width = test.class_count;
  if (states * width > dense_limit) return;
  test.dense_moves.assign(states * width, 0);
  auto row_of = [&](std::size_t state) {
    return test.dense_moves.begin() + static_cast<std::ptrdiff_t>(state * width);
  };
  for (std::size_t state = 0; state < states; ++state) {
    if (state != start_state) std::copy_n(row_of(test.fallback[state]), width, row_of(state));
    for (state_id child = test.first_child[state]; child < test.first_child[state + 1]; ++child) {
      row_of(state)[test.byte_class[test.labels[child]]] =
          test.hits[child] ? hit_move<std::uint32_t> : static_cast<std::uint32_t>(child * width);
    }
  }
  // Rows stay below 8000 hex, clear of the narrowed hit move.
  if (states * width < std::size_t{1} << 15) {
    test.narrow_moves.resize(test.dense_moves.size());
    std::transform(test.dense_moves.begin(), test.dense_moves.end(), test.narrow_moves.begin(),
                   [](std::uint32_t move) { return static_cast<std::uint16_t>(move); });
  }
}

ignore_test build(std::span<const std::string> entries) {
  ignore_test test;
  std::vector<std::string_view> sorted;
  for (const std::string& entry : entries) {
    if (entry.empty()) test.has_empty_entry = true;
    sorted.push_back(entry);
  }
  // Every name that is not empty is hit anyway, and the empty name never is.
  if (test.has_empty_entry) sorted.clear();
  std::sort(sorted.begin(), sorted.end());
  reserve_states(test, count_prefixes(sorted));
  build_levels(test, sorted);
  if (test.first_child[1] - test.first_child[0] == 1) test.sole_first_byte = test.labels[test.first_child[0]];
  build_dense_moves(test);
  return test;
}

// From the start state only a byte that begins an entry leads anywhere, so
// the bytes before the next such byte are passed over without a move; each
// is looked at on its own, not behind the move before it.
std::size_t next_entry_start(const ignore_test& test, std::string_view name, std::size_t from) {
  if (test.sole_first_byte >= 0) {
    const void* found = std::memchr(name.data() + from, test.sole_first_byte, name.size() - from);
    return found ? static_cast<std::size_t>(static_cast<const char*>(found) - name.data()) : name.size();
  }
  while (from < name.size() && test.from_start[static_cast<std::uint8_t>(name[from])] == start_state) ++from;
  return from;
}

template <typename Move>
bool is_ignored_by_table(const ignore_test& test, const std::vector<Move>& table, std::string_view name) {
  const Move* moves = table.data();
  std::uint32_t row = 0;  // the start state's
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (row == 0 && (i = next_entry_start(test, name, i)) == name.size()) return false;
    const Move move = moves[row + test.byte_class[static_cast<std::uint8_t>(name[i])]];
    if (move == hit_move<Move>) return true;
    row = move;
  }
  return false;
}

// From the start state at the first byte of `rest`. Out of line, so that the
// usual name, which holds no byte that begins an entry, costs no more than
// the look for one.
[[gnu::noinline]] bool is_ignored_from(const ignore_test& test, std::string_view rest) {
  if (!test.narrow_moves.empty()) return is_ignored_by_table(test, test.narrow_moves, rest);
  if (!test.dense_moves.empty()) return is_ignored_by_table(test, test.dense_moves, rest);
  state_id state = start_state;
  for (char byte : rest) {
    state = next_state(test, state, static_cast<std::uint8_t>(byte));
    if (test.hits[state]) return true;
  }
  return false;
}

}  // namespace

ignore_test build_ignore_test(std::span<const std::string> entries, call_site where) {
  try {
    return build(entries);
  } catch (const std::bad_alloc&) {
    fatal_error(error_number::out_of_string_space, where);
  }
}

// The bytes before the first one that begins an entry leave the test in its
// start state, so it begins there; an empty list has only the start state.
bool is_ignored(const ignore_test& test, std::string_view name) {
  if (name.empty()) return false;
  if (test.has_empty_entry) return true;
  if (test.labels.size() == 1) return false;
  const std::size_t first = next_entry_start(test, name, 0);
  return first != name.size() && is_ignored_from(test, name.substr(first));
}

}  // namespace vosket
