// The page edition's MQTT 3.1.1 client (web/mosquitto/mosquitto.h): what the relay asks of
// libmosquitto, over one non-blocking socket that the caller polls. Everything the broker sends
// is checked against the few packets a client may get, each bounded in size; anything else ends
// the link as a protocol error.
#include <fcntl.h>
#include <mosquitto.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kMostPacketBytes = 16384;  // the largest packet taken from the broker
constexpr std::size_t kMostInflight = 256;       // QoS 1 publishes waiting for their PUBACK
constexpr std::size_t kReadBytes = 4096;         // read from the socket at one go
constexpr int kConnectWaitMs = 5000;             // mosquitto_connect's wait for the socket

// The first bytes of the packets (MQTT 3.1.1, 2.2).
constexpr std::uint8_t kConnect = 0x10;
constexpr std::uint8_t kConnack = 0x20;
constexpr std::uint8_t kPublish = 0x30;
constexpr std::uint8_t kPuback = 0x40;
// The low four bits of SUBSCRIBE and UNSUBSCRIBE must be 0010 by the protocol, hence 0x82 and 0xA2
// rather than 0x80 and 0xA0.
constexpr std::uint8_t kSubscribe = 0x82;
constexpr std::uint8_t kSuback = 0x90;
constexpr std::uint8_t kUnsubscribe = 0xA2;
constexpr std::uint8_t kUnsuback = 0xB0;
constexpr std::uint8_t kPingreq = 0xC0;
constexpr std::uint8_t kPingresp = 0xD0;
constexpr std::uint8_t kDisconnect = 0xE0;
constexpr std::uint8_t kDupFlag = 0x08;

// The steady clock in milliseconds. The client stands under net/ (the relay calls it as it calls
// libmosquitto), so it keeps a clock of its own rather than reach up for net's MonotonicMs.
long NowMs() {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count());
}

// Appends a length of two bytes, most significant first, then the bytes.
void PutString(std::string& out, std::string_view text) {
  // Two bytes hold at most 65535, so a longer text would get a wrong length; ValidTopic and
  // mosquitto_will_set keep topics and the will within that. A text of 300 bytes is preceded by
  // 0x01 0x2C.
  out.push_back(static_cast<char>(text.size() >> 8));
  out.push_back(static_cast<char>(text.size() & 0xFF));
  out.append(text);
}

// The keep-alive seconds in CONNECT go through here too, as they have the same two-byte form as a
// packet id.
void PutId(std::string& out, std::uint16_t id) {
  out.push_back(static_cast<char>(id >> 8));
  out.push_back(static_cast<char>(id & 0xFF));
}

// One whole packet: the first byte, the remaining length (1-4 bytes, 7 bits each), the body.
std::string Packet(std::uint8_t first, std::string_view body) {
  std::string packet(1, static_cast<char>(first));
  std::size_t length = body.size();
  // The lowest seven bits go first, and the top bit says that another byte follows: 300 gives 44 |
  // 0x80 = 0xAC, then 2. The test stands at the end so that an empty body still gets its one
  // length byte, as in PINGREQ, C0 00.
  do {
    std::uint8_t digit = length % 128;
    length /= 128;
    if (length > 0) digit |= 0x80;
    packet.push_back(static_cast<char>(digit));
  } while (length > 0);
  packet.append(body);
  return packet;
}

// Topics to publish to, the will's included, may not hold the wildcards # and +; with `filter`
// they are let through. The upper limit is what PutString's two-byte length can say.
bool ValidTopic(const char* topic, bool filter) {
  if (topic == nullptr) return false;
  const std::size_t length = std::strlen(topic);
  if (length == 0 || length > 65535) return false;
  return filter || std::strpbrk(topic, "#+") == nullptr;
}

}  // namespace

