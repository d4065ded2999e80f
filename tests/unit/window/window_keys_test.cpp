// The fullscreen keys taken out of the input before any screen sees them.
#include "window_keys.hpp"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "event.hpp"
#include "key_names.hpp"
#include "sdl_window.hpp"
#include "x11_errors.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// One step of input for WindowKeys: an event, and whether it is a held key's repeat.
struct Step {
  Event event;
  bool repeat = false;
};

Step down(SDL_Keycode sym, std::uint16_t mod = KMOD_NONE, bool repeat = false) {
  return {key_event(EventType::key_down, sym, mod), repeat};
}

Step up(SDL_Keycode sym) { return {key_event(EventType::key_up, sym, KMOD_NONE), false}; }

// What the screens get, as text: "+a" for a press, "-a" for a release, "m" for a mouse motion;
// and how often fullscreen was switched.
std::pair<std::string, int> run_keys(const std::vector<Step>& steps) {
  WindowKeys keys;
  std::deque<Event> out;
  int switches = 0;
  for (const Step& step : steps) switches += keys.take(step.event, step.repeat, out) ? 1 : 0;
  std::string seen;
  for (const Event& event : out) {
    if (!seen.empty()) seen += ' ';
    if (event.type == EventType::mouse_motion) {
      seen += 'm';
      continue;
    }
    seen += event.type == EventType::key_down ? '+' : '-';
    seen += key_name(event.key);
  }
  return {seen, switches};
}

TEST(WindowKeys, TakeTheChordsAndPassEverythingElseInOrder) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::string seen;
    int switches;
  };
  const Event motion = Event::mouse_motion(3, 4);
  const std::vector<Case> cases{
      {"Alt+Enter, released", {down(SDLK_LALT), down(SDLK_RETURN, KMOD_LALT), up(SDLK_RETURN), up(SDLK_LALT)}, "", 1},
      {"right Alt with keypad Enter",
       {down(SDLK_RALT), down(SDLK_KP_ENTER, KMOD_RALT), up(SDLK_KP_ENTER), up(SDLK_RALT)},
       "",
       1},
      {"F11, held so that it repeats",
       {down(SDLK_F11), down(SDLK_F11, 0, true), down(SDLK_F11, 0, true), up(SDLK_F11)},
       "",
       1},
      {"F11 with Ctrl",
       {down(SDLK_LCTRL), down(SDLK_F11, KMOD_LCTRL), up(SDLK_F11), up(SDLK_LCTRL)},
       "+Left Ctrl -Left Ctrl",
       1},
      {"Alt held through two chords, repeating",
       {down(SDLK_LALT), down(SDLK_LALT, KMOD_LALT, true), down(SDLK_RETURN, KMOD_LALT), up(SDLK_RETURN),
        down(SDLK_LALT, KMOD_LALT, true), down(SDLK_RETURN, KMOD_LALT), up(SDLK_RETURN), up(SDLK_LALT), down(SDLK_x)},
       "+x",
       2},
      {"Enter without Alt", {down(SDLK_RETURN), up(SDLK_RETURN)}, "+Return -Return", 0},
      {"a lone Alt comes through on its release", {down(SDLK_LALT), up(SDLK_LALT)}, "+Left Alt -Left Alt", 0},
      {"Alt with an arrow (the look cursor's long step)",
       {down(SDLK_LALT), down(SDLK_LEFT, KMOD_LALT), up(SDLK_LEFT)},
       "+Left Alt +Left -Left",
       0},
      {"a mouse motion lets a held Alt through first",
       {down(SDLK_LALT), {motion}, down(SDLK_RETURN, KMOD_LALT)},
       "+Left Alt m",
       1},
      {"Shift+Enter", {down(SDLK_RETURN, KMOD_LSHIFT)}, "+Return", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [seen, switches] = run_keys(c.steps);
    EXPECT_EQ(seen, c.seen);
    EXPECT_EQ(switches, c.switches);
  }
}

