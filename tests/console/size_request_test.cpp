// The request to a small terminal to grow to 80 x 50, against a fake terminal on a pty: the
// real program runs on the pty's far side, the test answers its size query (or keeps quiet),
// takes or ignores the new size as a terminal would, and checks that the old size is given back
// on the way out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/scratch_directory.h"

namespace {

using Size = std::pair<int, int>;  // rows, columns

struct FakeTerminal {
  Size size;
  bool answersQuery;  // answers CSI 18 t with CSI 8 ; rows ; columns t
  bool takesSize;     // CSI 8 ; rows ; columns t changes the window
};

enum class Ending { kCtrlC, kSigterm };

struct Session {
  std::string output;       // every byte the program wrote
  int queries = 0;          // CSI 18 t
  std::vector<Size> sizes;  // the CSI 8 t requests, in order
  Size finalSize;
  int status = -1;
  long msToScreen = -1;  // from the start to the first screen: the title or the notice
};

constexpr std::string_view kQuery = "\x1b[18t";
constexpr std::string_view kSetSize = "\x1b[8;";
constexpr std::string_view kAlternateScreen = "\x1b[?1049h";
constexpr std::string_view kTitleBorder = "* * * * * * * *";
constexpr std::string_view kNotice = "La ventana mide";

long MsSince(std::chrono::steady_clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count());
}

void SetWindow(int master, Size size) {
  winsize window{};
  window.ws_row = static_cast<unsigned short>(size.first);
  window.ws_col = static_cast<unsigned short>(size.second);
  ioctl(master, TIOCSWINSZ, &window);
}

