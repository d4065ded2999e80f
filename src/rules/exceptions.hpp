#pragma once
// The signals that end the program and the failure kinds the game tells apart.
#include <exception>
#include <stdexcept>
#include <string>

// Raised by a handler to end the program. Deliberately outside std::exception, so that a
// `catch (const std::exception&)` of failures can never swallow it.
struct ExitRequest {
  virtual ~ExitRequest() = default;
};

// An exit request that skips the automatic save (leaving the game-over screen).
struct QuitWithoutSaving : ExitRequest {};

// The player's own request to save and quit (`q` in the game). Unlike a close request from
// outside, it can be refused: when the save fails, the game goes on with the reason shown.
struct SaveAndQuit : ExitRequest {};

// A refused action; what() is the reason shown to the player.
class Impossible : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Loading found no file under the name asked for; the title menu tells this apart.
class FileNotFound : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failure whose report was made elsewhere (a save's failure, or one a replay repeats from its
// recording): its report is its message, as it stands.
class ReportedFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failure report, as the player reads it: the failure's message (a fault of the game's own,
// a std::logic_error or one of the C++ library's own failures, is called an internal error; no
// report names a C++ type).
std::string failure_report(const std::exception& failure);
