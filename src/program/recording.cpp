/*
 * Turns a game's inputs and milestones into lines of JSON, one item per line, and turns such lines
 * back into items. Writer appends the lines through append_line_of() and cuts the file back to
 * whole lines after a failure or a killed run; Reader checks the header and the start line, then
 * gives the items in order through parse_line(). Both directions must agree on field names and
 * ranges, since the parsers refuse what they do not know. Checkpoints carry a CRC-64 of the game's
 * state, either of the full save encoding or of a smaller digest, for comparison with a replayed
 * game.
 */
#include "recording.hpp"

#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unicode/utf.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <utility>

#include "color.hpp"
#include "engine.hpp"
#include "entity.hpp"
#include "game_map.hpp"
#include "key_bindings.hpp"
#include "player_name.hpp"
#include "save_codec.hpp"
#include "save_limits.hpp"
#include "save_values.hpp"
#include "text.hpp"

namespace recording {

namespace {
using Json = nlohmann::json;

// Being noreturn, it lets parsers such as read_command() and parse_event() end in a refusal
// without a return value.
[[noreturn]] void refuse(std::size_t line_number, const std::string& what) {
  throw RecordingError{"line " + std::to_string(line_number) + ": " + what};
}

std::uint64_t read_checksum(const Json& j, std::size_t line_number) {
  if (!j.is_string()) refuse(line_number, "a checksum must be a string of 0x and 16 hexadecimal digits");
  const std::optional<std::uint64_t> value = parse_seed(j.get_ref<const std::string&>());
  // The length check pins the full form, 2 characters for 0x and 16 digits: a shorter number that
  // parse_seed() might take is still refused.
  if (!value || j.get_ref<const std::string&>().size() != 18) refuse(line_number, "not a checksum");
  return *value;
}

std::int64_t read_integer(const Json& j, std::int64_t low, std::int64_t high, std::size_t line_number) {
  if (!j.is_number_integer()) refuse(line_number, "expected a whole number");
  // Compared as unsigned before the conversion to a signed number: 18446744073709551615 would
  // otherwise turn into -1 and pass wherever negative values are allowed. `high` must not be
  // negative, or its own cast would turn into a huge bound.
  if (j.is_number_unsigned() && j.get<std::uint64_t>() > static_cast<std::uint64_t>(high))
    refuse(line_number, "a number out of range");
  const std::int64_t value = j.get<std::int64_t>();
  if (value < low || value > high) refuse(line_number, "a number out of range");
  return value;
}

std::string read_text(const Json& j, std::size_t max_bytes, std::size_t line_number) {
  if (!j.is_string()) refuse(line_number, "expected a text");
  if (j.get_ref<const std::string&>().size() > max_bytes) refuse(line_number, "a text too long");
  return j.get<std::string>();
}

// `j` is an object of exactly one field, named `name`... or refused.
const Json& only_field(const Json& j, std::size_t line_number) {
  // The size check also refuses an empty object, so begin() has a field to point to. The result
  // refers into `j` and lives no longer than it.
  if (j.size() != 1) refuse(line_number, "expected one field");
  return j.begin().value();
}

void expect_keys(const Json& j, std::initializer_list<const char*> required,
                 std::initializer_list<const char*> optional, std::size_t line_number) {
  // Missing fields are reported before unknown ones. Refusing unknown fields means that a new
  // field in a line must be added here, in its parser's lists, as well as where the line is
  // written.
  if (!j.is_object()) refuse(line_number, "expected an object");
  for (const char* key : required)
    if (!j.contains(key)) refuse(line_number, std::string{"missing \""} + key + "\"");
  for (const auto& [key, value] : j.items()) {
    bool known = false;
    for (const char* k : required) known = known || key == k;
    for (const char* k : optional) known = known || key == k;
    if (!known) refuse(line_number, "unexpected field");
  }
}

// Bounds of the recorded values: what a front end can send, with room to spare.
// A cell is whatever a front end reported (handlers check it against the map), so any int.
constexpr std::int64_t max_cell = std::numeric_limits<int>::max();
constexpr std::size_t max_name_bytes = 64;
constexpr std::size_t max_report_bytes = 64u << 10;
// Every key's name and every command's is shorter.
constexpr std::size_t max_key_name_bytes = 32;

Key read_key(const Json& j, std::size_t n) {
  const std::optional<Key> key = key_from_name(read_text(j, max_key_name_bytes, n));
  if (!key) refuse(n, "not a key's name");
  return *key;
}

Command read_command(const Json& j, std::size_t n) {
  const std::string name = read_text(j, max_key_name_bytes, n);
  for (const CommandInfo& command : commands())
    if (name == command.name) return command.command;
  refuse(n, "not a command's name");
}

Event parse_key(const Json& j, std::size_t n) {
  // parse_event() has already refused more than four values, so after this check the size is 3 or
  // 4 and the indexes below exist.
  if (j.size() < 3) refuse(n, "a key is [\"k\", name, modifiers] or [\"k\", name, modifiers, command]");
  Event event = Event::key_down(read_key(j[1], n), static_cast<Mods>(read_integer(j[2], 0, all_mods, n)));
  if (j.size() == 4) event.command = read_command(j[3], n);
  return event;
}

// The text a screen took, one character: a Unicode scalar value other than U+0000, as UTF-8.
Event parse_text(const Json& j, std::size_t n) {
  const std::string text = read_text(j, U8_MAX_LENGTH, n);
  std::int32_t used = 0;
  // An empty text leaves -1 here, and U8_NEXT gives a negative value for malformed UTF-8, so the
  // one test of `code <= 0` refuses both, and U+0000 with them. Comparing `used` with the size
  // refuses a second character: "ab" uses 1 byte of 2.
  UChar32 code = -1;
  if (!text.empty())
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), used, static_cast<std::int32_t>(text.size()), code);
  if (code <= 0 || static_cast<std::size_t>(used) != text.size()) refuse(n, "typed text is one character");
  Event event;
  event.type = EventType::text_input;
  event.character = static_cast<char32_t>(code);
  return event;
}

