#pragma once
// Least-cost routes over a grid of movement costs: how monsters find their way to the player.
#include <cstdint>
#include <utility>
#include <vector>

#include "grid.hpp"

// Cost of entering each tile: 0 = never entered; otherwise the multiplier of the step cost.
// Negative values are treated like 0 (never entered).
using CostGrid = Grid<std::int8_t>;

// Least-cost 8-neighbour path from `start` to `goal`: cardinal step costs 2, diagonal 3, each
// multiplied by the cost cell of the tile entered; cells holding 0 are never entered.
// Returns the tiles after `start`, first step first, ending at `goal`; empty when the goal
// cannot be reached or is the start. The start's own cost does not matter (it is never entered).
// A start or goal outside the grid gives an empty path. Among equally cheap paths the choice is
// deterministic: the same grid and endpoints always give the same path.
std::vector<std::pair<int, int>> find_path(const CostGrid& cost, std::pair<int, int> start, std::pair<int, int> goal);
