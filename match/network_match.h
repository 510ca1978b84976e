// A match between two programs over the network: the host is player 1 and shoots first, each
// player sits at their own screen, and neither program can lie about its answers unseen.
#pragma once

#include "match/network_join.h"

// Connects as the plan says and plays matches until the players stop or something fails; every
// fault is shown on the screen. Returns with the console in the 80 x 50 mode.
void PlayNetworkMatch(const NetworkPlan& plan);
