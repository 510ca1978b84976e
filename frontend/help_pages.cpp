#include "frontend/help_pages.h"

#include <array>
#include <cstddef>
#include <string_view>

#include "console/console.h"
#include "console/screen_buffer.h"
#include "dialogues/review.h"
#include "frontend/author.h"

namespace {

struct PageLine {
  int row;                // console row, 1-50
  std::string_view text;  // code page 437, written from the page's column
};

constexpr int kWaitColumn = 1;  // where each page waits for its key
constexpr int kWaitRow = 50;

// The help page: light blue on black.
constexpr ColorCode kHelpColor = MakeColor(9, 0);
constexpr int kHelpBoxColumn = 24;
// clang-format off
constexpr PageLine kHelpBox[] = {
    {2, "********************************"},
    {3, "*                              *"},
    {4, "*   Ayuda de Marzabelquintor   *"},
    {5, "*                              *"},
    {6, "********************************"},
};
// clang-format on

constexpr int kHelpFirstRow = 9;  // the body is written line by line from (1, 9) ...
constexpr int kHelpLastRow = 47;  // ... to row 47; rows not listed are empty lines
constexpr auto kHelpSignature = WithAuthor("   ");
constexpr PageLine kHelpBody[] = {
    {9, "      Este es un juego para dos jugadores que consiste principalmente en ver"},
    {10, "   quien es el primero en destruir la flota del otro, algo asi como una"},
    {11, "   batalla naval en toda regla."},

    {13, "      Cada jugador tiene dos tableros de 10 filas (de la A a la J) por 10"},
    {14, "   columnas (del 1 al 10). En el tablero de la izquierda estan sus propios"},
    {15, "   barcos y las casillas donde ha disparado el contrario; en el de la"},
    {16, "   derecha estan los disparos que ha hecho el jugador y los barcos del"},
    {17, "   contrario que ha tocado o hundido."},

    {19, "      Hay cuatro tipos de barcos por jugador:"},

    {21, "            - Porta-aviones: Ocupan cuatro casillas y solo se tiene uno."},
    {22, "            - Cruceros:      Ocupan tres casillas y solo se tienen dos."},
    {23, "            - Fragatas:      Ocupan dos casillas y solo se tienen tres."},
    {24, "            - Lanchas:       Ocupan una casillas y solo se tienen cuatro."},

    {26, "      Los barcos se colocan en horizontal o en vertical, nunca en diagonal,"},
    {27, "   y ningun barco puede ocupar una casilla contigua a una casilla de otro"},
    {28, "   barco: los barcos no se pueden tocar entre si."},

    {30, "      En cada turno cada jugador dispone de tres disparos. Para cada uno de"},
    {31, "   ellos el jugador tiene que indicar las coordenadas de la casilla a la"},
    {32, "   que dispara, es decir, la letra de la fila y el numero de la columna."},
    {33, "   Dependiendo de donde haya caido el disparo, aparecera en la pantalla uno"},
    {34, "   de los siguientes mensajes:"},

    {36, "      -> Tiro al agua"},
    {37, "      -> Tocado"},
    {38, "      -> Hundido"},

    {40, "      La partida termina cuando uno de los dos jugadores ha hundido todos"},
    {41, "   los barcos de su contrario."},

    {44, "   Esperamos que disfrutes jugando tanto como disfrutamos haciendolo ;)"},

    {46, "   Un saludo"},
    {47, kHelpSignature.View()},
};

// The credits page: green on black.
constexpr ColorCode kCreditsColor = MakeColor(2, 0);
constexpr int kCreditsColumn = 22;  // the heading box and the roles
// clang-format off
constexpr PageLine kCreditsBox[] = {
    {2, "***********************************"},
    {3, "*                                 *"},
    {4, "*   Marzabelquintor version 1.0   *"},
    {5, "*                                 *"},
    {6, "***********************************"},
};
// clang-format on

// Each label is padded to 14 characters, so every value starts at column 36.
constexpr auto kProduction = WithAuthor("Produccion:   ");
constexpr auto kProgramming = WithAuthor("Programacion: ");
constexpr auto kGraphics = WithAuthor("Graficos:     ");
constexpr auto kTesting = WithAuthor("Testeo:       ");
// clang-format off
constexpr PageLine kCreditsRoles[] = {
    {8, kProduction.View()},
    {9, kProgramming.View()},
    {10, kGraphics.View()},
    {11, "Sonido:       En futuras versiones ;)"},
    {13, kTesting.View()},
};
// clang-format on

// The joke disclaimer: one sentence, and on purpose without a single comma.
constexpr int kDisclaimerRow = 42;
// clang-format off
constexpr std::string_view kDisclaimer[] = {
    " NOTA: El autor no se hace responsable de los da\xA4" "os que este juego pueda",
    "       causar al ordenador en el que se ejecute; ni de los da\xA4" "os",
    "       psicologicos que pueda sufrir cierta gente que ya estaba loca de",
    "       antes; ni del perjuicio al medio ambiente causado en la central",
    "       electrica que alimenta al ordenador en el que se ejecuta el juego;",
    "       ni de ningun da\xA4" "o que esta misma frase pueda causar en el aparato",
    "       respiratorio de quien la lea por su falta de comas.",
};
// clang-format on

// Writes each line of `lines` at (column, its row).
template <std::size_t N>
void WriteLinesAt(const PageLine (&lines)[N], int column) {
  for (const PageLine& line : lines) {
    ConsoleGoto(column, line.row);
    ConsoleWrite(line.text);
  }
}

// The help body line of `row`, or an empty text for a blank row.
std::string_view HelpBodyLine(int row) {
  for (const PageLine& line : kHelpBody)
    if (line.row == row) return line.text;
  return {};
}

// Parks the cursor below the page and waits for one key; whatever it is closes the page. An
// extended key is closed by its 0, so its scan code stays queued for the menu to read.
void WaitForAnyKey() {
  ConsoleGoto(kWaitColumn, kWaitRow);
  ConsoleAsk("Pulse una tecla para volver al menu.");
  ConsoleReadKey();
}

// Says the lines of a page in line mode, from the left: the blanks before each line dropped,
// the empty ones left out, the frames of the boxes cut off.
template <std::size_t N>
void SayLines(const PageLine (&lines)[N]) {
  for (const PageLine& line : lines)
    if (!BoxText(line.text).empty()) ConsoleSay(BoxText(line.text));
}

}  // namespace

void ShowHelp() {
  SetColor(kHelpColor);
  ConsoleClear();
  WriteLinesAt(kHelpBox, kHelpBoxColumn);
  // Line by line, so the text ends with the cursor at (1, 48) and the console never scrolls.
  ConsoleGoto(1, kHelpFirstRow);
  for (int row = kHelpFirstRow; row <= kHelpLastRow; ++row) ConsoleWriteLine(HelpBodyLine(row));
  if (ConsoleLineMode()) {
    SayLines(kHelpBox);
    SayLines(kHelpBody);
    SayReviewHelp();
  }
  WaitForAnyKey();
}

void ShowCredits() {
  SetColor(kCreditsColor);
  ConsoleClear();
  WriteLinesAt(kCreditsBox, kCreditsColumn);
  WriteLinesAt(kCreditsRoles, kCreditsColumn);
  ConsoleGoto(1, kDisclaimerRow);
  for (std::string_view line : kDisclaimer) ConsoleWriteLine(line);
  SayLines(kCreditsBox);
  SayLines(kCreditsRoles);
  for (std::string_view line : kDisclaimer) ConsoleSay(BoxText(line));
  WaitForAnyKey();
}
