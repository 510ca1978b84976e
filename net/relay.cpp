#include "net/relay.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <netdb.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <vector>

#ifndef __EMSCRIPTEN__
#include <pthread.h>
#include <sys/eventfd.h>

#include <atomic>
#include <csignal>
#include <system_error>
#include <thread>
#endif

#include "net/broker_tls.h"
#include "net/channel.h"
#include "net/connection.h"

namespace {

constexpr int kQos = 1;  // the exchange: each of its payloads is acknowledged by the broker
// Records go at most once: the relay sends again what the rival has not said it read, and an
// acknowledgement from the broker would only hold the answer up (a broker that waits for our
// acknowledgement of its PUBACK before it sends the next packet, as Nagle's rule has it).
constexpr int kRecordQos = 0;
[[maybe_unused]] constexpr std::uint8_t kConnackByte = 0x20;  // the first byte of a CONNACK packet
constexpr int kReadsPerService = 32;         // packets read at most by one ServiceRelay
constexpr std::size_t kArrivalsLimit = 64;   // payloads kept between two readings of them
constexpr int kLongestWaitMs = 1000;         // the MQTT keep-alive needs a look now and then

// What we ask of the broker with MQTT 5 properties. Nothing larger than this reaches us: the
// broker drops it, so that no payload of a stranger's fills our memory. Our own packets are well
// under it (a record, its topic and the header).
constexpr std::uint32_t kMaximumPacketBytes = 1024;
// The broker keeps our subscriptions this long after the link to it ends, long enough for a
// drop to be repaired, short enough that nothing of a match outlives it by much.
constexpr std::uint32_t kSessionExpiryS = 90;
// A retained offer goes from the broker this long after it was published, whatever becomes of its
// host; the host publishes it again well before, while it waits.
constexpr std::uint32_t kOfferExpiryS = 30;
constexpr long kOfferRefreshMs = 10000;

// Host: the offer on one hour's topics.
struct Offer {
  enum class Step : std::uint8_t { kSubscribing, kProbing, kOffered };
  std::uint64_t window = 0;
  RelayTopics topics;
  HostExchange exchange;
  std::deque<HostExchange> retired;  // the runs before the last refusals: answers may still come
  Step step = Step::kSubscribing;
  int subscribeMid = -1;
  Payload probe;  // random bytes published on our own topic: what comes before it was there
  long offeredMs = 0;  // when the offer was last published
};

// Host: an answer that waits its turn to be judged, with the run it answers.
struct WaitingAnswer {
  std::string topic;  // the joiner topic it came on
  HostExchange exchange;
  Payload payload;
  long cameMs = 0;
};
constexpr std::size_t kWaitingAnswersLimit = 16;
constexpr std::size_t kRetiredRunsLimit = 4;

// Joiner: one hour's topics where the host's offer may be.
struct Search {
  RelayTopics topics;
  int subscribeMid = -1;
  bool subscribed = false;
};

// A payload to publish once the broker is back.
struct Waiting {
  std::string topic;
  Payload payload;
  int qos = kQos;
  bool retain = false;
};

#ifndef __EMSCRIPTEN__
// The client's own connect, which waits for the TCP handshake (libmosquitto's connect that does
// not wait carries no MQTT 5 properties): on a thread of its own, so that a broker whose queue
// filled after our look at it, or that stopped answering, holds up nothing but that thread. At
// the relay's limit a signal cuts it short (ClientConnectEnded).
struct ClientConnect {
  std::thread thread;
  Descriptor done;  // an eventfd, readable once the connect has returned
  std::atomic<bool> returned{false};
  int result = MOSQ_ERR_SUCCESS;  // the connect's, and errno beside it
  int error = 0;
};
#else
struct ClientConnect {};  // the page's client never waits as it connects
#endif

long NowMs() { return MonotonicMs(); }

std::int64_t UnixSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace

struct RelayState {
  RelayLimits limits;
  Side side = Side::kHost;
  std::string code;
  BrokerAddress broker;
  RelayPhase phase = RelayPhase::kLookingUp;
  RelayFault fault = RelayFault::kNone;
  long startedMs = 0;

  Lookup lookup;
  std::deque<PeerAddress> untried;  // the broker's addresses after the one being tried
  PeerAddress address;              // the one being tried, or reached: reached again after a drop
  ConnectAttempt opening;  // our own connection to it, in progress: the client's connect waits
  std::unique_ptr<ClientConnect> connecting;  // then the client's, under way: it has the client
  RelayFault failure = RelayFault::kUnreachable;  // the most telling failure to reach it so far
  mosquitto* client = nullptr;
  BrokerTls tls;           // over TLS: the name to verify, the last refusal; outlives the client
  bool connected = false;  // a CONNACK accepted us, and the link has not dropped since
  bool everConnected = false;
  long reachStartedMs = 0;  // when the attempt on the current address began
  long lostSinceMs = 0;     // when the link to the broker dropped
  long reconnectAtMs = 0;   // when to reach the broker again; 0: not due
  int reconnectDelayMs = 0;

  std::deque<std::pair<std::string, Payload>> arrivals;  // from the client's message callback
  bool arrivalsOverflowed = false;

  std::vector<Offer> offers;  // host
  std::deque<WaitingAnswer> answers;  // in the order they came
  long nextAnswerMs = 0;
  int wrongCodes = 0;
  std::vector<Search> searches;  // joiner
  std::optional<JoinerExchange> joining;
  RelayTopics joinTopics;
  long searchDeadlineMs = 0;
  long answerDeadlineMs = 0;
  long refusedMs = 0;  // when a refusal of our answer came: a hint, not a verdict

  std::string sendTopic;
  std::string receiveTopic;
  Channel channel;
  std::deque<std::string> inbox;
  std::deque<Waiting> outbox;  // waiting for the broker to be back
  bool sealed = false;         // the exchange is done: records may go, a closing one too
  long resentMs = 0;           // when they were last sent again
  bool backAgain = false;      // the broker link is back after a drop: send the unread again
  long lastHeardMs = 0;
  long lastSentMs = 0;
  long rejectSecondMs = 0;
  int rejectsThisSecond = 0;

