// The relay against a real broker: Debian's mosquitto, started by the test on 127.0.0.1 on a free
// port with a configuration of its own.
#include "net/relay.h"

#include <gtest/gtest.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/connection.h"
#include "tests/support/fake_rival.h"
#include "tests/support/local_broker.h"

namespace {

const std::string kCode = "472483920";

// A listening socket on a free local port, and the port.
int ListenLocally(std::uint16_t& port) {
  const int fd = ListenOnLoopback();
  EXPECT_GE(fd, 0);
  port = LocalPort(fd);
  return fd;
}

// Forwards connections from a port of its own to the broker, and can cut them all and turn new
// ones away for a while: a player's network that goes and comes back.
class Cutter {
 public:
  explicit Cutter(std::uint16_t brokerPort) : brokerPort_(brokerPort) {
    listener_ = ListenLocally(port_);
    thread_ = std::thread([this] { Run(); });
  }
  ~Cutter() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  std::uint16_t port() const { return port_; }
  void Cut(bool cut) { cut_ = cut; }

 private:
  void Run() {
    std::vector<std::array<int, 2>> pairs;  // player's end, broker's end
    const auto drop = [&pairs](std::size_t i) {
      close(pairs[i][0]);
      close(pairs[i][1]);
      pairs.erase(pairs.begin() + static_cast<long>(i));
    };
    while (!stop_) {
      while (cut_ && !pairs.empty()) drop(0);
      std::vector<pollfd> fds{{listener_, POLLIN, 0}};
      for (const auto& pair : pairs) {
        for (const int fd : pair) fds.push_back({fd, POLLIN, 0});
      }
      poll(fds.data(), fds.size(), 20);
      for (std::size_t i = pairs.size(); i-- > 0;) {
        for (int end = 0; end < 2; ++end) {
          if ((fds[1 + 2 * i + end].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
          char buffer[4096];
          const ssize_t count = recv(pairs[i][end], buffer, sizeof buffer, 0);
          if (count <= 0 || send(pairs[i][1 - end], buffer, static_cast<std::size_t>(count),
                                 MSG_NOSIGNAL) != count) {
            drop(i);
            break;
          }
        }
      }
      if ((fds[0].revents & POLLIN) == 0) continue;
      const int player = accept(listener_, nullptr, nullptr);
      if (cut_) {
        close(player);
        continue;
      }
      const int broker = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(brokerPort_);
      if (connect(broker, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(player);
        close(broker);
        continue;
      }
      pairs.push_back({player, broker});
    }
    while (!pairs.empty()) drop(0);
  }

  std::uint16_t brokerPort_;
  std::uint16_t port_ = 0;
  int listener_ = -1;
  std::atomic<bool> cut_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A client of the test's own on the broker: it sees every topic and can publish anywhere.
class Spy {
 public:
  explicit Spy(std::uint16_t port) {
    mosquitto_lib_init();
    client_ = mosquitto_new(nullptr, true, this);
    mosquitto_message_callback_set(client_, [](mosquitto*, void* self, const mosquitto_message* m) {
      const auto* bytes = static_cast<const char*>(m->payload);
      static_cast<Spy*>(self)->seen.push_back(
          {m->topic, std::string(bytes, bytes + m->payloadlen)});
    });
    EXPECT_EQ(mosquitto_connect(client_, "127.0.0.1", port, 60), MOSQ_ERR_SUCCESS);
    mosquitto_subscribe_callback_set(client_, [](mosquitto*, void* self, int, int, const int*) {
      static_cast<Spy*>(self)->subscribed_ = true;
    });
    mosquitto_subscribe(client_, nullptr, "#", 1);
    for (int i = 0; i < 100 && !subscribed_; ++i) mosquitto_loop(client_, 20, 1);
    EXPECT_TRUE(subscribed_);
  }
  ~Spy() { mosquitto_destroy(client_); }
  void Pump() { mosquitto_loop(client_, 0, 1); }
  void Publish(const std::string& topic, const std::string& payload) {
    mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                      payload.data(), 1, false);
  }
  std::vector<std::pair<std::string, std::string>> seen;  // topic, payload

 private:
  mosquitto* client_ = nullptr;
  bool subscribed_ = false;
};

// Services the links (and the spy) until `done` holds or the time is up; false on time-out.
bool Drive(const std::vector<RelayLink*>& links, const std::function<bool()>& done, int timeoutMs,
           Spy* spy = nullptr) {
  const long until = MonotonicMs() + timeoutMs;
  while (!done()) {
    if (MonotonicMs() > until) return false;
    std::vector<pollfd> fds;
    int wait = 50;
    for (RelayLink* link : links) {
      fds.push_back({RelayFd(*link), RelayEvents(*link), 0});
      wait = std::min(wait, RelayMillisecondsToNextDuty(*link));
    }
    poll(fds.data(), fds.size(), wait);
    for (RelayLink* link : links) ServiceRelay(*link);
    if (spy != nullptr) spy->Pump();
  }
  return true;
}

class Relay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (MosquittoPath().empty()) {
      const char* ci = std::getenv("CI");
      if (ci != nullptr && std::string(ci) == "true") {
        FAIL() << "mosquitto is missing (apt-get install mosquitto)";
      }
      GTEST_SKIP() << "mosquitto is missing (apt-get install mosquitto)";
    }
    ASSERT_TRUE(broker_.Start()) << "mosquitto did not start";
  }
  BrokerAddress Address() const { return {"127.0.0.1", broker_.port()}; }

  // A host and a joiner with the same code, met.
  void Meet(RelayLink& host, RelayLink& joiner, const RelayLimits& limits = {}, Spy* spy = nullptr,
            std::uint16_t joinerPort = 0) {
    // The host names the broker, as players do; the joiner gives its address.
    host = OpenRelay({"localhost", broker_.port()}, Side::kHost, kCode, limits);
    ASSERT_TRUE(Drive(
        {&host}, [&] { return RelayPhaseOf(host) == RelayPhase::kMeeting; }, 5000, spy));
    joiner = OpenRelay({"127.0.0.1", joinerPort != 0 ? joinerPort : broker_.port()}, Side::kJoiner,
                       kCode, limits);
    ASSERT_TRUE(Drive(
        {&host, &joiner},
        [&] {
          return RelayPhaseOf(host) == RelayPhase::kOpen &&
                 RelayPhaseOf(joiner) == RelayPhase::kOpen;
        },
        10000, spy))
        << int(RelayFaultOf(host)) << " " << int(RelayFaultOf(joiner));
  }

  // Sends each line from one link and expects them, once each and in order, at the other.
  void ExpectCarried(RelayLink& from, RelayLink& to, const std::vector<std::string>& lines,
                     Spy* spy = nullptr) {
    for (const std::string& line : lines) ASSERT_TRUE(SendRelayLine(from, line));
    std::vector<std::string> got;
    Drive(
        {&from, &to},
        [&] {
          while (auto line = TakeRelayLine(to)) got.push_back(*line);
          return got.size() >= lines.size();
        },
        30000, spy);  // a guard against a hang, not a budget
    // Anything more would have come by now as well.
    Drive(
        {&from, &to}, [] { return false; }, 200, spy);
    while (auto line = TakeRelayLine(to)) got.push_back(*line);
    EXPECT_EQ(got, lines);
  }

  LocalBroker broker_;
};

TEST_F(Relay, TwoLinksMeetAndCarrySealedLinesThatASpyCannotRead) {
  Spy spy(broker_.port());
  RelayLink host;
  RelayLink joiner;
  ASSERT_NO_FATAL_FAILURE(Meet(host, joiner, {}, &spy));
  ExpectCarried(host, joiner, {"NAME 416e61", "SHOT C7"}, &spy);
  ExpectCarried(joiner, host, {"NAME 426561", "WATER", "SUNK 3"}, &spy);
  ASSERT_GE(spy.seen.size(), 9u);  // offer, probe, answer, confirm, cleared offer, lines
  for (const auto& [topic, payload] : spy.seen) {
    for (const std::string& word :
         {kCode, std::string("NAME"), std::string("416e61"), std::string("SHOT"),
          std::string("WATER"), std::string("SUNK")}) {
      EXPECT_EQ(topic.find(word), std::string::npos) << topic;
      EXPECT_EQ(payload.find(word), std::string::npos) << word;
    }
  }
  CloseRelay(joiner);
  EXPECT_TRUE(Drive(
      {&host}, [&] { return RelayFaultOf(host) == RelayFault::kRivalGone; }, 5000));
}

TEST_F(Relay, ARogueOnTheTopicsIsIgnored) {
  RelayLink host;
  RelayLink joiner;
  ASSERT_NO_FATAL_FAILURE(Meet(host, joiner));
  Spy rogue(broker_.port());
  ExpectCarried(host, joiner, {"SHOT C7"}, &rogue);
  ExpectCarried(joiner, host, {"HIT"}, &rogue);
  // Everything it saw, sent again on the topic it came on, altered, and garbage on each topic.
  const auto seen = rogue.seen;
  for (const auto& [topic, payload] : seen) {
    rogue.Publish(topic, payload);
    std::string altered = payload;
    if (!altered.empty()) altered[altered.size() - 1] ^= 1;
    rogue.Publish(topic, altered);
    rogue.Publish(topic, "SHOT A1");
  }
  ExpectCarried(host, joiner, {"SHOT A1"}, &rogue);
  ExpectCarried(joiner, host, {"SUNK 1"}, &rogue);
  EXPECT_EQ(RelayFaultOf(host), RelayFault::kNone);
  EXPECT_EQ(RelayFaultOf(joiner), RelayFault::kNone);
  // No amount of junk ends it: payloads shaped like records, on both topics, far more than the
  // rival ever sends, and payloads larger than the broker may hand us.
  std::set<std::string> topics;
  for (const auto& [topic, payload] : seen) topics.insert(topic);
  ASSERT_EQ(topics.size(), 2u);
  std::string shaped(1 + 8 + 32 + 16, '\x5a');
  shaped[0] = static_cast<char>(PayloadKind::kRecord);
  for (int i = 0; i < 400; ++i) {
    shaped[8] = static_cast<char>(i);
    for (const std::string& topic : topics) rogue.Publish(topic, shaped);
  }
  for (const std::string& topic : topics) rogue.Publish(topic, std::string(64 * 1024, '\x05'));
  ExpectCarried(host, joiner, {"SHOT B2"}, &rogue);
  ExpectCarried(joiner, host, {"WATER"}, &rogue);
  EXPECT_EQ(RelayFaultOf(host), RelayFault::kNone);
  EXPECT_EQ(RelayFaultOf(joiner), RelayFault::kNone);
}

TEST_F(Relay, TheLinksComeBackWhenTheBrokerIsRestarted) {
  RelayLink host;
  RelayLink joiner;
  ASSERT_NO_FATAL_FAILURE(Meet(host, joiner));
  ExpectCarried(host, joiner, {"SHOT C7"});
  broker_.Stop();
  Drive(
      {&host, &joiner}, [] { return false; }, 300);
  ASSERT_TRUE(SendRelayLine(host, "SHOT A1"));  // sent while the broker is away
  ASSERT_TRUE(broker_.Start());
  std::vector<std::string> got;
  EXPECT_TRUE(Drive(
      {&host, &joiner},
      [&] {
        while (auto line = TakeRelayLine(joiner)) got.push_back(*line);
        return !got.empty();
      },
      10000));
  EXPECT_EQ(got, std::vector<std::string>{"SHOT A1"});
  ExpectCarried(joiner, host, {"WATER"});
  EXPECT_EQ(RelayFaultOf(host), RelayFault::kNone);
  EXPECT_EQ(RelayFaultOf(joiner), RelayFault::kNone);
}

TEST_F(Relay, AJoinerCutOffTheBrokerForFiveSecondsComesBack) {
  Cutter cutter(broker_.port());
  RelayLink host;
  RelayLink joiner;
  ASSERT_NO_FATAL_FAILURE(Meet(host, joiner, {}, nullptr, cutter.port()));
  ExpectCarried(host, joiner, {"SHOT C7"});
  cutter.Cut(true);
  Drive(
      {&host, &joiner}, [] { return false; }, 300);
  // The broker drops what comes for the joiner meanwhile; the joiner keeps what it sends.
  ASSERT_TRUE(SendRelayLine(host, "SHOT A1"));
  ASSERT_TRUE(SendRelayLine(joiner, "HIT"));
  Drive(
      {&host, &joiner}, [] { return false; }, 5000);
  cutter.Cut(false);
  std::vector<std::string> atJoiner;
  std::vector<std::string> atHost;
  EXPECT_TRUE(Drive(
      {&host, &joiner},
      [&] {
        while (auto line = TakeRelayLine(joiner)) atJoiner.push_back(*line);
        while (auto line = TakeRelayLine(host)) atHost.push_back(*line);
        return !atJoiner.empty() && !atHost.empty();
      },
      10000));
  EXPECT_EQ(atJoiner, std::vector<std::string>{"SHOT A1"});
  EXPECT_EQ(atHost, std::vector<std::string>{"HIT"});
  ExpectCarried(host, joiner, {"SHOT B2"});
  EXPECT_EQ(RelayFaultOf(host), RelayFault::kNone);
  EXPECT_EQ(RelayFaultOf(joiner), RelayFault::kNone);
}

TEST_F(Relay, ARivalThatDiesIsFirstDroppedThenGivenUp) {
  RelayLimits limits;
  limits.silenceMs = 1500;
  limits.giveUpMs = 3000;
  RelayLink host;
  RelayLink joiner;
  ASSERT_NO_FATAL_FAILURE(Meet(host, joiner, limits));
  joiner = RelayLink();  // gone without a word, as a killed program
  EXPECT_FALSE(RelayDropped(host));
  EXPECT_TRUE(Drive(
      {&host}, [&] { return RelayDropped(host); }, 2500));
  EXPECT_EQ(RelayFaultOf(host), RelayFault::kNone);
  EXPECT_TRUE(Drive(
      {&host}, [&] { return RelayFaultOf(host) == RelayFault::kDropped; }, 2500));
}

TEST_F(Relay, CodesThatMeetNoHostOrAreTakenAreTold) {
  RelayLimits limits;
  // A joiner that looks where no host is gives up soon; one that must find a host looks for as
  // long as a loaded machine may take to bring the host's offer.
  RelayLimits lookingNowhere = limits;
  lookingNowhere.offerWaitMs = 500;
  limits.offerWaitMs = 30000;
  RelayLink host = OpenRelay(Address(), Side::kHost, kCode, limits);
  ASSERT_TRUE(Drive(
      {&host}, [&] { return RelayPhaseOf(host) == RelayPhase::kMeeting; }, 30000));
  // A code of another nameplate finds no host; a wrong secret part gets no confirmation. The
  // right code that answers during the pause after the wrong one waits its turn, and gets in.
  RelayLink nowhere = OpenRelay(Address(), Side::kJoiner, "999483920", lookingNowhere);
  EXPECT_TRUE(Drive(
      {&host, &nowhere}, [&] { return RelayFaultOf(nowhere) != RelayFault::kNone; }, 30000));
  EXPECT_EQ(RelayFaultOf(nowhere), RelayFault::kWrongCode);
  {
    RelayLimits paced = limits;
    paced.wrongCodePauseMs = 1500;
    RelayLink pacedHost = OpenRelay(Address(), Side::kHost, "123000000", paced);
    ASSERT_TRUE(Drive(
        {&pacedHost}, [&] { return RelayPhaseOf(pacedHost) == RelayPhase::kMeeting; }, 30000));
    Drive(
        {&pacedHost}, [] { return false; }, 300);  // its offer is out
    RelayLink wrong = OpenRelay(Address(), Side::kJoiner, "123000001", limits);
    Drive(
        {&pacedHost, &wrong}, [] { return false; }, 500);  // answered, refused, pause begun
    RelayLink right = OpenRelay(Address(), Side::kJoiner, "123000000", limits);
    EXPECT_TRUE(Drive(
        {&pacedHost, &wrong, &right},
        [&] {
          return RelayPhaseOf(right) == RelayPhase::kOpen &&
                 RelayFaultOf(wrong) != RelayFault::kNone;
        },
        30000));
    EXPECT_EQ(RelayFaultOf(wrong), RelayFault::kNotConfirmed);
    EXPECT_EQ(RelayPhaseOf(pacedHost), RelayPhase::kOpen);
  }
  // A second host with the same code finds the first one's offer there.
  Drive(
      {&host}, [] { return false; }, 300);
  RelayLink second = OpenRelay(Address(), Side::kHost, kCode, limits);
  EXPECT_TRUE(Drive(
      {&host, &second}, [&] { return RelayFaultOf(second) != RelayFault::kNone; }, 30000));
  EXPECT_EQ(RelayFaultOf(second), RelayFault::kNewCode);
  // The first host is still there for the right code.
  RelayLink joiner = OpenRelay(Address(), Side::kJoiner, kCode, limits);
  EXPECT_TRUE(Drive(
      {&host, &joiner}, [&] { return RelayPhaseOf(joiner) == RelayPhase::kOpen; }, 30000));
  EXPECT_EQ(RelayFaultOf(host), RelayFault::kNone);
}

TEST_F(Relay, AHostsOfferGoesWithItWhetherItClosesOrDies) {
  // A live offer makes the next host with that code draw another (see above); a gone one not.
  for (const bool dies : {false, true}) {
    RelayLink host = OpenRelay(Address(), Side::kHost, kCode);
    EXPECT_TRUE(Drive(
        {&host}, [&] { return RelayPhaseOf(host) == RelayPhase::kMeeting; }, 5000));
    Drive(
        {&host}, [] { return false; }, 300);  // its probe came back; its offer is out
    if (dies) {
      host = RelayLink();  // the broker publishes its will
    } else {
      CloseRelay(host);
    }
    RelayLink next = OpenRelay(Address(), Side::kHost, kCode);
    Drive(
        {&next}, [] { return false; }, 1000);
    EXPECT_EQ(RelayPhaseOf(next), RelayPhase::kMeeting) << dies;
    EXPECT_EQ(RelayFaultOf(next), RelayFault::kNone) << dies;
    CloseRelay(next);
  }
}

TEST_F(Relay, ABrokerThatCannotBeHadIsNamed) {
  // Nothing listens; something that speaks another protocol; something that never answers.
  std::uint16_t closedPort = 0;
  close(ListenLocally(closedPort));
  std::uint16_t httpPort = 0;
  const int http = ListenLocally(httpPort);
  std::uint16_t silentPort = 0;
  const int silent = ListenLocally(silentPort);
  // A queue of one that nobody takes from: the relay's own look at the port fills it, and the
  // client's connection is left waiting for the system's retries (two minutes) unless the relay
  // gives it up at its own limit.
  const int full = ListenOnLoopback(0);
  const std::uint16_t fullPort = LocalPort(full);
  std::thread server([http] {
    // The relay's own look at the port comes first and says nothing: the client's comes next.
    int peer = -1;
    char request[64];
    for (;;) {
      peer = accept(http, nullptr, nullptr);
      if (recv(peer, request, sizeof request, 0) > 0) break;
      close(peer);
    }
    const char answer[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
    [[maybe_unused]] const ssize_t sent = send(peer, answer, sizeof answer - 1, MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    close(peer);
  });
  RelayLimits limits;
  limits.replyMs = 1000;
  const struct {
    std::uint16_t port;
    RelayFault fault;
  } cases[] = {{closedPort, RelayFault::kRefused},
               {httpPort, RelayFault::kNotMqtt},
               {silentPort, RelayFault::kTimedOut},
               {fullPort, RelayFault::kTimedOut}};
  for (const auto& c : cases) {
    const long started = MonotonicMs();
    RelayLink link = OpenRelay({"127.0.0.1", c.port}, Side::kJoiner, kCode, limits);
    EXPECT_TRUE(Drive(
        {&link}, [&] { return RelayFaultOf(link) != RelayFault::kNone; }, 5000));
    EXPECT_EQ(RelayFaultOf(link), c.fault) << c.port;
    // A guard, far from the limit and far from the system's own time-out: no call held it up.
    EXPECT_LT(MonotonicMs() - started, 30000) << c.port;
  }
  // The relay's look did get through to the full queue's port: the wait was the client's.
  pollfd queued{full, POLLIN, 0};
  EXPECT_EQ(poll(&queued, 1, 0), 1);
  server.join();
  close(http);
  close(silent);
  close(full);
}

}  // namespace
