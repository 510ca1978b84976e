/*
 * Turns a match code into topics and session keys, then seals and opens the records two programs
 * exchange under those keys. The host runs StartHostExchange and OfferPayload, the joiner
 * AnswerOffer, the host CheckAnswer and the joiner CheckConfirm; with the same code, KeysFor gives
 * both ends matching keys. From then on SealState carries the counters: SealRecord advances
 * nextSend, OpenRecord advances nextReceive, and a sealed record tells the rival how far that
 * reading has come. Resume frames are only packed and unpacked here, while the reconnect notice is
 * also made and checked under the match's resume key.
 */
#include "net/seal.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "net/cpace.h"
#include "net/match_code.h"

namespace {

constexpr std::string_view kTopicLabel = "marzabelquintor relay topics 3";
constexpr std::string_view kChannelLabel = "marzabelquintor 3";
constexpr std::string_view kKeysLabel = "marzabelquintor 3 keys";
// The key derivation takes exactly eight characters of context; the extra byte only holds the
// literal's closing zero.
constexpr char kKdfContext[crypto_kdf_CONTEXTBYTES + 1] = "mzqkeys3";
// The payload kind and the sequence number, sent in the clear but authenticated with the record.
constexpr std::size_t kRecordHeaderBytes = 1 + 8;
constexpr std::size_t kTextHeaderBytes = 1 + 8;  // the record's type, and how far its sender read
constexpr std::size_t kPadBytes = 32;
// With 16-byte ids and 32-byte points and confirmations, an offer, a confirmation and a refusal
// are all 49 bytes long, so only the kind byte tells them apart; an answer is 81.
constexpr std::size_t kOfferBytes = 1 + kSessionIdBytes + kPointBytes;
constexpr std::size_t kAnswerBytes = 1 + kSessionIdBytes + kPointBytes + kConfirmBytes;
constexpr std::size_t kConfirmPayloadBytes = 1 + kSessionIdBytes + kConfirmBytes;
constexpr std::size_t kRefusalBytes = 1 + kSessionIdBytes + kPointBytes;

// The keys derived from the exchange's key, by their number.
enum : std::uint64_t {
  // Both programs must agree on these numbers and on kKdfContext, since a change to either gives
  // different keys.
  kHostToJoinerKey = 1,
  kJoinerToHostKey = 2,
  kResumeKey = 3,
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

// sodium_init may be called repeatedly, so DeriveTopics, StartHostExchange, AnswerOffer and
// ReconnectNotice each begin with it. CheckAnswer, CheckConfirm and the record functions do not,
// and count on the exchange having run first.
void Start() { [[maybe_unused]] const int started = sodium_init(); }

// Feeds a field to a running hash after its length, so that no two field lists hash alike.
void HashField(crypto_generichash_state& state, const void* data, std::size_t size) {
  // Two bytes of length hold fields up to 65535 bytes. The fields "ab", "c" are hashed as 0 2 a b
  // 0 1 c, and "a", "bc" as 0 1 a 0 2 b c, where bare joining would give abc for both.
  const std::uint8_t length[2] = {static_cast<std::uint8_t>(size >> 8),
                                  static_cast<std::uint8_t>(size)};
  crypto_generichash_update(&state, length, sizeof length);
  crypto_generichash_update(&state, static_cast<const std::uint8_t*>(data), size);
}
void HashField(crypto_generichash_state& state, std::string_view text) {
  HashField(state, text.data(), text.size());
}

std::string Hex(const std::uint8_t* data, std::size_t size) {
  // sodium_bin2hex also writes a closing zero, so the buffer is one longer than the digits and the
  // last byte is dropped afterwards: 16 bytes need 33 and return 32.
  std::string hex(size * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), data, size);
  hex.pop_back();
  return hex;
}

bool IsNameplate(std::string_view nameplate) {
  return nameplate.size() == kNameplateDigits &&
         std::all_of(nameplate.begin(), nameplate.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// The key all the others come from: keyed BLAKE2b of a label under the exchange's ISK.
SealKey MasterKey(const CpaceKey& isk) {
  SealKey key{};
  crypto_generichash(key.data(), key.size(),
                     reinterpret_cast<const std::uint8_t*>(kKeysLabel.data()), kKeysLabel.size(),
                     isk.data(), isk.size());
  return key;
}

SealKey Subkey(const SealKey& sessionKey, std::uint64_t number) {
  SealKey key{};
  crypto_kdf_derive_from_key(key.data(), key.size(), number, kKdfContext, sessionKey.data());
  return key;
}

}  // namespace

// Both sides derive the same pair of direction keys and assign them crosswise, so the host's
// sendKey is the joiner's receiveKey. The resume key is the same on both. Both counters start at
// zero, as befits keys that have sealed nothing yet.
SealState KeysFor(Side side, const CpaceKey& isk) {
  SealKey master = MasterKey(isk);
  SealState state;
  state.side = side;
  const SealKey fromHost = Subkey(master, kHostToJoinerKey);
  const SealKey fromJoiner = Subkey(master, kJoinerToHostKey);
  state.sendKey = side == Side::kHost ? fromHost : fromJoiner;
  state.receiveKey = side == Side::kHost ? fromJoiner : fromHost;
  state.resumeKey = Subkey(master, kResumeKey);
  sodium_memzero(master.data(), master.size());
  return state;
}

namespace {

// Copies without a bounds check: the caller must have checked the payload's size first.
template <std::size_t N>
void Take(const Payload& payload, std::size_t at, std::array<std::uint8_t, N>& into) {
  std::memcpy(into.data(), payload.data() + at, N);
}

template <std::size_t N>
void Put(Payload& payload, const std::array<std::uint8_t, N>& from) {
  payload.insert(payload.end(), from.begin(), from.end());
}

// The exact size is tested first, which keeps the reads here and the caller's later Take calls in
// range. The session id ties a payload to this run, so one left over from an earlier exchange does
// not match.
bool Starts(const Payload& payload, PayloadKind kind, std::size_t size, const SessionId& id) {
  return payload.size() == size && payload[0] == static_cast<std::uint8_t>(kind) &&
         sodium_memcmp(payload.data() + 1, id.data(), id.size()) == 0;
}

// The nonce of a record: its direction and its sequence number, never the same twice for a key.
std::array<std::uint8_t, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES> Nonce(Side sender,
                                                                             std::uint64_t seq) {
  // The direction goes in byte 0 and the sequence number in the last eight of the 24 bytes; those
  // between stay zero.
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
  // Only padding may follow the first zero, so a line with a NUL inside it is refused here rather
  // than cut short.
  if (std::any_of(text + end, text + size, [](std::uint8_t b) { return b != 0; })) {
    return std::nullopt;
  }
  record.line.assign(reinterpret_cast<const char*>(text + kTextHeaderBytes),
                     end - kTextHeaderBytes);
  const bool wantsLine = record.type == RecordType::kLine;
  // The first test refuses both mismatches: a kLine without text and any other type with text. The
  // size test is needed because the largest plaintext, 288 bytes less its header of 9, has room
  // for 279 bytes, more than a line may have.
  if (record.line.empty() == wantsLine || record.line.size() > kMaxSealedLineBytes ||
      record.line.find('\n') != std::string::npos) {
    return std::nullopt;
  }
  return record;
}

}  // namespace

// Times before 1970 count as window 0. Second 7199 falls in window 1 and second 7200 in window 2,
// so two clocks on either side of the hour derive different topics.
std::uint64_t TopicWindow(std::int64_t unixSeconds) {
  return static_cast<std::uint64_t>(std::max<std::int64_t>(unixSeconds, 0) / kTopicWindowSeconds);
}

std::optional<RelayTopics> DeriveTopics(std::string_view nameplate, std::uint64_t window) {
  Start();
  if (!IsNameplate(nameplate)) return std::nullopt;
  std::uint8_t hour[8];
  PutNumber(hour, window);
  // The two topics differ only in this last field. Both programs must hash the same fields in the
  // same order, or they would not meet.
  const auto topic = [&](std::string_view who) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, 16);
    HashField(state, kTopicLabel);
    HashField(state, nameplate);
    HashField(state, hour, sizeof hour);
    HashField(state, who);
    std::uint8_t name[16];
    crypto_generichash_final(&state, name, sizeof name);
    return Hex(name, sizeof name);
  };
  return RelayTopics{topic("host"), topic("joiner")};
}

