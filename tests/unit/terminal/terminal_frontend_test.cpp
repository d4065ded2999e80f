// The terminal front end on a pseudo-terminal: mouse reports turned into cells of a console
// centred in a larger terminal, a terminal too small for the console and its resizing, the
// signals that end a game, a terminal that goes away, and the terminal given back as it was.
#include <gtest/gtest.h>
#include <libtcod/console.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "command_line.hpp"
#include "event.hpp"
#include "key_names.hpp"
#include "terminal_frontend.hpp"
#include "terminal_pty.hpp"
#include "unread_terminal.hpp"

namespace {
class Watchdog {
 public:
  Watchdog() { ::alarm(30); }
  ~Watchdog() { ::alarm(0); }
};

TerminalFrontend::Options on(const Pty& pty, std::string term = "xterm-256color", std::string colorterm = "") {
  return {pty.slave(), pty.slave(), std::move(term), std::move(colorterm)};
}

// The next `count` events, or more; the text keys typed is left out unless asked for.
std::vector<Event> wait_for(TerminalFrontend& terminal, std::size_t count, bool with_text = false) {
  std::vector<Event> events;
  while (events.size() < count) {
    for (const Event& event : terminal.wait_events())
      if (with_text || event.type != EventType::text_input) events.push_back(event);
  }
  return events;
}

struct Expected {
  EventType type;
  int x;
  int y;
  int button;
};

void expect_events(const std::vector<Event>& events, const std::vector<Expected>& expected) {
  ASSERT_EQ(events.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].type, expected[i].type);
    EXPECT_EQ(events[i].tile_x, expected[i].x);
    EXPECT_EQ(events[i].tile_y, expected[i].y);
    EXPECT_EQ(events[i].button, expected[i].button);
  }
}

TEST(TerminalFrontend, MouseReportsNameTheConsoleCellsOfACentredConsole) {
  const Watchdog watchdog;
  // 100 × 60: the console starts at column 10, row 5.
  Pty pty{100, 60};
  TerminalFrontend terminal{on(pty)};
  ASSERT_TRUE(terminal.reports_mouse());
  const tcod::ConsolePtr console = tcod::new_console(80, 50);
  terminal.present(*console);
  constexpr EventType motion = EventType::mouse_motion;
  constexpr EventType down = EventType::mouse_button_down;
  constexpr EventType up = EventType::mouse_button_up;
  // SGR reports count columns and rows from 1.
  pty.type("\033[<35;11;6M");  // moved onto the console's first cell
  expect_events(wait_for(terminal, 1), {{motion, 0, 0, 0}});
  pty.type("\033[<35;90;55M");  // its last cell
  expect_events(wait_for(terminal, 1), {{motion, 79, 49, 0}});
  pty.type("\033[<35;5;3M");  // the margin
  expect_events(wait_for(terminal, 1), {{motion, -1, -1, 0}});
  // A press where the pointer was not yet reported: it moves there first.
  pty.type("\033[<0;31;16M\033[<0;31;16m");
  expect_events(wait_for(terminal, 3), {{motion, 20, 10, 0}, {down, 20, 10, 1}, {up, 20, 10, 1}});
  pty.type("\033[<2;31;16M");  // the right button, where the pointer already is
  expect_events(wait_for(terminal, 1), {{down, 20, 10, 3}});
}

TEST(TerminalFrontend, ATerminalTooSmallTakesNoInputUntilItIsLargeEnough) {
  const Watchdog watchdog;
  Pty pty{70, 40};
  TerminalFrontend terminal{on(pty)};
  const tcod::ConsolePtr console = tcod::new_console(80, 50);
  terminal.present(*console);
  EXPECT_NE(pty.output().find("80 x 24; this one is 70 x 40."), std::string::npos);
  // Keys and clicks while the game cannot be seen are dropped.
  pty.type("jjj\033[<0;5;5M");
  pty.resize(80, 50);
  std::raise(SIGWINCH);
  const std::vector<Event> resized = wait_for(terminal, 1);
  ASSERT_EQ(resized.size(), 1u);
  EXPECT_EQ(resized[0].type, EventType::window);
  pty.forget_output();
  terminal.present(*console);
  EXPECT_EQ(pty.output().find("this one is"), std::string::npos);
  pty.type("k");
  const std::vector<Event> after = wait_for(terminal, 1);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].key, Key::k);
}

