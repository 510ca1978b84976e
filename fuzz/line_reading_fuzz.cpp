// Line reading under arbitrary terminal bytes: the bytes (UTF-8, broken UTF-8, escape sequences,
// control bytes) go through the key decoder in timed chunks, and the codes it gives are typed
// into ConsoleReadLine. A first choice of the input may skip the decoder and type raw codes.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/key_decoder.h"
#include "console/scripted_backend.h"
#include "fuzz/console_checks.h"

namespace {

constexpr std::uint8_t kCtrlC = 3;
constexpr std::uint8_t kCtrlZ = 26;

// The scan codes the decoder may give after a 0: arrows, editing keys, F1-F12, Shift+Tab.
bool IsKnownScanCode(std::uint8_t code) {
  switch (code) {
    case Key::kUp:
    case Key::kDown:
    case Key::kLeft:
    case Key::kRight:
    case Key::kHome:
    case Key::kEnd:
    case Key::kPageUp:
    case Key::kPageDown:
    case Key::kInsert:
    case Key::kDelete:
    case Key::kF11:
    case Key::kF12:
    case 15:  // Shift+Tab
      return true;
    default:
      return code >= Key::kF1 && code <= Key::kF1 + 9;
  }
}

// The ASCII key code a lone byte gives without any escape sequence around it (-1: none).
int AsciiKey(std::uint8_t b) {
  switch (b) {
    case 0:
    case kCtrlZ:
      return -1;
    case 127:
    case Key::kBackspace:
      return Key::kBackspace;
    case '\n':
    case '\r':
      return Key::kEnter;
    default:
      return b;
  }
}

// True when `lead` starts a UTF-8 character of two to four bytes.
bool IsUtf8Lead(std::uint8_t lead) { return lead >= 0xC2 && lead <= 0xF4; }

// Checks what the decoder gave for the bytes fed to it. Codes never given: a 0 that is not
// followed by a known scan code, Ctrl+C, Ctrl+Z, line feed and DEL. Without any Esc byte, the
// codes below 128 are the ASCII bytes, in order and none lost, whatever broken UTF-8 surrounds
// them; codes from 128 up can only come from UTF-8 characters, one per lead byte at most.
void CheckDecoded(std::string_view fed, std::string_view codes) {
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const auto code = static_cast<std::uint8_t>(codes[i]);
    if (code == Key::kExtended) {
      Require(i + 1 < codes.size() && IsKnownScanCode(static_cast<std::uint8_t>(codes[i + 1])),
              "an extended key is 0 and a known scan code");
      ++i;
      continue;
    }
    Require(code != kCtrlC && code != kCtrlZ && code != '\n' && code != 127,
            "the decoder gives no Ctrl+C, Ctrl+Z, line feed or DEL code");
  }
  if (fed.find('\x1b') != std::string_view::npos) return;
  std::string ascii;
  std::size_t leads = 0;
  for (char c : fed) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b >= 0x80) {
      leads += IsUtf8Lead(b) ? 1 : 0;
    } else if (AsciiKey(b) >= 0) {
      ascii.push_back(static_cast<char>(AsciiKey(b)));
    }
  }
  std::string low;
  std::size_t high = 0;
  for (char c : codes) {
    if (static_cast<std::uint8_t>(c) < 0x80) {
      low.push_back(c);
    } else {
      ++high;
    }
  }
  Require(low == ascii, "every ASCII byte gives its key, in order");
  Require(high <= leads, "at most one code from 128 up per UTF-8 lead byte");
}

