/*
 * Turns key presses into commands, from a table of commands and the keys bound to each. A keys
 * file goes through read_keys_file, which checks and loads it, to parse_keys, which starts from a
 * preset, replaces the keys of the commands the file names and then looks for clashes; a
 * KeysFileError on the way becomes a note and the untouched preset. The result takes effect when
 * it is handed to use_key_bindings, and key_bindings() then gives it to the screens, which ask
 * command_for. The order of the rows in commands() matters throughout, since info() finds a row by
 * its position.
 */
#include "key_bindings.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <system_error>

#include "text.hpp"
#include "walk.hpp"

namespace {
using enum Command;
// Short names keep each row of the command table on one line. The history screen has a longer one
// because `using enum Command` already brings in an enumerator called history.
constexpr KeyScreen main_game = KeyScreen::main_game;
constexpr KeyScreen map_cursor = KeyScreen::map_cursor;
constexpr KeyScreen history_screen = KeyScreen::history;
constexpr KeyScreen title = KeyScreen::title;
constexpr KeyScreen game_over = KeyScreen::game_over;
constexpr KeyScreen replay = KeyScreen::replay;
// parse_keys looks for clashing keys on the screens in this list, so a new KeyScreen must be added
// here too or its clashes go unnoticed.
constexpr KeyScreen all_screens[] = {main_game, map_cursor, history_screen, title, game_over, replay};

// A keys file is a few hundred bytes; anything far larger is not one.
constexpr std::uintmax_t max_file_bytes = 64 * 1024;

// The words complete the clash message of parse_keys, as in "on the main screen", so they carry
// their own article.
const char* screen_name(KeyScreen screen) {
  switch (screen) {
    case KeyScreen::main_game: return "the main screen";
    case KeyScreen::map_cursor: return "the map cursor";
    case KeyScreen::history: return "the message history";
    case KeyScreen::title: return "the title menu";
    case KeyScreen::game_over: return "the game-over screen";
    case KeyScreen::replay: return "the replay";
  }
  // Reached only by a value that is none of the enumerators, since each case returns.
  return "";
}

// The result is a view into the same characters, so it is good only as long as the text passed in.
std::string_view trimmed(std::string_view text) {
  // '\r' counts as space because parse_keys splits at '\n' alone: a file with Windows line ends
  // would otherwise keep a '\r' at the end of its last key name.
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// Each key gets shift = false, so it works whatever modifiers are held. A binding that needs Shift
// is written out as BoundKey{key, true} instead.
std::vector<BoundKey> keys(std::initializer_list<Key> plain) {
  std::vector<BoundKey> out;
  for (Key key : plain) out.push_back({key});
  return out;
}

bool on_screen(const CommandInfo& command, KeyScreen screen) {
  return std::find(command.screens.begin(), command.screens.end(), screen) != command.screens.end();
}

// Quoted for a message: short, control characters escaped.
std::string quoted(std::string_view text) { return "'" + escaped_excerpt(text, 40) + "'"; }
}  // namespace

// The rows must stand in the order of the Command enumerators, because info() uses the
// enumerator's value as the index: move_north is 0 and has the first row. A command inserted in
// one place only would shift every row after it. The screens of a row decide where its keys are
// looked up and where they can clash.
const std::vector<CommandInfo>& commands() {
  static const std::vector<CommandInfo> table{
      {move_north, "move_north", "move or attack north", {main_game, map_cursor}, {0, -1}},
      {move_south, "move_south", "move or attack south", {main_game, map_cursor}, {0, 1}},
      {move_west, "move_west", "move or attack west", {main_game, map_cursor}, {-1, 0}},
      {move_east, "move_east", "move or attack east", {main_game, map_cursor}, {1, 0}},
      {move_northwest, "move_northwest", "move or attack north-west", {main_game, map_cursor}, {-1, -1}},
      {move_northeast, "move_northeast", "move or attack north-east", {main_game, map_cursor}, {1, -1}},
      {move_southwest, "move_southwest", "move or attack south-west", {main_game, map_cursor}, {-1, 1}},
      {move_southeast, "move_southeast", "move or attack south-east", {main_game, map_cursor}, {1, 1}},
      {wait, "wait", "wait a turn", {main_game}},
      {descend, "descend", "go down the stairs", {main_game}},
      {explore, "explore", "explore the floor", {main_game}},
      {travel_down, "travel_down", "travel to the way down", {main_game}},
      {pick_up, "pick_up", "pick up an item", {main_game}},
      {use, "use", "use an item", {main_game}},
      {drop, "drop", "drop an item", {main_game}},
      {character, "character", "character sheet", {main_game}},
      {Command::history, "history", "message history", {main_game}},
      {look, "look", "look around", {main_game}},
      {help, "help", "this list of keys", {main_game, title}},
      {options, "options", "options", {main_game}},
      {quit, "quit", "save and quit", {main_game}},
      {confirm, "confirm", "select (map cursor)", {map_cursor}},
      {history_up, "history_up", "history: one up", {history_screen}},
      {history_down, "history_down", "history: one down", {history_screen}},
      {history_page_up, "history_page_up", "history: ten up", {history_screen}},
      {history_page_down, "history_page_down", "history: ten down", {history_screen}},
      {history_top, "history_top", "history: oldest", {history_screen}},
      {history_bottom, "history_bottom", "history: newest", {history_screen}},
      {history_search, "history_search", "history: search for text", {history_screen}},
      {history_search_older, "history_search_older", "history: next older match", {history_screen}},
      {history_search_newer, "history_search_newer", "history: next newer match", {history_screen}},
      {title_new_game, "title_new_game", "title: a new game", {title}},
      {title_continue, "title_continue", "title: continue the saved game", {title}},
      {title_quit, "title_quit", "title: quit", {title}},
      {title_options, "title_options", "title: options", {title}},
      {game_over_quit, "game_over_quit", "game over: leave the game", {game_over}},
      {replay_stop, "replay_stop", "replay: stop", {replay}},
      {replay_pause, "replay_pause", "replay: pause or go on", {replay}},
      {replay_step, "replay_step", "replay: one turn", {replay}},
      {replay_faster, "replay_faster", "replay: faster", {replay}},
      {replay_slower, "replay_slower", "replay: slower", {replay}},
      {replay_back, "replay_back", "replay: one turn back", {replay}},
      {replay_previous_floor, "replay_previous_floor", "replay: the previous floor", {replay}},
      {replay_next_floor, "replay_next_floor", "replay: the next floor", {replay}},
      {replay_start, "replay_start", "replay: the start", {replay}},
      {replay_end, "replay_end", "replay: the end", {replay}},
      {replay_go_to, "replay_go_to", "replay: go to the turn typed", {replay}},
  };
  return table;
}

// at() throws std::out_of_range for a command without a row, instead of reading past the table.
const CommandInfo& info(Command command) { return commands().at(static_cast<std::size_t>(command)); }

// One such screen is enough: help, bound on the main screen and the title, is listed, while
// title_new_game, on the title alone, is not.
bool is_listed(const CommandInfo& command) {
  return on_screen(command, main_game) || on_screen(command, map_cursor) || on_screen(command, history_screen);
}

std::string key_name(const BoundKey& key) {
  return std::string{key.shift ? "Shift+" : ""} + std::string{key_name(key.key)};
}

// The prefix must be spelled exactly "Shift+", while the name after it may be in either case. A
// capital letter does not imply Shift: `H` gives plain h, and `Shift+h` is needed for the other.
std::optional<BoundKey> key_named(std::string_view name) {
  BoundKey bound{Key::unknown};
  // "Shift+" is 6 characters long. Alone it is not stripped, so it is looked up whole and found to
  // be no key.
  if (name.starts_with("Shift+") && name.size() > 6) {
    bound.shift = true;
    name.remove_prefix(6);
  }
  // A character typed with Shift ('>') is the key it is typed on, with Shift ("Shift+."): that
  // is the key both front ends report.
  if (name.size() == 1) {
    // The two symbol strings run in parallel. '>' is at index 19 of shifted_symbols, and index 19
    // of unshifted_symbols is '.', which gives the period key with Shift. The dereference always
    // has a value, as unshifted_symbols holds only printable characters that are not capitals.
    if (const auto at = shifted_symbols.find(name[0]); at != std::string_view::npos) {
      bound.key = *key_of_character(static_cast<unsigned char>(unshifted_symbols[at]));
      bound.shift = true;
      return bound;
    }
  }
  const std::optional<Key> key = key_from_name(name);
  // key_from_name knows the name "unknown" as well, but that stands for no real key, so it cannot
  // be bound.
  if (!key || *key == Key::unknown) return std::nullopt;
  bound.key = *key;
  return bound;
}

// One key may appear several times as long as the screens differ: Up moves on the main screen and
// scrolls in the history. Take care when changing a key here, because read_keys_file returns a
// preset without the clash check of parse_keys when there is no file.
KeyBindings KeyBindings::defaults() {
  KeyBindings b;
  b.bind(move_north, keys({Key::up, Key::keypad_8, Key::k}));
  b.bind(move_south, keys({Key::down, Key::keypad_2, Key::j}));
  b.bind(move_west, keys({Key::left, Key::keypad_4, Key::h}));
  b.bind(move_east, keys({Key::right, Key::keypad_6, Key::l}));
  b.bind(move_northwest, keys({Key::home, Key::keypad_7, Key::y}));
  b.bind(move_northeast, keys({Key::page_up, Key::keypad_9, Key::u}));
  b.bind(move_southwest, keys({Key::end, Key::keypad_1, Key::b}));
  b.bind(move_southeast, keys({Key::page_down, Key::keypad_3, Key::n}));
  b.bind(wait, keys({Key::period, Key::keypad_5, Key::clear}));
  // Shares the period key with wait. The two do not clash because BoundKey compares the shift flag
  // too, and command_for prefers this one when Shift is held.
  b.bind(descend, {BoundKey{Key::period, true}});
  b.bind(explore, keys({Key::x, Key::o}));
  b.bind(travel_down, keys({Key::t}));
  b.bind(pick_up, keys({Key::g}));
  b.bind(use, keys({Key::i}));
  b.bind(drop, keys({Key::d}));
  b.bind(character, keys({Key::c}));
  b.bind(Command::history, keys({Key::v}));
  b.bind(look, keys({Key::slash}));
  b.bind(help, keys({Key::f1}));
  b.bind(options, {BoundKey{Key::o, true}});
  b.bind(quit, keys({Key::q}));
  b.bind(confirm, keys({Key::return_key, Key::keypad_enter}));
  b.bind(history_up, keys({Key::up}));
  b.bind(history_down, keys({Key::down}));
  b.bind(history_page_up, keys({Key::page_up}));
  b.bind(history_page_down, keys({Key::page_down}));
  b.bind(history_top, keys({Key::home}));
  b.bind(history_bottom, keys({Key::end}));
  b.bind(history_search, keys({Key::slash}));
  b.bind(history_search_older, keys({Key::n}));
  b.bind(history_search_newer, {BoundKey{Key::n, true}});
  b.bind(title_new_game, keys({Key::n}));
  b.bind(title_continue, keys({Key::c}));
  b.bind(title_quit, keys({Key::q, Key::escape}));
  b.bind(title_options, keys({Key::o}));
  b.bind(game_over_quit, keys({Key::escape}));
  b.bind(replay_stop, keys({Key::q, Key::escape}));
  b.bind(replay_pause, keys({Key::space, Key::p}));
  b.bind(replay_step, keys({Key::period, Key::right}));
  b.bind(replay_faster, keys({Key::plus, Key::equals, Key::keypad_plus, Key::up}));
  b.bind(replay_slower, keys({Key::minus, Key::keypad_minus, Key::down}));
  b.bind(replay_back, keys({Key::comma, Key::left}));
  b.bind(replay_previous_floor, keys({Key::left_bracket}));
  b.bind(replay_next_floor, keys({Key::right_bracket}));
  b.bind(replay_start, keys({Key::home}));
  b.bind(replay_end, keys({Key::end}));
  b.bind(replay_go_to, keys({Key::g}));
  return b;
}

// Movement on q w e / a d / z x c around s, which waits; the commands on the letters nearby;
// the arrows and the keypad still work for whoever has a hand free.
KeyBindings KeyBindings::left_hand() {
  // Starting from the defaults leaves the commands not named below with their usual keys: options
  // stays on Shift+O, and the title and replay commands do not change.
  KeyBindings b = defaults();
  b.preset_ = "left-hand";
  // bind replaces the whole list of a command, so the arrow and keypad keys have to be named again
  // to keep working.
  b.bind(move_north, keys({Key::w, Key::up, Key::keypad_8}));
  b.bind(move_south, keys({Key::x, Key::down, Key::keypad_2}));
  b.bind(move_west, keys({Key::a, Key::left, Key::keypad_4}));
  b.bind(move_east, keys({Key::d, Key::right, Key::keypad_6}));
  b.bind(move_northwest, keys({Key::q, Key::home, Key::keypad_7}));
  b.bind(move_northeast, keys({Key::e, Key::page_up, Key::keypad_9}));
  b.bind(move_southwest, keys({Key::z, Key::end, Key::keypad_1}));
  b.bind(move_southeast, keys({Key::c, Key::page_down, Key::keypad_3}));
  b.bind(wait, keys({Key::s, Key::period, Key::keypad_5, Key::clear}));
  b.bind(descend, {BoundKey{Key::r}, BoundKey{Key::period, true}});
  b.bind(explore, keys({Key::digit_2, Key::o}));
  b.bind(travel_down, keys({Key::digit_3}));
  b.bind(pick_up, keys({Key::g}));
  b.bind(use, keys({Key::f}));
  b.bind(drop, keys({Key::t}));
  // The letters taken by movement push other commands along: c now moves south-east, so the
  // character sheet takes v, and the message history, which had v, takes b.
  b.bind(character, keys({Key::v}));
  b.bind(Command::history, keys({Key::b}));
  b.bind(look, keys({Key::tab}));
  b.bind(help, keys({Key::f1, Key::digit_1}));
  // q moves north-west in this set, so quit needs another key.
  b.bind(quit, keys({Key::escape}));
  b.bind(confirm, keys({Key::space, Key::return_key, Key::keypad_enter}));
  b.bind(history_up, keys({Key::w, Key::up}));
  b.bind(history_down, keys({Key::x, Key::down}));
  return b;
}

// The names must match exactly. A new set has to be added here, to preset_names and to the wording
// of the unknown-preset error in parse_keys.
std::optional<KeyBindings> KeyBindings::preset(std::string_view name) {
  if (name == "default") return defaults();
  if (name == "left-hand") return left_hand();
  return std::nullopt;
}

// Goes through the commands of the screen and compares their keys with the one pressed. With Shift
// held, a binding that needs Shift ends the search at once, while one that does not is only
// remembered, as a better match may still follow. On the main screen Shift+period first meets
// wait, which is remembered, and then descend, which is returned; Shift+X has no binding of its
// own and still gives explore.
std::optional<Command> KeyBindings::command_for(KeyScreen screen, const Event& event) const {
  if (event.type != EventType::key_down) return std::nullopt;
  const bool shift = (event.mods & mod_shift) != 0;
  std::optional<Command> plain;
  for (const CommandInfo& command : commands()) {
    if (!on_screen(command, screen)) continue;
    for (const BoundKey& key : keys_of(command.command)) {
      if (key.key != event.key) continue;
      if (key.shift && shift) return command.command;
      // A binding that needs Shift falls through both tests when Shift is not held, so plain
      // period stays with wait.
      if (!key.shift) plain = command.command;
    }
  }
  return plain;
}

// A command without an entry gives a shared empty list, so callers can loop over the result
// without a check. The reference points into this object and must not outlive it.
const std::vector<BoundKey>& KeyBindings::keys_of(Command command) const {
  static const std::vector<BoundKey> none;
  const auto found = keys_.find(command);
  return found == keys_.end() ? none : found->second;
}

// Works in two passes: the lines are applied in order, then the finished bindings are checked for
// clashes. The check has to wait for the end, because a later line may free a key that an earlier
// one took: with the defaults, `explore = g` is fine if `pick_up = p` follows.
KeyBindings parse_keys(std::string_view text, const std::optional<std::string>& chosen_preset) {
  // A name that is no preset leaves this empty, as if none had been chosen, and the file's own
  // preset line then counts.
  const std::optional<KeyBindings> chosen = chosen_preset ? KeyBindings::preset(*chosen_preset) : std::nullopt;
  KeyBindings bindings = chosen.value_or(KeyBindings::defaults());
  // Where each command's keys came from: a line of the file, or 0 for the preset.
  std::map<Command, int> bound_on;
  // Raised before a line is looked at, so the first line is 1 and skipped lines count as well.
  // That leaves 0 free to mean the preset.
  int line_number = 0;
  bool settings_seen = false;
  while (!text.empty()) {
    ++line_number;
    const std::size_t end = text.find('\n');
    const std::string_view line = trimmed(text.substr(0, end));
    // The last line may lack a '\n'. Then `end` is npos, and npos + 1 would wrap to 0, remove
    // nothing and keep the loop running forever.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Only a '#' at the start makes a comment; further on in a line it is part of the setting.
    if (line.empty() || line.front() == '#') continue;
    // Splitting at the first '=' leaves a later one in the value, so `explore = =` binds the
    // equals key.
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
      throw KeysFileError{line_number, "expected COMMAND = KEY, KEY... but found " + quoted(line)};
    const std::string_view name = trimmed(line.substr(0, equals));
    const std::string_view value = trimmed(line.substr(equals + 1));
    if (name == "preset") {
      // A preset replaces all bindings at once and would wipe out the lines before it. As a preset
      // line sets the flag too, a second one is refused as well.
      if (settings_seen) throw KeysFileError{line_number, "preset must come before the keys it is changed by"};
      const std::optional<KeyBindings> preset = KeyBindings::preset(value);
      // Checked even when a chosen preset overrides this line, so a wrong name is reported either
      // way.
      if (!preset) throw KeysFileError{line_number, "unknown preset " + quoted(value) + " (default or left-hand)"};
      // The preset chosen in the settings is the later choice: the file's gives way to it.
      if (!chosen) bindings = *preset;
      settings_seen = true;
      continue;
    }
    settings_seen = true;
    const auto command =
        std::find_if(commands().begin(), commands().end(), [&](const CommandInfo& info) { return info.name == name; });
    if (command == commands().end()) throw KeysFileError{line_number, "unknown command " + quoted(name)};
    // Without this the second line would silently replace the keys of the first.
    if (bound_on.contains(command->command))
      throw KeysFileError{line_number, std::string{command->name} + " is given keys twice (line " +
                                           std::to_string(bound_on[command->command]) + " and this one)"};
    std::vector<BoundKey> keys;
    std::string_view rest = value;
    while (true) {
      const std::size_t comma = rest.find(',');
      const std::string_view key_text = trimmed(rest.substr(0, comma));
      // Catches `look =` as well as a trailing comma as in `look = l,`. No line can therefore
      // leave its command without a key.
      if (key_text.empty()) throw KeysFileError{line_number, std::string{command->name} + ": a key name is missing"};
      const std::optional<BoundKey> key = key_named(key_text);
      if (!key) throw KeysFileError{line_number, "unknown key name " + quoted(key_text)};
      // A key named twice, as in `l, L`, is kept once. Otherwise the check below would find the
      // command clashing with itself.
      if (std::find(keys.begin(), keys.end(), *key) == keys.end()) keys.push_back(*key);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    bindings.bind(command->command, std::move(keys));
    bound_on[command->command] = line_number;
  }
  // One key, two commands on one screen: the later line is the one named.
  for (const KeyScreen screen : all_screens) {
    // Begun afresh for each screen, which is what lets one key serve different commands on
    // different screens.
    std::map<BoundKey, Command> taken;
    for (const CommandInfo& command : commands()) {
      if (!on_screen(command, screen)) continue;
      for (const BoundKey& key : bindings.keys_of(command.command)) {
        // emplace leaves an existing entry alone, so `previous` is the command that holds the key
        // already, the one earlier in the table.
        const auto [previous, fresh] = taken.emplace(key, command.command);
        if (fresh) continue;
        const Command other = previous->second;
        const int line = std::max(bound_on[command.command], bound_on[other]);
        const auto where = [&](Command c) {
          return bound_on[c] ? "line " + std::to_string(bound_on[c]) : std::string{"the preset"};
        };
        throw KeysFileError{line, key_name(key) + " is the key of both " + info(other).name + " (" + where(other) +
                                      ") and " + command.name + " (" + where(command.command) + ") on " +
                                      screen_name(screen)};
      }
    }
  }
  return bindings;
}

KeyBindings read_keys_file(const std::string& path, std::ostream& notes,
                           const std::optional<std::string>& chosen_preset) {
  namespace fs = std::filesystem;
  const std::optional<KeyBindings> chosen = chosen_preset ? KeyBindings::preset(*chosen_preset) : std::nullopt;
  // Settled before the file is touched, so each way out that does not use the file returns the
  // same complete set.
  const KeyBindings fallback = chosen.value_or(KeyBindings::defaults());
  // Writes the one note and gives back the fallback, so a failed check can return in a single
  // statement. `where` is empty or begins with a space, as it follows the path directly.
  const auto refuse = [&](const std::string& where, const std::string& why) {
    notes << "velkaran: " << path << where << ": " << why << "; playing with the " << fallback.preset_name() << " keys"
          << std::endl;
    return fallback;
  };
  std::error_code error;
  // The calls that take an error_code report failure through it instead of throwing.
  const fs::file_status status = fs::status(path, error);
  // Tested before `error`, which may be set for a missing file too. Having no keys file is normal
  // and gets no note.
  if (status.type() == fs::file_type::not_found) return fallback;
  if (error) return refuse("", error.message());
  // A directory has no text to read, and opening a pipe could wait for a writer.
  if (!fs::is_regular_file(status)) return refuse("", "not a regular file");
  // Measured before reading, because the file is then loaded into memory whole. Exactly 65536
  // bytes still pass.
  const std::uintmax_t size = fs::file_size(path, error);
  if (error || size > max_file_bytes) return refuse("", "larger than " + std::to_string(max_file_bytes) + " bytes");
  std::ifstream in{path, std::ios::binary};
  if (!in) return refuse("", "cannot be read");
  const std::string text{std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
  try {
    // The preset is passed on so that the file's lines change the same set that the fallback uses.
    return parse_keys(text, chosen_preset);
  } catch (const KeysFileError& failure) {
    return refuse(failure.line ? " line " + std::to_string(failure.line) : "", failure.what());
  }
}

namespace {
// A static inside a function is built on first use, so the defaults are there for a caller that
// asks before any keys file has been read.
KeyBindings& bindings_in_force() {
  static KeyBindings bindings = KeyBindings::defaults();
  return bindings;
}
}  // namespace

const KeyBindings& key_bindings() { return bindings_in_force(); }
// Replaces the whole set at once. A list obtained earlier through keys_of must not be used after
// this call, as the map it belonged to is gone.
void use_key_bindings(KeyBindings bindings) { bindings_in_force() = std::move(bindings); }

WalkWords walk_words() {
  const std::vector<BoundKey>& keys = key_bindings().keys_of(Command::travel_down);
  // Only the first key is named, so the order in the binding matters: "t" with the defaults, "3"
  // with the left-hand set. With no key bound the word is empty.
  return {keys.empty() ? std::string{} : key_name(keys.front())};
}
