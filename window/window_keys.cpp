// The window's keys: a table for the keys that type no character, and the terminal decoder for
// typed text and Ctrl+letter, so that both editions turn the same input into the same codes.
#include "window/window_keys.h"

#include <SDL_keycode.h>

#include <string>

#include "console/console.h"
#include "console/key_decoder.h"

namespace {

constexpr std::uint8_t kShiftTab = 15;  // the PC's scan code for Shift+Tab

// A key without a character and the scan code of its extended key.
struct ExtendedKey {
  SDL_Keycode keycode;
  std::uint8_t scanCode;
};

constexpr ExtendedKey kExtendedKeys[] = {
    {SDLK_UP, Key::kUp},         {SDLK_DOWN, Key::kDown},
    {SDLK_LEFT, Key::kLeft},     {SDLK_RIGHT, Key::kRight},
    {SDLK_HOME, Key::kHome},     {SDLK_END, Key::kEnd},
    {SDLK_PAGEUP, Key::kPageUp}, {SDLK_PAGEDOWN, Key::kPageDown},
    {SDLK_INSERT, Key::kInsert}, {SDLK_DELETE, Key::kDelete},
    {SDLK_F1, Key::kF1},         {SDLK_F2, Key::kF1 + 1},
    {SDLK_F3, Key::kF1 + 2},     {SDLK_F4, Key::kF1 + 3},
    {SDLK_F5, Key::kF1 + 4},     {SDLK_F6, Key::kF1 + 5},
    {SDLK_F7, Key::kF1 + 6},     {SDLK_F8, Key::kF1 + 7},
    {SDLK_F9, Key::kF1 + 8},     {SDLK_F10, Key::kF1 + 9},
    {SDLK_F11, Key::kF11},       {SDLK_F12, Key::kF12},
};

// The keypad's keys as they act with Num Lock off (with it on they type their digits as text).
struct KeypadKey {
  SDL_Keycode keypad;
  SDL_Keycode acts;
};

constexpr KeypadKey kKeypadKeys[] = {
    {SDLK_KP_8, SDLK_UP},          {SDLK_KP_2, SDLK_DOWN},     {SDLK_KP_4, SDLK_LEFT},
    {SDLK_KP_6, SDLK_RIGHT},       {SDLK_KP_7, SDLK_HOME},     {SDLK_KP_1, SDLK_END},
    {SDLK_KP_9, SDLK_PAGEUP},      {SDLK_KP_3, SDLK_PAGEDOWN}, {SDLK_KP_0, SDLK_INSERT},
    {SDLK_KP_PERIOD, SDLK_DELETE},
};

// A key without a character that gives an ordinary code.
struct PlainKey {
  SDL_Keycode keycode;
  std::uint8_t code;
};

constexpr PlainKey kPlainKeys[] = {
    {SDLK_RETURN, Key::kEnter},        {SDLK_KP_ENTER, Key::kEnter}, {SDLK_ESCAPE, Key::kEscape},
    {SDLK_BACKSPACE, Key::kBackspace}, {SDLK_TAB, Key::kTab},
};

// What the terminal decoder makes of these bytes.
WindowKeys Decode(std::string_view bytes) {
  KeyDecoder decoder;
  DecodedKeys decoded = DecodeBytes(decoder, bytes, 0);
  return WindowKeys{decoded.codes, decoded.keyboardBreak, false};
}

}  // namespace

WindowKeys CodesForKey(std::int32_t keycode, std::uint16_t modifiers) {
  const bool alt = (modifiers & KMOD_ALT) != 0;
  const bool ctrl = (modifiers & KMOD_CTRL) != 0;
  if (alt && (keycode == SDLK_RETURN || keycode == SDLK_KP_ENTER)) {
    return WindowKeys{{}, false, true};
  }
  if ((modifiers & KMOD_NUM) == 0) {
    for (const KeypadKey& key : kKeypadKeys) {
      if (key.keypad == keycode) keycode = key.acts;
    }
  }
  for (const ExtendedKey& key : kExtendedKeys) {
    if (key.keycode == keycode) return WindowKeys{{Key::kExtended, key.scanCode}, false, false};
  }
  if (keycode == SDLK_TAB && (modifiers & KMOD_SHIFT) != 0) {
    return WindowKeys{{Key::kExtended, kShiftTab}, false, false};
  }
  for (const PlainKey& key : kPlainKeys) {
    if (key.keycode == keycode) return WindowKeys{{key.code}, false, false};
  }
  // Ctrl+letter types no text in the window; the terminal receives it as a control byte.
  if (ctrl && !alt && keycode >= SDLK_a && keycode <= SDLK_z) {
    const char control = static_cast<char>(keycode - SDLK_a + 1);
    return Decode(std::string_view(&control, 1));
  }
  return {};
}

WindowKeys CodesForText(std::string_view utf8) {
  // Typed text holds characters only: a stray control byte must not act as Enter or a break.
  std::string characters;
  for (char c : utf8) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte >= 0x20 && byte != 0x7F) characters.push_back(c);
  }
  return Decode(characters);
}
