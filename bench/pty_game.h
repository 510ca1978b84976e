// The real game on a pseudo-terminal of 80 x 50 for a benchmark: started with its arguments
// (and the benchmark's environment), waited on for a text, typed into, stopped.
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "net/match_code.h"

// The game on a pseudo-terminal, and everything it has written so far.
struct Game {
  using Clock = std::chrono::steady_clock;
  pid_t pid = -1;
  int terminal = -1;
  std::string seen;
  std::size_t mark = 0;  // where the next wait starts looking

  int waitMs = 5000;      // how long WaitFor waits

  // Reads until one of the texts shows after the mark, up to `waitMs`; the mark moves past it.
  // False when none came.
  bool WaitFor(std::initializer_list<const char*> texts) {
    const Clock::time_point start = Clock::now();
    for (;;) {
      for (const char* text : texts) {
        const std::size_t at = seen.find(text, mark);
        if (at != std::string::npos) {
          mark = at + std::char_traits<char>::length(text);
          return true;
        }
      }
      const int left = waitMs - static_cast<int>(
          std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      pollfd in{terminal, POLLIN, 0};
      if (left <= 0 || poll(&in, 1, left) <= 0) return false;
      char buffer[8192];
      const ssize_t count = read(terminal, buffer, sizeof buffer);
      if (count <= 0) return false;
      seen.append(buffer, static_cast<std::size_t>(count));
    }
  }
  void Type(const std::string& keys) const {
    if (write(terminal, keys.data(), keys.size()) < 0) std::perror("write");
  }
};

// Starts the game on a terminal of its own with the arguments given (--host PORT, --join ...).
inline bool StartGame(const std::string& binary, const std::vector<std::string>& arguments, Game& game) {
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 50;
  game.pid = forkpty(&game.terminal, nullptr, nullptr, &size);
  if (game.pid < 0) return false;
  if (game.pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    std::vector<char*> argv = {const_cast<char*>(binary.c_str())};
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  return true;
}

inline void StopGame(Game& game) {
  if (game.pid <= 0) return;  // never started: kill(-1) would reach every process
  kill(game.pid, SIGTERM);
  for (char buffer[4096]; read(game.terminal, buffer, sizeof buffer) > 0;) {
  }
  waitpid(game.pid, nullptr, 0);
  close(game.terminal);
  game.pid = -1;
}

// Reads the match code off the host's waiting screen.
inline bool ReadShownCode(Game& game, std::string& code) {
  if (!game.WaitFor({"Codigo de la partida: "}) || !game.WaitFor({"\n", "\x1b"})) return false;
  const std::optional<std::string> read = ReadMatchCode(
      game.seen.substr(game.seen.find("Codigo de la partida: ") + 22, kShownCodeBytes));
  code = read.value_or("");
  return read.has_value();
}

