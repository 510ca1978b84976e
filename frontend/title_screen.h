// The title screen: star border, bomb, two ships, title box and the menu of six items.
#pragma once

#include <cstdint>
#include <string_view>

// The highlighted menu item: 0 none (only at start), 1-5 and 10 the items, 11 leaving confirmed.
using MenuSelection = std::uint8_t;
inline constexpr MenuSelection kNoSelection = 0;
inline constexpr MenuSelection kExitItem = 10;
inline constexpr MenuSelection kLeaveConfirmed = 11;

struct MenuItem {
  MenuSelection value;    // the selection this item stands for
  std::string_view text;  // with its blanks, so the highlight is a bar
  int column;             // where the text starts
  int row;
};

inline constexpr MenuItem kMenuItems[] = {
    {1, " 1 Jugador  ", 35, 17}, {2, " 2 Jugadores  ", 34, 19}, {3, " Puntuaciones ", 34, 21},
    {4, " Ayuda  ", 37, 23},     {5, " Creditos ", 36, 25},     {kExitItem, " Salir  ", 37, 30},
};

// Draws the whole title screen into the ScreenBuffer (and blanks the console); the item whose
// value equals `highlight` is highlighted. Does not flush.
void DrawTitleScreen(MenuSelection highlight);
// Swaps the border between its two star patterns in the ScreenBuffer.
void AnimateBorder();
// Stores the text of menu item `value` (if it is one) highlighted or not.
void DrawMenuItem(MenuSelection value, bool highlighted);
