// The main menu: the program's outermost loop over the title screen.
#pragma once

#include <functional>

#include "frontend/title_screen.h"

// Runs the menu in the 80 x 50 mode until leaving is confirmed, then restores 80 x 25.
void MainMenu();
// MainMenu with `opening` run in the 80 x 50 mode before the title screen first shows.
void MainMenuAfter(const std::function<void()>& opening);
// Move the highlight around the ring 1, 2, 3, 4, 5, 10 and store both changed items.
void MoveSelectionUp(MenuSelection& selection);
void MoveSelectionDown(MenuSelection& selection);
// Runs the selected item; only the exit dialog changes the selection.
void ActivateSelection(MenuSelection& selection);
