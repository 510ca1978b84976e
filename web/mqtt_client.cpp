// The page edition's MQTT client (web/stand_ins/mosquitto/mosquitto.h): what the relay asks of
// libmosquitto, over one non-blocking socket that the caller polls, in MQTT 3.1.1 or 5.
// Everything the broker sends is checked against the few packets a client may get: a packet
// longer than the most we take is refused from its fixed header, before its body is read (in 5,
// with the DISCONNECT that MQTT asks for, "packet too large"), and any other fault ends the link
// as a protocol error.
#include <fcntl.h>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <vector>

// One property of a list: its number, or its bytes, or its pair of strings.
struct mqtt5__property {
  // An MQTT_PROP_* value. Its row in kRules gives the type, and the type tells which of the fields
  // below holds the value; the others stay at their defaults.
  int identifier = 0;
  std::uint32_t number = 0;
  std::string text;  // a string's, or binary data's, bytes; a pair's value
  std::string name;  // a pair's name
  // The list is singly linked and ends in null. A node copied whole takes this pointer along, so a
  // copy must have it reset before it joins another list, as mosquitto_connect_bind_v5 does.
  mqtt5__property* next = nullptr;
};

namespace {

// Counts the fixed header too. A CONNECT property may lower it for one client (StartConnection),
// never raise it. It is also the longest payload that mosquitto_publish_v5 accepts.
constexpr std::size_t kMostPacketBytes = 16384;  // the largest packet taken from the broker
// Those in flight and those still queued count together, so a broker that stops acknowledging
// cannot make the client's memory grow without end.
constexpr std::size_t kMostInflight = 256;       // QoS 1 publishes not yet acknowledged
constexpr std::size_t kReadBytes = 4096;         // read from the socket at one go
// 128 to the fourth power, less one. One more would need a fifth byte, which Reader::Varint
// refuses.
constexpr std::uint32_t kMostVarint = 268435455;  // four bytes of seven bits
constexpr int kDefaultInflight = 20;              // libmosquitto's Receive and Send Maximum

// In the first byte of a PUBLISH: a QoS 1 packet's 0x32 becomes 0x3A when it is sent again.
constexpr std::uint8_t kDupFlag = 0x08;

// The steady clock in milliseconds. The client stands under net/ (the relay calls it as it calls
// libmosquitto), so it keeps a clock of its own rather than reach up for net's MonotonicMs.
long NowMs() {
  // Steady, so setting the wall clock neither sends a ping early nor ends a live link. Its zero
  // point means nothing by itself: only differences between two readings are used.
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count());
}

// --- MQTT 5 properties -------------------------------------------------------------------------

// The packets a property may go in, one bit for each packet type (CMD_* >> 4; the will's is 16).
constexpr std::uint32_t In(unsigned command) { return 1U << (command >> 4); }

// One row drives three things: how PutProperty writes a property, how ReadProperties reads it, and
// what mosquitto_property_check_all allows. The flag and nonZero limits are looked at only in that
// last check, not while reading or adding.
struct PropertyRule {
  int identifier;
  int type;                // MQTT_PROP_TYPE_*
  std::uint32_t packets;   // In(CMD_*) together
  bool flag;               // 0 or 1 only
  bool nonZero;            // 0 is a protocol error
};

constexpr std::uint32_t kWillAndPublish = In(CMD_PUBLISH) | In(CMD_WILL);
constexpr std::uint32_t kAllAcks = In(CMD_CONNACK) | In(CMD_PUBACK) | In(CMD_PUBREC) |
                                   In(CMD_PUBREL) | In(CMD_PUBCOMP) | In(CMD_SUBACK) |
                                   In(CMD_UNSUBACK) | In(CMD_DISCONNECT) | In(CMD_AUTH);
// Each identifier has one row, since RuleOf stops at the first match. An identifier without a row
// cannot be added, and one that comes from the broker makes its packet malformed. The user
// property's mask has all bits set, so it passes for whichever packet is asked about.
constexpr PropertyRule kRules[] = {
    {MQTT_PROP_PAYLOAD_FORMAT_INDICATOR, MQTT_PROP_TYPE_BYTE, kWillAndPublish, true, false},
    {MQTT_PROP_MESSAGE_EXPIRY_INTERVAL, MQTT_PROP_TYPE_INT32, kWillAndPublish, false, false},
    {MQTT_PROP_CONTENT_TYPE, MQTT_PROP_TYPE_STRING, kWillAndPublish, false, false},
    {MQTT_PROP_RESPONSE_TOPIC, MQTT_PROP_TYPE_STRING, kWillAndPublish, false, false},
    {MQTT_PROP_CORRELATION_DATA, MQTT_PROP_TYPE_BINARY, kWillAndPublish, false, false},
    {MQTT_PROP_SUBSCRIPTION_IDENTIFIER, MQTT_PROP_TYPE_VARINT,
     In(CMD_PUBLISH) | In(CMD_SUBSCRIBE), false, true},
    {MQTT_PROP_SESSION_EXPIRY_INTERVAL, MQTT_PROP_TYPE_INT32,
     In(CMD_CONNECT) | In(CMD_CONNACK) | In(CMD_DISCONNECT), false, false},
    {MQTT_PROP_ASSIGNED_CLIENT_IDENTIFIER, MQTT_PROP_TYPE_STRING, In(CMD_CONNACK), false, false},
    {MQTT_PROP_SERVER_KEEP_ALIVE, MQTT_PROP_TYPE_INT16, In(CMD_CONNACK), false, false},
    {MQTT_PROP_AUTHENTICATION_METHOD, MQTT_PROP_TYPE_STRING,
     In(CMD_CONNECT) | In(CMD_CONNACK) | In(CMD_AUTH), false, false},
    {MQTT_PROP_AUTHENTICATION_DATA, MQTT_PROP_TYPE_BINARY,
     In(CMD_CONNECT) | In(CMD_CONNACK) | In(CMD_AUTH), false, false},
    {MQTT_PROP_REQUEST_PROBLEM_INFORMATION, MQTT_PROP_TYPE_BYTE, In(CMD_CONNECT), true, false},
    {MQTT_PROP_WILL_DELAY_INTERVAL, MQTT_PROP_TYPE_INT32, In(CMD_WILL), false, false},
    {MQTT_PROP_REQUEST_RESPONSE_INFORMATION, MQTT_PROP_TYPE_BYTE, In(CMD_CONNECT), true, false},
    {MQTT_PROP_RESPONSE_INFORMATION, MQTT_PROP_TYPE_STRING, In(CMD_CONNACK), false, false},
    {MQTT_PROP_SERVER_REFERENCE, MQTT_PROP_TYPE_STRING, In(CMD_CONNACK) | In(CMD_DISCONNECT),
     false, false},
    {MQTT_PROP_REASON_STRING, MQTT_PROP_TYPE_STRING, kAllAcks, false, false},
    {MQTT_PROP_RECEIVE_MAXIMUM, MQTT_PROP_TYPE_INT16, In(CMD_CONNECT) | In(CMD_CONNACK), false,
     true},
    {MQTT_PROP_TOPIC_ALIAS_MAXIMUM, MQTT_PROP_TYPE_INT16, In(CMD_CONNECT) | In(CMD_CONNACK),
     false, false},
    {MQTT_PROP_TOPIC_ALIAS, MQTT_PROP_TYPE_INT16, In(CMD_PUBLISH), false, true},
    {MQTT_PROP_MAXIMUM_QOS, MQTT_PROP_TYPE_BYTE, In(CMD_CONNACK), true, false},
    {MQTT_PROP_RETAIN_AVAILABLE, MQTT_PROP_TYPE_BYTE, In(CMD_CONNACK), true, false},
    {MQTT_PROP_USER_PROPERTY, MQTT_PROP_TYPE_STRING_PAIR, 0xFFFFFFFFU, false, false},
    {MQTT_PROP_MAXIMUM_PACKET_SIZE, MQTT_PROP_TYPE_INT32, In(CMD_CONNECT) | In(CMD_CONNACK),
     false, true},
    {MQTT_PROP_WILDCARD_SUB_AVAILABLE, MQTT_PROP_TYPE_BYTE, In(CMD_CONNACK), true, false},
    {MQTT_PROP_SUBSCRIPTION_ID_AVAILABLE, MQTT_PROP_TYPE_BYTE, In(CMD_CONNACK), true, false},
    {MQTT_PROP_SHARED_SUB_AVAILABLE, MQTT_PROP_TYPE_BYTE, In(CMD_CONNACK), true, false},
};

// Gives a pointer into the static table, good for the life of the program, or null for an unknown
// identifier; callers must test for null.
const PropertyRule* RuleOf(int identifier) {
  for (const PropertyRule& rule : kRules) {
    if (rule.identifier == identifier) return &rule;
  }
  return nullptr;
}

// A list the client made or read, freed with it.
struct Properties {
  // Owned: the destructor frees the nodes on every way out of a handler, so callbacks that are
  // lent this list must not keep pointers into it.
  mosquitto_property* head = nullptr;
  Properties() = default;
  // A copy would hold the same nodes, and the two destructors would free them twice.
  Properties(const Properties&) = delete;
  Properties& operator=(const Properties&) = delete;
  ~Properties() { mosquitto_property_free_all(&head); }
};

