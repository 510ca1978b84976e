// The page's keys give the codes the terminal edition gives for the same keys.
#include "web/page_keys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/key_decoder.h"

namespace {

using Codes = std::vector<std::uint8_t>;

// What the terminal edition decodes from the bytes an xterm sends.
Codes TerminalCodes(std::string_view bytes) {
  KeyDecoder decoder;
  return DecodeBytes(decoder, bytes, 0).codes;
}

PageKey Plain(std::string_view key) { return PageKey{key}; }

TEST(PageKeys, NamedKeysAsTheTerminalDecodesThem) {
  struct Case {
    PageKey key;
    const char* xtermBytes;
  };
  const Case kCases[] = {
      {Plain("ArrowUp"), "\x1b[A"},
      {Plain("ArrowDown"), "\x1b[B"},
      {Plain("Enter"), "\r"},
      {Plain("Backspace"), "\x7f"},
      {PageKey{"Enter", false, false, true}, "\r"},  // Shift changes nothing
  };
  for (const Case& c : kCases) {
    const PageKeyCodes got = CodesForPageKey(c.key);
    EXPECT_EQ(got.codes, TerminalCodes(c.xtermBytes)) << c.key.key;
    EXPECT_FALSE(got.keyboardBreak) << c.key.key;
    EXPECT_TRUE(PageTakesKey(c.key)) << c.key.key;
  }
  // Esc alone is settled by the terminal's decoder only after its wait; here it is at once.
  EXPECT_EQ(CodesForPageKey(Plain("Escape")).codes, Codes{27});
}

// The keys no screen reads are left to the browser: moving the focus, its help, find, caret
// browsing, the address bar, its menus, back and home.
TEST(PageKeys, KeysNoScreenReadsPassToTheBrowser) {
  const PageKey kPassed[] = {
      Plain("Tab"),
      PageKey{"Tab", false, false, true},  // Shift+Tab
      Plain("F1"),
      Plain("F3"),
      Plain("F5"),
      Plain("F6"),
      Plain("F7"),
      Plain("F10"),
      Plain("F11"),
      Plain("F12"),
      Plain("Home"),
      Plain("End"),
      Plain("PageUp"),
      Plain("PageDown"),
      Plain("Insert"),
      Plain("Delete"),
      Plain("ArrowLeft"),
      Plain("ArrowRight"),
      PageKey{"ArrowLeft", false, true},  // Alt+Left: back
      PageKey{"Home", false, true},       // Alt+Home: the home page
      PageKey{"ArrowUp", false, true},
      PageKey{"d", false, true},  // Alt+D: the address bar
      PageKey{"f", false, true},  // Alt+F: the browser's menu
      PageKey{"F", false, true, true},
      PageKey{"1", false, true},
      PageKey{"l", true},  // Ctrl+L, Ctrl+T, Ctrl+W: the browser's
      PageKey{"t", true},
      PageKey{"w", true},
      PageKey{"Enter", true},
      PageKey{"Backspace", false, true},
  };
  for (const PageKey& key : kPassed) {
    EXPECT_FALSE(PageTakesKey(key))
        << key.key << (key.alt ? " with Alt" : "") << (key.ctrl ? " with Ctrl" : "");
  }
}

TEST(PageKeys, CharactersInCodePage437) {
  struct Case {
    PageKey key;
    Codes codes;
  };
  const Case kCases[] = {
      {Plain("a"), {'a'}},
      {PageKey{"A", false, false, true}, {'A'}},
      {Plain(" "), {' '}},
      {Plain("7"), {'7'}},
      {Plain("\xC3\xB1"), {0xA4}},                 // ñ, typed or composed from a dead key
      {Plain("\xC3\x91"), {0xA5}},                 // Ñ
      {Plain("\xC3\xA1"), {0xA0}},                 // á
      {Plain("\xC3\xA9"), {0x82}},                 // é
      {Plain("\xC2\xBF"), {0xA8}},                 // ¿
      {Plain("\xC3\x81"), {}},                     // Á: code page 437 lacks it
      {Plain("\xE2\x82\xAC"), {}},                 // €
      {PageKey{"@", true, true}, {'@'}},           // AltGr reported as Ctrl+Alt
      {PageKey{"@", false, true}, {'@'}},          // Option+2 on a Spanish Mac
      {PageKey{"\xC3\xB1", false, true}, {0xA4}},  // ñ with Alt, typed by a layout
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(CodesForPageKey(c.key).codes, c.codes) << c.key.key;
  }
}

TEST(PageKeys, CtrlCIsTheBreakAndWhatIsNoKeyGivesNothing) {
  for (const char* c : {"c", "C"}) {
    const PageKeyCodes got = CodesForPageKey(PageKey{c, true});
    EXPECT_TRUE(got.keyboardBreak) << c;
    EXPECT_TRUE(got.codes.empty()) << c;
    EXPECT_TRUE(PageTakesKey(PageKey{c, true})) << c;
  }
  const PageKey kNothing[] = {
      Plain(""),
      Plain("Shift"),
      Plain("Dead"),  // the accent waits for its letter, which comes as a key of its own
      Plain("Unidentified"),
      Plain("ab"),
      Plain("\xC3"),  // a cut UTF-8 sequence
      Plain("\x0D"),  // a control byte named as a character must not act as Enter
      Plain(std::string(40, 'F').c_str()),
      PageKey{"a", false, false, false, true},  // Meta+a belongs to the system
      PageKey{"Enter", false, true},            // Alt+Enter: full screen
      PageKey{"1", true},                       // Ctrl+digit: nothing on a terminal either
  };
  for (const PageKey& key : kNothing) {
    const PageKeyCodes got = CodesForPageKey(key);
    EXPECT_TRUE(got.codes.empty()) << key.key;
    EXPECT_FALSE(got.keyboardBreak) << key.key;
  }
}

}  // namespace
