#include "frontend/main_menu.h"

#include <string>
#include <string_view>

#include "console/console.h"
#include "console/screen_buffer.h"
#include "dialogues/review.h"
#include "frontend/exit_dialog.h"
#include "frontend/help_pages.h"
#include "match/match_loops.h"
#include "scores/high_scores.h"

namespace {

constexpr int kPassDelayMs = 2000;
constexpr std::string_view kMenuQuestion = "Elija una opcion (1-6) y pulse Intro: ";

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

// Rests the terminal's cursor on the text of the lit item (the first one while none is lit):
// where a screen reader looks for what the keys act on.
void RestCursorOnItem(MenuSelection selection) {
  const MenuSelection lit = selection == kNoSelection ? kRing[0] : selection;
  for (const MenuItem& item : kMenuItems)
    if (item.value == lit) ConsoleGoto(item.column + 1, item.row);
}

// An item as line mode says it: the number that chooses it, then its text ("1: 1 Jugador").
std::string ItemLine(int index) {
  return std::to_string(index + 1) + ": " + std::string(BoxText(kMenuItems[index].text));
}

// The title screen in lines: the game's name, then the six items.
void SayTitle() {
  ConsoleSay("Marzabelquintor.");
  for (int i = 0; i < kRingSize; ++i) ConsoleSay(ItemLine(i));
  ConsoleAsk(kMenuQuestion);
}

// The menu of line mode: an item is chosen by its number and Enter, or lit with Up and Down
// (each move says the lit item) and chosen with Enter. Nothing waits but the keys.
void LineMenu() {
  MenuSelection selection = kNoSelection;
  int typed = -1;  // the index of the item whose number was typed, -1 none
  SayTitle();
  while (selection != kLeaveConfirmed) {
    const std::uint8_t key = ConsoleReadKey();
    if (key == Key::kExtended) {
      const std::uint8_t scan = ConsoleReadKey();
      if (scan != Key::kUp && scan != Key::kDown) continue;
      int index = RingIndex(selection);
      if (index < 0) index = scan == Key::kDown ? -1 : kRingSize;
      index = (index + (scan == Key::kDown ? 1 : -1) + kRingSize) % kRingSize;
      selection = kRing[index];
      typed = -1;
      ConsoleAsk(ItemLine(index));
    } else if (key >= '1' && key < '1' + kRingSize) {
      if (typed >= 0) ConsoleEcho(Key::kBackspace);
      typed = key - '1';
      ConsoleEcho(key);
    } else if (key == Key::kBackspace && typed >= 0) {
      ConsoleEcho(Key::kBackspace);
      typed = -1;
    } else if (key == Key::kEnter) {
      ConsoleEcho(Key::kEnter);
      if (typed >= 0) selection = kRing[typed];
      typed = -1;
      if (selection == kNoSelection) {
        ConsoleAsk(kMenuQuestion);
        continue;
      }
      ActivateSelection(selection);
      if (selection != kLeaveConfirmed) SayTitle();
    }
  }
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
  if (ConsoleLineMode()) {
    static const ConsoleReview review = AnswerReviewCommand;
    ConsoleSetReview(&review);
    if (opening) opening();
    LineMenu();
    ConsoleSetReview(nullptr);
    LeaveGameMode();
    return;
  }
  if (opening) opening();
  MenuSelection selection = kNoSelection;
  DrawTitleScreen(selection);
  bool animate = true;
  do {
    FlushScreen();
    RestCursorOnItem(selection);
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
