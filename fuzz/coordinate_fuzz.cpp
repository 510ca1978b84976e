// Coordinate entry under arbitrary input: the column conversion against an independent reading
// of the same grammar, and the whole question typed as arbitrary key codes.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/scripted_backend.h"
#include "dialogues/coordinate_entry.h"
#include "fuzz/console_checks.h"

namespace {

// Whether `c` is a digit of `base` (10, or 16 with letters in either case).
bool IsDigitOf(char c, int base) {
  if (c >= '0' && c <= '9') return true;
  return base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

// The same grammar as ConvertNumber read with std::from_chars: blanks, a sign, "$" for hex,
// digits only, and a value that fits a long.
std::optional<long> ExpectedNumber(std::string_view text) {
  std::size_t at = text.find_first_not_of(' ');
  if (at == std::string_view::npos) return std::nullopt;
  bool negative = false;
  if (text[at] == '+' || text[at] == '-') negative = text[at++] == '-';
  int base = 10;
  if (at < text.size() && text[at] == '$') {
    base = 16;
    ++at;
  }
  const std::string_view digits = text.substr(at);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (!IsDigitOf(c, base)) return std::nullopt;
  }
  const std::string signedDigits = (negative ? "-" : "") + std::string(digits);
  long value = 0;
  const char* end = signedDigits.data() + signedDigits.size();
  const auto [stop, error] = std::from_chars(signedDigits.data(), end, value, base);
  if (error != std::errc{} || stop != end) return std::nullopt;
  return value;
}

// Checks every line of the input, as typed and without its first character (the row letter of
// a reply), against the independent reading.
void CheckConvertNumber(std::string_view input) {
  for (std::size_t start = 0; start <= input.size();) {
    const std::size_t end = std::min(input.find('\r', start), input.size());
    const std::string_view line = input.substr(start, end - start);
    Require(ConvertNumber(line) == ExpectedNumber(line), "ConvertNumber agrees with from_chars");
    if (!line.empty()) {
      Require(ConvertNumber(line.substr(1)) == ExpectedNumber(line.substr(1)),
              "ConvertNumber agrees with from_chars after the row letter");
    }
    start = end + 1;
  }
}

// Types the input as key codes, then a tail that ends any state the input leaves: Enter ends a
// pending reply (or is the scan code after a dangling 0), Esc dismisses a complaint or empties
// the line, and "A1" is then always a cell.
void CheckReadCoordinate(std::string_view typed) {
  ScriptedBackend keys;
  ConsoleAttach(&keys);
  ConsoleSetMode(kGameRows);
  keys.Type(typed);
  keys.Type("\r\033A1\r");  // Enter, Esc, "A1", Enter
  std::uint8_t row = 0;
  std::uint8_t column = 0;
  try {
    ReadCoordinate(row, column);
  } catch (const ScriptExhausted&) {
    Require(false, "ReadCoordinate returns once A1 is typed");
  }
  Require(row >= 1 && row <= 10 && column >= 1 && column <= 10, "the cell is on the board");
  const ConsoleModel& model = ConsoleState();
  Require(model.foreground == 14 && model.background == 0, "yellow on black is left set");
  CheckConsole();
  ConsoleAttach(nullptr);
}

}  // namespace

// Checks the conversion on the input's lines, then types the input as a coordinate reply.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckConvertNumber(input);
  CheckReadCoordinate(input);
  return 0;
}
