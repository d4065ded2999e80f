#pragma once
// The names of the game's keys, as the keys file, the help screen and the recordings write
// them: a key that types a character is that character (`h`, `.`, `/`), every other key has a
// name (`Up`, `PageDown`, `Keypad 5`, `Return`, `Escape`, `Space`, `F1`, ...).
#include <iosfwd>
#include <optional>
#include <string_view>

#include "event.hpp"

// What Shift makes of the keys of a US keyboard, the layout the keys are named after: '>' is
// Shift+'.', as the window reports it, and so the terminal and the keys file read it.
inline constexpr std::string_view shifted_symbols = "~!@#$%^&*()_+{}|:\"<>?";
inline constexpr std::string_view unshifted_symbols = "`1234567890-=[]\\;',./";

// The key's name; "unknown" for Key::unknown.
std::string_view key_name(Key key);
// The key a name stands for, whatever the case of its letters (`pageup` is PageUp); a name of one
// character is that character's key, letters in either case. Nothing for an unknown name.
std::optional<Key> key_from_name(std::string_view name);
// The key whose code is this character: a printable ASCII character other than a capital.
std::optional<Key> key_of_character(char32_t ch);
// The character the key types on a US keyboard, with Shift when `shifted`; 0 where none.
char32_t character_of(Key key, bool shifted);
// The key's name, for messages and test failures.
std::ostream& operator<<(std::ostream& out, Key key);
