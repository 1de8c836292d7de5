#pragma once

#include <initializer_list>

#include "gui/GUIComponent.h"

// Draws the panels as the "Settings" window does: each in a tree node of its name.
void draw_in_tree_nodes(std::initializer_list<GUIComponent*> panels);
