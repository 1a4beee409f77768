// SPDX-License-Identifier: MIT
#pragma once
// The date and time stamps of the export list's header and trailer: each call
// reads the local clock anew and gives a fresh fixed-width text. Under
// SOURCE_DATE_EPOCH every reading is that moment in UTC, so that the same
// inputs give the same export list at any time and in any time zone.

#include "call_sites.h"

#include <string>

namespace vosket {

// Takes SOURCE_DATE_EPOCH, first of all at start-up. A malformed value ends
// the run there, with status 1 and a line on standard error: nothing is read
// or written, and there is no fatal report.
void start_stamps();

std::string date_text(call_site where);  // MM-DD-YYYY
std::string time_text(call_site where);  // HH:MM:SS, rounded to the nearest second

}  // namespace vosket
