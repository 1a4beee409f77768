// SPDX-License-Identifier: MIT
#include "reparse_rule.h"

namespace kivunpack {

entry_verdict judge_entry(const entry_evidence& evidence) {
  if (!evidence.listed) return entry_verdict::missing;
  if (((evidence.handle_attributes | evidence.listed_attributes) & attribute_reparse_point) != 0 || !evidence.own_path)
    return entry_verdict::reparse_point;
  // Both must call it a directory: a handle that says so of a file, or the
  // other way round, is not the entry the listing knows.
  const bool handle_directory = (evidence.handle_attributes & attribute_directory) != 0;
  const bool listed_directory = (evidence.listed_attributes & attribute_directory) != 0;
  if (handle_directory != listed_directory) return entry_verdict::reparse_point;
  return handle_directory ? entry_verdict::directory : entry_verdict::other;
}

}  // namespace kivunpack
