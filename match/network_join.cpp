#include "match/network_join.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/screen_buffer.h"
#include "match/message_screens.h"
#include "match/network_session.h"
#include "net/fair_play.h"
#include "net/handshake.h"
#include "net/local_addresses.h"
#include "net/protocol.h"

namespace {

constexpr int kPromptRow = 50;
// The most of a broker's or a host's name the prompt row shows (a box shows the whole of it).
constexpr std::size_t kPromptNameBytes = 30;
constexpr int kWatchIntervalMs = 1000;

// The last line of a box that ends the network's part.
constexpr std::string_view kBackToMenu = "Pulse una tecla para volver al menu.";

// Drops the keys typed while the screen waited for something else; Esc among them is noted.
bool EscapeTyped() {
  bool escape = false;
  while (ConsoleKeyWaiting()) escape = ConsoleReadKey() == Key::kEscape || escape;
  return escape;
}

// A broker as given, printable characters only, with its port when it is not MQTT's own, and
// mqtts:// before it over TLS: a player who typed the wrong one can see it. A box shows the
// whole name, wrapped; the prompt row only its first `most` characters.
std::string BrokerShown(const BrokerAddress& broker, std::size_t most = std::string::npos) {
  std::string name;
  for (char c : broker.host)
    if (c >= 0x20 && c <= 0x7E && name.size() < most) name += c;
  if (name.find(':') != std::string::npos) name = "[" + name + "]";
  if (broker.tls || broker.port != kDefaultBrokerPort) name += ":" + std::to_string(broker.port);
  return broker.tls ? "mqtts://" + name : name;
}

// `where`: the port, or the broker, the host waits on.
void DrawHostScreen(const std::string& where, const std::string& code, int wrongCodes) {
  SetColor(MakeColor(0, 0));
  ConsoleClear();
  const std::string portLine = "Esperando a un rival " + where + ".";
  const std::string codeLine = "Codigo de la partida: " + ShowMatchCode(code);
  const std::string wrongLine =
      wrongCodes == 0 ? std::string() : "Codigos equivocados: " + std::to_string(wrongCodes) + ".";
  SetColor(MakeColor(14, 1));
  // Fifty columns, wider for a long broker's name, in the middle of the screen.
  const std::string_view lines[] = {portLine, "",        "Diga este codigo a su rival:", codeLine,
                                    "",       wrongLine, "Esc: volver al menu."};
  DrawTextBox(19, 50, false, lines);
  ConsoleGoto(1, kPromptRow);
  // Line mode says the box when it changes, not at every redraw of the wait.
  static std::string said;
  std::string now;
  for (std::string_view line : lines) now += std::string(line) + "\n";
  if (now == said) return;
  said = now;
  for (std::string_view line : lines)
    if (!line.empty()) ConsoleSay(line);
}

// What the rival on the same network types to join this host: --join with each of this
// machine's addresses (and the port when it is not the usual one).
std::vector<std::string> JoinLines(std::uint16_t port) {
  const std::string suffix = port == NetworkPlan{}.port ? "" : ":" + std::to_string(port);
  std::vector<std::string> lines{"Su rival se une con (en la misma red):"};
  const std::vector<std::string> addresses = LocalAddresses();
  for (const std::string& address : addresses) {
    lines.push_back("  marzabelquintor --join " +
                    (address.find(':') != std::string::npos
                         ? "[" + address + "]" + (suffix.empty() ? "" : suffix)
                         : address + suffix));
  }
  if (addresses.empty()) lines.push_back("  marzabelquintor --join localhost" + suffix);
  return lines;
}

// The join lines under the host's box, from row 30, in light grey, each starting where the
// first starts so that the commands line up.
void DrawJoinLines(const std::vector<std::string>& lines) {
  std::size_t width = 0;
  for (const std::string& line : lines) width = std::max(width, line.size());
  const int left = static_cast<int>(kConsoleColumns - std::min<std::size_t>(width, 80)) / 2 + 1;
  SetColor(MakeColor(7, 0));
  int row = 30;
  for (const std::string& line : lines) {
    ConsoleGoto(left, row++);
    ConsoleWrite(line.substr(0, kConsoleColumns - left + 1));
  }
  ConsoleGoto(1, kPromptRow);
}

// What `take` gives once the link has it, within the reply limit, the keyboard heard meanwhile;
// nothing if none comes.
template <typename Taken>
std::optional<Taken> WaitOnLink(Link& link, std::optional<Taken> (*take)(Link&)) {
  const long deadline = MonotonicMs() + link.limits.replyMs;
  for (;;) {
    ServiceLink(link);
    if (std::optional<Taken> taken = take(link)) return taken;
    const long left = deadline - MonotonicMs();
    if (link.fault != LinkFault::kNone || left <= 0) return std::nullopt;
    ConsoleWaitFor(link.fd.Get(), POLLIN, static_cast<int>(left));
  }
}

// The next frame of the exchange on a new connection.
std::optional<Payload> NextFrame(Link& link) { return WaitOnLink(link, TakeFrame); }

// The first line on a link just sealed.
std::optional<Message> FirstLine(Link& link) { return WaitOnLink(link, TakeMessage); }

// Listens on the plan's port: the socket, or none after saying why not.
Descriptor Listen(const NetworkPlan& plan) {
  Descriptor listener(ListenOnPort(plan.port));
  if (!listener.IsOpen()) {
    const std::string port = std::to_string(plan.port);
    ShowMessageBox({"No se puede esperar a un rival en el puerto " + port + ":",
                    errno == EADDRINUSE ? "otro programa ya lo esta usando."
                    : errno == EACCES   ? "no hay permiso para usarlo."
                                        : "el sistema no lo permite.",
                    kBackToMenu});
  }
  return listener;
}

// Reads a connection's answer, if it has come and was not read yet.
void Hear(Knock& knock) {
  if (!knock.link.frames.empty()) return;
  ServiceLink(knock.link);
}

// The welcome of a rival with the right code, on the link just sealed: the first line says the
// version. The session's secret is the exchange's resume key, never sent.
std::optional<Joined> Welcome(Link link, Descriptor listener) {
  Message welcome = OfKind(MessageKind::kWelcome);
  welcome.digest = NewSalt();
  if (!SendMessage(link, welcome)) return std::nullopt;
  Joined joined;
  joined.secret = ResumeSecret(link);
  joined.transport = TcpTransport(std::move(link), std::move(listener), {}, true);
  return joined;
}

// The relay's limits for a session on top: the relay gives up only after the session's own wait
// for the rival's return has run out, so that the notice's countdown is the one that ends it.
RelayLimits RelayLimitsFor(const NetworkPlan& plan) {
  RelayLimits limits = plan.relayLimits;
  limits.giveUpMs = std::max(limits.giveUpMs, limits.silenceMs + plan.session.resumeMs + 1000);
  return limits;
}

// Why a broker could not carry the match, as a box's line says it.
std::string RelayFaultText(const RelayLink& relay) {
  const Fault fault = FaultOf(RelayFaultOf(relay));
  if (fault == Fault::kCertificate) return RelayCertificateText(relay);
  return std::string(BrokerFaultText(fault));
}

// A broker that gave no answer in time, as a box's line says it.
std::string NoAnswerText() { return std::string(BrokerFaultText(Fault::kTimedOut)); }

// One broker of the plan that could not carry the match, and why.
struct BrokerTried {
  std::string shown;  // BrokerShown
  std::string why;    // RelayFaultText
};

// Says why the brokers cannot carry the match, naming each with its own reason.
void ShowBrokersTried(const std::vector<BrokerTried>& tried) {
  std::vector<std::string> lines{tried.size() == 1
                                     ? "No se pudo jugar a traves del servidor de mensajes"
                                     : "No se pudo jugar a traves de ningun servidor de mensajes:"};
  for (const BrokerTried& broker : tried) {
    lines.push_back(broker.shown + ":");
    lines.push_back((tried.size() == 1 ? "" : "  ") + broker.why);
  }
  lines.emplace_back(kBackToMenu);
  ShowMessageLines(lines);
}

// The plan's list could not be read: the box says where and why.
bool BrokerListUnusable(const NetworkPlan& plan) {
  if (plan.brokerListError.empty()) return false;
  // The error names its source before ": ", on a line of its own; a long path keeps its end.
  constexpr std::size_t kLongest = 70;
  const std::string& error = plan.brokerListError;
  const std::size_t colon = error.find(": ");
  std::string where = error.substr(0, colon == std::string::npos ? 0 : colon + 1);
  if (where.size() > kLongest) where = "..." + where.substr(where.size() - kLongest + 3);
  std::string what = colon == std::string::npos ? error : error.substr(colon + 2);
  if (what.size() > kLongest) what.resize(kLongest);
  ShowMessageLines({"No se puede usar la lista de servidores de mensajes:", where, what,
                    std::string(kBackToMenu)});
  return true;
}

// Waits, the keyboard heard, for the relay to do its next duty; true when the player gave up.
bool WaitOnRelay(RelayLink& relay) {
  ConsoleWaitFor(RelayFd(relay), RelayEvents(relay),
                 std::clamp(RelayMillisecondsToNextDuty(relay) + 1, 1, kWatchIntervalMs));
  const bool escape = EscapeTyped();
  ServiceRelay(relay);
  return escape;
}

// Whether the relay has reached its broker: the broker answered, and the meeting is under way
// or done.
bool Reached(const RelayLink& relay) {
  const RelayPhase phase = RelayPhaseOf(relay);
  return phase == RelayPhase::kMeeting || phase == RelayPhase::kOpen;
}

// A broker that has not answered within this long gives its turn to the next of the list.
int BrokerTryMs(const NetworkPlan& plan) {
  return plan.brokers.size() > 1 ? plan.brokerTryMs : plan.relayLimits.replyMs;
}

// The host's side through a broker: each of the plan's brokers tried in turn until one answers
// (the screen names the one being tried; the code stays the same, so that a code told already
// stays good), a new code drawn while its topics are in use, and the rival that proves it
// welcomed with the session's secret.
std::optional<Joined> HostThroughRelay(const NetworkPlan& plan) {
  std::vector<BrokerTried> tried;
  std::string code = NewMatchCode();
  const CodeWiper wiper{code};
  for (const BrokerAddress& broker : plan.brokers) {
    RelayLink relay = OpenRelay(broker, Side::kHost, code, RelayLimitsFor(plan));
    const long giveUpMs = MonotonicMs() + BrokerTryMs(plan);
    bool reached = false;
    for (;;) {
      DrawHostScreen("a traves de " + BrokerShown(broker), code, 0);
      if (WaitOnRelay(relay)) {
        CloseRelay(relay, 0);
        return std::nullopt;
      }
      const Fault fault = FaultOf(RelayFaultOf(relay));
      reached = reached || Reached(relay);
      if (!reached && (fault != Fault::kNone || MonotonicMs() >= giveUpMs)) {
        // This broker does not answer: the next one may.
        tried.push_back(
            {BrokerShown(broker), fault == Fault::kNone ? NoAnswerText() : RelayFaultText(relay)});
        CloseRelay(relay, 0);
        break;
      }
      if (fault == Fault::kNewCode) {
        code = NewMatchCode();
        relay = OpenRelay(broker, Side::kHost, code, RelayLimitsFor(plan));
      } else if (fault != Fault::kNone) {
        ShowBrokersTried({{BrokerShown(broker), RelayFaultText(relay)}});
        return std::nullopt;
      } else if (RelayPhaseOf(relay) == RelayPhase::kOpen) {
        Message welcome = OfKind(MessageKind::kWelcome);
        welcome.digest = NewSalt();
        std::string line = FormatMessage(welcome);
        line.pop_back();
        if (!SendRelayLine(relay, line)) continue;
        Joined joined;
        joined.transport = RelayTransport(std::move(relay), true, plan.limits);
        joined.secret = welcome.digest;
        return joined;
      }
    }
  }
  ShowBrokersTried(tried);
  return std::nullopt;
}

// One of the joiner's searches: a link to one broker of the plan.
struct Search {
  const BrokerAddress* broker = nullptr;
  RelayLink relay;
  bool ended = false;  // given up: a fault, or no answer in time
  bool reached = false;
};

// Waits, the keyboard heard, for the next duty of any search under way; true when the player
// gave up.
bool WaitOnSearches(std::vector<Search>& searches) {
  // With one search its descriptor is watched; with several each is looked at often.
  int fd = -1;
  short events = 0;
  int waitMs = kWatchIntervalMs;
  int live = 0;
  for (Search& search : searches) {
    if (search.ended) continue;
    ++live;
    fd = RelayFd(search.relay);
    events = RelayEvents(search.relay);
    waitMs = std::min(waitMs, RelayMillisecondsToNextDuty(search.relay) + 1);
  }
  if (live > 1) {
    fd = -1;
    waitMs = std::min(waitMs, kKnockPollMs / 5);
  }
  ConsoleWaitFor(fd, events, std::clamp(waitMs, 1, kWatchIntervalMs));
  const bool escape = EscapeTyped();
  for (Search& search : searches) {
    if (!search.ended) ServiceRelay(search.relay);
  }
  return escape;
}

void CloseSearches(std::vector<Search>& searches) {
  for (Search& search : searches) {
    if (!search.ended) CloseRelay(search.relay, 0);
    search.ended = true;
  }
}

// The joiner's side through a broker, once the code is typed: every broker of the plan searched
// at once for the host's offer, the first whose host welcomes this program carrying the match.
// None after a fault said on the screen; a wrong code (no host offers it on any broker that
// answered, or the host refused it) is said on the prompt row and the code asked again
// (`retry`).
std::optional<Joined> JoinThroughRelay(const NetworkPlan& plan, const std::string& code,
                                       bool& retry) {
  retry = false;
  std::vector<Search> searches;
  for (const BrokerAddress& broker : plan.brokers) {
    searches.push_back({&broker, OpenRelay(broker, Side::kJoiner, code, RelayLimitsFor(plan))});
  }
  const long startMs = MonotonicMs();
  const long deadline = startMs + plan.relayLimits.replyMs + plan.relayLimits.offerWaitMs;
  std::vector<BrokerTried> tried;
  bool wrongCode = false;
  bool notConfirmed = false;  // a host answered and never confirmed: wrong, or interfered with
  for (;;) {
    if (WaitOnSearches(searches)) {
      CloseSearches(searches);
      return std::nullopt;
    }
    const long now = MonotonicMs();
    for (Search& search : searches) {
      if (search.ended) continue;
      RelayLink& relay = search.relay;
      const Fault fault = FaultOf(RelayFaultOf(relay));
      search.reached = search.reached || Reached(relay);
      if (fault == Fault::kWrongCode || fault == Fault::kNotConfirmed) {
        wrongCode = wrongCode || fault == Fault::kWrongCode;
        notConfirmed = notConfirmed || fault == Fault::kNotConfirmed;
        CloseRelay(relay, 0);
        search.ended = true;
      } else if (fault != Fault::kNone || (!search.reached && now - startMs > BrokerTryMs(plan))) {
        tried.push_back({BrokerShown(*search.broker),
                         fault == Fault::kNone ? NoAnswerText() : RelayFaultText(relay)});
        CloseRelay(relay, 0);
        search.ended = true;
      } else if (const std::optional<std::string> line = TakeRelayLine(relay)) {
        const std::optional<Message> welcome = ParseMessage(*line);
        if (welcome && welcome->kind == MessageKind::kWelcome &&
            welcome->version == kProtocolVersion) {
          Joined joined;
          joined.transport = RelayTransport(std::move(relay), false, plan.limits);
          joined.secret = welcome->digest;
          search.ended = true;
          CloseSearches(searches);
          return joined;
        }
        CloseSearches(searches);
        ShowMessageBox({welcome && welcome->kind == MessageKind::kWelcome
                            ? "El anfitrion usa otra version del juego."
                            : "El anfitrion no ha contestado como se esperaba.",
                        kBackToMenu});
        return std::nullopt;
      }
    }
    const bool allEnded =
        std::all_of(searches.begin(), searches.end(), [](const Search& s) { return s.ended; });
    if (allEnded && (wrongCode || notConfirmed)) {
      WriteStatus(kPromptRow,
                  notConfirmed ? "Codigo equivocado, o alguien se ha interpuesto. Pulse una tecla."
                               : "Codigo equivocado: ninguna partida lo espera. Pulse una tecla.");
      ConsoleReadKey();
      retry = true;
      return std::nullopt;
    }
    if (allEnded) {
      ShowBrokersTried(tried);
      return std::nullopt;
    }
    if (now > deadline + plan.relayLimits.replyMs) {
      CloseSearches(searches);
      ShowBrokersTried({{plan.brokers.size() == 1 ? BrokerShown(plan.brokers.front())
                                                  : std::string("Los servidores de mensajes"),
                         NoAnswerText()}});
      return std::nullopt;
    }
  }
}

}  // namespace

