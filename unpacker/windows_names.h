// SPDX-License-Identifier: MIT
// The names that Windows cannot hold as a file's own, which the Windows
// host skips as extraction skips every name it cannot make safely: the
// device names (CON, PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9, CONIN$ and
// CONOUT$, in any case, with or without an extension, with spaces or dots
// behind them), a name that ends in a space or a dot (which Windows drops),
// and the characters < > : " | ? * and 01 to 1F hex. A rule of its own,
// beside the host that uses it, so that every host's tests can check it.
#pragma once

#include <string_view>

namespace kivunpack {

// Why Windows cannot hold `name`; empty when it can.
std::string_view windows_name_refusal(std::string_view name);

}  // namespace kivunpack
