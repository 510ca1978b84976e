// Marzabelquintor in a web page: the page's script has filled the data folder from the browser's
// storage before this starts; the game runs on the page's canvas until it is left. The page's
// address may ask for a match through a relay: the script then hands over "--host" or "--join"
// with "--relay BROKER:PORT", as the terminal edition takes them, and the socket to that broker
// is a WebSocket to the address's relay.
#include "frontend/options.h"
#include "frontend/program.h"
#include "match/network_match.h"
#include "scores/high_scores.h"
#include "web/page_backend.h"

int main(int argc, char** argv) {
  const ParsedOptions parsed = ParseOptions(argc, argv, Edition::kTerminal);
  const Options& options = parsed.options;
  // A page has no terminal to leave a report on: a failed Puntos.dat is told on its screen.
  ShowFileFailuresOnScreen(true);
  if (!parsed.error.empty() || !options.relay || (!options.host && !options.join)) {
    RunGame(PageBackend::Start());
    return 0;
  }
  NetworkPlan plan;
  plan.host = options.host;
  plan.relay = true;
  plan.brokers = {{options.relayHost, options.relayPort}};
  RunGame(PageBackend::Start(), [&plan] { PlayNetworkMatch(plan); });
}
