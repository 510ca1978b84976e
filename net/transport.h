// What carries a session between the two programs: the TCP link or the relay through a broker,
// behind one record and the few operations below, so that the match above never learns which.
// Each transport owns its descriptors and its way back after a drop: over TCP the host keeps its
// port open and takes the resume that proves the session's secret, the joiner connects again
// and sends it; the relay reaches its broker again by itself. Waiting is the caller's: it
// watches TransportWaits and calls ServiceTransport.
//
// A tagged record with free functions that dispatch on its kind, not a class hierarchy: the two
// transports differ in a handful of places, and the console backend stays the program's only
// polymorphism.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "net/connection.h"
#include "net/descriptor.h"
#include "net/relay.h"
#include "net/resolver.h"
#include "net/session.h"

// A connection to the host's port, not judged yet.
struct Knock {
  Link link;
  long cameMs = 0;
  std::optional<HostExchange> exchange;  // while waiting for a rival: the offer it was made
};

inline constexpr std::size_t kMaxKnocks = 4;  // connections heard at once; more wait in the queue
inline constexpr int kKnockPollMs = 50;       // how often connections being heard are looked at

// Takes the connections waiting on the port while there is room for them. When every place is
// taken and another waits, the one silent longest, past a round trip's grace, makes room:
// strangers that hold every place and say nothing keep the rival waiting a second at most.
void TakeKnocks(const Descriptor& listener, std::vector<Knock>& knocks, const LinkLimits& limits,
                long nowMs);

// Where the joiner reconnects after a drop: the host it joined.
struct JoinTarget {
  std::string host;  // a name or an address, without brackets
  std::uint16_t port = 0;
};

enum class TransportKind : std::uint8_t { kTcp, kRelay };

struct Transport {
  TransportKind kind = TransportKind::kTcp;
  bool host = false;
  LinkLimits limits;
  std::deque<Message>
      arrived;  // the rival's messages read, in order; a PING is its acknowledgement
  // Over TCP: the connection that carries the session (closed while dropped), and its channel
  // kept while the connection is lost.
  Link link;
  Channel channel;
  // ... the host's port, kept open during the match, and who knocks on it;
  Descriptor listener;
  std::vector<Knock> knocks;
  // ... the joiner's way back: where to, and the attempt under way.
  JoinTarget target;
  Lookup lookup;
  ConnectAttempt attempt;
  std::optional<Link> resuming;  // connected, RESUME sent, waiting for RESUMED
  Digest nonce{};                // of the RESUME sent
  long nextTryMs = 0;            // when the next connection may be tried
  long tryEndsMs = 0;            // when the connection under way is given up
  // Through a broker, which comes back by itself.
  RelayLink relay;
  long lastPingMs = 0;                     // when the last acknowledgement went
  LinkFault lineFault = LinkFault::kNone;  // kMalformed: a line of the rival's held no message
  bool closed = false;                     // CloseTransport has been: nothing more to do
};

// A session carried over a sealed TCP link: the host keeps `listener` for resumes, the joiner
// reconnects to `target`.
Transport TcpTransport(Link link, Descriptor listener, JoinTarget target, bool host);
// A session carried through a broker by a relay link that is open.
Transport RelayTransport(RelayLink relay, bool host, const LinkLimits& limits);

// Does whatever the transport has to do now, never waiting: reads the rival's messages into
// `arrived`, acknowledges what the session has taken, notes a drop in the session and finds the
// way back (`ending`: the match is over for both, and a drop is left as it is).
void ServiceTransport(Transport& transport, SessionRecord& session, bool ending, long nowMs);
// Sends a numbered message; while the link is lost it is kept to go with the resume. False when
// it cannot even be kept.
bool SendOnTransport(Transport& transport, const Message& message);
// True while a connection carries the session (over TCP, its link is open).
bool TransportLinked(const Transport& transport);
// True when this side goes back to the rival after a drop, rather than waiting for it.
bool TransportReconnects(const Transport& transport);
// The TCP link's fault, and the relay's; kNone for the side that does not carry the session.
LinkFault TransportLinkFault(const Transport& transport);
RelayFault TransportRelayFault(const Transport& transport);

// A descriptor to wait on, with the poll events it waits for.
struct TransportWait {
  int fd = -1;
  short events = 0;
};
// Every descriptor the transport waits on now.
std::vector<TransportWait> TransportWaits(const Transport& transport);
// How long the caller may wait before ServiceTransport has work to do; a large number when
// nothing is due.
int TransportMillisecondsToNextDuty(const Transport& transport);

// Says `bye` (if given and the link can carry it) and closes every descriptor.
void CloseTransport(Transport& transport, const Message* bye);
// At the program's end, with no time to say more: through a broker the rival is told, sealed,
// that this program ends for good (a broker would say nothing, and the rival would wait the
// minute for nothing); over TCP the system's closing of the connection says it.
void EndTransportAtExit(Transport& transport);
