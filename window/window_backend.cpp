// The window backend: the console drawn into an SDL window's surface.
#include "window/window_backend.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/end_program.h"
#include "window/window_icon.h"
#include "window/window_keys.h"

namespace {

constexpr const char* kTitle = "Marzabelquintor";
// The window's class, which the desktop entry names (StartupWMClass) and whose name it has.
constexpr const char* kWindowClass = "invalid.marzabelquintor.marzabelquintor_sdl";
constexpr std::string_view kNoDisplay =
    "marzabelquintor-sdl: no se puede abrir la ventana: no hay pantalla X11 ni Wayland "
    "(DISPLAY, WAYLAND_DISPLAY).\n";
constexpr std::string_view kBreak = "^C\n";
// The VGA cursor changes every 16 frames of 70 Hz.
constexpr long kBlinkMs = 229;
// How long a new window waits for the window manager to tell the size of its frame before the
// game goes on (the window is fitted whenever it is told).
constexpr long kFrameWaitMs = 250;
// The bell: a square wave like a PC speaker's.
constexpr int kToneRate = 22050;
constexpr int kToneHz = 800;
constexpr int kToneMs = 120;
constexpr std::int16_t kToneLevel = 3000;

// Set by the signal handlers, acted on by Pump: a handler does nothing else.
volatile std::sig_atomic_t gBreakSignal = 0;  // SIGINT
volatile std::sig_atomic_t gEndSignal = 0;    // SIGTERM or SIGHUP: its number

extern "C" void OnSignal(int signalNumber) {
  if (signalNumber == SIGINT) {
    gBreakSignal = 1;
  } else {
    gEndSignal = signalNumber;
  }
}

// Xlib's own handler of X errors ends the program with status 1. SDL keeps the handler it finds
// at its start and puts it back as it quits, so this one, set first, is the one in force then.
// On the way out it lets an error about the window being taken down pass (SDL may still send
// the window a wake-up as it goes), so that the program ends with its own status; before, it
// hands every error to Xlib's handler as usual, except one about a window that no longer exists:
// that is only noted, since another program may have taken ours down (xdotool windowclose, with
// no window manager to send the close request), which Pump then finds out and takes as the window
// closed.
XErrorHandler gXlibErrorHandler = nullptr;
bool gLeaving = false;
bool gBadWindow = false;

int OnXError(Display* display, XErrorEvent* error) {
  if (gLeaving) return 0;
  if (error->error_code == BadWindow) {
    gBadWindow = true;
    return 0;
  }
  return gXlibErrorHandler == nullptr ? 0 : gXlibErrorHandler(display, error);
}

// The link to the display is gone (the server ended, or the client was killed as xkill does):
// nothing can be drawn or taken down any more, and Xlib would end the program with status 1 once
// this returns. It ends as a closed window does; every file is already written.
int OnXConnectionLost(Display*) {
  std::fflush(stdout);
  _exit(255);
}

// The X server's handles of an SDL window; none on another video driver.
struct X11Window {
  Display* display;
  Window window;
};
std::optional<X11Window> X11Of(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
  return X11Window{info.info.x11.display, info.info.x11.window};
}

// True when the window is still there after an error about some window was noted.
bool WindowStillThere(SDL_Window* window) {
  const std::optional<X11Window> x11 = X11Of(window);
  if (!x11) return true;
  gBadWindow = false;
  XWindowAttributes attributes;
  const bool found = XGetWindowAttributes(x11->display, x11->window, &attributes) != 0;
  XSync(x11->display, False);
  return found && !gBadWindow;
}

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaction(signalNumber, &action, nullptr);
}

long NowMs() { return static_cast<long>(SDL_GetTicks64()); }

bool CursorOnAt(long nowMs) { return (nowMs / kBlinkMs) % 2 == 0; }

// True when `name` is one of the comma-separated drivers of SDL_VIDEODRIVER.
bool DriverRequested(std::string_view name) {
  const char* requested = SDL_getenv("SDL_VIDEODRIVER");
  std::string_view list = requested != nullptr ? requested : "";
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    if (list.substr(0, comma) == name) return true;
    list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
  }
  return false;
}

bool HasValue(const char* variable) {
  const char* value = SDL_getenv(variable);
  return value != nullptr && *value != '\0';
}