Event parse_event(const Json& j, std::size_t n) {
  // The size is checked before j[0] is read. Each kind then asks for its exact length, and a known
  // letter with the wrong number of values falls through to the refusal at the end.
  if (j.empty() || j.size() > 4) refuse(n, "not an input");
  const std::string kind = read_text(j[0], 1, n);
  if (kind == "k") return parse_key(j, n);
  if (kind == "q" && j.size() == 1) return Event::quit();
  if (kind == "t" && j.size() == 1) return Event::tick();
  if (kind == "x" && j.size() == 2) return parse_text(j[1], n);
  // The lower bound is the least int, -2147483647 - 1 = -2147483648, worked out in 64 bits so that
  // it does not overflow. Both casts back to int therefore keep the value.
  if (kind == "m" && j.size() == 3)
    return Event::mouse_motion(static_cast<int>(read_integer(j[1], -max_cell - 1, max_cell, n)),
                               static_cast<int>(read_integer(j[2], -max_cell - 1, max_cell, n)));
  if (kind == "c" && j.size() == 4)
    return Event::mouse_button_down(static_cast<int>(read_integer(j[1], -max_cell - 1, max_cell, n)),
                                    static_cast<int>(read_integer(j[2], -max_cell - 1, max_cell, n)),
                                    static_cast<int>(read_integer(j[3], 0, 255, n)));
  refuse(n, "not an input");
}

Checkpoint parse_checkpoint(const Json& j, std::size_t n) {
  // The field's name tells the two sums apart: "state" for the full save encoding, "digest" for
  // the short one. A line with both is refused, because "digest" is then an unexpected field.
  const bool full = j.contains("state");
  expect_keys(j, {"turn", full ? "state" : "digest"}, {}, n);
  return {read_integer(j.at("turn"), 0, std::numeric_limits<std::int64_t>::max(), n),
          read_checksum(j.at(full ? "state" : "digest"), n), full};
}

GameStart parse_start(const Json& j, std::size_t n) {
  // The optional fields are the ones start_json() leaves out when they hold their default; each
  // one absent here must end up as that same default, or a start line would change by being
  // written and read back.
  expect_keys(j, {"game", "by", "name", "seed", "fixed"}, {"started", "continued", "save", "travel key", "player"}, n);
  GameStart start;
  start.game_version = read_text(j.at("game"), max_name_bytes, n);
  start.front_end = read_text(j.at("by"), max_name_bytes, n);
  start.name = read_text(j.at("name"), save_limits::max_recording_name_bytes, n);
  // The replayed game keeps the name, and a game whose name its save would refuse cannot be
  // checked against the recording.
  if (!save_format::is_plain_file_name(start.name)) refuse(n, "the recording's name is not a plain file name");
  const std::optional<std::uint64_t> seed = parse_seed(read_text(j.at("seed"), max_name_bytes, n));
  if (!seed) refuse(n, "not a seed");
  if (!j.at("fixed").is_boolean()) refuse(n, "\"fixed\" is true or false");
  start.seed = GameSeed{*seed, j.at("fixed").get<bool>()};
  if (j.contains("started")) start.started = read_integer(j.at("started"), 0, save_limits::max_start_time, n);
  if (j.contains("continued")) start.continued = read_checksum(j.at("continued"), n);
  if (j.contains("save")) {
    // "continued" is read above, so this test sees it. A save without the checksum it belongs to
    // is refused here; the opposite case, a checksum without a save, passes and is judged by
    // read_header().
    if (!start.continued) refuse(n, "only a continued game starts from a save");
    start.save = read_text(j.at("save"), save_limits::max_payload_bytes, n);
  }
  // An absent field means the default key, while an empty text is a value of its own and is kept
  // as it is, without being looked up as a key.
  start.travel_key = default_travel_key;
  if (j.contains("travel key")) {
    start.travel_key = read_text(j.at("travel key"), max_name_bytes, n);
    if (!start.travel_key.empty() && !key_named(start.travel_key)) refuse(n, "\"travel key\" names no key");
  }
  // Recordings from before players had names have none.
  if (j.contains("player")) {
    start.player = read_text(j.at("player"), max_name_bytes, n);
    if (!player_name::valid(start.player)) refuse(n, "\"player\" is not a player's name");
  }
  return start;
}

