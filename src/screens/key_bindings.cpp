#include "key_bindings.hpp"

#include <SDL_keyboard.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <system_error>

#include "text.hpp"

namespace {
using enum Command;
constexpr KeyScreen main_game = KeyScreen::main_game;
constexpr KeyScreen map_cursor = KeyScreen::map_cursor;
constexpr KeyScreen history_screen = KeyScreen::history;

// A keys file is a few hundred bytes; anything far larger is not one.
constexpr std::uintmax_t max_file_bytes = 64 * 1024;

const char* screen_name(KeyScreen screen) {
  switch (screen) {
    case KeyScreen::main_game: return "the main screen";
    case KeyScreen::map_cursor: return "the map cursor";
    case KeyScreen::history: return "the message history";
  }
  return "";
}

std::string_view trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<Key> keys(std::initializer_list<SDL_Keycode> syms) {
  std::vector<Key> out;
  for (SDL_Keycode sym : syms) out.push_back({sym});
  return out;
}

// Quoted for a message: short, control characters escaped.
std::string quoted(std::string_view text) { return "'" + escaped_excerpt(text, 40) + "'"; }
}  // namespace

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
      {help, "help", "this list of keys", {main_game}},
      {quit, "quit", "save and quit", {main_game}},
      {confirm, "confirm", "select (map cursor)", {map_cursor}},
      {history_up, "history_up", "history: one up", {history_screen}},
      {history_down, "history_down", "history: one down", {history_screen}},
      {history_page_up, "history_page_up", "history: ten up", {history_screen}},
      {history_page_down, "history_page_down", "history: ten down", {history_screen}},
      {history_top, "history_top", "history: oldest", {history_screen}},
      {history_bottom, "history_bottom", "history: newest", {history_screen}},
  };
  return table;
}

const CommandInfo& info(Command command) { return commands().at(static_cast<std::size_t>(command)); }

std::string key_name(const Key& key) { return std::string{key.shift ? "Shift+" : ""} + SDL_GetKeyName(key.sym); }

std::optional<Key> key_named(std::string_view name) {
  Key key{SDLK_UNKNOWN};
  if (name.starts_with("Shift+") && name.size() > 6) {
    key.shift = true;
    name.remove_prefix(6);
  }
  const std::string text{name};
  if (text.size() == 1) {
    // A character is its own key; letters are named by their lower-case key.
    const auto c = static_cast<unsigned char>(text[0]);
    if (c < 0x21 || c > 0x7e) return std::nullopt;
    // A character typed with Shift ('>') is the key it is typed on, with Shift ("Shift+."):
    // that is the key both front ends report.
    if (const auto at = shifted_symbols.find(static_cast<char>(c)); at != std::string_view::npos) {
      key.sym = static_cast<unsigned char>(unshifted_symbols[at]);
      key.shift = true;
      return key;
    }
    key.sym = std::tolower(c);
    return key;
  }
  // Keys that type a control character (Return, Escape, Tab...) have SDL names of their own.
  for (SDL_Keycode sym = 1; sym < 0x80; ++sym) {
    if (sym >= 0x21 && sym <= 0x7e) continue;
    if (SDL_strcasecmp(SDL_GetKeyName(sym), text.c_str()) == 0) {
      key.sym = sym;
      return key;
    }
  }
  // Every other key is named after its place on the keyboard, and its key symbol is that place.
  const SDL_Scancode scancode = SDL_GetScancodeFromName(text.c_str());
  if (scancode == SDL_SCANCODE_UNKNOWN) return std::nullopt;
  key.sym = SDL_SCANCODE_TO_KEYCODE(scancode);
  // The letter and digit places are named by their characters, handled above.
  if (SDL_strcasecmp(SDL_GetKeyName(key.sym), text.c_str()) != 0) return std::nullopt;
  return key;
}

