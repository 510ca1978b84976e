#include "scores/high_scores.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "console/console.h"
#include "console/end_program.h"
#include "console/screen_buffer.h"
#include "scores/score_file.h"

HighScoreTable highScores{};

namespace {

std::string scoreFolder;                     // empty: the current directory
std::string scorePath = kHighScoreFileName;  // what is opened and named in reports
bool failuresOnScreen = false;

constexpr std::string_view kPlaceholderName = "Nadie todavia";
constexpr std::uint8_t kPlaceholderShots = 100;

constexpr int kBoxColumn = 24;  // left edge of the heading box
constexpr int kBoxTopRow = 13;
constexpr int kNameColumn = 29;
constexpr int kShotsColumn = 45;    // where " - " and the right-aligned count start
constexpr int kFirstEntryRow = 21;  // row of position 1; position i is on row 20 + i

// Shows `report` on a cleared console, cut into lines of the screen's width, and waits for a key.
void ShowFailure(const std::string& report) {
  constexpr std::size_t kWidth = 78;
  constexpr int kMostLines = 12;
  SetColor(MakeColor(15, 0));
  ConsoleClear();
  ConsoleGoto(2, 6);
  ConsoleWrite("No se puede usar el archivo de puntuaciones:");
  int row = 8;
  for (std::size_t from = 0; from < report.size() && row < 8 + kMostLines; from += kWidth) {
    ConsoleGoto(2, row++);
    // The path may come from the environment: its bytes are shown, never obeyed.
    ConsoleWriteGlyphs(std::string_view(report).substr(from, kWidth));
  }
  ConsoleGoto(2, row + 1);
  ConsoleWrite("Pulse una tecla para terminar.");
  ConsoleSay("No se puede usar el archivo de puntuaciones:");
  ConsoleSay(report);
  ConsoleAsk("Pulse una tecla para terminar.");
  ConsoleReadKey();
}

// Ends the program when `status` holds a failure, after letting go of `descriptor` (if >= 0).
void EndOnFailure(const FileStatus& status, int descriptor) {
  if (!status) return;
  if (descriptor >= 0) CloseFile(descriptor);
  const std::string report = DescribeFileError(*status, scorePath, kHighScoreFileBytes);
  if (failuresOnScreen) ShowFailure(report);
  EndProgram(status->number, report + "\n");
}

// True when `text` is well-formed UTF-8 without control characters (C0, DEL or C1).
bool IsPlainUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const int length = byte < 0x80                    ? 1
                       : byte >= 0xC2 && byte <= 0xDF ? 2
                       : byte >= 0xE0 && byte <= 0xEF ? 3
                       : byte >= 0xF0 && byte <= 0xF4 ? 4
                                                      : 0;
    if (length == 0 || i + static_cast<std::size_t>(length) > text.size()) return false;
    std::uint32_t point = length == 1 ? byte : byte & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3F);
    }
    constexpr std::uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < kShortest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
      return false;
    }
    if (point < 0x20 || (point >= 0x7F && point <= 0x9F)) return false;
    i += static_cast<std::size_t>(length);
  }
  return true;
}

// `value` when it can name a folder of the user's (see UserScoreFolder), else nothing.
std::optional<std::string> UsableFolder(const char* value) {
  if (value == nullptr) return std::nullopt;
  const std::string_view text(value);
  if (text.empty() || text.front() != '/' || text.size() > kMaxScoreFolderBytes ||
      !IsPlainUtf8(text)) {
    return std::nullopt;
  }
  return std::string(text);
}

// Stores `name`, cut to 16 characters, into the entry: the length byte and the characters
// only, so the rest of the field keeps what the block held before.
void StoreName(HighScoreEntry& entry, std::string_view name) {
  const std::size_t length = std::min(name.size(), kHighScoreNameLength);
  entry.nameLength = static_cast<std::uint8_t>(length);
  std::copy_n(name.begin(), length, entry.name.begin());
}

// Creates the file, which does not exist, holding `table`. A file that this call created but
// could not fill is removed again: an empty or cut record would stop every later start.
void CreateWithTable(const std::string& path, const HighScoreTable& table) {
  if (!scoreFolder.empty()) EndOnFailure(MakeFolders(scoreFolder), -1);
  int descriptor = -1;
  EndOnFailure(CreateFile(path, descriptor), -1);
  FileStatus status = WriteRecord(descriptor, EncodeHighScores(table));
  const FileStatus closed = CloseFile(descriptor);
  if (!status) status = closed;
  if (status) RemoveFile(path);
  EndOnFailure(status, -1);
}

// Opens the existing file and gives true with `descriptor` set; when there is no file it creates
// one holding `table` and gives false. Any other failure ends the program: a file that is there
// but cannot be opened now (unreadable, busy, not a regular file) is never replaced.
bool OpenOrCreate(const std::string& path, const HighScoreTable& table, int& descriptor) {
  const FileStatus opened = OpenExistingFile(path, descriptor);
  if (opened && opened->number == ENOENT) {
    CreateWithTable(path, table);
    return false;
  }
  EndOnFailure(opened, -1);
  return true;
}

