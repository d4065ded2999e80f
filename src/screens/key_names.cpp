/*
 * Translates keys to names and back, and keys to the characters they type. A printable key has its
 * character as its code, so key_of_character and character_of work by arithmetic and the two
 * symbol strings; the other keys are found by searching the `named` table. The key_bindings
 * functions build on this for keys with Shift.
 */
#include "key_names.hpp"

#include <array>
#include <ostream>
#include <utility>

namespace {
// The keys that type no printable character. Their names are the ones the keys file has always
// read, the names SDL gives them.
constexpr std::array<std::pair<Key, std::string_view>, 62> named{{
    {Key::backspace, "Backspace"},
    {Key::tab, "Tab"},
    {Key::return_key, "Return"},
    {Key::escape, "Escape"},
    {Key::space, "Space"},
    {Key::delete_key, "Delete"},
    {Key::up, "Up"},
    {Key::down, "Down"},
    {Key::left, "Left"},
    {Key::right, "Right"},
    {Key::home, "Home"},
    {Key::end, "End"},
    {Key::page_up, "PageUp"},
    {Key::page_down, "PageDown"},
    {Key::insert, "Insert"},
    {Key::clear, "Clear"},
    {Key::f1, "F1"},
    {Key::f2, "F2"},
    {Key::f3, "F3"},
    {Key::f4, "F4"},
    {Key::f5, "F5"},
    {Key::f6, "F6"},
    {Key::f7, "F7"},
    {Key::f8, "F8"},
    {Key::f9, "F9"},
    {Key::f10, "F10"},
    {Key::f11, "F11"},
    {Key::f12, "F12"},
    {Key::keypad_0, "Keypad 0"},
    {Key::keypad_1, "Keypad 1"},
    {Key::keypad_2, "Keypad 2"},
    {Key::keypad_3, "Keypad 3"},
    {Key::keypad_4, "Keypad 4"},
    {Key::keypad_5, "Keypad 5"},
    {Key::keypad_6, "Keypad 6"},
    {Key::keypad_7, "Keypad 7"},
    {Key::keypad_8, "Keypad 8"},
    {Key::keypad_9, "Keypad 9"},
    {Key::keypad_enter, "Keypad Enter"},
    {Key::keypad_period, "Keypad ."},
    {Key::keypad_plus, "Keypad +"},
    {Key::keypad_minus, "Keypad -"},
    {Key::keypad_multiply, "Keypad *"},
    {Key::keypad_divide, "Keypad /"},
    {Key::keypad_comma, "Keypad ,"},
    {Key::keypad_equals, "Keypad ="},
    {Key::left_shift, "Left Shift"},
    {Key::right_shift, "Right Shift"},
    {Key::left_ctrl, "Left Ctrl"},
    {Key::right_ctrl, "Right Ctrl"},
    {Key::left_alt, "Left Alt"},
    {Key::right_alt, "Right Alt"},
    {Key::left_gui, "Left GUI"},
    {Key::right_gui, "Right GUI"},
    {Key::caps_lock, "CapsLock"},
    {Key::num_lock, "Numlock"},
    {Key::scroll_lock, "ScrollLock"},
    {Key::print_screen, "PrintScreen"},
    {Key::pause, "Pause"},
    {Key::application, "Application"},
    {Key::menu, "Menu"},
    {Key::unknown, "unknown"},
}};

// The printable characters, each its own name: index c - 0x21 holds the name of character c.
constexpr std::array<char, 0x5e> characters = [] {
  // Filled at compile time and kept for the whole run, because key_name returns views into it.
  std::array<char, 0x5e> out{};
  for (int c = 0x21; c <= 0x7e; ++c) out[static_cast<std::size_t>(c - 0x21)] = static_cast<char>(c);
  return out;
}();

// Handles ASCII letters only, so the result does not depend on the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}
}  // namespace

std::string_view key_name(Key key) {
  const auto code = static_cast<unsigned>(key);
  // For h the code is 0x68 and the index 0x68 - 0x21 = 71. key_of_character rejects codes outside
  // the array, so the index is always in range.
  if (key_of_character(code)) return {&characters[code - 0x21], 1};
  for (const auto& [named_key, name] : named)
    if (named_key == key) return name;
  return "unknown";
}

// A name of one character is never looked up in the table, where each name has at least two.
std::optional<Key> key_from_name(std::string_view name) {
  if (name.size() == 1) {
    const auto c = static_cast<unsigned char>(lower(name[0]));
    return key_of_character(c);
  }
  for (const auto& [key, known] : named)
    if (same_name(known, name)) return key;
  return std::nullopt;
}

// Capitals are refused because a letter key has the code of its small letter: 'h' gives a key, 'H'
// does not. Callers with text in either case lower it first, as key_from_name does.
std::optional<Key> key_of_character(char32_t ch) {
  if (ch < 0x21 || ch > 0x7e || (ch >= 'A' && ch <= 'Z')) return std::nullopt;
  return static_cast<Key>(ch);
}

char32_t character_of(Key key, bool shifted) {
  const auto code = static_cast<char32_t>(key);
  if (key == Key::space) return U' ';
  // Keys such as the arrows type nothing. Space lies below 0x21 as a character, so it had to be
  // answered before this test.
  if (code < 0x21 || code > 0x7e) return 0;
  if (!shifted) return code;
  if (code >= 'a' && code <= 'z') return code - U'a' + U'A';
  // Shift with 1 finds index 1 and gives '!'. A key without a partner in the strings, such as '+',
  // falls through and types its own character.
  if (const auto at = unshifted_symbols.find(static_cast<char>(code)); at != std::string_view::npos)
    return static_cast<char32_t>(shifted_symbols[at]);
  return code;
}

std::ostream& operator<<(std::ostream& out, Key key) { return out << key_name(key); }
