/*
 * Turns a finished game into its story and its score line, and puts both on the disk.
 * GameRecords::write() makes the story first, then the line in the score table, then the line in
 * the shared log when a server folder is set. What succeeded and what failed is gathered in a
 * Kept, which told() puts into words for the player. The engine must have a player, as story(),
 * score() and write() dereference it unchecked.
 */
#include "game_record.hpp"

#include <time.h>

#include <array>
#include <ctime>
#include <exception>
#include <filesystem>
#include <ostream>
#include <utility>
#include <vector>

#include "engine.hpp"
#include "entity.hpp"
#include "exceptions.hpp"
#include "games_log.hpp"
#include "message_log.hpp"
#include "random.hpp"
#include "recording.hpp"
#include "save_file.hpp"
#include "score_table.hpp"
#include "text.hpp"

namespace game_record {
namespace {
namespace fs = std::filesystem;

// Labels take this many columns; values wrap in the rest.
constexpr std::size_t label_columns = 16;

// UTC keeps the text the same whatever the machine's time zone, which a replay's identical story
// needs. The formatted text has to fit in 63 characters and the terminator.
std::string utc_time(std::int64_t seconds, const char* format) {
  const auto time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  if (!gmtime_r(&time, &utc)) return "unknown";
  std::array<char, 64> text{};
  std::strftime(text.data(), text.size(), format, &utc);
  return text.data();
}

// `value` after `label`, wrapped in the columns left; later lines are indented to line up.
void add_field(std::string& out, std::string_view label, std::string_view value) {
  // resize() cuts as well as pads, so a label must stay under 16 characters to keep a space before
  // its value. "Deepest floor:" has 14 and gets two.
  std::string head{label};
  head.resize(label_columns, ' ');
  const std::string indent(label_columns, ' ');
  const std::vector<std::string> lines = MessageLog::wrap(plain_ascii(value), max_columns - label_columns);
  // When wrapping gives no lines, the label stands alone without its padding.
  if (lines.empty()) {
    out += std::string{label} + "\n";
    return;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i == 0 ? head : indent) + lines[i] + "\n";
}

// A list entry: "  - text", wrapped under itself.
void add_entry(std::string& out, std::string_view text) {
  // The 4 columns are the width of the dash prefix and of the indent under it, which leaves 76 for
  // the text.
  const std::vector<std::string> lines = MessageLog::wrap(plain_ascii(text), max_columns - 4);
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i == 0 ? "  - " : "    ") + lines[i] + "\n";
}

// A negative number brings its own sign: 2 becomes "+2", and -1 stays "-1".
std::string signed_bonus(int bonus) { return (bonus < 0 ? "" : "+") + std::to_string(bonus); }

// "6 (4 base, +2 Sword)": a stat and what gives it.
std::string stat_with_sources(int total, int base, const Equipment& equipment, int Equippable::*bonus) {
  std::string text = std::to_string(total) + " (" + std::to_string(base) + " base";
  for (const Item* item : {equipment.weapon, equipment.armor}) {
    // Skips an empty slot, an item that has no equippable part, and one that adds nothing to this
    // stat. The member pointer says which bonus is read, so power and defense share this code.
    if (!item || !item->equippable || (*item->equippable).*bonus == 0) continue;
    text += ", " + signed_bonus((*item->equippable).*bonus) + " " + item->name;
  }
  return text + ")";
}

void add_equipment_and_inventory(std::string& out, const Actor& player) {
  out += "\nEquipment:\n";
  add_entry(out, "Weapon: " + (player.equipment.weapon ? player.equipment.weapon->name : std::string{"none"}));
  add_entry(out, "Armor: " + (player.equipment.armor ? player.equipment.armor->name : std::string{"none"}));
  out += "\nInventory:\n";
  if (player.inventory.items.empty()) add_entry(out, "nothing");
  for (const auto& item : player.inventory.items)
    add_entry(out, item->name + (player.equipment.item_is_equipped(*item) ? " (equipped)" : ""));
}

void add_kills(std::string& out, const Engine& engine) {
  out += "\nMonsters killed:\n";
  if (engine.kills.empty()) add_entry(out, "none");
  for (const auto& [name, count] : engine.kills) add_entry(out, name + ": " + std::to_string(count));
}

void add_last_messages(std::string& out, const MessageLog& log) {
  out += "\nLast messages:\n";
  // The subtraction is unsigned and would wrap for a short log, hence the test first. With 50
  // messages the quote starts at index 30, with 12 at index 0.
  const std::size_t first = log.size() > last_messages ? log.size() - last_messages : 0;
  for (std::size_t i = first; i < log.size(); ++i) add_entry(out, log[i].full_text());
}

// Without a game world the floor is 0, which score() counts as no floors gained rather than as a
// negative amount.
int deepest_floor(const Engine& engine) { return engine.game_world ? engine.game_world->current_floor : 0; }

std::string seed_of(const Engine& engine, const Ending& ending) {
  if (!ending.seed_known) return "unknown";
  return seed_text(engine.seed.value) + (engine.seed.fixed ? " (chosen)" : "");
}

}  // namespace