// Both sides pass the topics in the same order, host first, whichever side they are, because the
// exchange needs an identical channel at both ends. The words "relay" and "tcp" keep this channel
// apart from DirectChannel's.
std::string RelayChannel(const RelayTopics& topics) {
  const Bytes channel =
      LvCat({kChannelLabel, "host", "joiner", "relay", topics.fromHost, topics.fromJoiner});
  return {channel.begin(), channel.end()};
}

std::string DirectChannel(std::string_view nameplate) {
  const Bytes channel = LvCat({kChannelLabel, "host", "joiner", "tcp", nameplate});
  return {channel.begin(), channel.end()};
}

HostExchange StartHostExchange(std::string_view code, std::string_view channel) {
  Start();
  HostExchange host;
  // A generator from a hash is never the identity, and a random scalar is never zero, but the
  // draw is repeated rather than trusted.
  std::optional<CpaceParty> party;
  while (!party) {
    // The session id goes into the party's computation, so each draw makes a new id along with a
    // new party.
    randombytes_buf(host.sessionId.data(), host.sessionId.size());
    party = StartCpace(code, channel, AsText(host.sessionId));
  }
  host.party = *party;
  host.point = host.party.share;
  return host;
}

Payload OfferPayload(const HostExchange& host) {
  Payload offer{static_cast<std::uint8_t>(PayloadKind::kOffer)};
  Put(offer, host.sessionId);
  Put(offer, host.point);
  return offer;
}

