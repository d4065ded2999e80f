/*
 * Turns SDL's key symbols, modifier bits and UTF-8 text into the game's events, and takes the
 * fullscreen keys out of the event stream. The translating functions keep no state: key_event
 * looks up the key and the modifiers, then works out the typed character from both. WindowKeys
 * does keep state between calls, namely the Alt presses held back and the keys whose release is
 * still to be swallowed. Its answers therefore depend on one object seeing presses and releases in
 * the order they came.
 */
#include "window_keys.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "key_names.hpp"

namespace {
bool is_alt(Key key) { return key == Key::left_alt || key == Key::right_alt; }

// SDL's symbols of the keys that type no character (their symbols are SDL's place codes).
constexpr std::array<std::pair<SDL_Keycode, Key>, 55> named{{
    {SDLK_UP, Key::up},
    {SDLK_DOWN, Key::down},
    {SDLK_LEFT, Key::left},
    {SDLK_RIGHT, Key::right},
    {SDLK_HOME, Key::home},
    {SDLK_END, Key::end},
    {SDLK_PAGEUP, Key::page_up},
    {SDLK_PAGEDOWN, Key::page_down},
    {SDLK_INSERT, Key::insert},
    {SDLK_CLEAR, Key::clear},
    {SDLK_F1, Key::f1},
    {SDLK_F2, Key::f2},
    {SDLK_F3, Key::f3},
    {SDLK_F4, Key::f4},
    {SDLK_F5, Key::f5},
    {SDLK_F6, Key::f6},
    {SDLK_F7, Key::f7},
    {SDLK_F8, Key::f8},
    {SDLK_F9, Key::f9},
    {SDLK_F10, Key::f10},
    {SDLK_F11, Key::f11},
    {SDLK_F12, Key::f12},
    {SDLK_KP_0, Key::keypad_0},
    {SDLK_KP_1, Key::keypad_1},
    {SDLK_KP_2, Key::keypad_2},
    {SDLK_KP_3, Key::keypad_3},
    {SDLK_KP_4, Key::keypad_4},
    {SDLK_KP_5, Key::keypad_5},
    {SDLK_KP_6, Key::keypad_6},
    {SDLK_KP_7, Key::keypad_7},
    {SDLK_KP_8, Key::keypad_8},
    {SDLK_KP_9, Key::keypad_9},
    {SDLK_KP_ENTER, Key::keypad_enter},
    {SDLK_KP_PERIOD, Key::keypad_period},
    {SDLK_KP_PLUS, Key::keypad_plus},
    {SDLK_KP_MINUS, Key::keypad_minus},
    {SDLK_KP_MULTIPLY, Key::keypad_multiply},
    {SDLK_KP_DIVIDE, Key::keypad_divide},
    {SDLK_KP_COMMA, Key::keypad_comma},
    {SDLK_KP_EQUALS, Key::keypad_equals},
    {SDLK_LSHIFT, Key::left_shift},
    {SDLK_RSHIFT, Key::right_shift},
    {SDLK_LCTRL, Key::left_ctrl},
    {SDLK_RCTRL, Key::right_ctrl},
    {SDLK_LALT, Key::left_alt},
    {SDLK_RALT, Key::right_alt},
    {SDLK_LGUI, Key::left_gui},
    {SDLK_RGUI, Key::right_gui},
    {SDLK_CAPSLOCK, Key::caps_lock},
    {SDLK_NUMLOCKCLEAR, Key::num_lock},
    {SDLK_SCROLLLOCK, Key::scroll_lock},
    {SDLK_PRINTSCREEN, Key::print_screen},
    {SDLK_PAUSE, Key::pause},
    {SDLK_APPLICATION, Key::application},
    {SDLK_MENU, Key::menu},
}};

// The keys of ASCII control characters, which SDL's symbols are too.
Key control_key(SDL_Keycode sym) {
  switch (sym) {
    case SDLK_BACKSPACE: return Key::backspace;
    case SDLK_TAB: return Key::tab;
    case SDLK_RETURN: return Key::return_key;
    case SDLK_ESCAPE: return Key::escape;
    case SDLK_SPACE: return Key::space;
    case SDLK_DELETE: return Key::delete_key;
    default: return Key::unknown;
  }
}
}  // namespace

