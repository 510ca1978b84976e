// The page backend: the console drawn into the page's canvas by the page's script (page.js),
// which reads the image and the cells from this backend's memory.
#include "web/page_backend.h"

#include <dirent.h>
#include <emscripten.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/cp437.h"
#include "console/end_program.h"
#include "web/page_keys.h"

namespace {

constexpr std::string_view kBreak = "^C\n";
constexpr int kMostKeysAPump = 64;  // key events taken at one look; the rest wait for the next
constexpr std::size_t kMostStoredBytes = 65536;  // of the data folder, compared for a change

// The page's side: each of these calls the page script's object of the same purpose.
// clang-format off
EM_JS(void, PageInit, (const std::uint8_t* image, const ConsoleCell* cells, const std::uint32_t* palette), {
  MarzaPage.init(image, cells, palette);
});
EM_JS(void, PageDraw, (int x, int y, int width, int height, int rows), {
  MarzaPage.draw(x, y, width, height, rows);
});
EM_JS(void, PageCursor, (int column, int row, int rows, int color), {
  MarzaPage.cursor(column, row, rows, color);
});
EM_JS(int, PageNextKey, (char* name, int size), {
  return MarzaPage.nextKey(name, size);
});
EM_ASYNC_JS(void, PageWait, (int milliseconds), {
  await MarzaPage.wait(milliseconds);
});
EM_ASYNC_JS(int, PageLoadSodiumScript, (), {
  return (await MarzaPage.loadSodium()) ? 1 : 0;
});
EM_JS(void, PageBell, (), { MarzaPage.bell(); });
EM_JS(void, PageStore, (), { MarzaPage.store(); });
EM_JS(void, PageEnd, (), { MarzaPage.end(); });
EM_JS(int, PageLectorOn, (), { return MarzaLector.on ? 1 : 0; });
EM_JS(void, PageSay, (const char* text, int question), {
  MarzaLector.say(UTF8ToString(text), question !== 0);
});
EM_JS(void, PageEcho, (const char* text), { MarzaLector.echo(UTF8ToString(text)); });
// clang-format on

// The flags PageNextKey returns with a key's name.
constexpr int kKeyCame = 1;
constexpr int kCtrl = 2;
constexpr int kAlt = 4;
constexpr int kShift = 8;
constexpr int kMeta = 16;

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The palette where the page can read it: 0xRRGGBB for each PC colour.
constexpr std::array<std::uint32_t, 16> kPalette = kPcPalette;

// A key as the page hands it over: its name and the flags above.
PageKey KeyFromPage(const char* name, int flags) {
  PageKey key;
  key.key = std::string_view(name);
  key.ctrl = (flags & kCtrl) != 0;
  key.alt = (flags & kAlt) != 0;
  key.shift = (flags & kShift) != 0;
  key.meta = (flags & kMeta) != 0;
  return key;
}

// Where the page writes the name of the key it asks about (PageTakesKeyNamed).
std::array<char, kMaxPageKeyName + 1>& AskedKeyName() {
  static std::array<char, kMaxPageKeyName + 1> name{};
  return name;
}

}  // namespace

// The page's keyboard handler asks, as each key comes, whether the game takes it: a key that no
// screen reads is left to the browser, unprevented. It writes the key's name (UTF-8, NUL ended)
// at PageAskedKeyName() first. Neither waits, so both may run while the game waits.
extern "C" EMSCRIPTEN_KEEPALIVE char* PageAskedKeyName() { return AskedKeyName().data(); }

extern "C" EMSCRIPTEN_KEEPALIVE int PageTakesKeyNamed(int flags) {
  std::array<char, kMaxPageKeyName + 1>& name = AskedKeyName();
  name.back() = '\0';
  return PageTakesKey(KeyFromPage(name.data(), flags)) ? 1 : 0;
}

// The program's end on the page (Salir, Ctrl+C, the page going): the runtime ends for good, even
// while the page waits on it, so that the program's exit handlers run, among them the one that
// tells a rival through a broker, sealed, that this side ends. The page is built with the
// runtime's exit handlers for this (-sEXIT_RUNTIME=1); a plain exit() would keep the runtime
// alive for the waits under way, and run none.
namespace {
void EndRuntime(int status) { emscripten_force_exit(status); }
}  // namespace

// The page is going (closed, reloaded, left for another address): page.js calls this on
// `pagehide`, and the program ends as on Salir.
extern "C" EMSCRIPTEN_KEEPALIVE void PageLeaving() { EndProgram(0, ""); }

PageBackend* PageBackend::Start() {
  static PageBackend backend;
  SetExitHook(&EndRuntime);
  PageInit(backend.shown_.image.pixels.data(), backend.shown_.cells.data(), kPalette.data());
  chdir(kPageDataFolder);
  backend.lines_ = PageLectorOn() != 0;
  return &backend;
}