Over parse_over(const Json& j, std::size_t n) {
  expect_keys(j, {"time", "given up", "state"}, {"told"}, n);
  if (!j.at("given up").is_boolean()) refuse(n, "\"given up\" is true or false");
  return {read_integer(j.at("time"), 0, save_limits::max_start_time, n), j.at("given up").get<bool>(),
          read_checksum(j.at("state"), n), j.contains("told") ? read_text(j.at("told"), max_report_bytes, n) : ""};
}

Item parse_object(const Json& j, std::size_t n) {
  // A checkpoint is the one object with two fields at its top level, so it is recognised before
  // only_field() would refuse it.
  if (j.contains("turn")) return parse_checkpoint(j, n);
  // begin() may not be read on an empty object; the empty key lets only_field() refuse it on the
  // next line.
  const std::string key = j.empty() ? std::string{} : j.begin().key();
  const Json& value = only_field(j, n);
  if (key == "start") return parse_start(value, n);
  if (key == "saved") return Saved{read_checksum(value, n)};
  if (key == "save failed") return SaveFailed{read_text(value, max_report_bytes, n)};
  if (key == "removed") return Removed{};
  if (key == "remove failed") return RemoveFailed{read_text(value, max_report_bytes, n)};
  if (key == "end") return End{parse_checkpoint(value, n)};
  if (key == "over") return parse_over(value, n);
  if (key == "resumed") {
    if (value != true) refuse(n, "\"resumed\" is true");
    return Resumed{};
  }
  refuse(n, "not a line of a recording");
}

Json event_json(const Event& event) {
  switch (event.type) {
    case EventType::key_down: {
      // Masking the modifiers keeps the number within 0 to all_mods, the range parse_key()
      // accepts; other bits would make a line that cannot be read back.
      Json j = Json::array({"k", std::string{key_name(event.key)}, event.mods & all_mods});
      if (event.command) j.push_back(info(*event.command).name);
      return j;
    }
    case EventType::mouse_motion: return Json::array({"m", event.tile_x, event.tile_y});
    case EventType::mouse_button_down: return Json::array({"c", event.tile_x, event.tile_y, event.button});
    case EventType::quit: return Json::array({"q"});
    case EventType::tick: return Json::array({"t"});
    case EventType::text_input: {
      // Text that parse_text() would refuse leaves the switch and ends in the exception below, so
      // it is not written.
      if (!is_recorded_text(event)) break;
      char bytes[U8_MAX_LENGTH];
      std::int32_t length = 0;
      UBool failed = false;
      U8_APPEND(bytes, length, U8_MAX_LENGTH, static_cast<UChar32>(event.character), failed);
      if (failed) break;
      return Json::array({"x", std::string(bytes, static_cast<std::size_t>(length))});
    }
    default: break;
  }
  throw std::logic_error("an input a recording does not keep");
}

// An input's line made directly, in the bytes event_json's dump makes: one is written for every
// input, and building it as a JSON value first cost more than the rest of its way to the file.
// A text outside printable ASCII is left to the library (false), as is an input no line keeps.
bool append_plain_text(std::string& line, std::string_view text) {
  line += '"';
  for (const char c : text) {
    // Both bounds are needed: where char is signed, a byte above 0x7f is negative and caught by
    // the first test, and where it is unsigned, by the second. On false the line is left half
    // written, and append_line_of() cuts it back.
    if (c < 0x20 || c > 0x7e) return false;
    if (c == '"' || c == '\\') line += '\\';
    line += c;
  }
  line += '"';
  return true;
}

void append_number(std::string& line, std::int64_t number) {
  // The longest value, -9223372036854775808, takes 20 characters, so to_chars() cannot run out of
  // room and its error needs no check.
  std::array<char, 24> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
  line.append(digits.data(), end);
}

void append_numbers(std::string& line, std::initializer_list<std::int64_t> numbers) {
  for (const std::int64_t number : numbers) {
    // The comma goes before each number, because a quoted kind or name already stands in the line:
    // x 10, y 5 and button 1 after "c" give ["c",10,5,1].
    line += ',';
    append_number(line, number);
  }
}

