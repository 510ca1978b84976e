// The high-score table: its file "Puntos.dat" byte for byte, where a result lands, what a bad
// file does at start-up and at a save, and the screen that shows the table.
#include "scores/high_scores.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "scores/score_file.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/screen_test.h"

namespace {

constexpr std::uint8_t kPlaceholderEntry[18] = {0x0D, 0x4E, 0x61, 0x64, 0x69, 0x65,
                                                0x20, 0x74, 0x6F, 0x64, 0x61, 0x76,
                                                0x69, 0x61, 0x00, 0x00, 0x00, 0x64};

// The 288 bytes of a newly created file.
Bytes PlaceholderFile() {
  Bytes bytes;
  for (int i = 0; i < 16; ++i) bytes.insert(bytes.end(), kPlaceholderEntry, kPlaceholderEntry + 18);
  return bytes;
}

HighScoreTable Decode(const Bytes& bytes) {
  return DecodeHighScores(std::span<const std::uint8_t, 288>(bytes.data(), 288));
}

Bytes AsBytes(const HighScoreTable& table) {
  const HighScoreBytes bytes = EncodeHighScores(table);
  return Bytes(bytes.begin(), bytes.end());
}

// The 18 bytes of one entry as the file holds them.
Bytes EntryBytes(const HighScoreTable& table, int position) {
  const Bytes all = AsBytes(table);
  const auto first = all.begin() + 18 * (position - 1);
  return Bytes(first, first + 18);
}

// A table with the given shots; entry i is named "Jugador i" with that name's tail as filler
// ("Jugador 3" over "...ABCDEFG"), so every block is different in name and filler.
HighScoreTable TableWithShots(const std::vector<int>& shots) {
  HighScoreTable table{};
  for (int i = 0; i < 16; ++i) {
    HighScoreEntry& entry = table.entries[static_cast<std::size_t>(i)];
    const std::string name = "Jugador " + std::to_string(i + 1);
    for (std::size_t c = 0; c < 16; ++c) entry.name[c] = static_cast<std::uint8_t>('A' + i + c);
    std::copy(name.begin(), name.end(), entry.name.begin());
    entry.nameLength = static_cast<std::uint8_t>(name.size());
    entry.shots = static_cast<std::uint8_t>(shots[static_cast<std::size_t>(i)]);
  }
  return table;
}

std::vector<int> ShotsOf(const HighScoreTable& table) {
  std::vector<int> shots;
  for (const HighScoreEntry& entry : table.entries) shots.push_back(entry.shots);
  return shots;
}

// `count` copies of `value` after the values in `first`.
std::vector<int> Then(std::vector<int> first, int count, int value) {
  first.insert(first.end(), static_cast<std::size_t>(count), value);
  return first;
}

// `first`, then the values from `from` to `to`.
std::vector<int> Range(int from, int to, std::vector<int> first = {}) {
  for (int v = from; v <= to; ++v) first.push_back(v);
  return first;
}

TEST(HighScoreFormat, ANewFileIsSixteenPlaceholderEntries) {
  EXPECT_EQ(AsBytes(PlaceholderTable()), PlaceholderFile());
  EXPECT_EQ(EntryName(PlaceholderTable().entries[15]), "Nadie todavia");
}

// Every byte read is written back as it was; only the name that is shown is cut to 16.
TEST(HighScoreFormat, DecodingKeepsEveryByteAndClampsOnlyTheNameInUse) {
  const Bytes counting = CountingBytes(288);
  const HighScoreTable table = Decode(counting);
  EXPECT_EQ(AsBytes(table), counting);
  EXPECT_EQ(table.entries[0].nameLength, 0);
  EXPECT_EQ(table.entries[0].shots, 17);
  EXPECT_EQ(EntryName(table.entries[1]), std::string_view("\x13\x14\x15\x16\x17\x18\x19\x1A"
                                                          "\x1B\x1C\x1D\x1E\x1F\x20\x21\x22"));

  const Bytes ones(288, 0xFF);
  const HighScoreTable full = Decode(ones);
  EXPECT_EQ(AsBytes(full), ones);
  for (const HighScoreEntry& entry : full.entries) {
    EXPECT_EQ(EntryName(entry), std::string(16, '\xFF'));
    EXPECT_EQ(entry.shots, 255);
  }
}

TEST(HighScoreInsert, AResultGoesAboveEveryEntryWithAsManyShotsOrMore) {
  struct Case {
    const char* what;
    std::vector<int> before;
    int shots;
    int position;  // where the result lands, 0 when it is refused
    std::vector<int> after;
  };
  const Case cases[] = {
      {"more shots than the last entry", Then({}, 16, 100), 101, 0, Then({}, 16, 100)},
      {"a tie with a new table takes the top", Then({}, 16, 100), 100, 1, Then({}, 16, 100)},
      {"40 after the 30, before both older 40s", Then({30, 40, 40, 50}, 12, 100), 40, 2,
       Then({30, 40, 40, 40, 50}, 11, 100)},
      {"equal to entry 16, entry 15 lower", Then(Range(1, 15), 1, 20), 20, 16,
       Then(Range(1, 15), 1, 20)},
      {"better than all", Range(10, 25), 5, 1, Range(10, 24, {5})},
      {"0 shots above a stored 0", Then({0}, 15, 9), 0, 1, Then({0, 0}, 14, 9)},
      {"255 into a table of 255s", Then({}, 16, 255), 255, 1, Then({}, 16, 255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HighScoreTable before = TableWithShots(c.before);
    HighScoreTable table = before;
    const bool taken = InsertScore(table, "Nuevo", static_cast<std::uint8_t>(c.shots));
    EXPECT_EQ(ShotsOf(table), c.after);
    EXPECT_EQ(taken, c.position != 0);
    if (c.position == 0) {
      EXPECT_EQ(AsBytes(table), AsBytes(before));
      continue;
    }
    EXPECT_EQ(EntryName(table.entries[static_cast<std::size_t>(c.position - 1)]), "Nuevo");
    // Every other entry is a whole block of the old table: those above stay, those below
    // move down one, and the old position 16 is gone.
    for (int q = 1; q <= 16; ++q) {
      if (q == c.position) continue;
      EXPECT_EQ(EntryBytes(table, q), EntryBytes(before, q < c.position ? q : q - 1)) << q;
    }
  }
}

TEST(HighScoreInsert, ANameOverwritesOnlyItsLengthAndCharacters) {
  HighScoreTable table = TableWithShots(Then({10, 50}, 14, 60));
  InsertScore(table, "ABCDEFGHIJKLMNOP", 50);  // lands at position 2, over "Jugador 2"
  const Bytes sixteen = EntryBytes(table, 2);
  InsertScore(table, "Z", 50);  // lands at position 2 again
  const Bytes one = EntryBytes(table, 2);
  EXPECT_EQ(EntryName(table.entries[1]), "Z");
  EXPECT_EQ(one[0], 1);
  EXPECT_EQ(std::string(one.begin() + 1, one.begin() + 17), "ZBCDEFGHIJKLMNOP");
  EXPECT_EQ(one[17], 50);
  EXPECT_EQ(EntryBytes(table, 3), sixteen);
}

TEST(HighScoreInsert, OnlyTheFirstSixteenCharactersAreStored) {
  HighScoreTable table = PlaceholderTable();
  InsertScore(table, "Bartolome Esteban Murillo", 30);
  EXPECT_EQ(table.entries[0].nameLength, 16);
  EXPECT_EQ(EntryName(table.entries[0]), "Bartolome Esteba");
}

// Each test works in its own empty directory, with a zero table and a scripted console.
class HighScoresTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    highScores = HighScoreTable{};
  }
  // Runs `body` with stderr captured; returns the exit status (-1 if it returned).
  int RunCapturing(const std::function<void()>& body) {
    testing::internal::CaptureStderr();
    const int status = RunToEnd(body);
    report = testing::internal::GetCapturedStderr();
    return status;
  }
  ScratchDirectory scratch;
  std::string report;  // what the run printed on stderr
};

TEST_F(HighScoresTest, AMissingFileIsCreatedWithThePlaceholderTable) {
  EXPECT_EQ(RunCapturing(LoadHighScores), -1);
  EXPECT_EQ(report, "");
  EXPECT_EQ(ReadBytes("Puntos.dat"), PlaceholderFile());
  EXPECT_EQ(AsBytes(highScores), PlaceholderFile());
}

TEST_F(HighScoresTest, ARecordedResultIsSavedAndReadBackByTheNextRun) {
  LoadHighScores();
  RecordScore("Ana", 40);
  RecordScore("Luis", 40);
  RecordScore("Eva", 12);
  EXPECT_EQ(ReadBytes("Puntos.dat"), AsBytes(highScores));
  const Bytes saved = AsBytes(highScores);
  highScores = HighScoreTable{};
  LoadHighScores();
  EXPECT_EQ(AsBytes(highScores), saved);
  EXPECT_EQ(EntryName(highScores.entries[0]), "Eva");
  EXPECT_EQ(EntryName(highScores.entries[1]), "Luis");
  EXPECT_EQ(EntryName(highScores.entries[2]), "Ana");
  EXPECT_EQ(EntryName(highScores.entries[3]), "Nadie todavia");
}

// A result that does not qualify must not even open the file: with the file gone, a save would
// make a new one.
TEST_F(HighScoresTest, AResultThatDoesNotQualifyLeavesTheFileUnopened) {
  LoadHighScores();
  std::filesystem::remove("Puntos.dat");
  EXPECT_EQ(RunCapturing([] { RecordScore("Ana", 101); }), -1);
  EXPECT_FALSE(std::filesystem::exists("Puntos.dat"));
  EXPECT_EQ(AsBytes(highScores), PlaceholderFile());
}

TEST_F(HighScoresTest, ALongerFileKeepsItsTailThroughLoadAndSave) {
  Bytes file = PlaceholderFile();
  const Bytes tail = CountingBytes(12, 200);
  file.insert(file.end(), tail.begin(), tail.end());
  WriteBytes("Puntos.dat", file);
  LoadHighScores();
  EXPECT_EQ(AsBytes(highScores), PlaceholderFile());
  RecordScore("Ana", 40);
  Bytes expected = AsBytes(highScores);
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(ReadBytes("Puntos.dat"), expected);
}

TEST_F(HighScoresTest, BadFilesAtStartUp) {
  struct Case {
    const char* what;
    std::function<void()> make;
    int status;          // -1: the table loads
    const char* report;  // the line printed when the program ends
  };
  const Bytes ones(288, 0xFF);
  Bytes longer = CountingBytes(300, 3);
  const Case cases[] = {
      {"empty", [] { WriteBytes("Puntos.dat", {}); }, 5,
       "marzabelquintor: error de E/S 5 al leer \"Puntos.dat\": el archivo es demasiado corto "
       "(se leyeron 0 de 288 bytes)"},
      {"100 bytes", [] { WriteBytes("Puntos.dat", CountingBytes(100)); }, 5,
       "marzabelquintor: error de E/S 5 al leer \"Puntos.dat\": el archivo es demasiado corto "
       "(se leyeron 100 de 288 bytes)"},
      {"288 bytes of 0xFF", [&] { WriteBytes("Puntos.dat", ones); }, -1, ""},
      {"300 bytes", [&] { WriteBytes("Puntos.dat", longer); }, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all("Puntos.dat");
    c.make();
    const Bytes before = ReadBytes("Puntos.dat");
    highScores = HighScoreTable{};
    EXPECT_EQ(RunCapturing(LoadHighScores), c.status);
    // A file that cannot be used is left exactly as it was found.
    EXPECT_EQ(ReadBytes("Puntos.dat"), before);
    if (c.status == -1) {
      EXPECT_EQ(report, "");
      EXPECT_EQ(AsBytes(highScores), Bytes(before.begin(), before.begin() + 288));
    } else {
      EXPECT_EQ(report, std::string(c.report) + "\n");
      EXPECT_TRUE(keys.Restored());
    }
  }
}

// The permission bits do not stop root, so the load runs in a child process that gives up root
// first when it has it.
TEST_F(HighScoresTest, AReadOnlyFileEndsTheProgramAndStays) {
  WriteBytes("Puntos.dat", PlaceholderFile());
  ASSERT_EQ(chmod("Puntos.dat", 0444), 0);
  ASSERT_EQ(chmod(scratch.Path().c_str(), 0755), 0);
  testing::internal::CaptureStderr();
  const pid_t child = fork();
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(201);
    const int status = RunToEnd(LoadHighScores);
    _exit(status < 0 ? 200 : status);
  }
  ASSERT_GT(child, 0);
  int waitStatus = 0;
  ASSERT_EQ(waitpid(child, &waitStatus, 0), child);
  report = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(WIFEXITED(waitStatus));
  EXPECT_EQ(WEXITSTATUS(waitStatus), EACCES);
  EXPECT_EQ(report,
            "marzabelquintor: error de E/S 13 al abrir \"Puntos.dat\": Permission denied\n");
  EXPECT_EQ(ReadBytes("Puntos.dat"), PlaceholderFile());
}

// The failure the fault hook puts in front of the first call of one operation (0: none).
FileOperation faultOperation = FileOperation::kOpen;
int faultNumber = 0;
int InjectOnce(FileOperation operation) {
  if (operation != faultOperation) return 0;
  return std::exchange(faultNumber, 0);
}

// What is under the name "Puntos.dat": "none", "fifo", "link to <target>", "directory", or
// "file" and its bytes.
std::string WhatIsThere(Bytes* bytes) {
  struct stat status {};
  if (lstat("Puntos.dat", &status) != 0) return "none";
  if (S_ISFIFO(status.st_mode)) return "fifo";
  if (S_ISDIR(status.st_mode)) return "directory";
  if (S_ISLNK(status.st_mode))
    return "link to " + std::filesystem::read_symlink("Puntos.dat").string();
  *bytes = ReadBytes("Puntos.dat");
  return "file";
}

// Opening, creating and recording over every kind of name: a passing failure or anything that
// is no regular file ends the program and leaves it as it was; only a missing file is created,
// and a created file that could not be filled is removed.
TEST_F(HighScoresTest, OpenCreateAndRecordCases) {
  const HighScoreTable good = TableWithShots(Range(30, 45));
  HighScoreTable withAna = good;
  InsertScore(withAna, "Ana", 40);
  enum Step : std::uint8_t { kLoad, kRecord };  // kRecord loads `good` first, then records Ana
  struct Case {
    const char* what;
    Step step;
    std::function<void()> make;  // done before the step (for kRecord, after the load)
    FileOperation faultAt;
    int fault;  // the error number injected once at faultAt, 0 for none
    int status;
    std::string report;  // after "marzabelquintor: error de E/S "
    std::string left;    // what WhatIsThere finds afterwards
    Bytes bytes = {};    // the file's bytes when `left` is "file"
  };
  const auto keepGood = [&] { WriteBytes("Puntos.dat", AsBytes(good)); };
  const auto remove = [] { std::filesystem::remove("Puntos.dat"); };
  // These two take the place of the file when there is one.
  const auto fifo = [&] {
    remove();
    ASSERT_EQ(mkfifo("Puntos.dat", 0644), 0);
  };
  const auto dangling = [&] {
    remove();
    std::filesystem::create_symlink("Lejos.dat", "Puntos.dat");
  };
  const auto directory = [] { std::filesystem::create_directory("Puntos.dat"); };
  const auto none = [] {};
  const std::string file = " \"Puntos.dat\": ";
  const std::string notAFile = file + "no es un archivo normal";
  const Case cases[] = {
      {"missing", kLoad, none, FileOperation::kOpen, 0, -1, "", "file", PlaceholderFile()},
      {"EIO at the open", kLoad, keepGood, FileOperation::kOpen, EIO, 5,
       "5 al abrir" + file + "Input/output error", "file", AsBytes(good)},
      {"EMFILE at the open", kLoad, keepGood, FileOperation::kOpen, EMFILE, 24,
       "24 al abrir" + file + "Too many open files", "file", AsBytes(good)},
      {"ESTALE at the open", kLoad, keepGood, FileOperation::kOpen, ESTALE, 116,
       "116 al abrir" + file + "Stale file handle", "file", AsBytes(good)},
      {"a FIFO", kLoad, fifo, FileOperation::kOpen, 0, 22, "22 al abrir" + notAFile, "fifo"},
      {"a directory", kLoad, directory, FileOperation::kOpen, 0, 21,
       "21 al abrir" + file + "Is a directory", "directory"},
      {"a dangling link", kLoad, dangling, FileOperation::kOpen, 0, 17,
       "17 al crear" + file + "File exists", "link to Lejos.dat"},
      {"ENOSPC at the first write", kLoad, none, FileOperation::kWrite, ENOSPC, 28,
       "28 al escribir" + file + "No space left on device", "none"},
      {"EIO at the first close", kLoad, none, FileOperation::kClose, EIO, 5,
       "5 al cerrar" + file + "Input/output error", "none"},
      {"record: kept", kRecord, none, FileOperation::kOpen, 0, -1, "", "file", AsBytes(withAna)},
      {"record: removed", kRecord, remove, FileOperation::kOpen, 0, -1, "", "file",
       AsBytes(withAna)},
      {"record: removed, ENOSPC", kRecord, remove, FileOperation::kWrite, ENOSPC, 28,
       "28 al escribir" + file + "No space left on device", "none"},
      {"record: EIO at the open", kRecord, none, FileOperation::kOpen, EIO, 5,
       "5 al abrir" + file + "Input/output error", "file", AsBytes(good)},
      {"record: now a FIFO", kRecord, fifo, FileOperation::kOpen, 0, 22, "22 al abrir" + notAFile,
       "fifo"},
      {"record: now a dangling link", kRecord, dangling, FileOperation::kOpen, 0, 17,
       "17 al crear" + file + "File exists", "link to Lejos.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all("Puntos.dat");
    highScores = HighScoreTable{};
    if (c.step == kRecord) {
      keepGood();
      LoadHighScores();
    }
    c.make();
    faultOperation = c.faultAt;
    faultNumber = c.fault;
    SetFileFaultHook(InjectOnce);
    const int status = RunCapturing(c.step == kLoad ? std::function<void()>(LoadHighScores)
                                                    : [] { RecordScore("Ana", 40); });
    SetFileFaultHook(nullptr);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(report, c.report.empty() ? "" : "marzabelquintor: error de E/S " + c.report + "\n");
    Bytes bytes;
    EXPECT_EQ(WhatIsThere(&bytes), c.left);
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_FALSE(std::filesystem::exists("Lejos.dat"));
    if (c.status == -1) {
      EXPECT_EQ(AsBytes(highScores), c.bytes);
    } else {
      EXPECT_TRUE(keys.Restored());
    }
  }
}

class HighScoreScreenTest : public HighScoresTest {};

TEST_F(HighScoreScreenTest, ANewTableShowsSixteenEqualLines) {
  highScores = PlaceholderTable();
  keys.Type("x");
  ShowHighScores();
  const std::string stars(32, '*');
  const std::string side = "*" + std::string(30, ' ') + "*";
  EXPECT_CONSOLE(24, 13, stars, 10, 0);
  EXPECT_CONSOLE(24, 14, side, 10, 0);
  EXPECT_CONSOLE(24, 15, "*   Las mejores puntuaciones   *", 10, 0);
  EXPECT_CONSOLE(24, 16, side, 10, 0);
  EXPECT_CONSOLE(24, 17, stars, 10, 0);
  for (int row = 21; row <= 36; ++row) {
    const std::string line = std::string(28, ' ') + "Nadie todavia    - 100" + std::string(30, ' ');
    EXPECT_CONSOLE(1, row, line, 10, 0);
  }
  for (int row : {1, 12, 18, 19, 20, 37, 49, 50}) {
    EXPECT_CONSOLE(1, row, std::string(80, ' '), 10, 0) << row;
  }
  EXPECT_EQ(ConsoleState().cursorColumn, 1);
  EXPECT_EQ(ConsoleState().cursorRow, 50);
}

TEST_F(HighScoreScreenTest, NamesAndCountsAsStored) {
  HighScoreTable table = PlaceholderTable();
  InsertScore(table, "ABCDEFGHIJKLMNOP", 100);
  InsertScore(table, "Z", 100);  // over the sixteen-character name: its filler stays
  InsertScore(table, "", 17);
  InsertScore(table, "Ana", 5);
  table.entries[4].nameLength = 200;  // cannot come from the game: read as 16
  std::fill(table.entries[4].name.begin(), table.entries[4].name.end(), 0xDB);
  table.entries[4].shots = 255;
  highScores = table;
  keys.Type("x");
  ShowHighScores();
  struct Line {
    int row;
    std::string text;  // columns 29 to 50
  };
  const Line lines[] = {
      {21, "Ana" + std::string(13, ' ') + " -   5"},
      {22, std::string(16, ' ') + " -  17"},
      {23, "Z" + std::string(15, ' ') + " - 100"},
      {24, "ABCDEFGHIJKLMNOP - 100"},
      {25, std::string(16, '\xDB') + " - 255"},
      {26, "Nadie todavia    - 100"},
  };
  for (const Line& line : lines) {
    EXPECT_CONSOLE(29, line.row, line.text, 10, 0) << line.row;
  }
}

// A foreign file's names may hold the codes of bell, backspace, line feed and carriage return:
// they are drawn as glyphs, so no name moves the lines or scrolls the page.
TEST_F(HighScoreScreenTest, ControlCodesInANameAreShownNotObeyed) {
  highScores = PlaceholderTable();
  HighScoreEntry& last = highScores.entries[15];
  last.nameLength = 16;
  const std::string controls("\x07\x08\x0A\x0D\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A\x0A", 16);
  std::copy(controls.begin(), controls.end(), last.name.begin());
  keys.Type("x");
  ShowHighScores();
  EXPECT_CONSOLE(24, 15, "*   Las mejores puntuaciones   *", 10, 0);
  EXPECT_CONSOLE(29, 36, controls + " - 100", 10, 0);
  EXPECT_EQ(keys.Bells(), 0);
  EXPECT_TRUE(ConsoleRowBlank(37));
}

// One key is read and not examined; the screen leaves the lasting screen's buffer alone.
TEST_F(HighScoreScreenTest, WaitsForOneKeyAndLeavesTheBufferUntouched) {
  highScores = PlaceholderTable();
  PutText("marca", MakeColor(14, 1), 3, 4);
  const ScreenBuffer before = screenBuffer;
  EXPECT_THROW(ShowHighScores(), ScriptExhausted);

  keys.TypeExtended(Key::kUp);
  ShowHighScores();
  EXPECT_EQ(ConsoleReadKey(), Key::kUp);  // the extended key's second code is left over
  EXPECT_TRUE(std::equal(before.cells.begin(), before.cells.end(), screenBuffer.cells.begin(),
                         [](const ScreenCell& a, const ScreenCell& b) {
                           return a.character == b.character && a.color == b.color;
                         }));
}

}  // namespace

namespace {

mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// Which folder each pair of XDG_DATA_HOME and HOME gives: XDG_DATA_HOME first, HOME's
// .local/share when that one cannot be used, and nothing from values that are not plain
// absolute paths.
TEST(UserScoreFolder, ComesFromXdgDataHomeOrElseHome) {
  const std::string overlong = "/" + std::string(kMaxScoreFolderBytes, 'a');
  const struct {
    const char* xdg;
    const char* home;
    std::optional<std::string> folder;
  } cases[] = {
      {"/datos", "/home/ana", "/datos/marzabelquintor"},
      {nullptr, "/home/ana", "/home/ana/.local/share/marzabelquintor"},
      {"", "/home/ana", "/home/ana/.local/share/marzabelquintor"},
      {"datos", "/home/ana", "/home/ana/.local/share/marzabelquintor"},
      {"/home/jos\xC3\xA9", nullptr, "/home/jos\xC3\xA9/marzabelquintor"},
      {"/x\x1B[2J", "/home/ana", "/home/ana/.local/share/marzabelquintor"},
      {"/x\xC2\x9B\x32J", nullptr, std::nullopt},  // C1 control CSI
      {"/x\xE9", nullptr, std::nullopt},           // a Latin-1 byte, no UTF-8
      {"/x\xC0\xAF", nullptr, std::nullopt},       // an overlong '/'
      {overlong.c_str(), nullptr, std::nullopt},
      {nullptr, "", std::nullopt},
      {nullptr, "~", std::nullopt},
      {nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " " + (c.home ? c.home : "(unset)"));
    EXPECT_EQ(UserScoreFolder(c.xdg, c.home), c.folder);
  }
}

// The table in a folder of its own: the folders are made with the file, private to the user,
// and a failure on the way names the whole path.
TEST_F(HighScoresTest, AFolderOfItsOwnIsMadeWithTheFile) {
  const std::string folder = scratch.Path().string() + "/datos/marzabelquintor";
  SetHighScoreFolder(folder);
  EXPECT_EQ(HighScorePath(), folder + "/Puntos.dat");
  EXPECT_EQ(RunCapturing(LoadHighScores), -1);
  EXPECT_EQ(ReadBytes(folder + "/Puntos.dat"), PlaceholderFile());
  EXPECT_FALSE(std::filesystem::exists("Puntos.dat"));
  for (const std::string& made : {scratch.Path().string() + "/datos", folder}) {
    struct stat status {};
    ASSERT_EQ(stat(made.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700 & ~CurrentUmask()) << made;
  }
  RecordScore("Ana", 40);
  EXPECT_EQ(EntryName(Decode(ReadBytes(folder + "/Puntos.dat")).entries[0]), "Ana");

  // A file where a folder should be stops the open; a link to nowhere, the making of folders.
  const std::string failed = "marzabelquintor: error de E/S 20 al ";
  const std::string path = " \"" + folder + "/Puntos.dat\": Not a directory\n";
  std::filesystem::remove_all(scratch.Path() / "datos");
  WriteBytes("datos", {});
  EXPECT_EQ(RunCapturing(LoadHighScores), ENOTDIR);
  EXPECT_EQ(report, failed + "abrir" + path);
  std::filesystem::remove("datos");
  std::filesystem::create_symlink("lejos", "datos");
  EXPECT_EQ(RunCapturing(LoadHighScores), ENOTDIR);
  EXPECT_EQ(report, failed + "crear" + path);
  EXPECT_FALSE(std::filesystem::exists("lejos"));
  SetHighScoreFolder("");
  EXPECT_EQ(HighScorePath(), "Puntos.dat");
}

// Shown on the screen, a failure waits for a key before the program ends with it.
TEST_F(HighScoresTest, AFailureShownOnScreenWaitsForAKey) {
  std::filesystem::create_directory("Puntos.dat");
  ShowFileFailuresOnScreen(true);
  EXPECT_THROW(RunToEnd(LoadHighScores), ScriptExhausted);
  EXPECT_EQ(ConsoleText(2, 6, 44), "No se puede usar el archivo de puntuaciones:");
  EXPECT_EQ(ConsoleText(2, 8, 46), "marzabelquintor: error de E/S 21 al abrir \"Pun");
  EXPECT_EQ(ConsoleText(2, 10, 30), "Pulse una tecla para terminar.");
  EXPECT_FALSE(keys.Restored());
  keys.Type("x");
  EXPECT_EQ(RunCapturing(LoadHighScores), EISDIR);
  ShowFileFailuresOnScreen(false);
  EXPECT_EQ(keys.PendingCodes(), 0u);
  EXPECT_TRUE(keys.Restored());
  EXPECT_EQ(report, "marzabelquintor: error de E/S 21 al abrir \"Puntos.dat\": Is a directory\n");
}

}  // namespace
