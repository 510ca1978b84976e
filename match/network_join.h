// Joining a match over the network and hosting one: the host's screen with its port and match
// code, the joiner's question for the code, and the key exchange that seals the link
// (net/handshake.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/broker_list.h"
#include "net/connection.h"
#include "net/descriptor.h"
#include "net/relay.h"
#include "net/session.h"
#include "net/transport.h"

struct NetworkPlan {
  bool host = false;     // wait for a rival (true) or join one (false)
  std::string joinHost;  // the host's name or address, without brackets
  std::uint16_t port = 6437;
  LinkLimits limits;
  SessionLimits session;
  bool relay = false;                  // through an MQTT broker: nobody opens a port
  std::vector<BrokerAddress> brokers;  // tried in this order (the host) or all at once (the
                                       // joiner); the first that carries the meeting wins
  std::string brokerListError;         // the list could not be read: said, and nothing tried
  int brokerTryMs = 4000;              // with several brokers, one that has not answered in this
                                       // long gives its turn to the next
  RelayLimits relayLimits;
};

// A rival welcomed: what carries the session (over TCP the host's port kept open for a resume
// during the match, or the host the joiner reconnects to; or a broker), and the session's
// secret.
struct Joined {
  Transport transport;
  Digest secret{};
};

// The plan's brokers from a list: those over TCP (the WebSocket ones are the page's), or the
// list's error.
void UseBrokerList(NetworkPlan& plan, const BrokerList& list);

// Waits for a rival with the right match code and welcomes it; none when the player gives up or
// the port cannot be listened on (said on the screen).
std::optional<Joined> WaitForRival(const NetworkPlan& plan);
// Asks for the match code and joins with it until the host welcomes this program; none when the
// player gives up (an empty code) or the connection fails (said on the screen).
std::optional<Joined> JoinRival(const NetworkPlan& plan);
