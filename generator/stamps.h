// SPDX-License-Identifier: MIT
#pragma once
// The date and time stamps of the export list's header and trailer: each call
// reads the local clock anew and gives a fresh fixed-width text.

#include "call_sites.h"

#include <string>

namespace vosket {

std::string date_text(call_site where);  // MM-DD-YYYY
std::string time_text(call_site where);  // HH:MM:SS, rounded to the nearest second

}  // namespace vosket
