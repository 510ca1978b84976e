// The page edition's MQTT client against a broker played by the test on a local socket: what it
// sends, and what it does with what a broker must not send.
#include <gtest/gtest.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "net/connection.h"
#include "tests/support/fake_rival.h"

namespace {

// A listening socket on 127.0.0.1, and the one connection it takes.
class FakeBroker {
 public:
  FakeBroker() {
    listener_ = ListenOnLoopback(1);
    EXPECT_GE(listener_, 0);
    port_ = LocalPort(listener_);
  }
  ~FakeBroker() {
    if (peer_ >= 0) close(peer_);
    close(listener_);
  }
  int port() const { return port_; }
  // Accepts the client and reads its CONNECT whole.
  std::string Accept() {
    // The test is single-threaded: the client has already connected, and the kernel holds the
    // connection in the listening queue until this accept. After two seconds without a client the
    // result is empty and `peer_` stays -1.
    pollfd ready{listener_, POLLIN, 0};
    if (poll(&ready, 1, 2000) <= 0) return {};
    peer_ = accept(listener_, nullptr, nullptr);
    return Read();
  }
  std::string Read() {
    std::string bytes;
    char buffer[512];
    // TCP may deliver a packet in pieces, so this gathers bytes until 300 ms pass in silence or
    // the link ends. An empty result means that nothing came.
    for (pollfd ready{peer_, POLLIN, 0}; poll(&ready, 1, 300) > 0;) {
      const ssize_t count = recv(peer_, buffer, sizeof buffer, 0);
      if (count <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return bytes;
  }
  void Send(const std::string& bytes) {
    // With MSG_NOSIGNAL, a client that has already closed gives a failed assertion here instead of
    // a SIGPIPE that kills the test program. The assertion leaves only Send, not the calling test.
    ASSERT_EQ(send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }

 private:
  int listener_ = -1;
  int peer_ = -1;
  int port_ = 0;
};

// The explicit length keeps the zero bytes, which would otherwise end the string.
const std::string kConnackAccepted("\x20\x02\x00\x00", 4);

// Filled by the callbacks through the client's user pointer, so it must outlive the client.
// `connectResult` stays -1 until a CONNACK is reported.
struct Heard {
  std::vector<std::string> messages;
  int connects = 0;
  int connectResult = -1;
};

// The lambdas capture nothing, as the C interface takes plain function pointers; they reach
// `heard` through `data`. The caller destroys the client.
mosquitto* NewClient(Heard& heard) {
  mosquitto* client = mosquitto_new("marza-test", false, &heard);
  mosquitto_connect_with_flags_callback_set(client, [](mosquitto*, void* data, int result, int) {
    auto& h = *static_cast<Heard*>(data);
    ++h.connects;
    h.connectResult = result;
  });
  mosquitto_message_callback_set(client, [](mosquitto*, void* data, const mosquitto_message* m) {
    static_cast<Heard*>(data)->messages.push_back(
        std::string(m->topic) + "=" +
        std::string(static_cast<const char*>(m->payload), static_cast<std::size_t>(m->payloadlen)));
  });
  return client;
}

// Runs the client until it ends the link or a second has gone; its last result.
int RunClient(mosquitto* client) {
  int result = MOSQ_ERR_SUCCESS;
  // 50 rounds of at most 20 ms each make up the second.
  for (int i = 0; i < 50 && result == MOSQ_ERR_SUCCESS; ++i) result = mosquitto_loop(client, 20, 1);
  return result;
}

TEST(MqttClient, ConnectsWithItsWillAndAcknowledgesWhatComesAtQos1) {
  FakeBroker broker;
  Heard heard;
  mosquitto* client = NewClient(heard);
  // The will shows in the CONNECT's flags, 0x2c: retain 0x20, QoS 1 0x08 and will 0x04, with clean
  // session 0x02 unset. The length 0x1b is 27, which with the two header bytes makes 29.
  ASSERT_EQ(mosquitto_will_set(client, "t", 0, nullptr, 1, true), MOSQ_ERR_SUCCESS);
  ASSERT_EQ(mosquitto_connect(client, "127.0.0.1", broker.port(), 5), MOSQ_ERR_SUCCESS);
  // CONNECT, "MQTT" level 4, will retained at QoS 1 and no clean session, keep-alive 5, the id,
  // the will's topic and its empty payload.
  EXPECT_EQ(broker.Accept(), std::string("\x10\x1b\x00\x04MQTT\x04\x2c\x00\x05\x00\x0amarza-test"
                                         "\x00\x01t\x00\x00",
                                         29));
  // Both packets go in one send, so the client must split them itself. The PUBLISH has packet id
  // 0x1234, which the PUBACK must repeat.
  broker.Send(kConnackAccepted + std::string("\x32\x08\x00\x02tp\x12\x34hi", 10));
  EXPECT_EQ(RunClient(client), MOSQ_ERR_SUCCESS);
  EXPECT_EQ(heard.connects, 1);
  EXPECT_EQ(heard.connectResult, 0);
  EXPECT_EQ(heard.messages, std::vector<std::string>{"tp=hi"});
  EXPECT_EQ(broker.Read(), std::string("\x40\x02\x12\x34", 4));  // the PUBACK
  int mid = 0;
  ASSERT_EQ(mosquitto_publish(client, &mid, "a", 1, "x", 1, false), MOSQ_ERR_SUCCESS);
  ASSERT_EQ(mosquitto_loop_write(client, 1), MOSQ_ERR_SUCCESS);
  // The literal is split because "\x01a" would be read as a single escape. The id's high byte is
  // expected to be 0, so `mid` must be below 256.
  EXPECT_EQ(broker.Read(), std::string("\x32\x06\x00\x01"
                                       "a\x00",
                                       6) +
                               static_cast<char>(mid) + "x");
  mosquitto_destroy(client);
}

TEST(MqttClient, WhatABrokerMustNotSendEndsTheLink) {
  // The first two cases replace the CONNACK that accepts; the others follow it. The overlong topic
  // claims 9 bytes where 1 is left. The megabyte is 0x40 * 128 * 128 = 1048576, and only its
  // header is sent, so the client must refuse it on the length alone.
  const struct {
    const char* what;
    std::string bytes;
    int result;
  } cases[] = {
      {"a PUBLISH before the CONNACK", std::string("\x30\x03\x00\x01t", 5), MOSQ_ERR_PROTOCOL},
      {"a CONNACK refusing", std::string("\x20\x02\x00\x05", 4), MOSQ_ERR_CONN_REFUSED},
      {"a PUBLISH at QoS 2", kConnackAccepted + std::string("\x34\x05\x00\x01t\x00\x01", 7),
       MOSQ_ERR_PROTOCOL},
      {"a PUBREC, never asked for", kConnackAccepted + std::string("\x50\x02\x00\x01", 4),
       MOSQ_ERR_PROTOCOL},
      {"a topic longer than the packet", kConnackAccepted + std::string("\x30\x03\x00\x09t", 5),
       MOSQ_ERR_MALFORMED_PACKET},
      {"a length of five bytes", kConnackAccepted + std::string("\x30\xff\xff\xff\xff\x01", 6),
       MOSQ_ERR_MALFORMED_PACKET},
      {"a packet of a megabyte", kConnackAccepted + std::string("\x30\x80\x80\x40", 4),
       MOSQ_ERR_MALFORMED_PACKET},
      {"a SUBACK with no answer in it", kConnackAccepted + std::string("\x90\x02\x00\x01", 4),
       MOSQ_ERR_PROTOCOL},
  };
  for (const auto& c : cases) {
    FakeBroker broker;
    Heard heard;
    mosquitto* client = NewClient(heard);
    ASSERT_EQ(mosquitto_connect(client, "127.0.0.1", broker.port(), 5), MOSQ_ERR_SUCCESS);
    // The CONNECT is not checked here, but the call is needed: it sets the peer that Send writes
    // to.
    broker.Accept();
    broker.Send(c.bytes);
    EXPECT_EQ(RunClient(client), c.result) << c.what;
    // The error alone is not enough: the client must also have closed its socket.
    EXPECT_EQ(mosquitto_socket(client), -1) << c.what;
    EXPECT_TRUE(heard.messages.empty()) << c.what;
    mosquitto_destroy(client);
  }
}

}  // namespace