bool append_event(std::string& line, const Event& event) {
  switch (event.type) {
    case EventType::key_down:
      line += "[\"k\",";
      if (!append_plain_text(line, key_name(event.key))) return false;
      append_numbers(line, {event.mods & all_mods});
      if (event.command) {
        line += ',';
        if (!append_plain_text(line, info(*event.command).name)) return false;
      }
      break;
    case EventType::mouse_motion:
      line += "[\"m\"";
      append_numbers(line, {event.tile_x, event.tile_y});
      break;
    case EventType::mouse_button_down:
      line += "[\"c\"";
      append_numbers(line, {event.tile_x, event.tile_y, event.button});
      break;
    case EventType::quit: line += "[\"q\""; break;
    case EventType::tick: line += "[\"t\""; break;
    // Typed text takes the slower way through event_json(), as do inputs a recording does not
    // keep, for which that function throws.
    default: return false;
  }
  line += ']';
  return true;
}

Json start_json(const GameStart& start) {
  Json j{{"game", start.game_version},
         {"by", start.front_end},
         {"name", start.name},
         {"seed", seed_text(start.seed.value)},
         {"fixed", start.seed.fixed}};
  // A continued game's start line has no start time, and a time of 0 counts as unknown and is left
  // out.
  if (!start.continued && start.started != 0) j["started"] = start.started;
  if (start.continued) j["continued"] = seed_text(*start.continued);
  if (!start.save.empty()) j["save"] = start.save;
  if (start.travel_key != default_travel_key) j["travel key"] = start.travel_key;
  if (!start.player.empty()) j["player"] = start.player;
  return j;
}

Json checkpoint_json(const Checkpoint& c) {
  return Json{{"turn", c.turn}, {c.full ? "state" : "digest", seed_text(c.state)}};
}

// The visitor for append_line_of(), with one overload for each kind of item. A new kind needs an
// overload here and a matching branch in parse_object(), with the same field name in both.
struct LineOf {
  Json operator()(const GameStart& s) const { return Json{{"start", start_json(s)}}; }
  Json operator()(const Event& e) const { return event_json(e); }
  Json operator()(const Checkpoint& c) const { return checkpoint_json(c); }
  Json operator()(const Saved& s) const { return Json{{"saved", seed_text(s.state)}}; }
  Json operator()(const SaveFailed& f) const { return Json{{"save failed", f.report}}; }
  Json operator()(const Removed&) const { return Json{{"removed", true}}; }
  Json operator()(const RemoveFailed& f) const { return Json{{"remove failed", f.report}}; }
  Json operator()(const End& e) const { return Json{{"end", checkpoint_json(e.last)}}; }
  Json operator()(const Resumed&) const { return Json{{"resumed", true}}; }
  Json operator()(const Over& o) const {
    Json over{{"time", o.time}, {"given up", o.given_up}, {"state", seed_text(o.state)}};
    if (!o.told.empty()) over["told"] = o.told;
    return Json{{"over", over}};
  }
};

// No line of a recording holds more than a few values, nested two deep: a line that does is
// refused while it is parsed, before a long one (a start line may be long) costs many times its
// bytes in values.
constexpr int max_line_depth = 3;
// Counts the parser's callbacks, not values: ["m",3,4] makes five, one for the opening bracket,
// three for the values and one for the closing bracket.
constexpr std::size_t max_line_events = 64;

Json parse_bounded(std::string_view line, std::size_t line_number) {
  std::size_t events = 0;
  const Json::parser_callback_t bound = [&](int depth, Json::parse_event_t, Json&) {
    if (depth > max_line_depth || ++events > max_line_events) refuse(line_number, "not a line of a recording");
    return true;
  };
  // With exceptions off, a syntax error gives a discarded value, which parse_line() reports. The
  // refusal thrown from the callback is no parse error of the library and still reaches the
  // caller.
  return Json::parse(line, bound, /*allow_exceptions=*/false);
}

Json header_json() { return Json{{"format", format_name}, {"version", format_version}}; }
}  // namespace

void note_resumed(Engine& engine) {
  engine.message_log.add_message("Your game was not saved when it ended; it has been brought back to where you were.",
                                 color::welcome_text);
}

void note_kept(Engine& engine, const std::string& told) {
  // What the recorder wrote passes unchanged; a hostile recording's text cannot take the log over.
  constexpr std::size_t max_lines = 4;
  std::istringstream lines{told};
  std::size_t added = 0;
  // The count is tested before getline(), so text past the limit is not read. An empty `told`
  // gives no line and adds no message.
  for (std::string line; added < max_lines && std::getline(lines, line); ++added)
    engine.message_log.add_message(plain_ascii(line), color::welcome_text);
}

void note_not_resumed(Engine& engine) {
  engine.message_log.add_message(
      "Your game was not saved when it ended, and its recording does not replay: it goes on from its last save.",
      color::error);
}

bool is_recorded(const Event& event) {
  switch (event.type) {
    case EventType::key_down:
    case EventType::mouse_motion:
    case EventType::mouse_button_down:
    case EventType::quit:
    case EventType::tick: return true;
    // Typed text is not counted here; is_recorded_text() decides about it, since that depends on
    // the character and not on the event's type alone.
    default: return false;
  }
}

