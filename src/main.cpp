// Start-up: the command line; then tile sheet, title menu, window, root console; then the loop
// decides the rest, and the window's size and fullscreen state are kept for the next run. In a
// terminal (asked for, or where there is no display but a terminal) the terminal takes the
// window's place, with no tile sheet and no window settings. Every game is recorded; a replay
// shows a recording in the window or the terminal the same way, and --verify needs neither.
#include <libtcod/console.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "closing_output.hpp"
#include "command_line.hpp"
#include "data_folder.hpp"
#include "exceptions.hpp"
#include "game_lock.hpp"
#include "game_options.hpp"
#include "game_record.hpp"
#include "game_recorder.hpp"
#include "key_bindings.hpp"
#include "main_loop.hpp"
#include "palette.hpp"
#include "paletted_frontend.hpp"
#include "player_name.hpp"
#include "random.hpp"
#include "recover.hpp"
#include "replay.hpp"
#include "score_table.hpp"
#include "sdl_window.hpp"
#include "settings.hpp"
#include "setup_game.hpp"
#include "terminal_frontend.hpp"
#include "version.hpp"
#include "watch.hpp"
#include "who.hpp"

namespace {
constexpr int screen_width = 80;
constexpr int screen_height = 50;

bool plays_in_terminal(const CommandLine& command) {
  return command.terminal || no_display_but_a_terminal(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"),
                                                       ::isatty(STDIN_FILENO) == 1, ::isatty(STDOUT_FILENO) == 1);
}
// The stories and scores of the games that end, beside the save; on a server, its log too. Made
// once, from the run's one command line.
const game_record::GameRecords& game_records(const CommandLine& command) {
  static const game_record::GameRecords records{{.folder = ".",
                                                 .scores_file = score_table::filename,
                                                 .game_version = VELKARAN_VERSION,
                                                 .server_folder = command.server_dir.value_or("")},
                                                std::cerr};
  return records;
}

// The palette asked for (kept for the next start) or the one kept; a watch, which writes nothing,
// shows the one asked for without keeping it.
const palette::Palette& shown_palette(const CommandLine& command, std::ostream& notes, std::ostream& write_notes) {
  if (command.request == CommandLine::Request::watch && command.palette)
    if (const palette::Palette* asked = palette::named(*command.palette)) return *asked;
  return palette_to_show(settings_filename, command.palette, notes, write_notes);
}

GameRecorder::Options recorder_options(const CommandLine& command, const char* front_end) {
  return {.folder = recording::folder,
          .front_end = front_end,
          .game_version = VELKARAN_VERSION,
          .player = command.name ? *command.name : player_name::of_login(std::getenv("LOGNAME")),
          .records = &game_records(command),
          .clock = nullptr,
          .told = &std::cerr,
          .server_folder = command.server_dir.value_or("")};
}

// Whether `request` reads or writes the player's files, and so needs the player's folder.
bool uses_data_folder(CommandLine::Request request) {
  using Request = CommandLine::Request;
  return request == Request::play || request == Request::replay || request == Request::recover ||
         request == Request::scores;
}

// What runs in the window or the terminal: the game from its title menu, recorded; or a replay.
// `window` is the window it runs in, if it does.
int play_or_replay(const CommandLine& command, PalettedFrontend& frontend, SdlWindow* window, TCOD_Console& root,
                   GameRecorder& recorder, const std::string& refused, std::ostream& out, std::ostream& err) {
  // What is wrong with the file was noted with its palette.
  std::ostringstream noted;
  std::chrono::milliseconds walk_pace{walk_pace_ms(read_settings(settings_filename, noted))};
  if (command.request == CommandLine::Request::replay)
    return show_replay(frontend, root, command.recording, VELKARAN_VERSION, err, {}, command.turn);
  if (command.request == CommandLine::Request::watch)
    return watch_recording(frontend, root, command.recording, VELKARAN_VERSION, out, err);
  use_option_choices(std::make_shared<GameOptions>(GameOptions::Files{settings_filename, keys_filename}, frontend,
                                                   walk_pace, window, err));
  Random rng = Random::from_entropy();
  const HandlerPtr menu = with_start_notes(main_menu(rng, command.seed, &recorder), refused);
  const int status = run_main_loop(frontend, root, menu, out, err, &recorder, key_bindings(), walk_pace);
  // The options act on this front end and this pace, which go now.
  use_option_choices(nullptr);
  recorder.finished();
  return status;
}

// The preset of keys the settings file names, if it names one; what is wrong with the file is
// noted with its palette.
std::optional<std::string> chosen_key_preset() {
  std::ostringstream noted;
  const std::optional<StoredSettings> stored = read_settings(settings_filename, noted);
  return stored ? stored->key_preset : std::nullopt;
}
}  // namespace