// One client and its link. The settings, lastId and inflight outlive a dropped socket, so that
// mosquitto_reconnect_async can carry on from them; connacked, in, out and pingSentMs belong to
// one socket and are reset by CloseSocket.
struct mosquitto {
  std::string id;
  bool cleanSession = true;
  void* data = nullptr;
  void (*onConnect)(mosquitto*, void*, int, int) = nullptr;
  void (*onMessage)(mosquitto*, void*, const mosquitto_message*) = nullptr;
  void (*onSubscribe)(mosquitto*, void*, int, int, const int*) = nullptr;
  bool noDelay = false;
  bool willSet = false;
  std::string willTopic;
  std::string willPayload;
  int willQos = 0;
  bool willRetain = false;

  std::string host;
  int port = 0;
  int keepalive = 60;
  int fd = -1;
  bool connacked = false;  // the broker's CONNACK came on this socket
  std::string out;         // bytes waiting to be written
  std::string in;          // bytes read that are not a whole packet yet
  std::uint16_t lastId = 0;
  std::map<std::uint16_t, std::string> inflight;  // QoS 1 PUBLISH packets, until their PUBACK
  // When bytes were last handed to the socket; mosquitto_loop_misc measures the silence before a
  // ping from here.
  long lastOutMs = 0;
  long pingSentMs = 0;  // 0: no PINGREQ unanswered
};

