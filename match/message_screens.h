// The full-screen messages between and after turns: results, hand-over and play-again.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Each screen waits for a key; those that return a bool give false, and AskPlayAgain nothing,
// when the waits are cancelled.

// One-player results.
bool ShowPlayerBeatsMachine();
bool ShowMachineBeatsPlayer();
// Two-player result: `winner` is 1 or 2.
bool ShowPlayerBeatsPlayer(std::uint8_t winner);
// Between two turns: `finished` is the player who has just fired; stores the next player's
// number in the match screen's player box.
bool HandOverTurn(std::uint8_t finished);
// Asks whether to play another match (`players` 1 or 2 picks the wording); returns 'S' or 'N'.
std::optional<std::uint8_t> AskPlayAgain(std::uint8_t players);
// A box of the given lines (at most 70 characters each, code page 437), yellow on blue in the
// middle of a black console, then a wait for any key.
bool ShowMessageBox(std::initializer_list<std::string_view> lines);
// The same for lines counted at run time (a line for each broker tried, say).
bool ShowMessageLines(const std::vector<std::string>& lines);
