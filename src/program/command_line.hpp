#pragma once
// The command line: --help, --version, --fullscreen / --windowed for one run, --terminal to play
// in the terminal instead of a window, --seed for a new game's seed, --replay and --verify for a
// recording, --watch for a game being played; --name, --data-dir and --server-dir for a player on
// a server, --who for its games. Answering --help, --version, --verify and --who needs neither a
// display nor the tile sheet.
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "settings.hpp"

struct CommandLine {
  enum class Request { play, help, version, bad, replay, verify, scores, recover, who, watch };
  Request request = Request::play;
  // --fullscreen (true) or --windowed (false); the last one given wins.
  std::optional<bool> fullscreen;
  // --terminal: play in the terminal the game was started from, not in a window.
  bool terminal = false;
  // --renderer NAME (or --renderer=NAME): the window's drawing path, for this run.
  std::optional<Renderer> renderer;
  // --palette NAME: the palette to show the game in, kept for the next start.
  std::optional<std::string> palette;
  // --seed N: the seed of the game started from the title menu.
  std::optional<std::uint64_t> seed;
  // --replay FILE or --verify FILE: the recording; --recover [FILE]: the one to rebuild the save
  // from, empty for the one the command finds; --watch [NAME|FILE]: the player or the recording
  // to watch, empty to choose among the games being played.
  std::string recording;
  // --turn N with --replay: the turn the replay opens at.
  std::optional<std::int64_t> turn;
  // --force, with --recover: over a save that loads.
  bool force = false;
  // --name NAME: what the recording, the story, the scores and the server's files call the
  // player (player_name.hpp); none given, the login name's.
  std::optional<std::string> name;
  // --data-dir DIR: the player's folder (data_folder.hpp); none given, the working directory.
  std::optional<std::string> data_dir;
  // --server-dir DIR: the folder shared by the games of a server, for their status files and
  // games.log; none given, no such files are written.
  std::optional<std::string> server_dir;
  // For a bad command line: what was wrong, one line.
  std::string problem;
};

// `args` are the arguments after the program's name.
CommandLine parse_command_line(const std::vector<std::string>& args);

std::string usage_text();
std::string version_text();

// Answers a request other than `play`: help, version and scores on `out` with status 0; a bad
// command line with the problem and the usage on `err`, status 2.
int answer(const CommandLine& command, std::ostream& out, std::ostream& err);
