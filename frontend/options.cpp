// The command line: a table of the options, each with the edition it belongs to and whether it
// takes a value. The texts are plain ASCII, since they go to whatever locale the terminal has.
#include "frontend/options.h"

#include <algorithm>
#include <optional>

#include "console/end_program.h"
#include "frontend/author.h"
#include "net/broker_list.h"

namespace {

enum class OptionId {
  kHelp,
  kVersion,
  kNoResize,
  kScale,
  kAspect,
  kHost,
  kJoin,
  kDataHome,
  kFromDesktop,
  kRelay,
  kLector,
  kVoz
};
// Tells ParseInto how to treat a value: kNothing refuses one given with '=', kOptionalValue takes
// one if it is there, and kValue complains when it is absent.
enum class Takes { kNothing, kOptionalValue, kValue };
enum class Belongs { kBoth, kTerminal, kWindow };

// One row drives both parsing and --help. The parser acts on `takes`; `value` is just text to
// show, and an empty one is left out of the usage.
struct OptionEntry {
  std::string_view name;  // with its leading "--"
  OptionId id;
  Takes takes;
  Belongs belongs;
  std::string_view value;  // the value's name in the usage and in complaints
  std::string_view usage;  // what the option does, for --help
};

// The order here is the order of the lines in --help. Usage texts that span several lines carry
// their own indent, which has to match the column UsageText pads to.
constexpr OptionEntry kOptions[] = {
    {"--help", OptionId::kHelp, Takes::kNothing, Belongs::kBoth, "",
     "muestra esta ayuda y termina"},
    {"--version", OptionId::kVersion, Takes::kNothing, Belongs::kBoth, "",
     "muestra la version y la licencia y termina"},
    {"--no-resize", OptionId::kNoResize, Takes::kNothing, Belongs::kTerminal, "",
     "no pide al terminal que pase a 80 x 50"},
    {"--scale", OptionId::kScale, Takes::kValue, Belongs::kWindow, "N",
     "agranda N veces, de 1 a 16 (sin ella, lo que quepa)"},
    {"--aspect", OptionId::kAspect, Takes::kNothing, Belongs::kWindow, "",
     "muestra la forma 4:3 del monitor del PC"},
    {"--host", OptionId::kHost, Takes::kOptionalValue, Belongs::kTerminal, "[PUERTO]",
     "espera a un rival en el PUERTO (6437 si no se da)"},
    // Its value is optional only for the parser: without --relay it is required.
    {"--join", OptionId::kJoin, Takes::kOptionalValue, Belongs::kTerminal, "MAQUINA[:PUERTO]",
     "juega contra quien espera en MAQUINA ([IPv6]:PUERTO)"},
    {"--relay", OptionId::kRelay, Takes::kOptionalValue, Belongs::kTerminal, "[BROKER]",
     "con --host o --join: juega por un broker MQTT,\n"
     "                           BROKER[:PUERTO] (1883) o mqtts://BROKER[:PUERTO]\n"
     "                           (TLS, 8883); sin BROKER, los de la lista"},
    {"--lector", OptionId::kLector, Takes::kNothing, Belongs::kTerminal, "",
     "juega en lineas de texto, para lectores de pantalla"},
    {"--voz", OptionId::kVoz, Takes::kNothing, Belongs::kTerminal, "",
     "como --lector, con voz (speech-dispatcher)"},
    {"--data-home", OptionId::kDataHome, Takes::kNothing, Belongs::kBoth, "",
     "guarda Puntos.dat en $XDG_DATA_HOME/marzabelquintor\n"
     "                           (si no, ~/.local/share/marzabelquintor)"},
    // What the desktop entries pass: there the terminal or the window goes with the program.
    {"--from-desktop", OptionId::kFromDesktop, Takes::kNothing, Belongs::kBoth, "",
     "arrancado desde el menu del escritorio: un fallo de\n"
     "                           Puntos.dat se muestra hasta pulsar una tecla"},
};

std::string_view ProgramName(Edition edition) {
  return edition == Edition::kWindow ? "marzabelquintor-sdl" : "marzabelquintor";
}

// For an option of a single edition the two comparisons must agree: both true for the terminal,
// both false for the window.
bool BelongsTo(Belongs belongs, Edition edition) {
  return belongs == Belongs::kBoth ||
         (belongs == Belongs::kTerminal) == (edition == Edition::kTerminal);
}

// A value from the command line as it may be repeated on the terminal: printable ASCII only,
// anything else shown as '?', and cut short when long.
std::string Shown(std::string_view text) { return "'" + PrintableForReport(text) + "'"; }

// A whole number from `low` to `high` written in decimal digits alone, or nothing.
std::optional<int> NumberIn(std::string_view text, int low, int high) {
  // Five digits are enough for 65535 and keep the sum below from overflowing an int. Leading zeros
  // count towards the five, so "00080" gives 80 and "000080" is refused.
  if (text.empty() || text.size() > 5) return std::nullopt;
  int number = 0;
  for (char digit : text) {
    if (digit < '0' || digit > '9') return std::nullopt;
    number = number * 10 + (digit - '0');
  }
  if (number < low || number > high) return std::nullopt;
  return number;
}

// Applies one option with its value (empty when it has none); returns the complaint, if any.
std::string Apply(const OptionEntry& entry, std::string_view value, bool hasValue,
                  Options& options) {
  const std::string name(entry.name);
  switch (entry.id) {
    case OptionId::kHelp:
      options.help = true;
      return {};
    case OptionId::kVersion:
      options.version = true;
      return {};
    case OptionId::kNoResize:
      options.noResize = true;
      return {};
    case OptionId::kDataHome:
      options.dataHome = true;
      return {};
    case OptionId::kLector:
      options.lector = true;
      return {};
    case OptionId::kVoz:
      options.voz = true;
      return {};
    case OptionId::kFromDesktop:
      options.fromDesktop = true;
      return {};
    case OptionId::kScale:
      // The field is written after the range check, so a refused value leaves the scale as it was.
      if (const std::optional<int> scale = NumberIn(value, 1, 16)) {
        options.scale = *scale;
        return {};
      }
      return name + " pide un numero de 1 a 16, no " + Shown(value);
    case OptionId::kAspect:
      options.aspect = true;
      return {};
    case OptionId::kHost:
      options.host = true;
      // A bare --host keeps the port that Options starts with.
      if (!hasValue) return {};
      if (const std::optional<int> port = NumberIn(value, 1, 65535)) {
        options.port = static_cast<std::uint16_t>(*port);
        return {};
      }
      return name + " pide un puerto de 1 a 65535, no " + Shown(value);
    case OptionId::kJoin:
      options.join = true;
      // Without a value joinHost is left alone and no complaint is made yet: whether the host is
      // required depends on --relay, which may come later on the line. ParseInto settles it after
      // its loop.
      if (!hasValue || ReadHostAndPort(value, options.joinHost, options.port)) return {};
      return name + " pide MAQUINA, MAQUINA:PUERTO o [IPv6]:PUERTO (puerto de 1 a 65535), no " +
             Shown(value);
    case OptionId::kRelay:
      options.relay = true;
      // With no broker named relayHost stays as it was, and main takes an empty one as the sign to
      // use the broker list.
      if (!hasValue) return {};
      if (const std::optional<BrokerEntry> broker = ParseBrokerAddress(value)) {
        // An address can be well formed and still be of no use here: the WebSocket forms get a
        // complaint of their own instead of the general one about syntax.
        if (!BrokerOverTcp(*broker)) {
          return name + " " + Shown(value) + ": ws:// y wss:// son para la pagina; aqui, " +
                 "BROKER[:PUERTO] o mqtts://BROKER[:PUERTO]";
        }
        options.relayHost = broker->host;
        options.relayPort = broker->port;
        options.relayTls = BrokerUsesTls(*broker);
        return {};
      }
      return name + " pide BROKER, BROKER:PUERTO, [IPv6]:PUERTO o mqtt[s]://BROKER[:PUERTO] " +
             "(puerto de 1 a 65535), no " + Shown(value);
  }
  // Each case above returns by itself. An id added to OptionId without a case would end here and
  // be accepted with no effect.
  return {};
}

// Names must match whole: there are no abbreviations, so "--hel" is unknown. The pointer is into
// the constant table and stays valid.
const OptionEntry* FindOption(std::string_view name) {
  for (const OptionEntry& entry : kOptions) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

// Applies the arguments from left to right and returns the first complaint, or an empty text when
// all is well. Options are written as they are read, so after a complaint `options` holds those
// applied before it. Rules that join several options wait until the loop is done, which makes
// their order on the line irrelevant.
std::string ParseInto(int argc, const char* const* argv, Edition edition, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i] != nullptr ? argv[i] : "";
    // The size test also refuses a bare "--". Text without a leading dash, the empty argument
    // included, is called surplus; "-h" is called an unknown option.
    if (argument.size() < 3 || argument.substr(0, 2) != "--") {
      return argument.empty() || argument.front() != '-'
                 ? "sobra el argumento " + Shown(argument) + "; el juego solo admite opciones"
                 : "opcion desconocida: " + Shown(argument);
    }
    // "--scale=4" splits into "--scale" and "4". Without '=' the position is npos and substr keeps
    // the whole argument as the name.
    const std::size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    const OptionEntry* entry = FindOption(name);
    if (entry == nullptr) return "opcion desconocida: " + Shown(name);
    if (!BelongsTo(entry->belongs, edition)) {
      return std::string(entry->name) + " solo existe en la edicion " +
             (entry->belongs == Belongs::kWindow ? "en ventana (marzabelquintor-sdl)"
                                                 : "de terminal (marzabelquintor)");
    }
    // "--scale=" counts as having a value, an empty one, so Apply refuses it there rather than the
    // next argument being taken.
    bool hasValue = equals != std::string_view::npos;
    std::string_view value = hasValue ? argument.substr(equals + 1) : std::string_view{};
    // A separate value is the next argument unless that one looks like an option (a negative
    // number is a value, to be refused as such).
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    // In "--scale -3" the -3 is taken as the value and refused by its range, while in "--host
    // --relay" the second word stays an option. A lone "-" is no value either: its next character
    // is the terminator.
    const bool nextIsValue =
        next != nullptr && (next[0] != '-' || (next[1] >= '0' && next[1] <= '9'));
    if (entry->takes == Takes::kNothing && hasValue) {
      return std::string(entry->name) + " no lleva valor";
    }
    // Moving `i` on consumes the value, so the loop does not meet it again as a surplus argument.
    if (entry->takes != Takes::kNothing && !hasValue && nextIsValue) {
      value = argv[++i];
      hasValue = true;
    }
    if (entry->takes == Takes::kValue && !hasValue) {
      return "a " + std::string(entry->name) + " le falta su valor, " + std::string(entry->value);
    }
    if (std::string error = Apply(*entry, value, hasValue, options); !error.empty()) return error;
    // Stops at the first --help or --version: what follows is not read and the combinations below
    // are not checked. A bad option placed before it is still reported.
    if (options.help || options.version) return {};
  }
  if (options.join && !options.relay && options.joinHost.empty()) {
    return "a --join le falta su valor, MAQUINA[:PUERTO]";
  }
  if (options.host && options.join) return "--host y --join no pueden ir juntas";
  if (options.relay && !options.host && !options.join) return "--relay va con --host o con --join";
  if (options.relay && options.join && !options.joinHost.empty()) {
    return "--join con --relay no lleva MAQUINA: el rival espera en el broker";
  }
  // The port is compared with that of a fresh Options, so giving the default port explicitly
  // counts as giving none.
  if (options.relay && options.host && options.port != Options{}.port) {
    return "--host con --relay no lleva PUERTO: no se abre ninguno";
  }
  return {};
}

}  // namespace

