#pragma once
// Our own input event, translated from SDL at one place (the window), so handlers and tests
// never deal with SDL's event structures.
#include <SDL2/SDL_keycode.h>

#include <cstdint>
#include <string_view>

// What Shift makes of the keys of a US keyboard, the layout SDL's key symbols are named after:
// '>' is Shift+'.', as the window reports it, and so the terminal and the keys file read it.
inline constexpr std::string_view shifted_symbols = "~!@#$%^&*()_+{}|:\"<>?";
inline constexpr std::string_view unshifted_symbols = "`1234567890-=[]\\;',./";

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
  SDL_Keycode sym = SDLK_UNKNOWN;  // key events
  std::uint16_t mod = KMOD_NONE;   // key events: SDL's KMOD_ bits
  int tile_x = 0;                  // mouse events: the tile under the pointer
  int tile_y = 0;
  int button = 0;  // mouse button events, SDL numbering (1 is the left button)

  static Event key_down(SDL_Keycode sym, std::uint16_t mod = KMOD_NONE) {
    return {EventType::key_down, sym, mod, 0, 0, 0};
  }
  static Event mouse_motion(int x, int y) { return {EventType::mouse_motion, SDLK_UNKNOWN, KMOD_NONE, x, y, 0}; }
  static Event mouse_button_down(int x, int y, int button) {
    return {EventType::mouse_button_down, SDLK_UNKNOWN, KMOD_NONE, x, y, button};
  }
  static Event quit() { return {EventType::quit, SDLK_UNKNOWN, KMOD_NONE, 0, 0, 0}; }
  static Event tick() { return {EventType::tick, SDLK_UNKNOWN, KMOD_NONE, 0, 0, 0}; }
};

// Alt+Enter (Return or keypad Enter) and F11: the window's switch to and from fullscreen, which
// no screen ever sees; the terminal drops it too, so both front ends give the screens the same input.
inline bool is_fullscreen_chord(const Event& event) {
  if (event.type != EventType::key_down) return false;
  if (event.sym == SDLK_F11) return true;
  return (event.sym == SDLK_RETURN || event.sym == SDLK_KP_ENTER) && (event.mod & KMOD_ALT) != 0;
}
