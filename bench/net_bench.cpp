// Prints what a match over the network costs, on the loopback address only: the bytes on the wire
// per shot, the time from Enter on a shot to its answer on the shooter's screen, and the wall time
// of a whole scripted match.
//
// The real game hosts (--host) on a pseudo-terminal of 80 x 50 in a directory of its own, and its
// player's keys are written to that terminal. The rival is the scripted rival of the tests; it
// joins through a relay on 127.0.0.1 that forwards both ways and counts every line and byte.
// Last, two scripted rivals play each other without a screen: the cost of the protocol alone.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/game_path.h"
#include "net/connection.h"
#include "tests/support/fake_rival.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// What crossed the relay one way: bytes in all, and lines and bytes by the message's word.
struct Flow {
  long bytes = 0;
  std::map<std::string, std::pair<long, long>> byWord;  // word: lines, bytes
  std::string partial;

  void Count(const char* data, std::size_t size) {
    bytes += static_cast<long>(size);
    partial.append(data, size);
    for (std::size_t end; (end = partial.find('\n')) != std::string::npos;) {
      const std::string line = partial.substr(0, end);
      auto& tally = byWord[line.substr(0, line.find(' '))];
      ++tally.first;
      tally.second += static_cast<long>(end + 1);
      partial.erase(0, end + 1);
    }
  }
};

// Takes one connection on `listener`, connects it to 127.0.0.1:`port` and forwards both ways,
// counting, until either side closes. flows[0]: towards the game, flows[1]: from it.
void Relay(int listener, std::uint16_t port, Flow flows[2]) {
  pollfd waiting{listener, POLLIN, 0};
  if (poll(&waiting, 1, 10000) <= 0) return;
  const int rival = AcceptConnection(listener);
  const ConnectAttempt game = ConnectToLoopback(port);
  if (rival < 0 || game.status != ConnectStatus::kConnected) return;
  const int ends[2] = {rival, game.fd.Get()};
  for (bool open = true; open;) {
    pollfd both[2] = {{ends[0], POLLIN, 0}, {ends[1], POLLIN, 0}};
    if (poll(both, 2, 60000) <= 0) break;
    for (int from = 0; from < 2 && open; ++from) {
      if (both[from].revents == 0) continue;
      char buffer[4096];
      const ssize_t count = read(ends[from], buffer, sizeof buffer);
      if (count <= 0) {
        open = false;
        break;
      }
      flows[from].Count(buffer, static_cast<std::size_t>(count));
      pollfd out{ends[1 - from], POLLOUT, 0};
      for (ssize_t sent = 0; sent < count && poll(&out, 1, 2000) > 0;) {
        const ssize_t written = write(ends[1 - from], buffer + sent, static_cast<std::size_t>(count - sent));
        if (written <= 0) break;
        sent += written;
      }
    }
  }
  close(ends[0]);
  close(ends[1]);
}

// The game on a pseudo-terminal, and everything it has written so far.
struct Game {
  pid_t pid = -1;
  int terminal = -1;
  std::string seen;
  std::size_t mark = 0;  // where the next wait starts looking

