// Prints what a match over the network costs, on the loopback address only: the bytes on the wire
// per shot, the time from Enter on a shot to its answer on the shooter's screen, the wall time
// of a whole scripted match, and what resuming a cut link costs in time and bytes.
//
// The real game hosts (--host) on a pseudo-terminal of 80 x 50 in a directory of its own, and its
// player's keys are written to that terminal. The rival is the scripted rival of the tests; it
// joins through a relay on 127.0.0.1 that forwards both ways and counts every line and byte.
// Then two scripted rivals play each other without a screen: the cost of the protocol alone.
// Last, two real games, the joiner connected through the tests' link cutter, which cuts the link
// for a second while the host's player fires: the figures run from the cutter listening again.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/game_path.h"
#include "bench/pty_game.h"
#include "net/connection.h"
#include "net/seal.h"
#include "tests/support/fake_rival.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A traced frame's text is its kind and the sequence number a record shows: "5 12". The records'
// numbers, counted from 1 (0 for any other frame).
long LineSequence(const std::string& text) {
  long kind = 0;
  long seq = 0;
  return std::sscanf(text.c_str(), "%ld %ld", &kind, &seq) == 2 && kind == 5 ? seq + 1 : 0;
}

// The word for a traced frame's kind: "RESUME", "RESUMED", or "record".
std::string LineWord(const std::string& text) {
  const long kind = std::strtol(text.c_str(), nullptr, 10);
  return kind == 6 ? "RESUME" : kind == 7 ? "RESUMED" : kind == 5 ? "record" : "other";
}

// The kind of a frame, by its payload's first byte.
std::string FrameKind(std::uint8_t kind) {
  static const char* const kinds[] = {"?",      "offer",  "answer",  "confirm",  "refusal",
                                      "record", "resume", "resumed", "reconnect"};
  return kind < sizeof kinds / sizeof *kinds ? kinds[kind] : "?";
}

// What crossed the relay one way: bytes in all, and frames and bytes by the payload's kind (the
// records are sealed: nobody on the path can tell a shot from a name).
struct Flow {
  long bytes = 0;
  std::map<std::string, std::pair<long, long>> byWord;  // kind: frames, bytes
  std::string partial;

  void Count(const char* data, std::size_t size) {
    bytes += static_cast<long>(size);
    partial.append(data, size);
    while (partial.size() >= 3) {
      const std::size_t length =
          static_cast<std::uint8_t>(partial[0]) << 8 | static_cast<std::uint8_t>(partial[1]);
      if (partial.size() < 2 + length) break;
      auto& tally = byWord[FrameKind(static_cast<std::uint8_t>(partial[2]))];
      ++tally.first;
      tally.second += static_cast<long>(2 + length);
      partial.erase(0, 2 + length);
    }
  }
};

