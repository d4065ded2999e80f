#pragma once
// Our own input event. Each front end translates its input into it at one place (the window
// from SDL, the terminal from curses), so that the screens, the recordings and the tests deal
// with the game's own keys and never with a front end's.
#include <cstdint>
#include <optional>

// The keys the game and the keys file know. A key that types a character on a US keyboard
// without Shift is that character's code (letters in lower case); the others follow from 0x100.
// A key the game has no name for still arrives, as `unknown`: a screen that any key closes
// closes on it too.
enum class Key : std::uint16_t {
  unknown = 0,
  backspace = 0x08,
  tab = 0x09,
  return_key = 0x0d,
  escape = 0x1b,
  space = 0x20,
  exclaim = '!',
  quote_double = '"',
  hash = '#',
  dollar = '$',
  percent = '%',
  ampersand = '&',
  quote = '\'',
  left_paren = '(',
  right_paren = ')',
  asterisk = '*',
  plus = '+',
  comma = ',',
  minus = '-',
  period = '.',
  slash = '/',
  digit_0 = '0',
  digit_1,
  digit_2,
  digit_3,
  digit_4,
  digit_5,
  digit_6,
  digit_7,
  digit_8,
  digit_9,
  colon = ':',
  semicolon = ';',
  less = '<',
  equals = '=',
  greater = '>',
  question = '?',
  at = '@',
  left_bracket = '[',
  backslash = '\\',
  right_bracket = ']',
  caret = '^',
  underscore = '_',
  backquote = '`',
  a = 'a',
  b,
  c,
  d,
  e,
  f,
  g,
  h,
  i,
  j,
  k,
  l,
  m,
  n,
  o,
  p,
  q,
  r,
  s,
  t,
  u,
  v,
  w,
  x,
  y,
  z,
  left_brace = '{',
  pipe = '|',
  right_brace = '}',
  tilde = '~',
  delete_key = 0x7f,
  up = 0x100,
  down,
  left,
  right,
  home,
  end,
  page_up,
  page_down,
  insert,
  clear,  // the keypad's middle key with Num Lock off
  f1,
  f2,
  f3,
  f4,
  f5,
  f6,
  f7,
  f8,
  f9,
  f10,
  f11,
  f12,
  keypad_0,
  keypad_1,
  keypad_2,
  keypad_3,
  keypad_4,
  keypad_5,
  keypad_6,
  keypad_7,
  keypad_8,
  keypad_9,
  keypad_enter,
  keypad_period,
  keypad_plus,
  keypad_minus,
  keypad_multiply,
  keypad_divide,
  keypad_comma,
  keypad_equals,
  left_shift,
  right_shift,
  left_ctrl,
  right_ctrl,
  left_alt,
  right_alt,
  left_gui,
  right_gui,
  caps_lock,
  num_lock,
  scroll_lock,
  print_screen,
  pause,
  application,
  menu,
};

// The modifiers held with a key, as bits.
using Mods = std::uint8_t;
inline constexpr Mods mod_none = 0;
inline constexpr Mods mod_shift = 1;
inline constexpr Mods mod_ctrl = 2;
inline constexpr Mods mod_alt = 4;
inline constexpr Mods all_mods = mod_shift | mod_ctrl | mod_alt;

// What a key press means on the screen it is handed to (key_bindings.hpp).
enum class Command;

enum class EventType {
  quit,
  key_down,
  key_up,
  mouse_motion,
  mouse_button_down,
  mouse_button_up,
  mouse_wheel,
  text_input,
  window,
  // The pace of a walk (explore, travel) elapsed with no input: its next step is due. The main
  // loop makes it and the recording keeps it, so a replay takes the steps an input interrupted
  // exactly where the game took them.
  tick,
  other,
};

struct Event {
  EventType type = EventType::other;
  Key key = Key::unknown;  // key events
  Mods mods = mod_none;    // key events
  // Key presses: the character the key typed, 0 where it typed none (a cursor key, Ctrl+a).
  char32_t character = 0;
  // Key presses: the command the key gives on the screen it is handed to, which the main loop
  // reads from the key table; a replay hands on the commands its recording holds.
  std::optional<Command> command;
  int tile_x = 0;  // mouse events: the tile under the pointer
  int tile_y = 0;
  int button = 0;  // mouse button events: 1 is the left button, 2 the middle, 3 the right

  static Event key_down(Key key, Mods mods = mod_none) {
    Event event;
    event.type = EventType::key_down;
    event.key = key;
    event.mods = mods;
    return event;
  }
  static Event mouse_motion(int x, int y) {
    Event event;
    event.type = EventType::mouse_motion;
    event.tile_x = x;
    event.tile_y = y;
    return event;
  }
  static Event mouse_button_down(int x, int y, int button) {
    Event event;
    event.type = EventType::mouse_button_down;
    event.tile_x = x;
    event.tile_y = y;
    event.button = button;
    return event;
  }
  static Event quit() {
    Event event;
    event.type = EventType::quit;
    return event;
  }
  static Event tick() {
    Event event;
    event.type = EventType::tick;
    return event;
  }
};

// Alt+Enter (Return or keypad Enter) and F11: the window's switch to and from fullscreen, which
// no screen ever sees; the terminal drops it too, so both front ends give the screens the same input.
inline bool is_fullscreen_chord(const Event& event) {
  if (event.type != EventType::key_down) return false;
  if (event.key == Key::f11) return true;
  return (event.key == Key::return_key || event.key == Key::keypad_enter) && (event.mods & mod_alt) != 0;
}
