// A console backend for tests: keys come from the test, time is a clock the test reads, and a
// delay takes no real time.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string_view>
#include <utility>

#include "console/console_backend.h"

// Thrown when the program waits for a key that the script does not hold: a test that forgets a
// key ends instead of hanging.
struct ScriptExhausted {};

class ScriptedBackend : public ConsoleBackend {
 public:
  // Queues key codes as typed at the clock's current time (each byte one code; an extended key
  // is 0 followed by its scan code).
  void Type(std::string_view codes) { TypeAt(nowMs_, codes); }
  void TypeCode(std::uint8_t code) { TypeAt(nowMs_, std::string_view(reinterpret_cast<const char*>(&code), 1)); }
  void TypeExtended(std::uint8_t scanCode);
  // Queues codes typed when the clock reaches `atMs`.
  void TypeAt(long atMs, std::string_view codes);

  long NowMs() const { return nowMs_; }          // the test clock, in milliseconds
  int Presents() const { return presents_; }     // how often the model was shown
  std::size_t PendingCodes() const { return script_.size(); }  // codes not yet delivered
  int Bells() const { return bells_; }
  bool Restored() const { return restored_; }
  // Called at every Present with the clock; tests use it to look at the screen as shown.
  std::function<void(const ConsoleModel&, long nowMs)> onPresent;

  void Present(const ConsoleModel& model) override;
  void Pump(std::deque<std::uint8_t>& keys, int milliseconds, bool untilKey) override;
  // Waits for a key as Pump does, in test time. A wait that is not for a key watches the
  // descriptor in real time, up to the given milliseconds, and then moves the clock on as much.
  void PumpWatching(std::deque<std::uint8_t>& keys, int milliseconds, bool untilKey, int fd,
                    short events) override;
  void Bell() override { ++bells_; }
  void Restore() override { restored_ = true; }

 private:
  void Deliver(std::deque<std::uint8_t>& keys);  // hands over every code due by now
  std::deque<std::pair<long, std::uint8_t>> script_;  // (time typed, code), in time order
  long nowMs_ = 0;
  int presents_ = 0;
  int bells_ = 0;
  bool restored_ = false;
};
