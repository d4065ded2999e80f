#pragma once
// The keys of the commands, as the player chose them. The game starts with the keys it always
// had; a keys file beside the settings (keys.txt) may take a ready-made set and rebind any
// command. A file the game cannot use whole is refused, with the line it went wrong on, and
// the game then plays with the default keys: a half-applied file could leave a command with no
// key or two commands on one key.
//
// The file, one setting a line; blank lines and lines starting with '#' are skipped:
//
//     # Rebind the look command and take the left-hand set for the rest.
//     preset = left-hand
//     look = l, Keypad /
//     descend = Shift+.
//
// `preset = NAME` (default or left-hand) chooses the set the other lines change, and may come
// only first. `COMMAND = KEY, KEY...` gives a command exactly those keys. A key is named as
// key_names.hpp names it (as the help screen shows it): a character (`h`, `.`, `/`), or a name
// such as `Up`, `PageDown`, `Keypad 5`, `Return`, `Escape`, `Space`, `F1`; `Shift+` before it
// means the key with Shift held. One key may serve two commands only on different screens.
//
// The title menu, the game-over screen and the replay viewer read their keys from the same
// table; the help screen lists the commands of the game's own screens.
#include <array>
#include <iosfwd>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "event.hpp"
#include "key_names.hpp"

struct WalkWords;

inline constexpr const char* keys_filename = "keys.txt";

enum class Command {
  move_north,
  move_south,
  move_west,
  move_east,
  move_northwest,
  move_northeast,
  move_southwest,
  move_southeast,
  wait,
  descend,
  explore,
  travel_down,
  pick_up,
  use,
  drop,
  character,
  history,
  look,
  help,
  options,
  quit,
  confirm,
  history_up,
  history_down,
  history_page_up,
  history_page_down,
  history_top,
  history_bottom,
  history_search,
  history_search_older,
  history_search_newer,
  title_new_game,
  title_continue,
  title_quit,
  title_options,
  game_over_quit,
  replay_stop,
  replay_pause,
  replay_step,
  replay_faster,
  replay_slower,
  replay_back,
  replay_previous_floor,
  replay_next_floor,
  replay_start,
  replay_end,
  replay_go_to,
};

// The screens on which a key means something; a key may not mean two things on one of them.
enum class KeyScreen { main_game, map_cursor, history, title, game_over, replay };

struct CommandInfo {
  Command command;
  const char* name;       // as the keys file names it
  const char* described;  // as the help screen lists it
  std::vector<KeyScreen> screens;
  std::pair<int, int> step{0, 0};  // for a move
};
const std::vector<CommandInfo>& commands();
const CommandInfo& info(Command command);

// Whether the help screen lists the command: those of the screens of a running game.
bool is_listed(const CommandInfo& command);

// A key of a command, with or without Shift.
struct BoundKey {
  Key key;
  bool shift = false;  // held Shift is required; otherwise modifiers do not matter
  bool operator==(const BoundKey&) const = default;
  auto operator<=>(const BoundKey&) const = default;
};

// The key's name, "Shift+" before it when Shift is required.
std::string key_name(const BoundKey& key);
// The key a name stands for, or nothing.
std::optional<BoundKey> key_named(std::string_view name);

class KeyBindings {
 public:
  // The keys the game always had, and a set for the left hand alone.
  static KeyBindings defaults();
  static KeyBindings left_hand();
  static std::optional<KeyBindings> preset(std::string_view name);

  // The command this key press gives on that screen: a binding that needs Shift wins over one
  // that does not, when Shift is held.
  std::optional<Command> command_for(KeyScreen screen, const Event& event) const;
  const std::vector<BoundKey>& keys_of(Command command) const;
  void bind(Command command, std::vector<BoundKey> keys) { keys_[command] = std::move(keys); }
  // The ready-made set these keys started from (default or left-hand).
  std::string_view preset_name() const { return preset_; }

 private:
  std::map<Command, std::vector<BoundKey>> keys_;
  std::string_view preset_ = "default";
};

// A keys file that cannot be used: `line` is where (0 for the file as a whole).
class KeysFileError : public std::runtime_error {
 public:
  KeysFileError(int line, const std::string& what) : std::runtime_error{what}, line{line} {}
  int line;
};

// The names of the ready-made sets, the default first.
inline constexpr std::array<std::string_view, 2> preset_names{"default", "left-hand"};

// The bindings a keys file's text gives; throws KeysFileError. A `chosen_preset` (the settings'
// one, already checked) is the set the file's lines change, whatever preset the file names.
KeyBindings parse_keys(std::string_view text, const std::optional<std::string>& chosen_preset = std::nullopt);
// The bindings of the file at `path`: the preset's (the defaults unless one is chosen) when there
// is none, and when it cannot be used, with one line on `notes` saying why.
KeyBindings read_keys_file(const std::string& path, std::ostream& notes,
                           const std::optional<std::string>& chosen_preset = std::nullopt);

// The keys in force, which the screens read.
const KeyBindings& key_bindings();
void use_key_bindings(KeyBindings bindings);
// The walks' words for the keys in force (the key that travels to the way down, as the walks'
// messages name it).
WalkWords walk_words();
