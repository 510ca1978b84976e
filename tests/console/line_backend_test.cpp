// The line backend: lines in plain text, questions left open, echo, review commands, speech.
#include "console/line_backend.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "console/speech.h"
#include "tests/support/line_test.h"
#include "tests/support/screen_test.h"

// Under LeakSanitizer: libspeechd keeps a copy of the address when it cannot connect (through
// glib: without frame pointers there, the stack may end at glib).
extern "C" const char* __lsan_default_suppressions() {
  // LeakSanitizer calls this hook by name at run time. It reads one pattern per line and drops a
  // leak when a pattern matches a frame of its allocation stack.
  return "leak:spd_open2\nleak:libglib-2.0.so\n";
}

namespace {

using LineBackendTest = LineTest;

TEST_F(LineBackendTest, LinesQuestionsAndEchoAreTextWithoutEscapes) {
  ConsoleSay("\xA8" "Hola?");               // code page 437 "¿"
  // The literal is split after \x07 because B, e and a are hex digits and would be read as part of
  // the escape.
  ConsoleSay("Nombre: \x1B[2J\x07" "Bea");  // bytes from outside: drawn as glyphs, never obeyed
  ConsoleAsk("Meta las coordenadas (Ejemplo: A10): ");
  // 0x7F takes back the "5", so the reply is "b6". The echo shows the erasure as backspace, blank,
  // backspace before the "6".
  Type("b5\x7F" "6\r");
  EXPECT_EQ(ConsoleReadLine(3), "b6");
  ConsoleSay("B6: Agua...");
  // The glyphs arrive as UTF-8: 0xA8 becomes U+00BF, ESC becomes U+2190 and 0x07 becomes U+2022.
  // With ESC turned into an arrow, the "[2J" after it is plain text and clears nothing.
  EXPECT_EQ(Output(),
            "\xC2\xBFHola?\n"
            "Nombre: \xE2\x86\x90[2J\xE2\x80\xA2" "Bea\n"
            "Meta las coordenadas (Ejemplo: A10): b5\b \b6\n"
            "B6: Agua...\n");
}

TEST_F(LineBackendTest, TheSameLineTwiceWithNoQuestionBetweenIsSaidOnce) {
  ConsoleSay("Esperando la respuesta del rival...");
  ConsoleSay("Esperando la respuesta del rival...");
  ConsoleAsk("Pulse una tecla.");
  // The question has come in between, so this repeat is printed again: three calls with the same
  // text give two lines.
  ConsoleSay("Esperando la respuesta del rival...");
  EXPECT_EQ(Lines(), (std::vector<std::string>{"Esperando la respuesta del rival...",
                                               "Pulse una tecla.",
                                               "Esperando la respuesta del rival..."}));
}

TEST_F(LineBackendTest, ASlashFirstIsAReviewCommandAndTheQuestionIsAskedAgain) {
  std::vector<std::string> commands;
  const ConsoleReview review = [&](std::string_view command) {
    commands.emplace_back(command);
    ConsoleSay("repaso de " + std::string(command));
  };
  // The handler is passed by address and captures a local vector, so it has to be unset before
  // this test returns.
  ConsoleSetReview(&review);
  ConsoleSay("A1: Agua...");
  ConsoleAsk("Meta las coordenadas (Ejemplo: A10): ");
  // "/r" repeats the last line of the game, "/d b" goes to the handler, and a "/" inside a reply
  // is only a character of it.
  Type("/r\r/d b\rc/\r");
  EXPECT_EQ(ConsoleReadLine(3), "c/");
  ConsoleSetReview(nullptr);
  // The handler gets the command without its slash, and "/r" never reaches it because the backend
  // answers that one itself.
  EXPECT_EQ(commands, std::vector<std::string>{"d b"});
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "A1: Agua...",
                         "Meta las coordenadas (Ejemplo: A10): /r",
                         "A1: Agua...",
                         "Meta las coordenadas (Ejemplo: A10): /d b",
                         "repaso de d b",
                         "Meta las coordenadas (Ejemplo: A10): c/",
                     }));
}

TEST_F(LineBackendTest, ReturnAndLineFeedTogetherAreOneEnterAndTheInputsEndEndsTheProgram) {
  // If the line feed after "\r" counted as a second Enter, the second read would give an empty
  // reply instead of "b".
  Type("a\r\nb\n");
  EndKeys();
  EXPECT_EQ(ConsoleReadLine(3), "a");
  EXPECT_EQ(ConsoleReadLine(3), "b");
  try {
    ConsoleReadKey();
    FAIL() << "a key came after the end of the input";
  } catch (const ProgramEnded& ended) {
    EXPECT_EQ(ended.status, 129);
  }
}

TEST(LineBackendAscii, GlyphsOutsideAsciiBecomeTheirNearestCharacter) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  LineOptions options;
  options.outputFd = ends[1];
  options.asciiOnly = true;
  LineBackend backend(options);
  backend.Say("\xA8" "Da\xA4" "os?", LineKind::kText);
  char buffer[32] = {};
  // The eight bytes are the seven characters of "?Danos?" and the line feed. The buffer starts
  // zeroed, so the string comparison below finds its terminator.
  ASSERT_EQ(read(ends[0], buffer, sizeof buffer), 8);
  EXPECT_STREQ(buffer, "?Danos?\n");
  close(ends[0]);
  close(ends[1]);
}

