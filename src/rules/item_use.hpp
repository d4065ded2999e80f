#pragma once
// What choosing an item to use leads to, as the rules hand it to the screens: the item's action
// at once, or a tile to ask the player for first. The consumables make these (Consumable::get_action).
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

class Action;

// The action an item takes once the player has picked the tile it aims at.
using TargetCallback = std::function<std::unique_ptr<Action>(std::pair<int, int>)>;

// An item that asks the player for a tile before it acts: one creature's, or the centre of an
// area of `radius`. The screens show the cursor it asks for.
struct TargetRequest {
  std::optional<int> radius;  // none: a single target
  TargetCallback act;         // what the item does at the tile chosen
};

// What using an item leads to: its action at once, or a target to ask for first.
using ItemUse = std::variant<std::unique_ptr<Action>, TargetRequest>;