// Acts on the window operations in `output` from `scanned` on, as `terminal` would.
void Answer(const FakeTerminal& terminal, int master, Session& session, std::size_t& scanned) {
  for (;;) {
    const std::size_t query = session.output.find(kQuery, scanned);
    const std::size_t set = session.output.find(kSetSize, scanned);
    const std::size_t next = std::min(query, set);
    if (next == std::string::npos) return;
    if (next == query) {
      ++session.queries;
      scanned = query + kQuery.size();
      if (terminal.answersQuery) {
        const std::string answer = "\x1b[8;" + std::to_string(terminal.size.first) + ";" +
                                   std::to_string(terminal.size.second) + "t";
        EXPECT_EQ(write(master, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
      }
      continue;
    }
    // CSI 8 ; row ; column H moves the cursor: only a final "t" sets the size.
    const std::size_t end = session.output.find_first_not_of("0123456789;", set + kSetSize.size());
    if (end == std::string::npos) return;  // the rest is still on its way
    scanned = end;
    int rows = 0;
    int columns = 0;
    if (session.output[end] != 't' ||
        std::sscanf(session.output.c_str() + set, "\x1b[8;%d;%dt", &rows, &columns) != 2) {
      continue;
    }
    session.sizes.emplace_back(rows, columns);
    if (terminal.takesSize) SetWindow(master, {rows, columns});
  }
}

// Runs the game on a pty of `terminal`'s size until the alternate screen shows, then ends it.
Session RunOnPty(const FakeTerminal& terminal, const std::vector<std::string>& arguments,
                 Ending ending) {
  Session session;
  winsize window{};
  window.ws_row = static_cast<unsigned short>(terminal.size.first);
  window.ws_col = static_cast<unsigned short>(terminal.size.second);
  int master = -1;
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = forkpty(&master, nullptr, nullptr, &window);
  if (child == 0) {
    std::vector<const char*> argv = {MARZA_GAME_PATH};
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    const char* environment[] = {"TERM=xterm-256color", "LANG=C.UTF-8", "PATH=/usr/bin:/bin",
                                 nullptr};
    execve(MARZA_GAME_PATH, const_cast<char* const*>(argv.data()),
           const_cast<char* const*>(environment));
    _exit(127);
  }
  if (child < 0) {
    ADD_FAILURE() << "forkpty failed";
    return session;
  }
  std::size_t scanned = 0;
  bool ended = false;
  for (;;) {
    if (MsSince(start) > 10000) {
      ADD_FAILURE() << "the game did not end";
      kill(child, SIGKILL);
      break;
    }
    pollfd output{master, POLLIN, 0};
    if (poll(&output, 1, 50) > 0) {
      char buffer[4096];
      const ssize_t count = read(master, buffer, sizeof buffer);
      if (count <= 0) break;  // the game has gone and the pty is closed
      session.output.append(buffer, static_cast<std::size_t>(count));
      Answer(terminal, master, session, scanned);
      if (session.msToScreen < 0 && (session.output.find(kTitleBorder) != std::string::npos ||
                                     session.output.find(kNotice) != std::string::npos)) {
        session.msToScreen = MsSince(start);
      }
    }
    // The alternate screen comes before the size query: the break arrives in the middle of it.
    if (!ended && session.output.find(kAlternateScreen) != std::string::npos) {
      ended = true;
      if (ending == Ending::kCtrlC) {
        EXPECT_EQ(write(master, "\x03", 1), 1);
      } else {
        kill(child, SIGTERM);
      }
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  session.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  winsize last{};
  ioctl(master, TIOCGWINSZ, &last);
  session.finalSize = {last.ws_row, last.ws_col};
  close(master);
  return session;
}

TEST(SizeRequestTest, AsksASmallTerminalToGrowAndGivesItsSizeBack) {
  ScratchDirectory scratch;
  const struct {
    const char* name;
    FakeTerminal terminal;
    std::vector<std::string> arguments;
    Ending ending;
    int queries;
    std::vector<Size> sizes;  // asked for, then given back
    int status;
  } cases[] = {
      {"takes the size, Ctrl+C",
       {{24, 80}, true, true},
       {},
       Ending::kCtrlC,
       1,
       {{50, 80}, {24, 80}},
       255},
      {"takes the size, SIGTERM",
       {{24, 80}, true, true},
       {},
       Ending::kSigterm,
       1,
       {{50, 80}, {24, 80}},
       143},
      {"a wide window keeps its width",
       {{30, 132}, true, true},
       {},
       Ending::kCtrlC,
       1,
       {{50, 132}, {30, 132}},
       255},
      {"too narrow only", {{60, 70}, true, true}, {}, Ending::kCtrlC, 1, {{60, 80}, {60, 70}}, 255},
      // Unchanged, there is nothing to give back.
      {"answers but keeps its size",
       {{24, 80}, true, false},
       {},
       Ending::kCtrlC,
       1,
       {{50, 80}},
       255},
      // No answer: the terminal would ignore the request too, so none is sent.
      {"keeps quiet", {{24, 80}, false, true}, {}, Ending::kCtrlC, 1, {}, 255},
      {"--no-resize", {{24, 80}, true, true}, {"--no-resize"}, Ending::kCtrlC, 0, {}, 255},
      {"large enough", {{50, 80}, true, true}, {}, Ending::kCtrlC, 0, {}, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Session session = RunOnPty(c.terminal, c.arguments, c.ending);
    EXPECT_EQ(session.status, c.status);
    EXPECT_EQ(session.queries, c.queries);
    EXPECT_EQ(session.sizes, c.sizes);
    EXPECT_EQ(session.finalSize, c.terminal.size);
    // A terminal that keeps quiet or ignores the request holds the start up for a moment only.
    EXPECT_GE(session.msToScreen, 0);
    EXPECT_LT(session.msToScreen, 3000);
    // The game is drawn at the size it asked for, without the small-window notice first; where
    // the size stayed small, the notice says so.
    const bool grew = c.terminal.takesSize && !c.sizes.empty();
    const bool small = c.terminal.size.first < 50 || c.terminal.size.second < 80;
    EXPECT_EQ(session.output.find(kNotice) != std::string::npos, small && !grew)
        << session.output.size() << " bytes";
  }
}

}  // namespace
