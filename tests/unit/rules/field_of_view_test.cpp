// The field of view against its reference, libtcod's FOV_RESTRICTIVE as computed on this machine:
// cell for cell, on the floors of the seed catalogue and on random maps.
#include "field_of_view.hpp"

#include <gtest/gtest.h>
#include <libtcod/fov.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine.hpp"
#include "game_map.hpp"
#include "grid.hpp"
#include "seed_catalogue.hpp"

namespace {

using Rows = std::vector<std::string>;

// libtcod's own field of view over the same transparency, the reference.
class Reference {
 public:
  explicit Reference(const Grid<bool>& transparent)
      : map_{TCOD_map_new(transparent.width(), transparent.height()), &TCOD_map_delete} {
    for (int y = 0; y < transparent.height(); ++y) {
      for (int x = 0; x < transparent.width(); ++x) TCOD_map_set_properties(map_.get(), x, y, transparent(x, y), true);
    }
  }
  Grid<bool> view(int x, int y, int radius, bool light_walls) {
    EXPECT_EQ(TCOD_map_compute_fov(map_.get(), x, y, radius, light_walls, FOV_RESTRICTIVE), TCOD_E_OK);
    Grid<bool> seen{map_->width, map_->height, false};
    for (int cy = 0; cy < map_->height; ++cy) {
      for (int cx = 0; cx < map_->width; ++cx) seen(cx, cy) = TCOD_map_is_in_fov(map_.get(), cx, cy);
    }
    return seen;
  }

 private:
  std::unique_ptr<TCOD_Map, decltype(&TCOD_map_delete)> map_;
};

Grid<bool> transparency_of(const GameMap& map) {
  Grid<bool> transparent{map.width, map.height, false};
  for (int y = 0; y < map.height; ++y) {
    for (int x = 0; x < map.width; ++x) transparent(x, y) = map.tiles(x, y).transparent;
  }
  return transparent;
}

int differences(const Grid<bool>& a, const Grid<bool>& b) {
  int count = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) count += a(x, y) != b(x, y) ? 1 : 0;
  }
  return count;
}

// A map drawn as text: '#' opaque, anything else transparent, '@' the viewer.
struct Drawn {
  explicit Drawn(const Rows& rows)
      : transparent{static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), true} {
    for (int y = 0; y < transparent.height(); ++y) {
      for (int x = 0; x < transparent.width(); ++x) {
        transparent(x, y) = rows[y][x] != '#';
        if (rows[y][x] == '@') viewer = {x, y};
      }
    }
  }
  // The view as text: '@' the viewer, '#' and '.' the opaque and transparent cells seen.
  Rows text_of(const Grid<bool>& seen) const {
    Rows rows(transparent.height(), std::string(transparent.width(), ' '));
    for (int y = 0; y < transparent.height(); ++y) {
      for (int x = 0; x < transparent.width(); ++x) {
        if (seen(x, y)) rows[y][x] = std::pair{x, y} == viewer ? '@' : transparent(x, y) ? '.' : '#';
      }
    }
    return rows;
  }
  Grid<bool> transparent;
  std::pair<int, int> viewer{0, 0};
};

// The game's call, radius 8 with walls lit, from every tile the player could stand on, on every
// floor of the catalogue.
TEST(FieldOfView, EqualsLibtcodFromEveryWalkableTileOfTheSeedCatalogue) {
  for_each_catalogue_floor([](std::uint64_t seed, int depth, Engine& engine) {
    SCOPED_TRACE(testing::Message() << "seed " << seed << " floor " << depth);
    const GameMap& map = *engine.game_map;
    const Grid<bool> transparent = transparency_of(map);
    Reference reference{transparent};
    int places = 0;
    for (int y = 0; y < map.height; ++y) {
      for (int x = 0; x < map.width; ++x) {
        if (!map.tiles(x, y).walkable) continue;
        // libtcod reads outside its grid for a viewer on the edge; the floors keep walls there.
        ASSERT_TRUE(x > 0 && y > 0 && x < map.width - 1 && y < map.height - 1) << x << "," << y;
        ++places;
        EXPECT_EQ(differences(compute_fov(transparent, x, y, 8, true), reference.view(x, y, 8, true)), 0)
            << "from " << x << "," << y;
      }
    }
    EXPECT_GT(places, 100);
  });
}

// Opaque cells the reference can hold as obstacles: one per six cells and more of the map. A
// view that could meet more would overrun its buffer, and is not compared.
bool reference_can_hold(const Grid<bool>& transparent, int x, int y, int radius) {
  const int reach = radius > 0 ? radius : transparent.width() + transparent.height();
  int opaque = 0;
  for (int cy = std::max(0, y - reach); cy <= std::min(transparent.height() - 1, y + reach); ++cy) {
    for (int cx = std::max(0, x - reach); cx <= std::min(transparent.width() - 1, x + reach); ++cx)
      opaque += transparent(cx, cy) ? 0 : 1;
  }
  return opaque <= transparent.width() * transparent.height() / 7;
}

