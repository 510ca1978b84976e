#include "net/broker_list.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr std::size_t kMaxHostName = 253;    // the longest name DNS allows
constexpr std::size_t kMaxV6Address = 64;    // an IPv6 address with a zone, generously
constexpr std::size_t kMaxPath = 100;        // a WebSocket's path
constexpr std::size_t kShownBytes = 24;      // of a bad entry, in a message

struct SchemeName {
  std::string_view prefix;
  BrokerScheme scheme;
};

constexpr SchemeName kSchemes[] = {
    {"mqtt://", BrokerScheme::kMqtt},
    {"mqtts://", BrokerScheme::kMqtts},
    {"ws://", BrokerScheme::kWs},
    {"wss://", BrokerScheme::kWss},
};

bool IsAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A host name or an IPv4 address: dot-separated labels of letters, digits and hyphens, none
// empty or starting or ending with a hyphen, the whole no longer than DNS allows. (A label
// longer than DNS allows is left to the lookup, which says there is no such name.)
bool IsHostName(std::string_view text) {
  if (text.empty() || text.size() > kMaxHostName) return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    const std::string_view label = text.substr(start, dot - start);
    if (label.empty() || label.front() == '-' || label.back() == '-') {
      return false;
    }
    for (char c : label) {
      if (!IsAsciiAlnum(c) && c != '-') return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

// An IPv6 address as the system reads one, perhaps with a zone (an interface) after '%'.
bool IsV6Address(std::string_view text) {
  if (text.size() < 2 || text.size() > kMaxV6Address) return false;
  const std::size_t percent = text.find('%');
  const std::string address(text.substr(0, percent));
  in6_addr parsed{};
  if (inet_pton(AF_INET6, address.c_str(), &parsed) != 1) return false;
  if (percent == std::string_view::npos) return true;
  const std::string_view zone = text.substr(percent + 1);
  if (zone.empty()) return false;
  for (char c : zone) {
    if (!IsAsciiAlnum(c) && c != '.' && c != '-' && c != '_') return false;
  }
  return true;
}

// A port of 1-65535 in decimal digits alone.
std::optional<std::uint16_t> PortNumber(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned number = 0;
  for (char digit : text) {
    if (digit < '0' || digit > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned>(digit - '0');
  }
  if (number < 1 || number > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(number);
}

// HOST, HOST:PORT, [V6], [V6]:PORT, or (when `bareV6` allows it) a V6 address without brackets
// and so without a port, into `entry`; false when the text is none of these.
bool ReadAuthority(std::string_view text, bool bareV6, BrokerEntry& entry) {
  std::string_view host = text;
  std::string_view port;
  bool v6 = false;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return false;
    host = text.substr(1, close - 1);
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
      if (port.empty()) return false;
    }
    v6 = true;
  } else if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
    if (text.find(':', colon + 1) != std::string_view::npos) {
      if (!bareV6) return false;
      v6 = true;
    } else {
      host = text.substr(0, colon);
      port = text.substr(colon + 1);
      if (port.empty()) return false;
    }
  }
  if (!(v6 ? IsV6Address(host) : IsHostName(host))) return false;
  if (!port.empty()) {
    const std::optional<std::uint16_t> number = PortNumber(port);
    if (!number) return false;
    entry.port = *number;
  }
  entry.host = std::string(host);
  return true;
}

// A WebSocket's path: '/' and then the characters a path may hold unescaped, nothing that
// starts a query or a fragment.
bool IsPath(std::string_view text) {
  if (text.empty() || text.front() != '/' || text.size() > kMaxPath) return false;
  for (char c : text) {
    if (!IsAsciiAlnum(c) && std::strchr("/-._~", c) == nullptr) return false;
  }
  return true;
}

// A bad entry as a message may repeat it: printable ASCII, anything else as '?', cut short.
std::string Shown(std::string_view text) {
  std::string shown;
  for (char c : text.substr(0, kShownBytes)) shown += c >= 0x20 && c <= 0x7E ? c : '?';
  if (text.size() > kShownBytes) shown += "...";
  return "'" + shown + "'";
}

// Adds one entry to the list, or sets its error; `where` names the entry's place for it.
bool AddEntry(BrokerList& list, std::string_view text, const std::string& where) {
  if (list.brokers.size() == kMaxBrokers) {
    list.error = where + ": la lista tiene mas de " + std::to_string(kMaxBrokers) + " brokers.";
    return false;
  }
  const std::optional<BrokerEntry> entry = ParseBrokerAddress(text);
  if (!entry) {
    list.error = where + ": " + Shown(text) + " no es una direccion de broker.";
    return false;
  }
  list.brokers.push_back(*entry);
  return true;
}

BrokerList Failed(BrokerList list) {
  list.brokers.clear();
  return list;
}

BrokerList EmptyOr(BrokerList list) {
  if (list.error.empty() && list.brokers.empty()) {
    list.error = list.source + ": la lista no tiene ningun broker.";
  }
  return list;
}

constexpr bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The whole file, if it is there and not larger than the limit: nullopt with errno when it
// cannot be read (ENOENT when it is not there, EFBIG when too large).
std::optional<std::string> ReadWhole(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int error = errno;
      close(fd);
      errno = error;
      return std::nullopt;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > kMaxBrokerFileBytes) {
      close(fd);
      errno = EFBIG;
      return std::nullopt;
    }
  }
  close(fd);
  return text;
}

}  // namespace

