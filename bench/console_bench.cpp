// Prints what the terminal receives when the screen is flushed, and what an idle menu costs.
//
// The curses backend draws into a file of its own, as an 80 x 50 xterm-256color, so the bytes it
// sends can be counted exactly; keys come from a pipe that never delivers any.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "console/console.h"
#include "console/curses_backend.h"
#include "console/screen_buffer.h"
#include "frontend/title_screen.h"

namespace {

std::FILE* output = nullptr;

long BytesSoFar() {
  std::fflush(output);
  struct stat info {};
  fstat(fileno(output), &info);
  return static_cast<long>(info.st_size);
}

// Flushes the buffer and lets the backend show it, as every wait of the program does; returns
// the bytes sent to the terminal.
long ShowFlush() {
  long before = BytesSoFar();
  FlushScreen();
  ConsoleKeyWaiting();  // looks only; the show happens at a wait:
  ConsoleDelay(1);
  return BytesSoFar() - before;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main() {
  int keys[2];
  if (pipe(keys) != 0) return 1;
  output = std::tmpfile();
  CursesOptions options;
  options.inputFd = keys[0];
  options.output = output;
  options.terminalType = "xterm-256color";
  options.columns = 80;
  options.rows = 50;
  options.requireTerminal = false;
  ConsoleAttach(CursesBackend::Start(options));
  EnterGameMode();
  DrawTitleScreen(kNoSelection);

  long first = ShowFlush();
  long unchanged = ShowFlush();
  AnimateBorder();
  long borderSwap = ShowFlush();
  // The naive case: every one of the 3,920 cells changes, each in a colour unlike its neighbour.
  for (int row = 1; row <= kBufferRows; ++row)
    for (int column = 1; column <= kScreenColumns; ++column)
      PutChar('A' + (column + row) % 26, MakeColor((column + row) % 16, (column * 3 + row) % 8),
              column, row);
  long everyCell = ShowFlush();

  std::printf("bytes sent to the terminal (xterm-256color, 80 x 50):\n");
  std::printf("  first title screen          %7ld\n", first);
  std::printf("  flush of an unchanged screen %6ld\n", unchanged);
  std::printf("  flush after a border swap   %7ld  (240 cells change)\n", borderSwap);
  std::printf("  all 3,920 cells, new colours %6ld\n", everyCell);

  // Ten seconds of the idle menu: five passes of flush, border swap, 2000 ms delay, key check.
  DrawTitleScreen(kNoSelection);
  double cpuBefore = CpuSeconds();
  auto wallBefore = std::chrono::steady_clock::now();
  bool animate = true;
  for (int pass = 0; pass < 5; ++pass) {
    FlushScreen();
    if (animate) AnimateBorder();
    animate = !animate;
    ConsoleDelay(2000);
    ConsoleKeyWaiting();
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
  double cpu = CpuSeconds() - cpuBefore;
  std::printf("idle menu: %.2f s of wall time cost %.4f s of CPU (%.3f%%)\n", wall, cpu,
              100.0 * cpu / wall);
  ConsoleRestore();
  return 0;
}
