// Prints how long the game takes to show its title screen and how much memory it holds then.
//
// The game runs on a pseudo-terminal of 80 x 50 in a directory of its own; the time runs from the
// fork to the first bytes of the title, the memory is the peak resident size at that moment.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/game_path.h"

namespace {

// The peak resident set of a process, in kilobytes, from /proc.
long PeakResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

struct Start {
  double milliseconds;
  long peakKb;
};

bool StartOnce(const char* game, Start& result) {
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 50;
  int terminal = -1;
  auto begin = std::chrono::steady_clock::now();
  pid_t pid = forkpty(&terminal, nullptr, nullptr, &size);
  if (pid < 0) return false;
  if (pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    execl(game, game, static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  bool shown = false;
  while (!shown) {
    pollfd input{terminal, POLLIN, 0};
    if (poll(&input, 1, 5000) <= 0) break;
    char buffer[8192];
    ssize_t count = read(terminal, buffer, sizeof buffer);
    if (count <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(count));
    shown = seen.find("Marzabelquintor.") != std::string::npos;
  }
  result.milliseconds =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
  result.peakKb = PeakResidentKb(pid);
  kill(pid, SIGTERM);
  // Drain what the game writes as it gives the terminal back, then reap it.
  for (char buffer[4096]; read(terminal, buffer, sizeof buffer) > 0;) {
  }
  waitpid(pid, nullptr, 0);
  close(terminal);
  return shown;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string game = GamePath(argv[0], argc > 1 ? argv[1] : nullptr, "marzabelquintor");
  if (game.empty()) return 1;
  char directory[] = "/tmp/marza-startup-XXXXXX";
  if (mkdtemp(directory) == nullptr || chdir(directory) != 0) return 1;
  std::vector<Start> starts;
  for (int i = 0; i < 20; ++i) {
    Start start{};
    if (!StartOnce(game.c_str(), start)) {
      std::fprintf(stderr, "the title screen did not appear (%s)\n", game.c_str());
      return 1;
    }
    starts.push_back(start);
  }
  std::sort(starts.begin(), starts.end(),
            [](const Start& a, const Start& b) { return a.milliseconds < b.milliseconds; });
  long peak = 0;
  for (const Start& start : starts) peak = std::max(peak, start.peakKb);
  std::printf("start-up to the title screen over %zu starts: median %.1f ms, worst %.1f ms\n",
              starts.size(), starts[starts.size() / 2].milliseconds, starts.back().milliseconds);
  std::printf("peak resident memory at the title screen: %ld kB\n", peak);
  unlink((std::string(directory) + "/Puntos.dat").c_str());
  rmdir(directory);
  return 0;
}
