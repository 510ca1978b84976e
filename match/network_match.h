// A match between two programs over the network: the host is player 1 and shoots first, each
// player sits at their own screen, and neither program can lie about its answers unseen.
#pragma once

#include <cstdint>
#include <string>

#include "net/connection.h"

struct NetworkPlan {
  bool host = false;     // wait for a rival (true) or join one (false)
  std::string joinHost;  // the host's name or address, without brackets
  std::uint16_t port = 6437;
  LinkLimits limits;
};

// Connects as the plan says and plays matches until the players stop or something fails; every
// fault is shown on the screen. Returns with the console in the 80 x 50 mode.
void PlayNetworkMatch(const NetworkPlan& plan);
