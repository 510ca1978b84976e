/*
 * Runs a Mosquitto broker as a child process on a free loopback port. The constructor chooses the
 * port and writes the configuration, Start launches the program and waits until it takes
 * connections, and Stop, which the destructor also calls, ends and reaps it.
 */
#include "tests/support/local_broker.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "net/connection.h"

namespace {

// Whether something takes connections on the local port.
bool Listening(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return up;
}

}  // namespace

std::string MosquittoPath() {
  for (const char* path : {"/usr/sbin/mosquitto", "/usr/bin/mosquitto"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return {};
}

LocalBroker::LocalBroker() {
  // A port the system gives out as free; the broker takes it a moment later.
  const int probe = ListenOnPort(0);
  port_ = LocalPort(probe);
  close(probe);
  config_ = (directory_.Path() / "mosquitto.conf").string();
  std::ofstream(config_) << "listener " << port_ << " 127.0.0.1\n"
                         << "allow_anonymous true\npersistence false\nlog_dest none\n";
}

LocalBroker::~LocalBroker() { Stop(); }

bool LocalBroker::Start() {
  const std::string program = MosquittoPath();
  pid_ = fork();
  if (pid_ == 0) {
    execl(program.c_str(), "mosquitto", "-c", config_.c_str(), nullptr);
    // Reached only when execl fails. _exit leaves without running the parent's exit handlers or
    // flushing its copied buffers.
    _exit(127);
  }
  // Up to 250 tries 20 ms apart, about 5 seconds in all.
  for (int i = 0; i < 250; ++i) {
    if (Listening(port_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void LocalBroker::Stop() {
  // Without this guard kill would get 0 or -1 and signal a whole group of processes. It also makes
  // a second Stop harmless.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}