  ~RelayState();
};

namespace {

#ifndef __EMSCRIPTEN__
int WakeSignal() { return SIGRTMIN + 1; }

void OnWake(int) {}

// The signal that cuts a client's connect short: it does nothing but interrupt the call it
// lands in (no SA_RESTART), and only the connect's threads take it.
bool InstallWake() {
  struct sigaction action {};
  action.sa_handler = OnWake;
  sigemptyset(&action.sa_mask);
  return sigaction(WakeSignal(), &action, nullptr) == 0;
}

constexpr int kWakeAgainMs = 10;

// Once the client's connect has returned, or after cutting it short: its thread is joined and
// the client is the caller's again. False when it had to be cut short.
bool ClientConnectEnded(ClientConnect& c) {
  const bool byItself = c.returned.load(std::memory_order_acquire);
  while (!c.returned.load(std::memory_order_acquire)) {
    // Again until it lands: the thread may not have reached the connect yet.
    pthread_kill(c.thread.native_handle(), WakeSignal());
    pollfd done{c.done.Get(), POLLIN, 0};
    poll(&done, 1, kWakeAgainMs);
  }
  c.thread.join();
  return byItself;
}
#endif

}  // namespace

RelayState::~RelayState() {
  sodium_memzero(code.data(), code.size());
  AbandonLookup(lookup);
#ifndef __EMSCRIPTEN__
  if (connecting != nullptr) ClientConnectEnded(*connecting);
#endif
  if (client != nullptr) mosquitto_destroy(client);
}

RelayLink::RelayLink() = default;
RelayLink::RelayLink(RelayLink&&) noexcept = default;
RelayLink& RelayLink::operator=(RelayLink&&) noexcept = default;
RelayLink::~RelayLink() = default;

namespace {

void Fail(RelayState& s, RelayFault fault) {
  if (s.fault != RelayFault::kNone) return;
  s.fault = fault;
  s.phase = RelayPhase::kEnded;
}

// Keeps the failure that says most about the broker: refused, not MQTT, closed, then a time-out.
void NoteFailure(RelayState& s, RelayFault fault) {
  const auto rank = [](RelayFault f) {
    return f == RelayFault::kCertificate    ? 5
           : f == RelayFault::kRefused || f == RelayFault::kTlsRefused ? 4
           : f == RelayFault::kNotMqtt      ? 3
           : f == RelayFault::kBrokerClosed ? 2
           : f == RelayFault::kTimedOut     ? 1
                                            : 0;
  };
  if (rank(fault) >= rank(s.failure)) s.failure = fault;
}

RelayFault FaultOfErrno(int error) {
  switch (error) {
    case ECONNREFUSED:
      return RelayFault::kRefused;
    case ETIMEDOUT:
      return RelayFault::kTimedOut;
    case 0:  // the client's word for a link closed under it
    case ECONNRESET:
    case EPIPE:
      return RelayFault::kBrokerClosed;
    default:
      return RelayFault::kUnreachable;
  }
}

bool PublishNow(RelayState& s, const std::string& topic, const Payload& payload, int qos,
                bool retain) {
  // A retained offer leaves the broker by itself if its host is not there to renew it.
  mosquitto_property* properties = nullptr;
  if (retain && !payload.empty()) {
    mosquitto_property_add_int32(&properties, MQTT_PROP_MESSAGE_EXPIRY_INTERVAL, kOfferExpiryS);
  }
  const int result =
      mosquitto_publish_v5(s.client, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                           payload.data(), qos, retain, properties);
  mosquitto_property_free_all(&properties);
  return result == MOSQ_ERR_SUCCESS;
}

// Publishes, or keeps the payload until the broker is back; lines keep their order, nothing
// overtaking what waits.
void Publish(RelayState& s, const std::string& topic, const Payload& payload, bool retain = false,
             int qos = kQos) {
  if (s.connected && s.outbox.empty() && PublishNow(s, topic, payload, qos, retain)) return;
  s.outbox.push_back({topic, payload, qos, retain});
}

// (Not while the client's connect has the client: the broker has nothing of ours to change then.)
void Subscribe(RelayState& s, const std::string& topic, int* mid = nullptr) {
  if (s.connecting != nullptr) return;
  mosquitto_subscribe_v5(s.client, mid, topic.c_str(), kQos, 0, nullptr);
}

void Unsubscribe(RelayState& s, const std::string& topic) {
  if (s.connecting != nullptr) return;
  mosquitto_unsubscribe_v5(s.client, nullptr, topic.c_str(), nullptr);
}

// Takes the host's offers off the broker, so that the code's topics are free again.
void ClearOffers(RelayState& s) {
  for (const Offer& offer : s.offers) {
    if (offer.step == Offer::Step::kOffered) Publish(s, offer.topics.fromHost, {}, true);
  }
}

// Subscribes to what the link listens to now: on the first connection, and on any after which
// the broker kept nothing of ours.
void SubscribeAll(RelayState& s) {
  if (s.phase == RelayPhase::kOpen) return Subscribe(s, s.receiveTopic);
  for (Offer& offer : s.offers) {
    Subscribe(s, offer.topics.fromJoiner);
    if (offer.step == Offer::Step::kOffered) continue;
    offer.step = Offer::Step::kSubscribing;
    Subscribe(s, offer.topics.fromHost, &offer.subscribeMid);
  }
  for (Search& search : s.searches) Subscribe(s, search.topics.fromHost, &search.subscribeMid);
}

void OnConnect(mosquitto*, void* data, int result, int flags, const mosquitto_property*) {
  RelayState& s = *static_cast<RelayState*>(data);
  if (result != 0) {
    // The broker answered, and said no (a client it does not want, a name or a protocol).
    return s.everConnected ? Fail(s, RelayFault::kRefused) : NoteFailure(s, RelayFault::kRefused);
  }
  const bool kept = s.everConnected && (flags & 1) != 0;
  s.connected = true;
  s.everConnected = true;
  s.reconnectDelayMs = 0;
  s.reconnectAtMs = 0;
  if (!kept) SubscribeAll(s);
  if (s.phase == RelayPhase::kOpen) {
    // Records go again from those unread (MoveOn), in place of the copies waiting here: what
    // was sent just before the drop may be lost as well, and what the rival sent meanwhile the
    // broker did not keep (records go at most once).
    std::erase_if(s.outbox, [&s](const Waiting& waiting) { return waiting.topic == s.sendTopic; });
    s.backAgain = true;
  }
  while (!s.outbox.empty()) {
    const Waiting& waiting = s.outbox.front();
    if (!PublishNow(s, waiting.topic, waiting.payload, waiting.qos, waiting.retain)) break;
    s.outbox.pop_front();
  }
}

void OnMessage(mosquitto*, void* data, const mosquitto_message* message,
               const mosquitto_property*) {
  RelayState& s = *static_cast<RelayState*>(data);
  if (s.arrivals.size() >= kArrivalsLimit) {
    s.arrivalsOverflowed = true;
    return;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(message->payload);
  // Nothing longer than the largest sealed record is ever kept.
  const std::size_t size = std::min<std::size_t>(
      static_cast<std::size_t>(std::max(message->payloadlen, 0)), kMaxPayloadBytes + 1);
  s.arrivals.emplace_back(message->topic != nullptr ? message->topic : "",
                          Payload(bytes, bytes + (bytes != nullptr ? size : 0)));
}

void OnSubscribe(mosquitto*, void* data, int mid, int, const int*, const mosquitto_property*) {
  RelayState& s = *static_cast<RelayState*>(data);
  for (Offer& offer : s.offers) {
    if (offer.step != Offer::Step::kSubscribing || offer.subscribeMid != mid) continue;
    offer.step = Offer::Step::kProbing;
    offer.probe.resize(32);
    randombytes_buf(offer.probe.data(), offer.probe.size());
    Publish(s, offer.topics.fromHost, offer.probe);
  }
  for (Search& search : s.searches) {
    if (search.subscribeMid == mid) search.subscribed = true;
  }
}

// Counts a record that failed to open. Junk never ends a match: anyone who reads the topics can
// publish on them, however much.
void Reject(RelayState& s, long now) {
  if (now - s.rejectSecondMs >= 1000) {
    s.rejectSecondMs = now;
    s.rejectsThisSecond = 0;
  }
  ++s.rejectsThisSecond;
}

// Whether payloads are still opened this second: past the limit of failures the rest of the
// second is dropped unopened, so that a flood costs no more than that (what the rival sent
// meanwhile comes again).
bool StillOpening(const RelayState& s, long now) {
  return now - s.rejectSecondMs >= 1000 || s.rejectsThisSecond < s.limits.rejectsPerSecond;
}

// Seals and sends one record, and keeps it until the rival says it has read it: a broker that
// restarts without its store loses what it held.
void SendRecord(RelayState& s, RecordType type, const std::string& line, long now) {
  if (s.channel.unread.empty()) s.resentMs = now;
  const std::optional<Payload> record = SealOnChannel(s.channel, type, line);
  if (!record) return Fail(s, RelayFault::kDropped);
  Publish(s, s.sendTopic, *record, false, kRecordQos);
  s.lastSentMs = now;
}

// Sends again what the rival has not read once the oldest has waited `afterMs` for its word (it
// says how far it has read at least once a keep-alive period).
void SendUnreadAgain(RelayState& s, long now, long afterMs) {
  if (s.channel.unread.empty() || now - s.resentMs < afterMs) return;
  for (const Payload& payload : s.channel.unread) {
    Publish(s, s.sendTopic, payload, false, kRecordQos);
  }
  s.resentMs = now;
}

// The sealed link is up: from now on only records pass, on one topic each way.
void OpenSealed(RelayState& s, SealState keys, const RelayTopics& topics, long now) {
  s.channel = OpenChannel(std::move(keys));
  s.sendTopic = s.side == Side::kHost ? topics.fromHost : topics.fromJoiner;
  s.receiveTopic = s.side == Side::kHost ? topics.fromJoiner : topics.fromHost;
  s.phase = RelayPhase::kOpen;
  s.sealed = true;
  s.lastHeardMs = s.lastSentMs = now;
}

// Judges the oldest answer that waits, once the pause after the last wrong code is over: one at a
// time in the order they came, the right one too, so that a right code is never answered sooner
// than a wrong one. An answer its joiner has given up on by now is dropped unjudged.
void JudgeAnswers(RelayState& s, long now) {
  while (!s.answers.empty() && now >= s.nextAnswerMs && s.phase == RelayPhase::kMeeting) {
    WaitingAnswer waiting = std::move(s.answers.front());
    s.answers.pop_front();
    if (now - waiting.cameMs > s.limits.replyMs) continue;
    const auto offer = std::find_if(s.offers.begin(), s.offers.end(), [&](const Offer& o) {
      return o.topics.fromJoiner == waiting.topic;
    });
    if (offer == s.offers.end()) continue;
    const HostOutcome outcome = CheckAnswer(waiting.exchange, waiting.payload);
    if (outcome.check == AnswerCheck::kNotAnswer) continue;
    Publish(s, offer->topics.fromHost, outcome.reply);
    if (outcome.check == AnswerCheck::kWrongCode) {
      // The code stays good however many wrong ones come: the pause, growing, keeps guessing
      // hopeless, as on the host's port. The next run has a fresh scalar and session id.
      s.nextAnswerMs = now + WrongCodePauseMs(s.limits.wrongCodePauseMs, ++s.wrongCodes);
      offer->retired.push_back(std::move(offer->exchange));
      if (offer->retired.size() > kRetiredRunsLimit) offer->retired.pop_front();
      offer->exchange = StartHostExchange(s.code, RelayChannel(offer->topics));
      offer->offeredMs = now;
      Publish(s, offer->topics.fromHost, OfferPayload(offer->exchange), true);
      return;
    }
    const RelayTopics topics = offer->topics;
    ClearOffers(s);
    for (const Offer& other : s.offers) {
      if (other.topics.fromJoiner != topics.fromJoiner) Unsubscribe(s, other.topics.fromJoiner);
    }
    s.offers.clear();
    s.answers.clear();
    return OpenSealed(s, outcome.keys, topics, now);
  }
}

void HostHears(RelayState& s, const std::string& topic, const Payload& payload, long now) {
  for (Offer& offer : s.offers) {
    if (topic == offer.topics.fromHost && offer.step == Offer::Step::kProbing) {
      if (payload != offer.probe) return Fail(s, RelayFault::kNewCode);  // another host's offer
      Unsubscribe(s, offer.topics.fromHost);
      offer.step = Offer::Step::kOffered;
      offer.offeredMs = now;
      Publish(s, offer.topics.fromHost, OfferPayload(offer.exchange), true);
      return;
    }
    if (topic != offer.topics.fromJoiner || offer.step != Offer::Step::kOffered) continue;
    // An answer to this run or a recent one waits its turn; the same one twice, or one to no
    // run of ours, is dropped. Never a flood: a stranger's answers are guesses, paced as any.
    const auto answers = [&](const HostExchange& run) {
      return CheckAnswer(run, payload).check != AnswerCheck::kNotAnswer;
    };
    const HostExchange* run = answers(offer.exchange) ? &offer.exchange : nullptr;
    for (const HostExchange& old : offer.retired) {
      if (run == nullptr && answers(old)) run = &old;
    }
    const bool known = std::any_of(s.answers.begin(), s.answers.end(),
                                   [&](const WaitingAnswer& w) { return w.payload == payload; });
    if (run == nullptr || known || s.answers.size() >= kWaitingAnswersLimit) return;
    s.answers.push_back({topic, *run, payload, now});
    return JudgeAnswers(s, now);
  }
}

void JoinerHears(RelayState& s, const std::string& topic, const Payload& payload, long now) {
  if (s.joining) {
    if (topic != s.joinTopics.fromHost) return;
    const ConfirmCheck check = CheckConfirm(*s.joining, payload);
    if (check == ConfirmCheck::kNeither) return;
    // Anyone could send a refusal: it shortens the wait for the confirmation, no more.
    if (check == ConfirmCheck::kRefused) {
      if (s.refusedMs == 0) s.refusedMs = now;
      return;
    }
    for (const Search& search : s.searches) {
      if (search.topics.fromHost != topic) Unsubscribe(s, search.topics.fromHost);
    }
    s.searches.clear();
    OpenSealed(s, s.joining->keys, s.joinTopics, now);
    s.joining.reset();
    return;
  }
  for (const Search& search : s.searches) {
    if (topic != search.topics.fromHost) continue;
    auto answered = AnswerOffer(s.code, RelayChannel(search.topics), payload);
    if (!answered) return;
    s.joinTopics = search.topics;
    s.joining = std::move(answered->second);
    s.answerDeadlineMs = now + s.limits.replyMs;
    Publish(s, search.topics.fromJoiner, answered->first);
    return;
  }
}

void OpenHears(RelayState& s, const std::string& topic, const Payload& payload, long now) {
  if (topic != s.receiveTopic || !StillOpening(s, now)) return;
  const ChannelArrival arrival = OpenOnChannel(s.channel, payload);
  if (!arrival.opened) {
    // A record sent again that was read already is the broker's or the rival's repetition, not
    // worth counting; anything else is.
    if (!arrival.repeat) Reject(s, now);
    return;
  }
  s.lastHeardMs = now;
  if (arrival.read > 0) s.resentMs = now;
  // The rival's word came, and records a keep-alive period old are still unread: lost.
  SendUnreadAgain(s, now, s.limits.keepAliveMs);
  for (const OpenedRecord& record : arrival.records) {
    if (record.type == RecordType::kClosing) return Fail(s, RelayFault::kRivalGone);
    if (record.type == RecordType::kResend) SendUnreadAgain(s, now, 0);
    if (record.type != RecordType::kLine) continue;
    if (s.inbox.size() >= s.limits.inboxLimit) return Fail(s, RelayFault::kFlooded);
    s.inbox.push_back(record.line);
  }
}

void HandleArrivals(RelayState& s, long now) {
  s.arrivalsOverflowed = false;  // what did not fit was dropped: the rival's comes again
  while (!s.arrivals.empty() && s.fault == RelayFault::kNone) {
    const auto [topic, payload] = std::move(s.arrivals.front());
    s.arrivals.pop_front();
    if (payload.size() > kMaxPayloadBytes) {
      continue;  // no payload of ours is so long (and the broker should not have passed it)
    } else if (s.phase == RelayPhase::kOpen) {
      OpenHears(s, topic, payload, now);
    } else if (s.side == Side::kHost) {
      HostHears(s, topic, payload, now);
    } else {
      JoinerHears(s, topic, payload, now);
    }
  }
}

// The broker's address as digits, so that the client's own connect never waits on a name.
std::string NumericHost(const PeerAddress& peer) {
  char host[NI_MAXHOST] = {};
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&peer.address), peer.length, host, sizeof host,
                  nullptr, 0, NI_NUMERICHOST) != 0) {
    return {};
  }
  return host;
}