namespace {

// Packet id 0 is not allowed by the protocol, so after 65535 the count goes on at 1. Publishes at
// QoS 1, subscribes and unsubscribes draw on the same count.
std::uint16_t NextId(mosquitto& client) {
  if (++client.lastId == 0) client.lastId = 1;
  return client.lastId;
}

// Harmless without an open socket. Unwritten bytes are dropped, since half a packet must not start
// the next connection; inflight is left alone, so QoS 1 publishes are still there to be sent
// again.
void CloseSocket(mosquitto& client) {
  if (client.fd >= 0) close(client.fd);
  client.fd = -1;
  client.connacked = false;
  client.in.clear();
  client.out.clear();
  client.pingSentMs = 0;
}

// Ends the link with `result`, errno kept as it was for the caller to read.
int Fail(mosquitto& client, int result) {
  // close() may change errno, so it is saved around CloseSocket.
  const int error = errno;
  CloseSocket(client);
  errno = error;
  return result;
}

std::string ConnectPacket(const mosquitto& client) {
  std::string body;
  PutString(body, "MQTT");
  body.push_back(4);  // protocol level: 3.1.1
  // Bit 1 asks for a clean session, bit 2 announces a will, bits 3 and 4 hold its QoS and bit 5
  // its retain flag. A clean session with a retained will at QoS 1 gives 0x02 | 0x04 | 0x08 | 0x20
  // = 0x2E.
  std::uint8_t flags = client.cleanSession ? 0x02 : 0;
  if (client.willSet) {
    flags |= 0x04 | static_cast<std::uint8_t>(client.willQos << 3) | (client.willRetain ? 0x20 : 0);
  }
  body.push_back(static_cast<char>(flags));
  PutId(body, static_cast<std::uint16_t>(client.keepalive));
  // The protocol fixes the order of these fields: client id, will topic, will payload. The will's
  // two may be there only when the flags announce them.
  PutString(body, client.id);
  if (client.willSet) {
    PutString(body, client.willTopic);
    PutString(body, client.willPayload);
  }
  return Packet(kConnect, body);
}

// One packet from the broker, its first byte and its body; false ends the link.
int Handle(mosquitto& client, std::uint8_t first, std::string_view body) {
  // Reads two bytes, most significant first: 0x01 0x2C is 300. It checks no bounds, so each use
  // below comes after a test of the body's size.
  const auto id = [&body](std::size_t at) {
    return static_cast<std::uint16_t>((static_cast<std::uint8_t>(body[at]) << 8) |
                                      static_cast<std::uint8_t>(body[at + 1]));
  };
  if (!client.connacked) {
    // A broker's first packet is its CONNACK.
    if (first != kConnack || body.size() != 2 || (body[0] & 0xFE) != 0) return MOSQ_ERR_PROTOCOL;
    const int result = static_cast<std::uint8_t>(body[1]);
    const int flags = body[0] & 1;
    // A refusal is told to the callback while the socket is still open; the error returned then
    // makes mosquitto_loop_read close it.
    if (result != 0) {
      if (client.onConnect != nullptr) client.onConnect(&client, client.data, result, flags);
      return MOSQ_ERR_CONN_REFUSED;
    }
    client.connacked = true;
    // What the broker did not acknowledge before a drop goes again, marked as a repetition.
    for (auto& [packetId, packet] : client.inflight) {
      // The flag is set in the stored packet itself, turning 0x32 into 0x3A, and the packet stays
      // in inflight until its PUBACK. This runs before onConnect, so a QoS 1 publish made in that
      // callback is not queued a second time by this loop.
      packet[0] = static_cast<char>(packet[0] | kDupFlag);
      client.out += packet;
    }
    if (client.onConnect != nullptr) client.onConnect(&client, client.data, 0, flags);
    return MOSQ_ERR_SUCCESS;
  }
  // The low four bits of a PUBLISH are flags, so only the high four are compared. 0x33, for
  // example, is QoS 1 with retain set.
  if ((first & 0xF0) == kPublish) {
    const int qos = (first >> 1) & 3;
    if (qos > 1 || body.size() < 2) return MOSQ_ERR_PROTOCOL;  // QoS 2 is never asked for
    const std::size_t topicLength = id(0);
    // Where the payload starts: after the topic's length, the topic and, at QoS 1, the packet id.
    // For "a/b" at QoS 1 that is 2 + 3 + 2 = 7, with the id at 5. The test below also keeps the
    // read of that id within the body; start equal to the size is an empty payload.
    const std::size_t start = 2 + topicLength + (qos > 0 ? 2 : 0);
    if (topicLength == 0 || start > body.size()) return MOSQ_ERR_MALFORMED_PACKET;
    // The message gets its own copies, because its topic is handed on as a C string and needs an
    // end mark; a zero byte inside would cut it short and is refused. They last only until
    // onMessage returns, so a callback must copy what it wants to keep.
    std::string topic(body.substr(2, topicLength));
    if (topic.find('\0') != std::string::npos) return MOSQ_ERR_MALFORMED_PACKET;
    std::string payload(body.substr(start));
    mosquitto_message message{};
    message.mid = qos > 0 ? id(2 + topicLength) : 0;
    message.topic = topic.data();
    message.payload = payload.empty() ? nullptr : payload.data();
    message.payloadlen = static_cast<int>(payload.size());
    message.qos = qos;
    message.retain = (first & 1) != 0;
    // The PUBACK is queued before the callback runs, so a mosquitto_disconnect made there still
    // puts it ahead of the DISCONNECT.
    if (qos > 0) {
      std::string ack;
      PutId(ack, static_cast<std::uint16_t>(message.mid));
      client.out += Packet(kPuback, ack);
    }
    if (client.onMessage != nullptr) client.onMessage(&client, client.data, &message);
    return MOSQ_ERR_SUCCESS;
  }
  if (first == kPuback && body.size() == 2) {
    // An id that is not in the map is ignored, as when a repeated publish is acknowledged twice.
    client.inflight.erase(id(0));
    return MOSQ_ERR_SUCCESS;
  }
  if (first == kSuback && body.size() >= 3) {
    std::vector<int> granted(body.begin() + 2, body.end());
    // Where char is signed, the failure code 0x80 would arrive as -128; the cast makes it 128 for
    // the callback.
    for (int& qos : granted) qos = static_cast<std::uint8_t>(qos);
    if (client.onSubscribe != nullptr) {
      client.onSubscribe(&client, client.data, id(0), static_cast<int>(granted.size()),
                         granted.data());
    }
    return MOSQ_ERR_SUCCESS;
  }
  if (first == kUnsuback && body.size() == 2) return MOSQ_ERR_SUCCESS;
  if (first == kPingresp && body.empty()) {
    client.pingSentMs = 0;
    return MOSQ_ERR_SUCCESS;
  }
  // A second CONNACK also ends up here, as do packets of a known type with the wrong size.
  return MOSQ_ERR_PROTOCOL;
}

// Takes every whole packet read so far; a remaining length over the limit, or longer than four
// bytes, is malformed.
int HandleRead(mosquitto& client) {
  // One read may bring several packets or only part of one. Each turn removes one whole packet; an
  // incomplete one stays in client.in, and its length is worked out afresh after the next read.
  for (;;) {
    const std::string& in = client.in;
    if (in.size() < 2) return MOSQ_ERR_SUCCESS;
    std::size_t length = 0;
    std::size_t at = 1;
    for (int shift = 0;; shift += 7) {
      if (at >= in.size()) return MOSQ_ERR_SUCCESS;  // the length is not all here yet
      // Shifts 0, 7, 14 and 21 are the four bytes allowed; a fifth is refused. The bytes 0xAC 0x02
      // give 44 + (2 << 7) = 300.
      if (shift > 21) return MOSQ_ERR_MALFORMED_PACKET;
      const auto digit = static_cast<std::uint8_t>(in[at++]);
      length |= static_cast<std::size_t>(digit & 0x7F) << shift;
      if ((digit & 0x80) == 0) break;
    }
    // Tested before waiting for the body, so a packet that is too large is refused from its length
    // alone and does not pile up in memory.
    if (length > kMostPacketBytes) return MOSQ_ERR_MALFORMED_PACKET;
    if (in.size() < at + length) return MOSQ_ERR_SUCCESS;
    const auto first = static_cast<std::uint8_t>(in[0]);
    // The body is copied and the packet removed before Handle runs, because a callback may close
    // the link and so clear client.in under it.
    const std::string body = in.substr(at, length);
    client.in.erase(0, at + length);
    const int result = Handle(client, first, body);
    if (result != MOSQ_ERR_SUCCESS) return result;
    if (client.fd < 0) return MOSQ_ERR_NO_CONN;  // a callback ended the link
  }
}

}  // namespace

