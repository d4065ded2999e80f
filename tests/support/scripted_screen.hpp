#pragma once
// A front end and a screen driven by a script instead of a window and a player, for the tests of
// the handler protocol and of the main loop.
#include <libtcod/console.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "actions.hpp"
#include "entity.hpp"
#include "entity_factories.hpp"
#include "event.hpp"
#include "exceptions.hpp"
#include "frontend.hpp"
#include "screen.hpp"

namespace scripted {

// Thrown when the script runs out. Neither a failure nor an exit request, so it leaves
// run_main_loop untouched and shows up as a test error instead of looping forever.
struct ScriptExhausted {};

class FakeFrontend : public Frontend {
 public:
  explicit FakeFrontend(std::vector<std::deque<Event>> batches = {}) : batches_{std::move(batches)} {}

  void present(const TCOD_Console& console) override {
    ++presents;
    presented_corner = console.at(0, 0);
    std::string text;
    for (const TCOD_ConsoleTile& tile : console) text += tile.ch < 128 ? static_cast<char>(tile.ch) : '?';
    frames.push_back(std::move(text));
  }

  std::deque<Event> wait_events() override {
    const int wait = waits++;
    if (before_wait) before_wait(wait);
    if (failing_waits.count(wait)) throw std::runtime_error("the event queue broke");
    if (next_ == batches_.size()) throw ScriptExhausted{};
    return batches_[next_++];
  }
  // A timed wait takes the next batch too: an empty one is the time running out with no input.
  std::deque<Event> wait_events_for(std::chrono::milliseconds limit) override {
    timed_waits.push_back(limit);
    return wait_events();
  }

  int presents = 0;
  int waits = 0;
  std::vector<std::chrono::milliseconds> timed_waits;  // the limit of each timed wait
  std::set<int> failing_waits;                         // numbers of the calls to wait_events that fail, from 0
  std::function<void(int)> before_wait;                // runs before each call, given its number
  TCOD_ConsoleTile presented_corner{};
  std::vector<std::string> frames;  // each presented console's characters, row after row

 private:
  std::vector<std::deque<Event>> batches_;
  std::size_t next_ = 0;
};

// Keys scripted for the fake screens.
inline constexpr Key key_fail = Key::f;         // throws a std::runtime_error
inline constexpr Key key_action = Key::a;       // returns an action
inline constexpr Key key_switch = Key::s;       // returns the `next` screen
inline constexpr Key key_exit = Key::x;         // raises the exit request
inline constexpr Key key_quit_nosave = Key::z;  // leaves without saving

// Notes each key it gets with the number of presents so far, and reacts to the scripted keys.
class ScriptedScreen : public BaseEventHandler {
 public:
  explicit ScriptedScreen(const FakeFrontend& frontend) : frontend_{frontend} {}

  void on_render(TCOD_Console& console) override {
    ++renders;
    if (render_failure) throw std::runtime_error("cannot draw");
    // Only the first pass marks the corner: later presents show whether it was cleared.
    if (renders == 1) console.at(0, 0) = {'#', {255, 0, 0, 255}, {0, 0, 255, 255}};
  }

  ActionOrHandler ev_keydown(const Event& event) override {
    seen.push_back({event.key, frontend_.presents});
    switch (event.key) {
      case key_fail: throw std::runtime_error("the key broke");
      case key_action: return std::make_unique<WaitAction>(static_cast<Actor&>(*actor_));
      case key_switch: return next;
      case key_exit: throw ExitRequest{};
      case key_quit_nosave: throw QuitWithoutSaving{};
      default: return {};
    }
  }

  struct Seen {
    Key sym;
    int presents;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  int renders = 0;
  bool render_failure = false;
  HandlerPtr next;

 private:
  const FakeFrontend& frontend_;
  std::unique_ptr<Entity> actor_ = entity_factories::player().clone();
};

inline Event key(Key sym) { return Event::key_down(sym); }

}  // namespace scripted
