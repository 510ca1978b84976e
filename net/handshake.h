// The exchange over a TCP link, each side in steps that the caller's wait drives: the host offers
// on each connection it takes (a fresh session id and scalar each time), judges the answer that
// comes, and refuses or confirms; the joiner answers the offer with the code and checks the
// confirmation. The code never crosses the wire: a wrong one is an exchange that does not confirm.
// Once confirmed, the link is sealed and every line after it is a record.
#pragma once

#include <optional>
#include <string_view>

#include "net/connection.h"
#include "net/seal.h"

// Host: starts the exchange on a connection just taken, its offer sent.
HostExchange OfferOnLink(Link& link, std::string_view code);

enum class Judgement : std::uint8_t {
  kNotAnswer,  // no answer to this offer: closed unanswered, no guess spent
  kWrongCode,  // refused: one guess spent
  kAccepted,   // confirmed: the link is sealed
};
// Host: judges an answer read on the link to its offer.
Judgement JudgeAnswer(Link& link, const HostExchange& exchange, const Payload& answer);

// Joiner: answers the host's offer with the code; none when the frame is no offer.
std::optional<JoinerExchange> AnswerOnLink(Link& link, std::string_view code, const Payload& offer);
// Joiner: the host's reply to its answer; on a confirmation the link is sealed.
ConfirmCheck TakeReply(Link& link, JoinerExchange& joiner, const Payload& reply);

// The secret of the session on a sealed link: the key of the resume's proofs, from the exchange.
Digest ResumeSecret(const Link& link);
