// The window's keys give the codes the terminal edition gives for the same keys.
#include "window/window_keys.h"

#include <SDL_keyboard.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/key_decoder.h"

namespace {

using Codes = std::vector<std::uint8_t>;

// What the terminal edition decodes from the bytes an xterm sends.
Codes TerminalCodes(std::string_view bytes) {
  KeyDecoder decoder;
  return DecodeBytes(decoder, bytes, 0).codes;
}

TEST(WindowKeys, KeysWithoutCharacterAsTheTerminalDecodesThem) {
  struct Case {
    SDL_Keycode keycode;
    std::uint16_t modifiers;
    const char* xtermBytes;
  };
  const Case kCases[] = {
      {SDLK_UP, 0, "\x1b[A"},
      {SDLK_DOWN, 0, "\x1b[B"},
      {SDLK_RIGHT, 0, "\x1b[C"},
      {SDLK_LEFT, 0, "\x1b[D"},
      {SDLK_HOME, 0, "\x1b[H"},
      {SDLK_END, 0, "\x1b[F"},
      {SDLK_PAGEUP, 0, "\x1b[5~"},
      {SDLK_PAGEDOWN, 0, "\x1b[6~"},
      {SDLK_INSERT, 0, "\x1b[2~"},
      {SDLK_DELETE, 0, "\x1b[3~"},
      {SDLK_F1, 0, "\x1bOP"},
      {SDLK_F4, 0, "\x1bOS"},
      {SDLK_F5, 0, "\x1b[15~"},
      {SDLK_F10, 0, "\x1b[21~"},
      {SDLK_F11, 0, "\x1b[23~"},
      {SDLK_F12, 0, "\x1b[24~"},
      {SDLK_UP, KMOD_LCTRL, "\x1b[1;5A"},  // modifiers are ignored, as in the terminal
      // The keypad with Num Lock off.
      {SDLK_KP_8, 0, "\x1b[A"},
      {SDLK_KP_4, 0, "\x1b[D"},
      {SDLK_KP_7, 0, "\x1b[H"},
      {SDLK_KP_3, 0, "\x1b[6~"},
      {SDLK_KP_PERIOD, 0, "\x1b[3~"},
      {SDLK_RETURN, 0, "\r"},
      {SDLK_KP_ENTER, 0, "\r"},
      {SDLK_BACKSPACE, 0, "\x7f"},
      {SDLK_TAB, 0, "\t"},
      {SDLK_TAB, KMOD_LSHIFT, "\x1b[Z"},
      {SDLK_a, KMOD_LCTRL, "\x01"},
      {SDLK_h, KMOD_RCTRL, "\x08"},
      {SDLK_j, KMOD_LCTRL, "\n"},
      {SDLK_m, KMOD_LCTRL, "\r"},
  };
  for (const Case& c : kCases) {
    const WindowKeys keys = CodesForKey(c.keycode, c.modifiers);
    EXPECT_EQ(keys.codes, TerminalCodes(c.xtermBytes)) << SDL_GetKeyName(c.keycode);
    EXPECT_FALSE(keys.codes.empty()) << SDL_GetKeyName(c.keycode);
    EXPECT_FALSE(keys.keyboardBreak || keys.toggleFullScreen) << SDL_GetKeyName(c.keycode);
  }
}

TEST(WindowKeys, CodesOfThePcKeyboard) {
  EXPECT_EQ(CodesForKey(SDLK_UP, 0).codes, (Codes{0, 72}));
  EXPECT_EQ(CodesForKey(SDLK_F12, 0).codes, (Codes{0, 134}));
  EXPECT_EQ(CodesForKey(SDLK_ESCAPE, 0).codes, (Codes{27}));  // at once, with no wait
  EXPECT_EQ(CodesForKey(SDLK_BACKSPACE, 0).codes, (Codes{8}));
}

TEST(WindowKeys, BreakFullScreenAndKeysThatTypeText) {
  EXPECT_TRUE(CodesForKey(SDLK_c, KMOD_LCTRL).keyboardBreak);
  EXPECT_TRUE(CodesForKey(SDLK_c, KMOD_RCTRL).keyboardBreak);
  EXPECT_FALSE(CodesForKey(SDLK_c, 0).keyboardBreak);
  const WindowKeys altEnter = CodesForKey(SDLK_RETURN, KMOD_LALT);
  EXPECT_TRUE(altEnter.toggleFullScreen);
  EXPECT_TRUE(altEnter.codes.empty());  // not also an Enter for the game
  EXPECT_TRUE(CodesForKey(SDLK_KP_ENTER, KMOD_RALT).toggleFullScreen);
  // Letters, digits and the space bar come as text events; their key presses give nothing.
  for (SDL_Keycode keycode : {SDLK_a, SDLK_z, SDLK_1, SDLK_SPACE, SDLK_LSHIFT, SDLK_CAPSLOCK})
    EXPECT_TRUE(CodesForKey(keycode, 0).codes.empty()) << SDL_GetKeyName(keycode);
  // So do the keypad's digits with Num Lock on.
  EXPECT_TRUE(CodesForKey(SDLK_KP_8, KMOD_NUM).codes.empty());
}

TEST(WindowKeys, TypedTextInCodePage437) {
  struct Case {
    const char* utf8;
    Codes codes;
  };
  const Case kCases[] = {
      {"a", {'a'}},
      {"Z", {'Z'}},
      {" ", {' '}},
      {"\xC3\xB1", {164}},               // ñ
      {"\xC3\x91", {165}},               // Ñ
      {"\xC2\xBF", {168}},               // ¿
      {"\xC2\xA1", {173}},               // ¡
      {"\xC3\xA1\xC3\xA9", {160, 130}},  // á é
      {"\xC3\xBC", {129}},               // ü
      {"\xE2\x82\xAC", {}},              // € is not in code page 437: dropped
      {"\xE2\x98\xBA", {}},              // ☺ is code 1's glyph, but no key types code 1
      {"a\rb\x03", {'a', 'b'}},          // control bytes in text are no keys, nor a break
      {"\xC3", {}},                      // a broken character
  };
  for (const Case& c : kCases) {
    const WindowKeys keys = CodesForText(c.utf8);
    EXPECT_EQ(keys.codes, c.codes) << c.utf8;
    EXPECT_FALSE(keys.keyboardBreak) << c.utf8;
  }
}

}  // namespace