  // Reads until one of the texts shows after the mark, up to five seconds; the mark moves past
  // it. False when none came.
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
      const int left = 5000 - static_cast<int>(MsSince(start));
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

bool StartGame(const std::string& binary, std::uint16_t port, Game& game) {
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 50;
  game.pid = forkpty(&game.terminal, nullptr, nullptr, &size);
  if (game.pid < 0) return false;
  if (game.pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    const std::string portText = std::to_string(port);
    execl(binary.c_str(), binary.c_str(), "--host", portText.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return true;
}

void StopGame(Game& game) {
  kill(game.pid, SIGTERM);
  for (char buffer[4096]; read(game.terminal, buffer, sizeof buffer) > 0;) {
  }
  waitpid(game.pid, nullptr, 0);
  close(game.terminal);
}

std::uint16_t FreePort() {
  const int probe = ListenOnPort(0);
  const std::uint16_t port = LocalPort(probe);
  close(probe);
  return port;
}

struct MatchFigures {
  std::vector<double> answerMs;  // Enter to the answer on the screen, each shot
  double wallMs = 0;             // the rival's connection to the result on the screen
  Flow flows[2];
};

// One match of the game against the scripted rival, the game's player firing first at water and
// then at every ship. False, with a line on stderr, when the screen did not go as expected.
bool PlayOneMatch(const std::string& binary, MatchFigures& figures) {
  const std::uint16_t port = FreePort();
  Game game;
  if (!StartGame(binary, port, game)) return false;
  bool good = game.WaitFor({"Codigo de la partida: "}) && game.WaitFor({"\n", "\x1b"});
  const std::size_t codeAt = game.seen.find("Codigo de la partida: ") + 22;
  const std::string code = game.seen.substr(codeAt, 6);
  const int relayListener = ListenOnPort(0);
  const std::uint16_t relayPort = LocalPort(relayListener);
  std::thread relay(Relay, relayListener, port, figures.flows);
  const Clock::time_point start = Clock::now();
  std::thread rival([&] { JoinAsFakeRival(relayPort, code, FakeRivalScript{}); });
  good = good && game.WaitFor({"Meta su nombre"});
  game.Type("Bench\r");
  good = good && game.WaitFor({"Desea colocar"});
  game.Type("A");
  std::vector<std::string> shots = {"J1"};
  shots.insert(shots.end(), kFakeRivalShips, kFakeRivalShips + kFleetCells);
  for (std::size_t shot = 0; good && shot < shots.size(); ++shot) {
    if (shot % 3 == 0) good = game.WaitFor({"coordenadas"});  // the turn has come back
    game.Type(shots[shot]);
    const Clock::time_point enter = Clock::now();
    game.Type("\r");
    good = good && game.WaitFor({"Agua", "Tocado", "hundid"});
    figures.answerMs.push_back(MsSince(enter));
    game.Type(" ");
  }
  good = good && game.WaitFor({"has vencido"});
  figures.wallMs = MsSince(start);
  game.Type(" ");
  good = good && game.WaitFor({"otra partida"});
  game.Type("N");
  good = good && game.WaitFor({"Marzabelquintor."});
  rival.join();
  relay.join();
  close(relayListener);
  StopGame(game);
  if (!good) std::fprintf(stderr, "the match did not go as expected; last screen bytes:\n%s\n",
                          game.seen.substr(game.seen.size() > 400 ? game.seen.size() - 400 : 0).c_str());
  return good;
}

double Percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * values.size()))];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string binary = GamePath(argv[0], argc > 1 ? argv[1] : nullptr, "marzabelquintor");
  if (binary.empty()) return 1;
  char directory[] = "/tmp/marza-net-bench-XXXXXX";
  if (mkdtemp(directory) == nullptr || chdir(directory) != 0) return 1;

  constexpr int kMatches = 5;
  std::vector<double> answers;
  std::vector<double> walls;
  MatchFigures first;
  for (int match = 0; match < kMatches; ++match) {
    MatchFigures figures;
    if (!PlayOneMatch(binary, figures)) return 1;
    answers.insert(answers.end(), figures.answerMs.begin(), figures.answerMs.end());
    walls.push_back(figures.wallMs);
    if (match == 0) first = figures;
  }

  // The bytes of the first match, both ways: the game shot 21 times, the rival as often as the
  // game's turns let it.
  long shotLines = 0;
  long shotBytes = 0;
  long total = 0;
  std::map<std::string, std::pair<long, long>> byWord;
  for (const Flow& flow : first.flows) {
    total += flow.bytes;
    for (const auto& [word, tally] : flow.byWord) {
      byWord[word].first += tally.first;
      byWord[word].second += tally.second;
    }
  }
  for (const char* word : {"SHOT", "WATER", "HIT", "SUNK"}) shotBytes += byWord[word].second;
  shotLines = byWord["SHOT"].first;
  std::printf("bytes on the wire in one whole match (TCP payload, both ways): %ld\n", total);
  for (const auto& [word, tally] : byWord) {
    std::printf("  %-9s %4ld lines %6ld bytes\n", word.c_str(), tally.first, tally.second);
  }
  std::printf("bytes on the wire per shot (the SHOT line and its answer): %.2f over %ld shots\n",
              static_cast<double>(shotBytes) / static_cast<double>(shotLines), shotLines);
  std::printf("Enter on a shot to the answer on the shooter's screen over loopback (%zu shots, "
              "through the counting relay): median %.3f ms, 90%% %.3f ms, worst %.3f ms\n",
              answers.size(), Percentile(answers, 0.5), Percentile(answers, 0.9),
              Percentile(answers, 1.0));
  std::printf("whole scripted match on the screen (%d matches, the rival's connection to the "
              "result): median %.1f ms, worst %.1f ms\n",
              kMatches, Percentile(walls, 0.5), Percentile(walls, 1.0));

  // The protocol alone: two scripted rivals, the host firing at every cell in order.
  constexpr int kBareMatches = 50;
  std::vector<double> bare;
  for (int match = 0; match < kBareMatches; ++match) {
    const int listener = ListenOnPort(0);
    const std::uint16_t port = LocalPort(listener);
    const Clock::time_point start = Clock::now();
    FakeRivalScript host;
    host.shootsFirst = true;
    std::string hostEnd;
    std::thread hosting([&] { hostEnd = HostAsFakeRival(listener, host); });
    const std::string joinEnd = JoinAsFakeRival(port, "000000", FakeRivalScript{});
    hosting.join();
    bare.push_back(MsSince(start));
    close(listener);
    if (hostEnd != "done" || joinEnd != "done") {
      std::fprintf(stderr, "a scripted match ended badly: %s / %s\n", hostEnd.c_str(),
                   joinEnd.c_str());
      return 1;
    }
  }
  std::printf("whole scripted match without a screen (%d matches, connect to the last AGAIN): "
              "median %.2f ms, worst %.2f ms\n",
              kBareMatches, Percentile(bare, 0.5), Percentile(bare, 1.0));
  unlink((std::string(directory) + "/Puntos.dat").c_str());
  rmdir(directory);
  return 0;
}