// Our own connection to the broker is under way, or the client's connect (which has the client
// meanwhile): the time-outs of the attempt are theirs.
bool OpeningUnderWay(const RelayState& s) {
  return s.opening.status == ConnectStatus::kInProgress || s.connecting != nullptr;
}

RelayFault FaultOfConnect(ConnectStatus status) {
  return status == ConnectStatus::kRefused    ? RelayFault::kRefused
         : status == ConnectStatus::kTimedOut ? RelayFault::kTimedOut
                                              : RelayFault::kUnreachable;
}

// The client connects to the broker at `host` (digits), with what MQTT 5 lets us ask of the
// broker: the largest packet it may send us and how long it keeps our session. (The client's own
// connect that carries them waits for the TCP handshake: it comes once ours has shown the broker
// there, and on a thread of its own.)
int ConnectClient(mosquitto* client, const std::string& host, int port, int keepAliveS) {
  mosquitto_property* properties = nullptr;
  mosquitto_property_add_int32(&properties, MQTT_PROP_SESSION_EXPIRY_INTERVAL, kSessionExpiryS);
  mosquitto_property_add_int32(&properties, MQTT_PROP_MAXIMUM_PACKET_SIZE, kMaximumPacketBytes);
  errno = 0;
  const int result =
      mosquitto_connect_bind_v5(client, host.c_str(), port, keepAliveS, nullptr, properties);
  mosquitto_property_free_all(&properties);
  return result;
}

