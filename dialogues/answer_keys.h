// The small key readers that every question of the game shares.
#pragma once

#include <cstdint>
#include <optional>

// Upper-cases a key code the way every dialogue does: only "a" to "z" change.
constexpr std::uint8_t UpperCase(std::uint8_t code) {
  return code >= 'a' && code <= 'z' ? static_cast<std::uint8_t>(code - 'a' + 'A') : code;
}

// Reads key codes without echo, upper-cased, until one is `first` or `second`, and returns it;
// every other code is ignored. With a column and row the cursor is put there before each read.
// Nothing when the waits are cancelled.
std::optional<std::uint8_t> ReadAnswerKey(std::uint8_t first, std::uint8_t second, int column = 0,
                                          int row = 0);

// Waits for any key and drops it, as a message is dismissed: one code, so the scan code of an
// extended key stays queued. False when the waits are cancelled.
bool WaitForKey();
