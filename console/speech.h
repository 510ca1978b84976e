// Speech without a screen reader: each line the game says spoken through speech-dispatcher.
// The connection is its own small owner; where the program was built without libspeechd, or no
// speech-dispatcher answers, there is none and the game goes on in lines alone.
#pragma once

#include <memory>
#include <string>
#include <string_view>

// How urgent a spoken line is. Ordinary lines wait for each other; an important one (a shot on
// the player's own fleet, the end of a match) is never dropped for another.
enum class SpeechPriority { kMessage, kImportant };

class Speech {
 public:
  // Connects to speech-dispatcher at $SPEECHD_ADDRESS, or at its usual place (starting it there
  // when it is installed but not running). Nothing when it cannot, with the reason in `error`:
  // a few words of Spanish.
  static std::unique_ptr<Speech> Open(std::string& error);
  ~Speech();
  Speech(const Speech&) = delete;
  Speech& operator=(const Speech&) = delete;

  // Queues UTF-8 text to be spoken; false when the connection is lost.
  bool Say(std::string_view text, SpeechPriority priority);
  // Cuts off what is being spoken and what is queued.
  void Cancel();

 private:
  struct Connection;
  explicit Speech(Connection* connection) : connection_(connection) {}
  Connection* connection_;
};