// SDL's keys as the game's: the key, the modifiers and the character typed.
// SDL's text input holds what the layout or an input method typed, often several characters.
TEST(WindowKeys, TextInputBecomesOneEventACharacter) {
  struct Case {
    std::string utf8;
    std::u32string characters;
  };
  const Case cases[] = {
      {"k", U"k"},
      {"stra\u00dfe", U"stra\u00dfe"},
      {"\u0130\u0307\U0001F600", U"\u0130\u0307\U0001F600"},
      {"a\xff\xc3\x62", U"ab"},  // ill-formed bytes are dropped (0x62 is the b)
      {"", U""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    std::u32string got;
    for (const Event& event : text_input_events(c.utf8)) {
      EXPECT_EQ(event.type, EventType::text_input);
      got += event.character;
    }
    EXPECT_EQ(got, c.characters);
  }
}

TEST(WindowKeys, TranslateSdlsKeysIntoTheGames) {
  struct Case {
    SDL_Keycode sym;
    std::uint16_t mod;
    Key key;
    Mods mods;
    char32_t character;
  };
  const std::vector<Case> cases{
      {SDLK_k, KMOD_NONE, Key::k, mod_none, U'k'},
      {SDLK_k, KMOD_RSHIFT, Key::k, mod_shift, U'K'},
      {SDLK_k, KMOD_CAPS, Key::k, mod_none, U'K'},
      {SDLK_k, KMOD_LSHIFT | KMOD_CAPS, Key::k, mod_shift, U'k'},
      {SDLK_k, KMOD_LCTRL, Key::k, mod_ctrl, 0},
      {SDLK_PERIOD, KMOD_LSHIFT, Key::period, mod_shift, U'>'},
      {SDLK_PERIOD, KMOD_CAPS, Key::period, mod_none, U'.'},
      {SDLK_1, KMOD_NONE, Key::digit_1, mod_none, U'1'},
      {SDLK_LESS, KMOD_NONE, Key::less, mod_none, U'<'},
      {SDLK_SPACE, KMOD_NONE, Key::space, mod_none, U' '},
      {SDLK_RETURN, KMOD_RALT, Key::return_key, mod_alt, 0},
      {SDLK_ESCAPE, KMOD_NUM, Key::escape, mod_none, 0},
      {SDLK_PAGEDOWN, KMOD_LSHIFT | KMOD_LCTRL | KMOD_LALT, Key::page_down, all_mods, 0},
      {SDLK_KP_5, KMOD_NUM, Key::keypad_5, mod_none, 0},
      {SDLK_KP_ENTER, KMOD_NONE, Key::keypad_enter, mod_none, 0},
      {SDLK_F11, KMOD_NONE, Key::f11, mod_none, 0},
      {SDLK_LALT, KMOD_LALT, Key::left_alt, mod_alt, 0},
      {SDLK_CLEAR, KMOD_NONE, Key::clear, mod_none, 0},
      // A key of another layout: no name of the game's, but the character it types.
      {0xe9, KMOD_NONE, Key::unknown, mod_none, U'\u00e9'},
      {SDLK_AUDIOPLAY, KMOD_NONE, Key::unknown, mod_none, 0},
      {SDLK_UNKNOWN, KMOD_NONE, Key::unknown, mod_none, 0},
      {0x7fffffff, KMOD_NONE, Key::unknown, mod_none, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(SDL_GetKeyName(c.sym));
    const Event event = key_event(EventType::key_down, c.sym, c.mod);
    EXPECT_EQ(event.type, EventType::key_down);
    EXPECT_EQ(event.key, c.key) << key_name(event.key);
    EXPECT_EQ(static_cast<int>(event.mods), static_cast<int>(c.mods));
    EXPECT_EQ(static_cast<std::uint32_t>(event.character), static_cast<std::uint32_t>(c.character));
  }
  // Every key the game names is SDL's key of that name, so the keys files written for the
  // window's names read the same.
  for (const auto& [sym, name] : {std::pair{SDLK_PAGEUP, "PageUp"},
                                  {SDLK_KP_DIVIDE, "Keypad /"},
                                  {SDLK_NUMLOCKCLEAR, "Numlock"},
                                  {SDLK_RGUI, "Right GUI"},
                                  {SDLK_MENU, "Menu"}})
    EXPECT_EQ(key_name(key_of_symbol(sym)), SDL_GetKeyName(sym));
}

}  // namespace
