#pragma once
// The palette: every interface colour the game names. Code refers to these by name, never
// by repeating a triple, so this table is the one place that fixes the values.
#include <libtcod/color.h>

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
}  // namespace color