// Walks the links rather than the nodes, so an empty list needs no case of its own: the last link,
// be it the head or some node's next, is the one set. The list owns the property from then on, and
// the order of adding is kept.
void Append(mosquitto_property** list, mosquitto_property* property) {
  while (*list != nullptr) list = &(*list)->next;
  *list = property;
}

// The list is left as it was on any failure. A value that breaks the flag or nonZero rule is still
// added: a Receive Maximum of 0 succeeds here and is refused with MOSQ_ERR_PROTOCOL when the list
// is handed to a connect.
int AddNumber(mosquitto_property** list, int identifier, int type, std::uint32_t value) {
  const PropertyRule* rule = RuleOf(identifier);
  if (list == nullptr || rule == nullptr || rule->type != type) return MOSQ_ERR_INVAL;
  // 268435456 would come out of PutVarint as five bytes, one more than MQTT allows.
  if (type == MQTT_PROP_TYPE_VARINT && value > kMostVarint) return MOSQ_ERR_INVAL;
  auto* property = new (std::nothrow) mqtt5__property;
  if (property == nullptr) return MOSQ_ERR_NOMEM;
  property->identifier = identifier;
  property->number = value;
  Append(list, property);
  return MOSQ_ERR_SUCCESS;
}

// The first property of `identifier` in `list` (the second, if `skipFirst`), if of `type`.
const mosquitto_property* Find(const mosquitto_property* list, int identifier, int type,
                               bool skipFirst) {
  // To walk through repeated properties, pass the one found last as the list with skipFirst set:
  // it is then the first match and is stepped over, and the next one is returned.
  for (const mosquitto_property* p = list; p != nullptr; p = p->next) {
    if (p->identifier != identifier) continue;
    if (skipFirst) {
      skipFirst = false;
      continue;
    }
    // The first match decides. If its identifier is of another type than the caller asked for, the
    // answer is null, so a reader never takes a number from a property that holds text.
    const PropertyRule* rule = RuleOf(identifier);
    return rule != nullptr && rule->type == type ? p : nullptr;
  }
  return nullptr;
}

// Well-formed UTF-8 without U+0000, as MQTT wants of every string (1.5.4).
bool ValidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<std::uint8_t>(text[at]);
    if (lead == 0) return false;
    // The lead byte gives the length. 0x80 to 0xC1 are continuation bytes or leads that could only
    // start an overlong form, and from 0xF5 up the code would pass U+10FFFF: both give 0 and are
    // refused below.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2
                               : lead >= 0xE0 && lead < 0xF0                ? 3
                               : lead >= 0xF0 && lead < 0xF5                ? 4
                                                                            : 0;
    // Checked before the continuation bytes are read, so a sequence cut off by the end of the text
    // is never read past it.
    if (length == 0 || at + length > text.size()) return false;
    // The mask keeps the lead's own bits: 0x1F for two bytes, 0x0F for three, 0x07 for four. For
    // 0xC3 0xA9 the lead leaves 3, and 3 * 64 + 0x29 is 233, U+00E9.
    std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<std::uint8_t>(text[at + i]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // The smallest code that needs each length, indexed by length. 0xE0 0x80 0x80 decodes to 0,
    // below 0x800, and so is refused as overlong; the surrogates, U+D800 to U+DFFF, are refused as
    // well.
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    at += length;
  }
  return true;
}

// --- Writing packets ---------------------------------------------------------------------------

void PutId(std::string& out, std::uint16_t id) {
  // Most significant byte first: 0x1234 goes out as 0x12, 0x34. It serves every two-byte number
  // here, not only packet identifiers.
  out.push_back(static_cast<char>(id >> 8));
  out.push_back(static_cast<char>(id & 0xFF));
}

void PutInt32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

// Appends a length of two bytes, most significant first, then the bytes.
void PutString(std::string& out, std::string_view text) {
  // The length field has 16 bits, so the text must be no longer than 65535 bytes; a longer one
  // would get a length that does not match its bytes. CheckTopic and the will's payload limit keep
  // to this.
  PutId(out, static_cast<std::uint16_t>(text.size()));
  out.append(text);
}

void PutVarint(std::string& out, std::size_t value) {
  // Least significant seven bits first, the top bit set on every byte but the last. 300 gives 300
  // % 128 = 44, written as 0xAC since 2 is left over, then 0x02. The test comes last so that 0
  // still writes one byte.
  do {
    auto digit = static_cast<std::uint8_t>(value % 128);
    value /= 128;
    if (value > 0) digit |= 0x80;
    out.push_back(static_cast<char>(digit));
  } while (value > 0);
}

// One property's bytes as MQTT 5 writes them.
void PutProperty(std::string& out, const mosquitto_property& p) {
  const PropertyRule* rule = RuleOf(p.identifier);
  if (rule == nullptr) return;  // every list is checked before it is written
  // The identifier itself is a variable byte integer in MQTT 5, not a plain byte.
  PutVarint(out, static_cast<std::size_t>(p.identifier));
  switch (rule->type) {
    case MQTT_PROP_TYPE_BYTE:
      out.push_back(static_cast<char>(p.number));
      break;
    case MQTT_PROP_TYPE_INT16:
      PutId(out, static_cast<std::uint16_t>(p.number));
      break;
    case MQTT_PROP_TYPE_INT32:
      PutInt32(out, p.number);
      break;
    case MQTT_PROP_TYPE_VARINT:
      PutVarint(out, p.number);
      break;
    case MQTT_PROP_TYPE_STRING_PAIR:
      PutString(out, p.name);
      PutString(out, p.text);
      break;
    default:  // a string, or binary data
      PutString(out, p.text);
      break;
  }
}

// A list's properties, and one more if `extra`, their length first.
void PutProperties(std::string& out, const mosquitto_property* list,
                   const mosquitto_property* extra = nullptr) {
  // Built apart because the length stands in front and its own size depends on the total. Without
  // any property this writes a single 0 byte, which MQTT 5 requires where a property list belongs.
  std::string bytes;
  for (const mosquitto_property* p = list; p != nullptr; p = p->next) PutProperty(bytes, *p);
  if (extra != nullptr) PutProperty(bytes, *extra);
  PutVarint(out, bytes.size());
  out += bytes;
}

// One whole packet: the first byte, the remaining length (1-4 bytes, 7 bits each), the body.
std::string Packet(std::uint8_t first, std::string_view body) {
  // The fixed header's length counts the body only. An empty body, as in a PINGREQ, makes a packet
  // of two bytes: the first byte and a 0.
  std::string packet(1, static_cast<char>(first));
  PutVarint(packet, body.size());
  packet.append(body);
  return packet;
}

// A topic or filter as the broker must get it: UTF-8, and no wildcard in a name.
int CheckTopic(const char* topic, bool filter) {
  if (topic == nullptr) return MOSQ_ERR_INVAL;
  const std::size_t length = std::strlen(topic);
  // 65535 is the most that PutString's length field can say.
  if (length == 0 || length > 65535) return MOSQ_ERR_INVAL;
  if (!filter && std::strpbrk(topic, "#+") != nullptr) return MOSQ_ERR_INVAL;
  return ValidUtf8(topic) ? MOSQ_ERR_SUCCESS : MOSQ_ERR_MALFORMED_UTF8;
}

// --- Reading packets ---------------------------------------------------------------------------

// The bytes of one packet's body, taken in order; a read past its end spoils the reader.
struct Reader {
  std::string_view bytes;
  std::size_t at = 0;
  bool ok = true;

  // Once false, ok stays false, so a parser may make several reads in a row and test ok at the
  // end. As at moves only after this check, it never passes the end and the subtraction cannot
  // wrap.
  bool Has(std::size_t count) {
    ok = ok && bytes.size() - at >= count;
    return ok;
  }
  bool Done() const { return at == bytes.size(); }
  // A spoiled read gives 0, which callers must not mistake for a value: ok tells them apart.
  std::uint32_t Byte() { return Has(1) ? static_cast<std::uint8_t>(bytes[at++]) : 0; }
  std::uint32_t Int16() {
    // Read in a statement of its own: with both calls in one expression, C++ would not fix which
    // byte is taken first. Int32 does the same with its halves.
    const std::uint32_t high = Byte();
    return (high << 8) | Byte();
  }
  std::uint32_t Int32() {
    const std::uint32_t high = Int16();
    return (high << 16) | Int16();
  }
  std::uint32_t Varint() {
    std::uint32_t value = 0;
    // The reverse of PutVarint, at shifts 0, 7, 14 and 21: 0xAC 0x02 gives 44 + (2 << 7) = 300. If
    // the bytes run out, Byte gives 0, which ends the loop with ok already false.
    for (int shift = 0; shift <= 21; shift += 7) {
      const std::uint32_t digit = Byte();
      value |= (digit & 0x7F) << shift;
      if ((digit & 0x80) == 0) return value;
    }
    ok = false;  // a fifth byte
    return 0;
  }
  std::string_view Take(std::size_t count) {
    // The view returned points into the packet's bytes, so it is good only while the string behind
    // the reader lives. A count too large takes nothing and spoils the reader.
    if (!Has(count)) return {};
    at += count;
    return bytes.substr(at - count, count);
  }
  std::string_view Rest() { return Take(bytes.size() - at); }
  std::string_view Binary() { return Take(Int16()); }
};