// The stamp is in local time, unlike the times inside the story, which are in UTC.
std::string dated_file_name(const std::string& folder, std::int64_t seconds, std::string_view extension) {
  const auto time = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&time, &local);
  std::array<char, 32> stamp{};
  std::strftime(stamp.data(), stamp.size(), "%Y-%m-%d-%H%M%S", &local);
  const std::string base = std::string{"velkaran-"} + stamp.data();
  std::string name = base + std::string{extension};
  std::error_code error;
  // Each pass tests the name made by the one before: the plain name, then -2, then -3, stopping at
  // -999 at the latest. If the test itself fails, the name counts as free.
  for (int n = 2; fs::exists(fs::path{folder} / name, error) && n < 1000; ++n)
    name = base + "-" + std::to_string(n) + std::string{extension};
  return name;
}

std::string time_text(std::int64_t seconds) {
  return seconds == 0 ? std::string{"unknown"} : utc_time(seconds, "%Y-%m-%d %H:%M:%S UTC");
}

// Giving up comes before any cause of death the engine holds.
std::string cause_of_end(const Engine& engine, bool given_up) {
  if (given_up) return "given up";
  return engine.cause_of_death.empty() ? std::string{"unknown"} : engine.cause_of_death;
}

std::int64_t score(const Engine& engine) {
  const Actor& player = *engine.player;
  // Floor 3, level 4 and 57 experience give 2000 + 300 + 57 = 2357. Each part is held at zero or
  // above, so none can take away from the others.
  return 1000 * std::max<std::int64_t>(deepest_floor(engine) - 1, 0) +
         100 * std::max<std::int64_t>(player.level.current_level - 1, 0) + std::max(player.level.current_xp, 0);
}

// Takes everything from the engine and the ending, and consults neither the clock nor the disk, so
// the same game gives the same text. Anything added here has to keep to that, or a replay's story
// would differ.
std::string story(const Engine& engine, const Ending& ending) {
  const Actor& player = *engine.player;
  std::string out = plain_ascii("Velkaran " + ending.game_version) + ": the story of a game\n\n";
  if (!ending.player.empty()) add_field(out, "Player:", ending.player);
  add_field(out, "Seed:", seed_of(engine, ending));
  add_field(out, "Began:", time_text(engine.started));
  add_field(out, "Ended:", time_text(ending.ended));
  add_field(out, "Turns played:", std::to_string(engine.turn));
  add_field(out, "Deepest floor:", std::to_string(deepest_floor(engine)));
  add_field(out, "Level:", std::to_string(player.level.current_level));
  add_field(out, "Experience:", std::to_string(player.level.current_xp));
  add_field(out, "Hit points:", std::to_string(player.fighter.hp()) + " of " + std::to_string(player.fighter.max_hp));
  add_field(
      out, "Power:",
      stat_with_sources(player.fighter.power(), player.fighter.base_power, player.equipment, &Equippable::power_bonus));
  add_field(out, "Defense:",
            stat_with_sources(player.fighter.defense(), player.fighter.base_defense, player.equipment,
                              &Equippable::defense_bonus));
  // A game given up has its own label and longer wording here, so cause_of_end() is asked only
  // about a death and is passed false.
  add_field(out, ending.given_up ? "Ended by:" : "Killed by:",
            ending.given_up ? "given up for a new game" : cause_of_end(engine, false));
  add_field(out, "Score:", std::to_string(score(engine)));
  add_equipment_and_inventory(out, player);
  add_kills(out, engine);
  add_last_messages(out, engine.message_log);
  out += "\n";
  add_field(out, "Recording:",
            engine.recording_name.empty() ? std::string{"none"}
                                          : std::string{recording::folder} + "/" + engine.recording_name);
  return out;
}