// The items (32-bit ones: windows, atoms) of a window's property, at most `most` of them; none
// when the property is not there or is of another type.
std::vector<unsigned long> PropertyItems(Display* display, Window window, Atom property, Atom type,
                                         long most) {
  Atom typeFound = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> items;
  if (XGetWindowProperty(display, window, property, 0, most, False, type, &typeFound, &format,
                         &count, &after, &data) == Success &&
      data != nullptr && format == 32) {
    // Xlib hands 32-bit items over as longs.
    const auto* first = reinterpret_cast<const unsigned long*>(data);
    items.assign(first, first + count);
  }
  if (data != nullptr) XFree(data);
  return items;
}

// False only for a window on an X server where no window manager runs (one that follows the
// desktop conventions announces itself on the root window): there nobody answers a request for
// full screen.
bool HasWindowManager(SDL_Window* window) {
  const std::optional<X11Window> x11 = X11Of(window);
  if (!x11) return true;
  Display* display = x11->display;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return false;
  // The root names a window of the manager's that names itself the same way; a manager that has
  // gone (replaced by one without the conventions, say) leaves the root's name of a window gone.
  const auto checkWindowOf = [&](Window of) {
    const std::vector<unsigned long> named = PropertyItems(display, of, check, XA_WINDOW, 1);
    return named.size() == 1 ? static_cast<Window>(named.front()) : Window{None};
  };
  const Window announced = checkWindowOf(DefaultRootWindow(display));
  if (announced == None) return false;
  const bool badWindowBefore = gBadWindow;
  const bool alive = checkWindowOf(announced) == announced;
  XSync(display, False);  // an error about the window gone comes now, noted and dropped
  gBadWindow = badWindowBefore;
  return alive;
}

// Where the window sits inside a frame that a window manager without the desktop conventions (twm)
// put around it: such a manager takes a position asked for as its frame's, not the window's.
// (0, 0) with no frame.
SDL_Point FrameOffset(SDL_Window* window) {
  SDL_Point offset{0, 0};
  const std::optional<X11Window> x11 = X11Of(window);
  Window root = None;
  Window parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!x11 || XQueryTree(x11->display, x11->window, &root, &parent, &children, &count) == 0) {
    return offset;
  }
  if (children != nullptr) XFree(children);
  Window child = None;
  if (parent != root && parent != None) {
    XTranslateCoordinates(x11->display, x11->window, parent, 0, 0, &offset.x, &offset.y, &child);
  }
  return offset;
}

// Whether the window manager shows the window full screen (_NET_WM_STATE_FULLSCREEN).
bool ManagerShowsFullScreen(SDL_Window* window) {
  const std::optional<X11Window> x11 = X11Of(window);
  if (!x11) return (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
  const Atom state = XInternAtom(x11->display, "_NET_WM_STATE", False);
  const Atom fullScreen = XInternAtom(x11->display, "_NET_WM_STATE_FULLSCREEN", False);
  const std::vector<unsigned long> atoms =
      PropertyItems(x11->display, x11->window, state, XA_ATOM, 64);
  return std::find(atoms.begin(), atoms.end(), fullScreen) != atoms.end();
}

// A window manager's frame (title bar, borders) comes on top of the window: a scale chosen to
// fill the usable area could put the bottom rows, where the game asks and answers, off the
// screen. Once the frame is known, the scale goes down until the picture with the frame's title
// bar and bottom edge fits the usable height (side borders may go past a screen as wide as the
// picture), and the window is centred again, this time with its frame known. False while the
// window manager has not told the frame's size yet: a busy one may tell it long after the window
// is shown, and the fit is then tried again as events come (Pump).
bool FitFrame(SDL_Window* window, int usableHeight, int scale, int pictureHeight) {
  int top = 0;
  int left = 0;
  int bottom = 0;
  int right = 0;
  if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0 ||
      top + left + bottom + right == 0) {
    return false;
  }
  const int chosen = scale;
  while (scale > 1 && pictureHeight * scale + top + bottom > usableHeight) --scale;
  if (scale != chosen) SDL_SetWindowSize(window, kImageWidth * scale, pictureHeight * scale);
  SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  return true;
}

