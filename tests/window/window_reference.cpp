// Draws what the window edition must show, for the end-to-end test: the game runs on the
// scripted console with the keys given on the command line, and every distinct screen it shows
// once those keys are read is written as a 640 x 400 PPM image, with the cursor on and off.
//
// Usage: window_reference OUTPUT_DIRECTORY MILLISECONDS [KEY...]
// A KEY is up, down or enter, or text typed as it is. The game's clock runs to MILLISECONDS.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/scripted_backend.h"
#include "frontend/main_menu.h"
#include "scores/high_scores.h"
#include "window/window_render.h"

namespace {

struct ClockRanOut {};

bool WritePpm(const std::string& path, const ConsoleImage& image) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::fprintf(file, "P6\n%d %d\n255\n", kImageWidth, kImageHeight);
  for (std::uint8_t color : image.pixels) {
    const std::uint32_t rgb = kPcPalette[color];
    const unsigned char bytes[3] = {static_cast<unsigned char>(rgb >> 16),
                                    static_cast<unsigned char>(rgb >> 8),
                                    static_cast<unsigned char>(rgb)};
    std::fwrite(bytes, 1, 3, file);
  }
  return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIRECTORY MILLISECONDS [KEY...]\n", argv[0]);
    return 64;
  }
  const std::string directory = argv[1];
  const long limitMs = std::atol(argv[2]);
  ScriptedBackend keys;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "up") == 0) {
      keys.TypeExtended(Key::kUp);
    } else if (std::strcmp(argv[i], "down") == 0) {
      keys.TypeExtended(Key::kDown);
    } else if (std::strcmp(argv[i], "enter") == 0) {
      keys.TypeCode(Key::kEnter);
    } else {
      keys.Type(argv[i]);
    }
  }
  std::set<std::vector<std::uint8_t>> seen;
  int written = 0;
  bool failed = false;
  keys.onPresent = [&](const ConsoleModel& model, long nowMs) {
    if (nowMs > limitMs) throw ClockRanOut{};
    if (!model.keys.empty() || keys.PendingCodes() != 0) return;  // keys not yet read
    ConsoleImage on{};
    RenderConsole(model, true, on);
    if (!seen.insert({on.pixels.begin(), on.pixels.end()}).second) return;
    ConsoleImage off{};
    RenderConsole(model, false, off);
    const std::string stem = directory + "/screen" + std::to_string(++written);
    failed = !WritePpm(stem + "-on.ppm", on) || !WritePpm(stem + "-off.ppm", off) || failed;
  };
  ConsoleAttach(&keys);
  try {
    LoadHighScores();
    MainMenu();
  } catch (const ClockRanOut&) {
  } catch (const ScriptExhausted&) {
  }
  ConsoleAttach(nullptr);
  std::printf("%d screens\n", written);
  return failed || written == 0 ? 1 : 0;
}
