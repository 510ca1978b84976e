// The full-screen messages between and after turns: results, hand-over and play-again.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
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
// A box of the given lines (code page 437, printable), yellow on blue in the middle of a black
// console from row 22, drawn by DrawTextBox with a blank row above and below the text, then a
// wait for any key.
bool ShowMessageBox(std::initializer_list<std::string_view> lines);
// The same for lines counted at run time (a line for each broker tried, say).
bool ShowMessageLines(const std::vector<std::string>& lines);

// The box of the network's screens, in the current colours: a row of asterisks, each line between
// an asterisk and three blanks on either side, a row of asterisks; with `blankRows`, a row of
// blanks between the asterisks before and after the text. It is `minWidth` columns wide, wider
// for a longer line, in the middle of the screen, and never wider than the screen: a line too
// long for the inside is wrapped at its blanks, a word too long for a line cut. It starts on row
// `top`, higher when it would pass row 49. Gives the row after the box.
int DrawTextBox(int top, std::size_t minWidth, bool blankRows,
                std::span<const std::string_view> lines);

// `text` cut into lines of at most `width` characters (at least 1) at its blanks, which are
// dropped there; a word longer than `width` is cut at `width`. Empty text is one empty line.
std::vector<std::string> WrapWords(std::string_view text, std::size_t width);