// FitFrame, after waiting a moment for the window manager to tell the frame, so that in the
// usual case the window is fitted before the first screen is drawn.
bool FitFrameSoon(SDL_Window* window, int usableHeight, int scale, int pictureHeight) {
  const long until = NowMs() + kFrameWaitMs;
  for (;;) {
    SDL_PumpEvents();
    if (FitFrame(window, usableHeight, scale, pictureHeight)) return true;
    if (NowMs() >= until) return false;
    SDL_Delay(5);
  }
}

// Stores a pixel of `bytes` bytes in the surface's own layout.
void StorePixel(std::uint8_t* at, int bytes, std::uint32_t value) {
  switch (bytes) {
    case 4:
      std::memcpy(at, &value, 4);
      break;
    case 2: {
      const auto narrow = static_cast<std::uint16_t>(value);
      std::memcpy(at, &narrow, 2);
      break;
    }
    case 3:
      for (int i = 0; i < 3; ++i) {
        const int shift = SDL_BYTEORDER == SDL_LIL_ENDIAN ? 8 * i : 8 * (2 - i);
        at[i] = static_cast<std::uint8_t>(value >> shift);
      }
      break;
    default:
      *at = static_cast<std::uint8_t>(value);
      break;
  }
}

// Gives the window the packaged icon's picture.
void SetIcon(SDL_Window* window) {
  WindowIconPixels pixels = WindowIcon();  // SDL wants them writable, and copies them
  SDL_Surface* icon =
      SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), kWindowIconSide, kWindowIconSide, 32,
                                         kWindowIconSide * 4, SDL_PIXELFORMAT_ARGB8888);
  if (icon == nullptr) return;  // a window without its icon still plays
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
}

// The screen rows [first, last) of the stretched picture that show image rows of `rect`.
std::pair<int, int> StretchedSpan(const std::vector<StretchedRow>& rows, const PixelRect& rect) {
  const auto first = std::partition_point(
      rows.begin(), rows.end(), [&](const StretchedRow& row) { return row.lower < rect.y; });
  const auto last = std::partition_point(
      first, rows.end(), [&](const StretchedRow& row) { return row.upper < rect.y + rect.height; });
  return {static_cast<int>(first - rows.begin()), static_cast<int>(last - rows.begin())};
}

}  // namespace

WindowBackend* WindowBackend::Start(const WindowOptions& options) {
  static WindowBackend backend;
  static bool started = false;
  if (started) return &backend;
  InstallSignalHandlers();
  gXlibErrorHandler = XSetErrorHandler(OnXError);
  XSetIOErrorHandler(OnXConnectionLost);
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // ours end the program as the terminal's do
  // The window's own pixels, not an OpenGL texture: a one-cell change sends one cell, and no
  // graphics driver starts its threads for a text screen.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // Unless the user names drivers, SDL is offered those a display was announced for: it
  // would otherwise try Wayland without one (whose library writes its own complaint on stderr)
  // and then settle on a driver that draws nowhere.
  if (SDL_getenv("SDL_VIDEODRIVER") == nullptr) {
    std::string drivers;
    if (HasValue("DISPLAY")) drivers = "x11";
    if (HasValue("WAYLAND_DISPLAY")) drivers += drivers.empty() ? "wayland" : ",wayland";
    if (drivers.empty()) EndProgram(1, kNoDisplay);
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  }
  // SDL reads the class from these, on X11 and on Wayland (its app_id); one the user set stands.
  SDL_setenv("SDL_VIDEO_X11_WMCLASS", kWindowClass, 0);
  SDL_setenv("SDL_VIDEO_WAYLAND_WMCLASS", kWindowClass, 0);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    SDL_Quit();
    EndProgram(1, kNoDisplay);
  }
  // The stand-ins that draw nowhere only for a user who names them.
  const std::string_view driver = SDL_GetCurrentVideoDriver();
  if ((driver == "offscreen" || driver == "dummy") && !DriverRequested(driver)) {
    SDL_Quit();
    EndProgram(1, kNoDisplay);
  }
  backend.aspect_ = options.aspect;
  const int pictureHeight = backend.PictureHeight();
  int scale = options.scale;
  SDL_Rect usable{};
  const bool knowUsable = SDL_GetDisplayUsableBounds(0, &usable) == 0;
  const int fits =
      knowUsable ? std::max(1, std::min(usable.w / kImageWidth, usable.h / pictureHeight)) : 1;
  if (scale <= 0) {
    scale = fits;
  } else if (knowUsable && scale > fits) {
    // A window larger than the display only costs memory (16 took 266 MB) and shows a corner.
    const std::string said = "marzabelquintor-sdl: --scale " + std::to_string(scale) +
                             " no cabe en la pantalla; se usa " + std::to_string(fits) + "\n";
    std::fputs(said.c_str(), stderr);
    scale = fits;
  }
  scale = std::clamp(scale, 1, kMaxScale);
  backend.window_ =
      SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kImageWidth * scale,
                       pictureHeight * scale, SDL_WINDOW_RESIZABLE);
  if (backend.window_ == nullptr) {
    SDL_Quit();
    EndProgram(1, kNoDisplay);
  }
  started = true;
  SetIcon(backend.window_);
  // A window manager seen now is waited for a moment; one that has not announced itself yet
  // (starting, or busy) frames the window later, and the fit comes then too.
  if (options.scale <= 0 && knowUsable && scale > 1 &&
      !(HasWindowManager(backend.window_) &&
        FitFrameSoon(backend.window_, usable.h, scale, pictureHeight))) {
    backend.frameFit_ = FrameFit{usable.h, scale};
  }
  SDL_SetWindowMinimumSize(backend.window_, kImageWidth, pictureHeight);
  SDL_StartTextInput();
  backend.Layout();
  return &backend;
}

