/*
 * Turns the program's arguments into one CommandLine and prints the answers that need neither a
 * game nor a recording. The parser walks the arguments once, storing values and noting which kinds
 * of request were asked for, and settles on a single request after the last argument, when the
 * combinations can be judged. The first problem found ends the parse with a bad request that
 * carries its message. The caller acts on the requests that play, show or repair something and
 * hands the rest to the answering function, which prints the help, the version, the scores, or the
 * problem followed by the help, and returns the exit status.
 */
#include "command_line.hpp"

#include <limits>
#include <ostream>
#include <sstream>
#include <string_view>
#include <utility>

#include "main_loop.hpp"
#include "palette.hpp"
#include "player_name.hpp"
#include "random.hpp"
#include "score_table.hpp"
#include "settings.hpp"
#include "text.hpp"
#include "version.hpp"

namespace {
// A value from the command line, quoted in a message: it may hold anything a shell can pass.
std::string quoted(std::string_view text) { return "'" + escaped_excerpt(text, 64) + "'"; }

// A turn: decimal digits alone, from 0 to 2^63 - 1.
std::optional<std::int64_t> parse_turn(std::string_view text) {
  // 19 digits is the length of 2^63 - 1 (9223372036854775807), and even nineteen nines stay below
  // 2^64, so the unsigned sum below cannot wrap. The limit counts characters, so a small number
  // padded with zeros to 20 digits is refused too.
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    // Signs, spaces and a 0x prefix all end here: "+5", "-1" and "0x10" are not turns.
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // Some 19-digit numbers are still too large for the signed result: 9223372036854775808 passes
  // the loop and is refused here, before the cast.
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  return static_cast<std::int64_t>(value);
}
}  // namespace

