#include "match/network_match.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "rules/random.h"
#include "scores/high_scores.h"
#include "tests/support/fake_rival.h"
#include "tests/support/fleet_keys.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/screen_test.h"

namespace {

std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

bool StartsWith(std::string_view text, std::string_view start) {
  return text.substr(0, start.size()) == start;
}

// The game joins a fake rival that hosts on a free loopback port in a thread of the test, and
// plays as a player would: at every wait it reads the console and types what the screen asks,
// firing at the rival's ships in order. Every box it meets is kept, in order.
class NetworkMatchTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    scratch_ = std::make_unique<ScratchDirectory>();
    LoadHighScores();
    freshFile_ = ReadBytes(kHighScoreFileName);
    SeedRandom(7);
    keys.onPresent = [this](const ConsoleModel&, long) { React(); };
  }
  void TearDown() override {
    keys.onPresent = nullptr;
    scratch_.reset();
    ScreenTest::TearDown();
  }

  // Plays against a fake rival hosting with `script`; gives how the rival's side ended.
  std::string Play(const FakeRivalScript& script, const LinkLimits& limits = {}) {
    const int listener = ListenOnPort(0);
    EXPECT_GE(listener, 0);
    std::string rivalEnd;
    rivalDone = false;
    std::thread rival([&] {
      rivalEnd = HostAsFakeRival(listener, script);
      rivalDone = true;
    });
    NetworkPlan plan;
    plan.joinHost = "127.0.0.1";
    plan.port = LocalPort(listener);
    plan.limits = limits;
    plan.session.resumeMs = resumeMs;
    plan.session.retryMs = 100;
    try {
      PlayNetworkMatch(plan);
    } catch (const ScriptExhausted&) {
      ADD_FAILURE() << "no answer for the screen; row 49: " << ConsoleText(1, 49, 80)
                    << "\nrow 50: " << ConsoleText(1, 50, 80);
    }
    rival.join();
    close(listener);
    return rivalEnd;
  }

  // Plays as the host on a free loopback port; `rival` runs in a thread of the test with the
  // port and gives how its side ended.
  std::string Host(const std::function<std::string(std::uint16_t)>& rival,
                   const LinkLimits& limits = {}) {
    const int probe = ListenOnPort(0);
    const std::uint16_t port = LocalPort(probe);
    close(probe);
    std::string rivalEnd;
    std::thread thread([&] { rivalEnd = rival(port); });
    NetworkPlan plan;
    plan.host = true;
    plan.port = port;
    plan.limits = limits;
    plan.session.resumeMs = resumeMs;
    try {
      PlayNetworkMatch(plan);
    } catch (const ScriptExhausted&) {
      ADD_FAILURE() << "no answer for the screen; row 50: " << ConsoleText(1, 50, 80);
    }
    thread.join();
    return rivalEnd;
  }

  // The host's match code as the screen shows it, once it differs from `old`; empty when none
  // comes within two seconds.
  std::string CodeOtherThan(const std::string& old) {
    for (int i = 0; i < 200; ++i) {
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!code_.empty() && code_ != old) return code_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
  }

  bool FileUnchanged() const { return ReadBytes(kHighScoreFileName) == freshFile_; }
  bool Saw(std::string_view text) const {
    for (const std::string& box : boxes)
      if (box.find(text) != std::string::npos) return true;
    return false;
  }

  std::string again = "N";            // the answer at the play-again question
  std::string placement = "A";        // the answer at the A/M question, with its placement's keys
  bool sweep = false;                 // fire at every cell row by row, not at the rival's ships
  bool answerAfterRivalGone = false;  // acknowledge an answer only once the rival has closed
  std::atomic<bool> rivalDone{false};
  std::vector<std::string> boxes;  // the text of every box shown, rows 22 to 30 joined
  int shotsFired = 0;
  std::string rivalsTurn;             // row 49 as the rival's turn was first shown
  std::set<std::string> hostScreens;  // every "code: wrong codes" the host's screen showed
  long resumeMs = 2000;               // how long a lost link is waited for
  bool noticeSeen = false;            // rows 38 and 39 said the link was lost
  std::string connectingRow;          // row 50 while the game connected to the host

 private:
  void React() {
    if (boxes.size() > 20) return;  // a runaway loop ends with ScriptExhausted
    const ConsoleModel& console = ConsoleState();
    const std::string row21 = ConsoleText(20, 21, 40);
    const std::string row22 = ConsoleText(1, 22, 80);
    const std::string row49 = ConsoleText(1, 49, 80);
    const std::string row50 = Trimmed(ConsoleText(1, 50, 80));
    const bool atRow50 = console.cursorRow == 50;
    // Shots that came at once are answered at once: the end of the turn may be all there is to see.
    if (rivalsTurn.empty() &&
        (StartsWith(row49, "Turno de") || StartsWith(row49, "Fin del turno de"))) {
      rivalsTurn = row49.substr(row49.find("Jugador"));
    }
    if (const std::string code = ReadMatchCode(ConsoleText(42, 23, kShownCodeBytes)).value_or("");
        ConsoleText(20, 23, 20) == "Codigo de la partida") {
      const std::string wrong = ConsoleText(41, 25, 1);
      const std::lock_guard<std::mutex> lock(mutex_);
      code_ = code;
      hostScreens.insert(code + ": " + (wrong == " " ? "0" : wrong));
      return;
    }
    noticeSeen =
        noticeSeen || StartsWith(ConsoleText(1, 38, 80), "Aviso: se ha perdido la conexion");
    if (StartsWith(row50, "Conectando con")) connectingRow = row50;
    if (StartsWith(row50, "Meta el codigo de la partida")) {
      keys.Type("123 456 789\r");
    } else if (StartsWith(row50, "Meta su nombre jugador")) {
      keys.Type("Bea\r");
    } else if (StartsWith(row50,
                          "\xA8"
                          "Desea colocar")) {
      keys.Type(placement);
    } else if (StartsWith(row49, "Meta las coordenadas") && row50.empty()) {
      // Water first, where a lying rival lies; then every ship cell of the rival's fleet.
      const int shot = shotsFired++;
      if (sweep) {
        keys.Type(std::string(1, static_cast<char>('A' + shot / kBoardSize)) +
                  std::to_string(shot % kBoardSize + 1) + "\r");
      } else {
        keys.Type(std::string(shot == 0 ? "J1" : kFakeRivalShips[(shot - 1) % kFleetCells]) + "\r");
      }
    } else if (StartsWith(row49, "Meta las coordenadas") && atRow50 &&
               !StartsWith(row50, "Esperando")) {
      // The answer to a shot, acknowledged once the rival is gone when the test waits for that.
      for (int i = 0; i < 200 && answerAfterRivalGone && !rivalDone; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      keys.Type(" ");
    } else if (StartsWith(row49, "Fin del turno de")) {
      keys.Type(" ");  // the rival's last answer read
    } else if (row21.find("jugar otra partida") != std::string::npos && row50.empty()) {
      keys.Type(again);
    } else if (row22.find("*****") != std::string::npos && atRow50) {
      std::vector<std::string> inside;
      EXPECT_TRUE(ConsoleBoxIsWhole(inside));
      std::string box;
      for (int row = 22; row <= 30; ++row) box += Trimmed(ConsoleText(1, row, 80)) + "\n";
      boxes.push_back(box);
      keys.Type(" ");
    }
  }

  std::unique_ptr<ScratchDirectory> scratch_;
  Bytes freshFile_;
  std::mutex mutex_;
  std::string code_;  // the last match code the host's screen showed
};

