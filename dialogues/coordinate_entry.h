// Asking the player for one board cell, typed as a row letter and a column number ("A10").
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Converts a column text the way coordinate replies are read: leading blanks, an optional sign,
// then decimal digits or "$" and hexadecimal digits, and nothing after them. Empty: no value.
std::optional<long> ConvertNumber(std::string_view text);

// Asks on row 49 until the reply names a cell of the board, complaining on row 50 about bad
// replies; gives row 1-10 (A-J) and column 1-10. Leaves yellow on black set. False when the
// waits are cancelled, `row` and `column` then untouched.
bool ReadCoordinate(std::uint8_t& row, std::uint8_t& column);