// The screens that take text (the history's search) read it from text input, as in the window.
TEST(TerminalFrontend, AKeyThatTypesACharacterIsFollowedByItsText) {
  const Watchdog watchdog;
  Pty pty{80, 50};
  TerminalFrontend terminal{on(pty)};
  const tcod::ConsolePtr console = tcod::new_console(80, 50);
  terminal.present(*console);
  // k, K, Ctrl+A, Return, Space, then a backquote to end on.
  pty.type("kK\x01\r `");
  std::vector<Event> events;
  while (events.empty() || events.back().character != U'`') {
    const std::vector<Event> more = wait_for(terminal, 1, true);
    events.insert(events.end(), more.begin(), more.end());
  }
  std::string shown;
  for (const Event& event : events)
    shown += event.type == EventType::text_input ? std::string{"text "} + static_cast<char>(event.character) + "; "
                                                 : std::string{"key "} + std::string{key_name(event.key)} + "; ";
  EXPECT_EQ(shown, "key k; text k; key k; text K; key a; key Return; key Space; text  ; key `; text `; ");
}

// This thread's processor time, in milliseconds.
double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

TEST(TerminalFrontend, IllFormedBytesAreNoKeysAndDoNotKeepTheWaitAwake) {
  const Watchdog watchdog;
  // In a UTF-8 locale, as a player's terminal is.
  const std::string locale = std::getenv("LC_ALL") ? std::getenv("LC_ALL") : "";
  ::setenv("LC_ALL", "C.UTF-8", 1);
  {
    Pty pty{80, 50};
    TerminalFrontend terminal{on(pty)};
    const pid_t self = ::getpid();
    for (const char* bytes : {"\xc3", "\xff", "\x80\x80", "\xe2\x82", "\x1b[<99;1;1M"}) {
      SCOPED_TRACE(testing::PrintToString(std::string{bytes}));
      pty.type(bytes);
      // A size change half a second later ends the wait, if nothing else has.
      std::thread resize{[self] {
        std::this_thread::sleep_for(std::chrono::milliseconds{500});
        ::kill(self, SIGWINCH);
      }};
      const double before = thread_cpu_ms();
      const std::vector<Event> events = wait_for(terminal, 1);
      const double spent = thread_cpu_ms() - before;
      resize.join();
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].type, EventType::window);
      EXPECT_LT(spent, 50.0);
    }
  }
  if (locale.empty())
    ::unsetenv("LC_ALL");
  else
    ::setenv("LC_ALL", locale.c_str(), 1);
}

TEST(TerminalFrontend, ATerminalThatGoesAwayIsACloseRequestAndTheWaitStillBlocks) {
  const Watchdog watchdog;
  Pty pty{80, 50};
  TerminalFrontend terminal{on(pty)};
  pty.hang_up();
  const std::vector<Event> events = wait_for(terminal, 1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, EventType::quit);
  // The closed terminal is no longer watched: the next wait sleeps until a signal comes,
  // instead of returning at once, again and again.
  std::raise(SIGWINCH);
  const std::vector<Event> later = wait_for(terminal, 1);
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].type, EventType::window);
}