// A wrong code is not noticed here: the joiner still gets keys and sends an answer, and
// CheckAnswer finds the mismatch. The keys returned are therefore provisional until CheckConfirm
// gives kConfirmed.
std::optional<std::pair<Payload, JoinerExchange>> AnswerOffer(std::string_view code,
                                                              std::string_view channel,
                                                              const Payload& offer) {
  Start();
  if (offer.size() != kOfferBytes || offer[0] != static_cast<std::uint8_t>(PayloadKind::kOffer)) {
    return std::nullopt;
  }
  JoinerExchange joiner;
  Point hostPoint{};
  Take(offer, 1, joiner.sessionId);
  Take(offer, 1 + kSessionIdBytes, hostPoint);
  const std::string_view sid = AsText(joiner.sessionId);
  const std::optional<CpaceParty> party = StartCpace(code, channel, sid);
  if (!party) return std::nullopt;
  std::optional<CpaceKey> isk = CpaceIsk(*party, false, hostPoint, sid);
  if (!isk) return std::nullopt;  // no point, or the identity: not an offer of this exchange
  joiner.point = party->share;
  joiner.keys = KeysFor(Side::kJoiner, *isk);
  // A confirmation covers its sender's own point: the host's is expected over hostPoint, while the
  // one sent below covers the joiner's. The joiner's proof sent back to it would thus not pass for
  // the host's.
  joiner.expected = CpaceConfirmation(*isk, sid, hostPoint);
  Payload answer{static_cast<std::uint8_t>(PayloadKind::kAnswer)};
  Put(answer, joiner.sessionId);
  Put(answer, joiner.point);
  Put(answer, CpaceConfirmation(*isk, sid, joiner.point));
  sodium_memzero(isk->data(), isk->size());
  return std::pair{std::move(answer), std::move(joiner)};
}

