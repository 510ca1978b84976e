// This machine's addresses that a rival on the same network can use to reach a host: the
// interfaces that are up, without loopback and link-local ones, as the player would type them.
#pragma once

#include <sys/socket.h>

#include <string>
#include <vector>

inline constexpr std::size_t kMaxLocalAddresses = 4;  // as many as the host's screen shows

// Whether a rival elsewhere on the network could reach this address: IPv4 or IPv6, not
// loopback, not link-local (which needs a zone the rival's system names differently), not
// unspecified, not an IPv4 address dressed as IPv6.
bool IsAddressForRival(const sockaddr* address);

// The addresses, IPv4 first (the shorter to tell aloud), each once, at most `limit`; none on a
// system that cannot list its interfaces.
std::vector<std::string> LocalAddresses(std::size_t limit = kMaxLocalAddresses);
