// The command line of both editions: what each option asks for, the usage and version texts, and
// the one line that names a bad option. Nothing here touches the terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class Edition { kTerminal, kWindow };

struct Options {
  bool help = false;          // --help
  bool version = false;       // --version
  bool noResize = false;      // --no-resize (terminal edition)
  int scale = 0;              // --scale N, 1-16 (window edition); 0: the largest that fits
  bool aspect = false;        // --aspect: the PC monitor's 4:3 shape (window edition)
  bool host = false;          // --host [PORT] (terminal edition)
  bool join = false;          // --join HOST[:PORT] (terminal edition); [v6addr]:port
  std::string joinHost;       // as given, brackets removed
  std::uint16_t port = 6437;  // --host's PORT or --join's :PORT, 1-65535
  bool dataHome = false;      // --data-home: Puntos.dat in the user's data folder
  bool fromDesktop = false;   // --from-desktop: started from a desktop's menu
  bool relay = false;         // --relay [BROKER[:PORT]], with --host or with --join (no HOST then)
  std::string relayHost;      // as given, brackets removed; empty: the list of brokers
  std::uint16_t relayPort = 1883;
  bool lector = false;        // --lector: the game as lines of text (terminal edition)
  bool voz = false;           // --voz: line mode, each line spoken too (terminal edition)
  bool relayTls = false;      // mqtts://
};

struct ParsedOptions {
  Options options;
  std::string error;  // empty when the line is good; else one Spanish line naming the option,
                      // without the --help hint
};

// Reads argv[1] onwards. Options are taken in order, as "--name value" or "--name=value"; the
// first --help or --version ends the reading, so that whatever follows it is not judged.
ParsedOptions ParseOptions(int argc, const char* const* argv, Edition edition);

// The usage for --help, one line per option, for standard output.
std::string UsageText(Edition edition);

// The edition's program name and version ("marzabelquintor-sdl 1.0"), then copyright, licence
// and warranty lines.
std::string VersionText(Edition edition);

// The whole complaint for standard error: the program's name, `error`, and the hint to --help.
std::string UsageErrorText(std::string_view error, Edition edition);

inline constexpr int kUsageStatus = 64;  // EX_USAGE
