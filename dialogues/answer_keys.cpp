/*
 * Reads single key codes for the dialogues and reports a cancelled wait apart from any key.
 */
#include "dialogues/answer_keys.h"

#include "console/console.h"

std::optional<std::uint8_t> ReadAnswerKey(std::uint8_t first, std::uint8_t second, int column,
                                          int row) {
  for (;;) {
    if (column > 0) ConsoleGoto(column, row);
    const std::uint8_t key = UpperCase(ConsoleReadKey());
    // Tested before the comparison, so a cancelled read never counts as an answer.
    if (ConsoleCancelled()) return std::nullopt;
    if (key == first || key == second) return key;
  }
}

bool WaitForKey() {
  ConsoleReadKey();
  return !ConsoleCancelled();
}