bool is_recorded_text(const Event& event) {
  const auto code = static_cast<std::uint32_t>(event.character);
  // The same set parse_text() accepts: code points up to 0x10FFFF without zero and without
  // surrogates, which UTF-8 cannot encode.
  return event.type == EventType::text_input && code != 0 && code <= 0x10FFFF && !U_IS_SURROGATE(code);
}

std::uint64_t payload_checksum(std::string_view payload) {
  // The last argument is the CRC so far, 0 for a fresh sum.
  return lzma_crc64(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size(), 0);
}

// Encodes the entire game as a save would, so it notices any difference a save keeps, at the cost
// of a full encoding; state_digest() samples selected values instead.
std::uint64_t state_checksum(const Engine& engine) { return payload_checksum(SaveCodec::encode(engine)); }

namespace {
// Numbers and texts gathered in a fixed layout (little-endian, texts after their length), then
// summed by CRC-64: the same on every machine.
class Digest {
 public:
  void add(std::int64_t value) {
    // The low byte goes first, taken by shifts and not by copying memory, so the machine's byte
    // order plays no part: 258 becomes the bytes 2, 1 and six zeros.
    for (int i = 0; i < 8; ++i)
      bytes_.push_back(static_cast<char>((static_cast<std::uint64_t>(value) >> (8 * i)) & 0xff));
  }
  void add(std::string_view text) {
    // The length in front keeps neighbouring texts apart: "ab" and "c" would otherwise give the
    // same bytes as "a" and "bc".
    add(static_cast<std::int64_t>(text.size()));
    bytes_.append(text);
  }
  std::uint64_t value() const { return payload_checksum(bytes_); }

 private:
  std::string bytes_;
};

// Equipment is digested by its place in the inventory, because an item's address differs from run
// to run. No item, or one that is not in the inventory, gives -1.
std::int64_t index_in(const Inventory& inventory, const ::Item* item) {
  for (std::size_t i = 0; i < inventory.items.size(); ++i)
    if (inventory.items[i].get() == item) return static_cast<std::int64_t>(i);
  return -1;
}

// The values and their order are part of the recording format: changing, adding or moving one
// gives other sums, and digests already recorded would no longer match a faithful replay.
void add_actor(Digest& digest, const Actor& actor) {
  digest.add(actor.fighter.hp());
  digest.add(actor.fighter.max_hp);
  digest.add(actor.fighter.base_power);
  digest.add(actor.fighter.base_defense);
  digest.add(actor.level.current_level);
  digest.add(actor.level.current_xp);
  digest.add(actor.ai ? 1 : 0);
  // The count before the names marks where this list of varying length ends and the equipment's
  // numbers begin.
  digest.add(static_cast<std::int64_t>(actor.inventory.items.size()));
  for (const auto& item : actor.inventory.items) digest.add(item->name);
  digest.add(index_in(actor.inventory, actor.equipment.weapon));
  digest.add(index_in(actor.inventory, actor.equipment.armor));
}
}  // namespace

std::uint64_t state_digest(const Engine& engine) {
  Digest digest;
  digest.add(engine.turn);
  // -1 stands for no world, so that state differs from floor 0.
  digest.add(engine.game_world ? engine.game_world->current_floor : -1);
  digest.add(engine.mouse_location.first);
  digest.add(engine.mouse_location.second);
  if (engine.game_map) {
    // Entities are added in the container's order, so two games with the same entities in another
    // order give different digests.
    for (const auto& entity : engine.game_map->entities) {
      digest.add(entity->name);
      digest.add(entity->x);
      digest.add(entity->y);
      if (const auto* actor = dynamic_cast<const Actor*>(entity.get())) add_actor(digest, *actor);
    }
  }
  digest.add(static_cast<std::int64_t>(engine.message_log.size()));
  // The log enters by its length and its last message with the repeat count; a difference in an
  // older message alone does not show in the digest.
  if (engine.message_log.size() > 0) {
    const Message last = engine.message_log.back();
    digest.add(last.plain_text);
    digest.add(last.count);
  }
  return digest.value();
}

