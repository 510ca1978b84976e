#include "net/seal.h"

#include <sodium.h>

#include "net/match_code.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::string_view kTopicSaltLabel = "marzabelquintor relay topics 1";
constexpr std::string_view kGeneratorLabel = "marzabelquintor relay cpace 1";
constexpr std::string_view kSessionKeyLabel = "marzabelquintor relay session 1";
constexpr char kKdfContext[crypto_kdf_CONTEXTBYTES + 1] = "mzqrelay";
constexpr std::size_t kRecordHeaderBytes = 1 + 8;
constexpr std::size_t kTextHeaderBytes = 1 + 8;  // the record's type, and how far its sender read
constexpr std::size_t kPadBytes = 32;
constexpr std::size_t kOfferBytes = 1 + kSessionIdBytes + kPointBytes;
constexpr std::size_t kAnswerBytes = 1 + kSessionIdBytes + kPointBytes + kConfirmBytes;
constexpr std::size_t kConfirmPayloadBytes = 1 + kSessionIdBytes + kConfirmBytes;
constexpr std::size_t kRefusalBytes = 1 + kSessionIdBytes + kPointBytes;

// The keys derived from the session key, by their number.
enum : std::uint64_t {
  kHostToJoinerKey = 1,
  kJoinerToHostKey = 2,
  kJoinerConfirmKey = 3,
  kHostConfirmKey = 4,
};

// Numbers on the wire: eight bytes, most significant first.
void PutNumber(std::uint8_t* at, std::uint64_t number) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(number >> (56 - 8 * i));
}

std::uint64_t TakeNumber(const std::uint8_t* at) {
  std::uint64_t number = 0;
  for (int i = 0; i < 8; ++i) number = number << 8 | at[i];
  return number;
}

void Start() { [[maybe_unused]] const int started = sodium_init(); }

// Feeds a field to a running hash after its length, so that no two field lists hash alike.
void HashField(crypto_generichash_state& state, const void* data, std::size_t size) {
  const std::uint8_t length[2] = {static_cast<std::uint8_t>(size >> 8),
                                  static_cast<std::uint8_t>(size)};
  crypto_generichash_update(&state, length, sizeof length);
  crypto_generichash_update(&state, static_cast<const std::uint8_t*>(data), size);
}
void HashField(crypto_generichash_state& state, std::string_view text) {
  HashField(state, text.data(), text.size());
}

std::string Hex(const std::uint8_t* data, std::size_t size) {
  std::string hex(size * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), data, size);
  hex.pop_back();
  return hex;
}

bool IsMatchCode(std::string_view code) {
  return code.size() == kMatchCodeDigits &&
         std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The code's generator for one session: a point nobody knows the logarithm of.
bool Generator(std::string_view code, const RelayTopics& topics, const SessionId& sessionId,
               Point& generator) {
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_core_ristretto255_HASHBYTES);
  HashField(state, kGeneratorLabel);
  HashField(state, code);
  HashField(state, sessionId.data(), sessionId.size());
  HashField(state, topics.fromHost);
  HashField(state, topics.fromJoiner);
  std::uint8_t hash[crypto_core_ristretto255_HASHBYTES];
  crypto_generichash_final(&state, hash, sizeof hash);
  return crypto_core_ristretto255_from_hash(generator.data(), hash) == 0;
}

// The session key both sides reach from the shared point and the transcript of the exchange.
SealKey SessionKey(const SessionId& sessionId, const std::uint8_t* shared, const Point& hostPoint,
                   const Point& joinerPoint) {
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, kSealKeyBytes);
  HashField(state, kSessionKeyLabel);
  HashField(state, sessionId.data(), sessionId.size());
  HashField(state, shared, crypto_scalarmult_ristretto255_BYTES);
  HashField(state, hostPoint.data(), hostPoint.size());
  HashField(state, joinerPoint.data(), joinerPoint.size());
  SealKey key{};
  crypto_generichash_final(&state, key.data(), key.size());
  return key;
}

SealKey Subkey(const SealKey& sessionKey, std::uint64_t number) {
  SealKey key{};
  crypto_kdf_derive_from_key(key.data(), key.size(), number, kKdfContext, sessionKey.data());
  return key;
}

