// Prints what the window edition costs in an X server of its own (Xvfb, 1280 x 1024, no window
// manager): the time from exec to the first frame of the title on screen, the CPU ticks of ten
// idle seconds on the title, and the time to draw a full-screen change and a one-cell change,
// both through the renderer alone and through the window to the X server.
//
// Without Xvfb it says so and prints nothing else (status 0): `make bench` goes on.
// Usage: window_bench [MARZABELQUINTOR_SDL]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/game_path.h"
#include "console/console.h"
#include "window/window_backend.h"
#include "window/window_render.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point begin) {
  return std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
}

bool OnPath(const char* program) {
  const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// An Xvfb of its own; its display name, or empty when it did not start.
std::string StartXvfb(pid_t& server) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  server = fork();
  if (server == 0) {
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
           "tcp", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  return number.empty() ? std::string{} : ":" + number;
}

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// The top-level window named `name`, or 0.
Window FindWindow(Display* display, const char* name) {
  Window root = DefaultRootWindow(display);
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count) == 0) return 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    char* title = nullptr;
    if (XFetchName(display, children[i], &title) != 0 && title != nullptr) {
      if (std::string(title) == name) found = children[i];
      XFree(title);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

// True when some pixel of the window is not black: the title has been drawn.
bool ShowsSomething(Display* display, Window window) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0 ||
      attributes.map_state != IsViewable) {
    return false;
  }
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  bool drawn = false;
  for (int y = 0; y < image->height && !drawn; y += 2) {
    for (int x = 0; x < image->width && !drawn; x += 2) drawn = XGetPixel(image, x, y) != 0;
  }
  XDestroyImage(image);
  return drawn;
}

// Clock ticks of user and system time a process has used, from /proc.
long CpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::vector<std::string> fields;
  std::string field;
  for (std::size_t i = close + 2; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field += text[i];
    }
  }
  // After the name: state is field 0, utime field 11, stime field 12.
  return fields.size() > 12 ? std::atol(fields[11].c_str()) + std::atol(fields[12].c_str()) : -1;
}

struct Run {
  pid_t pid = -1;
  double firstFrameMs = -1;
};

// Starts the game in a fresh directory and waits up to ten seconds for its title on screen.
Run StartGame(const std::string& game, Display* display, const char* directory) {
  Run run;
  const Clock::time_point begin = Clock::now();
  run.pid = fork();
  if (run.pid == 0) {
    if (chdir(directory) != 0) _exit(126);
    execl(game.c_str(), game.c_str(), "--scale", "1", static_cast<char*>(nullptr));
    _exit(127);
  }
  while (MsSince(begin) < 10000) {
    const Window window = FindWindow(display, "Marzabelquintor");
    if (window != 0 && ShowsSomething(display, window)) {
      run.firstFrameMs = MsSince(begin);
      break;
    }
    usleep(500);
  }
  return run;
}

void EndGame(Run& run) {
  kill(run.pid, SIGTERM);
  waitpid(run.pid, nullptr, 0);
}

// The median and the worst of `repeats` runs of `step`, in microseconds.
void Time(const char* what, int repeats, const std::function<void()>& step) {
  std::vector<double> times;
  for (int i = 0; i < repeats; ++i) {
    const Clock::time_point begin = Clock::now();
    step();
    times.push_back(MsSince(begin) * 1000);
  }
  std::sort(times.begin(), times.end());
  std::printf("  %-44s median %8.1f us, worst %8.1f us\n", what, times[times.size() / 2],
              times.back());
}

// A 50-row model whose every cell differs from that of `variant` 1 - variant.
void FillModel(ConsoleModel& model, int variant) {
  model.rows = kGameRows;
  model.cursorColumn = 1;
  model.cursorRow = kGameRows;
  for (int i = 0; i < kConsoleMaxRows * kConsoleColumns; ++i) {
    model.cells[static_cast<std::size_t>(i)] = ConsoleCell{
        static_cast<std::uint8_t>(variant == 0 ? 'A' + i % 26 : 176 + i % 3),
        static_cast<std::uint8_t>((i + variant) % 16), static_cast<std::uint8_t>((i / 7) % 8)};
  }
}