bool ReadHostAndPort(std::string_view text, std::string& host, std::uint16_t& port) {
  BrokerEntry entry;
  entry.port = port;
  if (text.size() > kMaxBrokerAddressBytes || !ReadAuthority(text, true, entry)) return false;
  host = entry.host;
  port = entry.port;
  return true;
}

std::uint16_t DefaultBrokerPort(BrokerScheme scheme) {
  switch (scheme) {
    case BrokerScheme::kMqtt:
      return 1883;
    case BrokerScheme::kMqtts:
      return 8883;
    case BrokerScheme::kWs:
      return 80;
    case BrokerScheme::kWss:
      return 443;
  }
  return 1883;
}

std::optional<BrokerEntry> ParseBrokerAddress(std::string_view text) {
  if (text.empty() || text.size() > kMaxBrokerAddressBytes) return std::nullopt;
  BrokerEntry entry;
  const SchemeName* scheme = nullptr;
  for (const SchemeName& known : kSchemes) {
    if (text.substr(0, known.prefix.size()) == known.prefix) scheme = &known;
  }
  if (scheme == nullptr) {
    // No scheme: MQTT in the clear, as a broker was always named; nothing a URL would add.
    if (text.find_first_of("/@?#") != std::string_view::npos) return std::nullopt;
    if (!ReadAuthority(text, true, entry)) return std::nullopt;
    return entry;
  }
  entry.scheme = scheme->scheme;
  entry.port = DefaultBrokerPort(entry.scheme);
  const std::string_view rest = text.substr(scheme->prefix.size());
  const std::size_t slash = rest.find('/');
  const std::string_view authority = rest.substr(0, slash);
  const std::string_view path =
      slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  if (authority.find_first_of("@?#") != std::string_view::npos) return std::nullopt;
  if (!ReadAuthority(authority, false, entry)) return std::nullopt;
  if (BrokerOverTcp(entry)) {
    if (!path.empty() && path != "/") return std::nullopt;
  } else {
    if (!path.empty() && !IsPath(path)) return std::nullopt;
    entry.path = path.empty() ? "/" : std::string(path);
  }
  return entry;
}

std::string BrokerAddressText(const BrokerEntry& entry) {
  const std::string host =
      entry.host.find(':') != std::string::npos ? "[" + entry.host + "]" : entry.host;
  const bool plain = entry.scheme == BrokerScheme::kMqtt;
  std::string text;
  for (const SchemeName& known : kSchemes) {
    if (!plain && known.scheme == entry.scheme) text = known.prefix;
  }
  text += host;
  if (!plain || entry.port != DefaultBrokerPort(entry.scheme)) {
    text += ":" + std::to_string(entry.port);
  }
  if (!BrokerOverTcp(entry) && entry.path != "/") text += entry.path;
  return text;
}

bool BrokerUsesTls(const BrokerEntry& entry) {
  return entry.scheme == BrokerScheme::kMqtts || entry.scheme == BrokerScheme::kWss;
}

bool BrokerOverTcp(const BrokerEntry& entry) {
  return entry.scheme == BrokerScheme::kMqtt || entry.scheme == BrokerScheme::kMqtts;
}

std::vector<BrokerEntry> BuiltInBrokers() {
  // Three operators, each running a broker open to anyone with MQTT over TLS on a certificate
  // that the system's CA store verifies (test.mosquitto.org's on 8886: its 8883 is signed by a
  // CA of its own). The commercial ones first: the project's own test server is often busy.
  return {
      {BrokerScheme::kMqtts, "broker.emqx.io", 8883, ""},
      {BrokerScheme::kMqtts, "broker.hivemq.com", 8883, ""},
      {BrokerScheme::kMqtts, "test.mosquitto.org", 8886, ""},
  };
}

BrokerList ReadBrokerFile(std::string_view text, const std::string& source) {
  BrokerList list;
  list.source = source;
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = Trimmed(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    if (line.empty() || line.front() == '#') continue;
    if (!AddEntry(list, line, source + ", linea " + std::to_string(number))) return Failed(list);
  }
  return EmptyOr(list);
}

BrokerList ReadBrokerVariable(std::string_view text, const std::string& source) {
  BrokerList list;
  list.source = source;
  for (;;) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    if (text.empty()) break;
    std::size_t end = 0;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    if (!AddEntry(list, text.substr(0, end), source)) return Failed(list);
    text.remove_prefix(end);
  }
  return EmptyOr(list);
}

BrokerList LoadBrokerList(const char* brokersVariable, const char* xdgConfigHome,
                          const char* home) {
  if (brokersVariable != nullptr && !Trimmed(brokersVariable).empty()) {
    return ReadBrokerVariable(brokersVariable, "MARZABELQUINTOR_BROKERS");
  }
  std::string folder;
  if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/') {
    folder = xdgConfigHome;
  } else if (home != nullptr && home[0] == '/') {
    folder = std::string(home) + "/.config";
  }
  BrokerList list;
  if (!folder.empty()) {
    const std::string path = folder + "/marzabelquintor/brokers";
    if (const std::optional<std::string> text = ReadWhole(path)) return ReadBrokerFile(*text, path);
    if (errno != ENOENT && errno != ENOTDIR) {
      list.source = path;
      list.error = path + ": " +
                   (errno == EFBIG    ? "ocupa mas de " + std::to_string(kMaxBrokerFileBytes) +
                                         " bytes."
                    : errno == EACCES ? std::string("no hay permiso para leerlo.")
                                      : "no se puede leer (" + std::string(strerror(errno)) + ").");
      return list;
    }
  }
  list.brokers = BuiltInBrokers();
  return list;
}