// Feeds the rest of the input to a decoder in chunks that arrive at fuzzed times, up to a
// Ctrl+C (which ends the program), then lets any pending sequence settle.
std::string DecodeInput(FuzzedDataProvider& data) {
  KeyDecoder decoder;
  long nowMs = 0;
  std::string fed;
  std::string codes;
  bool keyboardBreak = false;
  while (data.remaining_bytes() > 0 && !keyboardBreak) {
    nowMs += data.ConsumeIntegralInRange<long>(0, 2 * kEscapeWaitMs);
    const std::string chunk = data.ConsumeRandomLengthString(64);
    const DecodedKeys keys = DecodeBytes(decoder, chunk, nowMs);
    keyboardBreak = keys.keyboardBreak;
    const std::size_t breakAt = chunk.find(static_cast<char>(kCtrlC));
    fed += keyboardBreak ? chunk.substr(0, breakAt) : chunk;
    Require(keyboardBreak == (breakAt != std::string::npos), "Ctrl+C is reported as a break");
    codes.append(keys.codes.begin(), keys.codes.end());
    Require(decoder.pendingLength <= kMaxSequenceBytes, "the pending sequence fits its array");
    const int waitMs = DecoderWaitMs(decoder, nowMs);
    const bool waiting = decoder.pendingLength > 0 || decoder.skipping;
    Require(waiting ? waitMs >= 0 && waitMs <= kEscapeWaitMs : waitMs == -1,
            "the wait is -1 with nothing pending, else at most the Esc wait");
  }
  if (!keyboardBreak) {
    const DecodedKeys keys = DecodeBytes(decoder, {}, nowMs + kEscapeWaitMs);
    codes.append(keys.codes.begin(), keys.codes.end());
    Require(decoder.pendingLength == 0 && !decoder.skipping, "a settled decoder holds nothing");
    Require(DecoderWaitMs(decoder, nowMs + kEscapeWaitMs) == -1, "a settled decoder waits not");
  }
  CheckDecoded(fed, codes);
  return codes;
}

// The line that the editing keys make of `codes` from `at` up to its Enter, untruncated, and
// `at` moved past the Enter.
std::string ExpectedLine(std::string_view codes, std::size_t& at) {
  std::string line;
  while (at < codes.size()) {
    const auto code = static_cast<std::uint8_t>(codes[at++]);
    if (code == Key::kExtended) {
      ++at;
    } else if (code == Key::kEnter) {
      break;
    } else if (code == Key::kBackspace) {
      if (!line.empty()) line.pop_back();
    } else if (code == Key::kEscape) {
      line.clear();
    } else if (code >= 32 && line.size() < kReadLineLimit) {
      line.push_back(static_cast<char>(code));
    }
  }
  return line;
}

// Types `codes` and reads lines from (column, row) until every code is used; two Enters at the
// end close the last line even after a dangling 0.
void ReadLines(std::string_view codes, std::size_t maxLength, int column, int row) {
  ScriptedBackend keys;
  ConsoleAttach(&keys);
  ConsoleSetMode(kGameRows);
  const std::string typed = std::string(codes) + "\r\r";
  keys.Type(typed);
  std::size_t at = 0;
  // The echo of the longest line and the line break after it stay on the screen from here.
  const bool noScroll =
      row + (column - 1 + static_cast<int>(kReadLineLimit)) / kConsoleColumns < kGameRows;
  while (keys.PendingCodes() > 0 || !ConsoleState().keys.empty()) {
    ConsoleGoto(column, row);
    std::string line;
    try {
      line = ConsoleReadLine(maxLength);
    } catch (const ScriptExhausted&) {
      Require(false, "ConsoleReadLine ends at the Enter typed");
    }
    const std::string expected = ExpectedLine(typed, at);
    Require(line.size() <= maxLength && line.size() <= kReadLineLimit, "the line fits its limit");
    Require(std::all_of(line.begin(), line.end(),
                        [](char c) { return static_cast<std::uint8_t>(c) >= 32; }),
            "the line holds only codes from 32 up");
    Require(line == expected.substr(0, maxLength), "the line is what the editing keys made");
    CheckConsole();
    if (noScroll) {
      const int end = column - 1 + static_cast<int>(expected.size());
      Require(ConsoleText(column, row, static_cast<int>(expected.size())) == expected,
              "the whole line is echoed where it was read");
      Require(ConsoleState().cursorColumn == 1 &&
                  ConsoleState().cursorRow == row + end / kConsoleColumns + 1,
              "Enter leaves the cursor at the start of the next row");
    }
  }
  Require(at == typed.size(), "the lines used every code typed");
  Require(keys.Bells() == 0, "the echo rings no bell");
  ConsoleAttach(nullptr);
}

}  // namespace

// Draws the line limit and the reading position from the input, then decodes and reads it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  const bool rawCodes = data.ConsumeBool();
  const auto maxLength = data.ConsumeIntegralInRange<std::size_t>(0, kReadLineLimit + 4);
  const int column = data.ConsumeIntegralInRange(1, kConsoleColumns);
  const int row = data.ConsumeIntegralInRange(1, kGameRows);
  const std::string codes = rawCodes ? data.ConsumeRemainingBytesAsString() : DecodeInput(data);
  ReadLines(codes, maxLength, column, row);
  return 0;
}
