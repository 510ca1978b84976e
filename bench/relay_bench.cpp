// Prints what play through a broker costs, on a mosquitto of its own on 127.0.0.1: the bytes of
// a sealed shot, the bytes on one player's link to the broker per shot and answer (MQTT's framing
// and acknowledgements included), and the round trip of a shot and its answer through the broker;
// then the same round trip with 200 scripted matches at once through one broker, and the CPU
// time the broker spent on them.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/connection.h"
#include "net/relay.h"
#include "tests/support/local_broker.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kShots = 300;
constexpr std::size_t kTopicBytes = 32;

// Bytes that crossed the counting forwarder, each way.
std::atomic<long> toBroker{0};
std::atomic<long> fromBroker{0};

// Takes one connection on `listener` and forwards it to the broker's port both ways, counting,
// until either side closes. The relay's own look at the port, which says nothing and closes, is
// taken first and passed over.
void Forward(int listener, std::uint16_t brokerPort) {
  int player = -1;
  for (;;) {
    pollfd waiting{listener, POLLIN, 0};
    if (poll(&waiting, 1, 10000) <= 0) return;
    player = accept(listener, nullptr, nullptr);
    pollfd first{player, POLLIN, 0};
    char byte = 0;
    if (poll(&first, 1, 10000) > 0 && recv(player, &byte, 1, MSG_PEEK) == 1) break;
    close(player);
  }
  const int broker = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(brokerPort);
  if (player < 0 || connect(broker, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return;
  }
  const int one = 1;
  setsockopt(player, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  setsockopt(broker, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  pollfd ends[2] = {{player, POLLIN, 0}, {broker, POLLIN, 0}};
  char buffer[4096];
  for (;;) {
    if (poll(ends, 2, -1) <= 0) break;
    for (int i = 0; i < 2; ++i) {
      if ((ends[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t count = recv(ends[i].fd, buffer, sizeof buffer, 0);
      if (count <= 0) {
        close(player);
        close(broker);
        return;
      }
      (i == 0 ? toBroker : fromBroker) += count;
      send(ends[1 - i].fd, buffer, static_cast<std::size_t>(count), MSG_NOSIGNAL);
    }
  }
}

// Services both links until `done` holds; false after ten seconds.
bool Drive(RelayLink& a, RelayLink& b, const std::function<bool()>& done) {
  const long until = MonotonicMs() + 10000;
  while (!done()) {
    if (MonotonicMs() > until) return false;
    pollfd fds[2] = {{RelayFd(a), RelayEvents(a), 0}, {RelayFd(b), RelayEvents(b), 0}};
    poll(fds, 2, std::min(RelayMillisecondsToNextDuty(a), RelayMillisecondsToNextDuty(b)));
    ServiceRelay(a);
    ServiceRelay(b);
  }
  return true;
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

constexpr int kMatches = 200;
constexpr int kThreads = 8;         // each drives its share of the matches
constexpr int kShotsPerMatch = 40;  // about a whole match's shots
constexpr int kPauseBetweenShotsMs = 50;
constexpr long kMatchesBoundMs = 90000;  // setup and play together never take longer

// One scripted match: the host fires a shot, the joiner answers it, the host fires the next a
// moment after the answer.
struct ScriptedMatch {
  RelayLink host;
  RelayLink joiner;
  int shotsAnswered = 0;
  long shotSentMs = 0;  // 0: no shot waits for its answer
  long nextShotMs = 0;
  Clock::time_point shotSent;
};

// The CPU time, user and system, that process `pid` has used, in milliseconds.
double CpuMs(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string field;
  // The name in parentheses has no blanks for mosquitto; utime and stime are fields 14 and 15.
  long ticks = 0;
  for (int i = 1; i <= 15 && stat >> field; ++i) {
    if (i >= 14) ticks += std::stol(field);
  }
  return 1000.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Services, for one pass of a poll over them, whichever of the links is due or has something.
void ServiceDue(const std::vector<RelayLink*>& links, int waitMs) {
  std::vector<pollfd> fds;
  fds.reserve(links.size());
  int wait = waitMs;
  for (RelayLink* link : links) {
    fds.push_back({RelayFd(*link), RelayEvents(*link), 0});
    wait = std::min(wait, RelayMillisecondsToNextDuty(*link));
  }
  poll(fds.data(), fds.size(), std::max(wait, 0));
  for (std::size_t i = 0; i < links.size(); ++i) {
    if (fds[i].revents != 0 || RelayMillisecondsToNextDuty(*links[i]) <= 0) {
      ServiceRelay(*links[i]);
    }
  }
}

// What the threads found, gathered under a lock.
struct ManyResults {
  std::mutex lock;
  std::vector<double> roundTripsMs;
  int met = 0;
  int finished = 0;
  int faults = 0;
};

// Meets `count` matches on the broker, then plays them all at once until each has its shots
// answered or the time is up; the round trips go to `results`. Codes are drawn from `firstCode`.
void PlayMatches(std::uint16_t brokerPort, int firstCode, int count, long untilMs,
                 std::atomic<int>& meetingsLeft, ManyResults& results) {
  std::vector<ScriptedMatch> matches(static_cast<std::size_t>(count));
  std::vector<RelayLink*> links;
  char code[16];
  // The host first; the joiner once the host is at the broker, as a rival who is told the code.
  for (int i = 0; i < count; ++i) {
    ScriptedMatch& match = matches[static_cast<std::size_t>(i)];
    // A meeting place of its own for each match (its nameplate), a secret part of its own too.
    std::snprintf(code, sizeof code, "%03d%06d", (firstCode + i) % 1000, (firstCode + i) % 1000000);
    match.host = OpenRelay({"127.0.0.1", brokerPort}, Side::kHost, code);
    links.push_back(&match.host);
    while (RelayPhaseOf(match.host) < RelayPhase::kMeeting && MonotonicMs() < untilMs) {
      ServiceDue(links, 50);
    }
    match.joiner = OpenRelay({"127.0.0.1", brokerPort}, Side::kJoiner, code);
    links.push_back(&match.joiner);
  }
  const auto open = [](const ScriptedMatch& m) {
    return RelayPhaseOf(m.host) == RelayPhase::kOpen && RelayPhaseOf(m.joiner) == RelayPhase::kOpen;
  };
  const auto ended = [](const ScriptedMatch& m) {
    return RelayPhaseOf(m.host) == RelayPhase::kEnded ||
           RelayPhaseOf(m.joiner) == RelayPhase::kEnded;
  };
  while (MonotonicMs() < untilMs && !std::all_of(matches.begin(), matches.end(),
                                                 [&](auto& m) { return open(m) || ended(m); })) {
    ServiceDue(links, 50);
  }
  int met = 0;
  for (const ScriptedMatch& m : matches) met += open(m) ? 1 : 0;
  // Every thread starts firing once all the matches have met, so that the play is all at once.
  --meetingsLeft;
  while (meetingsLeft > 0 && MonotonicMs() < untilMs) ServiceDue(links, 10);

  std::vector<double> roundTrips;
  for (;;) {
    const long now = MonotonicMs();
    bool playing = false;
    for (ScriptedMatch& m : matches) {
      if (!open(m) || m.shotsAnswered >= kShotsPerMatch) continue;
      playing = true;
      if (m.shotSentMs == 0 && now >= m.nextShotMs && SendRelayLine(m.host, "SHOT C7")) {
        m.shotSentMs = now;
        m.shotSent = Clock::now();
      }
      while (TakeRelayLine(m.joiner)) SendRelayLine(m.joiner, "WATER");
      while (TakeRelayLine(m.host)) {
        if (m.shotSentMs == 0) continue;
        roundTrips.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - m.shotSent).count());
        m.shotSentMs = 0;
        m.nextShotMs = now + kPauseBetweenShotsMs;
        ++m.shotsAnswered;
      }
    }
    if (!playing || now >= untilMs) break;
    ServiceDue(links, 10);
  }
  int finished = 0;
  int faults = 0;
  for (ScriptedMatch& m : matches) {
    finished += m.shotsAnswered >= kShotsPerMatch ? 1 : 0;
    faults += ended(m) ? 1 : 0;
    CloseRelay(m.joiner, 0);
    CloseRelay(m.host, 0);
  }
  const std::lock_guard<std::mutex> lock(results.lock);
  results.roundTripsMs.insert(results.roundTripsMs.end(), roundTrips.begin(), roundTrips.end());
  results.met += met;
  results.finished += finished;
  results.faults += faults;
}

// Plays kMatches scripted matches at once through one broker of their own and prints the round
// trips of their shots and the broker's CPU time.
void ManyMatchesAtOnce() {
  LocalBroker broker;
  if (!broker.Start()) {
    std::printf("relay_bench: mosquitto did not start for the matches at once\n");
    return;
  }
  const long startMs = MonotonicMs();
  const long untilMs = startMs + kMatchesBoundMs;
  const double cpuBefore = CpuMs(broker.pid());
  std::atomic<int> meetingsLeft{kThreads};
  ManyResults results;
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  const int share = kMatches / kThreads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back(PlayMatches, broker.port(), 100000 + t * share, share, untilMs,
                         std::ref(meetingsLeft), std::ref(results));
  }
  while (meetingsLeft > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const double cpuMet = CpuMs(broker.pid());
  const long metMs = MonotonicMs();
  for (std::thread& thread : threads) thread.join();
  const double meetingCpuMs = cpuMet - cpuBefore;
  const double playCpuMs = CpuMs(broker.pid()) - cpuMet;
  const double playSeconds = static_cast<double>(MonotonicMs() - metMs) / 1000.0;
  std::printf(
      "%d matches at once through one broker (%d threads, %d shots each, %d ms between "
      "an answer and the next shot):\n",
      kMatches, kThreads, kShotsPerMatch, kPauseBetweenShotsMs);
  std::printf("  met %d in %.1f s, played to the end %d in %.1f s more, ended by a fault %d\n",
              results.met, static_cast<double>(metMs - startMs) / 1000.0, results.finished,
              playSeconds, results.faults);
  std::printf("  shot to answer, %zu shots: p50 %.3f ms, p99 %.3f ms\n",
              results.roundTripsMs.size(), Percentile(results.roundTripsMs, 0.5),
              Percentile(results.roundTripsMs, 0.99));
  std::printf(
      "  broker's CPU time: %.0f ms for the meetings, %.0f ms for the play (%.1f%% of "
      "one core while it lasted, %.1f us a shot with keep-alives)\n",
      meetingCpuMs, playCpuMs, 100.0 * playCpuMs / 1000.0 / playSeconds,
      results.roundTripsMs.empty()
          ? 0.0
          : 1000.0 * playCpuMs / static_cast<double>(results.roundTripsMs.size()));
}

}  // namespace

int main() {
  if (MosquittoPath().empty()) {
    std::printf("relay_bench: mosquitto is not installed; nothing measured\n");
    return 0;
  }
  LocalBroker broker;
  if (!broker.Start()) {
    std::printf("relay_bench: mosquitto did not start\n");
    return 1;
  }
  const int listener = ListenOnPort(0);
  const std::uint16_t forwarderPort = LocalPort(listener);
  std::thread forwarder(Forward, listener, broker.port());

  RelayLink host = OpenRelay({"127.0.0.1", forwarderPort}, Side::kHost, "472483920");
  RelayLink joiner;
  Drive(host, host, [&] { return RelayPhaseOf(host) == RelayPhase::kMeeting; });
  joiner = OpenRelay({"127.0.0.1", broker.port()}, Side::kJoiner, "472483920");
  if (!Drive(host, joiner, [&] {
        return RelayPhaseOf(host) == RelayPhase::kOpen && RelayPhaseOf(joiner) == RelayPhase::kOpen;
      })) {
    std::printf("relay_bench: the two links did not meet\n");
    forwarder.detach();
    return 1;
  }
  const long setupBytes = toBroker + fromBroker;

  std::vector<double> roundTrips;
  const long before = toBroker + fromBroker;
  for (int shot = 0; shot < kShots; ++shot) {
    const auto start = Clock::now();
    SendRelayLine(host, "SHOT C7");
    std::optional<std::string> line;
    Drive(host, joiner, [&] { return (line = TakeRelayLine(joiner)).has_value(); });
    SendRelayLine(joiner, "WATER");
    Drive(host, joiner, [&] { return (line = TakeRelayLine(host)).has_value(); });
    roundTrips.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  // The last acknowledgements.
  Drive(host, joiner, [] { return false; });
  const long perShot = (toBroker + fromBroker - before) / kShots;

  SealState sample;
  const std::size_t sealed = SealRecord(sample, RecordType::kLine, "SHOT C7").size();
  // PUBLISH at QoS 0: the fixed header (2), the topic's length and the topic, the payload.
  const std::size_t publish = 2 + 2 + kTopicBytes + sealed;
  std::printf("sealed shot: %zu bytes for the line \"SHOT C7\" (7 bytes)\n", sealed);
  std::printf("MQTT PUBLISH of it: %zu bytes, at most once (no PUBACK)\n", publish);
  std::printf("meeting (CONNECT to the confirmation), host's link: %ld bytes\n", setupBytes);
  std::printf("host's link per shot and answer, both ways: %ld bytes\n", perShot);
  std::printf("shot to answer through the broker, %d shots: p50 %.3f ms, p99 %.3f ms\n", kShots,
              Percentile(roundTrips, 0.5), Percentile(roundTrips, 0.99));

  CloseRelay(joiner);
  CloseRelay(host);
  host = RelayLink();
  forwarder.join();
  close(listener);
  ManyMatchesAtOnce();
  return 0;
}
