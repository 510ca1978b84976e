// Keys pressed and text typed in the window, as the key codes of a PC keyboard: the same codes
// the terminal edition's decoder gives for the same keys.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

struct WindowKeys {
  std::vector<std::uint8_t> codes;  // PC key codes in typing order; extended keys as 0 + scan
  bool keyboardBreak = false;       // Ctrl+C
  bool toggleFullScreen = false;    // Alt+Enter
};

// The codes of a key press (an SDL key code and its modifier state). Keys that type a character
// give none here: their character comes as typed text.
WindowKeys CodesForKey(std::int32_t keycode, std::uint16_t modifiers);

// The codes of typed text (UTF-8): its characters in code page 437, those it lacks dropped.
WindowKeys CodesForText(std::string_view utf8);
