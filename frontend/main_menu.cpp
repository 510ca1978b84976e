#include "frontend/main_menu.h"

#include "console/console.h"
#include "console/screen_buffer.h"
#include "frontend/exit_dialog.h"
#include "frontend/help_pages.h"
#include "match/match_loops.h"
#include "scores/high_scores.h"

namespace {

constexpr int kPassDelayMs = 2000;

// The ring of items in menu order; 0 (nothing highlighted yet) enters it at either end.
constexpr MenuSelection kRing[] = {1, 2, 3, 4, 5, kExitItem};
constexpr int kRingSize = sizeof(kRing) / sizeof(kRing[0]);

int RingIndex(MenuSelection selection) {
  for (int i = 0; i < kRingSize; ++i)
    if (kRing[i] == selection) return i;
  return -1;
}

// Moves the highlight by `step` places around the ring.
void MoveSelection(MenuSelection& selection, int step) {
  int index = RingIndex(selection);
  if (index >= 0) DrawMenuItem(selection, false);
  if (index < 0) index = step > 0 ? -1 : kRingSize;
  selection = kRing[(index + step + kRingSize) % kRingSize];
  DrawMenuItem(selection, true);
}

}  // namespace

void MoveSelectionUp(MenuSelection& selection) { MoveSelection(selection, -1); }

void MoveSelectionDown(MenuSelection& selection) { MoveSelection(selection, +1); }

void ActivateSelection(MenuSelection& selection) {
  switch (selection) {
    case 1:
      PlayOnePlayerMatch();
      DrawTitleScreen(1);
      break;
    case 2:
      PlayTwoPlayerMatch();
      DrawTitleScreen(2);
      break;
    case 3:
      ShowHighScores();
      break;
    case 4:
      ShowHelp();
      break;
    case 5:
      ShowCredits();
      break;
    case kExitItem:
      selection = ConfirmExit();
      break;
    default:
      break;
  }
  if (selection != kNoSelection && selection != kLeaveConfirmed) FlushScreen();
}

void MainMenu() { MainMenuAfter(nullptr); }

void MainMenuAfter(const std::function<void()>& opening) {
  EnterGameMode();
  if (opening) opening();
  MenuSelection selection = kNoSelection;
  DrawTitleScreen(selection);
  bool animate = true;
  do {
    FlushScreen();
    // The border changes in the buffer every second pass, so each pattern shows for two.
    if (animate) AnimateBorder();
    animate = !animate;
    ConsoleDelay(kPassDelayMs);
    // At most one key per pass: keys typed during the delay wait for the next passes.
    std::uint8_t key = ConsoleKeyWaiting() ? ReadKeyCode() : 0;
    if (key == Key::kUp)
      MoveSelectionUp(selection);
    else if (key == Key::kDown)
      MoveSelectionDown(selection);
    else if (key == Key::kEnter)
      ActivateSelection(selection);
  } while (selection != kLeaveConfirmed);
  LeaveGameMode();
}