// The outcome starts as kNotAnswer, so the early returns report that with no reply and no usable
// keys. Only a well-formed answer to this session id, with a usable point, can cost a guess.
HostOutcome CheckAnswer(const HostExchange& host, const Payload& answer) {
  HostOutcome outcome;
  if (!Starts(answer, PayloadKind::kAnswer, kAnswerBytes, host.sessionId)) return outcome;
  Point joinerPoint{};
  Confirm proof{};
  Take(answer, 1 + kSessionIdBytes, joinerPoint);
  Take(answer, 1 + kSessionIdBytes + kPointBytes, proof);
  const std::string_view sid = AsText(host.sessionId);
  std::optional<CpaceKey> isk = CpaceIsk(host.party, true, joinerPoint, sid);
  if (!isk) return outcome;  // no point, or the identity: no guess spent
  const Confirm expected = CpaceConfirmation(*isk, sid, joinerPoint);
  // The comparison takes the same time wherever the bytes differ, so its duration does not tell
  // how much of a proof was right.
  if (sodium_memcmp(expected.data(), proof.data(), proof.size()) != 0) {
    sodium_memzero(isk->data(), isk->size());
    outcome.check = AnswerCheck::kWrongCode;
    outcome.reply = {static_cast<std::uint8_t>(PayloadKind::kRefusal)};
    Put(outcome.reply, host.sessionId);
    Put(outcome.reply, joinerPoint);
    return outcome;
  }
  outcome.check = AnswerCheck::kAccepted;
  outcome.keys = KeysFor(Side::kHost, *isk);
  outcome.reply = {static_cast<std::uint8_t>(PayloadKind::kConfirm)};
  Put(outcome.reply, host.sessionId);
  Put(outcome.reply, CpaceConfirmation(*isk, sid, host.point));
  sodium_memzero(isk->data(), isk->size());
  return outcome;
}

// The exchange is left unchanged, so after kNeither the same JoinerExchange can judge the next
// payload.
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

// Takes the next sequence number for good, and the nonce depends on it, so one SealState must do
// all the sealing for its side: a copy that sealed as well would repeat a nonce under the same
// key.
Payload SealRecord(SealState& state, RecordType type, std::string_view line) {
  // Rounds header and line up to whole blocks of 32: an empty line gives (9 + 0 + 31) / 32 = 1
  // block, 23 bytes still fit in one, 24 take two, and the longest line, 255 bytes, takes nine, or
  // 288 bytes.
  const std::size_t textSize =
      (kTextHeaderBytes + line.size() + kPadBytes - 1) / kPadBytes * kPadBytes;
  std::vector<std::uint8_t> text(textSize, 0);
  text[0] = static_cast<std::uint8_t>(type);
  // Acknowledges only what was handed on in order; records waiting in held are not counted.
  PutNumber(text.data() + 1, state.nextReceive);
  if (!line.empty()) std::memcpy(text.data() + kTextHeaderBytes, line.data(), line.size());
  const std::uint64_t seq = state.nextSend++;
  Payload payload(kRecordHeaderBytes + textSize + crypto_aead_xchacha20poly1305_ietf_ABYTES);
  payload[0] = static_cast<std::uint8_t>(PayloadKind::kRecord);
  PutNumber(payload.data() + 1, seq);
  const auto nonce = Nonce(state.side, seq);
  // The header is passed as additional data, so a changed kind or sequence number makes the record
  // fail to open.
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      payload.data() + kRecordHeaderBytes, nullptr, text.data(), text.size(), payload.data(),
      kRecordHeaderBytes, nullptr, nonce.data(), state.sendKey.data());
  return payload;
}

// Judges the shape alone: 25 bytes of header and tag around one to nine blocks, so 57 to 313
// bytes. The lower bound comes first because the subtraction after it is unsigned. The number must
// not be relied on until OpenRecord has decrypted the payload.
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
  // With nextReceive at 5, numbers 5 to 20 are taken and 21 is too far ahead. The first test must
  // stay first, since for an older number the unsigned difference would wrap round.
  if (seq < state.nextReceive || seq - state.nextReceive >= kHeldRecordsLimit ||
      state.held.count(seq) != 0) {
    return due;
  }
  // RecordSequence has already capped the payload at this size, so the decrypted text fits.
  std::uint8_t text[kMaxPayloadBytes];
  unsigned long long textSize = 0;
  // The nonce is built for the rival's side and opened with receiveKey, so a record of our own
  // that comes back does not open.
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
  // The map is ordered, so the loop hands on the run that starts at nextReceive and stops at the
  // first gap. With 5 due, record 6 is held and nothing returned; when 5 comes, both are handed on
  // and nextReceive becomes 7.
  for (auto next = state.held.begin(); next != state.held.end() && next->first == state.nextReceive;
       next = state.held.erase(next)) {
    due.push_back(std::move(next->second));
    ++state.nextReceive;
  }
  return due;
}