void UseBrokerList(NetworkPlan& plan, const BrokerList& list) {
  plan.brokers.clear();
  plan.brokerListError = list.error;
  for (const BrokerEntry& entry : list.brokers) {
    if (BrokerOverTcp(entry))
      plan.brokers.push_back({entry.host, entry.port, BrokerUsesTls(entry)});
  }
  if (plan.brokerListError.empty() && plan.brokers.empty()) {
    plan.brokerListError = list.source +
                           ": ningun broker de la lista habla MQTT por TCP (ws:// y "
                           "wss:// son para la pagina).";
  }
}

// Several connections are heard at once, so that silent ones cannot keep the rival out, and
// their codes are judged one at a time in the order they came, the right one too: the pause
// after a wrong code holds every answer, so that a code is never told wrong by a welcome that
// did not come at once, and the code on the screen stays good however many wrong ones come.
std::optional<Joined> WaitForRival(const NetworkPlan& plan) {
  if (plan.relay) return BrokerListUnusable(plan) ? std::nullopt : HostThroughRelay(plan);
  Descriptor listener = Listen(plan);
  if (!listener.IsOpen()) return std::nullopt;
  std::string code = NewMatchCode();
  const CodeWiper wiper{code};
  const std::vector<std::string> joins = JoinLines(plan.port);
  bool joinsSaid = false;  // line mode says them once, after the box
  int wrongCodes = 0;
  long nextAnswerMs = 0;
  std::vector<Knock> knocks;  // in the order they came
  for (;;) {
    DrawHostScreen("en el puerto " + std::to_string(plan.port), code, wrongCodes);
    DrawJoinLines(joins);
    for (const std::string& line : joins)
      if (!joinsSaid) ConsoleSay(line);
    joinsSaid = true;
    // The port is watched only while there is room: a queue of connections that cannot be taken
    // yet would end every wait at once.
    ConsoleWaitFor(knocks.size() < kMaxKnocks ? listener.Get() : -1, POLLIN,
                   knocks.empty() ? kWatchIntervalMs : kKnockPollMs);
    if (EscapeTyped()) return std::nullopt;
    const long now = MonotonicMs();
    TakeKnocks(listener, knocks, plan.limits, now);
    bool judged = false;  // one code at most is judged each time round
    for (std::size_t i = 0; i < knocks.size();) {
      Knock& knock = knocks[i];
      // Each connection gets an offer of its own at once: a fresh session id and scalar.
      if (!knock.exchange) knock.exchange = OfferOnLink(knock.link, code);
      Hear(knock);
      const auto drop = [&] { knocks.erase(knocks.begin() + static_cast<std::ptrdiff_t>(i)); };
      if (knock.link.frames.empty()) {
        // Garbage, a hang-up or silence past the limit: closed with no answer.
        if (knock.link.fault != LinkFault::kNone || now - knock.cameMs >= plan.limits.replyMs) {
          drop();
        } else {
          ++i;
        }
        continue;
      }
      if (judged || now < nextAnswerMs) {
        ++i;  // an answer waits for its turn to be judged
        continue;
      }
      const Payload answer = *TakeFrame(knock.link);
      const Judgement judgement = JudgeAnswer(knock.link, *knock.exchange, answer);
      if (judgement == Judgement::kNotAnswer) {
        drop();  // no answer to our offer: closed unanswered
      } else if (judgement == Judgement::kAccepted) {
        Link link = std::move(knock.link);
        knocks.clear();  // the others are closed unanswered
        if (std::optional<Joined> joined = Welcome(std::move(link), std::move(listener))) {
          return joined;
        }
        listener = Listen(plan);  // the rival went at once: wait for another
        if (!listener.IsOpen()) return std::nullopt;
        break;
      } else {
        judged = true;
        drop();
        ++wrongCodes;
        nextAnswerMs = now + WrongCodePauseMs(plan.limits.wrongCodePauseMs, wrongCodes);
      }
    }
  }
}

