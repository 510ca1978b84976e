// The sixteen best results (fewest shots first), the file "Puntos.dat" that keeps them between
// runs (in the current directory, or in the user's data folder), and the screen that shows
// them.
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
#include <optional>
#include <span>
#include <string>
#include <string_view>

inline constexpr int kHighScoreCount = 16;               // entries in the table
inline constexpr std::size_t kHighScoreNameLength = 16;  // name bytes of an entry
inline constexpr std::size_t kHighScoreEntryBytes = 18;  // length + name field + shots
inline constexpr std::size_t kHighScoreFileBytes = kHighScoreCount * kHighScoreEntryBytes;
inline constexpr char kHighScoreFileName[] = "Puntos.dat";  // in the current directory
inline constexpr std::size_t kMaxScoreFolderBytes = 1024;   // longest data folder taken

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

// Keeps the file as `folder`/Puntos.dat from now on, the folder and those above it made (mode
// 0700) when the file is first created; an empty folder, the default, is the current directory.
void SetHighScoreFolder(const std::string& folder);
// The file's path as the reports name it: "Puntos.dat" or "`folder`/Puntos.dat".
const std::string& HighScorePath();
// The user's data folder for the table: `xdgDataHome`/marzabelquintor, or else
// `home`/.local/share/marzabelquintor. A value that is missing, empty, not absolute, longer than
// kMaxScoreFolderBytes or not plain UTF-8 text (a control character, a broken sequence) is
// passed over; nothing when neither value can be used.
std::optional<std::string> UserScoreFolder(const char* xdgDataHome, const char* home);
// When on, a failure of the file that ends the program is first shown on the console, and a key
// awaited, so that the player reads it even where the terminal closes with the program (a
// start from the desktop's menu). Off by default.
void ShowFileFailuresOnScreen(bool show);

// Loads the table from "Puntos.dat"; a missing file is created with the placeholder table. Any
// other failure ends the program, the file left as it was.
void LoadHighScores();
// Records a winner's result (only the first 16 characters of the name) and saves the table at
// once into the existing file, or into a new one when the file has gone; a result that does not
// qualify leaves the file untouched.
void RecordScore(std::string_view name, std::uint8_t shots);
// Shows the table on a cleared console and waits for one key. The ScreenBuffer is untouched.
void ShowHighScores();