// Takes one connection on `listener`, connects it to 127.0.0.1:`port` and forwards both ways,
// counting, until either side closes. flows[0]: towards the game, flows[1]: from it.
void Relay(int listener, std::uint16_t port, Flow flows[2]) {
  pollfd waiting{listener, POLLIN, 0};
  if (poll(&waiting, 1, 10000) <= 0) return;
  const Descriptor rival(AcceptConnection(listener));
  const ConnectAttempt game = ConnectToLoopback(port);
  if (!rival.IsOpen() || game.status != ConnectStatus::kConnected) return;
  const int ends[2] = {rival.Get(), game.fd.Get()};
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
  if (!StartGame(binary, {"--host", std::to_string(port)}, game)) return false;
  std::string code;
  bool good = ReadShownCode(game, code);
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
    if (shot % 3 == 0 && shot > 0) {  // the rival's turn is over: its last answer waits for a key
      good = good && game.WaitFor({"Fin del"});
      game.Type(" ");
    }
    if (shot % 3 == 0) good = good && game.WaitFor({"coordenadas"});  // the turn has come back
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

// The tests' link cutter as a child process: commands on its standard input, what it saw on its
// standard output.
struct CutterProcess {
  pid_t pid = -1;
  Descriptor commands;  // its standard input
  Descriptor events;    // its standard output
  std::string pending;  // bytes read that make no whole line yet
};

// One line the cutter printed: "open MS", "linked MS", or "line MS DIR BYTES TEXT" ("port P"
// reads as a time of P).
struct CutterEvent {
  std::string what;
  double ms = 0;
  char direction = ' ';  // lines: '>' from the joiner, '<' from the host
  long bytes = 0;
  std::string text;
};

// The cutter's next line, waiting up to `timeoutMs`; none when nothing came.
std::optional<CutterEvent> NextEvent(CutterProcess& cutter, int timeoutMs) {
  for (;;) {
    const std::size_t end = cutter.pending.find('\n');
    if (end != std::string::npos) {
      const std::string line = cutter.pending.substr(0, end);
      cutter.pending.erase(0, end + 1);
      CutterEvent event;
      char what[16] = {};
      int fields = 0;  // where the fields after the time begin
      int text = 0;    // where a line's text begins, after them
      if (std::sscanf(line.c_str(), "%15s %lf %n", what, &event.ms, &fields) < 2) continue;
      event.what = what;
      if (event.what == "frame" && std::sscanf(line.c_str() + fields, "%c %ld %n", &event.direction,
                                               &event.bytes, &text) >= 2) {
        event.text = line.substr(static_cast<std::size_t>(fields + text));
      }
      return event;
    }
    pollfd in{cutter.events.Get(), POLLIN, 0};
    if (poll(&in, 1, timeoutMs) <= 0) return std::nullopt;
    char buffer[4096];
    const ssize_t count = read(cutter.events.Get(), buffer, sizeof buffer);
    if (count <= 0) return std::nullopt;
    cutter.pending.append(buffer, static_cast<std::size_t>(count));
  }
}

// Starts the cutter in front of the host's port with its trace on; gives the port it listens on,
// 0 when it did not start.
std::uint16_t StartCutter(const std::string& path, std::uint16_t hostPort, CutterProcess& cutter) {
  int in[2];
  int out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return 0;
  cutter.pid = fork();
  if (cutter.pid == 0) {
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    const std::string port = std::to_string(hostPort);
    execl(path.c_str(), path.c_str(), port.c_str(), "--trace", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  cutter.commands.Reset(in[1]);
  cutter.events.Reset(out[0]);
  const std::optional<CutterEvent> first = NextEvent(cutter, 5000);
  return first && first->what == "port" ? static_cast<std::uint16_t>(first->ms) : 0;
}

// Ends the cutter, which closes every connection it holds.
void StopCutter(CutterProcess& cutter) {
  cutter.commands.Reset();  // its input ends, and so does it
  waitpid(cutter.pid, nullptr, 0);
}

// The system's monotonic clock in milliseconds, the clock the cutter's times are on.
double NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// One resume, timed from the moment the cutter listens again, and its bytes on the wire.
struct ResumeFigures {
  double connectedMs = 0;  // the joiner's new connection through the cutter
  double resumedMs = 0;    // the host's RESUMED on its way back
  double deliveredMs = 0;  // the shot fired during the cut on its way to the joiner
  double screenMs = 0;     // its answer on the host's screen
  long resumeBytes = 0;    // the RESUME line
  long resumedBytes = 0;   // the RESUMED line
  long repeatLines = 0;    // messages sent again that had crossed before the cut, both ways
  long repeatBytes = 0;
  long queuedBytes = 0;  // the shot typed during the cut, sent on the new connection
};

// Two real games, the joiner through the cutter; once the host's player is at the first shot the
// cutter cuts for `cutSeconds`, the player fires meanwhile, and the figures follow the resume.
bool MeasureResume(const std::string& binary, const std::string& cutterPath, double cutSeconds,
                   ResumeFigures& figures) {
  const std::uint16_t port = FreePort();
  CutterProcess cutter;
  const std::uint16_t cutterPort = StartCutter(cutterPath, port, cutter);
  Game host;
  Game joiner;
  std::string code;
  bool good = cutterPort != 0 && StartGame(binary, {"--host", std::to_string(port)}, host) &&
              ReadShownCode(host, code) &&
              StartGame(binary, {"--join", "127.0.0.1:" + std::to_string(cutterPort)}, joiner) &&
              joiner.WaitFor({"Meta el codigo"});
  joiner.Type(code + "\r");
  for (Game* game : {&host, &joiner}) {
    good = good && game->WaitFor({"Meta su nombre"});
    game->Type("Bench\r");
    good = good && game->WaitFor({"Desea colocar"});
    game->Type("A");
  }
  // The joiner's screen is read and dropped from now on: its terminal must never fill up.
  std::thread draining([&joiner] {
    for (char buffer[4096]; read(joiner.terminal, buffer, sizeof buffer) > 0;) {
    }
  });
  good = good && host.WaitFor({"coordenadas"});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the set-up's last lines cross
  std::map<char, long> highest;  // the last sequence number each side put on the wire
  while (const std::optional<CutterEvent> event = NextEvent(cutter, 0)) {
    if (event->what == "frame") {
      highest[event->direction] = std::max(highest[event->direction], LineSequence(event->text));
    }
  }
  const std::string cut = "cut " + std::to_string(cutSeconds) + "\n";
  good = good &&
         write(cutter.commands.Get(), cut.data(), cut.size()) == static_cast<ssize_t>(cut.size());
  good = good && host.WaitFor({"quedan"});
  host.Type("B2\r");
  good = good && host.WaitFor({"Agua", "Tocado", "hundid"});
  const double answered = NowMs();
  double open = 0;
  bool shotDelivered = false;
  while (good) {
    const std::optional<CutterEvent> event = NextEvent(cutter, 3000);
    if (!event) {
      good = false;
      break;
    }
    if (event->what == "open") open = event->ms;
    if (event->what == "linked" && open > 0) figures.connectedMs = event->ms - open;
    if (event->what != "frame" || open == 0) continue;
    const std::string word = LineWord(event->text);
    const long sequence = LineSequence(event->text);
    if (word == "RESUME") figures.resumeBytes = event->bytes;
    if (word == "RESUMED") {
      figures.resumedBytes = event->bytes;
      figures.resumedMs = event->ms - open;
    }
    if (sequence == 0) continue;  // keep-alives and the resume itself
    if (sequence <= highest[event->direction]) {
      ++figures.repeatLines;
      figures.repeatBytes += event->bytes;
    } else if (event->direction == '<' && !shotDelivered) {  // sealed: the first new record
      figures.queuedBytes = event->bytes;
      figures.deliveredMs = event->ms - open;
      shotDelivered = true;
    } else if (shotDelivered && event->direction == '>') {
      break;  // the joiner's answer: the resume is over
    }
  }
  figures.screenMs = answered - open;
  StopGame(host);
  kill(joiner.pid, SIGTERM);
  draining.join();
  waitpid(joiner.pid, nullptr, 0);
  close(joiner.terminal);
  StopCutter(cutter);
  if (!good) std::fprintf(stderr, "the resume did not go as expected\n");
  return good;
}

double Percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(fraction * values.size()))];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string binary = GamePath(argv[0], argc > 1 ? argv[1] : nullptr, "marzabelquintor");
  const std::string cutterPath = GamePath(argv[0], nullptr, "tests/link_cutter");
  if (binary.empty() || cutterPath.empty()) return 1;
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
  for (const char* word : {"offer", "answer", "confirm"}) shotBytes += byWord[word].second;
  std::printf("bytes on the wire in one whole match (TCP payload, both ways): %ld\n", total);
  for (const auto& [word, tally] : byWord) {
    std::printf("  %-9s %4ld frames %6ld bytes\n", word.c_str(), tally.first, tally.second);
  }
  std::printf("bytes of the meeting (offer, answer, confirmation frames): %ld\n", shotBytes);
  // A shot and its answer are a record each: a line of up to 23 bytes seals to 57 bytes.
  SealState keys;
  shotLines = static_cast<long>(2 + SealRecord(keys, RecordType::kLine, "12 SHOT C7").size() + 2 +
                                SealRecord(keys, RecordType::kLine, "12 SUNK 3").size());
  std::printf("bytes on the wire per shot (its record and the answer's, framed): %ld\n", shotLines);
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
    const std::string joinEnd = JoinAsFakeRival(port, kFakeHostCode, FakeRivalScript{});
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

  // A cut link resumed: the cutter cuts for a second and a bit, so that its listening again
  // falls at another moment of the joiner's once-a-second retries each time.
  constexpr int kResumes = 8;
  std::vector<double> connected, resumed, delivered, screen;
  ResumeFigures firstResume;
  for (int resume = 0; resume < kResumes; ++resume) {
    ResumeFigures figures;
    if (!MeasureResume(binary, cutterPath, 1.0 + resume / static_cast<double>(kResumes), figures)) {
      return 1;
    }
    connected.push_back(figures.connectedMs);
    resumed.push_back(figures.resumedMs - figures.connectedMs);
    delivered.push_back(figures.deliveredMs);
    screen.push_back(figures.screenMs);
    if (resume == 0) firstResume = figures;
  }
  const auto print = [](const char* what, const std::vector<double>& values) {
    std::printf("  %-58s median %7.2f ms, worst %7.2f ms\n", what, Percentile(values, 0.5),
                Percentile(values, 1.0));
  };
  std::printf(
      "a cut link resumed (%d cuts of 1 to 2 s between two real games, a shot fired "
      "during each), from the link back (the cutter listening again):\n",
      kResumes);
  print("to the joiner's new connection", connected);
  print("new connection to the host's RESUMED (the handshake)", resumed);
  print("to the shot fired during the cut delivered", delivered);
  print("to its answer on the host's screen", screen);
  std::printf(
      "bytes a resume costs on the wire (TCP payload): RESUME %ld, RESUMED %ld, %ld "
      "messages sent again that had crossed before (%ld bytes): %ld in all; the shot "
      "typed during the cut, sent once back: %ld\n",
      firstResume.resumeBytes, firstResume.resumedBytes, firstResume.repeatLines,
      firstResume.repeatBytes,
      firstResume.resumeBytes + firstResume.resumedBytes + firstResume.repeatBytes,
      firstResume.queuedBytes);
  unlink((std::string(directory) + "/Puntos.dat").c_str());
  rmdir(directory);
  return 0;
}