namespace {

// Waits, the keyboard heard, until `fd` is ready for `events` or the clock reaches `until`; true
// when it is ready.
bool WaitUntilReady(int fd, short events, long until) {
  for (;;) {
    pollfd ready{fd, events, 0};
    if (poll(&ready, 1, 0) > 0) return true;
    const long left = until - MonotonicMs();
    if (left <= 0) return false;
    ConsoleWaitFor(fd, events, static_cast<int>(left));
  }
}

// Connects to the host within the reply limit: the descriptor, or none after saying why not. A
// name with several addresses (IPv6 and IPv4, say) has them tried in turn, each given an equal
// share of the time left, so that one that never answers leaves time for the next.
Descriptor Connect(const NetworkPlan& plan) {
  const long deadline = MonotonicMs() + plan.limits.replyMs;
  // The name is looked up on a thread of its own, the keyboard heard meanwhile (Ctrl+C ends the
  // program, as anywhere), within the same limit.
  Lookup lookup = StartLookup(plan.joinHost, plan.port);
  ConnectAttempt attempt;
  if (LookupFd(lookup) >= 0 && !WaitUntilReady(LookupFd(lookup), POLLIN, deadline)) {
    AbandonLookup(lookup);
    attempt.status = ConnectStatus::kLookupTimedOut;
  } else {
    attempt = FinishLookup(lookup);
  }
  const auto shareEnd = [&] {
    const long now = MonotonicMs();
    return now + (deadline - now) / static_cast<long>(attempt.untried.size() + 1);
  };
  while (attempt.status == ConnectStatus::kInProgress) {
    FinishConnect(attempt, !WaitUntilReady(attempt.fd.Get(), POLLOUT, shareEnd()));
  }
  if (attempt.status == ConnectStatus::kConnected) return std::move(attempt.fd);
  ShowMessageBox({"No se pudo conectar con el anfitrion:", HostFaultText(FaultOf(attempt.status)),
                  kBackToMenu});
  return Descriptor();
}

}  // namespace

