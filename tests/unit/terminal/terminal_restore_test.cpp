// The signals a terminal front end takes over, without a terminal: what each asks of the loop,
// and that they are let go again.
#include "terminal_restore.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(TerminalSignals, EachSignalHeardIsWhatItAsksOfTheLoop) {
  struct Case {
    std::vector<int> raised;
    bool resized, quit, continued;
  };
  const std::vector<Case> cases{
      {{}, false, false, false},
      {{SIGWINCH}, true, false, false},
      {{SIGCONT}, true, false, true},  // back from a stop: the terminal forgot the mouse mode
      {{SIGTERM}, false, true, false},
      {{SIGRTMIN}, false, true, false},
      {{SIGWINCH, SIGUSR1, SIGWINCH}, true, true, false},
  };
  struct sigaction before {};
  sigaction(SIGTERM, nullptr, &before);
  for (const Case& c : cases) {
    std::string names;
    for (const int number : c.raised) names += std::string{strsignal(number)} + "; ";
    SCOPED_TRACE(names);
    TerminalSignals signals;
    signals.keep_what_is_given_back(-1);  // no terminal: no modes to give back
    signals.prepare_crash_restore("", -1);
    signals.install();
    EXPECT_TRUE(terminal_detail::signals_taken());

    for (const int number : c.raised) std::raise(number);
    const TerminalSignals::Heard heard = signals.take_heard();

    EXPECT_EQ(heard.resized, c.resized);
    EXPECT_EQ(heard.quit, c.quit);
    EXPECT_EQ(heard.continued, c.continued);
    EXPECT_FALSE(heard.back_from_stop);
    // Each is heard once.
    const TerminalSignals::Heard again = signals.take_heard();
    EXPECT_FALSE(again.resized || again.quit || again.continued);

    signals.give_back();
    EXPECT_FALSE(terminal_detail::signals_taken());
    EXPECT_EQ(signals.read_fd(), -1);
    struct sigaction after {};
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
  }
}

}  // namespace
