// Marzabelquintor: reads the command line, then takes over the terminal and runs the game in it.
// --help, --version and a bad option are answered without the terminal. With --lector or --voz,
// or on a terminal that cannot draw the screens, the game runs in line mode instead.
#include <unistd.h>

#include <cstdlib>

#include "console/console_backend.h"
#include "console/curses_backend.h"
#include "console/line_backend.h"
#include "console/terminal_type.h"
#include "frontend/program.h"
#include "match/network_match.h"

namespace {

// The backend the options and the terminal ask for.
ConsoleBackend* StartBackend(const Options& options) {
  const bool terminal = isatty(STDIN_FILENO) != 0 && isatty(STDOUT_FILENO) != 0;
  if (options.lector || options.voz || (terminal && !TerminalCanDraw())) {
    LineOptions lines;
    lines.speech = options.voz;
    return LineBackend::Start(lines);
  }
  CursesOptions screen;
  screen.requestSize = !options.noResize;
  return CursesBackend::Start(screen);
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ReadCommandLine(argc, argv, Edition::kTerminal);
  if (!options.host && !options.join) RunGame(StartBackend(options));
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
  RunGame(StartBackend(options), [&plan] { PlayNetworkMatch(plan); });
}