// Options may come in any order, and where a plain value is given twice the later one stands:
// "--seed 1 --seed 2" leaves seed 2. A problem met in the loop wins over help and version, since
// it returns before they are looked at; "--help --bogus" is refused. With no request asked for,
// `request` keeps the value CommandLine starts with.
CommandLine parse_command_line(const std::vector<std::string>& args) {
  CommandLine command;
  bool help = false;
  bool version = false;
  bool scores = false;
  bool who = false;
  const auto refuse = [&](std::string problem) {
    // A mistyped option must not start the game as if nothing had been asked.
    command.request = CommandLine::Request::bad;
    // The result is a copy of the command as far as it was read, so fields set by earlier
    // arguments are still filled in; a caller has to look at `request` before using them.
    command.problem = std::move(problem);
    return command;
  };
  // Kept apart from `command.request` so that a second recording option can be noticed, and so
  // that the checks after the loop can tell which one was given, if any.
  std::optional<CommandLine::Request> recording_request;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Bound to the element, not to the index: when a value is taken below and `i` moves on, `arg`
    // is still the option's own text.
    const std::string& arg = args[i];
    // An option with a value takes it from the next argument or after '='.
    const auto value_of = [&](std::string_view option) -> std::optional<std::string> {
      // Moves `i` past the value, so the loop does not read it as an option; a second call for the
      // same option would take one argument too many. The next argument is taken whatever it looks
      // like: "--name --help" offers "--help" as the name, which is then refused. Nothing is
      // returned when the option is the last argument.
      if (arg == option) return i + 1 < args.size() ? std::optional{args[++i]} : std::nullopt;
      // Reached with the '=' form alone, so call this only after is_option has accepted the same
      // option. "--seed=5" skips 7 characters and gives "5"; "--seed=" gives an empty string,
      // which each option judges for itself.
      return arg.substr(option.size() + 1);
    };
    const auto is_option = [&](std::string_view option) {
      // The character after the name must be '=', so a longer word that merely begins like an
      // option, such as "--seedling", does not match and ends up as an unknown option. This also
      // lets the branches below stand in any order.
      return arg == option || (arg.starts_with(option) && arg.size() > option.size() && arg[option.size()] == '=');
    };
    if (is_option("--seed")) {
      const std::optional<std::string> text = value_of("--seed");
      if (!text) return refuse("--seed needs a number (decimal, or hexadecimal after 0x)");
      command.seed = parse_seed(*text);
      if (!command.seed)
        return refuse("not a seed: " + quoted(*text) + " (a number from 0 to 2^64 - 1, decimal or 0x hex)");
    } else if (is_option("--palette")) {
      const std::optional<std::string> name = value_of("--palette");
      if (!name) return refuse("--palette needs a name (" + palette::names() + ")");
      if (!palette::named(*name)) return refuse("unknown palette " + quoted(*name) + " (" + palette::names() + ")");
      command.palette = *name;
    } else if (is_option("--turn")) {
      const std::optional<std::string> text = value_of("--turn");
      if (!text) return refuse("--turn needs a turn (a number from 0)");
      command.turn = parse_turn(*text);
      // Asks whether a turn was read, not what it is: "--turn 0" holds 0 and is accepted.
      if (!command.turn) return refuse("not a turn: " + quoted(*text) + " (a number from 0 to 2^63 - 1)");
    } else if (is_option("--replay") || is_option("--verify")) {
      const bool replay = is_option("--replay");
      const std::optional<std::string> file = value_of(replay ? "--replay" : "--verify");
      // An empty name is refused along with a missing one, so both "--replay" at the end and
      // "--replay=" stop here. The value is checked before the count of recordings: "--replay a
      // --verify" complains of the missing file.
      if (!file || file->empty()) return refuse(std::string{replay ? "--replay" : "--verify"} + " needs a recording");
      if (recording_request) return refuse("one recording at a time: --replay, --verify, --recover or --watch, once");
      recording_request = replay ? CommandLine::Request::replay : CommandLine::Request::verify;
      command.recording = *file;
    } else if (is_option("--watch")) {
      if (recording_request) return refuse("one recording at a time: --replay, --verify, --recover or --watch, once");
      recording_request = CommandLine::Request::watch;
      // The player or the recording is optional: the next argument, unless it is an option.
      if (arg != "--watch") {
        // is_option let this through and it is not the bare option, so it must begin with
        // "--watch=": "--watch=bob" leaves "bob".
        command.recording = arg.substr(std::string_view{"--watch="}.size());
        if (command.recording.empty()) return refuse("--watch= needs a player's name or a recording");
      } else if (i + 1 < args.size() && !args[i + 1].starts_with("-")) {
        // An argument that starts with '-' is left for the next pass, so "--watch --terminal"
        // watches in the terminal with no name given. A name or file that does start with '-' has
        // to be written after '='.
        command.recording = args[++i];
      }
    } else if (is_option("--recover")) {
      if (recording_request) return refuse("one recording at a time: --replay, --verify, --recover or --watch, once");
      recording_request = CommandLine::Request::recover;
      // The recording is optional: the next argument, unless it is an option.
      if (arg != "--recover") {
        // As with --watch, what follows '=' is taken as it stands, even with a leading '-'; only
        // the empty text is refused.
        command.recording = arg.substr(std::string_view{"--recover="}.size());
        if (command.recording.empty()) return refuse("--recover= needs a recording");
      } else if (i + 1 < args.size() && !args[i + 1].starts_with("-")) {
        command.recording = args[++i];
      }
    } else if (is_option("--name")) {
      const std::optional<std::string> name = value_of("--name");
      if (!name) return refuse("--name needs a name");
      if (!player_name::valid(*name))
        return refuse("not a player name: " + quoted(*name) + " (1 to " + std::to_string(player_name::max_length) +
                      " letters, digits, - or _, not starting with -)");
      command.name = *name;
    } else if (is_option("--data-dir") || is_option("--server-dir")) {
      const bool data = is_option("--data-dir");
      const std::optional<std::string> dir = value_of(data ? "--data-dir" : "--server-dir");
      // Refusing the empty text means that a folder, once set, is a name that can be used; an
      // unset one tells the caller that the option was not given.
      if (!dir || dir->empty()) return refuse(std::string{data ? "--data-dir" : "--server-dir"} + " needs a folder");
      (data ? command.data_dir : command.server_dir) = *dir;
    } else if (arg == "--who") {
      who = true;
    } else if (arg == "--force") {
      // Only noted here, because --recover may still follow; whether the two go together is judged
      // after the loop.
      command.force = true;
    } else if (arg == "--renderer" || arg.starts_with("--renderer=")) {
      const bool joined = arg != "--renderer";
      if (!joined && i + 1 == args.size())
        return refuse("--renderer needs a name (" + std::string{renderer_names} + ")");
      // The check above makes sure there is a next argument before `i` moves onto it.
      const std::string name = joined ? arg.substr(std::string_view{"--renderer="}.size()) : args[++i];
      command.renderer = renderer_named(name);
      if (!command.renderer) return refuse("unknown renderer " + quoted(name) + " (" + renderer_names + ")");
    } else if (arg == "--scores") {
      scores = true;
    } else if (arg == "--help" || arg == "-h") {
      help = true;
    } else if (arg == "--version") {
      version = true;
    } else if (arg == "--fullscreen") {
      // Shares its field with --windowed, so the later of the two decides.
      command.fullscreen = true;
    } else if (arg == "--windowed") {
      command.fullscreen = false;
    } else if (arg == "--terminal") {
      command.terminal = true;
    } else {
      return refuse((arg.starts_with("-") ? "unknown option " : "unexpected argument ") + quoted(arg));
    }
  }
  // An empty `recording_request` also differs from replay, so --turn with a new game is refused as
  // well. Help and version are let through, since they print their text whatever else was asked.
  if (command.turn && !help && !version && recording_request != CommandLine::Request::replay)
    return refuse("--turn goes with --replay: the turn a replay opens at");
  // The order of these branches is the order of precedence: help, version, scores, who, then a
  // recording. "--version --help" prints the help.
  if (help) {
    command.request = CommandLine::Request::help;
  } else if (version) {
    command.request = CommandLine::Request::version;
  } else if (scores) {
    if (recording_request || command.seed) return refuse("--scores prints the table of scores and starts nothing");
    command.request = CommandLine::Request::scores;
  } else if (who) {
    if (recording_request || command.seed) return refuse("--who lists the games being played and starts nothing");
    // The caller reads `server_dir` for this request without testing it, so the request must not
    // be given out unless the folder is set.
    if (!command.server_dir) return refuse("--who needs --server-dir DIR, the folder the games write their status to");
    command.request = CommandLine::Request::who;
  } else if (command.force && recording_request != CommandLine::Request::recover) {
    // Reached with no recording option at all as well as with --replay, --verify or --watch.
    return refuse("--force goes with --recover");
  } else if (recording_request) {
    // A replay plays the recorded game's own seed.
    if (command.seed) return refuse("--seed starts a new game; a recording has its own");
    command.request = *recording_request;
  }
  return command;
}

