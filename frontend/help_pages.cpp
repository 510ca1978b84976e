#include "frontend/help_pages.h"

// Placeholder pages until their texts arrive.
void ShowHelp() {}
void ShowCredits() {}
