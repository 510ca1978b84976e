// The terminal input decoder: ordinary bytes, UTF-8 characters and the escape sequences that
// terminals send for arrow, editing and function keys.
#include "console/key_decoder.h"

#include "console/console.h"
#include "console/cp437.h"

namespace {

constexpr std::uint8_t kEscByte = 0x1B;
constexpr std::uint8_t kCtrlC = 3;
constexpr std::uint8_t kCtrlZ = 26;
constexpr std::uint8_t kDelByte = 127;
constexpr std::uint8_t kNone = 0xFF;    // no key for this sequence
constexpr std::uint8_t kShiftTab = 15;  // the PC's scan code for Shift+Tab

// A final letter of a CSI or SS3 sequence and the scan code of its key.
struct LetterKey {
  char letter;
  std::uint8_t scanCode;
};

// The letters that xterm, vt220, rxvt and the Linux console put at the end of a key's sequence.
// rxvt sends a-d for Shift+arrow (CSI) and Ctrl+arrow (SS3); modifiers are ignored, so these
// are the plain arrows.
constexpr LetterKey kLetterKeys[] = {
    {'A', Key::kUp},     {'B', Key::kDown},   {'C', Key::kRight}, {'D', Key::kLeft},
    {'H', Key::kHome},   {'F', Key::kEnd},    {'P', Key::kF1},    {'Q', Key::kF1 + 1},
    {'R', Key::kF1 + 2}, {'S', Key::kF1 + 3}, {'a', Key::kUp},    {'b', Key::kDown},
    {'c', Key::kRight},  {'d', Key::kLeft},
};

// A number of a vt220-style "ESC [ n ~" sequence and the scan code of its key.
struct TildeKey {
  int number;
  std::uint8_t scanCode;
};

// 1/4 and 7/8 are Home/End on the Linux console and vt220, and on rxvt respectively.
constexpr TildeKey kTildeKeys[] = {
    {1, Key::kHome},    {2, Key::kInsert},   {3, Key::kDelete},  {4, Key::kEnd},
    {5, Key::kPageUp},  {6, Key::kPageDown}, {7, Key::kHome},    {8, Key::kEnd},
    {11, Key::kF1},     {12, Key::kF1 + 1},  {13, Key::kF1 + 2}, {14, Key::kF1 + 3},
    {15, Key::kF1 + 4}, {17, Key::kF1 + 5},  {18, Key::kF1 + 6}, {19, Key::kF1 + 7},
    {20, Key::kF1 + 8}, {21, Key::kF1 + 9},  {23, Key::kF11},    {24, Key::kF12},
};

// The numeric keypad in application mode (SS3 p..y and operators) gives the ordinary keys.
constexpr std::string_view kKeypadFinals = "jklmnopqrstuvwxyMX";
constexpr std::string_view kKeypadCodes = "*+,-./0123456789\r=";

void Emit(DecodedKeys& out, std::uint8_t code) { out.codes.push_back(code); }

void EmitExtended(DecodedKeys& out, std::uint8_t scanCode) {
  if (scanCode == kNone) {
    return;
  }
  out.codes.push_back(Key::kExtended);
  out.codes.push_back(scanCode);
}

std::uint8_t LetterScanCode(std::uint8_t letter) {
  for (const LetterKey& key : kLetterKeys) {
    if (static_cast<std::uint8_t>(key.letter) == letter) {
      return key.scanCode;
    }
  }
  return kNone;
}

// The first parameter of a CSI sequence: -1 when absent, -2 when it is not a plain number.
int FirstParameter(std::string_view parameters) {
  int number = -1;
  for (char c : parameters) {
    if (c == ';') {
      break;
    }
    if (c < '0' || c > '9') {
      return -2;
    }
    number = (number < 0 ? 0 : number * 10) + (c - '0');
    if (number > 1000) {
      return -2;
    }
  }
  return number;
}

// The key of "ESC [ parameters final"; parameters beyond the first only carry modifiers.
void EmitCsiKey(DecodedKeys& out, std::string_view parameters, std::uint8_t final) {
  int first = FirstParameter(parameters);
  if (first == -2) {
    return;  // private or unknown forms (mouse reports, replies to queries)
  }
  if (final == '~' || final == '^' || final == '$' || final == '@') {
    for (const TildeKey& key : kTildeKeys) {
      if (key.number == first) {
        EmitExtended(out, key.scanCode);
      }
    }
    return;
  }
  // A letter key carries no number, or 1 followed by its modifiers ("ESC [ 1 ; 5 A").
  if (first > 1) {
    return;
  }
  if (final == 'Z') {
    EmitExtended(out, kShiftTab);
    return;
  }
  EmitExtended(out, LetterScanCode(final));
}

// The key of "ESC O [modifier digits] final".
void EmitSs3Key(DecodedKeys& out, std::uint8_t final) {
  std::size_t keypad = kKeypadFinals.find(static_cast<char>(final));
  if (keypad != std::string_view::npos) {
    Emit(out, static_cast<std::uint8_t>(kKeypadCodes[keypad]));
    return;
  }
  EmitExtended(out, LetterScanCode(final));
}

bool IsParameterByte(std::uint8_t b) { return b >= 0x20 && b <= 0x3F && b != '$'; }
bool IsFinalByte(std::uint8_t b) { return (b >= 0x40 && b <= 0x7E) || b == '$'; }

void Clear(KeyDecoder& decoder) {
  decoder.pendingLength = 0;
  decoder.skipping = false;
}

void Append(KeyDecoder& decoder, std::uint8_t b) {
  if (decoder.pendingLength == kMaxSequenceBytes) {
    decoder.pendingLength = 0;
    decoder.skipping = true;  // too long for any key: drop it up to its final byte
    return;
  }
  decoder.pending[decoder.pendingLength++] = b;
}

// The number of bytes of the UTF-8 character that `lead` starts, 0 when it starts none.
std::size_t Utf8Length(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) {
    return 2;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    return 4;
  }
  return 0;
}

