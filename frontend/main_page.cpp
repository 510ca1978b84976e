// Marzabelquintor in a web page: the page's script has filled the data folder from the browser's
// storage before this starts; the game runs on the page's canvas until it is left. The page's
// address may ask for a match through a relay: the script then hands over "--host" or "--join"
// with "--relay BROKER:PORT", as the terminal edition takes them, or "--relay" alone and its
// public brokers in the environment; each socket to a broker is a WebSocket to that broker's URL.
// The sealing's library comes only then, after the first frame: a page that plays alone never
// loads it.
#include <cstdlib>
#include <string_view>

#include "console/console.h"
#include "frontend/options.h"
#include "frontend/program.h"
#include "match/message_screens.h"
#include "match/network_match.h"
#include "net/broker_list.h"
#include "scores/high_scores.h"
#include "web/page_backend.h"

namespace {

constexpr std::string_view kLoading = "Cargando el cifrado de la partida por red...";
constexpr int kLoadingRow = 25;
constexpr int kLoadingColor = 7;  // light grey on black, the console's own

// Says on the game's screen that the sealing's library is coming, and waits for it; without it
// (no network, or the site lacks it) says that network play needs one. True when it is there.
bool LoadSealing() {
  ConsoleSetForeground(kLoadingColor);
  ConsoleSetBackground(0);
  ConsoleClear();
  ConsoleGoto(static_cast<int>(kConsoleColumns - kLoading.size()) / 2 + 1, kLoadingRow);
  ConsoleWrite(kLoading);
  ConsoleDelay(1);  // shows it: the loading itself does not wait through the console
  if (PageLoadSodium()) return true;
  ShowMessageBox({"La partida por red necesita conexi\xA2n a la red: no se pudo cargar",
                  "su cifrado (libsodium-sumo.js).", "Pulse una tecla para jugar sin red."});
  return false;
}

}  // namespace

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
  if (options.relayHost.empty()) {
    // --relay alone: the page's brokers (web/address.js), handed over in the environment, in the
    // order they are tried; the page opens each at its own WebSocket URL.
    const char* list = std::getenv("MARZABELQUINTOR_BROKERS");
    for (const BrokerEntry& entry :
         ReadBrokerVariable(list != nullptr ? list : "", "la pagina").brokers) {
      plan.brokers.push_back({entry.host, entry.port});
    }
  } else {
    plan.brokers = {{options.relayHost, options.relayPort}};
  }
  RunGame(PageBackend::Start(), [&plan] {
    if (LoadSealing()) PlayNetworkMatch(plan);
  });
}
