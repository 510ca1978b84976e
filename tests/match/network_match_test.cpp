#include "match/network_match.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "rules/random.h"
#include "scores/high_scores.h"
#include "tests/support/fake_rival.h"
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
    std::thread rival([&] { rivalEnd = HostAsFakeRival(listener, script); });
    NetworkPlan plan;
    plan.joinHost = "127.0.0.1";
    plan.port = LocalPort(listener);
    plan.limits = limits;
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

  bool FileUnchanged() const { return ReadBytes(kHighScoreFileName) == freshFile_; }
  bool Saw(std::string_view text) const {
    for (const std::string& box : boxes)
      if (box.find(text) != std::string::npos) return true;
    return false;
  }

  std::string again = "N";          // the answer at the play-again question
  std::vector<std::string> boxes;   // the text of every box shown, rows 22 to 30 joined
  int shotsFired = 0;

 private:
  void React() {
    if (boxes.size() > 20) return;  // a runaway loop ends with ScriptExhausted
    const ConsoleModel& console = ConsoleState();
    const std::string row21 = ConsoleText(20, 21, 40);
    const std::string row22 = ConsoleText(1, 22, 80);
    const std::string row49 = ConsoleText(1, 49, 80);
    const std::string row50 = Trimmed(ConsoleText(1, 50, 80));
    const bool atRow50 = console.cursorRow == 50;
    if (StartsWith(row50, "Meta el codigo de la partida")) {
      keys.Type("123456\r");
    } else if (StartsWith(row50, "Meta su nombre jugador")) {
      keys.Type("Bea\r");
    } else if (StartsWith(row50, "\xA8" "Desea colocar")) {
      keys.Type("A");
    } else if (StartsWith(row49, "Meta las coordenadas") && row50.empty()) {
      // Water first, where a lying rival lies; then every ship cell of the rival's fleet.
      const int shot = shotsFired++;
      keys.Type(std::string(shot == 0 ? "J1" : kFakeRivalShips[(shot - 1) % kFleetCells]) + "\r");
    } else if (StartsWith(row49, "Meta las coordenadas") && atRow50 &&
               !StartsWith(row50, "Esperando")) {
      keys.Type(" ");  // the answer to a shot
    } else if (row21.find("jugar otra partida") != std::string::npos && row50.empty()) {
      keys.Type(again);
    } else if (row22.find("*****") != std::string::npos && atRow50) {
      std::string box;
      for (int row = 22; row <= 30; ++row) box += Trimmed(ConsoleText(1, row, 80)) + "\n";
      boxes.push_back(box);
      keys.Type(" ");
    }
  }

  std::unique_ptr<ScratchDirectory> scratch_;
  Bytes freshFile_;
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

TEST_F(NetworkMatchTest, ALieAboutOneAnswerIsCaughtAtTheEndAndNothingIsRecorded) {
  FakeRivalScript script;
  script.shootsFirst = true;
  script.misstep = Misstep::kLie;
  EXPECT_EQ(Play(script), "no again");  // nobody plays on with a cheat
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(Saw("EL PROGRAMA DEL RIVAL HA HECHO TRAMPA"));
  EXPECT_TRUE(Saw("Mintio al contestar uno de tus disparos."));
  EXPECT_FALSE(Saw("has vencido"));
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
      {Misstep::kGoSilent, "El rival no da senales de vida desde hace demasiado tiempo."},
      {Misstep::kLeaveAtSetUp, "El rival se ha desconectado."},
      {Misstep::kLeaveMidTurn, "El rival se ha desconectado."},
      {Misstep::kSayBye, "El rival ha abandonado la partida."},
  };
  LinkLimits limits;
  limits.keepAliveMs = 50;
  limits.silenceMs = 300;
  for (const Case& c : cases) {
    boxes.clear();
    FakeRivalScript script;
    script.shootsFirst = true;
    script.misstep = c.misstep;
    Play(script, limits);
    ASSERT_EQ(boxes.size(), 1u) << c.shown;
    EXPECT_TRUE(Saw(c.shown)) << boxes.back();
    EXPECT_TRUE(Saw("Esta partida no se anota.")) << c.shown;
    EXPECT_TRUE(FileUnchanged()) << c.shown;
  }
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

}  // namespace