// A side's keys from the session key: what it seals with and what it opens with.
SealState KeysFor(Side side, const SealKey& sessionKey) {
  SealState state;
  state.side = side;
  const SealKey fromHost = Subkey(sessionKey, kHostToJoinerKey);
  const SealKey fromJoiner = Subkey(sessionKey, kJoinerToHostKey);
  state.sendKey = side == Side::kHost ? fromHost : fromJoiner;
  state.receiveKey = side == Side::kHost ? fromJoiner : fromHost;
  return state;
}

// The shared point of a secret scalar and the rival's point; false for a point that is none, or
// that gives the identity.
bool SharedPoint(const std::array<std::uint8_t, 32>& scalar, const Point& rival,
                 std::uint8_t* shared) {
  return crypto_core_ristretto255_is_valid_point(rival.data()) == 1 &&
         crypto_scalarmult_ristretto255(shared, scalar.data(), rival.data()) == 0;
}

template <std::size_t N>
void Take(const Payload& payload, std::size_t at, std::array<std::uint8_t, N>& into) {
  std::memcpy(into.data(), payload.data() + at, N);
}

template <std::size_t N>
void Put(Payload& payload, const std::array<std::uint8_t, N>& from) {
  payload.insert(payload.end(), from.begin(), from.end());
}

bool Starts(const Payload& payload, PayloadKind kind, std::size_t size, const SessionId& id) {
  return payload.size() == size && payload[0] == static_cast<std::uint8_t>(kind) &&
         sodium_memcmp(payload.data() + 1, id.data(), id.size()) == 0;
}

// The nonce of a record: its direction and its sequence number, never the same twice for a key.
std::array<std::uint8_t, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES> Nonce(Side sender,
                                                                             std::uint64_t seq) {
  std::array<std::uint8_t, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES> nonce{};
  nonce[0] = sender == Side::kHost ? 0 : 1;
  PutNumber(nonce.data() + nonce.size() - 8, seq);
  return nonce;
}

Side Other(Side side) { return side == Side::kHost ? Side::kJoiner : Side::kHost; }

// The record a plaintext holds: its type, how far the sender read, then the line, then zeros;
// none when it breaks that.
std::optional<OpenedRecord> ReadPlaintext(const std::uint8_t* text, std::size_t size,
                                          std::uint64_t& ack) {
  if (size < kTextHeaderBytes || text[0] > static_cast<std::uint8_t>(RecordType::kResend)) {
    return std::nullopt;
  }
  OpenedRecord record;
  record.type = static_cast<RecordType>(text[0]);
  ack = TakeNumber(text + 1);
  std::size_t end = kTextHeaderBytes;
  while (end < size && text[end] != 0) ++end;
  if (std::any_of(text + end, text + size, [](std::uint8_t b) { return b != 0; })) {
    return std::nullopt;
  }
  record.line.assign(reinterpret_cast<const char*>(text + kTextHeaderBytes),
                     end - kTextHeaderBytes);
  const bool wantsLine = record.type == RecordType::kLine;
  if (record.line.empty() == wantsLine || record.line.size() > kMaxSealedLineBytes ||
      record.line.find('\n') != std::string::npos) {
    return std::nullopt;
  }
  return record;
}

}  // namespace

std::uint64_t TopicWindow(std::int64_t unixSeconds) {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(unixSeconds, 0) / kTopicWindowSeconds);
}

std::optional<RelayTopics> DeriveTopics(std::string_view code, std::uint64_t window) {
  Start();
  if (!IsMatchCode(code)) return std::nullopt;
  std::uint8_t salt[crypto_pwhash_SALTBYTES];
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, sizeof salt);
  HashField(state, kTopicSaltLabel);
  std::uint8_t hour[8];
  PutNumber(hour, window);
  HashField(state, hour, sizeof hour);
  crypto_generichash_final(&state, salt, sizeof salt);
  std::uint8_t key[32];
  if (crypto_pwhash(key, sizeof key, code.data(), code.size(), salt,
                    crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                    crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return std::nullopt;
  }
  const auto topic = [&key](std::string_view who) {
    std::uint8_t name[16];
    crypto_generichash(name, sizeof name, reinterpret_cast<const std::uint8_t*>(who.data()),
                       who.size(), key, sizeof key);
    return Hex(name, sizeof name);
  };
  RelayTopics topics{topic("host"), topic("joiner")};
  sodium_memzero(key, sizeof key);
  return topics;
}