TEST_F(NetworkMatchTest, AnHonestMatchEndsWithTheResultAndTheWinnerRecordsIt) {
  FakeRivalScript script;
  script.shootsFirst = true;
  EXPECT_EQ(Play(script), "done");
  ASSERT_EQ(boxes.size(), 1u) << (boxes.empty() ? "" : boxes.back());
  EXPECT_TRUE(Saw("Jugador 2, has vencido a Jugador 1"));
  EXPECT_EQ(shotsFired, kFleetCells + 1);
  EXPECT_FALSE(FileUnchanged());
  const Bytes file = ReadBytes(kHighScoreFileName);
  EXPECT_EQ(std::string(file.begin() + 1, file.begin() + 4), "Bea");
  EXPECT_EQ(file[17], kFleetCells + 1);
}

TEST_F(NetworkMatchTest, AnAutomaticFleetCannotBeForeseenFromTheProgramsStart) {
  Board fleets[2];
  for (Board& fleet : fleets) {
    SeedRandom(7);  // the same state every start of the program leaves the generator in
    FakeRivalScript script;
    script.shootsFirst = true;
    script.revealed = &fleet;
    EXPECT_EQ(Play(script), "done");
  }
  EXPECT_NE(fleets[0].cells, fleets[1].cells);
}

TEST_F(NetworkMatchTest, ALieAboutOneAnswerIsCaughtAtTheEndAndNothingIsRecorded) {
  FakeRivalScript script;
  script.shootsFirst = true;
  script.misstep = Misstep::kLie;
  EXPECT_EQ(Play(script), "no again");  // nobody plays on with a cheat
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(Saw("EL PROGRAMA DEL RIVAL HA HECHO TRAMPA"));
  EXPECT_TRUE(Saw("Mintio al contestar uno de tus disparos."));
  EXPECT_TRUE(Saw("Esta partida no se anota. Pulse una tecla para volver al menu."));
  EXPECT_FALSE(Saw("has vencido"));
  EXPECT_TRUE(FileUnchanged());
}