TEST(TerminalFrontend, TheTerminalIsGivenBackAsItWas) {
  const Watchdog watchdog;
  Pty pty{80, 50};
  termios before{};
  ASSERT_EQ(::tcgetattr(pty.slave(), &before), 0);
  struct sigaction term_before {};
  sigaction(SIGTERM, nullptr, &term_before);
  {
    TerminalFrontend terminal{on(pty)};
    const tcod::ConsolePtr console = tcod::new_console(80, 50);
    terminal.present(*console);
    termios during{};
    ::tcgetattr(pty.slave(), &during);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
    pty.forget_output();
  }
  termios after{};
  ASSERT_EQ(::tcgetattr(pty.slave(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  const std::string output = pty.output();
  for (const char* sequence : {"\033[?1003l", "\033[?1006;1000l", "\033[?1049l", "\033[?12l\033[?25h"}) {
    SCOPED_TRACE(sequence + 1);
    EXPECT_NE(output.find(sequence), std::string::npos);
  }
  struct sigaction term_after {};
  sigaction(SIGTERM, nullptr, &term_after);
  EXPECT_EQ(term_after.sa_handler, term_before.sa_handler);
}

// What a pseudo-terminal's master side holds, read until it has been quiet for `quiet_ms`.
std::string drain(int master, int quiet_ms = 100) {
  std::string output;
  char buffer[4096];
  for (pollfd watched{master, POLLIN, 0}; ::poll(&watched, 1, quiet_ms) > 0;) {
    const ssize_t count = ::read(master, buffer, sizeof buffer);
    if (count <= 0) break;
    output.append(buffer, static_cast<std::size_t>(count));
  }
  return output;
}

// What the terminal holds until `child` has ended, read as it comes so that the child is never
// held writing; `status` is the child's.
std::string drain_until_exit(int master, pid_t child, int& status) {
  std::string output;
  for (;;) {
    output += drain(master, 20);
    if (::waitpid(child, &status, WNOHANG) == child) break;
  }
  return output + drain(master);
}

TEST(TerminalFrontend, ACrashGivesTheTerminalBackBeforeTheProgramEnds) {
  const Watchdog watchdog;
  // A pseudo-terminal with nobody reading it yet: the child crashes, the parent reads after.
  const UnreadTerminal pty;
  ASSERT_TRUE(pty.opened);
  const int master = pty.master;
  const int slave = pty.slave;
  const termios& before = pty.before;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TerminalFrontend terminal{{slave, slave, "xterm-256color", ""}};
    const tcod::ConsolePtr console = tcod::new_console(80, 50);
    terminal.present(*console);
    std::abort();
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
  const std::string output = drain(master);
  const std::size_t frame = output.find("\033[?1049h");
  const std::size_t restored = output.rfind("\033[?1049l");
  ASSERT_NE(frame, std::string::npos);
  ASSERT_NE(restored, std::string::npos);
  EXPECT_GT(restored, frame);
  for (const char* sequence : {"\033[?1003l", "\033[?1006;1000l", "\033[?12l\033[?25h"}) {
    SCOPED_TRACE(sequence + 1);
    EXPECT_NE(output.find(sequence, frame), std::string::npos);
  }
  termios after{};
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
}

std::string mouse_moved_to(int column, int row) {
  return "\033[<35;" + std::to_string(column + 1) + ";" + std::to_string(row + 1) + "M";
}

TEST(TerminalFrontend, AnySizeATerminalCanReportIsLargeEnoughAndTheConsoleCentred) {
  const Watchdog watchdog;
  const tcod::ConsolePtr console = tcod::new_console(80, 50);
  struct Size {
    int columns;
    int rows;
  };
  for (const Size size : {Size{300, 100}, {32768, 50}, {80, 32768}, {5000, 5000}, {65535, 65535}}) {
    // Where the console goes: centred in the terminal, or in as much of it as ncurses is given.
    const int left = (std::min(size.columns, TerminalFrontend::max_screen_columns) - 80) / 2;
    const int top = (std::min(size.rows, TerminalFrontend::max_screen_rows) - 50) / 2;
    for (const bool from_the_start : {true, false}) {
      SCOPED_TRACE(testing::Message() << size.columns << " x " << size.rows
                                      << (from_the_start ? " from the start" : " after a resize"));
      Pty pty{from_the_start ? size.columns : 100, from_the_start ? size.rows : 60};
      TerminalFrontend terminal{on(pty)};
      terminal.present(*console);
      if (!from_the_start) {
        pty.resize(size.columns, size.rows);
        std::raise(SIGWINCH);
        ASSERT_EQ(wait_for(terminal, 1)[0].type, EventType::window);
        terminal.present(*console);
      }
      pty.type(mouse_moved_to(left, top));
      expect_events(wait_for(terminal, 1), {{EventType::mouse_motion, 0, 0, 0}});
      pty.type(mouse_moved_to(left + 79, top + 49));
      expect_events(wait_for(terminal, 1), {{EventType::mouse_motion, 79, 49, 0}});
      pty.type("k");
      EXPECT_EQ(wait_for(terminal, 1)[0].key, Key::k);
      EXPECT_EQ(pty.output().find("this one is"), std::string::npos);
    }
  }
  // Too few rows, however many columns: the message names the terminal's own size.
  Pty pty{65535, 20};
  TerminalFrontend terminal{on(pty)};
  terminal.present(*console);
  EXPECT_NE(pty.output().find("80 x 24; this one is 65535 x 20."), std::string::npos);
}

TEST(TerminalFrontend, AShorterTerminalNamesTheConsoleCellsOfTheRowsItShows) {
  const Watchdog watchdog;
  // 80 × 24: the map's rows 22 to 38 round the player at row 30, then the panel's 43 to 49.
  Pty pty{80, 24};
  TerminalFrontend terminal{on(pty)};
  const tcod::ConsolePtr console = tcod::new_console(80, 50);
  console->at(10, 30) = {'@', {255, 255, 255, 255}, {0, 0, 0, 255}};
  terminal.present(*console);
  EXPECT_EQ(pty.output().find("this one is"), std::string::npos);
  constexpr EventType motion = EventType::mouse_motion;
  pty.type(mouse_moved_to(10, 8));
  expect_events(wait_for(terminal, 1), {{motion, 10, 30, 0}});
  pty.type(mouse_moved_to(21, 17));
  expect_events(wait_for(terminal, 1), {{motion, 21, 43, 0}});
  pty.type(mouse_moved_to(79, 23));
  expect_events(wait_for(terminal, 1), {{motion, 79, 49, 0}});
}

TEST(TerminalFrontend, EverySignalThatWouldEndTheGameIsACloseRequest) {
  const Watchdog watchdog;
  const std::vector<int> closing{SIGTERM, SIGINT,  SIGHUP,  SIGQUIT,   SIGUSR1, SIGUSR2,  SIGALRM,
                                 SIGXCPU, SIGXFSZ, SIGPIPE, SIGVTALRM, SIGPROF, SIGRTMIN, SIGRTMAX};
  // One the game was started to ignore (a background job's SIGINT) stays ignored, and one that
  // something else handles stays with it.
  std::vector<int> expected;
  std::vector<struct sigaction> before(closing.size());
  for (std::size_t i = 0; i < closing.size(); ++i) {
    sigaction(closing[i], nullptr, &before[i]);
    if (before[i].sa_handler != SIG_IGN && closing[i] != SIGPROF) expected.push_back(closing[i]);
  }
  struct sigaction profiler {};
  profiler.sa_handler = [](int) {};
  sigaction(SIGPROF, &profiler, nullptr);
  {
    Pty pty{80, 50};
    TerminalFrontend terminal{on(pty)};
    for (const int number : expected) {
      SCOPED_TRACE(strsignal(number));
      std::raise(number);
      const std::vector<Event> events = wait_for(terminal, 1);
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].type, EventType::quit);
    }
    struct sigaction during {};
    sigaction(SIGPROF, nullptr, &during);
    EXPECT_EQ(during.sa_handler, profiler.sa_handler);
  }
  for (std::size_t i = 0; i < closing.size(); ++i) {
    struct sigaction after {};
    sigaction(closing[i], nullptr, &after);
    EXPECT_EQ(after.sa_handler, closing[i] == SIGPROF ? profiler.sa_handler : before[i].sa_handler)
        << strsignal(closing[i]);
    if (closing[i] == SIGPROF) sigaction(SIGPROF, &before[i], nullptr);
  }
}

TEST(TerminalFrontend, AStopTurnsEveryMouseModeOffAndTheReturnOnAgain) {
  const Watchdog watchdog;
  const UnreadTerminal pty;
  ASSERT_TRUE(pty.opened);
  const int master = pty.master;
  const int slave = pty.slave;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A process group of its own under a parent in the same session, as a shell's job is: a
    // stop stops it.
    ::setpgid(0, 0);
    {
      TerminalFrontend terminal{{slave, slave, "xterm-256color", ""}};
      const tcod::ConsolePtr console = tcod::new_console(80, 50);
      terminal.present(*console);
      std::raise(SIGTSTP);  // Ctrl+Z; the stop lasts until the parent sends SIGCONT
      const std::deque<Event> events = terminal.wait_events();
      terminal.present(*console);
      if (events.empty() || events.front().type != EventType::window) ::_exit(2);
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status)) << status;
  const std::string before_stop = drain(master);
  const std::size_t motion_on = before_stop.find("\033[?1003h");
  ASSERT_NE(motion_on, std::string::npos);
  // Everything the game turned on is off while the shell has the terminal.
  for (const char* sequence : {"\033[?1003l", "\033[?1006;1000l", "\033[?1049l"}) {
    SCOPED_TRACE(sequence + 1);
    EXPECT_NE(before_stop.find(sequence, motion_on), std::string::npos);
  }
  ::kill(child, SIGCONT);
  const std::string after_stop = drain_until_exit(master, child, status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Back in the game: the screen and every mouse mode again, before the game gives them back.
  const std::size_t back = after_stop.find("\033[?1049h");
  ASSERT_NE(back, std::string::npos);
  for (const char* sequence : {"\033[?1006;1000h", "\033[?1003h"}) {
    SCOPED_TRACE(sequence + 1);
    EXPECT_NE(after_stop.find(sequence, back), std::string::npos);
  }
}

TEST(TerminalFrontend, ACloseRequestEndsAFrameTheTerminalWillNotTake) {
  const Watchdog watchdog;
  const UnreadTerminal pty;
  ASSERT_TRUE(pty.opened);
  const int master = pty.master;
  const int slave = pty.slave;
  const termios& before = pty.before;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    {
      TerminalFrontend terminal{{slave, slave, "xterm-256color", ""}};
      const tcod::ConsolePtr console = tcod::new_console(80, 50);
      // Frames of every cell changed, far more than the terminal holds while nobody reads it.
      for (int frame = 0; frame < 200; ++frame) {
        for (TCOD_ConsoleTile& tile : *console)
          tile = {frame % 2 ? 'A' : 'B', {255, static_cast<uint8_t>(frame), 0, 255}, {0, 0, 0, 255}};
        terminal.present(*console);
      }
      const std::deque<Event> events = terminal.wait_events();
      if (events.empty() || events.back().type != EventType::quit) ::_exit(2);
    }
    ::_exit(0);
  }
  // Nobody reads the terminal: the child is held writing, until the close request.
  std::this_thread::sleep_for(std::chrono::milliseconds{500});
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the frames all went through: the test shows nothing";
  ::kill(child, SIGTERM);
  // What the terminal gets once it reads again: the rest of a frame, then the restore.
  const std::string output = drain_until_exit(master, child, status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::size_t cancel = output.rfind('\030');
  ASSERT_NE(cancel, std::string::npos);
  for (const char* sequence : {"\033[?1003l", "\033[?1006;1000l", "\033[?1049l", "\033[?25h"}) {
    SCOPED_TRACE(sequence + 1);
    EXPECT_NE(output.find(sequence, cancel), std::string::npos);
  }
  termios after{};
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
}

// A terminal that stopped taking output, then SIGTERM: the game saved at once, but the process
// stayed blocked writing "Game saved." to the terminal until its output drained (a stalled SSH
// client, and a shutdown's SIGKILL close behind).
TEST(TerminalFrontend, AfterACloseRequestTheProgramEndsWhateverTheTerminalTakes) {
  const Watchdog watchdog;
  const UnreadTerminal pty;
  ASSERT_TRUE(pty.opened);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(pty.slave, fd);
    ::setenv("TERM", "xterm-256color", 1);
    ::unsetenv("COLORTERM");
    const int status = play_in_terminal(
        [](Frontend& terminal, std::ostream& out, std::ostream& err) {
          const tcod::ConsolePtr console = tcod::new_console(80, 50);
          for (int frame = 0; frame < 200; ++frame) {
            for (TCOD_ConsoleTile& tile : *console)
              tile = {frame % 2 ? 'A' : 'B', {255, static_cast<uint8_t>(frame), 0, 255}, {0, 0, 0, 255}};
            terminal.present(*console);
          }
          for (bool quit = false; !quit;)
            for (const Event& event : terminal.wait_events()) quit = quit || event.type == EventType::quit;
          // What the exit policy writes once the game is saved, and a report far larger than
          // what the terminal holds.
          out << "Game saved." << std::endl;
          err << std::string(200'000, 'r') << std::endl;
          return 0;
        },
        std::cout, std::cerr);
    ::_exit(status);
  }
  // Nobody reads the terminal, before the close request or after it.
  std::this_thread::sleep_for(std::chrono::milliseconds{500});
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the frames all went through: the test shows nothing";
  ::kill(child, SIGTERM);
  const auto sent = std::chrono::steady_clock::now();
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() - sent < std::chrono::seconds{3}) {
    std::this_thread::sleep_for(std::chrono::milliseconds{10});
    ended = ::waitpid(child, &status, WNOHANG) == child;
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sent);
  if (!ended) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
  }
  ASSERT_TRUE(ended) << "still running 3 s after SIGTERM";
  // About 0.75 s here; the room above that is for a loaded or sanitized build. A write that waited
  // for the terminal would wait for ever: nothing reads it.
  EXPECT_LT(took.count(), 2500);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  termios after{};
  ASSERT_EQ(::tcgetattr(pty.slave, &after), 0);
  EXPECT_EQ(after.c_lflag, pty.before.c_lflag);
}