KeyBindings KeyBindings::defaults() {
  KeyBindings b;
  b.bind(move_north, keys({SDLK_UP, SDLK_KP_8, SDLK_k}));
  b.bind(move_south, keys({SDLK_DOWN, SDLK_KP_2, SDLK_j}));
  b.bind(move_west, keys({SDLK_LEFT, SDLK_KP_4, SDLK_h}));
  b.bind(move_east, keys({SDLK_RIGHT, SDLK_KP_6, SDLK_l}));
  b.bind(move_northwest, keys({SDLK_HOME, SDLK_KP_7, SDLK_y}));
  b.bind(move_northeast, keys({SDLK_PAGEUP, SDLK_KP_9, SDLK_u}));
  b.bind(move_southwest, keys({SDLK_END, SDLK_KP_1, SDLK_b}));
  b.bind(move_southeast, keys({SDLK_PAGEDOWN, SDLK_KP_3, SDLK_n}));
  b.bind(wait, keys({SDLK_PERIOD, SDLK_KP_5, SDLK_CLEAR}));
  b.bind(descend, {Key{SDLK_PERIOD, true}});
  b.bind(explore, keys({SDLK_x, SDLK_o}));
  b.bind(travel_down, keys({SDLK_t}));
  b.bind(pick_up, keys({SDLK_g}));
  b.bind(use, keys({SDLK_i}));
  b.bind(drop, keys({SDLK_d}));
  b.bind(character, keys({SDLK_c}));
  b.bind(Command::history, keys({SDLK_v}));
  b.bind(look, keys({SDLK_SLASH}));
  b.bind(help, keys({SDLK_F1}));
  b.bind(quit, keys({SDLK_q}));
  b.bind(confirm, keys({SDLK_RETURN, SDLK_KP_ENTER}));
  b.bind(history_up, keys({SDLK_UP}));
  b.bind(history_down, keys({SDLK_DOWN}));
  b.bind(history_page_up, keys({SDLK_PAGEUP}));
  b.bind(history_page_down, keys({SDLK_PAGEDOWN}));
  b.bind(history_top, keys({SDLK_HOME}));
  b.bind(history_bottom, keys({SDLK_END}));
  return b;
}

// Movement on q w e / a d / z x c around s, which waits; the commands on the letters nearby;
// the arrows and the keypad still work for whoever has a hand free.
KeyBindings KeyBindings::left_hand() {
  KeyBindings b = defaults();
  b.bind(move_north, keys({SDLK_w, SDLK_UP, SDLK_KP_8}));
  b.bind(move_south, keys({SDLK_x, SDLK_DOWN, SDLK_KP_2}));
  b.bind(move_west, keys({SDLK_a, SDLK_LEFT, SDLK_KP_4}));
  b.bind(move_east, keys({SDLK_d, SDLK_RIGHT, SDLK_KP_6}));
  b.bind(move_northwest, keys({SDLK_q, SDLK_HOME, SDLK_KP_7}));
  b.bind(move_northeast, keys({SDLK_e, SDLK_PAGEUP, SDLK_KP_9}));
  b.bind(move_southwest, keys({SDLK_z, SDLK_END, SDLK_KP_1}));
  b.bind(move_southeast, keys({SDLK_c, SDLK_PAGEDOWN, SDLK_KP_3}));
  b.bind(wait, keys({SDLK_s, SDLK_PERIOD, SDLK_KP_5, SDLK_CLEAR}));
  b.bind(descend, {Key{SDLK_r}, Key{SDLK_PERIOD, true}});
  b.bind(explore, keys({SDLK_2, SDLK_o}));
  b.bind(travel_down, keys({SDLK_3}));
  b.bind(pick_up, keys({SDLK_g}));
  b.bind(use, keys({SDLK_f}));
  b.bind(drop, keys({SDLK_t}));
  b.bind(character, keys({SDLK_v}));
  b.bind(Command::history, keys({SDLK_b}));
  b.bind(look, keys({SDLK_TAB}));
  b.bind(help, keys({SDLK_F1, SDLK_1}));
  b.bind(quit, keys({SDLK_ESCAPE}));
  b.bind(confirm, keys({SDLK_SPACE, SDLK_RETURN, SDLK_KP_ENTER}));
  b.bind(history_up, keys({SDLK_w, SDLK_UP}));
  b.bind(history_down, keys({SDLK_x, SDLK_DOWN}));
  return b;
}

std::optional<KeyBindings> KeyBindings::preset(std::string_view name) {
  if (name == "default") return defaults();
  if (name == "left-hand") return left_hand();
  return std::nullopt;
}

std::optional<Command> KeyBindings::command_for(KeyScreen screen, const Event& event) const {
  const bool shift = (event.mod & (KMOD_LSHIFT | KMOD_RSHIFT)) != 0;
  std::optional<Command> plain;
  for (const CommandInfo& command : commands()) {
    if (std::find(command.screens.begin(), command.screens.end(), screen) == command.screens.end()) continue;
    for (const Key& key : keys_of(command.command)) {
      if (key.sym != event.sym) continue;
      if (key.shift && shift) return command.command;
      if (!key.shift) plain = command.command;
    }
  }
  return plain;
}

