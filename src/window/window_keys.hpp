#pragma once
// SDL's keys as the game's own (event.hpp), and the window's own keys.
//
// The window's own keys: Alt+Enter (Return or keypad Enter) and F11 switch between the window
// and fullscreen, on every screen. They are taken out of the input before any screen sees it,
// so they neither close a popup or a menu nor confirm a target.
//
// The Alt of Alt+Enter is pressed first, and a popup closes on any key, a lone Alt included.
// So an Alt press is held back until the next input shows whether it begins the chord: then
// it goes with the chord, otherwise it is passed on just before that input.
#include <SDL2/SDL_keycode.h>

#include <cstdint>
#include <deque>
#include <set>
#include <string_view>
#include <vector>

#include "event.hpp"

// The game's key for SDL's key symbol: Key::unknown for a key the game has no name for.
Key key_of_symbol(SDL_Keycode sym);
// SDL's modifier bits as the game's: either Shift is Shift, and so on.
Mods mods_of(std::uint16_t sdl_mod);
// A key press or release of SDL's as the game's event, with the character it typed: SDL names
// a key of a layout beyond US ASCII by the character it types, which is kept.
Event key_event(EventType type, SDL_Keycode sym, std::uint16_t sdl_mod);

// The text of SDL's text input (UTF-8, from the keyboard's layout or an input method) as one
// text-input event a character; ill-formed bytes are dropped.
std::vector<Event> text_input_events(std::string_view utf8);

class WindowKeys {
 public:
  // Takes the next event in arrival order and appends to `out` whatever the screens should
  // see of it now. Returns true when the event switches fullscreen; `repeat` marks the
  // repeated presses of a held key, which switch nothing.
  bool take(const Event& event, bool repeat, std::deque<Event>& out);

 private:
  void pass_held(std::deque<Event>& out);

  std::vector<Event> held_alt_;
  // Keys whose press belonged to a chord: their release is the chord's too.
  std::set<Key> chord_releases_;
};
