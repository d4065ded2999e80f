#pragma once
// The seed catalogue: the first floors of a few seeds, made as a new game makes them, drawn as
// text, and what the player sees on them. Any change to how floors are made or seen shows up in
// it, on whatever machine it is printed.
#include <cstdint>
#include <functional>
#include <string>

class Engine;
class GameMap;

// Makes each floor of the catalogue in turn, seeds 1 to 5 and the largest, floors 1 to 3 of
// each, every one as the first floor of a new game of that seed, and hands its engine to
// `visit` (the floor is engine.game_map).
void for_each_catalogue_floor(const std::function<void(std::uint64_t seed, int depth, Engine& engine)>& visit);

// One character per tile: '#' wall, '.' floor, '>' stairs, and entity glyphs on top.
std::string floor_as_text(const GameMap& map);

// The whole catalogue: a "seed S floor D" line, then the floor as text, for each floor.
std::string seed_catalogue();

// For each floor of the catalogue, one line of what the player sees from every walkable tile
// (Engine::update_fov): how many places, how many tiles seen in all, and a digest of exactly
// which (FNV-1a, 64 bits, over the visible grids in turn).
std::string catalogue_views();
