#include "dialogues/answer_keys.h"

#include "console/console.h"

std::optional<std::uint8_t> ReadAnswerKey(std::uint8_t first, std::uint8_t second, int column,
                                          int row) {
  for (;;) {
    if (column > 0) ConsoleGoto(column, row);
    const std::uint8_t key = UpperCase(ConsoleReadKey());
    if (ConsoleCancelled()) return std::nullopt;
    if (key == first || key == second) {
      // Line mode shows the answer after its question, and ends the question's line.
      ConsoleEcho(key);
      ConsoleEcho(Key::kEnter);
      return key;
    }
  }
}

bool WaitForKey() {
  ConsoleReadKey();
  return !ConsoleCancelled();
}
