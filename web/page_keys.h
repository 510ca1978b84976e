// Keys pressed on the page (the `key` of a browser's keyboard event and its modifiers) as the key
// codes of a PC keyboard: the same codes the terminal and window editions give for the same keys.
// Only the keys that some screen of the game reads are the page's; every other key is left to the
// browser (Tab moves the focus, F1 opens help, Alt+Left goes back...).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

inline constexpr std::size_t kMaxPageKeyName = 32;  // longer key names are no key of ours

struct PageKey {
  std::string_view key;  // the event's `key`: a character typed ("a", "\xC3\xB1") or a key's name
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool meta = false;
};

struct PageKeyCodes {
  std::vector<std::uint8_t> codes;  // PC key codes; extended keys as 0 + scan code
  bool keyboardBreak = false;       // Ctrl+C
};

// The codes of one key event, none for a key that no screen reads. A character (a dead key's
// result included: the browser reports the composed letter) gives its code page 437 code, none
// when that lacks it; Enter, Backspace, Esc and the arrows up and down give their codes; Ctrl+C
// is the keyboard break. Alt or Ctrl with any other key is the browser's, but for a character that
// Alt types on some layouts (not a letter or digit), and Ctrl with Alt, which is AltGr on some
// systems: those type the character shown.
PageKeyCodes CodesForPageKey(const PageKey& key);

// Whether the page takes the key from the browser: it gives codes or is the break.
bool PageTakesKey(const PageKey& key);