void WindowBackend::Layout() {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr) return;
  scale_ =
      std::clamp(std::min(surface->w / kImageWidth, surface->h / PictureHeight()), 1, kMaxScale);
  originX_ = (surface->w - kImageWidth * scale_) / 2;
  originY_ = (surface->h - PictureHeight() * scale_) / 2;
  if (aspect_) stretchedRows_ = AspectRows(scale_);
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
  shown_.rows = 0;  // every cell is drawn again
  if (lastModel_ != nullptr) {
    Present(*lastModel_);
  }
  SDL_UpdateWindowSurface(window_);
}

void WindowBackend::Blit(const PixelRect& rect) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr) return;
  std::array<std::uint32_t, 16> mapped{};
  for (std::size_t i = 0; i < mapped.size(); ++i) {
    const std::uint32_t rgb = kPcPalette[i];
    mapped[i] = SDL_MapRGB(surface->format, static_cast<Uint8>(rgb >> 16),
                           static_cast<Uint8>(rgb >> 8), static_cast<Uint8>(rgb));
  }
  // The part of the scaled rectangle inside the surface.
  const int left = std::max(0, originX_ + rect.x * scale_);
  const int right = std::min(surface->w, originX_ + (rect.x + rect.width) * scale_);
  if (left >= right) return;
  const int bytes = surface->format->BytesPerPixel;
  auto* pixels = static_cast<std::uint8_t*>(surface->pixels);
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    const int top = originY_ + y * scale_;
    if (top < 0 || top + scale_ > surface->h) continue;
    std::uint8_t* line = pixels + static_cast<std::ptrdiff_t>(top) * surface->pitch;
    const std::uint8_t* source = shown_.image.pixels.data() + y * kImageWidth;
    for (int x = left; x < right; ++x) {
      StorePixel(line + x * bytes, bytes, mapped[source[(x - originX_) / scale_]]);
    }
    // The other screen rows of this image row are copies of the first.
    for (int copy = 1; copy < scale_; ++copy) {
      std::memcpy(line + static_cast<std::ptrdiff_t>(copy) * surface->pitch + left * bytes,
                  line + left * bytes, static_cast<std::size_t>((right - left) * bytes));
    }
  }
}