// `line` may already hold text: the start is remembered so that a direct attempt that failed
// halfway is dropped without touching what came before. The general way through LineOf then writes
// the item from the beginning. No newline is added here; Writer::write() does that.
void append_line_of(std::string& line, const Item& item) {
  const std::size_t start = line.size();
  if (const auto* event = std::get_if<Event>(&item); event && append_event(line, *event)) return;
  line.resize(start);
  // Replacing invalid UTF-8 keeps a failure report of any bytes writable; what is read back is
  // then what the player was shown.
  line += std::visit(LineOf{}, item).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string line_of(const Item& item) {
  std::string line;
  append_line_of(line, item);
  return line;
}

Item parse_line(std::string_view line, std::size_t line_number) {
  Json j = parse_bounded(line, line_number);
  // A discarded value is neither an array nor an object, so it is tested first to get its own
  // message.
  if (j.is_discarded()) refuse(line_number, "not JSON");
  if (j.is_array()) return parse_event(j, line_number);
  if (j.is_object()) return parse_object(j, line_number);
  refuse(line_number, "not a line of a recording");
}

// ---- reading ------------------------------------------------------------------------------

namespace {
// A recording's name in the order they were begun: its time, then the number a second one begun
// in the same second gets after it ("velkaran-2027-01-04-002559-2.rec").
std::pair<std::string, int> begun(const std::filesystem::path& path) {
  const std::string stem = path.stem().string();
  const std::size_t dash = stem.rfind('-');
  const std::string last = dash == std::string::npos ? std::string{} : stem.substr(dash + 1);
  // Up to three digits after the last dash count as a number: "velkaran-2027-01-04-002559-2" gives
  // the stem without "-2" and the number 2. Without one, the last part is the six-digit time
  // 002559, and the name gives the whole stem and 1, which sorts before it. Comparing numbers puts
  // 10 after 9, which comparing text would not.
  const bool numbered = !last.empty() && last.size() <= 3 && last.find_first_not_of("0123456789") == std::string::npos;
  if (!numbered) return {stem, 1};
  return {stem.substr(0, dash), std::stoi(last)};
}
}  // namespace

std::string newest_in(const std::string& folder) {
  namespace fs = std::filesystem;
  // The error codes keep a missing or unreadable folder from throwing: the loop ends, and the
  // newest recording found so far is returned, or an empty string if there is none. Age comes from
  // the names through begun(), not from the files' times.
  std::error_code error;
  std::optional<fs::path> newest;
  for (fs::directory_iterator entry{folder, error}, end; !error && entry != end; entry.increment(error))
    if (entry->path().extension() == extension && entry->is_regular_file(error) &&
        (!newest || begun(entry->path()) > begun(*newest)))
      newest = entry->path();
  return newest ? newest->string() : std::string{};
}

std::string shown_file_name(std::string_view filename) { return escaped_excerpt(filename, 256); }

Reader::Reader(const std::string& filename) : Reader{filename, false} {}

Reader::Reader(const std::string& filename, bool cut_short_ends) : from_file_{true}, cut_short_ends_{cut_short_ends} {
  struct stat status {};
  if (::stat(filename.c_str(), &status) != 0) throw RecordingError{"cannot open " + shown_file_name(filename)};
  // Checked before the file is opened, since opening a FIFO to read would wait for a writer.
  if (!S_ISREG(status.st_mode)) throw RecordingError{shown_file_name(filename) + " is not a regular file"};
  if (static_cast<std::uint64_t>(status.st_size) > max_file_bytes)
    throw RecordingError{shown_file_name(filename) + " is larger than any recording (" +
                         std::to_string(max_file_bytes >> 20) + " MiB)"};
  file_.open(filename, std::ios::binary);
  if (!file_) throw RecordingError{"cannot open " + shown_file_name(filename)};
  read_header();
}

Reader::Reader(std::string_view bytes) : bytes_{bytes} {
  if (bytes.size() > max_file_bytes) throw RecordingError{"larger than any recording"};
  read_header();
}

// Gives the next line without its newline, and false at the end. The file and the in-memory bytes
// are read by separate branches that must keep offset_ and line_number_ alike, because position()
// and seek() serve both.
bool Reader::read_line(std::string& line, std::size_t max_bytes) {
  line.clear();
  if (from_file_) {
    std::streambuf& in = *file_.rdbuf();
    for (int c = in.sbumpc(); c != std::char_traits<char>::eof(); c = in.sbumpc()) {
      ++offset_;  // where the next line starts, for position()
      if (c == '\n') return ++line_number_, true;
      // Tested before the byte is stored, so a line of exactly max_bytes passes and memory stays
      // bounded however long the line is. The line being read is not counted yet, hence the + 1.
      if (line.size() >= max_bytes) refuse(line_number_ + 1, "a line too long");
      line.push_back(static_cast<char>(c));
    }
  } else {
    const std::size_t end = bytes_.find('\n', offset_);
    const std::size_t stop = end == std::string_view::npos ? bytes_.size() : end;
    if (stop - offset_ > max_bytes) refuse(line_number_ + 1, "a line too long");
    line.assign(bytes_.substr(offset_, stop - offset_));
    if (end != std::string_view::npos) {
      offset_ = end + 1;
      return ++line_number_, true;
    }
    // Moved to the end so that the next call finds an empty rest and returns false.
    offset_ = bytes_.size();
  }
  // The last line: a file cut short in the middle of one is read up to there.
  if (line.empty() || cut_short_ends_) return false;
  // A last line without a newline counts as a line like the others, unless the reader was told
  // that a cut-short line ends the recording.
  return ++line_number_, true;
}

void Reader::read_header() {
  std::string line;
  bool read = false;
  try {
    read = read_line(line, max_header_bytes);
  } catch (const RecordingError&) {
    throw RecordingError{"not a recording of this game"};  // a first line longer than any header
  }
  if (!read) throw RecordingError{"empty: not a recording"};
  // Parsed without parse_bounded(), since max_header_bytes already limits what the line can hold.
  const Json j = Json::parse(line, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.contains("format") || j.at("format") != format_name)
    throw RecordingError{"not a recording of this game"};
  if (!j.contains("version") || j.at("version") != format_version)
    throw RecordingError{"a recording of another format version (this game reads version " +
                         std::to_string(format_version) + ")"};
  // Only peeked at, so the start line is still the first item next() returns. Its own parse errors
  // leave the constructor as they are, with their line number.
  const Item* first = peek();
  const auto* start = first ? std::get_if<GameStart>(first) : nullptr;
  if (!start || (start->continued && start->save.empty()))
    throw RecordingError{"line 2: a recording starts with a new game, or with the saved game it continues"};
}

std::optional<Item> Reader::next() {
  // Hands out the peeked item and empties peeked_ in one step, so the item is not given twice.
  if (peeked_) return std::exchange(peeked_, std::nullopt);
  std::string line;
  if (!read_line(line)) return std::nullopt;
  return parse_line(line, line_number_);
}

const Item* Reader::peek() {
  if (!peeked_) {
    // Noted before next() moves the offset, so position() can name the place in front of the
    // peeked item. The pointer returned is good until next() or seek() takes the item away. At the
    // end of the recording peeked_ stays empty and nullptr is returned.
    peeked_at_ = {offset_, line_number_};
    peeked_ = next();
  }
  return peeked_ ? &*peeked_ : nullptr;
}

Reader::Position Reader::position() const { return peeked_ ? peeked_at_ : Position{offset_, line_number_}; }

void Reader::seek(Position at) {
  // A peeked item belongs to the old place, and next() would return it first. `at` should come
  // from position(): the line number is taken on trust, not counted again.
  peeked_.reset();
  offset_ = at.offset;
  line_number_ = at.line;
  if (!from_file_) return;
  file_.clear();
  file_.rdbuf()->pubseekpos(static_cast<std::streamoff>(at.offset), std::ios::in);
}

// ---- writing ------------------------------------------------------------------------------

void FileCalls::opened(int, const std::string&) {}
// These pass the system's results on unchanged, with errno as the call left it, because Writer
// reads errno for its reports.
long FileCalls::write(int fd, const char* bytes, std::size_t size) { return ::write(fd, bytes, size); }
int FileCalls::sync(int fd) { return ::fsync(fd); }
int FileCalls::truncate(int fd, std::int64_t size) { return ::ftruncate(fd, static_cast<off_t>(size)); }
FileCalls& FileCalls::system() {
  static FileCalls calls;
  return calls;
}

namespace {
std::string system_error(int error) { return std::strerror(error); }

// The length of the file's whole lines: up to and with its last newline.
std::optional<std::int64_t> whole_lines_length(int fd) {
  // Searches backwards in blocks, so finding the last newline of a long file takes few reads. In a
  // file of 5000 bytes with its last newline at offset 4990, the first block starts at 904, the
  // newline is at index 4086, i is 4087, and the result is 904 + 4087 = 4991.
  struct stat status {};
  if (::fstat(fd, &status) != 0) return std::nullopt;
  std::int64_t end = status.st_size;
  std::array<char, 4096> block{};
  while (end > 0) {
    const std::int64_t from = std::max<std::int64_t>(0, end - static_cast<std::int64_t>(block.size()));
    const ssize_t got = ::pread(fd, block.data(), static_cast<std::size_t>(end - from), from);
    if (got != end - from) return std::nullopt;
    for (std::int64_t i = got; i > 0; --i)
      if (block[static_cast<std::size_t>(i - 1)] == '\n') return from + i;
    end = from;
  }
  // Without any newline there is no whole line, and append() cuts the file to nothing.
  return 0;
}

// The length of the file's first `lines` lines.
std::optional<std::int64_t> first_lines_length(int fd, std::size_t lines) {
  std::array<char, 4096> block{};
  std::int64_t offset = 0;
  std::size_t seen = 0;
  for (;;) {
    // Tested before the first read, so asking for 0 lines gives length 0 even for an empty file.
    if (seen == lines) return offset;
    const ssize_t got = ::pread(fd, block.data(), block.size(), offset);
    if (got < 0) return std::nullopt;
    // A file with fewer lines than asked for gives its full length, so keep_lines() leaves it as
    // it is.
    if (got == 0) return offset;
    for (ssize_t i = 0; i < got; ++i)
      if (block[static_cast<std::size_t>(i)] == '\n' && ++seen == lines) return offset + i + 1;
    offset += got;
  }
}
}  // namespace

Writer::~Writer() { close(); }

// May be called again at any time, since fd_ is -1 afterwards. It does not sync: a caller that
// needs the last lines on the disk calls sync() first.
void Writer::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Opened with O_APPEND, so after a cut the next write lands at the new end without a seek; with
// O_RDWR, because append() and keep_lines() read the file back; and with O_NOFOLLOW, so a path
// that ends in a symbolic link fails. append() passes no O_CREAT, so its file must exist.
bool Writer::open(const std::string& path, int flags) {
  // Another recording: the last one's file is closed, and this one gets its own report.
  close();
  failed_ = false;
  unsynced_ = false;
  path_ = path;
  // The save's own mode: a recording shows every move of the game.
  fd_ = ::open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW | flags, 0600);
  if (fd_ < 0) {
    give_up("cannot open " + path + ": " + system_error(errno));
    return false;
  }
  calls_.opened(fd_, path);
  ::fchmod(fd_, 0600);  // a recording an older version made readable to all
  return true;
}

