#include "dialogues/coordinate_entry.h"

#include <limits>
#include <string>

#include "board/match_screen.h"
#include "console/console.h"
#include "console/screen_buffer.h"
#include "dialogues/answer_keys.h"
#include "rules/fleet_model.h"

namespace {

constexpr std::size_t kReplyLength = 3;  // a row letter and up to two digits
constexpr std::string_view kQuestion = "Meta las coordenadas (Ejemplo: A10): ";
constexpr std::string_view kComplaint = " es una coordenada erronea...";

// The value of a digit in `base` (10 or 16, letters in either case), or -1 when it is none.
int DigitValue(char c, int base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Blanks the row from column 1 and leaves the cursor there.
void BlankRow(int row) {
  ConsoleGoto(1, row);
  ConsoleClearLineEnd();
}

// Asks until the reply is not empty; Enter alone asks again at once, with no complaint. Empty
// only when the waits are cancelled.
std::string AskReply() {
  std::string reply;
  while (reply.empty() && !ConsoleCancelled()) {
    BlankRow(kQuestionRow);
    ConsoleWrite(kQuestion);
    ConsoleAsk(kQuestion);
    reply = ConsoleReadLine(kReplyLength);
  }
  return reply;
}

// Shows the reply as typed with the complaint after it, and waits for a key to dismiss it.
void Complain(const std::string& reply) {
  ConsoleGoto(1, kAnswerRow);
  ConsoleWrite(reply);
  ConsoleWrite(kComplaint);
  ConsoleSay(reply + std::string(kComplaint));
  // Line mode asks again at once: the complaint is a line of its own, no screen to read.
  if (ConsoleLineMode()) return;
  // One code, as every dismissal reads: an arrow's scan code stays and is read next as the
  // character of that number (Up types an "H"), the way the keyboard has always behaved here.
  ConsoleReadKey();
}

}  // namespace

std::optional<long> ConvertNumber(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  int base = 10;
  if (at < text.size() && text[at] == '$') {
    base = 16;
    ++at;
  }
  if (at == text.size()) return std::nullopt;  // no digit at all

  // The magnitude is built unsigned and checked against the largest the sign allows, so that
  // any run of digits, however long, ends in a value or a refusal and never overflows.
  constexpr unsigned long kMaxPositive = std::numeric_limits<long>::max();
  const unsigned long limit = negative ? kMaxPositive + 1 : kMaxPositive;
  unsigned long magnitude = 0;
  for (; at < text.size(); ++at) {
    const int digit = DigitValue(text[at], base);
    if (digit < 0) return std::nullopt;  // anything but a digit after the number
    const auto value = static_cast<unsigned long>(digit);
    if (magnitude > (limit - value) / static_cast<unsigned long>(base)) return std::nullopt;
    magnitude = magnitude * static_cast<unsigned long>(base) + value;
  }
  if (!negative) return static_cast<long>(magnitude);
  // -(magnitude - 1) - 1 reaches the most negative long without overflowing on the way.
  return magnitude == 0 ? 0L : -static_cast<long>(magnitude - 1) - 1;
}

bool ReadCoordinate(std::uint8_t& row, std::uint8_t& column) {
  SetColor(MakeColor(14, 0));
  for (;;) {
    BlankRow(kAnswerRow);  // removes an earlier complaint or the caller's last message
    const std::string reply = AskReply();
    if (reply.empty()) return false;
    const std::optional<long> number = ConvertNumber(std::string_view(reply).substr(1));
    const std::uint8_t letter = UpperCase(static_cast<std::uint8_t>(reply[0]));
    if (number && letter >= 'A' && letter <= 'J' && *number >= 1 && *number <= kBoardSize) {
      row = static_cast<std::uint8_t>(letter - 'A' + 1);
      column = static_cast<std::uint8_t>(*number);
      return true;
    }
    Complain(reply);
  }
}