// Reads a string whole into `text`: MALFORMED_UTF8 for one that is not UTF-8.
int ReadString(Reader& in, std::string& text) {
  // The reader is tested before the text, since a read past the end leaves an empty string, and
  // that would pass as valid UTF-8.
  text = in.Binary();
  if (!in.ok) return MOSQ_ERR_MALFORMED_PACKET;
  return ValidUtf8(text) ? MOSQ_ERR_SUCCESS : MOSQ_ERR_MALFORMED_UTF8;
}

// Reads an MQTT 5 packet's properties into `list`, each checked as allowed in `command`.
int ReadProperties(Reader& in, unsigned command, Properties& list) {
  const std::uint32_t length = in.Varint();
  // A reader of its own over just the declared length: a property cannot run on into what follows,
  // and the outer reader already stands behind the list whatever is found inside it.
  Reader own{in.Take(length)};
  if (!in.ok) return MOSQ_ERR_MALFORMED_PACKET;
  while (!own.Done()) {
    auto* property = new (std::nothrow) mqtt5__property;
    if (property == nullptr) return MOSQ_ERR_NOMEM;
    // Linked in before it is filled, so that each return below leaves it to the caller's
    // Properties to free.
    Append(&list.head, property);
    property->identifier = static_cast<int>(own.Varint());
    const PropertyRule* rule = RuleOf(property->identifier);
    if (!own.ok || rule == nullptr) return MOSQ_ERR_MALFORMED_PACKET;
    int result = MOSQ_ERR_SUCCESS;
    switch (rule->type) {
      case MQTT_PROP_TYPE_BYTE:
        property->number = own.Byte();
        break;
      case MQTT_PROP_TYPE_INT16:
        property->number = own.Int16();
        break;
      case MQTT_PROP_TYPE_INT32:
        property->number = own.Int32();
        break;
      case MQTT_PROP_TYPE_VARINT:
        property->number = own.Varint();
        break;
      case MQTT_PROP_TYPE_BINARY:
        property->text = own.Binary();
        break;
      case MQTT_PROP_TYPE_STRING:
        result = ReadString(own, property->text);
        break;
      // Stays at success for numbers and binary data, whose only fault can be a lack of bytes,
      // seen in own.ok.
      default:
        // A pair is the one type left: its name comes first, then its value, both checked as
        // UTF-8.
        result = ReadString(own, property->name);
        if (result == MOSQ_ERR_SUCCESS) result = ReadString(own, property->text);
        break;
    }
    if (!own.ok) return MOSQ_ERR_MALFORMED_PACKET;
    if (result != MOSQ_ERR_SUCCESS) return result;
  }
  // What is left to check is the list as a whole: properties allowed in this packet, values in
  // range, none repeated that may not be. An empty list passes.
  return mosquitto_property_check_all(static_cast<int>(command), list.head);
}

}  // namespace

// One client, over any number of links. The settings, lastId, inflight and queued outlive a link,
// so unacknowledged QoS 1 publishes can go again after a reconnect; CloseSocket clears what
// belongs to one socket. No lock guards any of it.
struct mosquitto {
  // May be empty: then an MQTT 5 broker can assign one, which HandleConnack stores here, so later
  // CONNECTs use the same name.
  std::string id;
  bool cleanSession = true;
  // The caller's own pointer, handed back as the second argument of each callback and never looked
  // into here.
  void* data = nullptr;
  int protocol = MQTT_PROTOCOL_V311;
  int receiveMaximum = kDefaultInflight;  // said to the broker in a CONNECT of MQTT 5
  int sendMaximum = kDefaultInflight;     // unacknowledged publishes, unless the broker says
  bool noDelay = false;
  // A null callback is not called. Where a plain form and a v5 form exist and both are set, both
  // are called, the plain one first.
  void (*onConnect)(mosquitto*, void*, int, int) = nullptr;
  void (*onConnectV5)(mosquitto*, void*, int, int, const mosquitto_property*) = nullptr;
  void (*onDisconnectV5)(mosquitto*, void*, int, const mosquitto_property*) = nullptr;
  void (*onPublishV5)(mosquitto*, void*, int, int, const mosquitto_property*) = nullptr;
  void (*onMessage)(mosquitto*, void*, const mosquitto_message*) = nullptr;
  void (*onMessageV5)(mosquitto*, void*, const mosquitto_message*,
                      const mosquitto_property*) = nullptr;
  void (*onSubscribe)(mosquitto*, void*, int, int, const int*) = nullptr;
  void (*onSubscribeV5)(mosquitto*, void*, int, int, const int*,
                        const mosquitto_property*) = nullptr;
  void (*onUnsubscribeV5)(mosquitto*, void*, int, const mosquitto_property*) = nullptr;

  bool willSet = false;
  std::string willTopic;
  std::string willPayload;
  int willQos = 0;
  bool willRetain = false;
  // Taken over from the caller by mosquitto_will_set_v5, while connectProperties holds copies,
  // because mosquitto_connect_bind_v5 gets its list only on loan.
  Properties willProperties;
  Properties connectProperties;

  std::string host;
  int port = 0;
  int keepalive = 60;
  // -1 when there is no link. It is set already while the TCP connection is still being made, so a
  // valid fd does not mean that the broker has accepted us; connacked does.
  int fd = -1;
  bool connacked = false;  // the broker's CONNACK came on this socket
  // Whole packets are appended, but a send may take only part of one, so the front can be the rest
  // of a packet half sent. New bytes may therefore go only at the end.
  std::string out;         // bytes waiting to be written
  std::string in;          // bytes read that are not a whole packet yet
  // Shared by publishes, subscribes and unsubscribes, so one counter numbers all their packets.
  std::uint16_t lastId = 0;
  // The whole packet is kept, not just its identifier, because HandleConnack sends it again as it
  // stands with only the DUP flag added.
  std::map<std::uint16_t, std::string> inflight;  // QoS 1 PUBLISH packets sent, until their PUBACK
  std::deque<std::pair<std::uint16_t, std::string>> queued;  // QoS 1 ones over the send quota
  // When bytes last went to the socket, or when the connection was begun; mosquitto_loop_misc
  // measures the keep-alive from it.
  long lastOutMs = 0;
  long pingSentMs = 0;  // 0: no PINGREQ unanswered

  // What the broker's last CONNACK allows (MQTT 5), and the most we take from it.
  std::size_t brokerPacketBytes = 0;  // 0: no limit said
  std::size_t sendQuota = kDefaultInflight;
  int maximumQos = 2;
  // Unlike the other limits, this one is not put back by StartConnection: it holds until the next
  // CONNACK is read, and ConnectPacket uses it for the will's retain flag.
  bool retainAvailable = true;
  int activeKeepalive = 60;  // the broker's Server Keep Alive, or ours
  std::size_t mostPacketBytes = kMostPacketBytes;
};

