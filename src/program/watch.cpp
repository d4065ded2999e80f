#include "watch.hpp"

#include <algorithm>
#include <charconv>
#include <deque>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <utility>
#include <vector>

#include "engine.hpp"
#include "key_bindings.hpp"
#include "main_game_screen.hpp"
#include "main_loop.hpp"
#include "player_name.hpp"
#include "recording.hpp"
#include "recording_follower.hpp"
#include "render_functions.hpp"
#include "replay_game.hpp"
#include "server_status.hpp"
#include "text.hpp"

namespace {
using namespace replaying;

// Thrown through the main loop, which passes on anything that is not a std::exception.
// The viewer left the watch.
struct WatchLeft {};
// The file followed is no longer the recording (deleted, or cut short), or a line of it cannot be
// read: why.
struct WatchBroken {
  std::string why;
};

// The first line of a recording says so; the reader checks the rest of it.
bool is_recording_header(const std::string& line) {
  const nlohmann::json header = nlohmann::json::parse(line, nullptr, false);
  return header.is_object() && header.contains("format") && header.at("format") == format_name;
}

// Shows the game as the player sees it, with one line of what the watch does on the row between
// the map and the panel, which the game leaves blank; takes the recorded inputs as the follower
// finds them whole, and the viewer's keys while it waits. The loop draws nothing: a watch draws
// the screen the inputs left only when it waits for the next, so catching up with a long game
// costs no more than checking it.
class Watching final : public Frontend, public LoopObserver {
 public:
  Watching(Frontend& display, RecordingFollower& follower, const TCOD_Console& console, std::chrono::milliseconds poll)
      : display_{display}, follower_{follower}, poll_{poll}, frame_{tcod::new_console(console.w, console.h)} {}

  void follow(ReplayGame& game) {
    game_ = &game;
    game.follow_growth([this](std::size_t offset) { return await(offset); });
  }

  // Each part of the recording begins on the game's own screen.
  void begin_part(HandlerPtr first) { screen_ = std::move(first); }
  void handing(BaseEventHandler&, const Event&) override {}
  void handled(BaseEventHandler& handler) override {
    screen_ = handler.self();
    // The player saw a frame of it: a display whose view depends on the frames before is shown it.
    if (display_.follows_unshown_frames(frame_->h)) display_.follow_unshown(render());
  }

  void present(const TCOD_Console&) override {}
  bool shows_frames() const override { return false; }
  std::deque<Event> wait_events() override {
    // A long recording takes a while to catch up with: the viewer may leave meanwhile.
    if (++inputs_ % inputs_between_keys == 0) obey(display_.wait_events_for(std::chrono::milliseconds{0}));
    try {
      return {game_->next_input()};
    } catch (const RecordingError& failure) {
      // Not a failure of the game's turn, which the loop would report in the game's log.
      throw WatchBroken{failure.what()};
    }
  }
  bool shows_exact_colours() const override { return display_.shows_exact_colours(); }

  // Until the recording holds its header and its game's start.
  void await_start() {
    for (bool shown = false;; shown = true) {
      check_start();
      if (follower_.whole_lines() >= 2) return;
      if (!shown) show();
      wait_a_while();
    }
  }

  // Returns once a whole line starts at `offset`: at once when there is one, else after showing
  // the game as it is now and waiting for the player's next input.
  bool await(std::size_t offset) {
    if (follower_.whole_bytes() > offset) return false;
    look();
    if (follower_.whole_bytes() > offset) return true;
    show();
    if (game_->over()) hold_until_a_key();
    do wait_a_while();
    while (follower_.whole_bytes() <= offset);
    return true;
  }

  // How the game ended, or why the watch stands, as the status line says it (empty while the
  // game is played).
  std::string ending() const {
    if (!game_ || !game_->engine()) return {};
    if (game_->over())
      return game_->given_up() ? "The game is over: it was given up for a new one."
                               : "The game is over: the character died.";
    if (game_->ended()) return "The player saved and quit; the watch goes on if they continue.";
    return {};
  }

 private:
  static constexpr long inputs_between_keys = 1024;

  void check_start() {
    look();
    const std::string& first = follower_.first_line();
    if (follower_.whole_lines() == 0 && first.size() <= max_header_bytes) return;
    if (!is_recording_header(first)) throw RecordingError{"not a recording of this game"};
  }

