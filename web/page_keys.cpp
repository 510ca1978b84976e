// The page's keys: a table for the named keys a screen reads, and the terminal decoder for typed
// characters and Ctrl+C, so that every edition turns the same input into the same codes.
#include "web/page_keys.h"

#include <string>

#include "console/console.h"
#include "console/key_decoder.h"

namespace {

// A named key that a screen reads, and the code it gives: an extended key's scan code, or an
// ordinary code. The menu reads the arrows up and down; a line read Enter, Backspace and Esc;
// every pause any of these. The other named keys (Tab, the function keys, Home, End...) no
// screen tells from any other key, and the browser needs them.
struct NamedKey {
  std::string_view name;
  bool extended;
  std::uint8_t code;
};

constexpr NamedKey kNamedKeys[] = {
    {"ArrowUp", true, Key::kUp},
    {"ArrowDown", true, Key::kDown},
    {"Enter", false, Key::kEnter},
    {"Escape", false, Key::kEscape},
    {"Backspace", false, Key::kBackspace},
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
  const bool altGr = key.ctrl && key.alt;
  for (const NamedKey& named : kNamedKeys) {
    if (named.name != key.key) continue;
    // Alt+Enter belongs to the page (full screen), as it does to the window; the other
    // combinations are the browser's.
    if (key.ctrl || key.alt) return {};
    return named.extended ? PageKeyCodes{{Key::kExtended, named.code}, false}
                          : PageKeyCodes{{named.code}, false};
  }
  // Anything else of more than one character is a key's name (Shift, Dead, Tab, F1...).
  if (CharacterCount(key.key) != 1) return {};
  const auto first = static_cast<std::uint8_t>(key.key.front());
  if (first < 0x20 || first == 0x7F) return {};  // a control byte must not act as Enter
  const bool letterOrDigit = (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z') ||
                             (first >= '0' && first <= '9');
  // Alt with a letter or digit is the browser's (Alt+D, Alt+F: its address bar and menu); Alt
  // that gives another character is a layout's way to type it (Option+2 is "@" on a Spanish Mac).
  if (key.alt && !altGr && letterOrDigit) return {};
  if (key.alt) return Decode(key.key);
  // Ctrl+C is the keyboard break, as on a terminal; Ctrl with another key is the browser's.
  if (key.ctrl) {
    if ((first | 0x20) != 'c') return {};
    const char control = 3;
    return Decode(std::string_view(&control, 1));
  }
  return Decode(key.key);
}

bool PageTakesKey(const PageKey& key) {
  const PageKeyCodes codes = CodesForPageKey(key);
  return codes.keyboardBreak || !codes.codes.empty();
}
