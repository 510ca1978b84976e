// The sixteen best results (fewest shots first), the file "Puntos.dat" in the current directory
// that keeps them between runs, and the screen that shows them.
//
// The file is one record of 288 bytes, no header: for each of the 16 entries a name length
// byte, 16 name bytes (the name, then filler that is not part of it) and a shots byte. A stored
// length above 16 cannot come from this program; it is kept as read, so that saving writes back
// exactly what was loaded, and treated as 16 wherever the name is used.
//
// A failed file operation ends the program with its error number as exit status and a one-line
// report; a read or write that comes up short uses kShortTransferError (EIO, 5).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

inline constexpr int kHighScoreCount = 16;               // entries in the table
inline constexpr std::size_t kHighScoreNameLength = 16;  // name bytes of an entry
inline constexpr std::size_t kHighScoreEntryBytes = 18;  // length + name field + shots
inline constexpr std::size_t kHighScoreFileBytes = kHighScoreCount * kHighScoreEntryBytes;
inline constexpr char kHighScoreFileName[] = "Puntos.dat";  // in the current directory

struct HighScoreEntry {
  std::uint8_t nameLength;                              // 0-16; more reads as 16
  std::array<std::uint8_t, kHighScoreNameLength> name;  // the name, then leftover filler
  std::uint8_t shots;                                   // shots the winner fired
};

struct HighScoreTable {
  std::array<HighScoreEntry, kHighScoreCount> entries;  // entries[0] is position 1, the best
};

using HighScoreBytes = std::array<std::uint8_t, kHighScoreFileBytes>;  // the file's record

extern HighScoreTable highScores;  // the one table of the program, zero before the first load

// The name of an entry: its first length characters, at most 16.
std::string_view EntryName(const HighScoreEntry& entry);
// The table of a new file: 16 times "Nadie todavia" with 100 shots, zero filler.
HighScoreTable PlaceholderTable();
// The table as the file's 288-byte record, and back.
HighScoreBytes EncodeHighScores(const HighScoreTable& table);
HighScoreTable DecodeHighScores(std::span<const std::uint8_t, kHighScoreFileBytes> bytes);
// Puts a result into the table in memory: an entry with more shots than position 16 is
// refused (false); otherwise it goes above every entry with as many shots or more, the last
// entry drops out, and true is returned.
bool InsertScore(HighScoreTable& table, std::string_view name, std::uint8_t shots);

// Loads the table from "Puntos.dat"; a missing file is created with the placeholder table. Any
// other failure ends the program, the file left as it was.
void LoadHighScores();
// Records a winner's result (only the first 16 characters of the name) and saves the table at
// once into the existing file, or into a new one when the file has gone; a result that does not
// qualify leaves the file untouched.
void RecordScore(std::string_view name, std::uint8_t shots);
// Shows the table on a cleared console and waits for one key. The ScreenBuffer is untouched.
void ShowHighScores();
