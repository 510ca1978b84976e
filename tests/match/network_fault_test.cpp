// The one fault type the screens see: every failure of either transport, or of a connection,
// comes to a fault that has something to say where it is shown.
#include "match/network_fault.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The faults that end a match under way, from the TCP link and through a broker, with what the
// box says: the rival's leaving reads the same whichever transport carried it.
TEST(NetworkFaultTest, EitherTransportsEndOfAMatchIsSaidTheSame) {
  struct Case {
    Fault fault;
    std::string_view said;
  };
  const Case cases[] = {
      {FaultOf(LinkFault::kClosed), "El rival se ha desconectado."},
      {FaultOf(RelayFault::kRivalGone), "El rival se ha desconectado."},
      {FaultOf(LinkFault::kFlooded),
       "El programa del rival ha enviado demasiados mensajes seguidos."},
      {FaultOf(RelayFault::kFlooded),
       "El programa del rival ha enviado demasiados mensajes seguidos."},
      {FaultOf(RelayFault::kDropped),
       "Se perdio la conexion con el rival y no ha vuelto a tiempo."},
      {FaultOf(LinkFault::kMalformed),
       "El programa del rival ha enviado un mensaje que no es valido."},
      {FaultOf(LinkFault::kReset), "No se ha podido enviar al rival: la conexion se ha roto."},
  };
  for (const Case& c : cases) EXPECT_EQ(FaultText(c.fault), c.said);
  for (int link = 1; link <= static_cast<int>(LinkFault::kSendFailed); ++link) {
    EXPECT_FALSE(FaultText(FaultOf(static_cast<LinkFault>(link))).empty()) << link;
  }
}

// Every way of failing to reach a host or a broker has its line in the box that says so (the
// certificate's is the relay's own text; a wrong or new code is said elsewhere), and a
// connection made or under way is no fault.
TEST(NetworkFaultTest, EveryFailureToReachHasItsLine) {
  EXPECT_EQ(FaultOf(ConnectStatus::kConnected), Fault::kNone);
  EXPECT_EQ(FaultOf(ConnectStatus::kInProgress), Fault::kNone);
  for (int status = static_cast<int>(ConnectStatus::kNoSuchHost);
       status <= static_cast<int>(ConnectStatus::kLookupTimedOut); ++status) {
    EXPECT_FALSE(HostFaultText(FaultOf(static_cast<ConnectStatus>(status))).empty()) << status;
  }
  EXPECT_EQ(HostFaultText(FaultOf(ConnectStatus::kRefused)),
            "el anfitrion ha rechazado la conexion.");
  for (int relay = 1; relay <= static_cast<int>(RelayFault::kCertificate); ++relay) {
    const Fault fault = FaultOf(static_cast<RelayFault>(relay));
    const bool saidElsewhere = fault == Fault::kWrongCode || fault == Fault::kNewCode ||
                               fault == Fault::kNotConfirmed || fault == Fault::kCertificate;
    EXPECT_NE(fault, Fault::kNone) << relay;
    EXPECT_EQ(BrokerFaultText(fault).empty(), saidElsewhere) << relay;
  }
  EXPECT_EQ(BrokerFaultText(FaultOf(RelayFault::kRefused)), "ha rechazado la conexion.");
}

}  // namespace
