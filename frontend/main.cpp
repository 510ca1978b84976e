// Marzabelquintor: reads the command line, then takes over the terminal and runs the game in it.
// --help, --version and a bad option are answered without the terminal.
#include <cstdlib>

#include "console/curses_backend.h"
#include "frontend/program.h"
#include "match/network_match.h"

int main(int argc, char** argv) {
  const Options options = ReadCommandLine(argc, argv, Edition::kTerminal);
  CursesOptions terminal;
  terminal.requestSize = !options.noResize;
  if (!options.host && !options.join) RunGame(CursesBackend::Start(terminal));
  // A match over the network comes first; the title screen follows it as after any match.
  NetworkPlan plan;
  plan.host = options.host;
  plan.joinHost = options.joinHost;
  plan.port = options.port;
  plan.relay = options.relay;
  if (options.relay && options.relayHost.empty()) {
    UseBrokerList(plan, LoadBrokerList(std::getenv("MARZABELQUINTOR_BROKERS"),
                                       std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")));
  } else {
    plan.brokers = {{options.relayHost, options.relayPort, options.relayTls}};
  }
  RunGame(CursesBackend::Start(terminal), [&plan] { PlayNetworkMatch(plan); });
}
