/*
 * Runs a real line backend over plain descriptors: a pipe carries the typed bytes in, and a
 * scratch file collects what is printed. SetUp attaches the backend before entering game mode, and
 * TearDown detaches it before destroying it and closing its descriptors. Output rereads the file
 * from the start on every call, and Lines cuts that text.
 */
#include "tests/support/line_test.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "console/end_program.h"
#include "console/screen_buffer.h"
#include "tests/support/screen_test.h"

namespace {
[[noreturn]] void ThrowEnded(int status) { throw ProgramEnded{status}; }
}  // namespace

void LineTest::SetUp() {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  keysOut_ = ends[0];
  keysIn_ = ends[1];
  char name[] = "/tmp/line_test_XXXXXX";
  outputFd_ = mkstemp(name);
  ASSERT_GE(outputFd_, 0);
  // The name goes at once; the open descriptor keeps the file usable until TearDown closes it.
  unlink(name);
  LineOptions options;
  options.inputFd = keysOut_;
  options.outputFd = outputFd_;
  backend = std::make_unique<LineBackend>(options);
  ConsoleAttach(backend.get());
  SetExitHook(&ThrowEnded);
  EnterGameMode();
}

void LineTest::TearDown() {
  ConsoleAttach(nullptr);
  SetExitHook(nullptr);
  backend.reset();
  if (keysIn_ >= 0) close(keysIn_);
  close(keysOut_);
  close(outputFd_);
}

void LineTest::Type(std::string_view bytes) {
  ASSERT_EQ(write(keysIn_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

void LineTest::EndKeys() {
  close(keysIn_);
  keysIn_ = -1;
}

std::string LineTest::Output() const {
  std::string text;
  char buffer[4096];
  for (off_t at = 0;;) {
    // pread takes its own offset, so reading leaves the descriptor's file position alone.
    const ssize_t got = pread(outputFd_, buffer, sizeof buffer, at);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    at += got;
  }
  return text;
}

std::vector<std::string> LineTest::Lines() const {
  std::vector<std::string> lines;
  std::string line;
  for (char c : Output()) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}