Key key_of_symbol(SDL_Keycode sym) {
  // A key that types a character has that character's code as its symbol.
  if (sym >= 0 && sym < 0x80) {
    // Characters are looked up first; control_key answers only for the ASCII codes that
    // key_of_character does not know.
    if (const std::optional<Key> key = key_of_character(static_cast<char32_t>(sym))) return *key;
    return control_key(sym);
  }
  // SDL sets a high bit in the symbols listed here, so none can be mistaken for a character. A
  // symbol such as 0xe9 (é) matches no entry and gives Key::unknown; key_event still keeps its
  // character.
  for (const auto& [symbol, key] : named)
    if (symbol == sym) return key;
  return Key::unknown;
}

// Caps Lock has no bit in the result, which is why key_event reads it from sdl_mod itself.
Mods mods_of(std::uint16_t sdl_mod) {
  Mods mods = mod_none;
  if (sdl_mod & KMOD_SHIFT) mods |= mod_shift;
  if (sdl_mod & KMOD_CTRL) mods |= mod_ctrl;
  if (sdl_mod & KMOD_ALT) mods |= mod_alt;
  return mods;
}

Event key_event(EventType type, SDL_Keycode sym, std::uint16_t sdl_mod) {
  Event event = Event::key_down(key_of_symbol(sym), mods_of(sdl_mod));
  event.type = type;
  if (type != EventType::key_down) return event;
  // Caps Lock makes capitals of the letters only, as Shift does.
  const bool letter = event.key >= Key::a && event.key <= Key::z;
  // The two conditions cancel out: Shift+A under Caps Lock gives a small a, while Shift+1 stays
  // shifted because 1 is no letter.
  const bool shifted = ((event.mods & mod_shift) != 0) != (letter && (sdl_mod & KMOD_CAPS) != 0);
  if ((event.mods & (mod_ctrl | mod_alt)) == 0) event.character = character_of(event.key, shifted);
  // Beyond ASCII, SDL's symbol of a key that types a character is the character.
  if (sym >= 0xa0 && (sym & SDLK_SCANCODE_MASK) == 0 && sym <= 0x10ffff) event.character = static_cast<char32_t>(sym);
  return event;
}

std::vector<Event> text_input_events(std::string_view utf8) {
  std::vector<Event> events;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(utf8.size(), 1024));
  for (std::int32_t at = 0; at < length;) {
    UChar32 code = 0;
    // U8_NEXT moves `at` past what it read, so the loop has no step of its own: é (c3 a9) takes
    // `at` from 0 to 2 and gives 0xe9. Ill-formed bytes give a negative code.
    U8_NEXT(bytes, at, length, code);
    if (code < 0) continue;
    Event event;
    event.type = EventType::text_input;
    event.character = static_cast<char32_t>(code);
    events.push_back(event);
  }
  return events;
}

void WindowKeys::pass_held(std::deque<Event>& out) {
  out.insert(out.end(), held_alt_.begin(), held_alt_.end());
  held_alt_.clear();
}

bool WindowKeys::take(const Event& event, bool repeat, std::deque<Event>& out) {
  if (is_fullscreen_chord(event)) {
    // Only an Alt still held back joins the chord. One already passed on, as in Alt, X, Enter, is
    // not in held_alt_, so its release reaches the screens just as its press did.
    for (const Event& alt : held_alt_) chord_releases_.insert(alt.key);
    held_alt_.clear();
    chord_releases_.insert(event.key);
    return !repeat;
  }
  if (event.type == EventType::key_down && is_alt(event.key)) {
    // The repeats of an Alt still held since a chord are the chord's too.
    if (!chord_releases_.contains(event.key)) held_alt_.push_back(event);
    return false;
  }
  // Erasing the key swallows one release per chord; the next ordinary press and release of it pass
  // through.
  if (event.type == EventType::key_up && chord_releases_.erase(event.key) > 0) return false;
  // Held presses go out before the event, so a lone Alt tapped and let go arrives as press, then
  // release.
  pass_held(out);
  out.push_back(event);
  return false;
}