HostExchange StartHostExchange(std::string_view code, const RelayTopics& topics) {
  Start();
  HostExchange host;
  Point generator{};
  // A generator from a hash is never the identity, and a random scalar is never zero, but the
  // draw is repeated rather than trusted.
  do {
    randombytes_buf(host.sessionId.data(), host.sessionId.size());
    crypto_core_ristretto255_scalar_random(host.scalar.data());
  } while (
      !Generator(code, topics, host.sessionId, generator) ||
      crypto_scalarmult_ristretto255(host.point.data(), host.scalar.data(), generator.data()) != 0);
  return host;
}

Payload OfferPayload(const HostExchange& host) {
  Payload offer{static_cast<std::uint8_t>(PayloadKind::kOffer)};
  Put(offer, host.sessionId);
  Put(offer, host.point);
  return offer;
}

std::optional<std::pair<Payload, JoinerExchange>> AnswerOffer(std::string_view code,
                                                              const RelayTopics& topics,
                                                              const Payload& offer) {
  Start();
  if (offer.size() != kOfferBytes || offer[0] != static_cast<std::uint8_t>(PayloadKind::kOffer)) {
    return std::nullopt;
  }
  JoinerExchange joiner;
  Point hostPoint{};
  Take(offer, 1, joiner.sessionId);
  Take(offer, 1 + kSessionIdBytes, hostPoint);
  Point generator{};
  std::array<std::uint8_t, 32> scalar{};
  std::uint8_t shared[crypto_scalarmult_ristretto255_BYTES];
  if (!Generator(code, topics, joiner.sessionId, generator)) return std::nullopt;
  do {
    crypto_core_ristretto255_scalar_random(scalar.data());
  } while (crypto_scalarmult_ristretto255(joiner.point.data(), scalar.data(), generator.data()) !=
           0);
  const bool agreed = SharedPoint(scalar, hostPoint, shared);
  sodium_memzero(scalar.data(), scalar.size());
  if (!agreed) return std::nullopt;
  const SealKey sessionKey = SessionKey(joiner.sessionId, shared, hostPoint, joiner.point);
  sodium_memzero(shared, sizeof shared);
  joiner.keys = KeysFor(Side::kJoiner, sessionKey);
  joiner.expected = Subkey(sessionKey, kHostConfirmKey);
  Payload answer{static_cast<std::uint8_t>(PayloadKind::kAnswer)};
  Put(answer, joiner.sessionId);
  Put(answer, joiner.point);
  Put(answer, Subkey(sessionKey, kJoinerConfirmKey));
  return std::pair{std::move(answer), std::move(joiner)};
}

HostOutcome CheckAnswer(const HostExchange& host, const Payload& answer) {
  HostOutcome outcome;
  if (!Starts(answer, PayloadKind::kAnswer, kAnswerBytes, host.sessionId)) return outcome;
  Point joinerPoint{};
  Confirm proof{};
  Take(answer, 1 + kSessionIdBytes, joinerPoint);
  Take(answer, 1 + kSessionIdBytes + kPointBytes, proof);
  std::uint8_t shared[crypto_scalarmult_ristretto255_BYTES];
  if (!SharedPoint(host.scalar, joinerPoint, shared)) return outcome;
  const SealKey sessionKey = SessionKey(host.sessionId, shared, host.point, joinerPoint);
  sodium_memzero(shared, sizeof shared);
  const Confirm expected = Subkey(sessionKey, kJoinerConfirmKey);
  if (sodium_memcmp(expected.data(), proof.data(), proof.size()) != 0) {
    outcome.check = AnswerCheck::kWrongCode;
    outcome.reply = {static_cast<std::uint8_t>(PayloadKind::kRefusal)};
    Put(outcome.reply, host.sessionId);
    Put(outcome.reply, joinerPoint);
    return outcome;
  }
  outcome.check = AnswerCheck::kAccepted;
  outcome.keys = KeysFor(Side::kHost, sessionKey);
  outcome.reply = {static_cast<std::uint8_t>(PayloadKind::kConfirm)};
  Put(outcome.reply, host.sessionId);
  Put(outcome.reply, Subkey(sessionKey, kHostConfirmKey));
  return outcome;
}

