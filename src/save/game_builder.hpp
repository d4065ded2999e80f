#pragma once
// The game built from records known good: the entities, the floor, the world and the log.
#include <memory>

#include "save_records.hpp"

#include "random.hpp"

class Engine;
class Fighter;

namespace save_format {

// Sets a fighter's hit points as stored, bypassing play's rules (which would kill at 0); only
// the codec, a friend of Fighter, can provide it.
using RestoreHp = void (*)(Fighter&, int);

// The engine of `record`, which is left moved from; seeded `fresh` unless the record holds a seed.
std::shared_ptr<Engine> build_game(EngineRecord& record, GameSeed fresh, RestoreHp restore_hp);

}  // namespace save_format
