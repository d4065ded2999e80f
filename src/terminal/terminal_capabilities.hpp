#pragma once
// What the terminal can do, as terminfo and the environment tell it: the terminfo entry to
// use, its colours and its mouse reports.
#include <string_view>

namespace terminal_detail {
// xterm's mode that reports every movement of the pointer, not only those with a button held.
inline constexpr std::string_view any_motion_on = "\033[?1003h";
inline constexpr std::string_view any_motion_off = "\033[?1003l";

// Whether terminfo gave a string capability: it returns null or -1 when it has none.
bool valid_string(const char* capability);
}  // namespace terminal_detail