void DrawTimes(int scale) {
  auto first = std::make_unique<ConsoleModel>();
  auto second = std::make_unique<ConsoleModel>();
  FillModel(*first, 0);
  FillModel(*second, 1);
  auto shown = std::make_unique<ShownScreen>();
  bool flip = false;
  std::printf("drawing (80 x 50 cells):\n");
  Time("renderer, full-screen change (4,000 cells)", 200, [&] {
    flip = !flip;
    UpdateShown(*shown, flip ? *second : *first, false);
  });
  ConsoleModel& model = *first;
  UpdateShown(*shown, model, false);
  Time("renderer, one-cell change", 2000, [&] {
    model.cells[1234].character ^= 1;
    UpdateShown(*shown, model, false);
  });

  WindowOptions options;
  options.scale = scale;
  WindowBackend* window = WindowBackend::Start(options);
  window->Present(*first);
  const std::string full = "window at scale " + std::to_string(scale) + ", full-screen change";
  Time(full.c_str(), 100, [&] {
    flip = !flip;
    window->Present(flip ? *second : *first);
  });
  window->Present(model);
  const std::string one = "window at scale " + std::to_string(scale) + ", one-cell change";
  Time(one.c_str(), 1000, [&] {
    model.cells[1234].character ^= 1;
    window->Present(model);
  });
  window->Restore();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string game = GamePath(argv[0], argc > 1 ? argv[1] : nullptr, "marzabelquintor-sdl");
  if (game.empty()) return 1;
  if (!OnPath("Xvfb")) {
    std::printf("SKIP: Xvfb is not installed; the window benchmark needs an X server\n");
    return 0;
  }
  pid_t server = -1;
  const std::string name = StartXvfb(server);
  if (name.empty()) {
    std::printf("SKIP: Xvfb did not start\n");
    return 0;
  }
  setenv("DISPLAY", name.c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("SDL_VIDEODRIVER");
  Display* display = XOpenDisplay(name.c_str());
  if (display == nullptr) {
    std::printf("SKIP: cannot reach Xvfb at %s\n", name.c_str());
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    return 0;
  }
  XSetErrorHandler(IgnoreXError);
  char directory[] = "/tmp/marza-window-bench-XXXXXX";
  if (mkdtemp(directory) == nullptr) return 1;

  std::vector<double> starts;
  int status = 0;
  for (int i = 0; i < 10 && status == 0; ++i) {
    Run run = StartGame(game, display, directory);
    if (run.firstFrameMs < 0) status = 1;
    starts.push_back(run.firstFrameMs);
    EndGame(run);
  }
  if (status != 0) {
    std::fprintf(stderr, "the title did not appear in the window\n");
  } else {
    std::sort(starts.begin(), starts.end());
    std::printf(
        "exec to the title's first frame in the window over %zu starts: median %.1f ms, "
        "worst %.1f ms\n",
        starts.size(), starts[starts.size() / 2], starts.back());

    Run run = StartGame(game, display, directory);
    usleep(500 * 1000);  // past the start-up
    const long gameBefore = CpuTicks(run.pid);
    const long serverBefore = CpuTicks(server);
    const Clock::time_point begin = Clock::now();
    sleep(10);
    const double seconds = MsSince(begin) / 1000;
    const long ticks = CpuTicks(run.pid) - gameBefore;
    const long serverTicks = CpuTicks(server) - serverBefore;
    EndGame(run);
    std::printf("idle title, %.1f s: the game used %ld CPU ticks (%ld a second), Xvfb %ld\n",
                seconds, ticks, sysconf(_SC_CLK_TCK), serverTicks);
    DrawTimes(2);
  }
  XCloseDisplay(display);
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  unlink((std::string(directory) + "/Puntos.dat").c_str());
  rmdir(directory);
  return status;
}
