// The dialog that asks before the program is left.
#pragma once

#include <string_view>

#include "frontend/author.h"
#include "frontend/title_screen.h"

// The two farewell lines written when leaving is confirmed.
inline constexpr std::string_view kFarewell =
    "Gracias por jugar a Marzabelquintor. Que pase un buen dia ;)";
inline constexpr auto kSignatureText = WithAuthor("", ", 2026");
inline constexpr std::string_view kSignature = kSignatureText.View();

// Asks whether to leave; returns 11 (leave, after writing the farewell) or 10 (stay).
MenuSelection ConfirmExit();
