/*
 * Turns the separate fault codes of the TCP link, the relay and a connection attempt into one
 * Fault, and gives the Spanish text for it. Callers first pass their own code, or the whole
 * transport, to a FaultOf overload, then hand the result to the text function that suits the
 * moment: a match ending, a host not reached or a broker that failed. The texts come from one
 * constant table indexed by the fault's own value, and its order is checked at compile time.
 */
#include "match/network_fault.h"

#include <array>
#include <cstddef>

namespace {

// A fault's texts: at the end of a match, about the host, about a broker; empty where it is
// never said so.
struct FaultTexts {
  Fault fault;
  std::string_view match;
  // Starts in lower case, as does `broker`, because the screen has already printed the beginning
  // of the sentence.
  std::string_view host;
  std::string_view broker;
};

// A new fault needs a row here at the same position as in the enumeration, even if its three texts
// are empty.
constexpr FaultTexts kTexts[] = {
    {Fault::kNone, "", "", ""},
    {Fault::kClosed, "El rival se ha desconectado.", "", "el rival ha terminado."},
    {Fault::kSilent, "El rival no da senales de vida desde hace demasiado tiempo.", "", ""},
    {Fault::kOverlong, "El programa del rival ha enviado un mensaje demasiado largo.", "", ""},
    {Fault::kMalformed, "El programa del rival ha enviado un mensaje que no es valido.", "", ""},
    {Fault::kFlooded, "El programa del rival ha enviado demasiados mensajes seguidos.", "",
     "han llegado demasiados mensajes seguidos."},
    {Fault::kSendFailed, "No se ha podido enviar al rival: la conexion se ha roto.", "", ""},
    {Fault::kOutOfOrder, "El programa del rival ha enviado un mensaje fuera de orden.", "", ""},
    {Fault::kRepeatedShot, "El programa del rival ha disparado sobre una casilla ya disparada.", "",
     ""},
    {Fault::kLeft, "El rival ha abandonado la partida.", "", ""},
    {Fault::kAnswersDoNotFit, "Sus respuestas no caben en ninguna flota.", "", ""},
    {Fault::kNotBack, "Se perdio la conexion con el rival y no ha vuelto a tiempo.", "",
     "se perdio la conexion con el rival."},
    {Fault::kReset, "No se ha podido enviar al rival: la conexion se ha roto.", "", ""},
    {Fault::kNoSuchName, "", "no existe ningun anfitrion con ese nombre.",
     "no existe ningun servidor con ese nombre."},
    {Fault::kRefused, "", "el anfitrion ha rechazado la conexion.", "ha rechazado la conexion."},
    {Fault::kTimedOut, "", "el anfitrion no contesta: se agoto el tiempo de espera.",
     "no contesta: se agoto el tiempo de espera."},
    {Fault::kUnreachable, "", "la red no lo permite (sin ruta o sin conexion).",
     "no se puede llegar a el (sin ruta o sin conexion)."},
    {Fault::kLookupTimedOut, "", "el servidor de nombres no ha contestado a tiempo.",
     "no contesta: se agoto el tiempo de espera."},
    {Fault::kBrokerClosed, "", "", "ha cerrado la conexion."},
    {Fault::kNotMqtt, "", "", "lo que contesta en ese puerto no es un servidor MQTT."},
    {Fault::kTlsRefused, "", "", "no habla TLS en ese puerto (o no una version segura)."},
    {Fault::kCertificate, "", "", ""},  // said by RelayCertificateText
    {Fault::kWrongCode, "", "", ""},
    {Fault::kNotConfirmed, "", "", ""},
    {Fault::kNewCode, "", "", ""},
};

// The table in the order of the enumeration, so that a fault is its own index.
constexpr bool InOrder() {
  for (std::size_t i = 0; i < std::size(kTexts); ++i)
    if (static_cast<std::size_t>(kTexts[i].fault) != i) return false;
  // The loop cannot notice rows missing at the end, so the size is compared too: kNewCode is 24,
  // so 25 rows are needed. This relies on kNewCode staying the last enumerator.
  return std::size(kTexts) == static_cast<std::size_t>(Fault::kNewCode) + 1;
}
static_assert(InOrder());

// The index is not checked, so `fault` must be one of the enumerators.
const FaultTexts& TextsOf(Fault fault) { return kTexts[static_cast<std::size_t>(fault)]; }

}  // namespace

