#pragma once
// The save payload's format: its name, its versions and the digit tables its strings use, shared
// by the writer and the readers. Included only by the save layer's own files.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string_view>

#include "save_limits.hpp"

// The payload is one JSON document:
//
//   {"format": "velkaran-save", "version": 3,
//    "engine": {"player": <entity id>, "mouse_location": [x, y],
//               "game_world": {"map_width": ..., ..., "current_floor": n},
//               "game_map": {"width": w, "height": h, "downstairs_location": [x, y],
//                            "tiles": {"palette": [<tile>, ...], "cells": "0011..."},
//                            "visible": "06f0...", "explored": "0ff8...",
//                            "entities": [{"id": 0, "kind": "Actor", ...}, ...]},
//               "message_log": {"texts": ["Hello and welcome...", ...], "colors": [[r, g, b], ...],
//                               "entries": [[text, color], ...], "messages": [entry, entry, -count, ...]},
//               "turn": n, "started": 1797400000, "kills": {"Kobold": 3, "Imp": 1},
//               "seed": "0x0123456789abcdef", "recording": "velkaran-....rec"}}
//
// "started" is when the game began (seconds since 1970, UTC) and "kills" counts the monsters that
// died in it by name. "seed" is there only for a game whose seed the player chose, "recording" only for a game that
// is being recorded (the file name, in the recordings folder beside the save).
//
// Grids are row-major (index y * width + x), like Grid itself. Only the floor entities carry ids;
// items in an inventory are nested in their carrier's record, and equipment slots name an index
// into that list, so an equipped item can only ever be one its owner carries. Back links
// (parents, an AI's actor, the floor's and world's engine) are not stored: they follow from
// where a record sits and are rebuilt on load.
//
// A long game's log holds hundreds of thousands of messages drawn from a few hundred texts, so
// each text and colour is stored once, each (text, colour) pair that occurs is an entry, and each
// message is the number of its entry, followed by minus its count when it was counted more than
// once: [0, 3, 3, -2] is entry 0, then entry 3, then entry 3 counted twice.
//
// A tile cell is one character naming its place in the palette: 0-9, then A-Z, then a-z; the
// visible and explored flags go four cells to a hexadecimal digit. A short string costs the
// reader far less than an array of numbers.
//
// Older saves still load: version 4 had no start time or kill counts (its games show neither in
// their records), version 3 had no turn, seed or recording (its games count turns from
// the load, and are recorded from there), version 2 wrote the cells as an array of palette numbers and the flags
// as one '0' or '1' a cell, and version 1 also stored every message whole ({"plain_text": ...,
// "fg": [r, g, b], "count": n}).

namespace save_format {

namespace limits = save_limits;
// Written with the fields in the order they are set, for readable saves; read into a document
// whose objects are sorted maps, so that a file with many fields costs no more than log time each.
using OrderedJson = nlohmann::ordered_json;
using Json = nlohmann::json;

inline constexpr const char* format_name = "velkaran-save";
inline constexpr std::int64_t format_version = 5;
inline constexpr std::int64_t turn_seed_recording_version = 4;
inline constexpr std::int64_t unnumbered_turns_version = 3;
inline constexpr std::int64_t numbered_cells_version = 2;
inline constexpr std::int64_t whole_messages_version = 1;

inline constexpr std::string_view hex_digits = "0123456789abcdef";

// The characters that name palette entries in a cell string, in order.
inline constexpr std::string_view cell_digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
static_assert(cell_digits.size() == save_limits::max_tile_kinds);

}  // namespace save_format
