#pragma once
// The palette: every interface colour the game names. Code refers to these by name, never
// by repeating a triple, so this table is the one place that fixes the values.
#include <libtcod/color.h>

#include <array>

namespace color {
using Color = TCOD_ColorRGB;

inline constexpr Color white{255, 255, 255};
inline constexpr Color black{0, 0, 0};
inline constexpr Color red{255, 0, 0};

inline constexpr Color player_atk{224, 224, 224};
inline constexpr Color enemy_atk{255, 192, 192};
inline constexpr Color needs_target{63, 255, 255};
inline constexpr Color status_effect_applied{63, 255, 63};
inline constexpr Color descend{159, 63, 255};

inline constexpr Color player_die{255, 48, 48};
inline constexpr Color enemy_die{255, 160, 48};

inline constexpr Color invalid{255, 255, 0};
inline constexpr Color impossible{128, 128, 128};
inline constexpr Color error{255, 64, 64};

inline constexpr Color welcome_text{32, 160, 255};
inline constexpr Color health_recovered{0, 255, 0};

inline constexpr Color bar_text = white;
inline constexpr Color bar_filled{0, 96, 0};
inline constexpr Color bar_empty{64, 16, 16};

inline constexpr Color menu_title{255, 255, 63};
inline constexpr Color menu_text = white;

// Behind the text a search of the message history matched, which is drawn black on it.
inline constexpr Color search_match{255, 200, 0};

// How the game draws each entry, so that a check can walk every pair it draws.
enum class Use {
  message,     // text in the log, on black
  text,        // other text on black (titles, menu entries)
  bar,         // the background of part of the health bar, under bar_text
  background,  // behind text: black behind the log, panels and menus, white under the cursor
  frame,       // the area-targeting frame, drawn over the map
};

struct Named {
  const char* name;
  Color value;
  Use use;
  // A message colour that tells the player something the words alone do not say quickly
  // (who hit whom, who died, what an effect did), so it must stay apart from the others.
  bool meaningful = false;
};

inline constexpr std::array<Named, 21> entries{{
    {"white", white, Use::message, true},
    {"black", black, Use::background},
    {"red", red, Use::frame},
    {"player_atk", player_atk, Use::message, true},
    {"enemy_atk", enemy_atk, Use::message, true},
    {"needs_target", needs_target, Use::message, true},
    {"status_effect_applied", status_effect_applied, Use::message, true},
    {"descend", descend, Use::message, true},
    {"player_die", player_die, Use::message, true},
    {"enemy_die", enemy_die, Use::message, true},
    {"invalid", invalid, Use::message, true},
    {"impossible", impossible, Use::message, true},
    {"error", error, Use::message},
    {"welcome_text", welcome_text, Use::message, true},
    {"health_recovered", health_recovered, Use::message, true},
    {"bar_text", bar_text, Use::text},
    {"bar_filled", bar_filled, Use::bar},
    {"bar_empty", bar_empty, Use::bar},
    {"menu_title", menu_title, Use::text},
    {"menu_text", menu_text, Use::text},
    {"search_match", search_match, Use::background},
}};
}  // namespace color
