#include "field_of_view.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// Slopes. The scan compares slopes of cells on different lines (k/i against m/j), and equal
// fractions are everywhere: which side of a tie a cell falls on is decided by the rounding
// errors of the double arithmetic libtcod does, and exact fractions disagree with it on about a
// quarter of all views (8,509 of 30,000 random ones). So a slope here is exactly the double
// libtcod holds, as a whole number of 2^-61 units, and every step rounds as IEEE doubles do on
// amd64 (SSE2): to 53 significant bits, ties to even. i386's x87 keeps wider intermediates and
// rounds differently, which is why libtcod's own views differ there; these cannot.
//
// Every slope used is 0 or at least 1/(2 * line) in size, 2^-9 for the longest line allowed
// (256 cells), so its double's last digit is at least one unit: the units hold it exactly.
// The largest, min_angle + half a cell, is below 2 (2^62 units).
using Slope = std::int64_t;
constexpr int unit_bits = 61;
constexpr int double_digits = 53;

// num / den rounded to 53 significant bits, ties to even (num >= 0, den > 0).
Slope round_quotient(std::uint64_t num, std::uint64_t den) {
  const std::uint64_t whole = num / den;
  const std::uint64_t rest = num % den;
  const int drop = std::max(0, static_cast<int>(std::bit_width(whole)) - double_digits);
  const std::uint64_t kept = whole >> drop;
  bool up = false;
  if (drop == 0) {
    up = 2 * rest > den || (2 * rest == den && (kept & 1) != 0);
  } else {
    const std::uint64_t dropped = whole & ((std::uint64_t{1} << drop) - 1);
    const std::uint64_t half = std::uint64_t{1} << (drop - 1);
    up = dropped > half || (dropped == half && (rest > 0 || (kept & 1) != 0));
  }
  return static_cast<Slope>((kept + (up ? 1 : 0)) << drop);
}

// An exact sum or product of slopes, rounded as the double operation that makes it.
Slope rounded(Slope exact) {
  return exact < 0 ? -round_quotient(static_cast<std::uint64_t>(-exact), 1)
                   : round_quotient(static_cast<std::uint64_t>(exact), 1);
}

// The slopes of the line `distance` cells from the viewer, whose cells each span 1/distance,
// cell k centred on k/distance.
class ScanLine {
 public:
  explicit ScanLine(int distance)
      : per_cell_{round_quotient(std::uint64_t{1} << unit_bits, static_cast<std::uint64_t>(distance))},
        half_{per_cell_ / 2} {}

  Slope centre(int cell) const { return rounded(cell * per_cell_); }
  Slope start(Slope centre) const { return rounded(centre - half_); }
  Slope end(Slope centre) const { return rounded(centre + half_); }

  // The first cell the scan looks at past min_angle: (min_angle + half) / per_cell, truncated.
  // The double quotient rounds up to the next whole number n + 1 when it lies within half the
  // spacing of doubles below n + 1 (2^(b - 53) for a quotient of b whole bits).
  int first_cell(Slope min_angle) const {
    const Slope sum = rounded(min_angle + half_);
    Slope whole = sum / per_cell_;
    const Slope short_of_next = per_cell_ - sum % per_cell_;
    const int whole_bits = static_cast<int>(std::bit_width(static_cast<std::uint64_t>(whole)));
    if (short_of_next != per_cell_ && short_of_next <= per_cell_ >> (double_digits + 1 - whole_bits)) ++whole;
    return static_cast<int>(whole);
  }

 private:
  Slope per_cell_;
  Slope half_;
};

// A span of slopes that an opaque cell of an earlier line hides.
struct Obstacle {
  Slope start;
  Slope end;
};

// One eighth of the view: lines step away from the viewer along one axis (rows for the vertical
// edge, columns for the horizontal one) and cells step along each line from the axis towards
// the diagonal, the diagonal included.
struct Octant {
  bool rows;
  int line_step;
  int cell_step;
};

class Shadowcaster {
 public:
  Shadowcaster(const Grid<bool>& transparent, int radius, bool light_walls, Grid<bool>& seen)
      : transparent_{transparent}, radius_{radius}, light_walls_{light_walls}, seen_{seen} {}