  void look() {
    follower_.look();
    if (!follower_.gone().empty()) throw WatchBroken{follower_.gone()};
  }

  void wait_a_while() {
    const std::deque<Event> events = display_.wait_events_for(poll_);
    obey(events);
    if (!events.empty()) show();  // a resized terminal, say
    look();
  }

  void obey(const std::deque<Event>& events) const {
    for (const Event& event : events) {
      if (event.type == EventType::quit) throw WatchLeft{};
      if (event.type != EventType::key_down) continue;
      const std::optional<Command> command = key_bindings().command_for(KeyScreen::replay, event);
      // Once the player has quit, the viewer has seen the end of what there is.
      if (command == Command::replay_stop || (game_ && game_->ended())) throw WatchLeft{};
    }
  }

  // The game is over: nothing more will come worth showing, and nothing is looked at any more.
  void hold_until_a_key() {
    for (;;) {
      for (const Event& event : display_.wait_events())
        if (event.type == EventType::quit || event.type == EventType::key_down) throw WatchLeft{};
      show();  // a resized terminal, say
    }
  }

  void show() {
    std::string line = ending();
    if (!game_ || !game_->engine()) {
      line = "Waiting for the game to begin. q leaves.";
    } else if (line.empty()) {
      line = "Watching " + escaped_excerpt(game_->engine()->recording_name, 40) + ", turn " +
             std::to_string(game_->engine()->turn) + ". q leaves.";
    } else {
      line += " Any key leaves.";
    }
    static constexpr TCOD_ColorRGB fg{255, 255, 255};
    static constexpr TCOD_ColorRGB bg{0, 0, 128};
    render();
    line.resize(static_cast<std::size_t>(frame_->w), ' ');
    print_text(*frame_, 0, frame_->h - 7, line, &fg, &bg, TCOD_BKGND_SET, TCOD_LEFT);
    display_.present(*frame_);
  }

  // Drawn as the loop draws a frame: from a blank console, by the screen now current.
  const TCOD_Console& render() {
    for (TCOD_ConsoleTile& tile : *frame_) tile = {' ', {255, 255, 255, 255}, {0, 0, 0, 255}};
    if (screen_) screen_->on_render(*frame_);
    return *frame_;
  }

  Frontend& display_;
  RecordingFollower& follower_;
  std::chrono::milliseconds poll_;
  ReplayGame* game_ = nullptr;
  HandlerPtr screen_;  // the screen the last input left
  tcod::ConsolePtr frame_;
  long inputs_ = 0;
};

// Plays each part of the recording as it comes, for as long as the watch lasts.
void follow_parts(ReplayGame& game, Watching& watching, TCOD_Console& console) {
  std::ostringstream ignored;  // "Game saved." and the reports the player's game already made
  const KeyBindings no_keys;   // the recorded key presses hold their commands
  while (const std::shared_ptr<Engine> engine = game.next_game()) {
    const HandlerPtr first = std::make_shared<MainGameEventHandler>(engine);
    watching.begin_part(first);
    try {
      run_main_loop(watching, console, first, ignored, ignored, &watching, no_keys);
    } catch (const PartOver&) {
    }
    game.close_part();
    ignored.str({});
  }
}
}  // namespace

bool can_watch(const std::string& filename, const std::string& game_version, std::ostream& err) {
  try {
    RecordingFollower follower{filename};
    const std::string& first = follower.first_line();
    if (follower.whole_lines() == 0 && first.size() <= max_header_bytes) return true;
    if (!is_recording_header(first)) throw RecordingError{"not a recording of this game"};
    if (follower.whole_lines() >= 2) check_whole(filename, game_version, true);
    return true;
  } catch (const RecordingError& failure) {
    err << "velkaran: cannot watch " << shown_file_name(filename) << ": " << failure.what() << std::endl;
    return false;
  }
}