TEST(TerminalFrontend, ColoursFollowWhatTheTerminalSaysItTakes) {
  const Watchdog watchdog;
  struct Case {
    const char* term;
    const char* colorterm;
    const char* type_used;
    ColorDepth depth;
  };
  for (const Case c : {Case{"xterm-256color", "", "xterm-256color", ColorDepth::palette256},
                       {"xterm-256color", "truecolor", "xterm-direct", ColorDepth::direct},
                       {"xterm-256color", "24bit", "xterm-direct", ColorDepth::direct},
                       {"vte-direct", "", "vte-direct", ColorDepth::direct},
                       {"xterm", "", "xterm", ColorDepth::basic8},
                       {"xterm-16color", "", "xterm-16color", ColorDepth::basic16},
                       {"vt100", "", "vt100", ColorDepth::none}}) {
    SCOPED_TRACE(std::string{c.term} + " COLORTERM=" + c.colorterm);
    Pty pty{80, 50};
    TerminalFrontend terminal{on(pty, c.term, c.colorterm)};
    EXPECT_EQ(terminal.terminal_type(), c.type_used);
    EXPECT_EQ(terminal.color_depth(), c.depth);
  }
}

// TERM comes from outside: its refusal once quoted it raw, escape sequences and all.
TEST(TerminalFrontend, AnUnknownTerminalTypeIsRefusedLeavingTheTerminalAlone) {
  Pty pty{80, 50};
  struct Case {
    std::string term;
    std::string quoted;
  };
  for (const Case& c : {Case{"no-such-terminal", "'no-such-terminal'"},
                        {"xterm\x1b]0;owned\x07", "'xterm\\x1b]0;owned\\x07'"},
                        {"x\nterm\xc2\x9b", "'x\\nterm\\u{9b}'"}}) {
    SCOPED_TRACE(c.quoted);
    try {
      TerminalFrontend refused{on(pty, c.term)};
      ADD_FAILURE() << "not refused";
    } catch (const std::runtime_error& refusal) {
      const std::string what = refusal.what();
      EXPECT_NE(what.find("the terminal type " + c.quoted + " (TERM)"), std::string::npos) << what;
      EXPECT_TRUE(std::none_of(what.begin(), what.end(), [](char b) { return static_cast<unsigned char>(b) < 0x20; }));
    }
  }
  EXPECT_EQ(pty.output(), "");
  // And the next front end can start.
  EXPECT_NO_THROW(TerminalFrontend{on(pty)});
}

