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
// Compressed streams in one file: the game writes one; a few concatenated ones still read.
inline constexpr std::size_t max_streams = 16;
// Memory a stream's decoder may ask for, checked against its header before anything is
// allocated. The game writes LZMA2 preset 6, whose 8 MiB dictionary needs about 9 MiB to decode;
// this leaves room for presets up to 7 (16 MiB), and no more.
inline constexpr std::uint64_t max_decoder_bytes = 24u << 20;
// Bytes of JSON after decompression: the longest log allowed below takes about 20 MiB.
inline constexpr std::size_t max_payload_bytes = 32u << 20;
// What the document read from the payload may hold, counted as it is read (values, texts and
// keys at what they cost in memory), apart from the message references below. A floor and its
// entities take well under 2 MiB; the message texts are each stored once.
inline constexpr std::size_t max_document_bytes = 32u << 20;
// Bytes of the payload between two things the parser reports (a value, a key, a bracket): one
// token and what separates it. The longest a game writes is a message text with every byte
// written as a \uXXXX escape; a longer token is refused as soon as it passes this, before the
// parser has gathered and copied it whole.
inline constexpr std::size_t max_token_bytes = 6 * (64u << 10) + 4096;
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
// Turns of one game: a thousand years of one turn a second.
inline constexpr std::int64_t max_turn = std::int64_t{1} << 45;
// A recording's file name: the game's names are about 40 bytes.
inline constexpr std::size_t max_recording_name_bytes = 128;
// When a game began: seconds since 1970, up to the year 9999 (what a date in a record can show).
inline constexpr std::int64_t max_start_time = 253'402'300'799;
// Kinds of monster a game's kill count names (the game has three), and the count of each: one
// a turn for all the turns a game may last.
inline constexpr std::size_t max_kill_kinds = 64;
inline constexpr std::int64_t max_kills = max_turn;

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
static_assert(max_token_bytes >= 6 * max_message_bytes + 2, "a text of the longest message must fit in a token");
// What one message may cost once loaded beyond its text, which the log holds once however many
// messages name it: the message in the log, and the reader's record and number of it. The
// reader checks at build time that its real cost is within this.
inline constexpr std::size_t loaded_message_bytes = 56;
// What a loaded game may cost, counted while the save is read and before anything is built:
// the document (each distinct text once) and loaded_message_bytes for each message, whatever
// text it names. The longest log allowed costs 107 MiB of it, and the largest floor beside it
// about 2 MiB; a file that would cost more is refused as it is read.
inline constexpr std::size_t max_loaded_bytes = 128u << 20;
// A message's count is an int; it stays at least 1.
inline constexpr std::int64_t max_message_count = 2'147'483'647;

}  // namespace save_limits
