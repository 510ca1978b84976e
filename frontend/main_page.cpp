// Marzabelquintor in a web page: the page's script has filled the data folder from the browser's
// storage before this starts; the game runs on the page's canvas until it is left.
#include "frontend/program.h"
#include "web/page_backend.h"

int main() { RunGame(PageBackend::Start()); }
