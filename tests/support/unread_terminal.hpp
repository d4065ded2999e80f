#pragma once
// A pseudo-terminal nobody reads until the test does (a stalled SSH client, output stopped): what
// is written to it fills it, and then every write waits. And a child process's end, waited for a while.
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

// 80 x 50, with the modes it started in; both ends are closed with it.
struct UnreadTerminal {
  UnreadTerminal() {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 50;
    opened = ::openpty(&master, &slave, nullptr, nullptr, &size) == 0 && ::tcgetattr(slave, &before) == 0;
  }
  ~UnreadTerminal() {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
  }
  UnreadTerminal(const UnreadTerminal&) = delete;
  UnreadTerminal& operator=(const UnreadTerminal&) = delete;

  int master = -1;
  int slave = -1;
  termios before{};
  bool opened = false;
};

// How a child ended, waited for up to `limit`; one still running then is killed.
struct ChildEnd {
  bool ended = false;
  int status = 0;
  std::chrono::milliseconds took{};
};

inline ChildEnd wait_for_end(pid_t child, std::chrono::milliseconds limit) {
  const auto start = std::chrono::steady_clock::now();
  ChildEnd end;
  while (!end.ended && std::chrono::steady_clock::now() - start < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds{10});
    end.ended = ::waitpid(child, &end.status, WNOHANG) == child;
  }
  end.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  if (!end.ended) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &end.status, 0);
  }
  return end;
}
