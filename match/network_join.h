// Joining a match over the network and hosting one: the host's screen with its port and match
// code, the joiner's question for the code, and the key exchange that seals the link
// (net/handshake.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "net/connection.h"
#include "net/descriptor.h"
#include "net/relay.h"
#include "net/session.h"

struct NetworkPlan {
  bool host = false;     // wait for a rival (true) or join one (false)
  std::string joinHost;  // the host's name or address, without brackets
  std::uint16_t port = 6437;
  LinkLimits limits;
  SessionLimits session;
  bool relay = false;    // through an MQTT broker: nobody opens a port
  BrokerAddress broker;
  RelayLimits relayLimits;
};

// A rival welcomed: the link (over TCP, or through a broker), the session's secret, and for the
// host over TCP its port, kept open for a resume during the match.
struct Joined {
  Link link;
  RelayLink relay;
  bool overRelay = false;
  Digest secret{};
  Descriptor listener;
};

// Waits for a rival with the right match code and welcomes it; none when the player gives up or
// the port cannot be listened on (said on the screen).
std::optional<Joined> WaitForRival(const NetworkPlan& plan);
// Asks for the match code and joins with it until the host welcomes this program; none when the
// player gives up (an empty code) or the connection fails (said on the screen).
std::optional<Joined> JoinRival(const NetworkPlan& plan);
