#pragma once
// What a viewer sees of a floor: restrictive precise angle shadowcasting, the field of view the
// game has always shown (libtcod's FOV_RESTRICTIVE), computed in integers so that every machine
// sees the same cells.
#include "grid.hpp"

// The largest width or height compute_fov takes: its slopes keep their exact value only for
// scan lines up to this far from the viewer.
inline constexpr int fov_max_extent = 257;

// The cells seen from (pov_x, pov_y) over a map whose cells are `transparent` or not: the viewer's
// own cell and every cell a scan reaches within `radius` cells along each axis (a square; a radius
// of 0 or less has no limit). Opaque cells that block the view are seen only with `light_walls`.
// Throws std::invalid_argument for a viewer off the map or a map larger than fov_max_extent.
Grid<bool> compute_fov(const Grid<bool>& transparent, int pov_x, int pov_y, int radius, bool light_walls);
