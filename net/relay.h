// The link between two programs through an MQTT broker that both can reach, so that neither
// needs an open port: libmosquitto driven from the caller's one thread through its socket, the
// exchange bound to the match code, and every line sealed (net/seal.h). Waiting is the caller's:
// it watches RelayFd for RelayEvents and calls ServiceRelay, as with the TCP link.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "net/seal.h"

inline constexpr std::uint16_t kDefaultBrokerPort = 1883;

struct RelayLimits {
  int keepAliveMs = 2000;       // a sealed keep-alive goes out after this long without sending
  int silenceMs = 6000;         // the rival unheard this long (three keep-alives): dropped
  int giveUpMs = 60000;         // dropped this long: the link is given up (kDropped)
  int replyMs = 10000;          // reaching the broker, and the rival's part of the exchange
  int offerWaitMs = 5000;       // how long a joiner looks for the host's offer once subscribed
  int brokerKeepAliveS = 5;     // the MQTT keep-alive: a dead link to the broker is seen in seconds
  int reconnectFirstMs = 250;   // the first wait before reaching the broker again, doubled ...
  int reconnectMaxMs = 2000;    // ... up to this
  int wrongCodePauseMs = 1000;  // a host checks an answer after a wrong one no sooner than this
                                // (growing with their count, as WrongCodePauseMs says)
  std::size_t inboxLimit = 8;   // lines kept unread before the rival counts as flooding
  // Records that fail to open in a second before the rest of that second is dropped unopened:
  // anyone who reads the topics can publish on them, and no amount of it ends the match.
  int rejectsPerSecond = 2000;
  // A joiner whose answer was refused (which anyone could do) still waits this long for the
  // confirmation before it gives up.
  int refusalGraceMs = 2000;
};

enum class RelayFault : std::uint8_t {
  kNone,
  kUnreachable,   // no route to the broker, or any other failure to reach it
  kRefused,       // nothing listens on the broker's port, or the broker refused the connection
  kNoSuchName,    // the broker's name is not known
  kTimedOut,      // the broker, or its name server, did not answer in time
  kBrokerClosed,  // the broker closed the link before its CONNACK, or could not be had again in
                  // time
  kNotMqtt,       // what answers on the port speaks no MQTT
  kDropped,       // the rival stayed unheard past the give-up limit
  kRivalGone,     // the rival's program said it ends for good
  kFlooded,       // more unread lines of the rival's than the limit
  kWrongCode,     // joiner: no host offers this code
  kNewCode,       // host: the code's topics are in use by another host
  kNotConfirmed,  // joiner: the host's confirmation did not come in time: a wrong code, or
                  // someone who interfered
  kTlsRefused,    // MQTT over TLS: the handshake failed (no TLS on that port, or none in common)
  kCertificate,   // MQTT over TLS: the broker's certificate did not verify (RelayCertificateText)
};

enum class RelayPhase : std::uint8_t {
  kLookingUp,  // the broker's name is being looked up
  kReaching,   // connecting to the broker, waiting for its CONNACK
  kMeeting,    // the exchange: the host offers and waits, the joiner answers and waits
  kOpen,       // sealed lines flow
  kEnded,      // a fault, or closed
};

struct RelayState;
// One link through a broker; it owns the libmosquitto client and the lookup under way. Every
// call below but CloseRelay wants a link made by OpenRelay.
struct RelayLink {
  std::unique_ptr<RelayState> state;
  RelayLink();
  RelayLink(RelayLink&&) noexcept;
  RelayLink& operator=(RelayLink&&) noexcept;
  ~RelayLink();
};

// Where to reach the broker: a name, an IPv4 address or an IPv6 address (no brackets).
struct BrokerAddress {
  std::string host;
  std::uint16_t port = kDefaultBrokerPort;
  bool tls = false;  // MQTT over TLS, the certificate verified for `host` (net/broker_tls.h)
};

// Starts a link for one side of the match with this code: looks the broker up (on a thread of
// the lookup's own, so that the caller's wait goes on), then reaches it, then meets the rival.
// Never waits. A code of other than six digits gives a link that has failed with kWrongCode.
RelayLink OpenRelay(const BrokerAddress& broker, Side side, const std::string& code,
                    const RelayLimits& limits = {});
// The descriptor to wait on (the lookup's, then the broker link's), -1 while there is none (a
// reconnection is due in RelayMillisecondsToNextDuty).
int RelayFd(const RelayLink& link);
// The poll events to wait for on RelayFd: POLLIN, and POLLOUT while something waits to be sent.
short RelayEvents(const RelayLink& link);
// Reads and writes what the broker link has, moves the exchange on, sends a keep-alive when one
// is due, reaches the broker again after a drop and notes a fault. Never waits.
void ServiceRelay(RelayLink& link);
// Sends one line (1-255 bytes of printable ASCII, no line feed) sealed; false once the link has
// a fault or is not open yet. A line sent while the broker is out of reach goes when it is back.
bool SendRelayLine(RelayLink& link, const std::string& line);
// The oldest line opened and not yet taken, if any.
std::optional<std::string> TakeRelayLine(RelayLink& link);
// How long the caller may wait before ServiceRelay has work to do.
int RelayMillisecondsToNextDuty(const RelayLink& link);
// Where the link stands.
RelayPhase RelayPhaseOf(const RelayLink& link);
// Why the link ended; kNone while it has not.
RelayFault RelayFaultOf(const RelayLink& link);
// Whether the rival has been unheard past the silence limit (our link to the broker may be the
// one down): the link goes on trying, and is fine again once the rival is heard.
bool RelayDropped(const RelayLink& link);
// Why the broker's certificate was refused, for a box, after kCertificate.
std::string RelayCertificateText(const RelayLink& link);
// The broker as the player gave it, for messages.
const std::string& RelayBrokerName(const RelayLink& link);
// Tells the rival, sealed, that this program ends for good, sends what is left for up to
// `flushMs`, and closes the link to the broker.
void CloseRelay(RelayLink& link, int flushMs = 500);