#ifndef __EMSCRIPTEN__
// Starts the client's connect to `s.address` on its thread; false when it could not start.
bool StartClientConnect(RelayState& s) {
  // (Installed each time: a handler left to the default would end the program instead.)
  const std::string host = NumericHost(s.address);
  if (!InstallWake() || host.empty()) return false;
  auto c = std::make_unique<ClientConnect>();
  c->done.Reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!c->done.IsOpen()) return false;
  // The thread takes no signal but the one that cuts its connect short: the program's own stay
  // with the threads that wait for them.
  sigset_t onlyWake;
  sigset_t before;
  sigfillset(&onlyWake);
  sigdelset(&onlyWake, WakeSignal());
  pthread_sigmask(SIG_SETMASK, &onlyWake, &before);
  try {
    c->thread = std::thread([c = c.get(), client = s.client, host, port = s.broker.port,
                             keepAliveS = s.limits.brokerKeepAliveS] {
      c->result = ConnectClient(client, host, port, keepAliveS);
      c->error = errno;
      c->returned.store(true, std::memory_order_release);
      const std::uint64_t one = 1;
      [[maybe_unused]] const ssize_t written = write(c->done.Get(), &one, sizeof one);
    });
  } catch (const std::system_error&) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return false;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  s.connecting = std::move(c);
  return true;
}
#endif

