// What is written to the standard streams after a close signal: a terminal that takes nothing
// more holds it for a moment at most.
#include "closing_output.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include "unread_terminal.hpp"

namespace {
using closing_output::Clock;

struct ForgottenAtTheEnd {
  ~ForgottenAtTheEnd() { closing_output::forget_close_signal(); }
};

// After SIGTERM the game's process stayed blocked writing "Game saved." to a terminal that
// took nothing more. A pipe with room beside it must still get its line, after the moment too.
TEST(ClosingOutput, AfterACloseSignalAStalledTerminalGetsOneMomentAndAStreamWithRoomItsLine) {
  const UnreadTerminal terminal;
  ASSERT_TRUE(terminal.opened);
  std::array<int, 2> pipe_ends{-1, -1};
  ASSERT_EQ(::pipe(pipe_ends.data()), 0);
  const ForgottenAtTheEnd forgotten;
  // The moment begins with the first write after the signal, not when the front end started
  // (it once did, and a game played longer than the moment dropped everything at once).
  closing_output::forget_close_signal();
  std::this_thread::sleep_for(closing_output::moment);
  closing_output::note_close_signal();
  closing_output::SignalBoundedOutput stalled_buffer{terminal.slave};
  closing_output::SignalBoundedOutput piped_buffer{pipe_ends[1]};
  std::ostream stalled{&stalled_buffer};
  std::ostream piped{&piped_buffer};

  const Clock::time_point start = Clock::now();
  // Far more than the terminal holds, then more after the moment is over.
  stalled << std::string(200'000, 'r') << std::endl;
  stalled << "Game saved." << std::endl;
  piped << "Game saved." << std::endl;
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);

  EXPECT_GE(took, closing_output::moment - std::chrono::milliseconds{10});
  EXPECT_LT(took.count(), 2500);  // the moment and a loaded machine's delay, never the wait for a reader
  EXPECT_TRUE(stalled.good());
  EXPECT_TRUE(piped.good());
  std::array<char, 64> read{};
  const ssize_t count = ::read(pipe_ends[0], read.data(), read.size());
  EXPECT_EQ(std::string(read.data(), static_cast<std::size_t>(std::max<ssize_t>(count, 0))), "Game saved.\n");
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
}
}  // namespace
