/*
 * Models a deed as an object that holds its actor and whatever else it needs, and takes effect
 * when perform is called. Two intermediate shapes carry shared data: ItemAction adds an item and a
 * target tile, ActionWithDirection an offset from the actor. Concrete deeds mostly differ in
 * perform alone.
 */
#pragma once
// One deed of one actor, resolved at once. A refusal throws Impossible before anything changes.
#include <optional>
#include <utility>

class Actor;
class Engine;
class Entity;
class Item;

class Action {
 public:
  explicit Action(Actor& entity) : entity{entity} {}
  virtual ~Action() = default;
  Action(const Action&) = delete;
  Action& operator=(const Action&) = delete;

  virtual void perform() = 0;

  Engine& engine() const;

  // Held by reference and not owned: the actor must outlive the action.
  Actor& entity;
};

class PickupAction : public Action {
 public:
  using Action::Action;
  void perform() override;
};

class ItemAction : public Action {
 public:
  // Without a target the action aims at the actor's tile as it is now.
  ItemAction(Actor& entity, Item& item, std::optional<std::pair<int, int>> target_xy = std::nullopt);
  void perform() override;

  Actor* target_actor() const;

  Item& item;
  // Fixed at construction, so it does not follow an actor that moves before perform.
  std::pair<int, int> target_xy;
};

class DropItem : public ItemAction {
 public:
  // Passes no target, and dropping does not read one.
  DropItem(Actor& entity, Item& item) : ItemAction{entity, item} {}
  void perform() override;
};

class EquipAction : public Action {
 public:
  EquipAction(Actor& entity, Item& item) : Action{entity}, item{item} {}
  void perform() override;

  Item& item;
};

class WaitAction : public Action {
 public:
  using Action::Action;
  // Changes nothing and is never refused.
  void perform() override {}
};

class TakeStairsAction : public Action {
 public:
  using Action::Action;
  void perform() override;
};

class ActionWithDirection : public Action {
 public:
  ActionWithDirection(Actor& entity, int dx, int dy) : Action{entity}, dx{dx}, dy{dy} {}

  std::pair<int, int> dest_xy() const;
  Entity* blocking_entity() const;
  Actor* target_actor() const;

  // An offset, not a position: dest_xy adds it to the actor's tile at each call.
  int dx;
  int dy;
};

class MeleeAction : public ActionWithDirection {
 public:
  using ActionWithDirection::ActionWithDirection;
  void perform() override;
};

class MovementAction : public ActionWithDirection {
 public:
  using ActionWithDirection::ActionWithDirection;
  void perform() override;
};

class BumpAction : public ActionWithDirection {
 public:
  using ActionWithDirection::ActionWithDirection;
  void perform() override;
};
