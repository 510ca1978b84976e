// The console backend of line mode, for screen readers, braille displays and speech: the game
// as lines of plain text appended to the terminal (or to whatever standard output is), never a
// screen. It writes no escape sequence and nothing at all while the game waits; each line the
// game says is one line of text in the locale's character set, and each question leaves its line
// open where the reply is typed. With speech on, every line is also spoken.
#pragma once

#include <termios.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/console_backend.h"
#include "console/key_decoder.h"
#include "console/speech.h"

struct LineOptions {
  int inputFd = 0;              // where typed bytes are read (a terminal or not)
  int outputFd = 1;             // where the lines go
  bool speech = false;          // speak every line through speech-dispatcher (--voz)
  bool asciiOnly = false;       // the locale's character set is not UTF-8: glyphs as ASCII
};

class LineBackend : public ConsoleBackend {
 public:
  // Sets the terminal (when input is one) to take single keys without echo, keeping its own line
  // endings, and connects speech when asked; without speech-dispatcher it says so in one line.
  // There is one per process.
  static LineBackend* Start(LineOptions options);
  // For tests: a backend on the given descriptors that leaves the terminal modes and the
  // signals alone.
  explicit LineBackend(const LineOptions& options);
  ~LineBackend() override;
  LineBackend(const LineBackend&) = delete;
  LineBackend& operator=(const LineBackend&) = delete;

  void Present(const ConsoleModel& model) override { (void)model; }
  void Pump(std::deque<std::uint8_t>& keys, int milliseconds, bool untilKey) override;
  void PumpWatching(std::deque<std::uint8_t>& keys, int milliseconds, bool untilKey, int fd,
                    short events) override;
  void Restore() override;

  bool PresentsLines() const override { return true; }
  void Say(std::string_view text, LineKind kind) override;
  void Ask(std::string_view text) override;
  void Echo(std::uint8_t code) override;

  // Gives speech to the backend (for tests, with a connection of their own).
  void UseSpeech(std::unique_ptr<Speech> speech) { speech_ = std::move(speech); }

 private:
  void Write(std::string_view bytes);        // all of it, to the output
  std::string Text(std::string_view cp437);  // in the output's character set
  void Speak(std::string_view cp437, LineKind kind);
  void EndOpenLine();  // a question's line, or an echo, ended before the next line
  void Suspend();      // Ctrl+Z: the terminal as it was, stopped until continued

  int inputFd_;
  int outputFd_;
  bool asciiOnly_;
  bool lineOpen_ = false;  // the last thing written was a question or an echo, no line end yet
  bool restored_ = false;
  bool lastWasReturn_ = false;  // the last byte typed was a carriage return
  bool haveModes_ = false;  // the input is a terminal whose modes were changed
  termios startModes_{};
  KeyDecoder decoder_;
  std::unique_ptr<Speech> speech_;
};