// Starts reaching the broker at `s.address`: a connection of our own first, which never holds up
// the caller, then the client's. False when it failed at once.
bool StartReaching(RelayState& s, long now) {
  s.reachStartedMs = now;
#ifdef __EMSCRIPTEN__
  // (The page's client never waits as it connects: it goes straight to it.)
  const std::string host = NumericHost(s.address);
  const int started = host.empty() ? MOSQ_ERR_INVAL
                                   : ConnectClient(s.client, host, s.broker.port,
                                                   s.limits.brokerKeepAliveS);
  if (started == MOSQ_ERR_SUCCESS) return true;
  NoteFailure(s, started == MOSQ_ERR_ERRNO ? FaultOfErrno(errno) : RelayFault::kUnreachable);
  return false;
#else
  s.opening = StartConnectTo({s.address});
  if (s.opening.status == ConnectStatus::kInProgress ||
      s.opening.status == ConnectStatus::kConnected) {
    return true;
  }
  NoteFailure(s, FaultOfConnect(s.opening.status));
  return false;
#endif
}

// Starts reaching the broker on the next of its addresses; with none left the link fails with
// the most telling answer of them all.
void ReachNext(RelayState& s, long now) {
  while (!s.untried.empty()) {
    s.address = s.untried.front();
    s.untried.pop_front();
    if (StartReaching(s, now)) {
      s.phase = RelayPhase::kReaching;
      return;
    }
  }
  Fail(s, s.failure);
}

void LostBroker(RelayState& s, int result, int error, long now);

// What the client's connect returned (`result`, errno beside it), when it failed.
void ClientConnectFailed(RelayState& s, int result, int error, long now) {
  if (s.everConnected) return LostBroker(s, 0, 0, now);
  // A TLS handshake that failed at once: its reason, as when it fails later.
  if (s.broker.tls) return LostBroker(s, result, error, now);
  NoteFailure(s, result == MOSQ_ERR_ERRNO ? FaultOfErrno(error) : RelayFault::kUnreachable);
  ReachNext(s, now);
}

// Our own connection to the broker, once it is through (or has failed, or its time is up): the
// client connects in its place.
void FinishOpening(RelayState& s, long now) {
  if (s.opening.status != ConnectStatus::kInProgress &&
      s.opening.status != ConnectStatus::kConnected) {
    return;
  }
  if (s.opening.status == ConnectStatus::kInProgress) {
    pollfd out{s.opening.fd.Get(), POLLOUT, 0};
    const bool ready = poll(&out, 1, 0) > 0;
    const bool timeIsUp = now - s.reachStartedMs > s.limits.replyMs;
    if (!ready && !timeIsUp) return;
    FinishConnect(s.opening, !ready);
  }
  const ConnectStatus status = s.opening.status;
  s.opening = ConnectAttempt{};  // closed: the client makes its own
  if (status == ConnectStatus::kConnected) {
#ifndef __EMSCRIPTEN__
    if (StartClientConnect(s)) return;  // its answer comes in FinishClientConnect
#endif
    return ClientConnectFailed(s, MOSQ_ERR_NOMEM, 0, now);
  }
  if (s.everConnected) return LostBroker(s, 0, 0, now);
  NoteFailure(s, FaultOfConnect(status));
  ReachNext(s, now);
}

// The client's connect, once it has returned, or cut short once its time is up (that of the whole
// attempt on this address): a broker whose queue filled after our look, or that stopped answering.
void FinishClientConnect(RelayState& s, long now) {
#ifndef __EMSCRIPTEN__
  if (s.connecting == nullptr) return;
  const bool timeIsUp = now - s.reachStartedMs > s.limits.replyMs;
  if (!s.connecting->returned.load(std::memory_order_acquire) && !timeIsUp) return;
  const bool byItself = ClientConnectEnded(*s.connecting);
  const int result = s.connecting->result;
  const int error = s.connecting->error;
  s.connecting.reset();
  if (byItself && result == MOSQ_ERR_SUCCESS) return;
  if (byItself) return ClientConnectFailed(s, result, error, now);
  mosquitto_disconnect_v5(s.client, 0, nullptr);  // should it have got through at the last moment
  if (s.everConnected) return LostBroker(s, 0, 0, now);
  NoteFailure(s, RelayFault::kTimedOut);
  ReachNext(s, now);
#else
  (void)s;
  (void)now;
#endif
}

