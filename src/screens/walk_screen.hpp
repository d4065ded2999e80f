#pragma once
// The walks: explore, travel to the way down, a click's travel.
#include <chrono>
#include <memory>

#include "event_handler.hpp"
#include "player_knowledge.hpp"
#include "walk.hpp"

// The screen of a walk in progress (explore, travel to the way down, a click's travel): the
// main screen, on which each tick of the walk's pace takes one ordinary step (a turn, the enemy
// phase, a new field of view) and any key or click ends the walk without being acted on.
class WalkHandler : public EventHandler {
 public:
  // The pause between two steps: short, but long enough to see each step drawn.
  static constexpr std::chrono::milliseconds pace{50};

  WalkHandler(std::shared_ptr<Engine> engine, Walk walk);
  HandlerPtr handle_events(const Event& event) override;

 private:
  HandlerPtr step();
  HandlerPtr stop(const WalkStop& why);

  Walk walk_;
  PlayerKnowledge before_;  // what the player knew before the next step
};
