// What the relay's TLS sends before any broker answers: its first record, read off a plain
// socket that listens in the broker's place.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "net/connection.h"
#include "net/relay.h"
#include "tests/support/fake_rival.h"

namespace {

// The first TLS record a client sends to `host` (which must name 127.0.0.1): its ClientHello.
std::string ClientHelloTo(const std::string& host) {
  const int listener = ListenOnLoopback();
  EXPECT_GE(listener, 0);
  RelayLink relay = OpenRelay({host, LocalPort(listener), true}, Side::kHost, "472483920");
  int peer = -1;
  std::string record;
  std::size_t wanted = 5;  // the record's header, then as long as it says
  while (record.size() < wanted && RelayPhaseOf(relay) != RelayPhase::kEnded) {
    pollfd fds[2] = {{peer >= 0 ? peer : listener, POLLIN, 0}, {RelayFd(relay), RelayEvents(relay), 0}};
    poll(fds, RelayFd(relay) >= 0 ? 2 : 1, 100);
    ServiceRelay(relay);
    if (peer < 0) {
      if ((fds[0].revents & POLLIN) != 0) peer = accept(listener, nullptr, nullptr);
      continue;
    }
    if ((fds[0].revents & POLLIN) == 0) continue;
    char buffer[4096];
    const ssize_t got = read(peer, buffer, sizeof buffer);
    if (got <= 0 && record.empty()) {
      // The relay's own look at the port, which says nothing: the client's connection is next.
      close(peer);
      peer = -1;
      continue;
    }
    if (got <= 0) break;
    record.append(buffer, static_cast<std::size_t>(got));
    if (record.size() >= 5) {
      wanted = 5 + (static_cast<std::uint8_t>(record[3]) << 8) + static_cast<std::uint8_t>(record[4]);
    }
  }
  CloseRelay(relay, 0);
  if (peer >= 0) close(peer);
  close(listener);
  return record;
}

// The broker's name goes in the handshake (SNI), though the relay connects to its number, so
// that a broker serving several names shows the right certificate; an address sends none.
TEST(BrokerTls, TheHandshakeNamesTheBrokerAsGiven) {
  const std::string byName = ClientHelloTo("localhost");
  ASSERT_GE(byName.size(), 5U);
  EXPECT_EQ(byName[0], '\x16');  // a handshake record: TLS, not MQTT in the clear
  EXPECT_NE(byName.find("localhost"), std::string::npos);
  const std::string byNumber = ClientHelloTo("127.0.0.1");
  ASSERT_GE(byNumber.size(), 5U);
  EXPECT_EQ(byNumber[0], '\x16');
  EXPECT_EQ(byNumber.find("127.0.0.1"), std::string::npos);
}

}  // namespace
