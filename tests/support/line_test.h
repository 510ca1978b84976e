// Helpers for line-mode tests: the console on a real line backend, keys typed into a pipe and
// the lines read back from a file.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "console/line_backend.h"

// A fixture that attaches a line backend (UTF-8) reading a pipe and writing a scratch file, and
// routes EndProgram to ProgramEnded (tests/support/screen_test.h).
class LineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Types bytes as a terminal would send them ("A1\r", "\x1b[A" for Up).
  void Type(std::string_view bytes);
  // No more keys: a wait after the last one ends the program (ProgramEnded, status 129) rather
  // than hanging the test.
  void EndKeys();
  // Everything written so far, and the same cut into lines (an open question is the last one).
  std::string Output() const;
  std::vector<std::string> Lines() const;
  std::unique_ptr<LineBackend> backend;

 private:
  int keysIn_ = -1;   // the test's end of the pipe
  int keysOut_ = -1;  // the backend's end
  int outputFd_ = -1;
};