int main(int argc, char** argv) {
  CommandLine command =
      data_folder::anchored(parse_command_line(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc)));
  // Found where the game was started, whatever folder the player's files are in.
  const std::string tile_sheet = data_folder::tile_sheet_of(command);
  if (command.data_dir && uses_data_folder(command.request)) {
    if (const std::string problem = data_folder::enter(*command.data_dir); !problem.empty()) {
      std::cerr << "velkaran: " << problem << std::endl;
      return 1;
    }
  }
  if (command.request == CommandLine::Request::who) return print_who(*command.server_dir, std::cout, std::cerr);
  if (command.request == CommandLine::Request::verify)
    return verify_command(command.recording, VELKARAN_VERSION, std::cout, std::cerr);
  if (command.request == CommandLine::Request::recover)
    return recover_command(command.recording, command.force, VELKARAN_VERSION, std::cout, std::cerr);
  if (command.request == CommandLine::Request::watch) {
    // Refused before a window or a terminal session opens for it.
    const std::optional<std::string> watched =
        recording_to_watch(command.recording, std::cerr,
                           {.server_dir = command.server_dir, .choose_in = &std::cin, .choose_out = &std::cout});
    if (!watched || !can_watch(*watched, VELKARAN_VERSION, std::cerr)) return 1;
    command.recording = *watched;
  }
  const bool shows_something = command.request == CommandLine::Request::play ||
                               command.request == CommandLine::Request::replay ||
                               command.request == CommandLine::Request::watch;
  if (!shows_something) return answer(command, std::cout, std::cerr);
  // Once a close signal came, what is written after the save may not wait for the terminal.
  const closing_output::BoundedStandardStreams bounded_after_close;
  try {
    // Held until the game has saved and the window has gone. A replay or a watch writes nothing,
    // so it may run beside a game.
    std::optional<GameLock> one_game_here;
    if (command.request == CommandLine::Request::play) one_game_here.emplace(save_filename);
    if (one_game_here && !one_game_here->held())
      std::cerr << "velkaran: " << one_game_here->unlocked()
                << "; playing on, but nothing keeps a second game out of this directory" << std::endl;
    // What is wrong with the player's files goes to stderr and, once, to the title menu. Read
    // once the lock is taken: a game refused uses none of them, and says only why it is refused.
    std::ostringstream refused;
    // A recording holds the commands its keys gave: a replay reads no keys file.
    if (command.request == CommandLine::Request::play)
      use_key_bindings(read_keys_file(keys_filename, refused, chosen_key_preset()));
    // `settings_notes` takes what is wrong with settings.json, unless the window said it already.
    const auto in_terminal = [&](std::ostream& settings_notes) {
      const palette::Palette& palette = shown_palette(command, settings_notes, std::cerr);
      std::cerr << refused.str() << std::flush;
      GameRecorder recorder{recorder_options(command, "terminal"), std::cerr};
      const tcod::ConsolePtr root = tcod::new_console(screen_width, screen_height);
      return play_in_terminal(
          [&](Frontend& terminal, std::ostream& out, std::ostream& err) {
            PalettedFrontend shown{terminal, palette};
            return play_or_replay(command, shown, nullptr, *root, recorder, refused.str(), out, err);
          },
          std::cout, std::cerr);
    };
    if (plays_in_terminal(command)) return in_terminal(refused);
    // Declared in this order so that they are destroyed the other way round: the window
    // closes only after the loop's exit policy has saved, and the tile sheet outlives it.
    const tcod::TilesetPtr tileset = load_tile_sheet(tile_sheet, 32, 8);
    // The window's settings below note what is wrong with the file, once.
    std::ostringstream noted_again;
    const palette::Palette& palette = shown_palette(command, noted_again, std::cerr);
    GameRecorder recorder{recorder_options(command, "window"), std::cerr};
    WindowSettingsFile settings{settings_filename, command.fullscreen, refused};
    std::optional<SdlWindow> opened;
    try {
      opened.emplace(
          *tileset, screen_width, screen_height, "Velkaran Alpha",
          [&](int fitting) { return settings.opening(fitting); }, settings.renderer(command.renderer));
    } catch (const std::runtime_error& failure) {
      // A display named but not there (an SSH session's forwarding gone, say): a player at a
      // terminal still gets the game, there.
      if (::isatty(STDIN_FILENO) != 1 || ::isatty(STDOUT_FILENO) != 1) throw;
      std::cerr << "velkaran: cannot open the window (" << failure_report(failure)
                << "); playing in the terminal instead (velkaran --terminal plays there at once)" << std::endl;
      return in_terminal(noted_again);
    }
    std::cerr << refused.str() << std::flush;
    SdlWindow& window = *opened;
    const tcod::ConsolePtr root = tcod::new_console(screen_width, screen_height);
    PalettedFrontend shown{window, palette};
    const int status = play_or_replay(command, shown, &window, *root, recorder, refused.str(), std::cout, std::cerr);
    // A watch writes nothing, not even the window's size: it may watch from the player's folder.
    if (command.request != CommandLine::Request::watch) settings.keep(window.settings(), std::cerr);
    return status;
  } catch (const std::exception& failure) {
    std::cerr << failure_report(failure) << std::endl;
    return 1;
  }
}