// Neither prints nor ends the program: the caller must look at `error` before relying on
// `options`.
ParsedOptions ParseOptions(int argc, const char* const* argv, Edition edition) {
  ParsedOptions parsed;
  parsed.error = ParseInto(argc, argv, edition, parsed.options);
  return parsed;
}

std::string UsageText(Edition edition) {
  const std::string program(ProgramName(edition));
  std::string text = "Uso: " + program + " [OPCION]...\n";
  text += edition == Edition::kWindow ? "Batalla naval en una ventana de 80 x 50 caracteres.\n"
                                      : "Batalla naval para el terminal de texto (80 x 50).\n";
  text += "\n";
  for (const OptionEntry& entry : kOptions) {
    if (!BelongsTo(entry.belongs, edition)) continue;
    std::string left = "  " + std::string(entry.name);
    if (!entry.value.empty()) left += " " + std::string(entry.value);
    // Pads the left column to 27 characters, with at least two blanks before the text. "  --join
    // MAQUINA[:PUERTO]" has 25, so it fits exactly; a longer one would push its own text to the
    // right.
    left.resize(std::max<std::size_t>(left.size() + 2, 27), ' ');
    text += left + std::string(entry.usage) + "\n";
  }
  return text;
}

std::string VersionText(Edition edition) {
  // MARZA_VERSION is joined to the literals beside it, so it must be a macro that expands to a
  // string literal.
  return std::string(ProgramName(edition)) + " " MARZA_VERSION "\nCopyright (C) 2026 " +
         std::string(kAuthorName) +
         "\nLicencia GPLv3+: GNU GPL version 3 o posterior <https://gnu.org/licenses/gpl.html>\n"
         "Esto es software libre: puede cambiarlo y redistribuirlo.\n"
         "No hay NINGUNA GARANTIA, hasta donde lo permite la ley.\n";
}

std::string UsageErrorText(std::string_view error, Edition edition) {
  const std::string program(ProgramName(edition));
  return program + ": " + std::string(error) + "\nPruebe '" + program + " --help'.\n";
}