TEST_F(NetworkMatchTest, ARivalThatAnswersWaterForEverIsCaughtOnceNoFleetFits) {
  FakeRivalScript script;
  script.shootsFirst = true;
  script.misstep = Misstep::kAlwaysWater;
  placement = "M" + ManualFleetKeys();  // its last ship at J10, beyond the rival's sweep
  sweep = true;
  Play(script);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(Saw("EL PROGRAMA DEL RIVAL HA HECHO TRAMPA"));
  EXPECT_TRUE(Saw("Sus respuestas no caben en ninguna flota."));
  EXPECT_EQ(shotsFired, 81);  // the water a fleet leaves is 80 cells
  EXPECT_TRUE(FileUnchanged());
}

TEST_F(NetworkMatchTest, EveryFaultOfTheRivalIsShownAndNothingIsRecorded) {
  struct Case {
    Misstep misstep;
    const char* shown;
  };
  const Case cases[] = {
      {Misstep::kRepeatShot, "El programa del rival ha disparado sobre una casilla ya disparada."},
      {Misstep::kGarbage, "El programa del rival ha enviado un mensaje que no es valido."},
      {Misstep::kOverlong, "El programa del rival ha enviado un mensaje demasiado largo."},
      {Misstep::kOutOfOrder, "El programa del rival ha enviado un mensaje fuera de orden."},
      // The second copy is taken as the answer to the next shot; the answers then run one
      // behind, and the last of the turn comes when the rival's shot is due.
      {Misstep::kRepeatAnswer, "El programa del rival ha enviado un mensaje fuera de orden."},
      // Silence is the network's doing as much as the rival's: the link is waited for, in vain.
      {Misstep::kGoSilent, "Se perdio la conexion con el rival y no ha vuelto a tiempo."},
      {Misstep::kDropForGood, "Se perdio la conexion con el rival y no ha vuelto a tiempo."},
      {Misstep::kLeaveAtSetUp, "El rival se ha desconectado."},
      {Misstep::kLeaveMidTurn, "El rival se ha desconectado."},
      {Misstep::kSayBye, "El rival ha abandonado la partida."},
  };
  // Silence past the limit is a drop now, not a fault: a limit too short for a loaded machine
  // would turn every case into a link that never came back.
  LinkLimits limits;
  limits.keepAliveMs = 50;
  limits.silenceMs = 1500;
  limits.pingsPerSecond = 100;  // twenty a second at this pace are no flood
  for (const Case& c : cases) {
    boxes.clear();
    FakeRivalScript script;
    script.shootsFirst = true;
    script.misstep = c.misstep;
    script.limits = limits;
    Play(script, limits);
    ASSERT_EQ(boxes.size(), 1u) << c.shown;
    EXPECT_TRUE(Saw(c.shown)) << boxes.back();
    EXPECT_TRUE(Saw("Esta partida no se anota.")) << c.shown;
    EXPECT_TRUE(FileUnchanged()) << c.shown;
  }
}