namespace {

std::uint16_t NextId(mosquitto& client) {
  // 0 is not a valid packet identifier in MQTT, so after 65535 the 16-bit counter wraps to 0 and
  // is moved on to 1.
  if (++client.lastId == 0) client.lastId = 1;
  return client.lastId;
}

bool V5(const mosquitto& client) { return client.protocol == MQTT_PROTOCOL_V5; }

// Drops the link without a word to the broker or the callbacks, and does no harm when it is
// already closed. Bytes still in out are lost, QoS 0 publishes and subscribes among them; inflight
// and queued are left alone.
void CloseSocket(mosquitto& client) {
  if (client.fd >= 0) close(client.fd);
  client.fd = -1;
  client.connacked = false;
  client.in.clear();
  client.out.clear();
  client.pingSentMs = 0;
}

// Ends the link with `result`, errno kept as it was for the caller to read, and tells the
// disconnect callback, as libmosquitto does for a link that breaks.
int Fail(mosquitto& client, int result) {
  // Saved first, since close and the callback may both change errno.
  const int error = errno;
  // Only an open link is reported, so one that has already ended is not reported again. The socket
  // is closed before the callback runs, so a callback that asks mosquitto_socket gets -1.
  const bool open = client.fd >= 0;
  CloseSocket(client);
  if (open && client.onDisconnectV5 != nullptr) {
    client.onDisconnectV5(&client, client.data, result, nullptr);
  }
  errno = error;
  return result;
}

std::string ConnectPacket(const mosquitto& client) {
  std::string body;
  PutString(body, "MQTT");
  // The MQTT_PROTOCOL_* values are the protocol level bytes themselves, 4 for 3.1.1 and 5 for 5.
  body.push_back(static_cast<char>(client.protocol));
  // A clean session with a retained QoS 1 will gives 0x02 | 0x04 | 0x08 | 0x20 = 0x2E. The will's
  // retain bit is left out if the last CONNACK said that the broker retains nothing.
  std::uint8_t flags = client.cleanSession ? 0x02 : 0;
  if (client.willSet) {
    flags |= 0x04 | static_cast<std::uint8_t>(client.willQos << 3) |
             (client.willRetain && client.retainAvailable ? 0x20 : 0);
  }
  body.push_back(static_cast<char>(flags));
  PutId(body, static_cast<std::uint16_t>(client.keepalive));
  if (V5(client)) {
    // The caller's properties, and the Receive Maximum of the options unless they say one.
    mosquitto_property own{};
    own.identifier = MQTT_PROP_RECEIVE_MAXIMUM;
    own.number = static_cast<std::uint32_t>(client.receiveMaximum);
    const mosquitto_property* given = client.connectProperties.head;
    // Ours is added only when the caller gave none, because a Receive Maximum may stand only once
    // in a CONNECT.
    const bool said = Find(given, MQTT_PROP_RECEIVE_MAXIMUM, MQTT_PROP_TYPE_INT16, false) != nullptr;
    PutProperties(body, given, said ? nullptr : &own);
  }
  PutString(body, client.id);
  // MQTT fixes the order: the client identifier, then the will's properties (5 only), topic and
  // payload. The will flag set above announces these fields, so the two conditions must agree.
  if (client.willSet) {
    if (V5(client)) PutProperties(body, client.willProperties.head);
    PutString(body, client.willTopic);
    PutString(body, client.willPayload);
  }
  return Packet(CMD_CONNECT, body);
}

// Sends the QoS 1 publishes that wait for the send quota, as far as it goes.
void ReleaseQueued(mosquitto& client) {
  // With a quota of 20, 18 in flight and 5 queued, two go out and three wait. Callers run this
  // only on a link whose CONNACK has come, so the quota is the one that holds for this link.
  while (!client.queued.empty() && client.inflight.size() < client.sendQuota) {
    // References into the front element: the packet is copied to out, then moved to inflight, and
    // only then may the element be popped.
    auto& [id, packet] = client.queued.front();
    client.out += packet;
    client.inflight[id] = std::move(packet);
    client.queued.pop_front();
  }
}

// The broker's CONNACK: what it allows from now on, and whether it took us.
int HandleConnack(mosquitto& client, Reader& body) {
  const std::uint32_t flags = body.Byte();
  const std::uint32_t reason = body.Byte();
  // Stays empty under MQTT 3.1.1, so each lookup below finds nothing and falls back to its
  // default.
  Properties properties;
  // A CONNACK of MQTT 5 has at least a property length after the two bytes, so a body that ends
  // here is in the older form.
  if (V5(client) && body.Done() && reason == 1) {
    // A broker of MQTT 3.1.1 only, refusing our level in its own CONNACK: as libmosquitto, the
    // callbacks hear MQTT 5's word for it.
    const int said = MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION;
    if (client.onConnect != nullptr) client.onConnect(&client, client.data, said, 0);
    if (client.onConnectV5 != nullptr) client.onConnectV5(&client, client.data, said, 0, nullptr);
    return MOSQ_ERR_PROTOCOL;
  }
  if (V5(client)) {
    const int read = ReadProperties(body, CMD_CONNACK, properties);
    if (read != MOSQ_ERR_SUCCESS) return read;
  }
  // Only the lowest flag bit, session present, is defined, and a refusal may not claim a session.
  // Bytes left over are a fault as well.
  if (!body.ok || !body.Done() || (flags & 0xFE) != 0 || (reason != 0 && flags != 0)) {
    return MOSQ_ERR_PROTOCOL;
  }
  const mosquitto_property* list = properties.head;
  if (const mosquitto_property* assigned = Find(list, MQTT_PROP_ASSIGNED_CLIENT_IDENTIFIER,
                                                MQTT_PROP_TYPE_STRING, false)) {
    if (!client.id.empty()) return MOSQ_ERR_PROTOCOL;  // we named ourselves
    client.id = assigned->text;
  }
  std::uint8_t byte = 0;
  std::uint16_t pair = 0;
  std::uint32_t word = 0;
  client.maximumQos = mosquitto_property_read_byte(list, MQTT_PROP_MAXIMUM_QOS, &byte, false)
                          ? byte
                          : 2;
  client.retainAvailable =
      !mosquitto_property_read_byte(list, MQTT_PROP_RETAIN_AVAILABLE, &byte, false) || byte != 0;
  // The broker's Receive Maximum wins over our own option, even when it is the larger one.
  client.sendQuota = mosquitto_property_read_int16(list, MQTT_PROP_RECEIVE_MAXIMUM, &pair, false)
                         ? pair
                         : static_cast<std::size_t>(client.sendMaximum);
  // If the broker names a keep-alive, MQTT 5 has the client use that one. It may be 0, which turns
  // the pings off in mosquitto_loop_misc.
  client.activeKeepalive =
      mosquitto_property_read_int16(list, MQTT_PROP_SERVER_KEEP_ALIVE, &pair, false)
          ? pair
          : client.keepalive;
  client.brokerPacketBytes =
      mosquitto_property_read_int32(list, MQTT_PROP_MAXIMUM_PACKET_SIZE, &word, false) ? word : 0;
  const int result = static_cast<int>(reason);
  if (result == 0) {
    // Set before the callbacks run, so that a QoS 1 publish made inside one is sent at once if the
    // quota allows.
    client.connacked = true;
    // What the broker did not acknowledge before a drop goes again, marked as a repetition.
    for (auto& [packetId, packet] : client.inflight) {
      // The flag is set in the stored packet too, which does no harm when a later link repeats it.
      packet[0] = static_cast<char>(packet[0] | kDupFlag);
      client.out += packet;
    }
    // After the repeats, since those count against the quota: queued publishes go only if there is
    // still room.
    ReleaseQueued(client);
  }
  const int sessionPresent = static_cast<int>(flags & 1);
  if (client.onConnect != nullptr) client.onConnect(&client, client.data, result, sessionPresent);
  if (client.onConnectV5 != nullptr) {
    client.onConnectV5(&client, client.data, result, sessionPresent, list);
  }
  // A refusal leaves the socket open here; mosquitto_loop_read sees the error and ends the link
  // through Fail, so the connect callbacks are followed by the disconnect callback.
  if (result == 0) return MOSQ_ERR_SUCCESS;
  // As libmosquitto: MQTT 3.1.1's refusals are refusals; MQTT 5's, protocol errors.
  return result <= 5 ? MOSQ_ERR_CONN_REFUSED : MOSQ_ERR_PROTOCOL;
}

int HandlePublish(mosquitto& client, std::uint8_t first, Reader& body) {
  // Bits 1 and 2 of the first byte hold the QoS, bit 0 the retain flag: 0x33 is a retained publish
  // of QoS 1.
  const int qos = (first >> 1) & 3;
  if (qos > 1) return MOSQ_ERR_PROTOCOL;  // QoS 2 is never asked for, 3 is none
  std::string topic;
  const int named = ReadString(body, topic);
  if (named != MOSQ_ERR_SUCCESS) return named;
  // The identifier is in the packet only above QoS 0; reading it always would eat two bytes of the
  // properties or the payload.
  const std::uint32_t mid = qos > 0 ? body.Int16() : 0;
  Properties properties;
  if (V5(client)) {
    const int read = ReadProperties(body, CMD_PUBLISH, properties);
    if (read != MOSQ_ERR_SUCCESS) return read;
  }
  const std::string_view rest = body.Rest();
  if (!body.ok) return MOSQ_ERR_MALFORMED_PACKET;
  // We allow no topic alias (no Topic Alias Maximum in our CONNECT), so every PUBLISH names its
  // topic; a packet identifier is never 0.
  if (topic.empty() || (qos > 0 && mid == 0) ||
      Find(properties.head, MQTT_PROP_TOPIC_ALIAS, MQTT_PROP_TYPE_INT16, false) != nullptr) {
    return MOSQ_ERR_PROTOCOL;
  }
  std::string payload(rest);
  // It points into the local topic and payload, so a message callback must copy whatever it wants
  // to keep.
  mosquitto_message message{};
  message.mid = static_cast<int>(mid);
  message.topic = topic.data();
  message.payload = payload.empty() ? nullptr : payload.data();
  message.payloadlen = static_cast<int>(payload.size());
  message.qos = qos;
  message.retain = (first & 1) != 0;
  if (qos > 0) {
    // Queued before the callbacks, so that if one of them disconnects, the PUBACK stands in front
    // of the DISCONNECT in out.
    std::string ack;
    PutId(ack, static_cast<std::uint16_t>(mid));
    client.out += Packet(CMD_PUBACK, ack);
  }
  if (client.onMessage != nullptr) client.onMessage(&client, client.data, &message);
  if (client.onMessageV5 != nullptr) {
    client.onMessageV5(&client, client.data, &message, properties.head);
  }
  return MOSQ_ERR_SUCCESS;
}

// A SUBACK or an UNSUBACK: the packet's identifier, in MQTT 5 its properties, and a reason code
// for each filter (MQTT 3.1.1's UNSUBACK has none).
int HandleAck(mosquitto& client, unsigned command, Reader& body) {
  const int mid = static_cast<int>(body.Int16());
  Properties properties;
  if (V5(client)) {
    const int read = ReadProperties(body, command, properties);
    if (read != MOSQ_ERR_SUCCESS) return read;
  }
  std::vector<int> codes;
  // Through an unsigned byte, so that a failure code of 0x80 reaches the callback as 128 and not,
  // where char is signed, as -128.
  for (const char code : body.Rest()) codes.push_back(static_cast<std::uint8_t>(code));
  const bool codesDue = command == CMD_SUBACK || V5(client);
  // Codes must be there exactly when they are due. A SUBACK without codes has empty and due both
  // true, an MQTT 3.1.1 UNSUBACK with codes has both false, and both are refused.
  if (!body.ok || codes.empty() == codesDue) return MOSQ_ERR_PROTOCOL;
  if (command == CMD_UNSUBACK) {
    if (client.onUnsubscribeV5 != nullptr) {
      client.onUnsubscribeV5(&client, client.data, mid, properties.head);
    }
    return MOSQ_ERR_SUCCESS;
  }
  const int count = static_cast<int>(codes.size());
  // The array of codes lives only as long as the call.
  if (client.onSubscribe != nullptr) client.onSubscribe(&client, client.data, mid, count, codes.data());
  if (client.onSubscribeV5 != nullptr) {
    client.onSubscribeV5(&client, client.data, mid, count, codes.data(), properties.head);
  }
  return MOSQ_ERR_SUCCESS;
}

int HandlePuback(mosquitto& client, Reader& body) {
  const int mid = static_cast<int>(body.Int16());
  int reason = 0;
  Properties properties;
  // MQTT 5 lets the end of the packet be left out: two bytes mean success, three add a reason
  // code, and more add properties. Each step therefore first asks whether anything is left.
  if (V5(client) && !body.Done()) {
    reason = static_cast<int>(body.Byte());
    if (!body.Done()) {
      const int read = ReadProperties(body, CMD_PUBACK, properties);
      if (read != MOSQ_ERR_SUCCESS) return read;
    }
  }
  if (!body.ok || !body.Done()) return MOSQ_ERR_PROTOCOL;
  // The packet is dropped whatever the reason code says: a broker's refusal is passed to the
  // callback and not tried again. An identifier not in the map erases nothing, yet the callback
  // still hears it.
  client.inflight.erase(static_cast<std::uint16_t>(mid));
  // The acknowledgement has freed a place in the quota, so the next queued publish can go before
  // the caller hears of this one.
  ReleaseQueued(client);
  if (client.onPublishV5 != nullptr) {
    client.onPublishV5(&client, client.data, mid, reason, properties.head);
  }
  return MOSQ_ERR_SUCCESS;
}

// The broker's DISCONNECT (MQTT 5 only): the link ends, and the callback hears its reason. As
// libmosquitto, the read that took it still succeeds: the socket is closed.
int HandleDisconnect(mosquitto& client, Reader& body) {
  if (!V5(client)) return MOSQ_ERR_PROTOCOL;
  // An empty body stands for reason 0, a normal disconnection.
  const int reason = body.Done() ? 0 : static_cast<int>(body.Byte());
  Properties properties;
  if (!body.Done()) {
    const int read = ReadProperties(body, CMD_DISCONNECT, properties);
    if (read != MOSQ_ERR_SUCCESS) return read;
  }
  if (!body.ok || !body.Done()) return MOSQ_ERR_PROTOCOL;
  CloseSocket(client);
  if (client.onDisconnectV5 != nullptr) {
    // The reason here is the broker's MQTT reason code, whereas Fail passes a MOSQ_ERR_* value to
    // the same callback.
    client.onDisconnectV5(&client, client.data, reason, properties.head);
  }
  return MOSQ_ERR_SUCCESS;
}

// One packet from the broker, its first byte and its body.
int Handle(mosquitto& client, std::uint8_t first, std::string_view bytes) {
  Reader body{bytes};
  const unsigned command = first & 0xF0U;
  // A broker's first packet is its CONNACK, and only the first is.
  if (!client.connacked || command == CMD_CONNACK) {
    // The whole first byte is compared, so a CONNACK with flag bits set is refused too.
    if (client.connacked || first != CMD_CONNACK) return MOSQ_ERR_PROTOCOL;
    return HandleConnack(client, body);
  }
  // Also on the whole byte: of the packets taken after the CONNACK only PUBLISH uses its low four
  // bits. An acknowledgement with any of them set, or a packet type that a client does not expect,
  // falls to the default and is a protocol error unless it is a PUBLISH.
  switch (first) {
    case CMD_PUBACK:
      return HandlePuback(client, body);
    case CMD_SUBACK:
    case CMD_UNSUBACK:
      return HandleAck(client, first, body);
    case CMD_PINGRESP:
      if (!body.Done()) return MOSQ_ERR_PROTOCOL;
      // Tells mosquitto_loop_misc that the ping was answered, so it may send another when the link
      // next falls quiet.
      client.pingSentMs = 0;
      return MOSQ_ERR_SUCCESS;
    case CMD_DISCONNECT:
      return HandleDisconnect(client, body);
    default:
      return command == CMD_PUBLISH ? HandlePublish(client, first, body) : MOSQ_ERR_PROTOCOL;
  }
}

// Refuses a packet longer than the most we take: MQTT 5 has us say so before we close.
int RefuseOversize(mosquitto& client) {
  if (V5(client)) {
    const std::string refusal = Packet(CMD_DISCONNECT, std::string(1, static_cast<char>(MQTT_RC_PACKET_TOO_LARGE)));
    // Sent straight to the socket, since Fail is about to clear out. It is tried once and the
    // result ignored, because the link ends either way.
    [[maybe_unused]] const ssize_t sent =
        send(client.fd, refusal.data(), refusal.size(), MSG_NOSIGNAL);
  }
  // Fail keeps errno as it finds it; 0 here says that the end was not a system error.
  errno = 0;
  return Fail(client, MOSQ_ERR_OVERSIZE_PACKET);
}

// Takes every whole packet read so far. A remaining length longer than four bytes is malformed;
// a packet longer than the most we take is refused from its fixed header alone.
int HandleRead(mosquitto& client) {
  for (;;) {
    const std::string& in = client.in;
    // No packet is shorter than two bytes, a first byte and a length of 0.
    if (in.size() < 2) return MOSQ_ERR_SUCCESS;
    std::size_t length = 0;
    std::size_t at = 1;
    for (int shift = 0;; shift += 7) {
      if (at >= in.size()) return MOSQ_ERR_SUCCESS;  // the length is not all here yet
      if (shift > 21) return MOSQ_ERR_MALFORMED_PACKET;
      const auto digit = static_cast<std::uint8_t>(in[at++]);
      length |= static_cast<std::size_t>(digit & 0x7F) << shift;
      if ((digit & 0x80) == 0) break;
    }
    // The header counts too: with the usual limit of 16384 and a header of three bytes, a body of
    // 16381 is taken and one of 16382 refused.
    if (at + length > client.mostPacketBytes) return RefuseOversize(client);
    if (in.size() < at + length) return MOSQ_ERR_SUCCESS;
    const auto first = static_cast<std::uint8_t>(in[0]);
    // Copied out, and then cut from client.in before it is handled: a callback that disconnects or
    // reconnects clears client.in, and the views into the body must outlive that.
    const std::string body = in.substr(at, length);
    client.in.erase(0, at + length);
    const int result = Handle(client, first, body);
    if (result != MOSQ_ERR_SUCCESS) return result;
    if (client.fd < 0) return MOSQ_ERR_NO_CONN;  // the broker or a callback ended the link
  }
}

// Checks a caller's properties for a packet of `command`: MQTT 5 only.
int CheckGiven(const mosquitto& client, unsigned command, const mosquitto_property* properties) {
  // No properties is right for both versions; a list under MQTT 3.1.1 is refused rather than
  // dropped unseen.
  if (properties == nullptr) return MOSQ_ERR_SUCCESS;
  if (!V5(client)) return MOSQ_ERR_NOT_SUPPORTED;
  return mosquitto_property_check_all(static_cast<int>(command), properties);
}

// Starts the TCP connection to the address set, with the CONNECT waiting to go.
int StartConnection(mosquitto& client) {
  // An earlier link is closed first and not reported to the disconnect callback.
  CloseSocket(client);
  // The case of a reconnect before any address was given.
  if (client.host.empty()) return MOSQ_ERR_INVAL;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  // Only numeric addresses are taken, so there is no name lookup to block on; a host name ends in
  // MOSQ_ERR_INVAL.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(client.port);
  if (getaddrinfo(client.host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
    return MOSQ_ERR_INVAL;
  }
  const int fd = socket(found->ai_family, SOCK_STREAM, 0);
  if (fd < 0) {
    freeaddrinfo(found);
    return MOSQ_ERR_ERRNO;
  }
  client.fd = fd;
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  // Must come before connect, so that the connect does not block either.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  if (client.noDelay) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  const int connected = connect(fd, found->ai_addr, found->ai_addrlen);
  freeaddrinfo(found);
  // EINPROGRESS is the usual answer of a non-blocking connect: the connection is under way, and
  // its outcome shows later on the socket.
  if (connected != 0 && errno != EINPROGRESS) {
    const int error = errno;
    CloseSocket(client);
    errno = error;
    return MOSQ_ERR_ERRNO;
  }
  // What the broker allowed on an earlier link holds no more; what we take is what we said.
  std::uint32_t most = 0;
  // What the CONNECT tells the broker, but no more than our own limit: a Maximum Packet Size of
  // 1000 gives 1000, one of 100000 gives 16384.
  client.mostPacketBytes =
      V5(client) && mosquitto_property_read_int32(client.connectProperties.head,
                                                  MQTT_PROP_MAXIMUM_PACKET_SIZE, &most, false)
          ? std::min<std::size_t>(most, kMostPacketBytes)
          : kMostPacketBytes;
  client.brokerPacketBytes = 0;
  client.sendQuota = static_cast<std::size_t>(client.sendMaximum);
  client.maximumQos = 2;
  client.activeKeepalive = client.keepalive;
  // Assigned, not appended: the CONNECT must be the first packet on the link, and whatever is
  // published or subscribed before it has gone lines up behind it.
  client.out = ConnectPacket(client);
  client.lastOutMs = NowMs();
  return MOSQ_ERR_SUCCESS;
}

int SetAddress(mosquitto& client, const char* host, int port, int keepalive,
               const char* bindAddress) {
  // A keep-alive of 0, which in MQTT means none, is refused as well, so without a word from the
  // broker the pings are always on. Nothing is changed unless every argument passes.
  if (host == nullptr || port <= 0 || port > 65535 || keepalive < 5 || keepalive > 65535) {
    return MOSQ_ERR_INVAL;
  }
  if (bindAddress != nullptr) return MOSQ_ERR_NOT_SUPPORTED;
  client.host = host;
  client.port = port;
  client.keepalive = keepalive;
  return MOSQ_ERR_SUCCESS;
}

// A packet of ours that the broker said it takes no longer than it does.
bool FitsBroker(const mosquitto& client, const std::string& packet) {
  return client.brokerPacketBytes == 0 || packet.size() <= client.brokerPacketBytes;
}

}  // namespace

// There is no state shared between clients, so there is nothing to set up.
int mosquitto_lib_init() { return MOSQ_ERR_SUCCESS; }

mosquitto* mosquitto_new(const char* id, bool cleanSession, void* data) {
  // A stored session is found again by its client identifier, so a caller who gives none can only
  // have a clean one.
  if (id == nullptr && !cleanSession) return nullptr;
  auto* client = new mosquitto;
  client->cleanSession = cleanSession;
  client->data = data;
  if (id != nullptr) {
    client->id = id;
  } else {
    // 16 hexadecimal digits carry 64 random bits, which makes a clash with another client very
    // unlikely. With the prefix the name has 22 characters, within the 23 that each MQTT 3.1.1
    // broker must accept.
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
  // The Properties members free the will's and the CONNECT's lists. The disconnect callback is not
  // called.
  delete client;
}

int mosquitto_int_option(mosquitto* client, mosq_opt_t option, int value) {
  switch (option) {
    case MOSQ_OPT_PROTOCOL_VERSION:
      if (value != MQTT_PROTOCOL_V311 && value != MQTT_PROTOCOL_V5) return MOSQ_ERR_INVAL;
      // V5 looks at this for each packet written or read, so it must be set before connecting and
      // left alone while a link is open.
      client->protocol = value;
      return MOSQ_ERR_SUCCESS;
    case MOSQ_OPT_RECEIVE_MAXIMUM:
    case MOSQ_OPT_SEND_MAXIMUM:
      // Both go into 16-bit fields where 0 is not allowed. The send maximum becomes the quota only
      // at the next StartConnection.
      if (value < 1 || value > 65535) return MOSQ_ERR_INVAL;
      (option == MOSQ_OPT_RECEIVE_MAXIMUM ? client->receiveMaximum : client->sendMaximum) = value;
      return MOSQ_ERR_SUCCESS;
    case MOSQ_OPT_TCP_NODELAY:
      client->noDelay = value != 0;
      return MOSQ_ERR_SUCCESS;
  }
  return MOSQ_ERR_INVAL;
}

void mosquitto_connect_with_flags_callback_set(mosquitto* client,
                                               void (*onConnect)(mosquitto*, void*, int, int)) {
  client->onConnect = onConnect;
}

void mosquitto_connect_v5_callback_set(mosquitto* client,
                                       void (*onConnect)(mosquitto*, void*, int, int,
                                                         const mosquitto_property*)) {
  client->onConnectV5 = onConnect;
}

// The callback's number comes from two sets: the broker's reason code when it sent a DISCONNECT,
// otherwise MOSQ_ERR_SUCCESS for our own disconnect or the MOSQ_ERR_* value of the failure.
void mosquitto_disconnect_v5_callback_set(mosquitto* client,
                                          void (*onDisconnect)(mosquitto*, void*, int,
                                                               const mosquitto_property*)) {
  client->onDisconnectV5 = onDisconnect;
}

// Called from HandlePuback only, so it is heard for QoS 1; a QoS 0 publish has no such sign that
// it went.
void mosquitto_publish_v5_callback_set(mosquitto* client,
                                       void (*onPublish)(mosquitto*, void*, int, int,
                                                         const mosquitto_property*)) {
  client->onPublishV5 = onPublish;
}

void mosquitto_message_callback_set(mosquitto* client,
                                    void (*onMessage)(mosquitto*, void*,
                                                      const mosquitto_message*)) {
  client->onMessage = onMessage;
}

void mosquitto_message_v5_callback_set(mosquitto* client,
                                       void (*onMessage)(mosquitto*, void*,
                                                         const mosquitto_message*,
                                                         const mosquitto_property*)) {
  client->onMessageV5 = onMessage;
}

void mosquitto_subscribe_callback_set(mosquitto* client,
                                      void (*onSubscribe)(mosquitto*, void*, int, int,
                                                          const int*)) {
  client->onSubscribe = onSubscribe;
}

void mosquitto_subscribe_v5_callback_set(mosquitto* client,
                                         void (*onSubscribe)(mosquitto*, void*, int, int,
                                                             const int*,
                                                             const mosquitto_property*)) {
  client->onSubscribeV5 = onSubscribe;
}

void mosquitto_unsubscribe_v5_callback_set(mosquitto* client,
                                           void (*onUnsubscribe)(mosquitto*, void*, int,
                                                                 const mosquitto_property*)) {
  client->onUnsubscribeV5 = onUnsubscribe;
}

int mosquitto_will_set(mosquitto* client, const char* topic, int payloadlen, const void* payload,
                       int qos, bool retain) {
  return mosquitto_will_set_v5(client, topic, payloadlen, payload, qos, retain, nullptr);
}

// The will travels in the CONNECT, so a change takes effect with the next connection. On success
// the client owns the properties and the caller must not free them; on any error they remain the
// caller's.
int mosquitto_will_set_v5(mosquitto* client, const char* topic, int payloadlen,
                          const void* payload, int qos, bool retain,
                          mosquitto_property* properties) {
  const int named = CheckTopic(topic, false);
  if (named != MOSQ_ERR_SUCCESS) return named;
  if (payloadlen < 0 || qos < 0 || qos > 1 || (payloadlen > 0 && payload == nullptr)) {
    return MOSQ_ERR_INVAL;
  }
  // The payload is written by PutString, whose length has two bytes.
  if (payloadlen > 65535) return MOSQ_ERR_PAYLOAD_SIZE;
  const int checked = CheckGiven(*client, CMD_WILL, properties);
  if (checked != MOSQ_ERR_SUCCESS) return checked;
  client->willSet = true;
  client->willTopic = topic;
  client->willPayload.assign(static_cast<const char*>(payload), static_cast<std::size_t>(payloadlen));
  client->willQos = qos;
  client->willRetain = retain;
  mosquitto_property_free_all(&client->willProperties.head);
  client->willProperties.head = properties;
  return MOSQ_ERR_SUCCESS;
}

int mosquitto_connect_bind_v5(mosquitto* client, const char* host, int port, int keepalive,
                              const char* bind_address, const mosquitto_property* properties) {
  const int checked = CheckGiven(*client, CMD_CONNECT, properties);
  if (checked != MOSQ_ERR_SUCCESS) return checked;
  const int set = SetAddress(*client, host, port, keepalive, bind_address);
  if (set != MOSQ_ERR_SUCCESS) return set;
  // Replaced only after all the arguments have passed. The copies are kept, so
  // mosquitto_reconnect_async sends the same properties again.
  mosquitto_property_free_all(&client->connectProperties.head);
  for (const mosquitto_property* p = properties; p != nullptr; p = p->next) {
    auto* copy = new (std::nothrow) mqtt5__property(*p);
    if (copy == nullptr) return MOSQ_ERR_NOMEM;
    // The copied node still points to the caller's next one; left so, our list would run into the
    // caller's and later free it.
    copy->next = nullptr;
    Append(&client->connectProperties.head, copy);
  }
  const int started = StartConnection(*client);
  if (started != MOSQ_ERR_SUCCESS) return started;
#ifndef __EMSCRIPTEN__
  // As libmosquitto, the connection is made before the call returns. (The page's socket is a
  // WebSocket that opens only once the page has its turn again: there the connection is under
  // way, and the CONNECT goes once it is open.)
  constexpr int kConnectWaitMs = 5000;
  pollfd ready{client->fd, POLLOUT, 0};
  // The socket becomes writable when the connect has ended, well or badly. A timeout and an error
  // of poll itself are treated alike.
  if (poll(&ready, 1, kConnectWaitMs) <= 0) {
    CloseSocket(*client);
    return MOSQ_ERR_NO_CONN;
  }
  int error = 0;
  socklen_t length = sizeof error;
  // Writable does not mean connected: a refused connection shows up only in SO_ERROR.
  getsockopt(client->fd, SOL_SOCKET, SO_ERROR, &error, &length);
  if (error != 0) {
    CloseSocket(*client);
    errno = error;
    return MOSQ_ERR_ERRNO;
  }
  // Sends the CONNECT but does not wait for the answer. Success here means no more than a TCP
  // connection; whether the broker took us is heard in the connect callbacks, once the caller runs
  // the loop.
  return mosquitto_loop_write(client, 1);
#else
  return MOSQ_ERR_SUCCESS;
#endif
}

int mosquitto_connect(mosquitto* client, const char* host, int port, int keepalive) {
  return mosquitto_connect_bind_v5(client, host, port, keepalive, nullptr, nullptr);
}

// Takes no properties, and leaves those of an earlier mosquitto_connect_bind_v5 in place for the
// CONNECT.
int mosquitto_connect_bind_async(mosquitto* client, const char* host, int port, int keepalive,
                                 const char* bind_address) {
  const int set = SetAddress(*client, host, port, keepalive, bind_address);
  return set != MOSQ_ERR_SUCCESS ? set : StartConnection(*client);
}

int mosquitto_connect_async(mosquitto* client, const char* host, int port, int keepalive) {
  return mosquitto_connect_bind_async(client, host, port, keepalive, nullptr);
}

// Uses the address, will and properties set before, and starts anew even if a link is open.
int mosquitto_reconnect_async(mosquitto* client) { return StartConnection(*client); }

int mosquitto_disconnect(mosquitto* client) {
  return mosquitto_disconnect_v5(client, MQTT_RC_NORMAL_DISCONNECTION, nullptr);
}

int mosquitto_disconnect_v5(mosquitto* client, int reasonCode,
                            const mosquitto_property* properties) {
  if (reasonCode < 0 || reasonCode > 255) return MOSQ_ERR_INVAL;
  const int checked = CheckGiven(*client, CMD_DISCONNECT, properties);
  if (checked != MOSQ_ERR_SUCCESS) return checked;
  if (client->fd < 0) return MOSQ_ERR_NO_CONN;
  // Before the CONNACK nothing is said: the socket is simply closed.
  if (client->connacked) {
    // Said once, without waiting: a broker that does not hear it sends the will. MQTT 5 leaves
    // out a normal reason code without properties, and the properties' length without them.
    std::string body;
    // Reason 0 without properties leaves the body empty, a packet of two bytes; another reason
    // without properties gives a body of one byte. Under MQTT 3.1.1 the body is always empty.
    if (V5(*client) && (reasonCode != 0 || properties != nullptr)) {
      body.push_back(static_cast<char>(reasonCode));
      if (properties != nullptr) PutProperties(body, properties);
    }
    // Put behind the bytes still waiting, so that the broker gets those first and no half-sent
    // packet is cut by the DISCONNECT.
    client->out += Packet(CMD_DISCONNECT, body);
    [[maybe_unused]] const ssize_t sent =
        send(client->fd, client->out.data(), client->out.size(), MSG_NOSIGNAL);
  }
  CloseSocket(*client);
  if (client->onDisconnectV5 != nullptr) {
    client->onDisconnectV5(client, client->data, MOSQ_ERR_SUCCESS, nullptr);
  }
  return MOSQ_ERR_SUCCESS;
}

int mosquitto_socket(mosquitto* client) { return client->fd; }

// The caller should poll for writing only while this is true: an idle socket is almost always
// writable, and polling for it would return at once, over and over.
bool mosquitto_want_write(mosquitto* client) { return client->fd >= 0 && !client->out.empty(); }

int mosquitto_loop_read(mosquitto* client, int) {
  if (client->fd < 0) return MOSQ_ERR_NO_CONN;
  char buffer[kReadBytes];
  const ssize_t count = recv(client->fd, buffer, sizeof buffer, 0);
  // The broker closed its side. That sets no errno, so it is cleared for the caller.
  if (count == 0) {
    errno = 0;
    return Fail(*client, MOSQ_ERR_CONN_LOST);
  }
  if (count < 0) {
    // Nothing to read just now, or a signal came first; the link is still good.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return MOSQ_ERR_SUCCESS;
    return Fail(*client, MOSQ_ERR_ERRNO);
  }
  // What arrives may hold part of a packet or several, so it is gathered here and HandleRead takes
  // out the whole ones.
  client->in.append(buffer, static_cast<std::size_t>(count));
  const int result = HandleRead(*client);
  // RefuseOversize has already closed the link and told the callback; the test on fd keeps that
  // from being done twice.
  if (result != MOSQ_ERR_SUCCESS && client->fd >= 0) {
    errno = 0;
    return Fail(*client, result);
  }
  // MOSQ_ERR_NO_CONN from HandleRead means that a packet was handled and the link ended with it,
  // already reported, so the read itself succeeded.
  return result == MOSQ_ERR_NO_CONN ? MOSQ_ERR_SUCCESS : result;
}

int mosquitto_loop_write(mosquitto* client, int) {
  if (client->fd < 0) return MOSQ_ERR_NO_CONN;
  while (!client->out.empty()) {
    // With MSG_NOSIGNAL a broken link gives an error here instead of a SIGPIPE, which would by
    // default end the process.
    const ssize_t sent = send(client->fd, client->out.data(), client->out.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return MOSQ_ERR_SUCCESS;
      return Fail(*client, MOSQ_ERR_ERRNO);
    }
    // The socket may take only part; the rest stays at the front for the next turn or the next
    // call.
    client->out.erase(0, static_cast<std::size_t>(sent));
    // The keep-alive counts from bytes that really left, not from packets queued.
    client->lastOutMs = NowMs();
  }
  return MOSQ_ERR_SUCCESS;
}

int mosquitto_loop_misc(mosquitto* client) {
  if (client->fd < 0) return MOSQ_ERR_NO_CONN;
  // Pings start only after the CONNACK, so this does not end a link whose broker never answers the
  // CONNECT. An activeKeepalive of 0 can come only from the broker, as SetAddress refuses it.
  if (!client->connacked || client->activeKeepalive == 0) return MOSQ_ERR_SUCCESS;
  const long now = NowMs();
  const long period = client->activeKeepalive * 1000L;
  if (client->pingSentMs != 0 && now - client->pingSentMs >= period) {
    // No PINGRESP in a whole keep-alive period: the broker, or the way to it, is gone.
    errno = 0;
    return Fail(*client, MOSQ_ERR_CONN_LOST);
  }
  // At a keep-alive of 60 the ping is queued after 60000 ms without output; if no PINGRESP has
  // come 60000 ms later, the branch above ends the link. The caller must go on calling this and
  // mosquitto_loop_write for either to happen.
  if (client->pingSentMs == 0 && now - client->lastOutMs >= period) {
    client->out += Packet(CMD_PINGREQ, {});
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
    // Writing goes first; if it fails, the link is already closed and the read is skipped.
    if ((ready.revents & POLLOUT) != 0) result = mosquitto_loop_write(client, maxPackets);
    // An error or a hang-up goes to the read as well, so that recv gives the reason and Fail
    // reports it.
    if (result == MOSQ_ERR_SUCCESS && (ready.revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
      result = mosquitto_loop_read(client, maxPackets);
    }
    if (result != MOSQ_ERR_SUCCESS) return result;
  }
  // Reached after a timeout or a failed poll too, so the keep-alive runs on a quiet link. If the
  // read above ended the link with success, this returns MOSQ_ERR_NO_CONN.
  return mosquitto_loop_misc(client);
}

int mosquitto_publish(mosquitto* client, int* mid, const char* topic, int payloadlen,
                      const void* payload, int qos, bool retain) {
  return mosquitto_publish_v5(client, mid, topic, payloadlen, payload, qos, retain, nullptr);
}

int mosquitto_publish_v5(mosquitto* client, int* mid, const char* topic, int payloadlen,
                         const void* payload, int qos, bool retain,
                         const mosquitto_property* properties) {
  const int named = CheckTopic(topic, false);
  if (named != MOSQ_ERR_SUCCESS) return named;
  if (qos < 0 || qos > 1 || payloadlen < 0 || (payloadlen > 0 && payload == nullptr)) {
    return MOSQ_ERR_INVAL;
  }
  if (static_cast<std::size_t>(payloadlen) > kMostPacketBytes) return MOSQ_ERR_PAYLOAD_SIZE;
  const int checked = CheckGiven(*client, CMD_PUBLISH, properties);
  if (checked != MOSQ_ERR_SUCCESS) return checked;
  // Without a link nothing new is accepted, though QoS 1 publishes taken earlier are still kept
  // for the next one.
  if (client->fd < 0) return MOSQ_ERR_NO_CONN;
  if (qos > client->maximumQos) return MOSQ_ERR_QOS_NOT_SUPPORTED;
  if (!client->retainAvailable) retain = false;  // as libmosquitto: what the broker cannot keep
  if (qos > 0 && client->inflight.size() + client->queued.size() >= kMostInflight) {
    return MOSQ_ERR_NOMEM;
  }
  std::string body;
  PutString(body, topic);
  // 0 stands for no identifier: a QoS 0 packet carries none, and *mid is then set to 0.
  const std::uint16_t id = qos > 0 ? NextId(*client) : 0;
  if (qos > 0) PutId(body, id);
  if (V5(*client)) PutProperties(body, properties);
  body.append(static_cast<const char*>(payload), static_cast<std::size_t>(payloadlen));
  // The packet is built complete before the size check, because the broker's limit counts the
  // header and properties too. A QoS 1 packet with retain starts with 0x33.
  std::string packet =
      Packet(static_cast<std::uint8_t>(CMD_PUBLISH | (qos << 1) | (retain ? 1 : 0)), body);
  // Before *mid is set and before anything is queued, so a refused publish leaves only a skipped
  // identifier behind.
  if (!FitsBroker(*client, packet)) return MOSQ_ERR_OVERSIZE_PACKET;
  if (mid != nullptr) *mid = id;
  if (qos == 0) {
    // Not kept anywhere else: if the link ends before these bytes are written, the message is
    // gone.
    client->out += packet;
  } else {
    // Through the queue even when the quota has room, so that a new publish never overtakes those
    // already waiting. Before the CONNACK it stays there, and HandleConnack releases it.
    client->queued.emplace_back(id, std::move(packet));
    if (client->connacked) ReleaseQueued(*client);
  }
  return MOSQ_ERR_SUCCESS;
}

int mosquitto_subscribe(mosquitto* client, int* mid, const char* pattern, int qos) {
  return mosquitto_subscribe_v5(client, mid, pattern, qos, 0, nullptr);
}

int mosquitto_subscribe_v5(mosquitto* client, int* mid, const char* pattern, int qos, int options,
                           const mosquitto_property* properties) {
  const int named = CheckTopic(pattern, true);
  if (named != MOSQ_ERR_SUCCESS) return named;
  // The options are MQTT_SUB_OPT_*: no local, retain as published, one of the retain handlings.
  if (qos < 0 || qos > 1 || (options & ~0x3C) != 0 || (options & 0x30) == 0x30) {
    return MOSQ_ERR_INVAL;
  }
  const int checked = CheckGiven(*client, CMD_SUBSCRIBE, properties);
  if (checked != MOSQ_ERR_SUCCESS) return checked;
  if (client->fd < 0) return MOSQ_ERR_NO_CONN;
  std::string body;
  const std::uint16_t id = NextId(*client);
  PutId(body, id);
  if (V5(*client)) PutProperties(body, properties);
  PutString(body, pattern);
  // One byte holds both: QoS 1 with an option of 0x04 gives 0x05. MQTT 3.1.1 has only the QoS
  // here, so the options are left out without an error.
  body.push_back(static_cast<char>(qos | (V5(*client) ? options : 0)));
  // MQTT requires the low four bits of a SUBSCRIBE's first byte to be 2; an UNSUBSCRIBE has the
  // same rule.
  const std::string packet = Packet(CMD_SUBSCRIBE | 2, body);
  if (!FitsBroker(*client, packet)) return MOSQ_ERR_OVERSIZE_PACKET;
  // Held only in out and not repeated after a drop, unlike a QoS 1 publish. If the new link has no
  // stored session, the caller must subscribe again.
  client->out += packet;
  // The same number comes back in the subscribe callbacks, which is how the caller matches an
  // answer to its request.
  if (mid != nullptr) *mid = id;
  return MOSQ_ERR_SUCCESS;
}

int mosquitto_unsubscribe(mosquitto* client, int* mid, const char* pattern) {
  return mosquitto_unsubscribe_v5(client, mid, pattern, nullptr);
}

int mosquitto_unsubscribe_v5(mosquitto* client, int* mid, const char* pattern,
                             const mosquitto_property* properties) {
  const int named = CheckTopic(pattern, true);
  if (named != MOSQ_ERR_SUCCESS) return named;
  const int checked = CheckGiven(*client, CMD_UNSUBSCRIBE, properties);
  if (checked != MOSQ_ERR_SUCCESS) return checked;
  if (client->fd < 0) return MOSQ_ERR_NO_CONN;
  std::string body;
  const std::uint16_t id = NextId(*client);
  PutId(body, id);
  if (V5(*client)) PutProperties(body, properties);
  PutString(body, pattern);
  const std::string packet = Packet(CMD_UNSUBSCRIBE | 2, body);
  if (!FitsBroker(*client, packet)) return MOSQ_ERR_OVERSIZE_PACKET;
  // Like a SUBSCRIBE, it is lost if the link ends before it is written.
  client->out += packet;
  if (mid != nullptr) *mid = id;
  return MOSQ_ERR_SUCCESS;
}

// Start with a null list pointer; the first add makes the head. The caller owns the list and frees
// it with mosquitto_property_free_all, unless mosquitto_will_set_v5 has taken it.
int mosquitto_property_add_byte(mosquitto_property** list, int identifier, std::uint8_t value) {
  return AddNumber(list, identifier, MQTT_PROP_TYPE_BYTE, value);
}

int mosquitto_property_add_int16(mosquitto_property** list, int identifier, std::uint16_t value) {
  return AddNumber(list, identifier, MQTT_PROP_TYPE_INT16, value);
}

int mosquitto_property_add_int32(mosquitto_property** list, int identifier, std::uint32_t value) {
  return AddNumber(list, identifier, MQTT_PROP_TYPE_INT32, value);
}

int mosquitto_property_add_varint(mosquitto_property** list, int identifier, std::uint32_t value) {
  return AddNumber(list, identifier, MQTT_PROP_TYPE_VARINT, value);
}

// Null means not found, and *value is then left untouched, so a caller can keep a default in it. A
// null value pointer just asks whether the property is there.
const mosquitto_property* mosquitto_property_read_byte(const mosquitto_property* list,
                                                       int identifier, std::uint8_t* value,
                                                       bool skipFirst) {
  const mosquitto_property* found = Find(list, identifier, MQTT_PROP_TYPE_BYTE, skipFirst);
  if (found != nullptr && value != nullptr) *value = static_cast<std::uint8_t>(found->number);
  return found;
}

const mosquitto_property* mosquitto_property_read_int16(const mosquitto_property* list,
                                                        int identifier, std::uint16_t* value,
                                                        bool skipFirst) {
  const mosquitto_property* found = Find(list, identifier, MQTT_PROP_TYPE_INT16, skipFirst);
  if (found != nullptr && value != nullptr) *value = static_cast<std::uint16_t>(found->number);
  return found;
}

const mosquitto_property* mosquitto_property_read_int32(const mosquitto_property* list,
                                                        int identifier, std::uint32_t* value,
                                                        bool skipFirst) {
  const mosquitto_property* found = Find(list, identifier, MQTT_PROP_TYPE_INT32, skipFirst);
  if (found != nullptr && value != nullptr) *value = found->number;
  return found;
}

const mosquitto_property* mosquitto_property_read_varint(const mosquitto_property* list,
                                                         int identifier, std::uint32_t* value,
                                                         bool skipFirst) {
  const mosquitto_property* found = Find(list, identifier, MQTT_PROP_TYPE_VARINT, skipFirst);
  if (found != nullptr && value != nullptr) *value = found->number;
  return found;
}

const mosquitto_property* mosquitto_property_read_string(const mosquitto_property* list,
                                                         int identifier, char** value,
                                                         bool skipFirst) {
  const mosquitto_property* found = Find(list, identifier, MQTT_PROP_TYPE_STRING, skipFirst);
  // A null result can also mean that memory ran out, which a caller cannot tell from a property
  // that is missing.
  if (found == nullptr || value == nullptr) return found;
  *value = static_cast<char*>(std::malloc(found->text.size() + 1));
  if (*value == nullptr) return nullptr;
  // The copy includes the closing zero byte. It comes from malloc, so the caller must release it
  // with free.
  std::memcpy(*value, found->text.c_str(), found->text.size() + 1);
  return found;
}

const mosquitto_property* mosquitto_property_read_binary(const mosquitto_property* list,
                                                         int identifier, void** value,
                                                         std::uint16_t* length, bool skipFirst) {
  const mosquitto_property* found = Find(list, identifier, MQTT_PROP_TYPE_BINARY, skipFirst);
  if (found == nullptr || value == nullptr || length == nullptr) return found;
  *length = static_cast<std::uint16_t>(found->text.size());
  *value = std::malloc(std::max<std::size_t>(found->text.size(), 1));
  // At least one byte is asked for above, because malloc(0) may return null, and empty data would
  // then look like a lack of memory.
  if (*value == nullptr) return nullptr;
  std::memcpy(*value, found->text.data(), found->text.size());
  return found;
}

int mosquitto_property_identifier(const mosquitto_property* property) {
  return property != nullptr ? property->identifier : 0;
}

const mosquitto_property* mosquitto_property_next(const mosquitto_property* property) {
  return property != nullptr ? property->next : nullptr;
}

int mosquitto_property_check_all(int command, const mosquitto_property* properties) {
  for (const mosquitto_property* p = properties; p != nullptr; p = p->next) {
    const PropertyRule* rule = RuleOf(p->identifier);
    // The checks run in list order and the first fault is returned. A Topic Alias of 0 in a
    // PUBLISH, or a Will Delay Interval in a CONNECT's own list, is a protocol error.
    if (rule == nullptr || (rule->packets & In(static_cast<unsigned>(command))) == 0 ||
        (rule->flag && p->number > 1) || (rule->nonZero && p->number == 0)) {
      return MOSQ_ERR_PROTOCOL;
    }
    // In a SUBSCRIBE a second subscription identifier is still a duplicate; only a PUBLISH may
    // carry several, one for each subscription that matches.
    if (p->identifier == MQTT_PROP_USER_PROPERTY ||
        (p->identifier == MQTT_PROP_SUBSCRIPTION_IDENTIFIER && command == CMD_PUBLISH)) {
      continue;  // the ones that may come more than once
    }
    // Only the nodes behind this one need a look, since those before it were already compared with
    // it.
    for (const mosquitto_property* q = p->next; q != nullptr; q = q->next) {
      if (q->identifier == p->identifier) return MOSQ_ERR_DUPLICATE_PROPERTY;
    }
  }
  return MOSQ_ERR_SUCCESS;
}

// The caller's pointer ends up null, so a second call finds an empty list and does nothing.
void mosquitto_property_free_all(mosquitto_property** list) {
  if (list == nullptr) return;
  while (*list != nullptr) {
    // Read before the delete, after which the node may no longer be touched.
    mosquitto_property* next = (*list)->next;
    delete *list;
    *list = next;
  }
}
