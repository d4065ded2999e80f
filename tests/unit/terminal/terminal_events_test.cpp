// A mouse report as the game's events: the pointer moves before it clicks, a movement to where it
// already is says nothing, and releases and the wheel leave it where it was.
#include "terminal_events.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "event.hpp"

namespace {
using XY = std::pair<int, int>;

// The zero defaults carry meaning: a movement row leaves `button` out and so requires button 0,
// while the wheel row gives a type alone.
struct Expected {
  EventType type;
  int x = 0;
  int y = 0;
  int button = 0;
};

TEST(TerminalEvents, AMouseReportIsAMoveThenItsPressesAndReleases) {
  struct Case {
    std::string name;
    mmask_t state;
    // The console cell under the report, handed over separately from the MEVENT; {-1, -1} is off
    // the console.
    XY tile;
    XY pointer;
    std::vector<Expected> events;
    XY pointer_after;
  };
  const std::vector<Case> cases{
      {"a movement", REPORT_MOUSE_POSITION, {3, 4}, {-1, -1}, {{EventType::mouse_motion, 3, 4}}, {3, 4}},
      {"a movement to where it is", REPORT_MOUSE_POSITION, {3, 4}, {3, 4}, {}, {3, 4}},
      {"a movement off the console",
       REPORT_MOUSE_POSITION,
       {-1, -1},
       {3, 4},
       {{EventType::mouse_motion, -1, -1}},
       {-1, -1}},
      {"a press where it is", BUTTON1_PRESSED, {3, 4}, {3, 4}, {{EventType::mouse_button_down, 3, 4, 1}}, {3, 4}},
      {"a press elsewhere: the pointer goes there first",
       BUTTON3_PRESSED,
       {5, 6},
       {3, 4},
       {{EventType::mouse_motion, 5, 6}, {EventType::mouse_button_down, 5, 6, 3}},
       {5, 6}},
      {"a release, where it is not", BUTTON2_RELEASED, {5, 6}, {3, 4}, {{EventType::mouse_button_up, 5, 6, 2}}, {3, 4}},
      {"a press and its release together",
       BUTTON1_PRESSED | BUTTON1_RELEASED,
       {7, 8},
       {-1, -1},
       {{EventType::mouse_motion, 7, 8},
        {EventType::mouse_button_down, 7, 8, 1},
        {EventType::mouse_button_up, 7, 8, 1}},
       {7, 8}},
      {"the wheel", BUTTON4_PRESSED, {7, 8}, {3, 4}, {{EventType::mouse_wheel}}, {3, 4}},
      {"a movement with a button's bits: only the movement",
       REPORT_MOUSE_POSITION | BUTTON1_PRESSED,
       {1, 1},
       {-1, -1},
       {{EventType::mouse_motion, 1, 1}},
       {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Zeroed, with only the button state filled in: the expected positions come from `tile`, not
    // from the report's own coordinates.
    MEVENT report{};
    report.bstate = c.state;
    // A copy, since the call updates the pointer in place and the cases are const.
    XY pointer = c.pointer;
    std::deque<Event> events;

    add_mouse_report_events(report, c.tile, pointer, events);

    // Fatal on a mismatch, because the loop below indexes both lists by the size of `events`; it
    // ends the whole test, so later cases do not run.
    ASSERT_EQ(events.size(), c.events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(events[i].type, c.events[i].type);
      // The wheel's cell and button are left unchecked, as its row states neither.
      if (c.events[i].type == EventType::mouse_wheel) continue;
      EXPECT_EQ(events[i].tile_x, c.events[i].x);
      EXPECT_EQ(events[i].tile_y, c.events[i].y);
      EXPECT_EQ(events[i].button, c.events[i].button);
    }
    // Checked apart from the events, which can name another cell: the release at {5, 6} carries 5,
    // 6 and button 2, yet the pointer must still be {3, 4}.
    EXPECT_EQ(pointer, c.pointer_after);
  }
}

}  // namespace
