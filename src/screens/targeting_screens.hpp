#pragma once
// The map cursor that picks an item's target: a single one, or the centre of an area.
#include <memory>
#include <utility>

#include "item_use.hpp"
#include "select_index_screen.hpp"

class SingleRangedAttackHandler : public SelectIndexHandler {
 public:
  SingleRangedAttackHandler(std::shared_ptr<Engine> engine, TargetCallback callback)
      : SelectIndexHandler{std::move(engine)}, callback{std::move(callback)} {}
  ActionOrHandler on_index_selected(int x, int y) override;

  TargetCallback callback;
};

class AreaRangedAttackHandler : public SelectIndexHandler {
 public:
  AreaRangedAttackHandler(std::shared_ptr<Engine> engine, int radius, TargetCallback callback)
      : SelectIndexHandler{std::move(engine)}, radius{radius}, callback{std::move(callback)} {}
  void on_render(TCOD_Console& console) override;
  ActionOrHandler on_index_selected(int x, int y) override;

  int radius;
  TargetCallback callback;
};
