// The match code, in two parts as the players say it: a short public part, the nameplate, that
// picks the meeting place (the relay's topics, the exchange's channel), and the whole code, which
// is the password of the key exchange. Whoever reads a broker learns the nameplate and nothing of
// the rest; each try at the code costs one exchange with the host, paced by WrongCodePauseMs.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::size_t kNameplateDigits = 3;  // a thousand meeting places at once
inline constexpr std::size_t kSecretDigits = 6;     // a million codes for each of them
inline constexpr std::size_t kMatchCodeDigits = kNameplateDigits + kSecretDigits;
inline constexpr std::size_t kShownCodeBytes = kMatchCodeDigits + kMatchCodeDigits / 3 - 1;

// A fresh code, its digits from the system's cryptographic source.
std::string NewMatchCode();
// The code's public part.
std::string_view Nameplate(std::string_view code);
// The code as shown and told: its digits in groups of three, one blank between them.
std::string ShowMatchCode(std::string_view code);
// The code a player typed, its digits only: blanks anywhere are left out; none unless exactly
// the code's number of digits remain.
std::optional<std::string> ReadMatchCode(std::string_view typed);

// Wipes a code, or a line a code was typed in, once done with (sodium_memzero); it holds on to
// the text it is given and wipes it when it goes.
struct CodeWiper {
  std::string& text;
  ~CodeWiper();
};

// The pause a host keeps after its `wrongCodes`-th wrong code before it judges another: the
// first pause for the first ten, then twice as long after every ten more, up to a minute. A
// rival who mistypes waits a second; someone who tries codes one after another gets fewer than
// 1,500 answers a day, each with one chance in a million.
long WrongCodePauseMs(long firstPauseMs, int wrongCodes);
