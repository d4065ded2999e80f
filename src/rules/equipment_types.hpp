/*
 * Separates weapons from armor, with values starting at 1, not 0.
 */
#pragma once

enum class EquipmentType { WEAPON = 1, ARMOR = 2 };