  void scan(int pov_x, int pov_y, const Octant& octant) {
    octant_ = octant;
    const int line0 = octant.rows ? pov_y : pov_x;
    const int cell0 = octant.rows ? pov_x : pov_y;
    const int lines = octant.rows ? transparent_.height() : transparent_.width();
    const int cells = octant.rows ? transparent_.width() : transparent_.height();
    obstacles_.clear();
    Slope min_angle = 0;
    for (int distance = 1;; ++distance) {
      const int line = line0 + distance * octant.line_step;
      if (line < 0 || line >= lines) return;
      const ScanLine slopes{distance};
      const std::size_t earlier = obstacles_.size();
      const int low = std::max(0, cell0 - distance);
      const int high = std::min(cells - 1, cell0 + distance);
      bool done = true;
      for (int k = slopes.first_cell(min_angle), cell = cell0 + k * octant.cell_step; low <= cell && cell <= high;
           ++k, cell += octant.cell_step) {
        const Slope centre = slopes.centre(k);
        const Slope start = slopes.start(centre);
        const Slope end = slopes.end(centre);
        const bool clear = at(transparent_, cell, line);
        bool extended = false;
        if (earlier > 0 && !sees_past(cell, line, earlier, {start, end}, centre, clear, extended)) continue;
        done = false;
        at(seen_, cell, line) = true;
        if (clear) continue;
        if (min_angle >= start) {
          min_angle = end;
          done = k == distance;  // the line's last cell: nothing is left to see
        } else if (!extended) {
          obstacles_.push_back({start, end});
        }
        if (!light_walls_) at(seen_, cell, line) = false;
      }
      if (done || distance == radius_) return;
    }
  }

 private:
  template <class T>
  T& at(Grid<T>& grid, int cell, int line) const {
    return octant_.rows ? grid(cell, line) : grid(line, cell);
  }
  bool at(const Grid<bool>& grid, int cell, int line) const {
    return octant_.rows ? grid(cell, line) : grid(line, cell);
  }
  // A cell of the line before that light passes through: seen, and transparent. Off the map
  // nothing is (libtcod reads outside its grid there; a viewer on the map's edge is the only
  // one who looks there).
  bool lets_light_through(int cell, int line) const {
    const int x = octant_.rows ? cell : line;
    const int y = octant_.rows ? line : cell;
    if (x < 0 || y < 0 || x >= transparent_.width() || y >= transparent_.height()) return false;
    return transparent_(x, y) && seen_(x, y);
  }

  // Whether the cell spanning `span` is seen past the obstacles of the earlier lines; an opaque
  // cell that touches one widens it and sets `extended` instead of becoming one of its own.
  bool sees_past(int cell, int line, std::size_t earlier, Obstacle span, Slope centre, bool clear, bool& extended) {
    const int behind = line - octant_.line_step;
    if (!lets_light_through(cell, behind) && !lets_light_through(cell - octant_.cell_step, behind)) return false;
    for (std::size_t i = 0; i < earlier;) {
      Obstacle& obstacle = obstacles_[i];
      ++i;
      if (span.start > obstacle.end || span.end < obstacle.start) continue;
      if (clear) {
        if (centre > obstacle.start && centre < obstacle.end) return false;
      } else if (span.start >= obstacle.start && span.end <= obstacle.end) {
        return false;
      } else {
        obstacle.start = std::min(obstacle.start, span.start);
        obstacle.end = std::max(obstacle.end, span.end);
        extended = true;
      }
      // libtcod's scan of the horizontal edges passes over the obstacle after each one a cell
      // touches (its loop steps twice there), and the vertical one does not; the view the game
      // has always shown is libtcod's, so the same obstacles are skipped.
      if (!octant_.rows) ++i;
    }
    return true;
  }

  const Grid<bool>& transparent_;
  int radius_;
  bool light_walls_;
  Grid<bool>& seen_;
  Octant octant_{};
  std::vector<Obstacle> obstacles_;
};

}  // namespace

Grid<bool> compute_fov(const Grid<bool>& transparent, int pov_x, int pov_y, int radius, bool light_walls) {
  const int width = transparent.width();
  const int height = transparent.height();
  if (width > fov_max_extent || height > fov_max_extent)
    throw std::invalid_argument("the map is too large for the field of view");
  if (pov_x < 0 || pov_y < 0 || pov_x >= width || pov_y >= height)
    throw std::invalid_argument("the viewer is off the map");
  Grid<bool> seen{width, height, false};
  seen(pov_x, pov_y) = true;
  Shadowcaster caster{transparent, radius, light_walls, seen};
  // The order is libtcod's: each octant sees through the cells the ones before it have lit.
  for (const auto& [dx, dy] : {std::pair{1, 1}, {1, -1}, {-1, 1}, {-1, -1}}) {
    caster.scan(pov_x, pov_y, {.rows = true, .line_step = dy, .cell_step = dx});
    caster.scan(pov_x, pov_y, {.rows = false, .line_step = dx, .cell_step = dy});
  }
  return seen;
}