Fault FaultOf(LinkFault fault) {
  switch (fault) {
    case LinkFault::kNone:
      return Fault::kNone;
    case LinkFault::kClosed:
      return Fault::kClosed;
    case LinkFault::kReset:
      return Fault::kReset;
    case LinkFault::kSilent:
      return Fault::kSilent;
    case LinkFault::kOverlong:
      return Fault::kOverlong;
    case LinkFault::kMalformed:
      return Fault::kMalformed;
    case LinkFault::kFlooded:
      return Fault::kFlooded;
    case LinkFault::kSendFailed:
      return Fault::kSendFailed;
  }
  // Reached only by a value outside the enumeration; it still counts as a fault, so it is not
  // taken for a working link.
  return Fault::kClosed;
}

Fault FaultOf(RelayFault fault) {
  switch (fault) {
    case RelayFault::kNone:
      return Fault::kNone;
    case RelayFault::kUnreachable:
      return Fault::kUnreachable;
    case RelayFault::kRefused:
      return Fault::kRefused;
    case RelayFault::kNoSuchName:
      return Fault::kNoSuchName;
    case RelayFault::kTimedOut:
      return Fault::kTimedOut;
    case RelayFault::kBrokerClosed:
      return Fault::kBrokerClosed;
    case RelayFault::kNotMqtt:
      return Fault::kNotMqtt;
    case RelayFault::kDropped:
      return Fault::kNotBack;
    // Shares kClosed with the TCP link, so a rival who leaves is described in the same words over
    // either transport.
    case RelayFault::kRivalGone:
      return Fault::kClosed;
    case RelayFault::kFlooded:
      return Fault::kFlooded;
    case RelayFault::kWrongCode:
      return Fault::kWrongCode;
    case RelayFault::kNewCode:
      return Fault::kNewCode;
    case RelayFault::kNotConfirmed:
      return Fault::kNotConfirmed;
    case RelayFault::kTlsRefused:
      return Fault::kTlsRefused;
    case RelayFault::kCertificate:
      return Fault::kCertificate;
  }
  return Fault::kUnreachable;
}

Fault FaultOf(ConnectStatus status) {
  switch (status) {
    // An attempt still under way has not failed, so it gives no fault either.
    case ConnectStatus::kConnected:
    case ConnectStatus::kInProgress:
      return Fault::kNone;
    case ConnectStatus::kNoSuchHost:
      return Fault::kNoSuchName;
    case ConnectStatus::kRefused:
      return Fault::kRefused;
    case ConnectStatus::kTimedOut:
      return Fault::kTimedOut;
    case ConnectStatus::kFailed:
      return Fault::kUnreachable;
    case ConnectStatus::kLookupTimedOut:
      return Fault::kLookupTimedOut;
  }
  return Fault::kUnreachable;
}

// The link's fault is looked at first and the relay's counts only when the link has none.
Fault FaultOf(const Transport& transport) {
  const Fault link = FaultOf(TransportLinkFault(transport));
  if (link != Fault::kNone) return link;
  const Fault relay = FaultOf(TransportRelayFault(transport));
  // The other relay faults have no match text: kRefused, for one, would end the match with an
  // empty message. They become kNotBack, which has one.
  const bool saidAsItIs =
      relay == Fault::kNone || relay == Fault::kClosed || relay == Fault::kFlooded;
  return saidAsItIs ? relay : Fault::kNotBack;
}

std::string_view FaultText(Fault fault) { return TextsOf(fault).match; }
// Filled only for the five faults that a failed ConnectStatus can become; empty for the rest.
std::string_view HostFaultText(Fault fault) { return TextsOf(fault).host; }
// Empty for kCertificate, so a caller has to test for that fault first and use
// RelayCertificateText, as well as handle the three meeting faults itself.
std::string_view BrokerFaultText(Fault fault) { return TextsOf(fault).broker; }
