// A mosquitto of a test's own, from Debian's package: on 127.0.0.1, on a free port, with a
// configuration of its own and nothing kept on disk. It can be stopped and started again on the
// same port, as a broker that restarts.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "tests/support/scratch_directory.h"

// The broker's program, or empty when it is not installed.
std::string MosquittoPath();

class LocalBroker {
 public:
  LocalBroker();
  ~LocalBroker();
  LocalBroker(const LocalBroker&) = delete;
  LocalBroker& operator=(const LocalBroker&) = delete;

  std::uint16_t port() const { return port_; }
  // The broker's process while it runs, -1 otherwise.
  pid_t pid() const { return pid_; }
  // Starts the broker and waits until it takes connections; false when it did not come up.
  bool Start();
  // Stops the broker and waits for its end.
  void Stop();

 private:
  ScratchDirectory directory_;
  std::string config_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};
