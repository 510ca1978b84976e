#include "net/session.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

Digest Filled(std::uint8_t value) {
  Digest digest{};
  digest.fill(value);
  return digest;
}

// One side of a session with the lines on its way to the other side: what a connection holds
// when it drops is lost with it.
struct End {
  SessionRecord session;
  std::deque<Message> wire;            // sent, not yet read by the other side
  std::vector<std::uint8_t> taken;     // the rows of the shots the other side took, in order
};

void Send(End& from, int row) {
  Message shot = ShotMessage(row, 1);
  ASSERT_TRUE(NumberMessage(from.session, shot));
  from.wire.push_back(shot);
}

// Delivers up to `count` of the lines on their way from `from` to `to`.
void Deliver(End& from, End& to, std::size_t count) {
  for (; count > 0 && !from.wire.empty(); --count) {
    const Message message = from.wire.front();
    from.wire.pop_front();
    if (AcceptMessage(to.session, message) == Arrival::kNext) to.taken.push_back(message.row);
  }
}

// The joiner's resume on a new connection: the request, the host's answer, and what each sends
// again. True when both took the other's proof.
bool Resume(End& host, End& joiner, const Digest& nonce) {
  host.wire.clear();  // the dropped connection took what was on it
  joiner.wire.clear();
  const std::optional<Message> answer =
      AnswerResume(host.session, ResumeRequest(joiner.session, nonce));
  if (!answer || !TakeResumed(joiner.session, nonce, *answer)) return false;
  host.wire.assign(host.session.unacked.begin(), host.session.unacked.end());
  joiner.wire.assign(joiner.session.unacked.begin(), joiner.session.unacked.end());
  return true;
}

// A drop at any point of an exchange, with lines in flight either way, loses and repeats nothing.
TEST(Session, AResumeAfterADropDeliversEverythingOnceInOrder) {
  struct Case {
    int hostSends;         // shots sent by each side before the drop
    int joinerSends;
    std::size_t hostRead;  // of them, how many reached the other side before it
    std::size_t joinerRead;
  };
  const Case cases[] = {
      {0, 0, 0, 0},  // at once after the join
      {3, 0, 3, 0},  // everything read
      {3, 0, 1, 0},  // the last two lost
      {2, 2, 0, 1},  // both ways, some lost each way
      {5, 4, 5, 0},
  };
  for (const Case& c : cases) {
    End host{NewSession(Filled(7)), {}, {}};
    End joiner{NewSession(Filled(7)), {}, {}};
    for (int i = 1; i <= c.hostSends; ++i) Send(host, i);
    for (int i = 1; i <= c.joinerSends; ++i) Send(joiner, i);
    Deliver(host, joiner, c.hostRead);
    Deliver(joiner, host, c.joinerRead);
    DropLink(host.session, 1000);
    DropLink(joiner.session, 1000);
    ASSERT_TRUE(Resume(host, joiner, Filled(1))) << c.hostSends << " " << c.joinerSends;
    // Lines sent during the drop wait with the others and go after them.
    Send(host, 9);
    Deliver(host, joiner, 100);
    Deliver(joiner, host, 100);
    std::vector<std::uint8_t> hostRows;
    for (int i = 1; i <= c.hostSends; ++i) hostRows.push_back(static_cast<std::uint8_t>(i));
    hostRows.push_back(9);
    std::vector<std::uint8_t> joinerRows;
    for (int i = 1; i <= c.joinerSends; ++i) joinerRows.push_back(static_cast<std::uint8_t>(i));
    EXPECT_EQ(joiner.taken, hostRows) << c.hostSends << " " << c.joinerSends;
    EXPECT_EQ(host.taken, joinerRows) << c.hostSends << " " << c.joinerSends;
    EXPECT_EQ(host.session.phase, SessionPhase::kLinked);
    EXPECT_EQ(joiner.session.phase, SessionPhase::kLinked);
  }
}

TEST(Session, RepeatsAreDroppedAndAGapIsAFault) {
  SessionRecord session = NewSession(Filled(1));
  Message message = OfKind(MessageKind::kWater);
  const struct {
    std::uint32_t sequence;
    Arrival arrival;
  } arrivals[] = {{1, Arrival::kNext}, {1, Arrival::kRepeat}, {2, Arrival::kNext},
                  {1, Arrival::kRepeat}, {4, Arrival::kGap}, {3, Arrival::kNext}};
  for (const auto& a : arrivals) {
    message.sequence = a.sequence;
    EXPECT_EQ(AcceptMessage(session, message), a.arrival) << a.sequence;
  }
  EXPECT_EQ(session.received, 3u);
}

TEST(Session, AcknowledgementsForgetWhatWasReceivedAndNoMore) {
  SessionRecord session = NewSession(Filled(1));
  for (int i = 0; i < 4; ++i) {
    Message shot = ShotMessage(1, 1);
    ASSERT_TRUE(NumberMessage(session, shot));
  }
  EXPECT_TRUE(Acknowledge(session, 2));
  ASSERT_EQ(session.unacked.size(), 2u);
  EXPECT_EQ(session.unacked.front().sequence, 3u);
  EXPECT_FALSE(Acknowledge(session, 5));  // a message never sent
  EXPECT_EQ(session.unacked.size(), 2u);
  // The rival that never acknowledges cannot make this side keep lines without bound.
  SessionRecord small = NewSession(Filled(1), {60000, 1000, 2});
  Message shot = ShotMessage(1, 1);
  EXPECT_TRUE(NumberMessage(small, shot));
  EXPECT_TRUE(NumberMessage(small, shot));
  EXPECT_FALSE(NumberMessage(small, shot));
}

// Only the holder of the secret resumes, once per nonce, and only within the limit.
TEST(Session, AResumeNeedsTheSecretAFreshNonceAndTime) {
  End host{NewSession(Filled(7)), {}, {}};
  End joiner{NewSession(Filled(7)), {}, {}};
  End stranger{NewSession(Filled(8)), {}, {}};  // another secret
  DropLink(host.session, 0);
  EXPECT_FALSE(AnswerResume(host.session, ResumeRequest(stranger.session, Filled(1))));
  Message altered = ResumeRequest(joiner.session, Filled(1));
  altered.ack = 1;  // the proof covers the acknowledgement
  EXPECT_FALSE(AnswerResume(host.session, altered));
  EXPECT_EQ(host.session.phase, SessionPhase::kDropped);
  // A host that does not prove the secret is not taken for the host.
  const std::optional<Message> fake =
      AnswerResume(stranger.session, ResumeRequest(stranger.session, Filled(1)));
  ASSERT_TRUE(fake);
  EXPECT_FALSE(TakeResumed(joiner.session, Filled(1), *fake));
  EXPECT_TRUE(Resume(host, joiner, Filled(2)));
  DropLink(host.session, 1000);
  EXPECT_FALSE(AnswerResume(host.session, ResumeRequest(joiner.session, Filled(2))));  // replayed
  // The time left runs down from the drop, and the session ends when it is up.
  EXPECT_EQ(ResumeTimeLeft(host.session, 31000), 30000);
  EXPECT_EQ(ResumeTimeLeft(host.session, 61000), 0);
  EXPECT_EQ(host.session.phase, SessionPhase::kEnded);
  EXPECT_FALSE(AnswerResume(host.session, ResumeRequest(joiner.session, Filled(3))));
}

}  // namespace
