// The page edition's MQTT client against a broker played by the test on a local socket: what it
// sends, byte for byte as libmosquitto sends it (MQTT 3.1.1 and 5), what it does with what a
// broker tells it, and what it does with what a broker must not send.
#include <gtest/gtest.h>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/connection.h"
#include "tests/support/fake_rival.h"
#include "tests/support/local_broker.h"

namespace {

std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (const int value : values) bytes.push_back(static_cast<char>(value));
  return bytes;
}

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
  FakeBroker(const FakeBroker&) = delete;
  FakeBroker& operator=(const FakeBroker&) = delete;
  int port() const { return port_; }
  // Accepts the client (again, after a drop) and reads `count` bytes of what it sends.
  std::string Accept(std::size_t count) {
    pollfd ready{listener_, POLLIN, 0};
    if (poll(&ready, 1, 2000) <= 0) return {};
    if (peer_ >= 0) close(peer_);
    peer_ = accept(listener_, nullptr, nullptr);
    return Read(count);
  }
  // The next `count` bytes, or fewer if the client sends no more for a while or closes.
  std::string Read(std::size_t count) {
    std::string bytes;
    char buffer[512];
    for (pollfd ready{peer_, POLLIN, 0}; bytes.size() < count && poll(&ready, 1, 2000) > 0;) {
      const ssize_t got = recv(peer_, buffer, std::min(sizeof buffer, count - bytes.size()), 0);
      if (got <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
  }
  // Whether the client closed its end, after whatever it still sent.
  bool Closed() {
    char byte = 0;
    pollfd ready{peer_, POLLIN, 0};
    while (poll(&ready, 1, 2000) > 0) {
      if (recv(peer_, &byte, 1, 0) <= 0) return true;
    }
    return false;
  }
  void Send(const std::string& bytes) {
    ASSERT_EQ(send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }

 private:
  int listener_ = -1;
  int peer_ = -1;
  int port_ = 0;
};

const std::string kConnackAccepted = Bytes({0x20, 0x02, 0x00, 0x00});
const std::string kConnackAcceptedV5 = Bytes({0x20, 0x03, 0x00, 0x00, 0x00});

struct Heard {
  std::vector<std::string> messages;  // topic=payload, and +expiry=N where it had one
  std::vector<int> connects;          // each connect callback's result
  std::vector<int> disconnects;       // each disconnect callback's reason
  std::vector<int> granted;           // what each SUBACK answered
  std::string reason;                 // the Reason String of the last CONNACK
};

mosquitto* NewClient(Heard& heard, int protocol = MQTT_PROTOCOL_V5, const char* id = "idx") {
  mosquitto* client = mosquitto_new(id, false, &heard);
  EXPECT_EQ(mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, protocol), MOSQ_ERR_SUCCESS);
  mosquitto_connect_v5_callback_set(
      client, [](mosquitto*, void* data, int result, int, const mosquitto_property* properties) {
        auto& h = *static_cast<Heard*>(data);
        h.connects.push_back(result);
        char* reason = nullptr;
        if (mosquitto_property_read_string(properties, MQTT_PROP_REASON_STRING, &reason, false)) {
          h.reason = reason;
          std::free(reason);
        }
      });
  mosquitto_disconnect_v5_callback_set(client,
                                       [](mosquitto*, void* data, int reason,
                                          const mosquitto_property*) {
                                         static_cast<Heard*>(data)->disconnects.push_back(reason);
                                       });
  mosquitto_message_v5_callback_set(
      client, [](mosquitto*, void* data, const mosquitto_message* m,
                 const mosquitto_property* properties) {
        std::string said = std::string(m->topic) + "=" +
                           std::string(static_cast<const char*>(m->payload),
                                       static_cast<std::size_t>(m->payloadlen));
        std::uint32_t expiry = 0;
        if (mosquitto_property_read_int32(properties, MQTT_PROP_MESSAGE_EXPIRY_INTERVAL, &expiry,
                                          false)) {
          said += "+expiry=" + std::to_string(expiry);
        }
        static_cast<Heard*>(data)->messages.push_back(said);
      });
  mosquitto_subscribe_v5_callback_set(
      client, [](mosquitto*, void* data, int, int count, const int* granted,
                 const mosquitto_property*) {
        auto& h = *static_cast<Heard*>(data);
        h.granted.insert(h.granted.end(), granted, granted + count);
      });
  return client;
}

// Runs the client until it ends the link or `rounds` of 20 ms have gone; its last result.
int RunClient(mosquitto* client, int rounds = 10) {
  int result = MOSQ_ERR_SUCCESS;
  for (int i = 0; i < rounds && result == MOSQ_ERR_SUCCESS && mosquitto_socket(client) >= 0;
       ++i) {
    result = mosquitto_loop(client, 20, 1);
  }
  return result;
}

TEST(MqttClient, ConnectsWithItsWillAndAcknowledgesWhatComesAtQos1) {
  FakeBroker broker;
  Heard heard;
  mosquitto* client = NewClient(heard, MQTT_PROTOCOL_V311);
  ASSERT_EQ(mosquitto_will_set(client, "t", 0, nullptr, 1, true), MOSQ_ERR_SUCCESS);
  ASSERT_EQ(mosquitto_connect(client, "127.0.0.1", broker.port(), 5), MOSQ_ERR_SUCCESS);
  // CONNECT, "MQTT" level 4, will retained at QoS 1 and no clean session, keep-alive 5, the id,
  // the will's topic and its empty payload.
  EXPECT_EQ(broker.Accept(22), std::string("\x10\x14\x00\x04MQTT\x04\x2c\x00\x05\x00\x03idx"
                                           "\x00\x01t\x00\x00",
                                           22));
  broker.Send(kConnackAccepted + std::string("\x32\x08\x00\x02tp\x12\x34hi", 10));
  EXPECT_EQ(RunClient(client), MOSQ_ERR_SUCCESS);
  EXPECT_EQ(heard.connects, std::vector<int>{0});
  EXPECT_EQ(heard.messages, std::vector<std::string>{"tp=hi"});
  EXPECT_EQ(broker.Read(4), std::string("\x40\x02\x12\x34", 4));  // the PUBACK
  int mid = 0;
  ASSERT_EQ(mosquitto_publish(client, &mid, "a", 1, "x", 1, false), MOSQ_ERR_SUCCESS);
  ASSERT_EQ(mosquitto_loop_write(client, 1), MOSQ_ERR_SUCCESS);
  EXPECT_EQ(broker.Read(8), Bytes({0x32, 0x06, 0x00, 0x01, 'a', 0x00, mid, 'x'}));
  mosquitto_destroy(client);
}

// The bytes below are what libmosquitto 2.0 writes for the same calls.
TEST(MqttClient, SpeaksMqtt5AsLibmosquittoDoes) {
  FakeBroker broker;
  Heard heard;
  mosquitto* client = NewClient(heard);
  mosquitto_property* will = nullptr;
  ASSERT_EQ(mosquitto_property_add_int32(&will, MQTT_PROP_MESSAGE_EXPIRY_INTERVAL, 60),
            MOSQ_ERR_SUCCESS);
  ASSERT_EQ(mosquitto_will_set_v5(client, "t", 0, nullptr, 1, true, will), MOSQ_ERR_SUCCESS);
  mosquitto_property* connect = nullptr;
  ASSERT_EQ(mosquitto_property_add_int32(&connect, MQTT_PROP_SESSION_EXPIRY_INTERVAL, 120),
            MOSQ_ERR_SUCCESS);
  ASSERT_EQ(mosquitto_property_add_int32(&connect, MQTT_PROP_MAXIMUM_PACKET_SIZE, 1024),
            MOSQ_ERR_SUCCESS);
  ASSERT_EQ(mosquitto_connect_bind_v5(client, "127.0.0.1", broker.port(), 5, nullptr, connect),
            MOSQ_ERR_SUCCESS);
  mosquitto_property_free_all(&connect);
  // Level 5; properties: Session Expiry 120, Maximum Packet Size 1024 and the Receive Maximum of
  // the options (20); the id; the will's properties (Message Expiry 60), topic and payload.
  const std::string connectPacket =
      Bytes({0x10, 0x28, 0x00, 0x04, 'M',  'Q',  'T',  'T',  0x05, 0x2c, 0x00, 0x05, 0x0d, 0x11,
             0x00, 0x00, 0x00, 0x78, 0x27, 0x00, 0x00, 0x04, 0x00, 0x21, 0x00, 0x14, 0x00, 0x03,
             'i',  'd',  'x',  0x05, 0x02, 0x00, 0x00, 0x00, 0x3c, 0x00, 0x01, 't',  0x00, 0x00});
  EXPECT_EQ(broker.Accept(connectPacket.size()), connectPacket);
  // A reconnection says the same properties again.
  ASSERT_EQ(mosquitto_reconnect_async(client), MOSQ_ERR_SUCCESS);
  RunClient(client, 5);
  EXPECT_EQ(broker.Accept(connectPacket.size()), connectPacket);

  // The broker takes packets of 100 bytes at most, 3 unacknowledged, and keeps nothing retained.
  broker.Send(Bytes({0x20, 0x17, 0x00, 0x00, 0x14, 0x27, 0x00, 0x00, 0x00, 0x64, 0x21, 0x00, 0x03,
                     0x25, 0x00, 0x1f, 0x00, 0x07, 'w', 'e', 'l', 'c', 'o', 'm', 'e'}));
  EXPECT_EQ(RunClient(client, 3), MOSQ_ERR_SUCCESS);
  EXPECT_EQ(heard.connects, std::vector<int>{0});
  EXPECT_EQ(heard.reason, "welcome");
  const std::string big(200, 'x');
  EXPECT_EQ(mosquitto_publish_v5(client, nullptr, "t", 200, big.data(), 0, false, nullptr),
            MOSQ_ERR_OVERSIZE_PACKET);
  mosquitto_property* expiry = nullptr;
  mosquitto_property_add_int32(&expiry, MQTT_PROP_MESSAGE_EXPIRY_INTERVAL, 30);
  EXPECT_EQ(mosquitto_publish_v5(client, nullptr, "t", 1, "y", 1, true, expiry), MOSQ_ERR_SUCCESS);
  mosquitto_property_free_all(&expiry);
  EXPECT_EQ(mosquitto_subscribe_v5(client, nullptr, "s/#", 1, MQTT_SUB_OPT_NO_LOCAL, nullptr),
            MOSQ_ERR_SUCCESS);
  EXPECT_EQ(mosquitto_unsubscribe_v5(client, nullptr, "s/#", nullptr), MOSQ_ERR_SUCCESS);
  ASSERT_EQ(mosquitto_loop_write(client, 1), MOSQ_ERR_SUCCESS);
  // The PUBLISH at QoS 1 with its Message Expiry 30, not retained; SUBSCRIBE with no local at
  // QoS 1; UNSUBSCRIBE; each with an empty list of properties where it has none.
  const std::string sent = Bytes({0x32, 0x0c, 0x00, 0x01, 't',  0x00, 0x01, 0x05, 0x02, 0x00, 0x00,
                                  0x00, 0x1e, 'y',  0x82, 0x09, 0x00, 0x02, 0x00, 0x00, 0x03, 's',
                                  '/',  '#',  0x05, 0xa2, 0x08, 0x00, 0x03, 0x00, 0x00, 0x03, 's',
                                  '/',  '#'});
  EXPECT_EQ(broker.Read(sent.size()), sent);

  // A retained PUBLISH at QoS 1 with its expiry, then a SUBACK that refuses.
  broker.Send(Bytes({0x33, 0x0d, 0x00, 0x01, 't', 0x00, 0x09, 0x05, 0x02, 0x00, 0x00, 0x00, 0x1e,
                     'h', 'i', 0x90, 0x04, 0x00, 0x02, 0x00, 0x80}));
  EXPECT_EQ(RunClient(client, 3), MOSQ_ERR_SUCCESS);
  EXPECT_EQ(heard.messages, std::vector<std::string>{"t=hi+expiry=30"});
  EXPECT_EQ(heard.granted, std::vector<int>{0x80});
  EXPECT_EQ(broker.Read(4), Bytes({0x40, 0x02, 0x00, 0x09}));

  EXPECT_EQ(mosquitto_disconnect_v5(client, MQTT_RC_DISCONNECT_WITH_WILL_MSG, nullptr),
            MOSQ_ERR_SUCCESS);
  EXPECT_EQ(broker.Read(3), Bytes({0xe0, 0x01, 0x04}));
  EXPECT_TRUE(broker.Closed());
  EXPECT_EQ(heard.disconnects, std::vector<int>{MOSQ_ERR_SUCCESS});
  mosquitto_destroy(client);
}

TEST(MqttClient, KeepsToTheBrokersReceiveMaximumAndQos) {
  FakeBroker broker;
  Heard heard;
  mosquitto* client = NewClient(heard);
  ASSERT_EQ(mosquitto_connect(client, "127.0.0.1", broker.port(), 5), MOSQ_ERR_SUCCESS);
  broker.Accept(21);
  // One unacknowledged publish at a time.
  broker.Send(Bytes({0x20, 0x06, 0x00, 0x00, 0x03, 0x21, 0x00, 0x01}));
  EXPECT_EQ(RunClient(client, 3), MOSQ_ERR_SUCCESS);
  int first = 0;
  int second = 0;
  ASSERT_EQ(mosquitto_publish_v5(client, &first, "a", 1, "1", 1, false, nullptr), MOSQ_ERR_SUCCESS);
  ASSERT_EQ(mosquitto_publish_v5(client, &second, "a", 1, "2", 1, false, nullptr),
            MOSQ_ERR_SUCCESS);
  ASSERT_EQ(mosquitto_loop_write(client, 1), MOSQ_ERR_SUCCESS);
  EXPECT_EQ(broker.Read(9), Bytes({0x32, 0x07, 0x00, 0x01, 'a', 0x00, first, 0x00, '1'}));
  EXPECT_FALSE(mosquitto_want_write(client));  // the second waits for the first's PUBACK
  broker.Send(Bytes({0x40, 0x02, 0x00, first}));
  EXPECT_EQ(RunClient(client, 3), MOSQ_ERR_SUCCESS);
  EXPECT_EQ(broker.Read(9), Bytes({0x32, 0x07, 0x00, 0x01, 'a', 0x00, second, 0x00, '2'}));
  mosquitto_destroy(client);

  // A broker that takes QoS 0 only.
  FakeBroker other;
  client = NewClient(heard);
  ASSERT_EQ(mosquitto_connect(client, "127.0.0.1", other.port(), 5), MOSQ_ERR_SUCCESS);
  other.Accept(21);
  other.Send(Bytes({0x20, 0x05, 0x00, 0x00, 0x02, 0x24, 0x00}));
  EXPECT_EQ(RunClient(client, 3), MOSQ_ERR_SUCCESS);
  EXPECT_EQ(mosquitto_publish_v5(client, nullptr, "a", 1, "1", 1, false, nullptr),
            MOSQ_ERR_QOS_NOT_SUPPORTED);
  EXPECT_EQ(mosquitto_publish_v5(client, nullptr, "a", 1, "1", 0, false, nullptr),
            MOSQ_ERR_SUCCESS);
  mosquitto_destroy(client);
}

// A packet longer than the Maximum Packet Size we said is refused from its fixed header: its
// body is never waited for, nor kept; MQTT 5 has us say "packet too large" before we close.
TEST(MqttClient, RefusesAPacketLargerThanItsMaximumFromItsHeader) {
  for (const bool oversize : {false, true}) {
    FakeBroker broker;
    Heard heard;
    mosquitto* client = NewClient(heard);
    mosquitto_property* connect = nullptr;
    mosquitto_property_add_int32(&connect, MQTT_PROP_MAXIMUM_PACKET_SIZE, 1024);
    ASSERT_EQ(mosquitto_connect_bind_v5(client, "127.0.0.1", broker.port(), 5, nullptr, connect),
              MOSQ_ERR_SUCCESS);
    mosquitto_property_free_all(&connect);
    broker.Accept(26);
    // A PUBLISH of 1024 bytes in all (3 of fixed header), or one of 64 MiB of which only the
    // fixed header comes.
    std::string publish = Bytes({0x30, 0xfd, 0x07, 0x00, 0x01, 't', 0x00});
    publish += std::string(1024 - publish.size(), 'p');
    broker.Send(kConnackAcceptedV5 + (oversize ? Bytes({0x30, 0x80, 0x80, 0x80, 0x20}) : publish));
    EXPECT_EQ(RunClient(client), oversize ? MOSQ_ERR_OVERSIZE_PACKET : MOSQ_ERR_SUCCESS);
    if (oversize) {
      EXPECT_EQ(broker.Read(3), Bytes({0xe0, 0x01, MQTT_RC_PACKET_TOO_LARGE}));
      EXPECT_TRUE(broker.Closed());
      EXPECT_EQ(heard.disconnects, std::vector<int>{MOSQ_ERR_OVERSIZE_PACKET});
      EXPECT_TRUE(heard.messages.empty());
    } else {
      EXPECT_GE(mosquitto_socket(client), 0);
      ASSERT_EQ(heard.messages.size(), 1U);
      EXPECT_EQ(heard.messages[0].size(), 2 + 1017U);
    }
    mosquitto_destroy(client);
  }
}

// What the broker tells the callbacks: its refusal's reason code, or its DISCONNECT's (after
// which the read succeeds and the loop finds no connection, as libmosquitto's does).
TEST(MqttClient, TellsTheBrokersReasonCodes) {
  const struct {
    const char* what;
    std::string bytes;
    int result;
    std::vector<int> connects;
    std::vector<int> disconnects;
  } cases[] = {
      {"a CONNACK not authorized", Bytes({0x20, 0x03, 0x00, 0x87, 0x00}), MOSQ_ERR_PROTOCOL,
       {MQTT_RC_NOT_AUTHORIZED}, {MOSQ_ERR_PROTOCOL}},
      {"an MQTT 3.1.1 broker's refusal of level 5", Bytes({0x20, 0x02, 0x00, 0x01}),
       MOSQ_ERR_PROTOCOL, {MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION}, {MOSQ_ERR_PROTOCOL}},
      {"a DISCONNECT, session taken over",
       kConnackAcceptedV5 + Bytes({0xe0, 0x02, 0x8e, 0x00}), MOSQ_ERR_NO_CONN, {0},
       {MQTT_RC_SESSION_TAKEN_OVER}},
      {"a DISCONNECT with no reason code", kConnackAcceptedV5 + Bytes({0xe0, 0x00}),
       MOSQ_ERR_NO_CONN, {0}, {MQTT_RC_NORMAL_DISCONNECTION}},
  };
  for (const auto& c : cases) {
    FakeBroker broker;
    Heard heard;
    mosquitto* client = NewClient(heard);
    ASSERT_EQ(mosquitto_connect(client, "127.0.0.1", broker.port(), 5), MOSQ_ERR_SUCCESS);
    broker.Accept(21);
    broker.Send(c.bytes);
    EXPECT_EQ(RunClient(client), c.result) << c.what;
    EXPECT_EQ(mosquitto_socket(client), -1) << c.what;
    EXPECT_EQ(heard.connects, c.connects) << c.what;
    EXPECT_EQ(heard.disconnects, c.disconnects) << c.what;
    mosquitto_destroy(client);
  }
}

TEST(MqttClient, WhatABrokerMustNotSendEndsTheLink) {
  const struct {
    const char* what;
    int protocol;
    std::string bytes;
    int result;
  } cases[] = {
      {"a PUBLISH before the CONNACK", MQTT_PROTOCOL_V311, Bytes({0x30, 0x03, 0x00, 0x01, 't'}),
       MOSQ_ERR_PROTOCOL},
      {"a CONNACK refusing", MQTT_PROTOCOL_V311, Bytes({0x20, 0x02, 0x00, 0x05}),
       MOSQ_ERR_CONN_REFUSED},
      {"a second CONNACK", MQTT_PROTOCOL_V311, kConnackAccepted + kConnackAccepted,
       MOSQ_ERR_PROTOCOL},
      {"a PUBLISH at QoS 2", MQTT_PROTOCOL_V311,
       kConnackAccepted + Bytes({0x34, 0x05, 0x00, 0x01, 't', 0x00, 0x01}), MOSQ_ERR_PROTOCOL},
      {"a PUBREC, never asked for", MQTT_PROTOCOL_V311,
       kConnackAccepted + Bytes({0x50, 0x02, 0x00, 0x01}), MOSQ_ERR_PROTOCOL},
      {"a topic longer than the packet", MQTT_PROTOCOL_V311,
       kConnackAccepted + Bytes({0x30, 0x03, 0x00, 0x09, 't'}), MOSQ_ERR_MALFORMED_PACKET},
      {"a topic that is no UTF-8", MQTT_PROTOCOL_V311,
       kConnackAccepted + Bytes({0x30, 0x04, 0x00, 0x02, 0xc0, 0x80}), MOSQ_ERR_MALFORMED_UTF8},
      {"a length of five bytes", MQTT_PROTOCOL_V311,
       kConnackAccepted + Bytes({0x30, 0xff, 0xff, 0xff, 0xff, 0x01}), MOSQ_ERR_MALFORMED_PACKET},
      {"a packet of a megabyte", MQTT_PROTOCOL_V311,
       kConnackAccepted + Bytes({0x30, 0x80, 0x80, 0x40}), MOSQ_ERR_OVERSIZE_PACKET},
      {"a SUBACK with no answer in it", MQTT_PROTOCOL_V311,
       kConnackAccepted + Bytes({0x90, 0x02, 0x00, 0x01}), MOSQ_ERR_PROTOCOL},
      {"a DISCONNECT in MQTT 3.1.1", MQTT_PROTOCOL_V311, kConnackAccepted + Bytes({0xe0, 0x00}),
       MOSQ_ERR_PROTOCOL},
      {"a CONNACK without properties", MQTT_PROTOCOL_V5, kConnackAccepted,
       MOSQ_ERR_MALFORMED_PACKET},
      {"a CONNACK saying its Maximum Packet Size twice", MQTT_PROTOCOL_V5,
       Bytes({0x20, 0x0d, 0x00, 0x00, 0x0a, 0x27, 0, 0, 0, 100, 0x27, 0, 0, 0, 100}),
       MOSQ_ERR_DUPLICATE_PROPERTY},
      {"a CONNACK naming a client that had a name", MQTT_PROTOCOL_V5,
       Bytes({0x20, 0x07, 0x00, 0x00, 0x04, 0x12, 0x00, 0x01, 'x'}), MOSQ_ERR_PROTOCOL},
      {"a CONNACK with properties longer than it", MQTT_PROTOCOL_V5,
       Bytes({0x20, 0x04, 0x00, 0x00, 0x05, 0x24}), MOSQ_ERR_MALFORMED_PACKET},
      {"a PUBLISH with a topic alias, never allowed", MQTT_PROTOCOL_V5,
       kConnackAcceptedV5 + Bytes({0x30, 0x07, 0x00, 0x01, 't', 0x03, 0x23, 0x00, 0x01}),
       MOSQ_ERR_PROTOCOL},
      {"a PUBLISH with a property of CONNECT's", MQTT_PROTOCOL_V5,
       kConnackAcceptedV5 + Bytes({0x30, 0x09, 0x00, 0x01, 't', 0x05, 0x11, 0, 0, 0, 1}),
       MOSQ_ERR_PROTOCOL},
      {"a PUBLISH with a property of no known kind", MQTT_PROTOCOL_V5,
       kConnackAcceptedV5 + Bytes({0x30, 0x06, 0x00, 0x01, 't', 0x02, 0x7f, 0x00}),
       MOSQ_ERR_MALFORMED_PACKET},
      {"a PUBLISH at QoS 1 with packet identifier 0", MQTT_PROTOCOL_V5,
       kConnackAcceptedV5 + Bytes({0x32, 0x06, 0x00, 0x01, 't', 0x00, 0x00, 0x00}),
       MOSQ_ERR_PROTOCOL},
      {"an AUTH, never asked for", MQTT_PROTOCOL_V5, kConnackAcceptedV5 + Bytes({0xf0, 0x00}),
       MOSQ_ERR_PROTOCOL},
  };
  for (const auto& c : cases) {
    FakeBroker broker;
    Heard heard;
    mosquitto* client = NewClient(heard, c.protocol);
    ASSERT_EQ(mosquitto_connect(client, "127.0.0.1", broker.port(), 5), MOSQ_ERR_SUCCESS);
    broker.Accept(c.protocol == MQTT_PROTOCOL_V5 ? 21 : 17);
    broker.Send(c.bytes);
    EXPECT_EQ(RunClient(client), c.result) << c.what;
    EXPECT_EQ(mosquitto_socket(client), -1) << c.what;
    EXPECT_TRUE(heard.messages.empty()) << c.what;
    mosquitto_destroy(client);
  }
}

// Runs the clients until `done` holds, or 5 s have gone; whether it held.
template <typename Done>
bool RunUntil(std::initializer_list<mosquitto*> clients, Done done) {
  for (int i = 0; i < 250 && !done(); ++i) {
    for (mosquitto* client : clients) mosquitto_loop(client, 0, 1);
    usleep(20000);
  }
  return done();
}

// mosquitto itself, told what we ask in MQTT 5: it sends us nothing over our Maximum Packet Size,
// and a retained message goes once its Message Expiry Interval is over.
TEST(MqttClient, ABrokerKeepsToOurMaximumPacketAndToAnExpiry) {
  if (MosquittoPath().empty()) {
    const char* ci = std::getenv("CI");
    if (ci != nullptr && std::string(ci) == "true") FAIL() << "mosquitto is missing";
    GTEST_SKIP() << "mosquitto is missing (apt-get install mosquitto)";
  }
  LocalBroker broker;
  ASSERT_TRUE(broker.Start());
  Heard small;
  Heard sender;
  mosquitto* reader = NewClient(small);
  mosquitto* writer = mosquitto_new("writer", true, &sender);
  mosquitto_int_option(writer, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
  mosquitto_property* most = nullptr;
  mosquitto_property_add_int32(&most, MQTT_PROP_MAXIMUM_PACKET_SIZE, 1024);
  ASSERT_EQ(mosquitto_connect_bind_v5(reader, "127.0.0.1", broker.port(), 5, nullptr, most),
            MOSQ_ERR_SUCCESS);
  mosquitto_property_free_all(&most);
  ASSERT_EQ(mosquitto_connect(writer, "127.0.0.1", broker.port(), 5), MOSQ_ERR_SUCCESS);
  ASSERT_TRUE(RunUntil({reader, writer}, [&] { return small.connects.size() == 1; }));
  ASSERT_EQ(mosquitto_subscribe_v5(reader, nullptr, "m/#", 1, 0, nullptr), MOSQ_ERR_SUCCESS);
  ASSERT_TRUE(RunUntil({reader, writer}, [&] { return small.granted.size() == 1; }));
  const std::string big(4000, 'b');
  ASSERT_EQ(mosquitto_publish_v5(writer, nullptr, "m/big", 4000, big.data(), 1, false, nullptr),
            MOSQ_ERR_SUCCESS);
  ASSERT_EQ(mosquitto_publish_v5(writer, nullptr, "m/small", 2, "ok", 1, false, nullptr),
            MOSQ_ERR_SUCCESS);
  ASSERT_TRUE(RunUntil({reader, writer}, [&] { return !small.messages.empty(); }));
  EXPECT_EQ(small.messages, std::vector<std::string>{"m/small=ok"});
  EXPECT_GE(mosquitto_socket(reader), 0);

  // A retained offer that expires in a second: once it has gone, a new subscriber hears only
  // the word it publishes itself after its SUBACK.
  mosquitto_property* expiry = nullptr;
  mosquitto_property_add_int32(&expiry, MQTT_PROP_MESSAGE_EXPIRY_INTERVAL, 1);
  ASSERT_EQ(mosquitto_publish_v5(writer, nullptr, "o/offer", 5, "offer", 1, true, expiry),
            MOSQ_ERR_SUCCESS);
  mosquitto_property_free_all(&expiry);
  small.messages.clear();
  ASSERT_EQ(mosquitto_subscribe_v5(reader, nullptr, "o/#", 1, 0, nullptr), MOSQ_ERR_SUCCESS);
  ASSERT_TRUE(RunUntil({reader, writer}, [&] { return !small.messages.empty(); }));
  EXPECT_EQ(small.messages[0].rfind("o/offer=offer+expiry=", 0), 0U) << small.messages[0];
  bool gone = false;
  for (int round = 0; round < 20 && !gone; ++round) {
    Heard later;
    // An id of its own: one that took over the reader's session would be the broker's to judge.
    mosquitto* looker = NewClient(later, MQTT_PROTOCOL_V5, "looker");
    ASSERT_EQ(mosquitto_connect(looker, "127.0.0.1", broker.port(), 5), MOSQ_ERR_SUCCESS);
    ASSERT_EQ(mosquitto_subscribe_v5(looker, nullptr, "o/#", 1, 0, nullptr), MOSQ_ERR_SUCCESS);
    ASSERT_TRUE(RunUntil({looker}, [&] { return later.granted.size() == 1; }));
    ASSERT_EQ(mosquitto_publish_v5(looker, nullptr, "o/word", 1, "w", 1, false, nullptr),
              MOSQ_ERR_SUCCESS);
    ASSERT_TRUE(RunUntil({looker}, [&] {
      return std::find(later.messages.begin(), later.messages.end(), "o/word=w") !=
             later.messages.end();
    }));
    gone = later.messages.front() == "o/word=w";
    mosquitto_disconnect_v5(looker, 0, nullptr);
    mosquitto_destroy(looker);
    if (!gone) usleep(100000);
  }
  EXPECT_TRUE(gone) << "the retained offer outlived its expiry";
  mosquitto_destroy(reader);
  mosquitto_destroy(writer);
}

// The calls refuse properties that cannot go where they are asked to, before anything is sent.
TEST(MqttClient, RefusesPropertiesThatDoNotFit) {
  mosquitto_property* list = nullptr;
  EXPECT_EQ(mosquitto_property_add_int16(&list, MQTT_PROP_MESSAGE_EXPIRY_INTERVAL, 1),
            MOSQ_ERR_INVAL);  // a 4-byte property
  EXPECT_EQ(mosquitto_property_add_varint(&list, MQTT_PROP_SUBSCRIPTION_IDENTIFIER, 268435456),
            MOSQ_ERR_INVAL);
  EXPECT_EQ(list, nullptr);
  ASSERT_EQ(mosquitto_property_add_int32(&list, MQTT_PROP_SESSION_EXPIRY_INTERVAL, 120),
            MOSQ_ERR_SUCCESS);
  ASSERT_EQ(mosquitto_property_add_int16(&list, MQTT_PROP_RECEIVE_MAXIMUM, 5), MOSQ_ERR_SUCCESS);
  std::uint16_t most = 0;
  EXPECT_EQ(mosquitto_property_read_int16(list, MQTT_PROP_RECEIVE_MAXIMUM, &most, false),
            mosquitto_property_next(list));
  EXPECT_EQ(most, 5);
  // skipFirst passes over the first of that identifier, wherever it is in the list.
  EXPECT_EQ(mosquitto_property_read_int16(list, MQTT_PROP_RECEIVE_MAXIMUM, nullptr, true),
            nullptr);
  ASSERT_EQ(mosquitto_property_add_int16(&list, MQTT_PROP_RECEIVE_MAXIMUM, 7), MOSQ_ERR_SUCCESS);
  EXPECT_NE(mosquitto_property_read_int16(list, MQTT_PROP_RECEIVE_MAXIMUM, &most, true), nullptr);
  EXPECT_EQ(most, 7);
  EXPECT_EQ(mosquitto_property_check_all(CMD_CONNECT, list), MOSQ_ERR_DUPLICATE_PROPERTY);
  mosquitto_property_free_all(&list);
  ASSERT_EQ(mosquitto_property_add_int32(&list, MQTT_PROP_SESSION_EXPIRY_INTERVAL, 120),
            MOSQ_ERR_SUCCESS);
  EXPECT_EQ(mosquitto_property_check_all(CMD_CONNECT, list), MOSQ_ERR_SUCCESS);
  EXPECT_EQ(mosquitto_property_check_all(CMD_PUBLISH, list), MOSQ_ERR_PROTOCOL);

  Heard heard;
  mosquitto* v5 = NewClient(heard);
  EXPECT_EQ(mosquitto_will_set_v5(v5, "t", 0, nullptr, 0, false, list), MOSQ_ERR_PROTOCOL);
  EXPECT_EQ(mosquitto_connect_bind_v5(v5, "127.0.0.1", 1, 5, "127.0.0.1", list),
            MOSQ_ERR_NOT_SUPPORTED);  // no binding
  mosquitto_property_add_int32(&list, MQTT_PROP_SESSION_EXPIRY_INTERVAL, 60);
  EXPECT_EQ(mosquitto_connect_bind_v5(v5, "127.0.0.1", 1, 5, nullptr, list),
            MOSQ_ERR_DUPLICATE_PROPERTY);
  EXPECT_EQ(mosquitto_subscribe_v5(v5, nullptr, "t", 1, 0x30, nullptr), MOSQ_ERR_INVAL);
  mosquitto* v311 = NewClient(heard, MQTT_PROTOCOL_V311);
  EXPECT_EQ(mosquitto_publish_v5(v311, nullptr, "t", 0, nullptr, 0, false, list),
            MOSQ_ERR_NOT_SUPPORTED);
  mosquitto_property_free_all(&list);
  EXPECT_EQ(list, nullptr);
  mosquitto_destroy(v5);
  mosquitto_destroy(v311);
}

}  // namespace
