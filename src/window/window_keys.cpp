/*
 * Sorts incoming events three ways: fullscreen chords are swallowed, Alt presses wait in held_alt_
 * until a later event decides their fate, and the rest go on in arrival order.
 */
#include "window_keys.hpp"

namespace {
bool is_alt(SDL_Keycode sym) { return sym == SDLK_LALT || sym == SDLK_RALT; }
}  // namespace

void WindowKeys::pass_held(std::deque<Event>& out) {
  out.insert(out.end(), held_alt_.begin(), held_alt_.end());
  held_alt_.clear();
}

bool WindowKeys::take(const Event& event, bool repeat, std::deque<Event>& out) {
  if (is_fullscreen_chord(event)) {
    for (const Event& alt : held_alt_) chord_releases_.insert(alt.sym);
    held_alt_.clear();
    chord_releases_.insert(event.sym);
    return !repeat;
  }
  if (event.type == EventType::key_down && is_alt(event.sym)) {
    // The repeats of an Alt still held since a chord are the chord's too.
    if (!chord_releases_.contains(event.sym)) held_alt_.push_back(event);
    return false;
  }
  // erase drops the key from the set, so one release is swallowed and later ones pass.
  if (event.type == EventType::key_up && chord_releases_.erase(event.sym) > 0) return false;
  pass_held(out);
  out.push_back(event);
  return false;
}