// The link to the broker broke (`result` from the client, errno beside it): before the first
// CONNACK the next address is tried; after it the broker is reached again after a pause.
void LostBroker(RelayState& s, int result, int error, long now) {
  const bool wasConnected = s.connected;
  s.connected = false;
  if (!s.everConnected) {
    // A TLS handshake cut short, by a broker that speaks none there or refuses ours.
    const bool tlsCut = s.broker.tls && BrokerTlsHandshaking(s.client) &&
                        (result == MOSQ_ERR_TLS || result == MOSQ_ERR_CONN_LOST ||
                         (result == MOSQ_ERR_ERRNO && error != ECONNREFUSED &&
                          error != ETIMEDOUT && error != EHOSTUNREACH && error != ENETUNREACH));
    NoteFailure(s, s.broker.tls && result == MOSQ_ERR_TLS && s.tls.verifyError != 0
                       ? RelayFault::kCertificate
                   : tlsCut || (s.broker.tls && result == MOSQ_ERR_TLS)
                       ? RelayFault::kTlsRefused
                   : result == MOSQ_ERR_ERRNO        ? FaultOfErrno(error)
                   : result == MOSQ_ERR_CONN_REFUSED ? RelayFault::kRefused
                   : result == MOSQ_ERR_CONN_LOST    ? RelayFault::kBrokerClosed
                   : result == MOSQ_ERR_PROTOCOL || result == MOSQ_ERR_MALFORMED_PACKET
                       ? RelayFault::kNotMqtt
                       : RelayFault::kUnreachable);
    mosquitto_disconnect_v5(s.client, 0, nullptr);
    return ReachNext(s, now);
  }
  if (wasConnected) s.lostSinceMs = now;
  if (s.reconnectAtMs != 0) return;  // already waiting to try again
  s.reconnectDelayMs = s.reconnectDelayMs == 0
                           ? s.limits.reconnectFirstMs
                           : std::min(s.reconnectDelayMs * 2, s.limits.reconnectMaxMs);
  s.reconnectAtMs = now + s.reconnectDelayMs;
}

