// SPDX-License-Identifier: MIT
#pragma once
// Values of SOURCE_DATE_EPOCH for the tests of kivpack and vosket: the
// moment they pin, and the values both refuse, each with the text their
// refusal shows it as (control bytes as "?").

#include <string>

// 2017-07-14 02:40:01 UTC.
inline constexpr long long pinned_epoch = 1500000001;

struct malformed_epoch {
  const char* label;
  std::string value;
  std::string shown;
};

inline const malformed_epoch malformed_epochs[] = {
    {"letters", "abc", "abc"},
    {"a sign", "-1", "-1"},
    {"a plus sign", "+1", "+1"},
    {"an exponent", "1e9", "1e9"},
    {"a leading space", " 1", " 1"},
    {"a line end", "1\n", "1?"},
    {"past 9999", "253402300800", "253402300800"},
    {"past time_t", "9223372036854775808", "9223372036854775808"},
};
