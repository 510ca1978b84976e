/*
 * Keeps the numbering, acknowledgement and resume state of one session in a SessionRecord that the
 * caller owns and passes to each call. Outgoing messages are numbered and queued, and
 * acknowledgements empty the queue from its front. After a drop, the joiner's ResumeRequest goes
 * to the host's AnswerResume, whose reply goes to TakeResumed. Both sides thus trim their queues
 * to what the other has received before the session counts as linked again.
 */
#include "net/session.h"

#include <sodium.h>

#include <algorithm>
#include <string_view>

namespace {

// The keyed hash that proves the secret: HMAC-SHA-256 over the word, the nonce and the
// acknowledgement (four bytes, most significant first).
Digest Proof(const Digest& secret, std::string_view word, const Digest& nonce, std::uint32_t ack) {
  std::vector<unsigned char> text(word.begin(), word.end());
  text.insert(text.end(), nonce.begin(), nonce.end());
  for (int shift = 24; shift >= 0; shift -= 8) text.push_back(static_cast<unsigned char>(ack >> shift));
  Digest proof{};
  crypto_auth_hmacsha256(proof.data(), text.data(), text.size(), secret.data());
  return proof;
}

bool SameProof(const Digest& a, const Digest& b) {
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;  // in constant time
}

void Relink(SessionRecord& session) {
  session.phase = SessionPhase::kLinked;
  session.droppedMs = 0;
}

}  // namespace

SessionRecord::~SessionRecord() { sodium_memzero(secret.data(), secret.size()); }

SessionRecord NewSession(const Digest& secret, const SessionLimits& limits) {
  SessionRecord session;
  session.secret = secret;
  session.limits = limits;
  return session;
}

bool NumberMessage(SessionRecord& session, Message& message) {
  // Both limits are tested before the counter moves, so a refused message uses up no number and
  // leaves no gap for the rival.
  if (session.unacked.size() >= session.limits.unackedLimit || session.sent >= kMaxSequence) {
    return false;
  }
  message.sequence = ++session.sent;
  session.unacked.push_back(message);
  return true;
}

Arrival AcceptMessage(SessionRecord& session, const Message& message) {
  // With received at 5, number 5 is a repeat, 6 is next and 7 is a gap; only 6 moves the counter.
  if (message.sequence <= session.received) return Arrival::kRepeat;
  if (message.sequence != session.received + 1) return Arrival::kGap;
  session.received = message.sequence;
  return Arrival::kNext;
}

bool Acknowledge(SessionRecord& session, std::uint32_t ack) {
  if (ack > session.sent) return false;
  // Acknowledgements are cumulative: with 3, 4 and 5 queued, an ack of 4 leaves 5, and an older
  // ack removes nothing yet still succeeds.
  while (!session.unacked.empty() && session.unacked.front().sequence <= ack) {
    session.unacked.pop_front();
  }
  return true;
}

void DropLink(SessionRecord& session, long nowMs) {
  // A repeated call keeps the first drop's time, so the resume period is not extended.
  if (session.phase != SessionPhase::kLinked) return;
  session.phase = SessionPhase::kDropped;
  session.droppedMs = nowMs;
}

long ResumeTimeLeft(SessionRecord& session, long nowMs) {
  if (session.phase == SessionPhase::kEnded) return 0;
  if (session.phase == SessionPhase::kLinked) return session.limits.resumeMs;
  // Dropped at 5000 with 60000 allowed, 1 ms is left at 64999; at 65000 the session ends.
  const long left = session.droppedMs + session.limits.resumeMs - nowMs;
  if (left > 0) return left;
  session.phase = SessionPhase::kEnded;
  return 0;
}

Message ResumeRequest(const SessionRecord& session, const Digest& nonce) {
  Message resume = OfKind(MessageKind::kResume);
  resume.digest = nonce;
  resume.ack = session.received;
  resume.proof = Proof(session.secret, "RESUME", nonce, session.received);
  return resume;
}

std::optional<Message> AnswerResume(SessionRecord& session, const Message& resume) {
  // A session still linked is accepted too, since the joiner may notice the loss first.
  if (session.phase == SessionPhase::kEnded || resume.kind != MessageKind::kResume) {
    return std::nullopt;
  }
  if (!SameProof(resume.proof, Proof(session.secret, "RESUME", resume.digest, resume.ack))) {
    return std::nullopt;
  }
  const auto used = std::find(session.nonces.begin(), session.nonces.end(), resume.digest);
  // Acknowledge comes last because it alone changes the session; a refused resume therefore leaves
  // the queue and nonces untouched.
  if (used != session.nonces.end() || !Acknowledge(session, resume.ack)) return std::nullopt;
  session.nonces.push_back(resume.digest);
  Relink(session);
  Message resumed = OfKind(MessageKind::kResumed);
  resumed.ack = session.received;
  resumed.proof = Proof(session.secret, "RESUMED", resume.digest, session.received);
  return resumed;
}

bool TakeResumed(SessionRecord& session, const Digest& nonce, const Message& resumed) {
  if (session.phase == SessionPhase::kEnded || resumed.kind != MessageKind::kResumed) return false;
  // The nonce is our own request's, so a reply made for another request fails here.
  if (!SameProof(resumed.proof, Proof(session.secret, "RESUMED", nonce, resumed.ack))) return false;
  if (!Acknowledge(session, resumed.ack)) return false;
  Relink(session);
  return true;
}
