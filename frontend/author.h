// Who made the game, and the texts that sign with that name, built from it at compile time.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

inline constexpr std::string_view kAuthorName = "Equipo Marzabelquintor";

// A text joined at compile time.
template <std::size_t N>
struct JoinedText {
  std::array<char, N> chars{};
  constexpr std::string_view View() const { return {chars.data(), N}; }
};

// Returns `front`, the author's name and `back`; with `midSentence` the name's first letter is
// put in lower case, as in "Por el equipo ...".
template <bool midSentence = false, std::size_t F, std::size_t B = 1>
constexpr JoinedText<F - 1 + kAuthorName.size() + B - 1> WithAuthor(const char (&front)[F],
                                                                    const char (&back)[B] = "") {
  JoinedText<F - 1 + kAuthorName.size() + B - 1> joined;
  std::size_t at = 0;
  for (std::size_t i = 0; i + 1 < F; ++i) joined.chars[at++] = front[i];
  for (std::size_t i = 0; i < kAuthorName.size(); ++i) {
    const char c = kAuthorName[i];
    joined.chars[at++] = midSentence && i == 0 && c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
  }
  for (std::size_t i = 0; i + 1 < B; ++i) joined.chars[at++] = back[i];
  return joined;
}
