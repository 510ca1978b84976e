// Turns the bytes a terminal sends for typed keys into the key codes of a PC keyboard. The
// decoder is fed bytes together with the time they arrived and never waits itself: the caller
// asks how long an unfinished sequence may still wait and feeds it again (with no bytes) then.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

inline constexpr int kEscapeWaitMs = 25;              // a lone Esc waits this long for the rest
inline constexpr std::size_t kMaxSequenceBytes = 16;  // longer escape sequences are skipped

struct KeyDecoder {
  std::array<std::uint8_t, kMaxSequenceBytes> pending{};  // an unfinished sequence so far
  std::size_t pendingLength = 0;                          // 0 when nothing is pending
  bool skipping = false;  // inside an over-long escape sequence, dropped up to its end
  long lastByteMs = 0;    // when the latest byte of the pending sequence arrived
};

struct DecodedKeys {
  std::vector<std::uint8_t> codes;  // PC key codes in typing order; extended keys as 0 + scan
  bool keyboardBreak = false;       // Ctrl+C was typed
  bool suspend = false;             // Ctrl+Z was typed
};

// Decodes `bytes` read from the terminal at `nowMs` (milliseconds on any steady clock). An
// unfinished sequence that has waited kEscapeWaitMs is settled first: a lone Esc becomes the Esc
// key, anything else is dropped. Call it with no bytes when the wait is over.
DecodedKeys DecodeBytes(KeyDecoder& decoder, std::string_view bytes, long nowMs);

// Milliseconds from `nowMs` until the pending bytes are settled without more input; -1 when
// nothing is pending.
int DecoderWaitMs(const KeyDecoder& decoder, long nowMs);
