// The window's icon: the packaged icon's figure (packaging/make_icon.py draws both), as pixels.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int kWindowIconSide = 48;  // pixels, as the packaged 48 x 48 PNG

// The icon's pixels row by row from the top, each 0xAARRGGBB (SDL_PIXELFORMAT_ARGB8888).
using WindowIconPixels = std::array<std::uint32_t, kWindowIconSide * kWindowIconSide>;
const WindowIconPixels& WindowIcon();