int mosquitto_lib_init() { return MOSQ_ERR_SUCCESS; }

mosquitto* mosquitto_new(const char* id, bool cleanSession, void* data) {
  // Without an id the broker could not find an earlier session again, so a null id is taken only
  // with a clean session.
  if (id == nullptr && !cleanSession) return nullptr;
  auto* client = new mosquitto;
  client->cleanSession = cleanSession;
  client->data = data;
  if (id != nullptr) {
    client->id = id;
  } else {
    // The random id is made once here and then kept, so a reconnect uses the same one.
    std::random_device random;
    constexpr char kDigits[] = "0123456789abcdef";
    client->id = "marza-";
    for (int i = 0; i < 16; ++i) client->id.push_back(kDigits[random() % 16]);
  }
  return client;
}

void mosquitto_destroy(mosquitto* client) {
  if (client == nullptr) return;
  CloseSocket(*client);  // no DISCONNECT: the broker sends the will
  delete client;
}

// Only the protocol version already spoken is accepted, and nothing is stored for it. TCP_NODELAY
// is applied when a socket is opened, so setting it leaves an open one as it is.
int mosquitto_int_option(mosquitto* client, mosq_opt_t option, int value) {
  if (option == MOSQ_OPT_PROTOCOL_VERSION) {
    return value == MQTT_PROTOCOL_V311 ? MOSQ_ERR_SUCCESS : MOSQ_ERR_INVAL;
  }
  if (option == MOSQ_OPT_TCP_NODELAY) {
    client->noDelay = value != 0;
    return MOSQ_ERR_SUCCESS;
  }
  return MOSQ_ERR_INVAL;
}

void mosquitto_connect_with_flags_callback_set(mosquitto* client,
                                               void (*onConnect)(mosquitto*, void*, int, int)) {
  client->onConnect = onConnect;
}

