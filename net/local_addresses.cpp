/*
 * Collects addresses in one walk of the system's interface list: what passes the flag checks and
 * IsAddressForRival becomes text and joins its family's list unless already there. The lists are
 * merged only at the end, which puts IPv4 first.
 */
#include "net/local_addresses.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdint>

#ifndef __EMSCRIPTEN__
#include <ifaddrs.h>
#include <net/if.h>
#endif

bool IsAddressForRival(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const std::uint32_t v4 = ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
    return (v4 >> 24) != 127 && (v4 >> 16) != 0xA9FE && v4 != 0;
  }
  if (address->sa_family == AF_INET6) {
    const in6_addr& v6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    return !IN6_IS_ADDR_LOOPBACK(&v6) && !IN6_IS_ADDR_LINKLOCAL(&v6) &&
           !IN6_IS_ADDR_UNSPECIFIED(&v6) && !IN6_IS_ADDR_V4MAPPED(&v6);
  }
  return false;
}

std::vector<std::string> LocalAddresses(std::size_t limit) {
  std::vector<std::string> v4;
  std::vector<std::string> v6;
#ifndef __EMSCRIPTEN__
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    // An entry may carry no address, so the null test comes before anything reads its family.
    if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_UP) == 0 ||
        (entry->ifa_flags & IFF_LOOPBACK) != 0 || !IsAddressForRival(entry->ifa_addr)) {
      continue;
    }
    char text[INET6_ADDRSTRLEN] = {};
    const bool isV4 = entry->ifa_addr->sa_family == AF_INET;
    const void* raw =
        isV4 ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr)
             : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr);
    if (inet_ntop(entry->ifa_addr->sa_family, raw, text, sizeof text) == nullptr) continue;
    std::vector<std::string>& into = isV4 ? v4 : v6;
    if (std::find(into.begin(), into.end(), text) == into.end()) into.emplace_back(text);
  }
  freeifaddrs(list);
#endif
  v4.insert(v4.end(), v6.begin(), v6.end());
  // The cut falls on IPv6 first: 3 IPv4, 2 IPv6 and a limit of 4 lose one IPv6.
  if (v4.size() > limit) v4.resize(limit);
  return v4;
}