bool Writer::create(const std::string& path) {
  if (!open(path, O_CREAT | O_TRUNC)) return false;
  // Set before the header is written, because put() cuts back to size_ when a write fails.
  size_ = 0;
  if (!put(header_json().dump() + "\n")) return false;
  sync();
  // The new file's name on the disk too: a power cut then leaves the recording, not only its bytes.
  const std::string folder = std::filesystem::path{path}.parent_path().string();
  // A path without a folder part means the working directory. If the folder cannot be opened, the
  // recording still goes on.
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  // Not simply true: the sync above may have given up.
  return writing();
}

bool Writer::append(const std::string& path) {
  if (!open(path, 0)) return false;
  const std::optional<std::int64_t> whole = whole_lines_length(fd_);
  if (!whole) {
    give_up("cannot read " + path + ": " + system_error(errno));
    return false;
  }
  struct stat status {};
  ::fstat(fd_, &status);
  // put() relies on size_ being the file's real length, so it is taken here, before the cut that
  // may shorten it.
  size_ = status.st_size;
  // A run killed in the middle of a line: the next line starts where the last whole one ended.
  if (*whole != size_ && !cut_to(*whole)) return false;
  return writing();
}

bool Writer::cut_to(std::int64_t size) {
  if (calls_.truncate(fd_, size) != 0) {
    give_up("cannot cut " + path_ + " back to its last whole line: " + system_error(errno));
    return false;
  }
  size_ = size;
  // A new length has to reach the disk like new bytes, so the next sync() must not be skipped.
  unsynced_ = true;
  return true;
}