std::optional<Joined> JoinRival(const NetworkPlan& plan) {
  if (plan.relay && BrokerListUnusable(plan)) return std::nullopt;
  for (;;) {
    SetColor(MakeColor(0, 0));
    ConsoleClear();
    WriteStatus(kPromptRow, "Meta el codigo de la partida (9 cifras; nada: volver al menu): ");
    std::string typed = ConsoleReadLine(kReadLineLimit);
    const CodeWiper typedWiper{typed};
    if (typed.empty()) return std::nullopt;
    std::optional<std::string> read = ReadMatchCode(typed);
    if (!read) {
      WriteStatus(kPromptRow, "El codigo son 9 cifras, como 472 483 920. Pulse una tecla.");
      ConsoleReadKey();
      continue;
    }
    std::string& code = *read;
    const CodeWiper codeWiper{code};
    if (plan.relay) {
      WriteStatus(kPromptRow, "Buscando la partida en " +
                                  (plan.brokers.size() == 1 ? BrokerShown(plan.brokers.front(), kPromptNameBytes)
                                                            : std::string("los servidores")) +
                                  "... (Esc: volver)");
      bool retry = false;
      std::optional<Joined> joined = JoinThroughRelay(plan, code, retry);
      if (joined || !retry) return joined;
      continue;
    }
    WriteStatus(kPromptRow, "Conectando con ");
    ConsoleWriteGlyphs(std::string_view(plan.joinHost).substr(0, kPromptNameBytes));
    ConsoleWrite("...");
    ConsoleSay("Conectando con " + plan.joinHost + "...");
    Descriptor fd = Connect(plan);
    if (!fd.IsOpen()) return std::nullopt;
    // The host offers, the joiner answers with the code, the host confirms or refuses; then the
    // first sealed line is the host's welcome.
    Link link = OpenLink(std::move(fd), plan.limits);
    std::optional<Message> reply;
    ConfirmCheck check = ConfirmCheck::kNeither;
    const std::optional<Payload> offer = NextFrame(link);
    std::optional<JoinerExchange> joining = offer ? AnswerOnLink(link, code, *offer) : std::nullopt;
    const std::optional<Payload> answer = joining ? NextFrame(link) : std::nullopt;
    if (answer) check = TakeReply(link, *joining, *answer);
    if (check == ConfirmCheck::kConfirmed) reply = FirstLine(link);
    if (reply && reply->kind == MessageKind::kWelcome && reply->version == kProtocolVersion) {
      Joined joined;
      joined.secret = ResumeSecret(link);
      joined.transport =
          TcpTransport(std::move(link), Descriptor(), {plan.joinHost, plan.port}, false);
      return joined;
    }
    const Fault fault = FaultOf(link.fault);
    link.fd.Reset();
    if (check == ConfirmCheck::kRefused) {
      WriteStatus(kPromptRow, "Codigo equivocado: el anfitrion no lo reconoce. Pulse una tecla.");
      ConsoleReadKey();
      continue;
    }
    const std::string silent = "El anfitrion no ha contestado en " +
                               std::to_string(plan.limits.replyMs / 1000) + " segundos.";
    const bool otherVersion = reply && reply->kind == MessageKind::kWelcome;
    const bool answered = offer && (!joining || answer);
    ShowMessageBox({otherVersion ? "El anfitrion usa otra version del juego."
                    : fault == Fault::kClosed || fault == Fault::kReset
                        ? "El anfitrion ha cortado la conexion sin contestar."
                    : !answered && fault == Fault::kNone
                        ? std::string_view(silent)
                        : "El anfitrion no ha contestado como se esperaba.",
                    kBackToMenu});
    return std::nullopt;
  }
}