void mosquitto_message_callback_set(mosquitto* client,
                                    void (*onMessage)(mosquitto*, void*,
                                                      const mosquitto_message*)) {
  client->onMessage = onMessage;
}

void mosquitto_subscribe_callback_set(mosquitto* client,
                                      void (*onSubscribe)(mosquitto*, void*, int, int,
                                                          const int*)) {
  client->onSubscribe = onSubscribe;
}

int mosquitto_will_set(mosquitto* client, const char* topic, int payloadlen, const void* payload,
                       int qos, bool retain) {
  // The payload limit is that of the two-byte length the will has in CONNECT. The will is read
  // when that packet is built, so it must be set before connecting to count for that connection.
  if (!ValidTopic(topic, false) || payloadlen < 0 || payloadlen > 65535 || qos < 0 || qos > 1 ||
      (payloadlen > 0 && payload == nullptr)) {
    return MOSQ_ERR_INVAL;
  }
  client->willSet = true;
  client->willTopic = topic;
  client->willPayload.assign(static_cast<const char*>(payload), static_cast<std::size_t>(payloadlen));
  client->willQos = qos;
  client->willRetain = retain;
  return MOSQ_ERR_SUCCESS;
}

int mosquitto_connect_async(mosquitto* client, const char* host, int port, int keepalive) {
  if (host == nullptr || port <= 0 || port > 65535 || keepalive < 5 || keepalive > 65535) {
    return MOSQ_ERR_INVAL;
  }
  // Kept for later calls of mosquitto_reconnect_async, which takes no address of its own.
  client->host = host;
  client->port = port;
  client->keepalive = keepalive;
  return mosquitto_reconnect_async(client);
}

