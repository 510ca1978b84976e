// An MQTT client on a broker at 127.0.0.1 that sees everything and may publish anything, as
// anyone who reaches a public broker can: it subscribes to '#' and prints each message it gets;
// a line "pub TOPIC HEX" on its standard input publishes the payload HEX (lower-case hex, even
// length, empty allowed) on TOPIC, at most once, not retained. It connects again by itself when
// the broker goes and comes back, and ends when its standard input does.
//
//   relay_spy BROKER_PORT
//
// Its standard output, one line each: "ready" once the broker has acknowledged the subscription,
// "msg TOPIC RETAIN HEX" for each message (RETAIN 1 for a retained one), "sent TOPIC BYTES" for
// each payload published.
#include <mosquitto.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

namespace {

std::mutex printing;  // the network thread and the main thread both print

// The payload as lower-case hex.
std::string Hex(const void* data, int size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (int i = 0; i < size; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 15];
  }
  return hex;
}

// The bytes of an even-length hex string; false on anything else.
bool FromHex(const std::string& hex, std::string& bytes) {
  if (hex.size() % 2 != 0) return false;
  bytes.clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    char* end = nullptr;
    const std::string pair = hex.substr(i, 2);
    const long value = std::strtol(pair.c_str(), &end, 16);
    if (end != pair.c_str() + 2) return false;
    bytes += static_cast<char>(value);
  }
  return true;
}

// Prints one line of output at once.
void Say(const std::string& line) {
  const std::lock_guard<std::mutex> lock(printing);
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Subscribes to everything on each connection: a restarted broker keeps no subscriptions.
void OnConnect(mosquitto* client, void*, int result) {
  if (result == 0) mosquitto_subscribe(client, nullptr, "#", 0);
}

void OnSubscribe(mosquitto*, void*, int, int, const int*) { Say("ready"); }

void OnMessage(mosquitto*, void*, const mosquitto_message* message) {
  Say(std::string("msg ") + message->topic + (message->retain ? " 1 " : " 0 ") +
      Hex(message->payload, message->payloadlen));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: relay_spy BROKER_PORT\n");
    return 2;
  }
  mosquitto_lib_init();
  mosquitto* client = mosquitto_new(nullptr, true, nullptr);
  if (client == nullptr) return 1;
  mosquitto_connect_callback_set(client, OnConnect);
  mosquitto_subscribe_callback_set(client, OnSubscribe);
  mosquitto_message_callback_set(client, OnMessage);
  mosquitto_reconnect_delay_set(client, 1, 1, false);
  if (mosquitto_connect(client, "127.0.0.1", std::atoi(argv[1]), 5) != MOSQ_ERR_SUCCESS ||
      mosquitto_loop_start(client) != MOSQ_ERR_SUCCESS) {
    std::fprintf(stderr, "relay_spy: cannot reach the broker on port %s\n", argv[1]);
    return 1;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    const std::size_t space = line.find(' ', 4);
    std::string payload;
    if (line.rfind("pub ", 0) != 0 || space == std::string::npos ||
        !FromHex(line.substr(space + 1), payload)) {
      std::fprintf(stderr, "relay_spy: not understood: %s\n", line.c_str());
      continue;
    }
    const std::string topic = line.substr(4, space - 4);
    mosquitto_publish(client, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                      payload.data(), 0, false);
    Say("sent " + topic + " " + std::to_string(payload.size()));
  }
  mosquitto_disconnect(client);
  mosquitto_loop_stop(client, false);
  mosquitto_destroy(client);
  mosquitto_lib_cleanup();
  return 0;
}
