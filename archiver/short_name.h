// SPDX-License-Identifier: MIT
// Short 8.3 names for a host that keeps none: each long name of a directory
// gets the alias a FAT file system would give it there ("MIXED.TXT",
// "LONGFI~1.TXT"), so that an archive made under short names can be unpacked
// on plain DOS. The walk owns the listing; this file only names its entries.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kivpack {

// One entry of a directory's listing, as the walk has read it.
struct listed_name {
  std::string_view name;
  // False for ".", ".." and the archive being written: they take no alias
  // and keep none from the other entries.
  bool takes_alias = true;
};

// The alias of every entry of one directory's listing, in the listing's
// order and read in one call, since a name that fits 8.3 keeps its alias
// ahead of every long name, wherever it is listed. An entry that takes no
// alias gets an empty one. So does an entry beyond the ten million names
// that one basis can number, which no directory of fewer entries reaches.
std::vector<std::string> make_short_names(std::span<const listed_name> listing);

}  // namespace kivpack