// File names and the number of games kept are put in from their constants, but the padding after
// them is fixed, so a name of another length shifts its column. The palette names and the limit on
// a player's name are written out here, while the refusals build theirs from `palette::names()`
// and `player_name::max_length`; a change there has to be made here by hand.
std::string usage_text() {
  std::ostringstream text;
  text << "Usage: velkaran [--fullscreen | --windowed | --terminal] [--renderer NAME]\n"
          "                [--seed N] [--palette NAME] [--name NAME] [--data-dir DIR]\n"
          "                [--server-dir DIR]\n"
          "       velkaran --replay FILE [--turn N] [--terminal] | --verify FILE\n"
          "       velkaran --recover [FILE] [--force]\n"
          "       velkaran --who --server-dir DIR\n"
          "       velkaran --watch [NAME | FILE] [--terminal]\n"
          "       velkaran --scores | --help | --version\n"
          "A turn-based dungeon game in a window of 80 x 50 character cells, or in a\n"
          "terminal of at least 80 x 24 (80 x 50 shows the whole game).\n"
          "\n"
          "Options:\n"
          "  --fullscreen  start fullscreen this time, whatever was remembered\n"
          "  --windowed    start in a window this time, whatever was remembered\n"
          "  --terminal    play in this terminal instead of a window (the game does so\n"
          "                by itself where neither DISPLAY nor WAYLAND_DISPLAY is set)\n"
          "  --renderer NAME\n"
          "                draw the window with software (the default: the processor\n"
          "                draws, quick on every machine) or gpu (the graphics driver\n"
          "                draws); settings.json can hold it as \"renderer\"\n"
          "  --palette NAME\n"
          "                show the game in default, high-contrast, protanopia,\n"
          "                deuteranopia or tritanopia colours; kept in settings.json\n"
          "  --seed N      the seed of a new game (decimal, or hexadecimal after 0x): the\n"
          "                same seed makes the same floors\n"
          "  --replay FILE play a recording back (Space pauses, . and , step a turn on and\n"
          "                back, [ and ] go to the previous and next floor, Home and End\n"
          "                to the start and end, g and a number to a turn, + and -\n"
          "                change the pace, q stops)\n"
          "  --turn N      with --replay: open it paused at turn N\n"
          "  --verify FILE replay a recording without showing it and print its turns and\n"
          "                checksum; exit 0 when it matched, 1 when it differed, 3 when\n"
          "                it cannot be replayed\n"
          "  --recover [FILE] [--force]\n"
          "                rebuild "
       << save_filename
       << " from a recording (FILE, or the one the\n"
          "                save names, or the newest) when the save is lost or damaged: the\n"
          "                game at the recording's last input; a save that loads is kept\n"
          "                unless --force; exit 0 when rebuilt, 1 when it cannot be\n"
          "  --name NAME   the player's name in the recording, the story and the scores\n"
          "                (1 to 20 letters, digits, - or _, not starting with -; the\n"
          "                login name by default)\n"
          "  --data-dir DIR\n"
          "                keep the player's files (below) in DIR instead of the working\n"
          "                directory; DIR is created (mode 700) when missing\n"
          "  --server-dir DIR\n"
          "                a folder the games of a server share: while a game is played,\n"
          "                DIR/NAME.status says where it is; each game that ends adds a\n"
          "                line to DIR/games.log\n"
          "  --who         list the games being played (with --server-dir) and exit\n"
          "  --watch [NAME | FILE]\n"
          "                watch a game as it is played: the player NAME's, or the one\n"
          "                recording FILE holds, shown at once where the player is and\n"
          "                then move by move (q or Escape leaves)\n"
          "  --scores      print the table of the best games and exit\n"
          "  -h, --help    show this help and exit\n"
          "  --version     show the version and exit\n"
          "\n"
          "Files, in --data-dir or the working directory (the velkaran command runs the\n"
          "game in ~/.local/share/velkaran, or $XDG_DATA_HOME/velkaran):\n"
          "  "
       << save_filename << "   the game in progress, saved when you quit\n"
       << "  " << settings_filename << "  the window's size and fullscreen state, once you change them\n"
       << "  keys.txt       the keys, if you rebind them (see the manual page)\n"
       << "  recordings/    every game, recorded as it is played (see --replay)\n"
       << "  velkaran-*.txt the story of each game that ended (died, or given up)\n"
       << "  " << score_table::filename << "     the best " << score_table::max_games << " games, one line a game\n"
       << "  res/font.png   the tile sheet, always the working directory's (not needed\n"
          "                in a terminal)\n"
          "\n"
          "Keys:\n"
          "  title menu    n new game, c continue, o options, q or Escape quit\n"
          "  move, attack  arrows, Home End PgUp PgDn, keypad 1-9, h j k l y u b n\n"
          "  wait          . or keypad 5\n"
          "  descend       > (Shift+.) on the stairs\n"
          "  walk          x or o explore, t travel to the way down; any key stops\n"
          "  items         g pick up, i use, d drop\n"
          "  screens       c character, v message history, / look (Return selects)\n"
          "  history       / searches it (Return), n and N the next older and newer match\n"
          "  options       O (Shift+o): palette, walk pace, the window, the keys\n"
          "  quit          q saves and quits; so does closing the window or the terminal\n"
          "  help          F1 lists the keys in force (on the title menu too)\n"
          "  window        Alt+Enter or F11 switch fullscreen, on every screen\n"
          "Mouse: point at a cell to see what stands there; click a cell to aim a\n"
          "scroll that asks for a target.\n";
  return text.str();
}

