/*
 * Checks player names and makes them from login names. Whatever from_login returns passes valid,
 * the fallback included, so a caller of of_login needs no further check.
 */
#include "player_name.hpp"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>

namespace player_name {
namespace {
bool allowed(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The real user's login name from the password database, without the static buffer of
// getpwuid (a library may call it meanwhile).
std::optional<std::string> database_login() {
  std::array<char, 4096> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  // A missing entry is no error to getpwuid_r: it returns 0 and leaves found null, hence both
  // tests. An entry too big for the buffer also counts as no login.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_name == nullptr || found->pw_name[0] == '\0')
    return std::nullopt;
  // Copied here because pw_name points into the local buffer.
  return std::string{found->pw_name};
}
}  // namespace

bool valid(std::string_view name) {
  return !name.empty() && name.size() <= max_length && name.front() != '-' &&
         std::all_of(name.begin(), name.end(), allowed);
}

std::string from_login(std::string_view login) {
  if (login.empty()) return fallback;
  std::string name{login.substr(0, max_length)};
  for (char& c : name) c = allowed(c) ? c : '_';
  // The loop lets '-' through, so a leading one is handled apart: "-a.b" becomes "_a_b".
  if (name.front() == '-') name.front() = '_';
  return name;
}

std::string of_login(const char* logname_variable) {
  if (const std::optional<std::string> login = database_login()) return from_login(*login);
  return from_login(logname_variable ? std::string_view{logname_variable} : std::string_view{});
}

}  // namespace player_name
