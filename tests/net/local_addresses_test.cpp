/*
 * Checks which addresses are fit to be told to a rival, first on fixed texts turned into socket
 * addresses, then on the list this machine really gives, where just its size, order and lack of
 * repeats can be foreseen.
 */
#include "net/local_addresses.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <set>
#include <string>

namespace {

// Tries IPv4 first, then IPv6. A text that is neither leaves the family at zero, so a typing slip
// in a case gives an address of no known family.
sockaddr_storage Address(const char* text) {
  sockaddr_storage storage{};
  if (inet_pton(AF_INET, text, &reinterpret_cast<sockaddr_in*>(&storage)->sin_addr) == 1) {
    storage.ss_family = AF_INET;
  } else if (inet_pton(AF_INET6, text, &reinterpret_cast<sockaddr_in6*>(&storage)->sin6_addr) ==
             1) {
    storage.ss_family = AF_INET6;
  }
  return storage;
}

TEST(LocalAddresses, OnlyThoseARivalCanReach) {
  const std::pair<const char*, bool> cases[] = {
      {"192.168.1.20", true}, {"10.0.0.7", true},     {"2001:db8::20", true},
      {"127.0.0.1", false},   {"127.8.0.1", false},   {"169.254.3.4", false},
      {"0.0.0.0", false},     {"::1", false},         {"fe80::1", false},
      {"::", false},          {"::ffff:192.168.1.20", false},
  };
  for (const auto& [text, reachable] : cases) {
    const sockaddr_storage address = Address(text);
    EXPECT_EQ(IsAddressForRival(reinterpret_cast<const sockaddr*>(&address)), reachable) << text;
  }
  // This machine's, whatever they are: few, each once, IPv4 before IPv6.
  const std::vector<std::string> mine = LocalAddresses(2);
  EXPECT_LE(mine.size(), 2U);
  EXPECT_EQ(std::set<std::string>(mine.begin(), mine.end()).size(), mine.size());
  // Looking at neighbours is enough: any IPv4 after an IPv6 means such a pair somewhere.
  for (std::size_t i = 1; i < mine.size(); ++i) {
    EXPECT_FALSE(mine[i - 1].find(':') != std::string::npos && mine[i].find(':') == std::string::npos);
  }
}

}  // namespace
