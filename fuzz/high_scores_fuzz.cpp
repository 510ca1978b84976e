// The high-score file under arbitrary contents: the input is written as "Puntos.dat" in a
// private temporary folder and loaded; a table that loads is shown and a result recorded into
// it. Whatever the file holds, nothing crashes, the file is never damaged and no descriptor is
// left open. The record's encoding is checked to round-trip on the input's first 288 bytes.
#include <dirent.h>
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/end_program.h"
#include "console/scripted_backend.h"
#include "fuzz/console_checks.h"
#include "scores/high_scores.h"
#include "scores/score_file.h"

namespace {

// Thrown by the exit hook: EndProgram ends the fuzzer's call instead of the process.
struct ProgramEnded {
  int status;
};

char folder[] = "/tmp/marza-fuzz-XXXXXX";  // the private current directory
int reportFile = -1;                       // where stderr goes while the game may report

// Removes the temporary folder and what is in it.
void RemoveFolder() {
  unlink(kHighScoreFileName);
  unlink("report.txt");
  if (chdir("/") == 0) rmdir(folder);
}

// Writes `bytes` as the whole file `path`, replacing it.
void WriteWholeFile(const char* path, std::string_view bytes) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  Require(fd >= 0, "the fuzzer can create its file");
  Require(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()),
          "the fuzzer can write its file");
  close(fd);
}

// The whole content of the file open as `fd`, read from its start.
std::string ReadWholeFile(int fd) {
  std::string bytes;
  char chunk[4096];
  lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) bytes.append(chunk, chunk + n);
  return bytes;
}

// The whole content of the file `path`, which must exist.
std::string ReadWholeFile(const char* path) {
  const int fd = open(path, O_RDONLY);
  Require(fd >= 0, "the high-score file still exists");
  std::string bytes = ReadWholeFile(fd);
  close(fd);
  return bytes;
}

// How many descriptors the process holds open: it grows when the game leaves one open.
int OpenDescriptors() {
  DIR* descriptors = opendir("/proc/self/fd");
  Require(descriptors != nullptr, "the fuzzer can list its descriptors");
  int count = 0;
  while (readdir(descriptors) != nullptr) ++count;
  closedir(descriptors);
  return count;
}

// Runs `body` with stderr sent to the report file; gives the exit status if it ended the
// program (-1 if it returned), and `report` what it wrote on stderr.
template <typename Body>
int RunCapturingReport(Body body, std::string& report) {
  ftruncate(reportFile, 0);
  lseek(reportFile, 0, SEEK_SET);
  const int savedStderr = dup(STDERR_FILENO);
  dup2(reportFile, STDERR_FILENO);
  int status = -1;
  try {
    body();
  } catch (const ProgramEnded& ended) {
    status = ended.status;
  }
  dup2(savedStderr, STDERR_FILENO);
  close(savedStderr);
  report = ReadWholeFile(reportFile);
  return status;
}

// The record's bytes as a string, to compare with file contents.
std::string AsText(const HighScoreBytes& bytes) { return {bytes.begin(), bytes.end()}; }

// Encoding the decoded record gives the record back, and every name is at most 16 characters.
void CheckRoundTrip(std::string_view input) {
  HighScoreBytes bytes{};
  std::copy_n(input.begin(), std::min(input.size(), bytes.size()), bytes.begin());
  const HighScoreTable table = DecodeHighScores(bytes);
  Require(EncodeHighScores(table) == bytes, "encoding a decoded record gives it back");
  for (const HighScoreEntry& entry : table.entries) {
    Require(EntryName(entry).size() == std::min<std::size_t>(entry.nameLength, 16),
            "a name is its length, at most 16");
  }
}

// Whether the console takes `c` as bell, backspace, line feed or carriage return.
bool IsControl(char c) { return c == 7 || c == 8 || c == 10 || c == 13; }

// Checks where the high-score screen put the heading, the names and the counts. A name with
// control codes moves the cursor as any console text does (line feeds in the last names can
// scroll the whole screen up), so only a table of plain names has a fixed layout.
void CheckLayout() {
  for (const HighScoreEntry& entry : highScores.entries) {
    const std::string_view name = EntryName(entry);
    if (std::any_of(name.begin(), name.end(), IsControl)) return;
  }
  Require(ConsoleText(24, 15, 32) == "*   Las mejores puntuaciones   *", "the heading is shown");
  for (int i = 0; i < kHighScoreCount; ++i) {
    const HighScoreEntry& entry = highScores.entries[static_cast<std::size_t>(i)];
    const std::string_view name = EntryName(entry);
    Require(ConsoleText(29, 21 + i, static_cast<int>(name.size())) == name,
            "each name is on its row");
    char shots[8];
    std::snprintf(shots, sizeof shots, " - %3d", entry.shots);
    Require(ConsoleText(45, 21 + i, 6) == shots, "each count is on its row");
  }
}