TEST_F(NetworkMatchTest, ARivalGoneBetweenTwoShotsEndsTheTurnBeforeTheNextShotIsAskedFor) {
  FakeRivalScript script;
  script.shootsFirst = true;
  script.misstep = Misstep::kLeaveAfterAnswer;
  answerAfterRivalGone = true;  // its closing has come before the next shot is due
  Play(script);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(Saw("El rival se ha desconectado."));
  EXPECT_EQ(shotsFired, 1);  // the first shot was answered; no second one was asked for
  EXPECT_TRUE(FileUnchanged());
}

TEST_F(NetworkMatchTest, ARivalGoneAtThePlayAgainQuestionEndsTheSeriesAfterTheRecordedWin) {
  FakeRivalScript script;
  script.shootsFirst = true;
  script.misstep = Misstep::kLeaveAtAgain;
  again = "S";
  Play(script);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_TRUE(Saw("Jugador 2, has vencido a Jugador 1"));
  EXPECT_TRUE(Saw("El rival se ha desconectado."));
  EXPECT_FALSE(Saw("no se anota"));
  EXPECT_FALSE(FileUnchanged());  // the match itself was over and fair
}

TEST_F(NetworkMatchTest, ARivalThatWantsNoMoreIsSaidSo) {
  FakeRivalScript script;
  script.shootsFirst = true;
  again = "S";
  EXPECT_EQ(Play(script), "done");
  ASSERT_EQ(boxes.size(), 2u) << boxes.back();
  EXPECT_TRUE(Saw("El rival no quiere jugar otra partida."));
}

TEST_F(NetworkMatchTest, ASlowRivalWhoseProgramKeepsTheLinkAliveIsWaitedFor) {
  LinkLimits limits;
  limits.keepAliveMs = 50;
  limits.silenceMs = 300;
  limits.pingsPerSecond = 100;  // twenty a second at this pace are no flood
  FakeRivalScript script;
  script.shootsFirst = true;
  script.misstep = Misstep::kThinkLong;  // three silence limits before its first shot
  script.limits = limits;
  EXPECT_EQ(Play(script, limits), "done");
  ASSERT_EQ(boxes.size(), 1u) << boxes.back();
  EXPECT_TRUE(Saw("Jugador 2, has vencido a Jugador 1"));
}

TEST_F(NetworkMatchTest, TheRivalsNameIsDrawnAsGlyphsNeverObeyed) {
  FakeRivalScript script;
  script.shootsFirst = true;
  script.name = std::string("\x1b[2J\a\r\n\b\0\xa4zzzzzzzz", 16);
  EXPECT_EQ(Play(script), "done");
  EXPECT_EQ(rivalsTurn.substr(0, 28), "Jugador 1 (" + script.name + ")");
}

TEST_F(NetworkMatchTest, AHostThatHangsUpAtTheCodeIsSaidSo) {
  const int listener = ListenOnPort(0);
  std::thread host([listener] {
    pollfd in{listener, POLLIN, 0};
    poll(&in, 1, 5000);
    const int fd = AcceptConnection(listener);
    pollfd hello{fd, POLLIN, 0};
    poll(&hello, 1, 5000);  // the HELLO is there, and no answer comes
    close(fd);
  });
  NetworkPlan plan;
  plan.joinHost = "127.0.0.1";
  plan.port = LocalPort(listener);
  PlayNetworkMatch(plan);
  host.join();
  close(listener);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(Saw("El anfitrion ha cortado la conexion sin contestar.")) << boxes.back();
  EXPECT_TRUE(FileUnchanged());
}

