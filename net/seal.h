// What two programs send each other through a message broker, which must learn nothing from it:
// the topics a match code leads to, the password-authenticated key exchange bound to that code
// (CPace over ristretto255), and the sealing of each line with its sequence number and
// direction (XChaCha20-Poly1305). Pure functions on bytes: no sockets, no broker.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/cpace.h"
#include "net/protocol.h"

using Payload = std::vector<std::uint8_t>;  // one message on a topic, as the broker carries it

inline constexpr std::size_t kSessionIdBytes = 16;
inline constexpr std::size_t kPointBytes = 32;
inline constexpr std::size_t kSealKeyBytes = 32;
inline constexpr std::size_t kConfirmBytes = 32;
inline constexpr std::size_t kMaxSealedLineBytes = 255;            // a line, its line feed left off
inline constexpr std::size_t kMaxPayloadBytes = 1 + 8 + 288 + 16;  // the largest sealed record
inline constexpr std::size_t kHeldRecordsLimit = 16;  // records kept while an earlier one is late
inline constexpr int kTopicWindowSeconds = 3600;      // the topics of a code change each hour

using SessionId = std::array<std::uint8_t, kSessionIdBytes>;
using Point = std::array<std::uint8_t, kPointBytes>;
using SealKey = std::array<std::uint8_t, kSealKeyBytes>;
using Confirm = std::array<std::uint8_t, kConfirmBytes>;

// The first byte of every payload.
enum class PayloadKind : std::uint8_t {
  kOffer = 1,      // host: session id and its point, kept by the broker while the host waits
  kAnswer = 2,     // joiner: session id, its point and its confirmation
  kConfirm = 3,    // host: session id and its confirmation; the match begins
  kRefusal = 4,    // host: session id and the joiner's point; the code was wrong
  kRecord = 5,     // either side, after the exchange: one sealed record
  kResume = 6,     // over TCP, joiner: the first frame of a new connection after a drop
  kResumed = 7,    // over TCP, host: the resume is good
  kReconnect = 8,  // over TCP, either side: it gives this connection up; connect again
};

// The two topics of a match: one for what the host publishes, one for the joiner's.
struct RelayTopics {
  std::string fromHost;    // 32 lower-case hex digits
  std::string fromJoiner;  // 32 lower-case hex digits
};
// The hour a topic is derived for.
std::uint64_t TopicWindow(std::int64_t unixSeconds);
// The topics of a nameplate (the code's public part) in an hour: a fast hash, since the
// nameplate hides nothing; none for what is no nameplate.
std::optional<RelayTopics> DeriveTopics(std::string_view nameplate, std::uint64_t window);
// The exchange's channel identifier: both roles and the meeting place, through a broker on these
// topics or over TCP under this nameplate.
std::string RelayChannel(const RelayTopics& topics);
std::string DirectChannel(std::string_view nameplate);

enum class Side : std::uint8_t { kHost, kJoiner };

enum class RecordType : std::uint8_t {
  kLine = 0,       // a line of the match
  kKeepAlive = 1,  // nothing to say: the sender is there
  kClosing = 2,    // the sender's program ends for good
  kResend = 3,     // the sender's link was down: send again what it has not read
};
struct OpenedRecord {
  RecordType type = RecordType::kLine;
  std::string line;  // kLine: 1-255 bytes, no line feed, no NUL
};

// The keys of a match after the exchange, and where each direction's sequence stands.
struct SealState {
  SealState() = default;
  SealState(const SealState&) = default;
  SealState(SealState&&) noexcept = default;
  SealState& operator=(const SealState&) = default;
  SealState& operator=(SealState&&) noexcept = default;
  ~SealState();  // the keys wiped

  Side side = Side::kHost;
  SealKey sendKey{};
  SealKey receiveKey{};
  SealKey resumeKey{};  // over TCP: the key of the proofs that resume the link, never sent
  std::uint64_t nextSend = 0;     // the sequence number of the next record sealed
  std::uint64_t nextReceive = 0;  // the sequence number of the next record handed on
  std::uint64_t rivalHas = 0;     // the rival has opened every record of ours before this one
  std::map<std::uint64_t, OpenedRecord> held;  // records that came early
};

// The host's half of one run of the exchange.
struct HostExchange {
  SessionId sessionId{};
  CpaceParty party;  // its secret scalar, wiped when it goes
  Point point{};     // its share: the scalar times the code's generator
};
// The joiner's half once it has answered an offer.
struct JoinerExchange {
  SessionId sessionId{};
  Point point{};
  Confirm expected{};  // the host's confirmation, if the host knew the same code
  SealState keys;
};

// A side's keys from the exchange's ISK.
SealState KeysFor(Side side, const CpaceKey& isk);

// Starts a run of the exchange for the host (CPace's initiator), with a fresh session id and
// scalar: the code is the password, the session id CPace's sid.
HostExchange StartHostExchange(std::string_view code, std::string_view channel);
// The offer the host keeps on its topic.
Payload OfferPayload(const HostExchange& host);
// The joiner's answer to an offer read from the host's topic; none when the payload is no offer.
std::optional<std::pair<Payload, JoinerExchange>> AnswerOffer(std::string_view code,
                                                              std::string_view channel,
                                                              const Payload& offer);

enum class AnswerCheck : std::uint8_t {
  kAccepted,   // the joiner knew the code
  kWrongCode,  // an answer to this offer that does not prove the code: one guess spent
  kNotAnswer,  // no answer to this offer: dropped, no guess spent
};
struct HostOutcome {
  AnswerCheck check = AnswerCheck::kNotAnswer;
  Payload reply;   // kAccepted: the confirmation; kWrongCode: the refusal
  SealState keys;  // kAccepted
};
// The host's judgement of a payload read from the joiner's topic.
HostOutcome CheckAnswer(const HostExchange& host, const Payload& answer);

enum class ConfirmCheck : std::uint8_t { kConfirmed, kRefused, kNeither };
// The joiner's judgement of a payload read from the host's topic after its answer.
ConfirmCheck CheckConfirm(const JoinerExchange& joiner, const Payload& payload);

// Seals one record with the next sequence number and, for the rival, how far our own reading has
// come; the plaintext is padded to a multiple of 32 bytes so that lengths tell little. The line
// must fit kMaxSealedLineBytes and hold no NUL.
Payload SealRecord(SealState& state, RecordType type, std::string_view line = {});
// Opens a payload from the rival's topic: the records now due, in sequence order (a record that
// came early is held until those before it come), noting how far the rival has read ours. A
// duplicate, a replay, a payload that fails to open, one too far ahead, or one for the other
// direction gives nothing and changes nothing.
std::vector<OpenedRecord> OpenRecord(SealState& state, const Payload& payload);
// The sequence number a payload shaped as a record claims, unchecked; none for any other payload.
std::optional<std::uint64_t> RecordSequence(const Payload& payload);

// The resume's messages (net/session.h) as frames, no word of them on the wire: RESUME is
// 06, the nonce, the acknowledgement (4 bytes, most significant first) and the proof; RESUMED is
// 07, the acknowledgement and the proof. None for any other payload.
Payload ResumePayload(const Message& message);
std::optional<Message> ReadResumePayload(const Payload& payload);
// A side's word that it gives up the connection it comes on: 08 and a keyed hash under the
// resume key, so that only the rival can send it.
Payload ReconnectNotice(const SealState& keys);
bool IsReconnectNotice(const SealState& keys, const Payload& payload);