GameRecords::GameRecords(Options options, std::ostream& notes) : options_{std::move(options)}, notes_{notes} {}

// In the default folder the bare name is kept, so that the player reads "scores.txt" and not
// "./scores.txt".
std::string GameRecords::in_folder(const std::string& name) const {
  return options_.folder == "." ? name : (fs::path{options_.folder} / name).string();
}

void GameRecords::write_story(const std::string& text, std::int64_t ended, Kept& kept) const {
  std::error_code error;
  // The error is not looked at here: a folder that is still missing shows up as a failure of the
  // write below, which is reported.
  fs::create_directories(options_.folder, error);
  const std::string name = dated_file_name(options_.folder, ended, extension);
  try {
    save_file::write_atomically((fs::path{options_.folder} / name).string(), text, notes_, save_file::InPlace::never);
  } catch (const std::exception& failure) {
    notes_ << "velkaran: the story of the game was not written to " << options_.folder << ": "
           << failure_report(failure) << std::endl;
    kept.story_failure = failure_report(failure);
    return;
  }
  // Set only once the file is written, so an empty story_file means there is no story.
  kept.story_file = name;
  kept.story = in_folder(name);
}

Kept GameRecords::write(const Engine& engine, const Ending& ending) const {
  Ending ours = ending;
  ours.game_version = options_.game_version;
  Kept kept;
  // Has to come before the score line is built, because that line copies kept.story_file. If the
  // story fails, the name is empty and the score is still added.
  write_story(story(engine, ours), ending.ended, kept);
  const Actor& player = *engine.player;
  kept.score = score(engine);
  // Designated initializers must follow the order in which Score declares its fields.
  score_table::Score line{
      .score = kept.score,
      .ended = utc_time(ending.ended, "%Y-%m-%dT%H:%M:%SZ"),
      .floor = deepest_floor(engine),
      .level = player.level.current_level,
      .experience = player.level.current_xp,
      .turns = engine.turn,
      .cause = cause_of_end(engine, ending.given_up),
      .seed = ending.seed_known ? seed_text(engine.seed.value) : std::string{"unknown"},
      .story = kept.story_file,
      .recording = engine.recording_name,
      .name = ending.player,
  };
  kept.scores = in_folder(options_.scores_file);
  // The table is opened by its path with the folder in front, while kept.scores above is the form
  // shown to the player. An empty result means the score was added.
  kept.score_failure = score_table::add((fs::path{options_.folder} / options_.scores_file).string(), line, notes_);
  if (!options_.server_folder.empty()) games_log::append(options_.server_folder, line, options_.game_version, notes_);
  return kept;
}

// Gives two lines whatever happened, the score's and then the story's. An empty failure text is
// what selects the wording for success.
std::vector<std::string> told(const Kept& kept) {
  // A failure's report is the system's words about a path: shown whole would take the log over.
  const auto report = [](const std::string& failure) { return plain_ascii(escaped_excerpt(failure, 160)); };
  const std::string score = std::to_string(kept.score);
  const std::string scores = plain_ascii(kept.scores);
  std::vector<std::string> lines;
  lines.push_back(kept.score_failure.empty()
                      ? "Your score, " + score + ", is in " + scores + ": velkaran --scores lists it."
                      : "Your score, " + score + ", could not be added to " + scores + ": " +
                            report(kept.score_failure) + ".");
  lines.push_back(kept.story_failure.empty()
                      ? "The story of your game is in " + plain_ascii(kept.story) + "."
                      : "The story of your game could not be written: " + report(kept.story_failure) + ".");
  return lines;
}

}  // namespace game_record
