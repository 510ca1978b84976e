// The one reason the screens are given for a network match that could not start or had to stop,
// whichever transport carried it: the TCP link's faults, the relay's and a failed connection all
// come to a `Fault`, and each fault has its texts here.
#pragma once

#include <cstdint>
#include <string_view>

#include "net/connection.h"
#include "net/relay.h"
#include "net/resolver.h"
#include "net/transport.h"

enum class Fault : std::uint8_t {
  kNone,
  // The match under way ends (FaultText says each).
  kClosed,  // the rival's program ended or died
  kSilent,
  kOverlong,
  kMalformed,
  kFlooded,
  kSendFailed,
  kOutOfOrder,
  kRepeatedShot,
  kLeft,
  kAnswersDoNotFit,
  kNotBack,  // the link was lost and not resumed in time
  // The host or the broker could not be reached (HostFaultText and BrokerFaultText say each).
  kReset,           // the network broke the link
  kNoSuchName,      // the name is not known
  kRefused,         // nothing listens there, or it refused the connection
  kTimedOut,        // no answer in time
  kUnreachable,     // no route, or any other failure to reach it
  kLookupTimedOut,  // the name server did not answer in time
  kBrokerClosed,    // the broker closed the link, or could not be had again in time
  kNotMqtt,         // what answers on the broker's port speaks no MQTT
  kTlsRefused,      // no TLS on the broker's port, or none in common
  kCertificate,     // the broker's certificate did not verify (RelayCertificateText says why)
  // The meeting did not happen.
  kWrongCode,     // no host offers this code
  kNotConfirmed,  // the host's confirmation did not come: a wrong code, or someone interfered
  kNewCode,       // the code's meeting place is in use by another host
};

// The TCP link's fault, the relay's, and a connection's failure, as the screens take them.
Fault FaultOf(LinkFault fault);
Fault FaultOf(RelayFault fault);
Fault FaultOf(ConnectStatus status);
// What ends the match of the transport that carries it: the rival gone or flooding said as it
// is, a fault of the rival's link, and anything else a broker or a rival not back in time.
Fault FaultOf(const Transport& transport);

// What the player is told when the match ends on this fault: a whole sentence.
std::string_view FaultText(Fault fault);
// Why the host could not be reached, after "No se pudo conectar con el anfitrion:".
std::string_view HostFaultText(Fault fault);
// Why a broker could not carry the match, on the line after its name.
std::string_view BrokerFaultText(Fault fault);
