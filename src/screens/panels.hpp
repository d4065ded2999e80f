#pragma once
// What the modal panels over the game draw with, and the letter keys their lists are read by.
#include <libtcod/console.h>

#include <string>

#include "event.hpp"

class Actor;

// Where the modal panels go: on the half of the screen the player is not on.
int panel_x(const Actor& player);
// A titled, cleared panel in white on black, as every menu draws it.
void draw_panel(TCOD_Console& console, int x, int y, int width, int height, const std::string& title);
// A line of a panel. Keeps the colours already in the cells and is not clipped to the panel:
// a name longer than the panel runs over its border rather than being cut.
void print_line(TCOD_Console& console, int x, int y, const std::string& text);
// The letter key's place in the alphabet, a being 0; -1 for every other key.
int letter_index(Key key);
