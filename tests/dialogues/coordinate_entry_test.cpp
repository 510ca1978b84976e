#include "dialogues/coordinate_entry.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/screen_test.h"

namespace {

using CoordinateEntryTest = ScreenTest;

const std::string kQuestion = "Meta las coordenadas (Ejemplo: A10): ";
constexpr const char* kFollowUp = "C4";  // the valid reply typed after a refused one
constexpr std::uint8_t kFollowUpRow = 3;
constexpr std::uint8_t kFollowUpColumn = 4;

// The characters of one row of a console model as it was shown.
std::string ShownRow(const ConsoleModel& model, int row) {
  std::string text;
  for (int column = 1; column <= kConsoleColumns; ++column)
    text.push_back(
        static_cast<char>(model.cells[(row - 1) * kConsoleColumns + column - 1].character));
  return text;
}

// True when cells first to last of a shown row are yellow on black.
bool ShownYellow(const ConsoleModel& model, int row, int first, int last) {
  for (int column = first; column <= last; ++column) {
    const ConsoleCell& cell = model.cells[(row - 1) * kConsoleColumns + column - 1];
    if (cell.foreground != 14 || cell.background != 0) return false;
  }
  return true;
}

// `text` followed by blanks up to column 80.
std::string PaddedRow(const std::string& text) {
  return text + std::string(kConsoleColumns - text.size(), ' ');
}

struct ReplyCase {
  std::string typed;  // the line typed before Enter
  int row;            // the cell it names; 0 when it is refused or ignored
  int column;
  std::string complaint;  // row 50 while the refusal waits for its key; empty: no complaint
};

TEST_F(CoordinateEntryTest, AcceptsOnlyCellsOfTheBoardAndComplainsAboutTheReplyAsKept) {
  const std::string bad = " es una coordenada erronea...";
  const ReplyCase cases[] = {
      {"A1", 1, 1, ""},
      {"j10", 10, 10, ""},
      {"A01", 1, 1, ""},
      {"A 5", 1, 5, ""},
      {"D+7", 4, 7, ""},
      {"B$A", 2, 10, ""},
      {"b$a", 2, 10, ""},
      {"A100", 1, 10, ""},  // cut to A10
      {"B123", 0, 0, "B12" + bad},
      {"K3", 0, 0, "K3" + bad},
      {"k3", 0, 0, "k3" + bad},  // repeated in lower case, as typed
      {"A0", 0, 0, "A0" + bad},
      {"A11", 0, 0, "A11" + bad},
      {"A-1", 0, 0, "A-1" + bad},
      {"A", 0, 0, "A" + bad},
      {" A1", 0, 0, " A1" + bad},
      {"A1 ", 0, 0, "A1 " + bad},
      {"   ", 0, 0, "   " + bad},
      {"A$", 0, 0, "A$" + bad},
      {"@5", 0, 0, "@5" + bad},  // the character before A
      {"", 0, 0, ""},            // Enter alone: asked again at once
  };
  for (const ReplyCase& reply : cases) {
    SCOPED_TRACE("typed \"" + reply.typed + "\"");
    // The caller's last answer on row 50, in other colours, must go before the question.
    SetColor(MakeColor(15, 4));
    ConsoleGoto(1, 50);
    ConsoleWrite("Agua...");

    const long start = keys.NowMs();
    keys.TypeAt(start + 10, reply.typed + "\r");
    if (!reply.complaint.empty()) keys.TypeAt(start + 20, "x");  // dismisses the complaint
    if (reply.row == 0) keys.TypeAt(start + 30, std::string(kFollowUp) + "\r");

    // Every wait for a key shows either the question with nothing typed yet and a blank row 50,
    // or a complaint with the refused reply still echoed on row 49.
    std::vector<std::string> complaints;
    keys.onPresent = [&](const ConsoleModel& model, long) {
      const std::string row50 = ShownRow(model, 50);
      if (row50 == PaddedRow("")) {
        EXPECT_EQ(ShownRow(model, 49), PaddedRow(kQuestion));
        EXPECT_TRUE(ShownYellow(model, 49, 1, kConsoleColumns));
        EXPECT_TRUE(ShownYellow(model, 50, 1, kConsoleColumns));
      } else {
        complaints.push_back(row50);
        EXPECT_EQ(ShownRow(model, 49), PaddedRow(kQuestion + reply.typed));
        EXPECT_TRUE(ShownYellow(model, 50, 1, kConsoleColumns));
      }
    };

    std::uint8_t row = 0;
    std::uint8_t column = 0;
    ReadCoordinate(row, column);
    keys.onPresent = nullptr;

    const bool accepted = reply.row != 0;
    EXPECT_EQ(row, accepted ? reply.row : kFollowUpRow);
    EXPECT_EQ(column, accepted ? reply.column : kFollowUpColumn);
    const std::vector<std::string> expected =
        reply.complaint.empty() ? std::vector<std::string>{}
                                : std::vector<std::string>{PaddedRow(reply.complaint)};
    EXPECT_EQ(complaints, expected);
    // The question and the accepted reply stay on row 49; row 50 is blank.
    EXPECT_CONSOLE(1, 49, kQuestion + (accepted ? reply.typed : kFollowUp), 14, 0);
    EXPECT_TRUE(ConsoleRowBlank(50));
    EXPECT_EQ(ConsoleState().foreground, 14);
    EXPECT_EQ(ConsoleState().background, 0);
    EXPECT_EQ(keys.PendingCodes(), 0u);
  }
}

TEST_F(CoordinateEntryTest, AnArrowKeyDismissesAComplaintWithItsFirstCode) {
  keys.Type("K3\r");
  keys.TypeExtended(Key::kUp);  // Up is 0 and then 72, the code of "H"
  keys.Type("C4\r");            // so the next reply reads "HC4"
  std::string complaintShown;
  keys.onPresent = [&](const ConsoleModel&, long) {
    if (ConsoleText(4, 50, 4) == " es ") complaintShown = ConsoleText(1, 50, 3);
  };
  keys.TypeAt(1000, "xC4\r");
  std::uint8_t row = 0;
  std::uint8_t column = 0;
  ReadCoordinate(row, column);
  EXPECT_EQ(complaintShown, "HC4");
  EXPECT_EQ(row, 3);
  EXPECT_EQ(column, 4);
  EXPECT_CONSOLE(1, 49, kQuestion + "C4 ", 14, 0);
}

struct NumberCase {
  std::string text;
  std::optional<long> value;
};

TEST(ConvertNumberTest, ReadsBlanksSignAndDecimalOrDollarHexAndNothingElse) {
  constexpr long kMax = std::numeric_limits<long>::max();
  constexpr long kMin = std::numeric_limits<long>::min();
  const NumberCase cases[] = {
      {"12", 12},
      {"01", 1},
      {"0", 0},
      {"  5", 5},
      {"+7", 7},
      {"-1", -1},
      {"$A", 10},
      {"$ff", 255},
      {"$Ff", 255},
      {"-$A", -10},
      {" +$a", 10},
      {"-0", 0},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"$", std::nullopt},
      {"$G", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"$-1", std::nullopt},
      {"-$", std::nullopt},
      {"1 2", std::nullopt},
      {"1 ", std::nullopt},
      {"A", std::nullopt},  // hexadecimal only after "$"
      {"1$", std::nullopt},
      {"\t5", std::nullopt},  // only blanks are skipped
      {std::string("5\0", 2), std::nullopt},
      {"\xFF", std::nullopt},
      // The ends of the range are read exactly; one past them is refused, not wrapped.
      {std::to_string(kMax), kMax},
      {std::to_string(kMin), kMin},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"$7FFFFFFFFFFFFFFF", kMax},
      {"-$8000000000000000", kMin},
      {"$8000000000000000", std::nullopt},
      {"$10000000000000000", std::nullopt},
      {std::string(40, '0') + "12", 12},  // leading zeros never overflow
      {std::string(1000, '9'), std::nullopt},
  };
  static_assert(std::numeric_limits<long>::digits == 63, "the range cases assume a 64-bit long");
  for (const NumberCase& number : cases) {
    SCOPED_TRACE("text \"" + number.text + "\"");
    EXPECT_EQ(ConvertNumber(number.text), number.value);
  }
}

}  // namespace