int watch_recording(Frontend& display, TCOD_Console& console, const std::string& filename,
                    const std::string& game_version, std::ostream& out, std::ostream& err,
                    std::chrono::milliseconds poll) {
  const std::string shown = shown_file_name(filename);
  std::optional<RecordingFollower> follower;
  std::optional<Watching> watching;
  try {
    follower.emplace(filename);
    watching.emplace(display, *follower, console, poll);
    watching->await_start();
    check_whole(filename, game_version, true);
    ReplayGame game{filename, game_version, true};
    watching->follow(game);
    try {
      follow_parts(game, *watching, console);
    } catch (const RecordingError& failure) {
      throw WatchBroken{failure.what()};  // a line written since the watch began
    } catch (const WatchLeft&) {
      if (const std::string ending = watching->ending(); !ending.empty()) out << ending << std::endl;
      return 0;
    }
    return 0;
  } catch (const WatchLeft&) {
    return 0;
  } catch (const WatchBroken& broken) {
    err << "velkaran: " << shown << ": " << broken.why << "; the watch ends" << std::endl;
  } catch (const ReplayDiffers& differs) {
    err << "velkaran: " << shown << ": the replay differs from the recording: " << differs.what << std::endl;
  } catch (const RecordingError& failure) {
    err << "velkaran: cannot watch " << shown << ": " << failure.what() << std::endl;
  }
  return 1;
}

std::optional<std::string> recording_to_watch(const std::string& asked, std::ostream& err, const WatchLookup& lookup) {
  std::error_code error;
  if (!asked.empty() && (!player_name::valid(asked) || std::filesystem::exists(asked, error))) return asked;
  return live_recording_of(asked, lookup, err);
}

namespace {
// The recording a game being played writes, or nothing with one line on `err`.
std::optional<std::string> recording_of(const LiveGame& game, std::ostream& err) {
  if (game.recording.empty()) {
    err << "velkaran: " << game.name << "'s game is not being recorded, so it cannot be watched" << std::endl;
    return std::nullopt;
  }
  return game.recording.string();
}

// Offers the games being played, numbered, and reads the viewer's choice: a number, or an empty
// line (or the end of the input) to leave.
std::optional<std::string> chosen_among(const std::vector<LiveGame>& games, const WatchLookup& lookup,
                                        std::ostream& err) {
  if (!lookup.choose_in || !lookup.choose_out) {
    err << "velkaran: --watch with no name needs someone to choose the game: give a player's name" << std::endl;
    return std::nullopt;
  }
  std::ostream& out = *lookup.choose_out;
  out << "The games being played:\n";
  for (std::size_t i = 0; i < games.size(); ++i)
    out << "  " << i + 1 << ". " << games[i].name << ", floor " << games[i].floor << ", level " << games[i].level
        << ", turn " << games[i].turns << "\n";
  out << "Watch which (1 to " << games.size() << ", or Return to leave)? " << std::flush;
  std::string line;
  if (!std::getline(*lookup.choose_in, line) || line.empty()) return std::nullopt;
  std::size_t chosen = 0;
  const auto [end, problem] = std::from_chars(line.data(), line.data() + line.size(), chosen);
  if (problem != std::errc{} || end != line.data() + line.size() || chosen < 1 || chosen > games.size()) {
    err << "velkaran: no game numbered " << escaped_excerpt(line, 32) << std::endl;
    return std::nullopt;
  }
  return recording_of(games[chosen - 1], err);
}
}  // namespace

std::optional<std::string> live_recording_of(const std::string& name, const WatchLookup& lookup, std::ostream& err) {
  if (!lookup.server_dir) {
    if (name.empty())
      err << "velkaran: --watch with no name offers the games being played: it needs --server-dir DIR, or give a "
             "recording's path"
          << std::endl;
    else
      err << "velkaran: cannot watch " << name
          << ": no such recording, and a player is found by name only with --server-dir DIR" << std::endl;
    return std::nullopt;
  }
  const std::vector<LiveGame> games = live_games(*lookup.server_dir);
  if (name.empty()) {
    if (!games.empty()) return chosen_among(games, lookup, err);
    err << "velkaran: no games are being played" << std::endl;
    return std::nullopt;
  }
  const auto game = std::find_if(games.begin(), games.end(), [&](const LiveGame& live) { return live.name == name; });
  if (game != games.end()) return recording_of(*game, err);
  err << "velkaran: " << name << " is not playing now (no such recording either)" << std::endl;
  return std::nullopt;
}