bool CreateClient(RelayState& s) {
  static const bool started = mosquitto_lib_init() == MOSQ_ERR_SUCCESS;
  if (!started) return false;
  // A fresh name for each link, and a session the broker keeps across a drop, so that what was
  // sent to us meanwhile waits for us.
  std::uint8_t id[11];
  randombytes_buf(id, sizeof id);
  char name[sizeof id * 2 + 1];
  sodium_bin2hex(name, sizeof name, id, sizeof id);
  s.client = mosquitto_new(name, false, &s);
  if (s.client == nullptr) return false;
  mosquitto_int_option(s.client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
  // Shots and answers are single small packets: they go out at once, not after Nagle's wait.
  mosquitto_int_option(s.client, MOSQ_OPT_TCP_NODELAY, 1);
  if (s.broker.tls) {
    s.tls.host = s.broker.host;
    if (!UseBrokerTls(s.client, s.tls)) return false;
  }
  mosquitto_connect_v5_callback_set(s.client, OnConnect);
  mosquitto_message_v5_callback_set(s.client, OnMessage);
  mosquitto_subscribe_v5_callback_set(s.client, OnSubscribe);
  // A host that dies while it waits leaves no offer behind.
  if (s.side == Side::kHost) {
    mosquitto_will_set_v5(s.client, s.offers.front().topics.fromHost.c_str(), 0, nullptr, kQos,
                          true, nullptr);
  }
  return true;
}

// The host's offer on the topics of the hour now, and none on those of two hours back: a joiner
// looks at this hour's and the last one's.
void FollowTheHour(RelayState& s) {
  const std::uint64_t window = TopicWindow(UnixSeconds());
  if (!s.offers.empty() && s.offers.back().window >= window) return;
  const std::optional<RelayTopics> topics = DeriveTopics(Nameplate(s.code), window);
  if (!topics) return;
  Offer offer;
  offer.window = window;
  offer.topics = *topics;
  offer.exchange = StartHostExchange(s.code, RelayChannel(*topics));
  s.offers.push_back(std::move(offer));
  if (s.connected) {
    Subscribe(s, s.offers.back().topics.fromJoiner);
    Subscribe(s, s.offers.back().topics.fromHost, &s.offers.back().subscribeMid);
  }
  while (s.offers.size() > 2) {
    if (s.offers.front().step == Offer::Step::kOffered) {
      Publish(s, s.offers.front().topics.fromHost, {}, true);
    }
    Unsubscribe(s, s.offers.front().topics.fromJoiner);
    s.offers.erase(s.offers.begin());
  }
}

void MoveOn(RelayState& s, long now) {
  if (s.phase == RelayPhase::kReaching && !s.connected && !OpeningUnderWay(s) &&
      now - s.reachStartedMs > s.limits.replyMs) {
    NoteFailure(s, RelayFault::kTimedOut);
    mosquitto_disconnect_v5(s.client, 0, nullptr);
    ReachNext(s, now);
  }
  if (s.phase == RelayPhase::kReaching && s.connected) s.phase = RelayPhase::kMeeting;
  if (s.everConnected && !s.connected) {
    if (now - s.lostSinceMs > s.limits.giveUpMs) return Fail(s, RelayFault::kBrokerClosed);
    if (s.reconnectAtMs != 0 && now >= s.reconnectAtMs) {
      s.reconnectAtMs = 0;
      if (!StartReaching(s, now)) LostBroker(s, 0, 0, now);
    } else if (s.reconnectAtMs == 0 && !OpeningUnderWay(s) &&
               now - s.reachStartedMs > s.limits.replyMs) {
      // A broker that takes the connection and never answers it: try again.
      mosquitto_disconnect_v5(s.client, 0, nullptr);
      LostBroker(s, 0, 0, now);
    }
  }
  if (s.phase == RelayPhase::kMeeting && s.side == Side::kHost) {
    JudgeAnswers(s, now);
    if (s.phase != RelayPhase::kMeeting) return;
    FollowTheHour(s);
    // Renewed well before the broker lets it expire.
    for (Offer& offer : s.offers) {
      if (offer.step != Offer::Step::kOffered || now - offer.offeredMs < kOfferRefreshMs) continue;
      offer.offeredMs = now;
      if (s.connected) Publish(s, offer.topics.fromHost, OfferPayload(offer.exchange), true);
    }
  }
  if (s.phase == RelayPhase::kMeeting && s.side == Side::kJoiner) {
    const bool subscribed = std::all_of(s.searches.begin(), s.searches.end(),
                                        [](const Search& search) { return search.subscribed; });
    if (subscribed && s.searchDeadlineMs == 0) s.searchDeadlineMs = now + s.limits.offerWaitMs;
    // No offer under this code, or one that nobody confirms (a host gone): no such match.
    if (!s.joining && s.searchDeadlineMs != 0 && now > s.searchDeadlineMs) {
      return Fail(s, RelayFault::kWrongCode);
    }
    if ((s.joining && now > s.answerDeadlineMs) ||
        (s.joining && s.refusedMs != 0 && now > s.refusedMs + s.limits.refusalGraceMs)) {
      return Fail(s, RelayFault::kNotConfirmed);
    }
  }
  if (s.phase != RelayPhase::kOpen) return;
  if (now - s.lastHeardMs > s.limits.giveUpMs) return Fail(s, RelayFault::kDropped);
  if (s.backAgain && s.connected) {
    // Everything unread, then the word that tells the rival how far we have read and that it
    // should send again what we missed.
    s.backAgain = false;
    SendUnreadAgain(s, now, 0);
    SendRecord(s, RecordType::kResend, {}, now);
  }
  if (now - s.lastSentMs >= s.limits.keepAliveMs) SendRecord(s, RecordType::kKeepAlive, {}, now);
  SendUnreadAgain(s, now, 2 * s.limits.keepAliveMs);
}

// Reads and writes what the client's socket is ready for, without waiting.
void Pump(RelayState& s, long now) {
  // Waiting to reach the broker again, or our own connection to it or the client's under way:
  // nothing to read or write meanwhile.
  if (!s.connected && (s.reconnectAtMs != 0 || OpeningUnderWay(s))) return;
  for (int reads = 0; reads <= kReadsPerService && s.fault == RelayFault::kNone; ++reads) {
    const int fd = mosquitto_socket(s.client);
    if (fd < 0) return;
    pollfd ready{fd, static_cast<short>(POLLIN | (mosquitto_want_write(s.client) ? POLLOUT : 0)),
                 0};
    if (poll(&ready, 1, 0) <= 0) return;
    // Before the first CONNACK the failure is named here; later the client's own calls find it
    // and close the socket.
    const bool reaching = !s.everConnected;
    if (reaching && (ready.revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      // A connection that failed shows it here, before the client tries to write on it.
      int error = 0;
      socklen_t length = sizeof error;
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
      if (error != 0) return LostBroker(s, MOSQ_ERR_ERRNO, error, now);
    }
#ifndef __EMSCRIPTEN__
    // Over TLS the first bytes are the handshake's, and a broker that hangs up in the middle
    // of it speaks no TLS there (the client itself would only try the handshake again).
    if (reaching && s.broker.tls && BrokerTlsHandshaking(s.client) &&
        (ready.revents & POLLIN) != 0) {
      std::uint8_t first = 0;
      if (recv(fd, &first, 1, MSG_PEEK) <= 0) return LostBroker(s, MOSQ_ERR_TLS, 0, now);
    }
    // (The page's sockets cannot peek: there the client itself finds a first packet that is no
    // CONNACK and says MOSQ_ERR_PROTOCOL, which comes to the same.)
    if (reaching && !s.broker.tls && (ready.revents & POLLIN) != 0) {
      // A broker's first packet is its CONNACK: anything else is no MQTT broker at all.
      std::uint8_t first = 0;
      const ssize_t peeked = recv(fd, &first, 1, MSG_PEEK);
      if (peeked == 1 && first != kConnackByte) return LostBroker(s, MOSQ_ERR_PROTOCOL, 0, now);
      if (peeked == 0) return LostBroker(s, MOSQ_ERR_CONN_LOST, 0, now);
    }
#endif
    int result = MOSQ_ERR_SUCCESS;
    if ((ready.revents & POLLOUT) != 0) result = mosquitto_loop_write(s.client, 1);
    if (result == MOSQ_ERR_SUCCESS && reads < kReadsPerService &&
        (ready.revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
      result = mosquitto_loop_read(s.client, 1);
    }
    const int error = errno;
    HandleArrivals(s, now);
    if (result != MOSQ_ERR_SUCCESS) return LostBroker(s, result, error, now);
    if ((ready.revents & POLLIN) == 0) return;
  }
}

}  // namespace

RelayLink OpenRelay(const BrokerAddress& broker, Side side, const std::string& code,
                    const RelayLimits& limits) {
  RelayLink link;
  link.state = std::make_unique<RelayState>();
  RelayState& s = *link.state;
  s.limits = limits;
  s.side = side;
  s.code = code;
  s.broker = broker;
  s.startedMs = NowMs();
  const std::uint64_t window = TopicWindow(UnixSeconds());
  if (side == Side::kHost) {
    FollowTheHour(s);
    if (s.offers.empty()) Fail(s, RelayFault::kWrongCode);
  } else {
    for (const std::uint64_t w : {window, window - 1}) {
      const std::optional<RelayTopics> topics = DeriveTopics(Nameplate(code), w);
      if (!topics) break;
      s.searches.push_back({*topics});
    }
    if (s.searches.size() != 2) Fail(s, RelayFault::kWrongCode);
  }
  if (s.fault != RelayFault::kNone) return link;
  if (!CreateClient(s)) {
    Fail(s, broker.tls ? RelayFault::kTlsRefused : RelayFault::kUnreachable);
    return link;
  }
  s.lookup = StartLookup(broker.host, broker.port);
  if (LookupFd(s.lookup) < 0) Fail(s, RelayFault::kUnreachable);
  return link;
}

int RelayFd(const RelayLink& link) {
  const RelayState& s = *link.state;
  if (s.phase == RelayPhase::kEnded) return -1;
  if (s.phase == RelayPhase::kLookingUp) return LookupFd(s.lookup);
  if (s.opening.status == ConnectStatus::kInProgress) return s.opening.fd.Get();
#ifndef __EMSCRIPTEN__
  if (s.connecting != nullptr) return s.connecting->done.Get();
#endif
  return mosquitto_socket(s.client);
}

short RelayEvents(const RelayLink& link) {
  const RelayState& s = *link.state;
  if (s.phase == RelayPhase::kLookingUp || s.client == nullptr || s.connecting != nullptr) {
    return POLLIN;
  }
  if (s.opening.status == ConnectStatus::kInProgress) return POLLOUT;
  return static_cast<short>(POLLIN | (mosquitto_want_write(s.client) ? POLLOUT : 0));
}

void ServiceRelay(RelayLink& link) {
  RelayState& s = *link.state;
  if (s.phase == RelayPhase::kEnded) return;
  long now = NowMs();
  if (s.phase == RelayPhase::kLookingUp) {
    pollfd answer{LookupFd(s.lookup), POLLIN, 0};
    if (poll(&answer, 1, 0) <= 0) {
      if (now - s.startedMs > s.limits.replyMs) Fail(s, RelayFault::kTimedOut);
      return;
    }
    ConnectStatus failure = ConnectStatus::kFailed;
    s.untried = TakeLookupAddresses(s.lookup, failure);
    if (s.untried.empty()) {
      return Fail(s, failure == ConnectStatus::kNoSuchHost       ? RelayFault::kNoSuchName
                     : failure == ConnectStatus::kLookupTimedOut ? RelayFault::kTimedOut
                                                                 : RelayFault::kUnreachable);
    }
    ReachNext(s, now);
  }
  if (s.phase == RelayPhase::kEnded) return;
  FinishOpening(s, now);
  if (s.phase == RelayPhase::kEnded) return;
  FinishClientConnect(s, now);
  if (s.phase == RelayPhase::kEnded) return;
  Pump(s, now);
  if (s.phase == RelayPhase::kEnded) return;
  if (s.connected) mosquitto_loop_misc(s.client);
  // The keep-alive of the MQTT link may have found the broker gone.
  if (s.connected && mosquitto_socket(s.client) < 0) LostBroker(s, MOSQ_ERR_CONN_LOST, 0, now);
  now = NowMs();
  MoveOn(s, now);
}

bool SendRelayLine(RelayLink& link, const std::string& line) {
  RelayState& s = *link.state;
  if (s.phase != RelayPhase::kOpen || line.empty() || line.size() > kMaxSealedLineBytes ||
      !std::all_of(line.begin(), line.end(), [](char c) { return c >= 0x20 && c <= 0x7e; })) {
    return false;
  }
  const long now = NowMs();
  SendRecord(s, RecordType::kLine, line, now);
  return s.fault == RelayFault::kNone;
}

std::optional<std::string> TakeRelayLine(RelayLink& link) {
  std::deque<std::string>& inbox = link.state->inbox;
  if (inbox.empty()) return std::nullopt;
  std::string line = std::move(inbox.front());
  inbox.pop_front();
  return line;
}

int RelayMillisecondsToNextDuty(const RelayLink& link) {
  const RelayState& s = *link.state;
  if (s.phase == RelayPhase::kEnded) return kLongestWaitMs;
  const long now = NowMs();
  long due = now + kLongestWaitMs;
  if (s.phase == RelayPhase::kOpen) {
    due = std::min(
        {due, s.lastSentMs + s.limits.keepAliveMs, s.lastHeardMs + s.limits.silenceMs + 1});
  }
  if (s.reconnectAtMs != 0) due = std::min(due, s.reconnectAtMs);
  // The client's connect is cut short at the attempt's limit.
  if (s.connecting != nullptr) due = std::min(due, s.reachStartedMs + s.limits.replyMs + 1);
  return static_cast<int>(std::clamp(due - now, 0L, static_cast<long>(kLongestWaitMs)));
}

RelayPhase RelayPhaseOf(const RelayLink& link) { return link.state->phase; }

RelayFault RelayFaultOf(const RelayLink& link) { return link.state->fault; }

bool RelayDropped(const RelayLink& link) {
  const RelayState& s = *link.state;
  return s.phase == RelayPhase::kOpen && NowMs() - s.lastHeardMs > s.limits.silenceMs;
}

std::string RelayCertificateText(const RelayLink& link) {
  return BrokerCertificateText(link.state->tls);
}

const std::string& RelayBrokerName(const RelayLink& link) { return link.state->broker.host; }

void CloseRelay(RelayLink& link, int flushMs) {
  if (link.state == nullptr) return;
  RelayState& s = *link.state;
  if (s.client != nullptr && s.connected) {
    // Whatever ended the match, the rival is told at once, so that both screens end together.
    if (s.sealed) {
      SendRecord(s, RecordType::kClosing, {}, NowMs());
    } else if (s.phase == RelayPhase::kMeeting) {
      ClearOffers(s);
    }
    const long until = NowMs() + flushMs;
    while (s.connected && mosquitto_want_write(s.client) && NowMs() < until) {
      pollfd out{mosquitto_socket(s.client), POLLOUT, static_cast<short>(0)};
      if (poll(&out, 1, static_cast<int>(std::max(until - NowMs(), 0L))) <= 0) break;
      if (mosquitto_loop_write(s.client, 1) != MOSQ_ERR_SUCCESS) break;
    }
    mosquitto_disconnect_v5(s.client, 0, nullptr);
  }
  s.connected = false;
  if (s.phase != RelayPhase::kEnded) s.phase = RelayPhase::kEnded;
}