// Shows the loaded table, ended by one key code, and checks the console it leaves.
void CheckShow(std::uint8_t key) {
  ScriptedBackend keys;
  ConsoleAttach(&keys);
  ConsoleSetMode(kGameRows);
  keys.TypeCode(key);
  try {
    ShowHighScores();
  } catch (const ScriptExhausted&) {
    Require(false, "one key ends the high-score screen");
  }
  Require(keys.PendingCodes() == 0 && ConsoleState().keys.empty(), "the screen reads one key");
  CheckConsole();
  CheckLayout();
  ConsoleAttach(nullptr);
}

// Records a result into the loaded table and checks the file: the record is the table in
// memory, bytes after it are untouched, and it loads again as the same table.
void CheckRecord(std::string_view input) {
  const std::string before = ReadWholeFile(kHighScoreFileName);
  const auto shots = static_cast<std::uint8_t>(input[0]);
  const std::string_view name = input.substr(1, 20);
  const bool qualifies = shots <= highScores.entries.back().shots;
  std::string report;
  const int status = RunCapturingReport([&] { RecordScore(name, shots); }, report);
  Require(status == -1 && report.empty(), "recording into an existing file succeeds");
  const std::string after = ReadWholeFile(kHighScoreFileName);
  if (!qualifies) {
    Require(after == before, "a result that does not qualify leaves the file as it was");
    return;
  }
  Require(after.size() == before.size(), "saving never changes the file's size");
  Require(after.substr(0, kHighScoreFileBytes) == AsText(EncodeHighScores(highScores)),
          "the file holds the table in memory");
  Require(after.substr(kHighScoreFileBytes) == before.substr(kHighScoreFileBytes),
          "bytes after the record are untouched");
  const HighScoreTable saved = highScores;
  highScores = {};
  Require(RunCapturingReport(LoadHighScores, report) == -1, "the saved file loads again");
  Require(EncodeHighScores(highScores) == EncodeHighScores(saved), "and gives the same table");
}

// The options of libFuzzer that name a file or folder.
constexpr std::string_view kPathOptions[] = {
    "-artifact_prefix=", "-exact_artifact_path=", "-dict=", "-features_dir=", "-stop_file="};

// `path` made absolute against `cwd`.
std::string Absolute(const std::string& cwd, std::string_view path) {
  return path.starts_with('/') ? std::string(path) : cwd + "/" + std::string(path);
}

// The command line with every corpus, input and option path made absolute, and crash inputs
// written where the fuzzer was started, so that the move to the private folder changes neither.
void MakePathsAbsolute(int* argc, char*** argv) {
  static std::vector<std::string> arguments;
  static std::vector<char*> pointers;
  char cwd[4096];
  Require(getcwd(cwd, sizeof cwd) != nullptr, "the fuzzer knows where it started");
  bool artifactPrefix = false;
  arguments.emplace_back((*argv)[0]);
  for (int i = 1; i < *argc; ++i) {
    std::string argument = (*argv)[i];
    if (!argument.starts_with('-')) {
      argument = Absolute(cwd, argument);
    }
    for (std::string_view option : kPathOptions) {
      if (argument.starts_with(option) && argument.size() > option.size()) {
        argument = std::string(option) + Absolute(cwd, argument.substr(option.size()));
      }
    }
    artifactPrefix = artifactPrefix || argument.starts_with("-artifact_prefix=");
    arguments.push_back(argument);
  }
  if (!artifactPrefix) arguments.push_back(std::string("-artifact_prefix=") + cwd + "/");
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  *argc = static_cast<int>(arguments.size());
  *argv = pointers.data();
}

}  // namespace

// Moves into a private temporary folder and routes the end of the program back here.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  MakePathsAbsolute(argc, argv);
  // Sanitizer reports keep the real stderr while the game's own reports are captured.
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(dup(2))));
  Require(mkdtemp(folder) != nullptr && chdir(folder) == 0, "a private temporary folder");
  std::atexit(RemoveFolder);
  reportFile = open("report.txt", O_RDWR | O_CREAT | O_TRUNC, 0644);
  Require(reportFile >= 0, "a file for the game's reports");
  SetExitHook([](int status) { throw ProgramEnded{status}; });
  return 0;
}

// Loads the input as the high-score file; a table that loads is shown and recorded into.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckRoundTrip(input);

  WriteWholeFile(kHighScoreFileName, input);
  highScores = {};
  const int openBefore = OpenDescriptors();
  std::string report;
  const int status = RunCapturingReport(LoadHighScores, report);
  Require(OpenDescriptors() == openBefore, "loading leaves no descriptor open");
  Require(ReadWholeFile(kHighScoreFileName) == input, "loading never changes the file");
  if (size < kHighScoreFileBytes) {
    // The record is cut short: the program ends with the short-read error and one line.
    Require(status == kShortTransferError, "a short file ends the program with EIO");
    Require(report.starts_with("marzabelquintor: ") && report.ends_with("\n") &&
                std::count(report.begin(), report.end(), '\n') == 1,
            "a short file is reported in one line");
    return 0;
  }
  Require(status == -1 && report.empty(), "a whole record loads");
  Require(AsText(EncodeHighScores(highScores)) == input.substr(0, kHighScoreFileBytes),
          "the table is the file's first 288 bytes");
  CheckShow(data[size - 1]);
  CheckRecord(input);
  Require(OpenDescriptors() == openBefore, "saving leaves no descriptor open");
  return 0;
}
