#include "console/line_backend.h"

#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>
#include <ctime>

#include "console/cp437.h"
#include "console/end_program.h"

namespace {

// Set by the signal handlers, acted on by Pump: a handler does nothing else.
volatile std::sig_atomic_t gBreakSignal = 0;  // SIGINT
volatile std::sig_atomic_t gEndSignal = 0;    // SIGTERM or SIGHUP: its number

constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void OnLineSignal(int signalNumber) {
  if (signalNumber == SIGINT)
    gBreakSignal = 1;
  else
    gEndSignal = signalNumber;
}

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnLineSignal;
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signalNumber : kHandledSignals) sigaction(signalNumber, &action, nullptr);
}

sigset_t HandledSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signalNumber : kHandledSignals) sigaddset(&set, signalNumber);
  return set;
}

// Ends the program for a signal that was flagged.
void HandleSignals() {
  if (gBreakSignal) EndProgram(255, "^C\n");
  if (gEndSignal) EndProgram(128 + gEndSignal);
}

long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

// Single keys as they are typed, no echo (the game echoes what it reads), no signals from the
// keyboard (Ctrl+C and Ctrl+Z come as keys), and the output's own line endings kept.
termios KeyModes(termios modes) {
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
}

}  // namespace

LineBackend* LineBackend::Start(LineOptions options) {
  static bool started = false;
  static std::unique_ptr<LineBackend> backend;
  if (started) return backend.get();
  started = true;
  std::setlocale(LC_CTYPE, "");
  options.asciiOnly = options.asciiOnly || std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0;
  InstallSignalHandlers();
  backend = std::make_unique<LineBackend>(options);
  if (tcgetattr(options.inputFd, &backend->startModes_) == 0) {
    backend->haveModes_ = true;
    const termios modes = KeyModes(backend->startModes_);
    tcsetattr(options.inputFd, TCSAFLUSH, &modes);
  }
  if (options.speech) {
    std::string error;
    backend->speech_ = Speech::Open(error);
    if (!backend->speech_) {
      backend->Write(backend->Text("No hay voz (" + error + "): se sigue solo con lineas.") + "\n");
    }
  }
  return backend.get();
}

LineBackend::LineBackend(const LineOptions& options)
    : inputFd_(options.inputFd), outputFd_(options.outputFd), asciiOnly_(options.asciiOnly) {}

LineBackend::~LineBackend() = default;

void LineBackend::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(outputFd_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // the output is gone: the input's end will follow
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::string LineBackend::Text(std::string_view cp437) {
  if (!asciiOnly_) return Utf8FromCp437(cp437);
  std::string out(cp437);
  for (char& c : out) c = GlyphFor(static_cast<std::uint8_t>(c)).ascii;
  return out;
}

void LineBackend::Speak(std::string_view cp437, LineKind kind) {
  if (!speech_) return;
  if (kind == LineKind::kTurn) speech_->Cancel();
  const bool important = kind == LineKind::kRival || kind == LineKind::kEnd;
  if (!speech_->Say(Utf8FromCp437(cp437),
                    important ? SpeechPriority::kImportant : SpeechPriority::kMessage)) {
    speech_.reset();  // speech-dispatcher went away: the lines go on alone
  }
}

void LineBackend::EndOpenLine() {
  if (lineOpen_) Write("\n");
  lineOpen_ = false;
}

void LineBackend::Say(std::string_view text, LineKind kind) {
  if (restored_) return;
  EndOpenLine();
  Write(Text(text) + "\n");
  Speak(text, kind);
}

void LineBackend::Ask(std::string_view text) {
  if (restored_) return;
  EndOpenLine();
  Write(Text(text));
  lineOpen_ = true;
  Speak(text, LineKind::kText);
}

void LineBackend::Echo(std::uint8_t code) {
  if (restored_) return;
  if (code == Key::kEnter) {
    Write("\n");
    lineOpen_ = false;
  } else if (code == Key::kBackspace) {
    Write("\b \b");
  } else {
    const char character = static_cast<char>(code);
    Write(Text(std::string_view(&character, 1)));
    lineOpen_ = true;
  }
}

void LineBackend::Pump(std::deque<std::uint8_t>& keys, int milliseconds, bool untilKey) {
  PumpWatching(keys, milliseconds, untilKey, -1, 0);
}

void LineBackend::PumpWatching(std::deque<std::uint8_t>& keys, int milliseconds, bool untilKey,
                               int fd, short events) {
  const long start = NowMs();
  const sigset_t handled = HandledSignalSet();
  bool gotKey = false;
  for (;;) {
    HandleSignals();
    long now = NowMs();
    if ((untilKey && gotKey) || (milliseconds > 0 && now - start >= milliseconds)) return;
    int timeout = milliseconds < 0 ? -1 : static_cast<int>(std::max(0L, start + milliseconds - now));
    const int escapeWait = DecoderWaitMs(decoder_, now);
    if (escapeWait >= 0 && (timeout < 0 || escapeWait < timeout)) timeout = escapeWait;
    // The signals stay blocked from the check of the flags until ppoll waits, so that one
    // arriving in between wakes the wait instead of being noticed only after it.
    sigset_t before;
    sigprocmask(SIG_BLOCK, &handled, &before);
    if (gBreakSignal || gEndSignal) {
      sigprocmask(SIG_SETMASK, &before, nullptr);
      continue;
    }
    pollfd watched[2] = {{inputFd_, POLLIN, 0}, {fd, events, 0}};
    timespec wait{timeout / 1000, static_cast<long>(timeout % 1000) * 1000000};
    const int ready = ppoll(watched, fd >= 0 ? 2 : 1, timeout < 0 ? nullptr : &wait, &before);
    const int pollError = errno;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (ready < 0 && pollError != EINTR) EndProgram(128 + SIGHUP);
    const bool watchReady = ready > 0 && fd >= 0 && watched[1].revents != 0;
    char buffer[256];
    std::string_view bytes;
    if (ready > 0 && watched[0].revents != 0) {
      const ssize_t count = read(inputFd_, buffer, sizeof buffer);
      if (count > 0) {
        bytes = std::string_view(buffer, static_cast<std::size_t>(count));
      } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
        EndProgram(128 + SIGHUP);  // end of input: the terminal hung up
      }
    }
    // A carriage return and a line feed together are one Enter (a terminal or a file that
    // ends its lines so); either alone is one too.
    std::string typed;
    for (char c : bytes) {
      if (!(c == '\n' && lastWasReturn_)) typed.push_back(c);
      lastWasReturn_ = c == '\r';
    }
    const DecodedKeys decoded = DecodeBytes(decoder_, typed, NowMs());
    if (decoded.keyboardBreak) EndProgram(255, "^C\n");
    keys.insert(keys.end(), decoded.codes.begin(), decoded.codes.end());
    gotKey = gotKey || !decoded.codes.empty();
    if (decoded.suspend) Suspend();
    if (watchReady || milliseconds == 0) return;
  }
}

void LineBackend::Suspend() {
  if (!haveModes_) return;
  tcsetattr(inputFd_, TCSAFLUSH, &startModes_);
  std::signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
  // Continued: the keys again as the game takes them.
  const termios modes = KeyModes(startModes_);
  tcsetattr(inputFd_, TCSAFLUSH, &modes);
}

void LineBackend::Restore() {
  if (restored_) return;
  EndOpenLine();
  restored_ = true;
  if (haveModes_) tcsetattr(inputFd_, TCSAFLUSH, &startModes_);
  speech_.reset();
}