namespace {

void PutAck(Payload& payload, std::uint32_t ack) {
  for (int i = 0; i < 4; ++i) payload.push_back(static_cast<std::uint8_t>(ack >> (24 - 8 * i)));
}

std::uint32_t TakeAck(const std::uint8_t* at) {
  std::uint32_t ack = 0;
  for (int i = 0; i < 4; ++i) ack = ack << 8 | at[i];
  return ack;
}

constexpr std::string_view kReconnectLabel = "marzabelquintor 3 reconnect";
constexpr std::size_t kResumeBytes = 1 + kDigestBytes + 4 + kDigestBytes;
constexpr std::size_t kResumedBytes = 1 + 4 + kDigestBytes;
constexpr std::size_t kReconnectBytes = 1 + 32;

}  // namespace

// Any kind other than kResume is written as kResumed, so the caller must pass only one of these
// two.
Payload ResumePayload(const Message& message) {
  const bool request = message.kind == MessageKind::kResume;
  Payload payload{
      static_cast<std::uint8_t>(request ? PayloadKind::kResume : PayloadKind::kResumed)};
  if (request) Put(payload, message.digest);
  PutAck(payload, message.ack);
  Put(payload, message.proof);
  return payload;
}

// Checks only size and kind; the proof is copied out unverified, for the caller to check.
std::optional<Message> ReadResumePayload(const Payload& payload) {
  if (payload.size() == kResumeBytes &&
      payload[0] == static_cast<std::uint8_t>(PayloadKind::kResume)) {
    Message resume = OfKind(MessageKind::kResume);
    Take(payload, 1, resume.digest);
    resume.ack = TakeAck(payload.data() + 1 + kDigestBytes);
    Take(payload, 1 + kDigestBytes + 4, resume.proof);
    return resume;
  }
  if (payload.size() == kResumedBytes &&
      payload[0] == static_cast<std::uint8_t>(PayloadKind::kResumed)) {
    Message resumed = OfKind(MessageKind::kResumed);
    resumed.ack = TakeAck(payload.data() + 1);
    Take(payload, 1 + 4, resumed.proof);
    return resumed;
  }
  return std::nullopt;
}

Payload ReconnectNotice(const SealState& keys) {
  Start();
  Payload notice(kReconnectBytes);
  notice[0] = static_cast<std::uint8_t>(PayloadKind::kReconnect);
  crypto_generichash(notice.data() + 1, kReconnectBytes - 1,
                     reinterpret_cast<const std::uint8_t*>(kReconnectLabel.data()),
                     kReconnectLabel.size(), keys.resumeKey.data(), keys.resumeKey.size());
  return notice;
}

// Recomputes the notice instead of decoding it, which works because both sides derive the same
// resumeKey.
bool IsReconnectNotice(const SealState& keys, const Payload& payload) {
  if (payload.size() != kReconnectBytes ||
      payload[0] != static_cast<std::uint8_t>(PayloadKind::kReconnect)) {
    return false;
  }
  const Payload expected = ReconnectNotice(keys);
  return sodium_memcmp(expected.data() + 1, payload.data() + 1, kReconnectBytes - 1) == 0;
}

// Moving a state copies its key arrays and leaves the source filled, so every copy, moved-from
// ones included, wipes its own.
SealState::~SealState() {
  sodium_memzero(sendKey.data(), sendKey.size());
  sodium_memzero(receiveKey.data(), receiveKey.size());
  sodium_memzero(resumeKey.data(), resumeKey.size());
}