// Whether `b` may follow the bytes so far; the second byte's limits exclude overlong forms,
// surrogates and code points past U+10FFFF.
bool IsUtf8Continuation(const KeyDecoder& decoder, std::uint8_t b) {
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (decoder.pendingLength == 1) {
    switch (decoder.pending[0]) {
      case 0xE0:
        low = 0xA0;
        break;
      case 0xED:
        high = 0x9F;
        break;
      case 0xF0:
        low = 0x90;
        break;
      case 0xF4:
        high = 0x8F;
        break;
      default:
        break;
    }
  }
  return b >= low && b <= high;
}

void EmitUtf8(const KeyDecoder& decoder, DecodedKeys& out) {
  std::size_t length = decoder.pendingLength;
  char32_t codePoint = decoder.pending[0] & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    codePoint = (codePoint << 6) | (decoder.pending[i] & 0x3F);
  }
  // Codes below 128 have symbols for glyphs (a smiling face for 1), but a PC keyboard types
  // them as control keys; a typed symbol must not become Enter or Backspace.
  int code = Cp437FromUnicode(codePoint);
  if (code >= 128) {
    Emit(out, static_cast<std::uint8_t>(code));
  }
}

void Feed(KeyDecoder& decoder, std::uint8_t b, DecodedKeys& out);

// A byte with nothing pending: an ordinary key, or the start of a sequence.
void Start(KeyDecoder& decoder, std::uint8_t b, DecodedKeys& out) {
  if (b == kEscByte || Utf8Length(b) > 0) {
    Append(decoder, b);
    return;
  }
  switch (b) {
    case 0:
      return;  // Ctrl+Space: a NUL would read as the first code of an extended key
    case kCtrlC:
      out.keyboardBreak = true;
      return;
    case kCtrlZ:
      out.suspend = true;
      return;
    case kDelByte:
    case Key::kBackspace:
      Emit(out, Key::kBackspace);
      return;
    case '\n':
    case '\r':
      Emit(out, Key::kEnter);
      return;
    default:
      if (b < 0x80) {
        Emit(out, b);
      }
      return;  // a stray UTF-8 continuation byte or an invalid lead byte
  }
}