void Writer::keep_lines(std::size_t lines) {
  if (!writing()) return;
  // The header is a line too, so 1 keeps it alone and 2 keeps the start line with it.
  const std::optional<std::int64_t> length = first_lines_length(fd_, lines);
  if (!length) return give_up("cannot read " + path_ + ": " + system_error(errno));
  if (*length != size_) cut_to(*length);
}

bool Writer::put(std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const long wrote = calls_.write(fd_, bytes.data() + done, bytes.size() - done);
    // A signal that interrupts the call before anything was written is no failure, and the same
    // bytes are tried again.
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      // Kept before the truncation below can change errno. A write of 0 bytes sets no errno and is
      // reported as a full disk.
      const int error = wrote < 0 ? errno : ENOSPC;
      // What was written of the line goes: the file holds whole lines, and the next run appends.
      if (done > 0) calls_.truncate(fd_, size_);
      give_up("cannot write " + path_ + ": " + system_error(error));
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  // Raised only once all the bytes are written, so until then size_ marks the end of the last
  // whole line. If a line of 100 bytes at size_ 5000 fails after 60, the file is cut from 5060
  // back to 5000.
  size_ += static_cast<std::int64_t>(bytes.size());
  unsynced_ = true;
  return true;
}

void Writer::write(const Item& item) {
  if (!writing()) return;
  // The buffer is a member, so its memory is used again for the next line. The item is turned into
  // text before put(), so one that cannot be written throws while the file is untouched.
  line_.clear();
  append_line_of(line_, item);
  // The newline goes out with its line in the same put(), because a line without one counts as cut
  // short.
  line_ += '\n';
  put(line_);
}

void Writer::sync() {
  // Without new bytes or a cut since the last sync there is nothing to wait for the disk for.
  if (!writing() || !unsynced_) return;
  if (calls_.sync(fd_) != 0) return give_up("cannot write " + path_ + ": " + system_error(errno));
  unsynced_ = false;
}

void Writer::give_up(const std::string& what) {
  // The first failure is the one reported; failed_ stays set until open() begins another
  // recording, so later failures of this one add no more notes.
  if (failed_) return;
  failed_ = true;
  notes_ << "velkaran: the game is not being recorded: " << what << std::endl;
}

}  // namespace recording
