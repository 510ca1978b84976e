// The session of two programs playing over the network, which outlives the connection under it:
// every message the match sends is numbered and kept until the rival acknowledges it, so that a
// link that drops through the network's fault is resumed with nothing lost or repeated. The
// resume proves the session's secret, the exchange's resume key, which is never sent. Pure state:
// no sockets, no clock of its own (the caller gives the time).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "net/protocol.h"

struct SessionLimits {
  int resumeMs = 60000;             // a dropped link not resumed by then ends the match
  int retryMs = 1000;               // the joiner tries to connect again this often
  std::size_t unackedLimit = 1024;  // messages kept for the rival; more is a fault of ours
};

enum class SessionPhase : std::uint8_t {
  kLinked,   // a connection carries the session
  kDropped,  // the connection was lost through the network's fault; waiting for the resume
  kEnded,    // the resume did not come in time
};

struct SessionRecord {
  SessionRecord() = default;
  SessionRecord(const SessionRecord&) = default;
  SessionRecord(SessionRecord&&) noexcept = default;
  SessionRecord& operator=(const SessionRecord&) = default;
  SessionRecord& operator=(SessionRecord&&) noexcept = default;
  ~SessionRecord();  // the secret wiped

  Digest secret{};  // the resume key of the exchange at the join, never sent
  SessionLimits limits;
  std::uint32_t sent = 0;          // the sequence number of the last message sent
  std::uint32_t received = 0;      // the sequence number of the last message taken, in order
  std::deque<Message> unacked;     // messages sent and not yet acknowledged, oldest first
  SessionPhase phase = SessionPhase::kLinked;
  long droppedMs = 0;              // when the connection was lost
  std::vector<Digest> nonces;      // resume nonces already taken: a replayed RESUME is refused
};

// A session just agreed: nothing sent or received yet.
SessionRecord NewSession(const Digest& secret, const SessionLimits& limits = {});

// Gives the message the next sequence number and keeps it until the rival acknowledges it.
// False when more messages wait for an acknowledgement than the limit allows.
bool NumberMessage(SessionRecord& session, Message& message);

enum class Arrival : std::uint8_t {
  kNext,    // the next message in order: take it
  kRepeat,  // one already taken (sent again after a resume): drop it
  kGap,     // a message missing before it: the rival breaks the protocol
};
// Judges a sequenced message that has come from the rival, and counts it when it is the next.
Arrival AcceptMessage(SessionRecord& session, const Message& message);

// Forgets the messages the rival says it has received; false when it acknowledges one never sent.
bool Acknowledge(SessionRecord& session, std::uint32_t ack);

// The connection is lost through the network's fault at `nowMs`.
void DropLink(SessionRecord& session, long nowMs);
// Milliseconds left to resume a dropped session, 0 once the time is up (and the phase then ends).
long ResumeTimeLeft(SessionRecord& session, long nowMs);

// The joiner's first line on a new connection: RESUME with a fresh nonce, what it has received,
// and the proof that it holds the secret.
Message ResumeRequest(const SessionRecord& session, const Digest& nonce);
// The host's judgement of a RESUME: the RESUMED to send back, after which the session is linked
// again and `session.unacked` holds what to send again; none (and nothing changed) when the proof
// is wrong, the nonce was used before or the acknowledgement is of messages never sent.
std::optional<Message> AnswerResume(SessionRecord& session, const Message& resume);
// The joiner's judgement of the host's RESUMED to its request with `nonce`: true when the host
// proves the secret, after which the session is linked again and `session.unacked` holds what to
// send again.
bool TakeResumed(SessionRecord& session, const Digest& nonce, const Message& resumed);