const std::vector<Key>& KeyBindings::keys_of(Command command) const {
  static const std::vector<Key> none;
  const auto found = keys_.find(command);
  return found == keys_.end() ? none : found->second;
}

KeyBindings parse_keys(std::string_view text) {
  KeyBindings bindings = KeyBindings::defaults();
  // Where each command's keys came from: a line of the file, or 0 for the preset.
  std::map<Command, int> bound_on;
  int line_number = 0;
  bool settings_seen = false;
  while (!text.empty()) {
    ++line_number;
    const std::size_t end = text.find('\n');
    const std::string_view line = trimmed(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
      throw KeysFileError{line_number, "expected COMMAND = KEY, KEY... but found " + quoted(line)};
    const std::string_view name = trimmed(line.substr(0, equals));
    const std::string_view value = trimmed(line.substr(equals + 1));
    if (name == "preset") {
      if (settings_seen) throw KeysFileError{line_number, "preset must come before the keys it is changed by"};
      const std::optional<KeyBindings> preset = KeyBindings::preset(value);
      if (!preset) throw KeysFileError{line_number, "unknown preset " + quoted(value) + " (default or left-hand)"};
      bindings = *preset;
      settings_seen = true;
      continue;
    }
    settings_seen = true;
    const auto command =
        std::find_if(commands().begin(), commands().end(), [&](const CommandInfo& info) { return info.name == name; });
    if (command == commands().end()) throw KeysFileError{line_number, "unknown command " + quoted(name)};
    if (bound_on.contains(command->command))
      throw KeysFileError{line_number, std::string{command->name} + " is given keys twice (line " +
                                           std::to_string(bound_on[command->command]) + " and this one)"};
    std::vector<Key> keys;
    std::string_view rest = value;
    while (true) {
      const std::size_t comma = rest.find(',');
      const std::string_view key_text = trimmed(rest.substr(0, comma));
      if (key_text.empty()) throw KeysFileError{line_number, std::string{command->name} + ": a key name is missing"};
      const std::optional<Key> key = key_named(key_text);
      if (!key) throw KeysFileError{line_number, "unknown key name " + quoted(key_text)};
      if (std::find(keys.begin(), keys.end(), *key) == keys.end()) keys.push_back(*key);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    bindings.bind(command->command, std::move(keys));
    bound_on[command->command] = line_number;
  }
  // One key, two commands on one screen: the later line is the one named.
  for (const KeyScreen screen : {KeyScreen::main_game, KeyScreen::map_cursor, KeyScreen::history}) {
    std::map<Key, Command> taken;
    for (const CommandInfo& command : commands()) {
      if (std::find(command.screens.begin(), command.screens.end(), screen) == command.screens.end()) continue;
      for (const Key& key : bindings.keys_of(command.command)) {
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

std::string keys_text(const KeyBindings& bindings) {
  std::string text;
  for (const CommandInfo& command : commands()) {
    const std::vector<Key>& keys = bindings.keys_of(command.command);
    if (keys.empty()) continue;  // no file leaves a command without keys
    text += std::string{command.name} + " =";
    for (std::size_t i = 0; i < keys.size(); ++i) text += (i == 0 ? " " : ", ") + key_name(keys[i]);
    text += "\n";
  }
  return text;
}

KeyBindings read_keys_file(const std::string& path, std::ostream& notes) {
  namespace fs = std::filesystem;
  const auto refuse = [&](const std::string& where, const std::string& why) {
    notes << "velkaran: " << path << where << ": " << why << "; playing with the default keys" << std::endl;
    return KeyBindings::defaults();
  };
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found) return KeyBindings::defaults();
  if (error) return refuse("", error.message());
  if (!fs::is_regular_file(status)) return refuse("", "not a regular file");
  const std::uintmax_t size = fs::file_size(path, error);
  if (error || size > max_file_bytes) return refuse("", "larger than " + std::to_string(max_file_bytes) + " bytes");
  std::ifstream in{path, std::ios::binary};
  if (!in) return refuse("", "cannot be read");
  const std::string text{std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
  try {
    return parse_keys(text);
  } catch (const KeysFileError& failure) {
    return refuse(failure.line ? " line " + std::to_string(failure.line) : "", failure.what());
  }
}

namespace {
KeyBindings& bindings_in_force() {
  static KeyBindings bindings = KeyBindings::defaults();
  return bindings;
}
}  // namespace

const KeyBindings& key_bindings() { return bindings_in_force(); }
void use_key_bindings(KeyBindings bindings) { bindings_in_force() = std::move(bindings); }
