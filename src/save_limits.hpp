#pragma once
// Every limit of the save file, in one place: the writer refuses a game beyond them with a
// clear message, and the reader refuses a file beyond them, so whatever the game writes it
// can read back. Each value follows from what play can produce, with a wide margin, and keeps
// a hostile file from costing much memory or time.
#include <cstddef>
#include <cstdint>

namespace save_limits {

// ---- the file and its payload -------------------------------------------------------------

// Bytes read from the file. A save of the longest game the other limits allow compresses to a
// few MiB; anything bigger (a device, a sparse file) is refused before it is read.
inline constexpr std::size_t max_file_bytes = 32u << 20;
// Bytes of JSON after decompression: the longest log allowed below takes about 20 MiB.
inline constexpr std::size_t max_payload_bytes = 32u << 20;
// What the document read from the payload may hold, counted as it is read (values, texts and
// keys at what they cost in memory), apart from the message references below. A floor and its
// entities take well under 2 MiB; the message texts are each stored once.
inline constexpr std::size_t max_document_bytes = 32u << 20;
// Nesting of the document: a confused monster's AI chain nests one object per link.
inline constexpr std::size_t max_ai_depth = 256;
inline constexpr std::size_t max_nesting = max_ai_depth + 16;

// ---- the floor and the world ---------------------------------------------------------------

// A new game's floors are 80 x 43 with up to 30 rooms; twice that is room enough for any
// change of those settings, and keeps a turn's route planning cheap.
inline constexpr std::int64_t max_map_width = 160;
inline constexpr std::int64_t max_map_height = 86;
inline constexpr std::int64_t max_rooms = 100;
// At most 5 monsters and 2 items stand in each room, plus the player and what it drops.
inline constexpr std::size_t max_entities = 2000;
// Carried items keep their old floor position, which stays on a floor.
inline constexpr std::int64_t max_coordinate = max_map_width > max_map_height ? max_map_width : max_map_height;
// Distinct tiles on one floor: the generator makes three (floor, wall, stairs). Each cell is
// written as one digit or letter naming its tile.
inline constexpr std::size_t max_tile_kinds = 62;
// Descending once per turn for a million turns.
inline constexpr std::int64_t max_floor = 1'000'000;

// ---- actors and items ----------------------------------------------------------------------

// The use and drop menus letter items a to z.
inline constexpr std::int64_t max_capacity = 26;
// Hit points, power and defence: +20 hit points per level-up would need 50,000 level-ups.
// Keeps power + bonus and the level-up arithmetic far inside int.
inline constexpr std::int64_t max_stat = 1'000'000;
inline constexpr std::int64_t max_level = 10'000;
inline constexpr std::int64_t max_level_up_factor = 100'000;
inline constexpr std::int64_t max_xp = 1'000'000'000;
inline constexpr std::int64_t max_code_point = 0x10FFFF;
inline constexpr std::size_t max_name_bytes = 1024;

// ---- the message log -----------------------------------------------------------------------

// A long game logs about two messages every three turns: this is three million turns.
inline constexpr std::size_t max_messages = 2'000'000;
// A failure report logged in play can be long; no text of the game comes near this.
inline constexpr std::size_t max_message_bytes = 64u << 10;
// A message's count is an int; it stays at least 1.
inline constexpr std::int64_t max_message_count = 2'147'483'647;

}  // namespace save_limits
