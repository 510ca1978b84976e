/*
 * Runs the match-code exchange over a Link for both roles and seals the link once it succeeds. The
 * host sends an offer and judges the answer; the joiner answers that offer and checks the reply.
 * ResumeSecret reads the channel's keys, so it is of use only after sealing.
 */
#include "net/handshake.h"

#include <utility>

#include "net/match_code.h"

namespace {

std::string ChannelOf(std::string_view code) { return DirectChannel(Nameplate(code)); }

}  // namespace

HostExchange OfferOnLink(Link& link, std::string_view code) {
  HostExchange exchange = StartHostExchange(code, ChannelOf(code));
  SendFrame(link, OfferPayload(exchange));
  return exchange;
}

Judgement JudgeAnswer(Link& link, const HostExchange& exchange, const Payload& answer) {
  HostOutcome outcome = CheckAnswer(exchange, answer);
  if (outcome.check == AnswerCheck::kNotAnswer) return Judgement::kNotAnswer;
  // Sent before SealLink, so the reply precedes every record on the wire. A wrong code is answered
  // too, but leaves the link unsealed.
  SendFrame(link, outcome.reply);
  if (outcome.check == AnswerCheck::kWrongCode) return Judgement::kWrongCode;
  SealLink(link, OpenChannel(std::move(outcome.keys)));
  return Judgement::kAccepted;
}

std::optional<JoinerExchange> AnswerOnLink(Link& link, std::string_view code,
                                           const Payload& offer) {
  auto answered = AnswerOffer(code, ChannelOf(code), offer);
  if (!answered || !SendFrame(link, answered->first)) return std::nullopt;
  return std::move(answered->second);
}

ConfirmCheck TakeReply(Link& link, JoinerExchange& joiner, const Payload& reply) {
  const ConfirmCheck check = CheckConfirm(joiner, reply);
  if (check == ConfirmCheck::kConfirmed) SealLink(link, OpenChannel(std::move(joiner.keys)));
  return check;
}

Digest ResumeSecret(const Link& link) {
  Digest secret{};
  // std::copy checks no bounds: resumeKey must not be longer than a Digest.
  std::copy(link.channel.keys.resumeKey.begin(), link.channel.keys.resumeKey.end(), secret.begin());
  return secret;
}
