// The console backend for a window of its own, over SDL2: the console drawn as a PC's VGA text
// screen (8 x 8 pixel glyphs times an integer scale, centred on black), a blinking underline
// cursor, PC key codes from the keyboard, and the bell as a short tone. SDL stays out of this
// header; only the window edition links it.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "console/console_backend.h"
#include "window/window_render.h"

struct SDL_Window;

inline constexpr int kMaxScale = 16;

struct WindowOptions {
  int scale = 0;        // 1-16 pixels a console pixel; 0: the largest whose window fits the display
  bool aspect = false;  // the PC monitor's shape: 640 x 480 times the scale, not 640 x 400
};

class WindowBackend : public ConsoleBackend {
 public:
  // Opens the window. Without a display (no X11 or Wayland, or only SDL's offscreen and dummy
  // drivers that SDL_VIDEODRIVER did not ask for) the program ends with a one-line message and
  // status 1. There is one per process.
  static WindowBackend* Start(const WindowOptions& options = {});

  void Present(const ConsoleModel& model) override;
  void Pump(std::deque<std::uint8_t>& keys, int milliseconds, bool untilKey) override;
  void Bell() override;
  void Restore() override;

 private:
  WindowBackend() = default;
  void HandleSignals();              // the work that the signal handlers only flagged
  void Layout();                     // takes the window's new size and repaints everything
  void Blit(const PixelRect& rect);  // copies image pixels to the window, scaled
  bool HandleEvent(const void* event, std::deque<std::uint8_t>& keys);  // true: a key came
  void ToggleFullScreen();

  // In the PC's shape: copies image pixels to the window stretched; the picture's height.
  void BlitStretched(const PixelRect& rect);
  int PictureHeight() const { return aspect_ ? kAspectHeight : kImageHeight; }

  SDL_Window* window_ = nullptr;
  bool restored_ = false;
  bool windowGone_ = false;  // taken down by another program
  bool fullScreen_ = false;
  bool ownFullScreen_ = false;  // full screen by covering the display, with no window manager
  int windowedX_ = 0;           // where the window was before that, to go back
  int windowedY_ = 0;
  int windowedWidth_ = 0;
  int windowedHeight_ = 0;
  bool audioTried_ = false;                  // the audio device was asked for once
  std::uint32_t audioDevice_ = 0;            // 0: no sound
  const ConsoleModel* lastModel_ = nullptr;  // the model last presented, for repaints and blinks
  ShownScreen shown_;
  bool cursorOn_ = true;  // the blink phase last drawn
  int scale_ = 1;         // screen pixels a console pixel
  int originX_ = 0;       // where the image's top left corner is in the window
  int originY_ = 0;

  // A window whose frame the window manager has not told yet, to fit once it does: the usable
  // height of the display and the scale chosen for it.
  struct FrameFit {
    int usableHeight;
    int scale;
  };
  std::optional<FrameFit> frameFit_;

  bool aspect_ = false;                      // shown in the PC's shape
  std::vector<StretchedRow> stretchedRows_;  // with aspect_: the screen rows at scale_
};