TEST(FieldOfView, EqualsLibtcodOnRandomMapsRadiiAndViewers) {
  std::mt19937_64 rng{20260103};
  int compared = 0;
  int drawn = 0;
  for (int trial = 0; trial < 1200; ++trial) {
    const int width = 3 + static_cast<int>(rng() % 78);
    const int height = 3 + static_cast<int>(rng() % 58);
    const int opaque_per_mille = static_cast<int>(rng() % 600);
    Grid<bool> transparent{width, height, true};
    for (bool& cell : transparent) cell = static_cast<int>(rng() % 1000) >= opaque_per_mille;
    Reference reference{transparent};
    for (int view = 0; view < 16; ++view) {
      // Off the edge, where the reference reads outside its grid.
      const int x = 1 + static_cast<int>(rng() % (width - 2));
      const int y = 1 + static_cast<int>(rng() % (height - 2));
      const int radius = static_cast<int>(rng() % 24) - 2;  // 0 and below: no limit
      const bool light_walls = rng() % 2 == 0;
      ++drawn;
      if (!reference_can_hold(transparent, x, y, radius)) continue;
      ++compared;
      ASSERT_EQ(
          differences(compute_fov(transparent, x, y, radius, light_walls), reference.view(x, y, radius, light_walls)),
          0)
          << width << "x" << height << " from " << x << "," << y << " radius " << radius << " walls lit " << light_walls
          << " trial " << trial;
    }
  }
  EXPECT_GT(compared, drawn / 2) << "too few views fit the reference's buffer to mean much";
}

// The longest lines the slopes hold exactly: views without a limit across the largest map.
TEST(FieldOfView, EqualsLibtcodAcrossTheLargestMap) {
  std::mt19937_64 rng{257};
  Grid<bool> transparent{fov_max_extent, fov_max_extent, true};
  for (bool& cell : transparent) cell = rng() % 100 >= 3;
  Reference reference{transparent};
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{1, 1}, {128, 128}, {255, 3}, {40, 255}}) {
    for (const bool light_walls : {true, false}) {
      ASSERT_TRUE(reference_can_hold(transparent, x, y, 0));
      EXPECT_EQ(differences(compute_fov(transparent, x, y, 0, light_walls), reference.view(x, y, 0, light_walls)), 0)
          << "from " << x << "," << y << " walls lit " << light_walls;
    }
  }
}

// Small maps where a plainer formulation parts from the reference; each view is libtcod's.
TEST(FieldOfView, KeepsTheReferencesTiesAndSkips) {
  struct Case {
    const char* what;
    Rows map;
    Rows seen;
  };
  const std::vector<Case> cases{
      {"one pillar beside the viewer: (6, 4) and (10, 4) peek past it only by the rounding of fifths",
       {
           "...........",
           "...........",
           "...........",
           "...........",
           "...........",
           "...........",
           "...........",
           "...........",
           "........#..",
           "........@..",
           "...........",
       },
       {
           "           ",
           ".....      ",
           ".....      ",
           "......     ",
           ".......   .",
           ".......   .",
           ".......   .",
           "........ ..",
           "........#..",
           "........@..",
           "...........",
       }},
      {"after touching (5, 6) the scan of the horizontal edge passes over the next obstacle, so (6, 7) is seen",
       {
           ".........",
           ".........",
           ".@.......",
           "...#.....",
           ".........",
           ".........",
           ".....##..",
           ".........",
           ".........",
       },
       {
           ".........",
           ".........",
           ".@.......",
           "...# ....",
           "....     ",
           "......   ",
           ".....##  ",
           ".......  ",
           ".......  ",
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Drawn drawn{c.map};
    const auto [x, y] = drawn.viewer;
    Reference reference{drawn.transparent};
    const Grid<bool> seen = compute_fov(drawn.transparent, x, y, 8, true);
    EXPECT_EQ(drawn.text_of(reference.view(x, y, 8, true)), c.seen) << "the drawing is not libtcod's view";
    EXPECT_EQ(drawn.text_of(seen), c.seen);
  }
}

// What the player sees from every walkable tile of the catalogue's floors, as digests: the
// cross-builds (scripts/cross-check.sh) print the same lines and compare them with this file.
// After a deliberate change, rewrite it with
//   VELKARAN_UPDATE_GOLDEN=1 ./velkaran_tests --gtest_filter='FieldOfView.CatalogueViews'
TEST(FieldOfView, CatalogueViews) {
  const std::string views = catalogue_views();
  const auto golden = std::filesystem::path{__FILE__}.parent_path() / "golden" / "catalogue_views.txt";
  const char* update = std::getenv("VELKARAN_UPDATE_GOLDEN");
  if (update && std::string{update} == "1") {
    std::ofstream{golden, std::ios::binary} << views;
    GTEST_SKIP() << "rewrote " << golden;
  }
  std::ifstream in{golden, std::ios::binary};
  ASSERT_TRUE(in) << "missing " << golden << "; create it with VELKARAN_UPDATE_GOLDEN=1";
  std::ostringstream stored;
  stored << in.rdbuf();
  EXPECT_EQ(views, stored.str());
}

TEST(FieldOfView, RefusesAViewerOffTheMapAndAMapTooLarge) {
  const Grid<bool> open{10, 5, true};
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{-1, 0}, {0, -1}, {10, 0}, {0, 5}}) {
    EXPECT_THROW(compute_fov(open, x, y, 8, true), std::invalid_argument) << x << "," << y;
  }
  EXPECT_THROW(compute_fov(Grid<bool>{fov_max_extent + 1, 3, true}, 1, 1, 8, true), std::invalid_argument);
  EXPECT_THROW(compute_fov(Grid<bool>{3, fov_max_extent + 1, true}, 1, 1, 8, true), std::invalid_argument);
  // The largest map takes a view to its far corner.
  const Grid<bool> largest{fov_max_extent, fov_max_extent, true};
  EXPECT_TRUE(compute_fov(largest, 0, 0, 0, true)(fov_max_extent - 1, fov_max_extent - 1));
}

}  // namespace
