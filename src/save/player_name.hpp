#pragma once
// The player's name: what the recording, the story, the scores and a server's files call the
// player. It is part of file names in a folder many players share (`<name>.status`) and a field
// of lines other programs read, so it is kept to ASCII letters, digits, '-' and '_', 1 to
// `max_length` of them, not starting with '-': nothing a shell, a file name or a tab-separated
// line must escape, and nothing a command would take for an option (`rm -f.status`).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace player_name {

inline constexpr std::size_t max_length = 20;
// The name of a player whose login name gives none.
inline constexpr const char* fallback = "player";

bool valid(std::string_view name);

// The name a login name gives: itself when it is valid; otherwise each character outside the
// rule becomes '_' (a byte of a UTF-8 letter too, a leading '-') and the name is cut to
// `max_length`, so that "john.doe" plays as "john_doe"; `fallback` when there is no login name.
std::string from_login(std::string_view login);

// The name of the user running the program: the password database's entry for the real user,
// else `logname_variable` ($LOGNAME), made a name by from_login.
std::string of_login(const char* logname_variable);

}  // namespace player_name