// Writes the table over the first 288 bytes of the file; a file that has gone meanwhile is made
// again, since the table in memory is then the only copy.
void SaveHighScores(const HighScoreTable& table) {
  const std::string path = scorePath;
  int descriptor = -1;
  if (!OpenOrCreate(path, table, descriptor)) return;
  EndOnFailure(WriteRecord(descriptor, EncodeHighScores(table)), descriptor);
  EndOnFailure(CloseFile(descriptor), -1);
}

}  // namespace

void SetHighScoreFolder(const std::string& folder) {
  scoreFolder = folder;
  scorePath = folder.empty() ? kHighScoreFileName : folder + "/" + kHighScoreFileName;
}

const std::string& HighScorePath() { return scorePath; }

std::optional<std::string> UserScoreFolder(const char* xdgDataHome, const char* home) {
  if (const std::optional<std::string> data = UsableFolder(xdgDataHome)) {
    return *data + "/marzabelquintor";
  }
  if (const std::optional<std::string> folder = UsableFolder(home)) {
    return *folder + "/.local/share/marzabelquintor";
  }
  return std::nullopt;
}

void ShowFileFailuresOnScreen(bool show) { failuresOnScreen = show; }

std::string_view EntryName(const HighScoreEntry& entry) {
  const std::size_t length = std::min<std::size_t>(entry.nameLength, kHighScoreNameLength);
  return {reinterpret_cast<const char*>(entry.name.data()), length};
}

HighScoreTable PlaceholderTable() {
  HighScoreTable table{};
  for (HighScoreEntry& entry : table.entries) {
    StoreName(entry, kPlaceholderName);
    entry.shots = kPlaceholderShots;
  }
  return table;
}

HighScoreBytes EncodeHighScores(const HighScoreTable& table) {
  HighScoreBytes bytes{};
  auto out = bytes.begin();
  for (const HighScoreEntry& entry : table.entries) {
    *out++ = entry.nameLength;
    out = std::copy(entry.name.begin(), entry.name.end(), out);
    *out++ = entry.shots;
  }
  return bytes;
}

HighScoreTable DecodeHighScores(std::span<const std::uint8_t, kHighScoreFileBytes> bytes) {
  HighScoreTable table{};
  auto in = bytes.begin();
  for (HighScoreEntry& entry : table.entries) {
    entry.nameLength = *in++;
    std::copy_n(in, kHighScoreNameLength, entry.name.begin());
    in += kHighScoreNameLength;
    entry.shots = *in++;
  }
  return table;
}

bool InsertScore(HighScoreTable& table, std::string_view name, std::uint8_t shots) {
  auto& entries = table.entries;
  if (shots > entries.back().shots) return false;
  // Equal counts move down too, so the newest result goes above older ones with as many shots.
  std::size_t position = entries.size() - 1;
  while (position > 0 && entries[position - 1].shots >= shots) {
    entries[position] = entries[position - 1];
    --position;
  }
  StoreName(entries[position], name);
  entries[position].shots = shots;
  return true;
}

void LoadHighScores() {
  const std::string path = scorePath;
  int descriptor = -1;
  if (!OpenOrCreate(path, PlaceholderTable(), descriptor)) {
    highScores = PlaceholderTable();
    return;
  }
  HighScoreBytes bytes{};
  EndOnFailure(ReadRecord(descriptor, bytes), descriptor);
  highScores = DecodeHighScores(bytes);
  EndOnFailure(CloseFile(descriptor), -1);
}

void RecordScore(std::string_view name, std::uint8_t shots) {
  if (!InsertScore(highScores, name, shots)) return;
  SaveHighScores(highScores);
}

namespace {

// The table in lines, each entry with its place ("1. Ana - 23"), then the way back.
void SayHighScores() {
  if (!ConsoleLineMode()) return;
  ConsoleSay("Las mejores puntuaciones");
  for (int i = 0; i < kHighScoreCount; ++i) {
    const HighScoreEntry& entry = highScores.entries[static_cast<std::size_t>(i)];
    ConsoleSay(std::to_string(i + 1) + ". " + std::string(EntryName(entry)) + " - " +
               std::to_string(entry.shots));
  }
  ConsoleAsk("Pulse una tecla para volver al menu.");
}

}  // namespace

void ShowHighScores() {
  SetColor(MakeColor(10, 0));
  ConsoleClear();
  const std::string border(32, '*');
  const std::string blankLine = "*" + std::string(30, ' ') + "*";
  const std::string_view box[] = {border, blankLine, "*   Las mejores puntuaciones   *", blankLine,
                                  border};
  for (int line = 0; line < 5; ++line) {
    ConsoleGoto(kBoxColumn, kBoxTopRow + line);
    ConsoleWrite(box[line]);
  }
  for (int i = 0; i < kHighScoreCount; ++i) {
    const HighScoreEntry& entry = highScores.entries[static_cast<std::size_t>(i)];
    const int row = kFirstEntryRow + i;
    ConsoleGoto(kNameColumn, row);
    // A name from a foreign file may hold control codes: they are shown, never obeyed.
    ConsoleWriteGlyphs(EntryName(entry));
    ConsoleGoto(kShotsColumn, row);
    ConsoleWrite(" - ");
    ConsoleWriteNumber(entry.shots, 3);
  }
  ConsoleGoto(1, kGameRows);
  SayHighScores();
  ConsoleReadKey();
}
