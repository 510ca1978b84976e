// The network's boxes at their longest: each keeps its frame whole within the screen's 80
// columns, a blank inside each side, its text wrapped at its blanks and a word too long for a
// line cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "match/message_screens.h"
#include "match/network_match.h"
#include "match/network_session.h"
#include "tests/support/screen_test.h"

namespace {

using Lines = std::vector<std::string>;

constexpr std::string_view kNotRecordedBack =
    "Esta partida no se anota. Pulse una tecla para volver al menu.";

class NetworkBoxesTest : public ScreenTest {
 protected:
  // Shows the box of `lines` and gives what its frame holds, after checking the frame.
  Lines Shown(std::initializer_list<std::string_view> lines) {
    keys.Type(" ");
    EXPECT_TRUE(ShowMessageBox(lines));
    Lines inside;
    EXPECT_TRUE(ConsoleBoxIsWhole(inside));
    return inside;
  }
};

TEST_F(NetworkBoxesTest, ALineTooLongForTheScreenIsWrappedAtItsBlanks) {
  EXPECT_EQ(Shown({"Llegan demasiados mensajes por el servidor de mensajes, del rival o de otro.",
                   kNotRecordedBack}),
            (Lines{"", "Llegan demasiados mensajes por el servidor de mensajes, del rival o de",
                   "otro.", std::string(kNotRecordedBack), ""}));
  // The box is the whole width of the screen, its text three blanks from either side.
  EXPECT_CONSOLE(1, 22, std::string(80, '*'), 14, 1);
  EXPECT_CONSOLE(1, 24, "*   Llegan", 14, 1);
  EXPECT_CONSOLE(71, 25, "         *", 14, 1);
  // A short box keeps its width and place, four columns around its longest line.
  EXPECT_EQ(
      Shown({"El rival no quiere jugar otra partida.", "Pulse una tecla para volver al menu."}),
      (Lines{"", "El rival no quiere jugar otra partida.", "Pulse una tecla para volver al menu.",
             ""}));
  EXPECT_CONSOLE(18, 22, std::string(46, '*'), 14, 1);
  EXPECT_CONSOLE(18, 24, "*   El rival", 14, 1);
}

TEST_F(NetworkBoxesTest, AWordLongerThanTheInsideIsCut) {
  const std::string word(100, 'x');
  EXPECT_EQ(Shown({"Un nombre: " + word + "."}),
            (Lines{"", "Un nombre:", std::string(72, 'x'), std::string(28, 'x') + ".", ""}));
  EXPECT_EQ(WrapWords("", 10), Lines{""});
  EXPECT_EQ(WrapWords("  dos  blancos ", 10), (Lines{"dos", "blancos"}));
  EXPECT_EQ(WrapWords("abcdefghij", 5), (Lines{"abcde", "fghij"}));
  EXPECT_EQ(WrapWords("abc", 0), (Lines{"a", "b", "c"}));  // no width still moves on
}

// Every fault's text with the longest last line a box gives it, and more lines than the rows
// below the box's place: the frame stays whole on the screen.
TEST_F(NetworkBoxesTest, EveryFaultAndATallBoxKeepTheirFrames) {
  for (int fault = 1; fault <= static_cast<int>(Fault::kNotBack); ++fault) {
    const std::string_view text = FaultText(static_cast<Fault>(fault));
    SCOPED_TRACE(std::string(text));
    const Lines inside = Shown({"EL PROGRAMA DEL RIVAL HA HECHO TRAMPA", text, kNotRecordedBack});
    ASSERT_GE(inside.size(), 5u);
  }
  const std::string word(72 * 30, 'y');
  const Lines inside = Shown({word});
  ASSERT_EQ(inside.size(), 32u);
  EXPECT_EQ(inside[1], std::string(72, 'y'));
  EXPECT_CONSOLE(1, 49 - 33, std::string(80, '*'), 14, 1);
}

// The host's boxes through a broker as the game draws them: the waiting box, then the box that
// says the name leads to no broker (a label longer than DNS allows is refused without asking
// the network). The names are shown whole, wrapped, however long they are.
TEST_F(NetworkBoxesTest, TheBrokersNameIsShownWholeInTheHostsBoxes) {
  const std::string name64 = "mqtt-relay-for-the-naval-battle-game-of-the-club-de-la-costa-sur";
  const std::string label(64, 'b');
  const std::string name253 = label + "." + label + "." + label + "." + std::string(58, 'c');
  ASSERT_EQ(name64.size(), 64u);
  ASSERT_EQ(name253.size(), 253u);
  const std::string shown253 = name253 + ":65535";
  const struct {
    std::string host;
    std::uint16_t port;
    Lines waitingStart;  // the waiting box's first rows
    Lines faultStart;    // the fault box's first rows
  } cases[] = {
      {name64,
       1883,
       {"Esperando a un rival a traves de", name64 + "."},
       {"", "No se pudo jugar a traves del servidor de mensajes", name64 + ":"}},
      {name253,
       65535,
       {"Esperando a un rival a traves de", shown253.substr(0, 72), shown253.substr(72, 72),
        shown253.substr(144, 72), shown253.substr(216) + "."},
       {"", "No se pudo jugar a traves del servidor de mensajes", shown253.substr(0, 72),
        shown253.substr(72, 72), shown253.substr(144, 72), shown253.substr(216) + ":"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    Lines waiting;
    Lines fault;
    int presents = 0;
    keys.onPresent = [&](const ConsoleModel&, long) {
      Lines inside;
      const bool whole = ConsoleBoxIsWhole(inside);
      if (!inside.empty() && inside.back() == "Esc: volver al menu.") {
        if (waiting.empty()) {
          EXPECT_TRUE(whole);
          waiting = inside;
        }
        if (++presents > 1000) keys.Type("\x1b");  // a broker that never fails ends the wait
      } else if (!inside.empty() &&
                 inside[inside.size() - 2] == "Pulse una tecla para volver al menu.") {
        EXPECT_TRUE(whole);
        fault = inside;
        keys.Type(" ");
      }
    };
    NetworkPlan plan;
    plan.host = true;
    plan.relay = true;
    plan.brokers = {{c.host, c.port}};
    PlayNetworkMatch(plan);
    keys.onPresent = nullptr;
    ASSERT_GE(waiting.size(), c.waitingStart.size());
    EXPECT_EQ(Lines(waiting.begin(), waiting.begin() + static_cast<long>(c.waitingStart.size())),
              c.waitingStart);
    ASSERT_GE(fault.size(), c.faultStart.size());
    EXPECT_EQ(Lines(fault.begin(), fault.begin() + static_cast<long>(c.faultStart.size())),
              c.faultStart);
  }
}

}  // namespace