void WindowBackend::BlitStretched(const PixelRect& rect) {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr) return;
  const auto mix = [&](std::uint32_t upper, std::uint32_t lower, int weight) {
    const auto channel = [&](int shift) {
      const int a = static_cast<int>((upper >> shift) & 0xFF);
      const int b = static_cast<int>((lower >> shift) & 0xFF);
      return static_cast<Uint8>((a * (kWeightOne - weight) + b * weight) / kWeightOne);
    };
    return SDL_MapRGB(surface->format, channel(16), channel(8), channel(0));
  };
  std::array<std::uint32_t, 16> mapped{};
  for (std::size_t i = 0; i < mapped.size(); ++i) mapped[i] = mix(kPcPalette[i], 0, 0);
  const int left = std::max(0, originX_ + rect.x * scale_);
  const int right = std::min(surface->w, originX_ + (rect.x + rect.width) * scale_);
  if (left >= right) return;
  const int bytes = surface->format->BytesPerPixel;
  auto* pixels = static_cast<std::uint8_t*>(surface->pixels);
  const auto [first, last] = StretchedSpan(stretchedRows_, rect);
  for (int row = first; row < last; ++row) {
    const int top = originY_ + row;
    if (top < 0 || top >= surface->h) continue;
    const StretchedRow& stretched = stretchedRows_[static_cast<std::size_t>(row)];
    std::uint8_t* line = pixels + static_cast<std::ptrdiff_t>(top) * surface->pitch;
    const std::uint8_t* upper = shown_.image.pixels.data() + stretched.upper * kImageWidth;
    const std::uint8_t* lower = shown_.image.pixels.data() + stretched.lower * kImageWidth;
    for (int x = left; x < right; ++x) {
      const int column = (x - originX_) / scale_;
      const std::uint8_t a = upper[column];
      const std::uint8_t b = lower[column];
      StorePixel(line + x * bytes, bytes,
                 a == b ? mapped[a] : mix(kPcPalette[a], kPcPalette[b], stretched.lowerWeight));
    }
  }
}

void WindowBackend::Present(const ConsoleModel& model) {
  lastModel_ = &model;
  if (restored_ || window_ == nullptr) return;
  cursorOn_ = CursorOnAt(NowMs());
  const std::vector<PixelRect> changed = UpdateShown(shown_, model, cursorOn_);
  if (changed.empty()) return;
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr) return;
  if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
  std::vector<SDL_Rect> rects;
  rects.reserve(changed.size());
  // A window made smaller than the image (possible without a window manager) shows its middle:
  // the rectangles sent to the display must stay inside the window.
  const SDL_Rect window{0, 0, surface->w, surface->h};
  for (const PixelRect& rect : changed) {
    SDL_Rect scaled{originX_ + rect.x * scale_, originY_ + rect.y * scale_, rect.width * scale_,
                    rect.height * scale_};
    if (aspect_) {
      BlitStretched(rect);
      const auto [first, last] = StretchedSpan(stretchedRows_, rect);
      scaled.y = originY_ + first;
      scaled.h = last - first;
    } else {
      Blit(rect);
    }
    SDL_Rect inside{};
    if (SDL_IntersectRect(&scaled, &window, &inside)) rects.push_back(inside);
  }
  if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
  if (!rects.empty()) {
    SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size()));
  }
}

void WindowBackend::HandleSignals() {
  if (gBreakSignal) EndProgram(255, kBreak);
  if (gEndSignal) EndProgram(128 + gEndSignal);
  if (gBadWindow && !restored_ && window_ != nullptr && !WindowStillThere(window_)) {
    windowGone_ = true;
    EndProgram(255);  // taken down by another program: as if closed
  }
}

void WindowBackend::ToggleFullScreen() {
  frameFit_.reset();  // the window is the user's to size from now on
  const bool managed = HasWindowManager(window_);
  if (managed) {
    // The window manager may have changed it meanwhile (its own key, a menu), which SDL does not
    // follow: SDL is put in step with it first, or it would take the change asked for as done.
    const bool shown = ManagerShowsFullScreen(window_);
    if (shown != ((SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0)) {
      SDL_SetWindowFullscreen(window_, shown ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    }
    fullScreen_ = shown;
  }
  fullScreen_ = !fullScreen_;
  SDL_Rect display{};
  if (fullScreen_ && !managed &&
      SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &display) == 0) {
    // SDL would take the display's size for the window's while the X server keeps the window as
    // it is: the window is made to cover the display instead, any frame's title bar (twm's) above
    // the display's edge.
    ownFullScreen_ = true;
    const SDL_Point frame = FrameOffset(window_);
    SDL_GetWindowPosition(window_, &windowedX_, &windowedY_);
    SDL_GetWindowSize(window_, &windowedWidth_, &windowedHeight_);
    SDL_SetWindowPosition(window_, display.x - frame.x, display.y - frame.y);
    SDL_SetWindowSize(window_, display.w, display.h);
  } else if (!fullScreen_ && ownFullScreen_) {
    ownFullScreen_ = false;
    const SDL_Point frame = FrameOffset(window_);
    SDL_SetWindowSize(window_, windowedWidth_, windowedHeight_);
    SDL_SetWindowPosition(window_, windowedX_ - frame.x, windowedY_ - frame.y);
  } else {
    SDL_SetWindowFullscreen(window_, fullScreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  }
  Layout();
}

bool WindowBackend::HandleEvent(const void* any, std::deque<std::uint8_t>& keys) {
  const SDL_Event& event = *static_cast<const SDL_Event*>(any);
  WindowKeys typed;
  switch (event.type) {
    case SDL_QUIT:
      EndProgram(255);  // the window was closed: as the keyboard break, without the ^C
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
        Layout();
      } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED) {
        SDL_UpdateWindowSurface(window_);
      }
      return false;
    case SDL_KEYDOWN:
      typed = CodesForKey(event.key.keysym.sym, event.key.keysym.mod);
      break;
    case SDL_TEXTINPUT:
      typed = CodesForText(event.text.text);
      break;
    default:
      return false;
  }
  if (typed.keyboardBreak) EndProgram(255, kBreak);
  if (typed.toggleFullScreen) ToggleFullScreen();
  keys.insert(keys.end(), typed.codes.begin(), typed.codes.end());
  return !typed.codes.empty();
}

