/*
 * Draws, formats and parses the code as a plain digit string; what ShowMatchCode groups reads back
 * through ReadMatchCode, which skips the blanks.
 */
#include "net/match_code.h"

#include <sodium.h>

#include <algorithm>

std::string NewMatchCode() {
  // Idempotent; on failure the draw still uses the system's source.
  [[maybe_unused]] const int started = sodium_init();
  std::string code;
  for (std::size_t i = 0; i < kMatchCodeDigits; ++i) {
    code += static_cast<char>('0' + randombytes_uniform(10));
  }
  return code;
}

// The view points into the caller's text, which must outlive it.
std::string_view Nameplate(std::string_view code) { return code.substr(0, kNameplateDigits); }

std::string ShowMatchCode(std::string_view code) {
  std::string shown;
  for (std::size_t i = 0; i < code.size(); ++i) {
    if (i > 0 && i % 3 == 0) shown += ' ';
    shown += code[i];
  }
  return shown;
}

std::optional<std::string> ReadMatchCode(std::string_view typed) {
  std::string digits;
  for (char c : typed) {
    if (c == ' ') continue;
    // A tenth digit is refused at once, so `digits` never outgrows a code.
    if (c < '0' || c > '9' || digits.size() == kMatchCodeDigits) return std::nullopt;
    digits += c;
  }
  if (digits.size() != kMatchCodeDigits) return std::nullopt;
  return digits;
}

long WrongCodePauseMs(long firstPauseMs, int wrongCodes) {
  constexpr int kWrongCodesPerDoubling = 10;
  constexpr long kMaxPauseMs = 60000;
  long pause = firstPauseMs;
  // With a first pause of 1000, 10 wrong codes give 1000, 11 give 2000 and 21 give 4000; stopping
  // at the cap keeps the doubling from overflowing.
  for (int n = kWrongCodesPerDoubling; n < wrongCodes && pause < kMaxPauseMs;
       n += kWrongCodesPerDoubling) {
    pause *= 2;
  }
  return std::min(pause, kMaxPauseMs);
}

CodeWiper::~CodeWiper() { sodium_memzero(text.data(), text.size()); }