// Starting from a std::string makes each + join text, even where the version is a plain character
// literal.
std::string version_text() { return std::string{"velkaran "} + VELKARAN_VERSION + "\n"; }

// The returned number is the process's exit status: 0 for help and version, whatever the score
// table reports for scores, and 2 for a command line that was refused, apart from the 1 that a
// failed run gives.
int answer(const CommandLine& command, std::ostream& out, std::ostream& err) {
  // Every request is listed and there is no default, so a compiler that checks switches over
  // enumerations can point out a new one that was forgotten here.
  switch (command.request) {
    case CommandLine::Request::help: out << usage_text() << std::flush; return 0;
    case CommandLine::Request::version: out << version_text() << std::flush; return 0;
    case CommandLine::Request::scores: return score_table::print_scores(score_table::filename, out, err);
    case CommandLine::Request::play:
    case CommandLine::Request::replay:
    case CommandLine::Request::verify:
    case CommandLine::Request::recover:
    case CommandLine::Request::who:
    case CommandLine::Request::watch: return 0;  // nothing to answer: the caller does it
    case CommandLine::Request::bad: break;
  }
  // The problem comes first and the help after it, both on `err`, so that output piped from `out`
  // stays empty when the command line is refused.
  err << "velkaran: " << command.problem << "\n" << usage_text() << std::flush;
  return 2;
}
