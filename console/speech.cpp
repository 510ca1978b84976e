#include "console/speech.h"

#include <cstdlib>

#ifdef MARZA_SPEECH
#include <libspeechd.h>

struct Speech::Connection {
  SPDConnection* spd;
};

std::unique_ptr<Speech> Speech::Open(std::string& error) {
  // Only the usual address may be started on demand: an address given by the environment names
  // a server that someone else runs (or a test's own).
  const bool autospawn = std::getenv("SPEECHD_ADDRESS") == nullptr;
  // The address is resolved here and given back here: left to spd_open2, a failed connection
  // keeps part of it.
  char* reason = nullptr;
  SPDConnectionAddress* address = spd_get_default_address(&reason);
  std::free(reason);
  reason = nullptr;
  SPDConnection* spd =
      address == nullptr ? nullptr
                         : spd_open2("marzabelquintor", "main", nullptr, SPD_MODE_SINGLE, address,
                                     autospawn ? 1 : 0, &reason);
  if (address != nullptr) SPDConnectionAddress__free(address);
  // The library's own reason names sockets and programs at length: the player is told the gist.
  std::free(reason);
  if (spd == nullptr) {
    error = "speech-dispatcher no contesta";
    return nullptr;
  }
  return std::unique_ptr<Speech>(new Speech(new Connection{spd}));
}

Speech::~Speech() {
  spd_close(connection_->spd);
  delete connection_;
}

bool Speech::Say(std::string_view text, SpeechPriority priority) {
  const std::string line(text);
  return spd_say(connection_->spd,
                 priority == SpeechPriority::kImportant ? SPD_IMPORTANT : SPD_MESSAGE,
                 line.c_str()) >= 0;
}

void Speech::Cancel() { spd_cancel(connection_->spd); }

#else

struct Speech::Connection {};

std::unique_ptr<Speech> Speech::Open(std::string& error) {
  error = "el juego se construyo sin libspeechd";
  return nullptr;
}

Speech::~Speech() { delete connection_; }

bool Speech::Say(std::string_view, SpeechPriority) { return false; }

void Speech::Cancel() {}

#endif