int mosquitto_reconnect_async(mosquitto* client) {
  CloseSocket(*client);
  if (client->host.empty()) return MOSQ_ERR_INVAL;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  // Only a numeric address is taken, so no name lookup can hold up the caller; a host name yields
  // MOSQ_ERR_INVAL.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(client->port);
  if (getaddrinfo(client->host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
    return MOSQ_ERR_INVAL;
  }
  const int fd = socket(found->ai_family, SOCK_STREAM, 0);
  if (fd < 0) {
    freeaddrinfo(found);
    return MOSQ_ERR_ERRNO;
  }
  // Stored before connect() so that Fail can close it.
  client->fd = fd;
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  if (client->noDelay) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  const int connected = connect(fd, found->ai_addr, found->ai_addrlen);
  freeaddrinfo(found);
  // A non-blocking connect usually reports EINPROGRESS; whether it succeeded shows only later, on
  // the first write or read, or in mosquitto_connect's check.
  if (connected != 0 && errno != EINPROGRESS) return Fail(*client, MOSQ_ERR_ERRNO);
  // CONNECT must be the first packet on the socket. As it is queued right here, anything published
  // or subscribed before the CONNACK lines up behind it.
  client->out = ConnectPacket(*client);
  client->lastOutMs = NowMs();
  return MOSQ_ERR_SUCCESS;
}

int mosquitto_connect(mosquitto* client, const char* host, int port, int keepalive) {
  const int started = mosquitto_connect_async(client, host, port, keepalive);
  if (started != MOSQ_ERR_SUCCESS) return started;
  pollfd ready{client->fd, POLLOUT, 0};
  // Waits only for the socket, not for the CONNACK, which a later read brings. A socket whose
  // connect failed also counts as ready, so SO_ERROR has to tell the two apart.
  if (poll(&ready, 1, kConnectWaitMs) <= 0) return Fail(*client, MOSQ_ERR_NO_CONN);
  int error = 0;
  socklen_t length = sizeof error;
  getsockopt(client->fd, SOL_SOCKET, SO_ERROR, &error, &length);
  if (error != 0) {
    // The socket's error is put into errno, which Fail preserves for the caller.
    errno = error;
    return Fail(*client, MOSQ_ERR_ERRNO);
  }
  return mosquitto_loop_write(client, 1);
}

int mosquitto_disconnect(mosquitto* client) {
  if (client->fd < 0) return MOSQ_ERR_NO_CONN;
  if (client->connacked) {
    // Said once, without waiting: a broker that does not hear it sends the will.
    client->out += Packet(kDisconnect, {});
    // Whatever was still queued goes out in the same single try, ahead of the DISCONNECT; what the
    // socket does not take at once is dropped with it.
    [[maybe_unused]] const ssize_t sent =
        send(client->fd, client->out.data(), client->out.size(), MSG_NOSIGNAL);
  }
  CloseSocket(*client);
  return MOSQ_ERR_SUCCESS;
}

int mosquitto_socket(mosquitto* client) { return client->fd; }

// Tells a caller that polls the socket itself when to watch for writing as well; the calls that
// queue packets do not send them.
bool mosquitto_want_write(mosquitto* client) { return client->fd >= 0 && !client->out.empty(); }

// Makes one recv of at most kReadBytes and handles the whole packets then at hand, which is where
// the callbacks run. The packet count is ignored.
int mosquitto_loop_read(mosquitto* client, int) {
  if (client->fd < 0) return MOSQ_ERR_NO_CONN;
  char buffer[kReadBytes];
  const ssize_t count = recv(client->fd, buffer, sizeof buffer, 0);
  if (count == 0) {
    // The broker closed the connection, which is no system error; errno is cleared so that the
    // caller does not read an old one.
    errno = 0;
    return Fail(*client, MOSQ_ERR_CONN_LOST);
  }
  if (count < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return MOSQ_ERR_SUCCESS;
    return Fail(*client, MOSQ_ERR_ERRNO);
  }
  client->in.append(buffer, static_cast<std::size_t>(count));
  const int result = HandleRead(*client);
  // The socket may already be closed by a callback, and then there is nothing left to end.
  if (result != MOSQ_ERR_SUCCESS && client->fd >= 0) {
    errno = 0;
    return Fail(*client, result);
  }
  // A callback that ended the link itself is no failure of this read, so it is reported as
  // success; the next call returns MOSQ_ERR_NO_CONN.
  return result == MOSQ_ERR_NO_CONN ? MOSQ_ERR_SUCCESS : result;
}

int mosquitto_loop_write(mosquitto* client, int) {
  if (client->fd < 0) return MOSQ_ERR_NO_CONN;
  while (!client->out.empty()) {
    const ssize_t sent = send(client->fd, client->out.data(), client->out.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return MOSQ_ERR_SUCCESS;
      return Fail(*client, MOSQ_ERR_ERRNO);
    }
    // The socket may take only part of the bytes. The rest stays at the front of out, and
    // mosquitto_want_write remains true until it is gone.
    client->out.erase(0, static_cast<std::size_t>(sent));
    client->lastOutMs = NowMs();
  }
  return MOSQ_ERR_SUCCESS;
}

int mosquitto_loop_misc(mosquitto* client) {
  if (client->fd < 0) return MOSQ_ERR_NO_CONN;
  if (!client->connacked) return MOSQ_ERR_SUCCESS;
  const long now = NowMs();
  const long period = client->keepalive * 1000L;
  if (client->pingSentMs != 0 && now - client->pingSentMs >= period) {
    // No PINGRESP in a whole keep-alive period: the broker, or the way to it, is gone.
    errno = 0;
    return Fail(*client, MOSQ_ERR_CONN_LOST);
  }
  // With a keep-alive of 60, a ping is queued after 60 seconds without a write, and the link is
  // given up if 60 more pass without its PINGRESP. Only one ping is open at a time, and the caller
  // must still write it out.
  if (client->pingSentMs == 0 && now - client->lastOutMs >= period) {
    client->out += Packet(kPingreq, {});
    client->pingSentMs = now;
  }
  return MOSQ_ERR_SUCCESS;
}

int mosquitto_loop(mosquitto* client, int timeoutMs, int maxPackets) {
  if (client->fd < 0) return MOSQ_ERR_NO_CONN;
  pollfd ready{client->fd,
               static_cast<short>(POLLIN | (mosquitto_want_write(client) ? POLLOUT : 0)), 0};
  if (poll(&ready, 1, timeoutMs) > 0) {
    int result = MOSQ_ERR_SUCCESS;
    if ((ready.revents & POLLOUT) != 0) result = mosquitto_loop_write(client, maxPackets);
    // Errors and hang-ups are also sent to the read, whose recv turns them into a result and
    // closes the socket.
    if (result == MOSQ_ERR_SUCCESS && (ready.revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
      result = mosquitto_loop_read(client, maxPackets);
    }
    if (result != MOSQ_ERR_SUCCESS) return result;
  }
  // Also reached when poll timed out or failed, so the keep-alive is looked after on a quiet link.
  // If a callback closed the socket during the read, this returns MOSQ_ERR_NO_CONN.
  return mosquitto_loop_misc(client);
}

int mosquitto_publish(mosquitto* client, int* mid, const char* topic, int payloadlen,
                      const void* payload, int qos, bool retain) {
  if (!ValidTopic(topic, false) || qos < 0 || qos > 1 || payloadlen < 0 ||
      (payloadlen > 0 && payload == nullptr)) {
    return MOSQ_ERR_INVAL;
  }
  if (static_cast<std::size_t>(payloadlen) > kMostPacketBytes) return MOSQ_ERR_PAYLOAD_SIZE;
  if (client->fd < 0) return MOSQ_ERR_NO_CONN;
  // The caller can publish at QoS 1 again once a PUBACK has freed a place; QoS 0 is not held back.
  if (qos > 0 && client->inflight.size() >= kMostInflight) return MOSQ_ERR_NOMEM;
  std::string body;
  PutString(body, topic);
  const std::uint16_t id = qos > 0 ? NextId(*client) : 0;
  if (qos > 0) PutId(body, id);
  body.append(static_cast<const char*>(payload), static_cast<std::size_t>(payloadlen));
  // QoS sits in bits 1 and 2 and retain in bit 0, so QoS 1 with retain gives 0x33.
  const std::string packet = Packet(
      static_cast<std::uint8_t>(kPublish | (qos << 1) | (retain ? 1 : 0)), body);
  client->out += packet;
  // Kept without the repeat flag, which is added only if the packet has to go again after a
  // reconnect. QoS 0 leaves nothing behind and reports id 0.
  if (qos > 0) client->inflight[id] = packet;
  if (mid != nullptr) *mid = id;
  return MOSQ_ERR_SUCCESS;
}

int mosquitto_subscribe(mosquitto* client, int* mid, const char* pattern, int qos) {
  if (!ValidTopic(pattern, true) || qos < 0 || qos > 1) return MOSQ_ERR_INVAL;
  if (client->fd < 0) return MOSQ_ERR_NO_CONN;
  std::string body;
  // This id comes back as the mid of onSubscribe, so the caller can match the answer to the
  // request.
  const std::uint16_t id = NextId(*client);
  PutId(body, id);
  PutString(body, pattern);
  body.push_back(static_cast<char>(qos));
  // Subscriptions are not remembered here: one still unwritten when the socket closes is lost, and
  // only publishes are sent again after a reconnect.
  client->out += Packet(kSubscribe, body);
  if (mid != nullptr) *mid = id;
  return MOSQ_ERR_SUCCESS;
}

int mosquitto_unsubscribe(mosquitto* client, int* mid, const char* pattern) {
  if (!ValidTopic(pattern, true)) return MOSQ_ERR_INVAL;
  if (client->fd < 0) return MOSQ_ERR_NO_CONN;
  std::string body;
  const std::uint16_t id = NextId(*client);
  PutId(body, id);
  PutString(body, pattern);
  // The UNSUBACK is accepted without a callback, so the caller is not told when the broker has
  // carried this out.
  client->out += Packet(kUnsubscribe, body);
  if (mid != nullptr) *mid = id;
  return MOSQ_ERR_SUCCESS;
}
