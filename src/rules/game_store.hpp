#pragma once
// Where games are kept, which the rules cannot name: the program writes them to the disk, a
// recording notes each save and removal as it writes them, a replay answers them from what was
// recorded. The program gives every engine it makes or loads one; it is all the rules ask of the
// layers above them.
#include <string>

class Engine;

class GameStore {
 public:
  virtual ~GameStore() = default;
  // Writes the whole game to `filename`; throws on failure, leaving an old save as it was.
  virtual void save(const Engine& engine, const std::string& filename) = 0;
  // Deletes the save `filename` if there is one; throws when it stays.
  virtual void remove_save(const std::string& filename) = 0;
};
