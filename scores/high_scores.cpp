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

constexpr std::string_view kPlaceholderName = "Nadie todavia";
constexpr std::uint8_t kPlaceholderShots = 100;

constexpr int kBoxColumn = 24;  // left edge of the heading box
constexpr int kBoxTopRow = 13;
constexpr int kNameColumn = 29;
constexpr int kShotsColumn = 45;    // where " - " and the right-aligned count start
constexpr int kFirstEntryRow = 21;  // row of position 1; position i is on row 20 + i

// Ends the program when `status` holds a failure, after letting go of `descriptor` (if >= 0).
void EndOnFailure(const FileStatus& status, int descriptor) {
  if (!status) return;
  if (descriptor >= 0) CloseFile(descriptor);
  EndProgram(status->number,
             DescribeFileError(*status, kHighScoreFileName, kHighScoreFileBytes) + "\n");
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
  const std::string path = kHighScoreFileName;
  int descriptor = -1;
  if (!OpenOrCreate(path, table, descriptor)) return;
  EndOnFailure(WriteRecord(descriptor, EncodeHighScores(table)), descriptor);
  EndOnFailure(CloseFile(descriptor), -1);
}

}  // namespace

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
  const std::string path = kHighScoreFileName;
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
  ConsoleReadKey();
}
