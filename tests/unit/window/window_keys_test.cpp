// The fullscreen keys taken out of the input before any screen sees them.
#include "window_keys.hpp"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "event.hpp"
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

// The modifiers travel inside the event, while the repeat flag sits beside it in the Step, because
// take() receives the two separately.
Step down(SDL_Keycode sym, std::uint16_t mod = KMOD_NONE, bool repeat = false) {
  return {Event::key_down(sym, mod), repeat};
}

// Starts from a press and changes only the type, so the release carries the same key but no
// modifiers, even where Alt or Ctrl is still down in the sequence.
Step up(SDL_Keycode sym) {
  Event event = Event::key_down(sym);
  event.type = EventType::key_up;
  return {event, false};
}

// What the screens get, as text: "+a" for a press, "-a" for a release, "m" for a mouse motion;
// and how often fullscreen was switched.
std::pair<std::string, int> run_keys(const std::vector<Step>& steps) {
  // One WindowKeys serves the whole sequence, because a held Alt has to be remembered from one
  // step to the next.
  WindowKeys keys;
  std::deque<Event> out;
  int switches = 0;
  // The return value only tells whether this step switched fullscreen; events let through gather
  // in out, which outlives the steps and so keeps their order.
  for (const Step& step : steps) switches += keys.take(step.event, step.repeat, out) ? 1 : 0;
  std::string seen;
  for (const Event& event : out) {
    if (!seen.empty()) seen += ' ';
    if (event.type == EventType::mouse_motion) {
      seen += 'm';
      continue;
    }
    // Whatever is neither a motion nor a press prints as a release, so a new kind of event in the
    // table needs its own branch here.
    seen += event.type == EventType::key_down ? '+' : '-';
    seen += SDL_GetKeyName(event.sym);
  }
  return {seen, switches};
}

// In the two-chord case nine steps give two switches and only "+X": the Alt press, its repeats and
// its release stay hidden because it served a chord, whereas a lone Alt yields both press and
// release.
TEST(WindowKeys, TakeTheChordsAndPassEverythingElseInOrder) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::string seen;
    int switches;
  };
  // In the table, braces around it make a Step with repeat left false. The held Alt must come out
  // ahead of it, yet Alt+Enter afterwards still switches once.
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
       "+X",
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

}  // namespace
