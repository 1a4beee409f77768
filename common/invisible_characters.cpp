// SPDX-License-Identifier: MIT
#include "invisible_characters.h"

#include <algorithm>
#include <iterator>

namespace common {
namespace {

struct character_range {
  char32_t first;
  char32_t last;
};

// Every range of general category Cf, Zl or Zp in Unicode 15.0.0, as listed
// in the Unicode Character Database's extracted/DerivedGeneralCategory.txt
// (DerivedGeneralCategory-15.0.0.txt, 2022-04-26), in code point order.
// The Bidi_Control characters of PropList.txt (U+061C, U+200E, U+200F,
// U+202A to U+202E, U+2066 to U+2069) all lie in Cf.
constexpr character_range invisible_ranges[] = {
    {0x00AD, 0x00AD},    // Cf: soft hyphen
    {0x0600, 0x0605},    // Cf: arabic number sign..arabic number mark above
    {0x061C, 0x061C},    // Cf: arabic letter mark
    {0x06DD, 0x06DD},    // Cf: arabic end of ayah
    {0x070F, 0x070F},    // Cf: syriac abbreviation mark
    {0x0890, 0x0891},    // Cf: arabic pound mark above..arabic piastre mark above
    {0x08E2, 0x08E2},    // Cf: arabic disputed end of ayah
    {0x180E, 0x180E},    // Cf: mongolian vowel separator
    {0x200B, 0x200F},    // Cf: zero width space..right-to-left mark
    {0x2028, 0x2028},    // Zl: line separator
    {0x2029, 0x2029},    // Zp: paragraph separator
    {0x202A, 0x202E},    // Cf: left-to-right embedding..right-to-left override
    {0x2060, 0x2064},    // Cf: word joiner..invisible plus
    {0x2066, 0x206F},    // Cf: left-to-right isolate..nominal digit shapes
    {0xFEFF, 0xFEFF},    // Cf: zero width no-break space
    {0xFFF9, 0xFFFB},    // Cf: interlinear annotation anchor..interlinear annotation terminator
    {0x110BD, 0x110BD},  // Cf: kaithi number sign
    {0x110CD, 0x110CD},  // Cf: kaithi number sign above
    {0x13430, 0x1343F},  // Cf: egyptian hieroglyph vertical joiner..egyptian hieroglyph end walled enclosure
    {0x1BCA0, 0x1BCA3},  // Cf: shorthand format letter overlap..shorthand format up step
    {0x1D173, 0x1D17A},  // Cf: musical symbol begin beam..musical symbol end phrase
    {0xE0001, 0xE0001},  // Cf: language tag
    {0xE0020, 0xE007F},  // Cf: tag space..cancel tag
};

}  // namespace

bool is_invisible_character(char32_t character) {
  // The first range that ends at or after the character holds it, if any does.
  const auto* range = std::lower_bound(std::begin(invisible_ranges), std::end(invisible_ranges), character,
                                       [](const character_range& r, char32_t c) { return r.last < c; });
  return range != std::end(invisible_ranges) && range->first <= character;
}

}  // namespace common