// A listener on a free loopback port whose queue of one connection is taken: a further
// connection is never answered. Gives the listener and the connection that fills the queue.
std::pair<int, int> ListenerThatNeverAnswers() {
  const int listener = ListenOnLoopback(0);
  EXPECT_GE(listener, 0);
  ConnectAttempt filler = ConnectToLoopback(LocalPort(listener));
  EXPECT_EQ(filler.status, ConnectStatus::kConnected);
  return {listener, filler.fd.Release()};
}

TEST_F(NetworkMatchTest, AConnectionThatFailsSaysWhy) {
  const int gone = ListenOnPort(0);
  const std::uint16_t closedPort = LocalPort(gone);
  close(gone);
  const auto [deaf, filler] = ListenerThatNeverAnswers();
  // A name as long as names go: the prompt row shows its start, and the row ends on the screen.
  const std::string longName = std::string(63, 'n') + "." + std::string(63, 'a') + ".invalid";
  const struct {
    const char* what;
    std::string host;
    std::uint16_t port;
    const char* reason;
  } cases[] = {
      {"no such host", "nadie.invalid", 6437, "no existe ningun anfitrion con ese nombre."},
      {"no such long name", longName, 6437, "no existe ningun anfitrion con ese nombre."},
      {"nothing listens", "127.0.0.1", closedPort, "el anfitrion ha rechazado la conexion."},
      {"no answer", "127.0.0.1", LocalPort(deaf),
       "el anfitrion no contesta: se agoto el tiempo de espera."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.clear();
    NetworkPlan plan;
    plan.joinHost = c.host;
    plan.port = c.port;
    plan.limits.replyMs = 300;
    connectingRow.clear();
    PlayNetworkMatch(plan);
    EXPECT_EQ(connectingRow, "Conectando con " + c.host.substr(0, 30) + "...");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(Saw("No se pudo conectar con el anfitrion:")) << boxes.back();
    EXPECT_TRUE(Saw(c.reason)) << boxes.back();
  }
  close(filler);
  close(deaf);
  EXPECT_TRUE(FileUnchanged());
}

// Connects to the host, sends `bytes` (none: hangs up at once) and gives what the host answers
// before it closes.
std::string Knock(std::uint16_t port, const std::string& bytes) {
  const ConnectAttempt attempt = ConnectToLoopback(port);
  if (attempt.status != ConnectStatus::kConnected) return "no connection";
  const int fd = attempt.fd.Get();
  std::string answer;
  if (!bytes.empty() && write(fd, bytes.data(), bytes.size()) > 0) {
    char buffer[256];
    pollfd in{fd, POLLIN, 0};
    for (ssize_t count = 1; count > 0 && poll(&in, 1, 5000) > 0;) {
      count = read(fd, buffer, sizeof buffer);
      if (count > 0) answer.append(buffer, static_cast<std::size_t>(count));
    }
  }
  return answer;
}

// Wrong codes are answered one at a time, a pause after each, and the code on the screen stays
// good through them; once a match is on, the port hears only a resume.
TEST_F(NetworkMatchTest, TheHostsCodeStaysGoodThroughStrangersAndWrongCodes) {
  FakeRivalScript script;
  script.knockAgain = true;  // and a second program knocks once the match is on
  std::string first;
  LinkLimits limits;
  limits.wrongCodePauseMs = 100;
  long guessingMs = 0;
  const std::string end = Host(
      [&](std::uint16_t port) -> std::string {
        first = CodeOtherThan("");
        // The same nameplate, another secret part: a wrong code, not another meeting place.
        const std::string wrong = first.substr(0, 8) + (first[8] == '0' ? "1" : "0");
        // Every connection is offered an exchange (a frame of 49 bytes) and nothing more: garbage
        // gets no other answer.
        if (Knock(port, "GET / HTTP/1.0\r\n\r\n").size() != 2 + 49) return "garbage answered";
        if (!Knock(port, "").empty()) return "hang-up answered";
        const long start = MonotonicMs();
        for (int i = 0; i < 6; ++i) {
          if (JoinAsFakeRival(port, wrong, script) != "refused") return "wrong code taken";
        }
        guessingMs = MonotonicMs() - start;
        return JoinAsFakeRival(port, first, script);
      },
      limits);
  EXPECT_EQ(end, "done");
  EXPECT_GE(guessingMs, 5 * limits.wrongCodePauseMs);  // one wrong code a pause at the most
  const std::set<std::string> expected = {first + ": 0", first + ": 1", first + ": 2",
                                          first + ": 3", first + ": 4", first + ": 5",
                                          first + ": 6"};
  EXPECT_EQ(hostScreens, expected);
  EXPECT_TRUE(Saw("Jugador 1, has vencido a Jugador 2"));
  EXPECT_FALSE(FileUnchanged());
}

// A link reset in mid-match comes back, whichever side reconnects, and the match goes on to its
// recorded end with the notice shown meanwhile.
TEST_F(NetworkMatchTest, ADroppedLinkIsResumedAndTheMatchGoesOn) {
  for (const bool gameHosts : {true, false}) {
    SCOPED_TRACE(gameHosts ? "the game hosts" : "the game joins");
    boxes.clear();
    noticeSeen = false;
    shotsFired = 0;
    resumeMs = 10000;
    FakeRivalScript script;
    script.misstep = Misstep::kDropAndResume;
    script.shootsFirst = !gameHosts;
    const std::string end = gameHosts ? Host([&](std::uint16_t port) {
      return JoinAsFakeRival(port, CodeOtherThan(""), script);
    })
                                      : Play(script);
    EXPECT_EQ(end, "done");
    ASSERT_EQ(boxes.size(), 1u) << (boxes.empty() ? "" : boxes.back());
    EXPECT_TRUE(Saw(gameHosts ? "Jugador 1, has vencido a Jugador 2"
                              : "Jugador 2, has vencido a Jugador 1"));
    EXPECT_TRUE(noticeSeen);
  }
}

// A resume that comes while the host still holds the old connection (only the joiner saw the
// path die) replaces it, on the session's own keys, and the match goes on to its end.
TEST_F(NetworkMatchTest, AResumeBeforeTheHostSawTheDropTakesOverTheLink) {
  resumeMs = 10000;
  FakeRivalScript script;
  script.misstep = Misstep::kResumeUnnoticed;
  const std::string end = Host([&](std::uint16_t port) {
    return JoinAsFakeRival(port, CodeOtherThan(""), script);
  });
  EXPECT_EQ(end, "done");
  ASSERT_EQ(boxes.size(), 1u) << (boxes.empty() ? "" : boxes.back());
  EXPECT_TRUE(Saw("Jugador 1, has vencido a Jugador 2"));
}

}  // namespace

TEST_F(NetworkMatchTest, SilentStrangersOnTheHostsPortDoNotKeepTheRivalOut) {
  LinkLimits limits;
  limits.replyMs = 3000;  // how long the host hears a stranger that says nothing
  long joinedMs = 0;
  const std::string end = Host(
      [&](std::uint16_t port) -> std::string {
        const std::string code = CodeOtherThan("");
        // More than the host hears at once, each saying nothing.
        const ConnectAttempt strangers[] = {ConnectToLoopback(port), ConnectToLoopback(port),
                                            ConnectToLoopback(port), ConnectToLoopback(port),
                                            ConnectToLoopback(port)};
        const long start = MonotonicMs();
        std::string played = JoinAsFakeRival(port, code, FakeRivalScript{});
        joinedMs = MonotonicMs() - start;
        return played;  // the strangers' connections close as they go
      },
      limits);
  EXPECT_EQ(end, "done");
  // Heard one after the other, or holding every place until the limit, the strangers would have
  // kept the rival out for three seconds at least.
  EXPECT_LT(joinedMs, limits.replyMs);
  EXPECT_FALSE(FileUnchanged());
}