void WindowBackend::Pump(std::deque<std::uint8_t>& keys, int milliseconds, bool untilKey) {
  const long start = NowMs();
  bool gotKey = false;
  for (;;) {
    HandleSignals();
    if (frameFit_ && FitFrame(window_, frameFit_->usableHeight, frameFit_->scale, PictureHeight())) {
      frameFit_.reset();
    }
    SDL_Event event;
    while (SDL_PollEvent(&event)) gotKey = HandleEvent(&event, keys) || gotKey;
    if (milliseconds == 0) return;  // only a look
    const long now = NowMs();
    if ((untilKey && gotKey) || (milliseconds > 0 && now - start >= milliseconds)) return;
    if (lastModel_ != nullptr && CursorOnAt(now) != cursorOn_) Present(*lastModel_);
    // The wait ends at the next blink at the latest, so that a signal is seen soon too.
    long wait = (now / kBlinkMs + 1) * kBlinkMs - now;
    if (milliseconds > 0) wait = std::min(wait, start + milliseconds - now);
    if (SDL_WaitEventTimeout(&event, static_cast<int>(std::max(1L, wait)))) {
      gotKey = HandleEvent(&event, keys) || gotKey;
    }
  }
}

void WindowBackend::Bell() {
  if (restored_) return;
  if (!audioTried_) {
    audioTried_ = true;
    // Where there is no sound card the sound library complains on standard error as it looks
    // for one; the bell is then silent, and so is the search.
    const int savedError = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (savedError >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
      SDL_AudioSpec wanted{};
      wanted.freq = kToneRate;
      wanted.format = AUDIO_S16SYS;
      wanted.channels = 1;
      wanted.samples = 512;
      audioDevice_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
      if (audioDevice_ != 0) SDL_PauseAudioDevice(audioDevice_, 0);
    }
    if (savedError >= 0 && null >= 0) dup2(savedError, STDERR_FILENO);
    if (null >= 0) close(null);
    if (savedError >= 0) close(savedError);
  }
  // Without a device the bell is silent; a bell while one still sounds adds nothing.
  if (audioDevice_ == 0 || SDL_GetQueuedAudioSize(audioDevice_) > 0) return;
  std::vector<std::int16_t> tone(static_cast<std::size_t>(kToneRate * kToneMs / 1000));
  const int halfWave = kToneRate / kToneHz / 2;
  for (std::size_t i = 0; i < tone.size(); ++i) {
    tone[i] = (static_cast<int>(i) / halfWave) % 2 == 0 ? kToneLevel : -kToneLevel;
  }
  SDL_QueueAudio(audioDevice_, tone.data(), static_cast<Uint32>(tone.size() * sizeof tone[0]));
}

void WindowBackend::Restore() {
  if (restored_) return;
  restored_ = true;
  gLeaving = true;  // X errors about the window going away no longer end the program
  if (audioDevice_ != 0) SDL_CloseAudioDevice(audioDevice_);
  // A window another program took down is not taken down again: SDL 3 (under sdl2-compat) would
  // wait for ever for the server to say it is hidden, and SDL_Quit takes down every window. The
  // link to the display goes as the program ends.
  if (windowGone_) return;
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  window_ = nullptr;
  SDL_Quit();
}