// A speech-dispatcher of the test's own: it answers the commands of the speech protocol as the
// real one does and keeps what it was asked, one entry per command ("SPEAK" entries carry the
// text).
class FakeSpeechDispatcher {
 public:
  FakeSpeechDispatcher() {
    path_ = "/tmp/fake_speechd_" + std::to_string(getpid()) + ".sock";
    // A socket file left at this path would make bind fail. The process id in the name keeps test
    // processes running side by side apart.
    unlink(path_.c_str());
    listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // copy adds no terminator. The zeroed address and the one byte held back supply it.
    path_.copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(listener_, 1), 0);
    // The thread starts last, when the socket already listens, so a client can connect before
    // Serve reaches accept.
    server_ = std::thread([this] { Serve(); });
  }
  ~FakeSpeechDispatcher() {
    // If no client ever came, Serve is still blocked in accept. The shutdown wakes it with an
    // error, so the join below can finish.
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    if (server_.joinable()) server_.join();
    unlink(path_.c_str());
  }
  std::string Address() const { return "unix_socket:" + path_; }
  // The commands heard once the client has closed.
  const std::vector<std::string>& Heard() {
    // Joining waits for Serve to end, so heard_ can be read without a lock. The client must have
    // closed its connection first, or this call never returns. A second call finds nothing to
    // join.
    if (server_.joinable()) server_.join();
    return heard_;
  }

 private:
  // Serves a single client until it closes. The loop has two states: outside a message each line
  // is a command with a reply, while inside one the lines are collected without a reply until a
  // lone "." ends it.
  void Serve() {
    const int client = accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    std::string pending;
    bool inText = false;
    std::string text;
    char buffer[512];
    for (;;) {
      const ssize_t got = read(client, buffer, sizeof buffer);
      if (got <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(got));
      // One read may bring several lines or only part of one. Complete lines are taken off the
      // front, and an unfinished tail stays in pending for the next read.
      for (std::size_t end; (end = pending.find("\r\n")) != std::string::npos;) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 2);
        std::string command = line;  // the protocol's words are in either case
        for (char& c : command) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::string reply;
        if (inText) {
          if (line == ".") {
            inText = false;
            heard_.push_back("SPEAK " + text);
            text.clear();
            // The message number is the count of entries so far, taken after the push: a first
            // message heard after two commands is answered with "225-3". A dash after the code
            // means more lines follow, and a space marks the last.
            reply = "225-" + std::to_string(heard_.size()) + "\r\n225 OK MESSAGE QUEUED\r\n";
          } else {
            text += (text.empty() ? "" : "\n") + line;
          }
        } else if (command == "SPEAK") {
          inText = true;
          reply = "230 OK RECEIVING DATA\r\n";
        } else if (command.rfind("HISTORY GET CLIENT_ID", 0) == 0) {
          reply = "240-1\r\n240 OK CLIENT ID SENT\r\n";
        } else if (command == "QUIT") {
          heard_.push_back(command);
          reply = "231 HAPPY HACKING\r\n";
        } else {
          // The client's name is answered but not kept, so tests need not expect it. Commands are
          // kept in upper case, while spoken text keeps its own.
          if (command.rfind("SET SELF CLIENT_NAME", 0) != 0) heard_.push_back(command);
          reply = "200 OK\r\n";
        }
        if (!reply.empty() && write(client, reply.data(), reply.size()) < 0) break;
      }
    }
    close(client);
  }

  std::string path_;
  int listener_ = -1;
  std::thread server_;
  std::vector<std::string> heard_;
};

TEST_F(LineBackendTest, SpeechSaysEachLineTheRivalsShotsFirstAndANewTurnCutsTheOldOff) {
  FakeSpeechDispatcher server;
  setenv("SPEECHD_ADDRESS", server.Address().c_str(), 1);
  std::string error;
  std::unique_ptr<Speech> speech = Speech::Open(error);
  // The address matters only while Speech::Open connects. Clearing it keeps later tests from
  // looking for this server.
  unsetenv("SPEECHD_ADDRESS");
  ASSERT_TRUE(speech) << error;
  backend->UseSpeech(std::move(speech));
  ConsoleSay("Turno de Ana", LineKind::kTurn);
  ConsoleAsk("Meta las coordenadas (Ejemplo: A10): ");
  ConsoleSay("A1: Agua...");
  ConsoleSay("Maquina: C4: Tocado!!!", LineKind::kRival);
  ConsoleSay("Jugador, has vencido a la Maquina", LineKind::kEnd);
  // This has to come before Heard, which waits for the connection to close.
  backend->UseSpeech(nullptr);  // closes the connection
  // Only the turn line is preceded by CANCEL SELF, which drops what is still being spoken. Plain
  // lines and questions go out as MESSAGE, the rival's shot and the end of the game as IMPORTANT.
  EXPECT_EQ(server.Heard(), (std::vector<std::string>{
                                "CANCEL SELF",
                                "SET SELF PRIORITY MESSAGE",
                                "SPEAK Turno de Ana",
                                "SET SELF PRIORITY MESSAGE",
                                "SPEAK Meta las coordenadas (Ejemplo: A10): ",
                                "SET SELF PRIORITY MESSAGE",
                                "SPEAK A1: Agua...",
                                "SET SELF PRIORITY IMPORTANT",
                                "SPEAK Maquina: C4: Tocado!!!",
                                "SET SELF PRIORITY IMPORTANT",
                                "SPEAK Jugador, has vencido a la Maquina",
                            }));
}

TEST(SpeechTest, WithoutASpeechDispatcherThereIsNoneAndTheReasonIsGiven) {
  // The directory does not exist, so connecting fails whether or not a real speech-dispatcher is
  // running on the machine.
  setenv("SPEECHD_ADDRESS", "unix_socket:/nonexistent/speechd.sock", 1);
  std::string error;
  EXPECT_EQ(Speech::Open(error), nullptr);
  unsetenv("SPEECHD_ADDRESS");
  EXPECT_FALSE(error.empty());
}

}  // namespace
