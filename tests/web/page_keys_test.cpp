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
      {Plain("ArrowRight"), "\x1b[C"},
      {Plain("ArrowLeft"), "\x1b[D"},
      {Plain("Home"), "\x1b[H"},
      {Plain("End"), "\x1b[F"},
      {Plain("PageUp"), "\x1b[5~"},
      {Plain("PageDown"), "\x1b[6~"},
      {Plain("Insert"), "\x1b[2~"},
      {Plain("Delete"), "\x1b[3~"},
      {Plain("F1"), "\x1bOP"},
      {Plain("F10"), "\x1b[21~"},
      {Plain("F12"), "\x1b[24~"},
      {Plain("Enter"), "\r"},
      {Plain("Backspace"), "\x7f"},
      {Plain("Tab"), "\t"},
      {PageKey{"Tab", false, false, true}, "\x1b[Z"},
  };
  for (const Case& c : kCases) {
    const PageKeyCodes got = CodesForPageKey(c.key);
    EXPECT_EQ(got.codes, TerminalCodes(c.xtermBytes)) << c.key.key;
    EXPECT_FALSE(got.keyboardBreak) << c.key.key;
  }
  // Esc alone is settled by the terminal's decoder only after its wait; here it is at once.
  EXPECT_EQ(CodesForPageKey(Plain("Escape")).codes, Codes{27});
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
      {Plain("\xC3\xB1"), {0xA4}},        // ñ, typed or composed from a dead key
      {Plain("\xC3\x91"), {0xA5}},        // Ñ
      {Plain("\xC3\xA1"), {0xA0}},        // á
      {Plain("\xC3\xA9"), {0x82}},        // é
      {Plain("\xC2\xBF"), {0xA8}},        // ¿
      {Plain("\xC3\x81"), {}},            // Á: code page 437 lacks it
      {Plain("\xE2\x82\xAC"), {}},        // €
      {PageKey{"@", true, true}, {'@'}},  // AltGr reported as Ctrl+Alt
      {PageKey{"x", false, true}, {'x'}},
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