// The next byte of a sequence starting with Esc.
void ContinueEscape(KeyDecoder& decoder, std::uint8_t b, DecodedKeys& out) {
  const std::size_t length = decoder.pendingLength;
  if (length == 1) {
    if (b == '[' || b == 'O') {
      Append(decoder, b);
      return;
    }
    // Esc and then another key at once (or Alt+key): both keys, in order.
    Clear(decoder);
    Emit(out, Key::kEscape);
    Feed(decoder, b, out);
    return;
  }
  const bool csi = decoder.pending[1] == '[';
  if (csi && length == 2 && b == '[') {
    Append(decoder, b);  // the Linux console's "ESC [ [ A" .. "ESC [ [ E" for F1-F5
    return;
  }
  if (csi && length == 3 && decoder.pending[2] == '[') {
    Clear(decoder);
    if (b >= 'A' && b <= 'E') {
      EmitExtended(out, static_cast<std::uint8_t>(Key::kF1 + (b - 'A')));
    } else if (!IsFinalByte(b)) {
      Feed(decoder, b, out);
    }
    return;
  }
  if (csi ? IsParameterByte(b) : (b >= '0' && b <= '9') || b == ';') {
    Append(decoder, b);
    return;
  }
  if (IsFinalByte(b)) {
    std::string_view parameters(reinterpret_cast<const char*>(decoder.pending.data()) + 2,
                                length - 2);
    if (csi) {
      EmitCsiKey(out, parameters, b);
    } else {
      EmitSs3Key(out, b);
    }
    Clear(decoder);
    return;
  }
  // A byte that cannot be part of the sequence ends it unfinished; the byte counts on its own.
  Clear(decoder);
  Feed(decoder, b, out);
}

// One byte, whatever is pending.
void Feed(KeyDecoder& decoder, std::uint8_t b, DecodedKeys& out) {
  if (decoder.skipping) {
    if (IsFinalByte(b)) {
      decoder.skipping = false;
    } else if (!IsParameterByte(b)) {
      decoder.skipping = false;
      Feed(decoder, b, out);
    }
    return;
  }
  if (decoder.pendingLength == 0) {
    Start(decoder, b, out);
    return;
  }
  if (decoder.pending[0] == kEscByte) {
    ContinueEscape(decoder, b, out);
    return;
  }
  if (!IsUtf8Continuation(decoder, b)) {
    Clear(decoder);  // broken UTF-8: the character is dropped, the byte counts on its own
    Feed(decoder, b, out);
    return;
  }
  Append(decoder, b);
  if (decoder.pendingLength == Utf8Length(decoder.pending[0])) {
    EmitUtf8(decoder, out);
    Clear(decoder);
  }
}

bool Waiting(const KeyDecoder& decoder) { return decoder.pendingLength > 0 || decoder.skipping; }

}  // namespace

DecodedKeys DecodeBytes(KeyDecoder& decoder, std::string_view bytes, long nowMs) {
  DecodedKeys out;
  if (Waiting(decoder) && nowMs - decoder.lastByteMs >= kEscapeWaitMs) {
    if (decoder.pendingLength == 1 && decoder.pending[0] == kEscByte) {
      Emit(out, Key::kEscape);
    }
    Clear(decoder);
  }
  for (char c : bytes) {
    Feed(decoder, static_cast<std::uint8_t>(c), out);
    if (out.keyboardBreak) {
      break;  // the program ends; nothing typed after the break matters
    }
  }
  if (!bytes.empty()) {
    decoder.lastByteMs = nowMs;
  }
  return out;
}

int DecoderWaitMs(const KeyDecoder& decoder, long nowMs) {
  if (!Waiting(decoder)) {
    return -1;
  }
  long left = decoder.lastByteMs + kEscapeWaitMs - nowMs;
  return left > 0 ? static_cast<int>(left) : 0;
}