void PageBackend::Present(const ConsoleModel& model) {
  if (restored_) return;
  // The cursor blinks on the page, over the canvas: the image is drawn without it, so that a
  // blink costs no drawing here.
  for (const PixelRect& rect : UpdateShown(shown_, model, false)) {
    PageDraw(rect.x, rect.y, rect.width, rect.height, model.rows);
  }
  const ConsoleCell& under = model.cells[static_cast<std::size_t>(
      (model.cursorRow - 1) * kConsoleColumns + model.cursorColumn - 1)];
  PageCursor(model.cursorColumn, model.cursorRow, model.rows, under.foreground & 15);
}

bool PageBackend::TakeKeys(std::deque<std::uint8_t>& keys) {
  bool came = false;
  std::array<char, kMaxPageKeyName + 1> name{};
  for (int taken = 0; taken < kMostKeysAPump; ++taken) {
    const int flags = PageNextKey(name.data(), static_cast<int>(name.size()));
    if ((flags & kKeyCame) == 0) break;
    const PageKeyCodes codes = CodesForPageKey(KeyFromPage(name.data(), flags));
    if (codes.keyboardBreak) EndProgram(255, kBreak);
    keys.insert(keys.end(), codes.codes.begin(), codes.codes.end());
    came = came || !codes.codes.empty();
  }
  return came;
}

void PageBackend::KeepDataFiles() {
  // The file system in memory keeps change times in whole seconds, and the score file's size never
  // changes: what was stored is told apart by the folder's bytes, a few hundred.
  std::string bytes;
  DIR* folder = opendir(kPageDataFolder);
  if (folder == nullptr) return;
  std::array<char, 4096> buffer{};
  while (const dirent* entry = readdir(folder)) {
    if (entry->d_name[0] == '.') continue;  // the folder itself and its parent
    const std::string path = std::string(kPageDataFolder) + "/" + entry->d_name;
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0) continue;
    bytes += path;
    bytes.push_back('\0');
    for (ssize_t n; bytes.size() < kMostStoredBytes &&
                    (n = read(descriptor, buffer.data(), buffer.size())) > 0;) {
      bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
    close(descriptor);
  }
  closedir(folder);
  if (bytes == stored_) return;
  stored_ = std::move(bytes);
  PageStore();
}

void PageBackend::Pump(std::deque<std::uint8_t>& keys, int milliseconds, bool untilKey) {
  PumpWatching(keys, milliseconds, untilKey, -1, 0);
}

void PageBackend::PumpWatching(std::deque<std::uint8_t>& keys, int milliseconds, bool untilKey,
                               int fd, short events) {
  KeepDataFiles();
  // A wait set stands for its members (web/epoll/sys/epoll.h).
  std::vector<pollfd> watched;
  if (fd >= 0) {
    const std::vector<std::pair<int, short>> members = PageWaitSetMembers(fd);
    if (members.empty()) watched.push_back({fd, events, 0});
    for (const auto& [member, wanted] : members) watched.push_back({member, wanted, 0});
  }
  const auto ready = [&watched] {
    return !watched.empty() && poll(watched.data(), watched.size(), 0) > 0;
  };
  const long long start = NowMs();
  bool gotKey = TakeKeys(keys);
  for (;;) {
    if (milliseconds == 0) return;  // only a look
    const long long now = NowMs();
    if ((untilKey && gotKey) || (milliseconds > 0 && now - start >= milliseconds) || ready()) {
      return;
    }
    PageWait(milliseconds > 0 ? static_cast<int>(start + milliseconds - now) : -1);
    gotKey = TakeKeys(keys) || gotKey;
  }
}

bool PageLoadSodium() { return PageLoadSodiumScript() != 0; }

void PageBackend::Bell() {
  if (!restored_) PageBell();
}

void PageBackend::Restore() {
  if (restored_) return;
  restored_ = true;
  KeepDataFiles();
  PageEnd();
}

void PageBackend::Say(std::string_view text, LineKind kind) {
  (void)kind;  // the live log is read in order; a screen reader says each line as it comes
  if (!restored_) PageSay(Utf8FromCp437(text).c_str(), 0);
}

void PageBackend::Ask(std::string_view text) {
  if (!restored_) PageSay(Utf8FromCp437(text).c_str(), 1);
}

void PageBackend::Echo(std::uint8_t code) {
  if (restored_) return;
  // The text field shows the reply as typed: 8 erases one, 13 ends it.
  const char character = static_cast<char>(code);
  PageEcho(code == Key::kBackspace ? "\b"
           : code == Key::kEnter   ? "\r"
                                   : Utf8FromCp437(std::string_view(&character, 1)).c_str());
}
