/*
 * Plays a time-ordered script of key codes against a simulated clock. A pump hands over the codes
 * already due, moves nowMs_ on if it has to wait, and hands over again, so a key falling within
 * the wait arrives in the same call. Only the poll in PumpWatching can take real time.
 */
#include "console/scripted_backend.h"

#include <poll.h>

#include <algorithm>

void ScriptedBackend::TypeExtended(std::uint8_t scanCode) {
  const char codes[2] = {0, static_cast<char>(scanCode)};
  TypeAt(nowMs_, std::string_view(codes, 2));
}

void ScriptedBackend::TypeAt(long atMs, std::string_view codes) {
  // Keep the script in time order; codes typed at the same time keep their order.
  auto position = std::upper_bound(
      script_.begin(), script_.end(), atMs,
      [](long time, const std::pair<long, std::uint8_t>& entry) { return time < entry.first; });
  for (char c : codes) {
    // Inserting invalidates deque iterators, so the position is renewed from the result and then
    // stepped past the new code to keep typing order.
    position = script_.insert(position, {atMs, static_cast<std::uint8_t>(c)});
    ++position;
  }
}

void ScriptedBackend::Present(const ConsoleModel& model) {
  ++presents_;
  if (onPresent) onPresent(model, nowMs_);
}

void ScriptedBackend::Deliver(std::deque<std::uint8_t>& keys) {
  while (!script_.empty() && script_.front().first <= nowMs_) {
    keys.push_back(script_.front().second);
    script_.pop_front();
  }
}

void ScriptedBackend::Pump(std::deque<std::uint8_t>& keys, int milliseconds, bool untilKey) {
  Deliver(keys);
  if (milliseconds == 0 || (untilKey && !keys.empty())) return;
  if (milliseconds < 0) {
    if (script_.empty()) throw ScriptExhausted{};
    nowMs_ = std::max(nowMs_, script_.front().first);
  } else if (untilKey && !script_.empty() && script_.front().first < nowMs_ + milliseconds) {
    nowMs_ = std::max(nowMs_, script_.front().first);
  } else {
    nowMs_ += milliseconds;
  }
  Deliver(keys);
}

void ScriptedBackend::PumpWatching(std::deque<std::uint8_t>& keys, int milliseconds, bool untilKey,
                                   int fd, short events) {
  Deliver(keys);
  if (untilKey || fd < 0) {
    // A script that has run out while a key is awaited is the test's mistake, as in Pump.
    if (untilKey && keys.empty() && script_.empty()) throw ScriptExhausted{};
    return Pump(keys, milliseconds, untilKey);
  }
  pollfd watched{fd, events, 0};
  poll(&watched, 1, milliseconds);
  nowMs_ += milliseconds;
  Deliver(keys);
}
