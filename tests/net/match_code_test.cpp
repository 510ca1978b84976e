/*
 * Checks the life of a match code: drawn, split into its public nameplate, shown in groups, read
 * back from what a player types, and the growing pause after wrong guesses.
 */
#include "net/match_code.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(MatchCode, IsNineDigitsShownInThreeGroups) {
  std::set<std::string> nameplates;
  for (int i = 0; i < 200; ++i) {
    const std::string code = NewMatchCode();
    ASSERT_EQ(code.size(), kMatchCodeDigits);
    EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos);
    nameplates.insert(std::string(Nameplate(code)));
    const std::string shown = ShowMatchCode(code);
    ASSERT_EQ(shown.size(), kShownCodeBytes);
    EXPECT_EQ(shown, code.substr(0, 3) + " " + code.substr(3, 3) + " " + code.substr(6));
    EXPECT_EQ(ReadMatchCode(shown), code);
  }
  // Even draws among 1000 nameplates would give about 181 different ones in 200 tries, so 100
  // leaves wide room for chance.
  EXPECT_GT(nameplates.size(), 100u);  // drawn, not fixed
  EXPECT_EQ(Nameplate("472483920"), "472");
}

TEST(MatchCode, IsReadWithOrWithoutBlanks) {
  const struct {
    const char* typed;
    const char* code;  // none: not a code
  } cases[] = {
      {"472483920", "472483920"},
      {"472 483 920", "472483920"},
      {" 472 483920 ", "472483920"},
      {"4 7 2 4 8 3 9 2 0", "472483920"},
      {"000000000", "000000000"},
      {"47248392", nullptr},
      {"4724839201", nullptr},
      {"472 483 92O", nullptr},
      {"472-483-920", nullptr},
      {"472\t483920", nullptr},
      {"", nullptr},
      {"         ", nullptr},
      {"472 483 920 1", nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> read = ReadMatchCode(c.typed);
    // Handled apart because comparing a string with a null pointer is undefined.
    if (c.code == nullptr) {
      EXPECT_FALSE(read) << '"' << c.typed << '"';
    } else {
      EXPECT_EQ(read, c.code) << '"' << c.typed << '"';
    }
  }
}

// The pause doubles after each ten wrong codes: the 11th gives 2000 ms and the 21st 4000. The 61st
// would give 64000 and is held at 60000; at 1000 wrong codes the doubling must not overflow before
// the cap applies.
TEST(MatchCode, WrongCodesArePacedMoreAndMore) {
  const struct {
    int wrong;
    long pauseMs;
  } cases[] = {{1, 1000},  {10, 1000},  {11, 2000},   {20, 2000},
               {21, 4000}, {61, 60000}, {1000, 60000}};
  for (const auto& c : cases) EXPECT_EQ(WrongCodePauseMs(1000, c.wrong), c.pauseMs) << c.wrong;
}

}  // namespace
