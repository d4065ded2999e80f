#pragma once

// Drawing layers: a floor draws its entities in ascending order, so a higher layer covers a lower one.
enum class RenderOrder { CORPSE = 1, ITEM = 2, ACTOR = 3 };
