// Prints how long a match through a list of brokers takes to meet, on 127.0.0.1 only: from the
// host's start (--host --relay) to its code on the screen beside the broker that carries it, and from the code typed by the
// joiner (--join --relay) to the question for the player's name, with the first broker of the
// list alive, refusing (a closed port), and silent (a port that takes connections and never
// answers). The brokers are the tests' mosquitto; MARZABELQUINTOR_BROKERS names the list.
#include <mosquitto.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/game_path.h"
#include "bench/pty_game.h"
#include "net/connection.h"
#include "tests/support/fake_rival.h"
#include "tests/support/local_broker.h"
#include "tests/support/scratch_directory.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::uint16_t ClosedPort() {
  const int probe = ListenOnPort(0);
  const std::uint16_t port = LocalPort(probe);
  close(probe);
  return port;
}

struct Meeting {
  double codeMs = 0;   // the host's start to its code on the screen
  double offerMs = 0;  // the host's start to its first word on the broker that carries the match
  double joinMs = 0;   // the code typed to the name question on the joiner's screen
};

// A client of the live broker subscribed to everything: when the host's first payload came.
struct Watcher {
  mosquitto* client = nullptr;
  std::atomic<long> firstNs{0};  // steady clock, 0 until a payload comes
};

void OnAnything(mosquitto*, void* data, const mosquitto_message*) {
  auto& watcher = *static_cast<Watcher*>(data);
  long expected = 0;
  watcher.firstNs.compare_exchange_strong(
      expected, static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                      Clock::now().time_since_epoch())
                                      .count()));
}

bool Watch(Watcher& watcher, std::uint16_t port) {
  mosquitto_lib_init();
  watcher.client = mosquitto_new(nullptr, true, &watcher);
  if (watcher.client == nullptr) return false;
  mosquitto_message_callback_set(watcher.client, OnAnything);
  return mosquitto_connect(watcher.client, "127.0.0.1", port, 30) == MOSQ_ERR_SUCCESS &&
         mosquitto_subscribe(watcher.client, nullptr, "#", 0) == MOSQ_ERR_SUCCESS &&
         mosquitto_loop_start(watcher.client) == MOSQ_ERR_SUCCESS;
}

// One meeting through `list`, whose live broker `watcher` watches; false, with a line on stderr,
// when the screens did not go so.
bool MeetOnce(const std::string& game, const std::string& list, Watcher& watcher,
              Meeting& meeting) {
  setenv("MARZABELQUINTOR_BROKERS", list.c_str(), 1);
  Game host;
  Game joiner;
  host.waitMs = joiner.waitMs = 15000;
  watcher.firstNs = 0;
  const Clock::time_point started = Clock::now();
  bool good = StartGame(game, {"--host", "--relay"}, host);
  std::string code;
  good = good && ReadShownCode(host, code);
  if (!good) {
    std::fprintf(stderr, "no code on the host's screen:\n%s\n",
                 host.seen.substr(host.seen.size() > 600 ? host.seen.size() - 600 : 0).c_str());
  }
  meeting.codeMs = MsSince(started);
  for (const Clock::time_point until = Clock::now() + std::chrono::seconds(15);
       good && watcher.firstNs == 0 && Clock::now() < until;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  good = good && watcher.firstNs != 0;
  meeting.offerMs =
      static_cast<double>(watcher.firstNs - std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                started.time_since_epoch())
                                                .count()) /
      1e6;
  good = good && StartGame(game, {"--join", "--relay"}, joiner) &&
         joiner.WaitFor({"Meta el codigo de la partida"});
  const Clock::time_point typed = Clock::now();
  joiner.Type(code + "\r");
  good = good && joiner.WaitFor({"Meta su nombre"});
  meeting.joinMs = MsSince(typed);
  StopGame(joiner);
  StopGame(host);
  if (!good) std::fprintf(stderr, "the meeting through %s did not go as expected\n", list.c_str());
  return good;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string game = GamePath(argv[0], argc > 1 ? argv[1] : nullptr, "marzabelquintor");
  if (game.empty() || MosquittoPath().empty()) {
    std::fprintf(stderr, "brokers_bench needs the game and mosquitto\n");
    return 1;
  }
  ScratchDirectory home;  // no list of the player's own
  setenv("HOME", home.Path().c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  LocalBroker broker;
  if (!broker.Start()) return 1;
  const std::string live = "127.0.0.1:" + std::to_string(broker.port());
  Watcher watcher;
  if (!Watch(watcher, broker.port())) return 1;
  // The silent broker takes every connection and never says a word: its queue never fills, so
  // that each program's connection is taken as a broker's would be.
  const int silent = ListenOnLoopback(16);
  std::atomic<bool> stop{false};
  std::thread silentBroker([&] {
    std::vector<int> held;
    while (!stop) {
      pollfd in{silent, POLLIN, 0};
      if (poll(&in, 1, 100) > 0) held.push_back(accept(silent, nullptr, nullptr));
    }
    for (int fd : held) close(fd);
  });
  const struct {
    const char* name;
    std::string list;
  } cases[] = {
      {"first alive", live},
      {"first refusing", "127.0.0.1:" + std::to_string(ClosedPort()) + " " + live},
      {"first silent", "127.0.0.1:" + std::to_string(LocalPort(silent)) + " " + live},
  };
  constexpr int kRounds = 5;
  std::printf("%-16s %14s %22s %20s   (median of %d, ms)\n", "list", "start to code",
              "start to live broker", "code typed to name", kRounds);
  for (const auto& c : cases) {
    std::vector<double> codeMs;
    std::vector<double> offerMs;
    std::vector<double> joinMs;
    for (int round = 0; round < kRounds; ++round) {
      Meeting meeting;
      if (!MeetOnce(game, c.list, watcher, meeting)) {
        stop = true;
        silentBroker.join();
        return 1;
      }
      codeMs.push_back(meeting.codeMs);
      offerMs.push_back(meeting.offerMs);
      joinMs.push_back(meeting.joinMs);
    }
    std::printf("%-16s %14.0f %22.0f %20.0f\n", c.name, Median(codeMs), Median(offerMs),
                Median(joinMs));
  }
  stop = true;
  silentBroker.join();
  close(silent);
  mosquitto_loop_stop(watcher.client, true);
  mosquitto_destroy(watcher.client);
  return 0;
}
