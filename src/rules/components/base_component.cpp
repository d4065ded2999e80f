/*
 * Both lookups dereference parent, so it must be set first.
 */
#include "components/base_component.hpp"

#include "entity.hpp"
#include "game_map.hpp"

GameMap& BaseComponent::gamemap() const { return parent->gamemap(); }

Engine& BaseComponent::engine() const { return gamemap().engine; }
