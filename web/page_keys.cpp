// The page's keys: a table for the named keys, and the terminal decoder for typed characters and
// Ctrl+letter, so that every edition turns the same input into the same codes.
#include "web/page_keys.h"

#include <string>

#include "console/console.h"
#include "console/key_decoder.h"

namespace {

constexpr std::uint8_t kShiftTab = 15;  // the PC's scan code for Shift+Tab

// A named key and the code it gives: an extended key's scan code, or an ordinary code.
struct NamedKey {
  std::string_view name;
  bool extended;
  std::uint8_t code;
};

constexpr NamedKey kNamedKeys[] = {
    {"ArrowUp", true, Key::kUp},
    {"ArrowDown", true, Key::kDown},
    {"ArrowLeft", true, Key::kLeft},
    {"ArrowRight", true, Key::kRight},
    {"Home", true, Key::kHome},
    {"End", true, Key::kEnd},
    {"PageUp", true, Key::kPageUp},
    {"PageDown", true, Key::kPageDown},
    {"Insert", true, Key::kInsert},
    {"Delete", true, Key::kDelete},
    {"F1", true, Key::kF1},
    {"F2", true, Key::kF1 + 1},
    {"F3", true, Key::kF1 + 2},
    {"F4", true, Key::kF1 + 3},
    {"F5", true, Key::kF1 + 4},
    {"F6", true, Key::kF1 + 5},
    {"F7", true, Key::kF1 + 6},
    {"F8", true, Key::kF1 + 7},
    {"F9", true, Key::kF1 + 8},
    {"F10", true, Key::kF1 + 9},
    {"F11", true, Key::kF11},
    {"F12", true, Key::kF12},
    {"Enter", false, Key::kEnter},
    {"Escape", false, Key::kEscape},
    {"Backspace", false, Key::kBackspace},
    {"Tab", false, Key::kTab},
};

// What the terminal decoder makes of these bytes.
PageKeyCodes Decode(std::string_view bytes) {
  KeyDecoder decoder;
  DecodedKeys decoded = DecodeBytes(decoder, bytes, 0);
  return PageKeyCodes{decoded.codes, decoded.keyboardBreak};
}

// The number of characters of well-formed UTF-8 text, or 0 when it is not.
std::size_t CharacterCount(std::string_view utf8) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < utf8.size(); ++count) {
    const auto lead = static_cast<std::uint8_t>(utf8[i]);
    const std::size_t length = lead < 0x80    ? 1
                               : lead >= 0xF0 ? 4
                               : lead >= 0xE0 ? 3
                               : lead >= 0xC0 ? 2
                                              : 0;
    if (length == 0 || i + length > utf8.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<std::uint8_t>(utf8[i + k]) & 0xC0) != 0x80) return 0;
    }
    i += length;
  }
  return count;
}

}  // namespace

PageKeyCodes CodesForPageKey(const PageKey& key) {
  if (key.key.empty() || key.key.size() > kMaxPageKeyName || key.meta) return {};
  if (key.key == "Tab" && key.shift) return PageKeyCodes{{Key::kExtended, kShiftTab}, false};
  for (const NamedKey& named : kNamedKeys) {
    if (named.name != key.key) continue;
    // Alt+Enter belongs to the page (full screen), as it does to the window.
    if (key.alt && named.code == Key::kEnter && !named.extended) return {};
    return named.extended ? PageKeyCodes{{Key::kExtended, named.code}, false}
                          : PageKeyCodes{{named.code}, false};
  }
  // Anything else of more than one character is a key's name (Shift, Dead, CapsLock...).
  if (CharacterCount(key.key) != 1) return {};
  const auto first = static_cast<std::uint8_t>(key.key.front());
  if (first < 0x20 || first == 0x7F) return {};  // a control byte must not act as Enter
  // Ctrl+letter types a control byte on a terminal. Ctrl with Alt is AltGr on some systems: it
  // types the character shown.
  if (key.ctrl && !key.alt) {
    const char letter = static_cast<char>(first | 0x20);
    if (letter < 'a' || letter > 'z') return {};
    const char control = static_cast<char>(letter - 'a' + 1);
    return Decode(std::string_view(&control, 1));
  }
  return Decode(key.key);
}