TEST(TerminalFrontend, TheCommandLineAsksForTheTerminal) {
  EXPECT_TRUE(parse_command_line({"--terminal"}).terminal);
  EXPECT_EQ(parse_command_line({"--terminal"}).request, CommandLine::Request::play);
  EXPECT_FALSE(parse_command_line({}).terminal);
  EXPECT_EQ(parse_command_line({"--terminal", "--help"}).request, CommandLine::Request::help);
  EXPECT_NE(usage_text().find("--terminal"), std::string::npos);
}

TEST(TerminalFrontend, PlaysInTheTerminalOnlyWithoutADisplay) {
  struct Case {
    const char* display;
    const char* wayland;
    bool stdin_tty;
    bool stdout_tty;
    bool terminal;
  };
  for (const Case c : {Case{nullptr, nullptr, true, true, true},
                       {"", "", true, true, true},
                       {":0", nullptr, true, true, false},
                       {nullptr, "wayland-0", true, true, false},
                       {nullptr, nullptr, false, true, false},
                       {nullptr, nullptr, true, false, false}}) {
    SCOPED_TRACE(testing::Message() << (c.display ? c.display : "(unset)") << " " << (c.wayland ? c.wayland : "(unset)")
                                    << " " << c.stdin_tty << c.stdout_tty);
    EXPECT_EQ(no_display_but_a_terminal(c.display, c.wayland, c.stdin_tty, c.stdout_tty), c.terminal);
  }
}
}  // namespace
