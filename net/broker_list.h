// The brokers a match through a relay may meet on: one address read strictly (BROKER[:PORT],
// [IPv6]:PORT, or a URL mqtt://, mqtts://, ws://, wss://), and the ordered list tried when the
// player names none: built in, replaced by the player's file, and both by the environment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class BrokerScheme : std::uint8_t {
  kMqtt,   // MQTT over TCP, in the clear (port 1883): an address without a scheme is this
  kMqtts,  // MQTT over TLS (port 8883)
  kWs,     // MQTT over a WebSocket, in the clear (port 80): the page's
  kWss,    // MQTT over a secure WebSocket (port 443): the page's
};

// One broker as the player or the list names it.
struct BrokerEntry {
  BrokerScheme scheme = BrokerScheme::kMqtt;
  std::string host;            // a name, an IPv4 address or an IPv6 address (no brackets)
  std::uint16_t port = 1883;   // the scheme's own unless given
  std::string path;            // a WebSocket's path ("/mqtt"); "/" when none is given; empty
                               // for MQTT over TCP
};

inline constexpr std::size_t kMaxBrokerAddressBytes = 300;  // one address, a URL's path included
inline constexpr std::size_t kMaxBrokers = 16;              // entries in a list
inline constexpr std::size_t kMaxBrokerFileBytes = 16384;   // the list's file

// The port a scheme has when the address gives none.
std::uint16_t DefaultBrokerPort(BrokerScheme scheme);

// HOST, HOST:PORT, [IPv6], [IPv6]:PORT or an IPv6 address without brackets (and so without a
// port): the host, brackets removed, into `host`, and the port into `port` when one is given;
// false, and both left alone, when the text is none of these. The direct --join reads its
// host so too.
bool ReadHostAndPort(std::string_view text, std::string& host, std::uint16_t& port);

// Reads one address; none when it is not one of the forms above (a user, a query, a fragment,
// a path on MQTT over TCP, a port outside 1-65535, a bad name, anything longer than the limit).
std::optional<BrokerEntry> ParseBrokerAddress(std::string_view text);

// The address as a player would type it again: without the scheme and port when they are the
// default ones (MQTT in the clear on 1883), brackets around an IPv6 address.
std::string BrokerAddressText(const BrokerEntry& entry);

// Whether the link to the broker is encrypted (mqtts://, wss://).
bool BrokerUsesTls(const BrokerEntry& entry);

// Whether the terminal and window editions can reach it (MQTT over TCP, with or without TLS).
bool BrokerOverTcp(const BrokerEntry& entry);

struct BrokerList {
  std::vector<BrokerEntry> brokers;  // in the order they are tried
  std::string source;                // where they came from, for messages: the variable's name,
                                     // the file's path, or empty for the built-in list
  std::string error;                 // empty when good; else one Spanish line naming the source,
                                     // the line or entry, and what is wrong (brokers is empty)
};

// The built-in list: public brokers of different operators, over TLS.
std::vector<BrokerEntry> BuiltInBrokers();

// Reads a list as the file holds it: one address a line, blanks around it ignored, empty lines
// and lines starting with '#' skipped. `source` names it in the error.
BrokerList ReadBrokerFile(std::string_view text, const std::string& source);

// Reads a list as the environment variable holds it: addresses separated by blanks.
BrokerList ReadBrokerVariable(std::string_view text, const std::string& source);

// The list to try: MARZABELQUINTOR_BROKERS when it is set and not empty, else the file
// $XDG_CONFIG_HOME/marzabelquintor/brokers (~/.config when XDG_CONFIG_HOME is not an absolute
// path) when it exists, else the built-in list. The three values are as the environment has
// them (null when unset), so that tests can give their own.
BrokerList LoadBrokerList(const char* brokersVariable, const char* xdgConfigHome,
                          const char* home);
