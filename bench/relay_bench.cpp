// Prints what play through a broker costs, on a mosquitto of its own on 127.0.0.1: the bytes of
// a sealed shot, the bytes on one player's link to the broker per shot and answer (MQTT's framing
// and acknowledgements included), and the round trip of a shot and its answer through the broker.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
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
// until either side closes.
void Forward(int listener, std::uint16_t brokerPort) {
  pollfd waiting{listener, POLLIN, 0};
  if (poll(&waiting, 1, 10000) <= 0) return;
  const int player = accept(listener, nullptr, nullptr);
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
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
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

  RelayLink host = OpenRelay({"127.0.0.1", forwarderPort}, Side::kHost, "483920");
  RelayLink joiner;
  Drive(host, host, [&] { return RelayPhaseOf(host) == RelayPhase::kMeeting; });
  joiner = OpenRelay({"127.0.0.1", broker.port()}, Side::kJoiner, "483920");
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
  return 0;
}