ConfirmCheck CheckConfirm(const JoinerExchange& joiner, const Payload& payload) {
  if (Starts(payload, PayloadKind::kConfirm, kConfirmPayloadBytes, joiner.sessionId) &&
      sodium_memcmp(payload.data() + 1 + kSessionIdBytes, joiner.expected.data(),
                    joiner.expected.size()) == 0) {
    return ConfirmCheck::kConfirmed;
  }
  // A refusal proves nothing (anyone could send one), but only the host and the broker saw the
  // joiner's point it repeats.
  if (Starts(payload, PayloadKind::kRefusal, kRefusalBytes, joiner.sessionId) &&
      sodium_memcmp(payload.data() + 1 + kSessionIdBytes, joiner.point.data(),
                    joiner.point.size()) == 0) {
    return ConfirmCheck::kRefused;
  }
  return ConfirmCheck::kNeither;
}

Payload SealRecord(SealState& state, RecordType type, std::string_view line) {
  const std::size_t textSize =
      (kTextHeaderBytes + line.size() + kPadBytes - 1) / kPadBytes * kPadBytes;
  std::vector<std::uint8_t> text(textSize, 0);
  text[0] = static_cast<std::uint8_t>(type);
  PutNumber(text.data() + 1, state.nextReceive);
  if (!line.empty()) std::memcpy(text.data() + kTextHeaderBytes, line.data(), line.size());
  const std::uint64_t seq = state.nextSend++;
  Payload payload(kRecordHeaderBytes + textSize + crypto_aead_xchacha20poly1305_ietf_ABYTES);
  payload[0] = static_cast<std::uint8_t>(PayloadKind::kRecord);
  PutNumber(payload.data() + 1, seq);
  const auto nonce = Nonce(state.side, seq);
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      payload.data() + kRecordHeaderBytes, nullptr, text.data(), text.size(), payload.data(),
      kRecordHeaderBytes, nullptr, nonce.data(), state.sendKey.data());
  return payload;
}

std::optional<std::uint64_t> RecordSequence(const Payload& payload) {
  constexpr std::size_t kOverhead = kRecordHeaderBytes + crypto_aead_xchacha20poly1305_ietf_ABYTES;
  if (payload.size() < kOverhead + kPadBytes || payload.size() > kMaxPayloadBytes ||
      (payload.size() - kOverhead) % kPadBytes != 0 ||
      payload[0] != static_cast<std::uint8_t>(PayloadKind::kRecord)) {
    return std::nullopt;
  }
  return TakeNumber(payload.data() + 1);
}

std::vector<OpenedRecord> OpenRecord(SealState& state, const Payload& payload) {
  std::vector<OpenedRecord> due;
  const std::optional<std::uint64_t> claimed = RecordSequence(payload);
  if (!claimed) return due;
  const std::uint64_t seq = *claimed;
  if (seq < state.nextReceive || seq - state.nextReceive >= kHeldRecordsLimit ||
      state.held.count(seq) != 0) {
    return due;
  }
  std::uint8_t text[kMaxPayloadBytes];
  unsigned long long textSize = 0;
  const auto nonce = Nonce(Other(state.side), seq);
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          text, &textSize, nullptr, payload.data() + kRecordHeaderBytes,
          payload.size() - kRecordHeaderBytes, payload.data(), kRecordHeaderBytes, nonce.data(),
          state.receiveKey.data()) != 0) {
    return due;
  }
  std::uint64_t ack = 0;
  std::optional<OpenedRecord> record = ReadPlaintext(text, textSize, ack);
  sodium_memzero(text, sizeof text);
  if (!record) return due;
  // A rival can only have read what was sent.
  state.rivalHas = std::max(state.rivalHas, std::min(ack, state.nextSend));
  state.held.emplace(seq, std::move(*record));
  for (auto next = state.held.begin(); next != state.held.end() && next->first == state.nextReceive;
       next = state.held.erase(next)) {
    due.push_back(std::move(next->second));
    ++state.nextReceive;
  }
  return due;
}
