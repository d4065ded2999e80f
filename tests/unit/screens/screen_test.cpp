// The protocol every screen follows: each event kind reaches its own operation, and what an
// operation returns picks the next screen.
#include "screen.hpp"

#include <gtest/gtest.h>
#include <libtcod/console.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "event.hpp"
#include "exceptions.hpp"
#include "scripted_screen.hpp"

namespace {

using scripted::FakeFrontend;
using scripted::key;
using scripted::key_action;
using scripted::key_switch;
using scripted::ScriptedScreen;

// Records which event operation was called.
class RoutingProbe : public BaseEventHandler {
 public:
  void on_render(TCOD_Console&) override {}
  // Each override passes its own word to note, so an event sent to the wrong operation leaves the
  // wrong word in calls.
  ActionOrHandler ev_quit(const Event&) override { return note("quit"); }
  ActionOrHandler ev_keydown(const Event&) override { return note("keydown"); }
  ActionOrHandler ev_keyup(const Event&) override { return note("keyup"); }
  ActionOrHandler ev_mousemotion(const Event&) override { return note("mousemotion"); }
  ActionOrHandler ev_mousebuttondown(const Event&) override { return note("mousebuttondown"); }
  ActionOrHandler ev_mousebuttonup(const Event&) override { return note("mousebuttonup"); }
  ActionOrHandler ev_mousewheel(const Event&) override { return note("mousewheel"); }
  ActionOrHandler ev_textinput(const Event&) override { return note("textinput"); }
  ActionOrHandler ev_windowevent(const Event&) override { return note("windowevent"); }
  ActionOrHandler ev_other(const Event&) override { return note("other"); }

  // Keeps every call in order, so an event dispatched twice would show as well as one sent astray.
  std::vector<std::string> calls;

 private:
  ActionOrHandler note(const char* name) {
    calls.push_back(name);
    // An empty result picks neither an action nor a screen, which leaves the probe as the current
    // screen.
    return {};
  }
};

TEST(HandlerProtocol, DispatchRoutesEachEventKindToItsOwnOperation) {
  const struct {
    EventType type;
    const char* operation;
  } cases[] = {
      {EventType::quit, "quit"},
      {EventType::key_down, "keydown"},
      {EventType::key_up, "keyup"},
      {EventType::mouse_motion, "mousemotion"},
      {EventType::mouse_button_down, "mousebuttondown"},
      {EventType::mouse_button_up, "mousebuttonup"},
      {EventType::mouse_wheel, "mousewheel"},
      {EventType::text_input, "textinput"},
      {EventType::window, "windowevent"},
      {EventType::other, "other"},
  };
  for (const auto& c : cases) {
    // A new probe for each kind, so calls must hold exactly one word when it is compared.
    auto probe = std::make_shared<RoutingProbe>();
    // Only the type is set; the other members keep their initial values, so the type alone has to
    // decide the route.
    Event event{};
    event.type = c.type;
    // The returned pointer must be the probe itself, since its operation picked no other screen.
    EXPECT_EQ(probe->handle_events(event), probe) << c.operation;
    EXPECT_EQ(probe->calls, std::vector<std::string>{c.operation});
  }
}

// The nine kinds other than quit must each hand back the same screen when nothing overrides their
// operation.
TEST(HandlerProtocol, DefaultOperationsDoNothingButQuitEndsTheProgram) {
  struct Plain : BaseEventHandler {
    void on_render(TCOD_Console&) override {}
  };
  auto plain = std::make_shared<Plain>();
  for (EventType type : {EventType::key_down, EventType::key_up, EventType::mouse_motion, EventType::mouse_button_down,
                         EventType::mouse_button_up, EventType::mouse_wheel, EventType::text_input, EventType::window,
                         EventType::other}) {
    Event event{};
    event.type = type;
    // The number printed on failure is the event type's enum value.
    EXPECT_EQ(plain->handle_events(event), plain) << static_cast<int>(type);
  }
  // Quit leaves by an exception instead of returning a screen, so whoever runs the screens has to
  // let ExitRequest through or catch it.
  EXPECT_THROW(plain->handle_events(Event::quit()), ExitRequest);
}

TEST(HandlerProtocol, ReturnsTheScreenAnOperationPicksAndRefusesActions) {
  FakeFrontend frontend;
  auto first = std::make_shared<ScriptedScreen>(frontend);
  auto second = std::make_shared<ScriptedScreen>(frontend);
  // Set before any key is sent: this is the screen the switch key must hand back.
  first->next = second;

  // Switching only returns the second screen; the first stays usable and receives the next key as
  // well.
  EXPECT_EQ(first->handle_events(key(key_switch)), second);
  // Caught by hand rather than with EXPECT_THROW because the message is checked too. If nothing is
  // thrown, FAIL records the failure and leaves the test; an exception not derived from
  // std::logic_error passes this catch and fails the test in the framework.
  try {
    first->handle_events(key(key_action));
    FAIL() << "an action reached a screen without a game";
  } catch (const std::logic_error& failure) {
    EXPECT_EQ(std::string{failure.what()}, "an action reached a screen outside the game");
  }
}

}  // namespace
