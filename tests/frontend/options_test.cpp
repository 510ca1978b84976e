// The command line of both editions: each option with good and bad values, unknown options and
// arguments, the other edition's options, and the texts for --help, --version and complaints.
#include "frontend/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Puts a program name in slot 0, as main's argv has it, and hands the rest to ParseOptions with
// the count. The vector comes by value, so the insertion leaves the caller's table as it was. The
// same name serves both editions, since the edition travels as its own argument, and terminal is
// the default that the shorter calls below rely on.
ParsedOptions Parse(std::vector<const char*> arguments, Edition edition = Edition::kTerminal) {
  arguments.insert(arguments.begin(), "marzabelquintor");
  return ParseOptions(static_cast<int>(arguments.size()), arguments.data(), edition);
}

// The arguments as they were typed, to name a failing case.
std::string Joined(const std::vector<const char*>& arguments) {
  std::string line;
  // A space goes before each argument, so {"--scale", "2"} becomes " --scale 2" and an empty
  // command line becomes "".
  for (const char* argument : arguments) line += std::string(" ") + argument;
  return line;
}

// Only the fixed beginning of the complaint. The refused value follows in quotes, so tests either
// compare this as a prefix or append the quoted value themselves.
const std::string kJoinComplaint =
    "--join pide MAQUINA, MAQUINA:PUERTO o [IPv6]:PUERTO (puerto de 1 a 65535), no ";

// The arguments leave out the program name, which Parse adds. The expected Options are complete:
// whatever a case doesn't set must still have its default after parsing.
struct GoodCase {
  std::vector<const char*> arguments;
  Edition edition;
  Options expected;
};

// Starts from default Options and lets the case change just what its command line should change.
// The parameter is a plain function pointer, so a lambda passed here can't capture anything.
Options With(void (*change)(Options&)) {
  Options options;
  change(options);
  return options;
}

// Each line must parse with an empty error and give exactly the expected fields. Options that
// depend on each other are tried in both orders: "--relay --join" is as good as "--join --relay",
// so whether --join may go without a host can't be settled when it is read.
TEST(OptionsTest, ReadsEveryGoodLine) {
  const Edition kT = Edition::kTerminal;
  const Edition kW = Edition::kWindow;
  const GoodCase cases[] = {
      {{}, kT, Options{}},
      {{}, kW, Options{}},
      {{"--help"}, kT, With([](Options& o) { o.help = true; })},
      {{"--help"}, kW, With([](Options& o) { o.help = true; })},
      {{"--version"}, kW, With([](Options& o) { o.version = true; })},
      // The first --help or --version ends the reading: what follows is not judged.
      {{"--help", "--bogus", "x"}, kT, With([](Options& o) { o.help = true; })},
      {{"--version", "--scale", "0"}, kT, With([](Options& o) { o.version = true; })},
      {{"--no-resize"}, kT, With([](Options& o) { o.noResize = true; })},
      {{"--lector", "--host"}, kT, With([](Options& o) { o.lector = o.host = true; })},
      {{"--voz"}, kT, With([](Options& o) { o.voz = true; })},
      {{"--data-home", "--no-resize"}, kT, With([](Options& o) {
         o.dataHome = o.noResize = true;
       })},
      {{"--scale", "2", "--data-home"}, kW, With([](Options& o) {
         o.scale = 2, o.dataHome = true;
       })},
      // The desktop entries' lines.
      {{"--data-home", "--from-desktop"}, kT, With([](Options& o) {
         o.dataHome = o.fromDesktop = true;
       })},
      {{"--data-home", "--from-desktop"}, kW, With([](Options& o) {
         o.dataHome = o.fromDesktop = true;
       })},
      {{"--scale", "1"}, kW, With([](Options& o) { o.scale = 1; })},
      {{"--scale=16"}, kW, With([](Options& o) { o.scale = 16; })},
      {{"--scale", "04"}, kW, With([](Options& o) { o.scale = 4; })},
      {{"--host"}, kT, With([](Options& o) { o.host = true; })},
      {{"--host", "--no-resize"}, kT, With([](Options& o) { o.host = o.noResize = true; })},
      {{"--host", "1"}, kT, With([](Options& o) { o.host = true, o.port = 1; })},
      {{"--host=65535"}, kT, With([](Options& o) { o.host = true, o.port = 65535; })},
      {{"--join", "mar.example"}, kT, With([](Options& o) {
         o.join = true, o.joinHost = "mar.example";
       })},
      {{"--join=192.168.1.20:7000"}, kT, With([](Options& o) {
         o.join = true, o.joinHost = "192.168.1.20", o.port = 7000;
       })},
      {{"--join", "[::1]:80"}, kT, With([](Options& o) {
         // The brackets only mark where the address ends. They are not kept in joinHost, so
         // "[::1]:80" gives "::1" and 80.
         o.join = true, o.joinHost = "::1", o.port = 80;
       })},
      {{"--join", "[fe80::1%eth0]"}, kT, With([](Options& o) {
         // Brackets without a port are accepted too, and the zone after '%' stays part of the
         // host.
         o.join = true, o.joinHost = "fe80::1%eth0";
       })},
      {{"--join", "2001:db8::7"}, kT, With([](Options& o) {
         // With several colons and no brackets the whole text is an address: the final 7 belongs
         // to the host, and port keeps its default.
         o.join = true, o.joinHost = "2001:db8::7";
       })},
      {{"--scale", "3", "--scale", "5"}, kW, With([](Options& o) { o.scale = 5; })},
      // Through a broker: the host opens no port, the joiner names no host.
      {{"--host", "--relay", "broker.example"}, kT, With([](Options& o) {
         o.host = o.relay = true, o.relayHost = "broker.example";
       })},
      {{"--relay=[::1]:8883", "--join"}, kT, With([](Options& o) {
         // A broker's port goes to relayPort and leaves port alone, which is the one for direct
         // play.
         o.join = o.relay = true, o.relayHost = "::1", o.relayPort = 8883;
       })},
      {{"--join", "--relay", "10.0.0.1:1884"}, kT, With([](Options& o) {
         o.join = o.relay = true, o.relayHost = "10.0.0.1", o.relayPort = 1884;
       })},
      // No broker: the list's; a URL names one, over TLS with mqtts://.
      {{"--host", "--relay"}, kT, With([](Options& o) { o.host = o.relay = true; })},
      {{"--relay", "--join"}, kT, With([](Options& o) { o.join = o.relay = true; })},
      {{"--join", "--relay", "mqtts://b.example"}, kT, With([](Options& o) {
         // The scheme sets two things: relayTls becomes true, and relayPort becomes 8883 though
         // the line names no port.
         o.join = o.relay = o.relayTls = true, o.relayHost = "b.example", o.relayPort = 8883;
       })},
      {{"--host", "--relay=mqtt://[::1]:1884/"}, kT, With([](Options& o) {
         o.host = o.relay = true, o.relayHost = "::1", o.relayPort = 1884;
       })},
      {{"--aspect", "--scale", "2"}, kW, With([](Options& o) { o.aspect = true, o.scale = 2; })},
  };
  for (const GoodCase& c : cases) {
    const std::string line = Joined(c.arguments);
    const ParsedOptions parsed = Parse(c.arguments, c.edition);
    // These are EXPECT checks, so one bad line doesn't hide the cases after it; the joined
    // arguments say which one failed.
    EXPECT_EQ(parsed.error, "") << line;
    const Options& got = parsed.options;
    const Options& want = c.expected;
    // Options is compared field by field, so a failure names the field. A field added to Options
    // needs its own line here to be checked.
    EXPECT_EQ(got.help, want.help) << line;
    EXPECT_EQ(got.version, want.version) << line;
    EXPECT_EQ(got.noResize, want.noResize) << line;
    EXPECT_EQ(got.scale, want.scale) << line;
    EXPECT_EQ(got.aspect, want.aspect) << line;
    EXPECT_EQ(got.host, want.host) << line;
    EXPECT_EQ(got.join, want.join) << line;
    EXPECT_EQ(got.joinHost, want.joinHost) << line;
    EXPECT_EQ(got.port, want.port) << line;
    EXPECT_EQ(got.dataHome, want.dataHome) << line;
    EXPECT_EQ(got.fromDesktop, want.fromDesktop) << line;
    EXPECT_EQ(got.relay, want.relay) << line;
    EXPECT_EQ(got.relayHost, want.relayHost) << line;
    EXPECT_EQ(got.relayPort, want.relayPort) << line;
    EXPECT_EQ(got.lector, want.lector) << line;
    EXPECT_EQ(got.voz, want.voz) << line;
    EXPECT_EQ(got.relayTls, want.relayTls) << line;
  }
}

// The error is the message alone, compared whole. The program name, the newline and the hint to
// try --help are added by UsageErrorText.
struct BadCase {
  std::vector<const char*> arguments;
  Edition edition;
  const char* error;
};

// A following word that begins with "--" is not taken as a value, so "--scale --help" lacks one,
// while "--scale -1" has a value that is out of range. An unknown option is named without its
// "=value" part.
TEST(OptionsTest, NamesWhatIsWrongInOneLine) {
  const Edition kT = Edition::kTerminal;
  const Edition kW = Edition::kWindow;
  const BadCase cases[] = {
      {{"--bogus"}, kT, "opcion desconocida: '--bogus'"},
      {{"--bogus=3"}, kT, "opcion desconocida: '--bogus'"},
      {{"-h"}, kT, "opcion desconocida: '-h'"},
      {{"--"}, kT, "opcion desconocida: '--'"},
      {{"--hel"}, kT, "opcion desconocida: '--hel'"},
      {{"partida"}, kT, "sobra el argumento 'partida'; el juego solo admite opciones"},
      {{"--no-resize", "x"}, kT, "sobra el argumento 'x'; el juego solo admite opciones"},
      {{"--help=yes"}, kT, "--help no lleva valor"},
      {{"--no-resize=1"}, kT, "--no-resize no lleva valor"},
      // The other edition's options.
      {{"--scale", "2"}, kT, "--scale solo existe en la edicion en ventana (marzabelquintor-sdl)"},
      {{"--aspect"}, kT, "--aspect solo existe en la edicion en ventana (marzabelquintor-sdl)"},
      {{"--aspect=1"}, kW, "--aspect no lleva valor"},
      {{"--no-resize"}, kW, "--no-resize solo existe en la edicion de terminal (marzabelquintor)"},
      {{"--voz"}, kW, "--voz solo existe en la edicion de terminal (marzabelquintor)"},
      {{"--lector=1"}, kT, "--lector no lleva valor"},
      {{"--host"}, kW, "--host solo existe en la edicion de terminal (marzabelquintor)"},
      {{"--join", "a"}, kW, "--join solo existe en la edicion de terminal (marzabelquintor)"},
      // Missing and bad values.
      {{"--scale"}, kW, "a --scale le falta su valor, N"},
      {{"--scale", "--help"}, kW, "a --scale le falta su valor, N"},
      {{"--scale", "0"}, kW, "--scale pide un numero de 1 a 16, no '0'"},
      {{"--scale", "17"}, kW, "--scale pide un numero de 1 a 16, no '17'"},
      {{"--scale=-3"}, kW, "--scale pide un numero de 1 a 16, no '-3'"},
      {{"--scale", "-1"}, kW, "--scale pide un numero de 1 a 16, no '-1'"},
      {{"--host", "-7"}, kT, "--host pide un puerto de 1 a 65535, no '-7'"},
      {{"--scale="}, kW, "--scale pide un numero de 1 a 16, no ''"},
      {{"--scale", "2x"}, kW, "--scale pide un numero de 1 a 16, no '2x'"},
      {{"--scale", "99999999999"}, kW, "--scale pide un numero de 1 a 16, no '99999999999'"},
      {{"--host", "0"}, kT, "--host pide un puerto de 1 a 65535, no '0'"},
      {{"--host", "65536"}, kT, "--host pide un puerto de 1 a 65535, no '65536'"},
      {{"--host", "+80"}, kT, "--host pide un puerto de 1 a 65535, no '+80'"},
      {{"--host=x"}, kT, "--host pide un puerto de 1 a 65535, no 'x'"},
      {{"--join"}, kT, "a --join le falta su valor, MAQUINA[:PUERTO]"},
      {{"--join", "--host"}, kT, "a --join le falta su valor, MAQUINA[:PUERTO]"},
      {{"--host", "--join", "a"}, kT, "--host y --join no pueden ir juntas"},
      {{"--join", "a", "--host", "9"}, kT, "--host y --join no pueden ir juntas"},
      {{"--relay", "b"}, kT, "--relay va con --host o con --join"},
      {{"--host", "--relay", "wss://b.example/mqtt"}, kT,
       "--relay 'wss://b.example/mqtt': ws:// y wss:// son para la pagina; aqui, BROKER[:PUERTO] "
       "o mqtts://BROKER[:PUERTO]"},
      {{"--join", "--relay", "mqtts://user@b.example"}, kT,
       "--relay pide BROKER, BROKER:PUERTO, [IPv6]:PUERTO o mqtt[s]://BROKER[:PUERTO] (puerto de 1 "
       "a 65535), no 'mqtts://user@b.example'"},
      {{"--join", "a", "--relay", "b"}, kT,
       "--join con --relay no lleva MAQUINA: el rival espera en el broker"},
      {{"--host", "7000", "--relay", "b"}, kT,
       "--host con --relay no lleva PUERTO: no se abre ninguno"},
      {{"--host", "--relay", "b:0"}, kT,
       "--relay pide BROKER, BROKER:PUERTO, [IPv6]:PUERTO o mqtt[s]://BROKER[:PUERTO] (puerto de 1 "
       "a 65535), no 'b:0'"},
      {{"--relay", "b", "--join"}, kW, "--relay solo existe en la edicion de terminal (marzabelquintor)"},
  };
  // Hosts and ports that --join refuses, among them ports just outside the range (0 and 65536),
  // unpaired brackets, a name in brackets, an empty zone and nine groups where IPv6 has eight.
  const std::string badTargets[] = {
      "",       "mar:", "mar:0", "mar:65536", ":80",         "[::1",   "[::1]80", "[]",
      "[::1]:", "a b",  "-x",    "mar;ls",    "[mar.es]:80", "mar:8x", "..a\x1b", "2001:db8::7:80]",
      "a:1:2",  "[::1%]", "1:2:3:4:5:6:7:8:9",
  };
  for (const BadCase& c : cases) {
    const std::string line = Joined(c.arguments);
    EXPECT_EQ(Parse(c.arguments, c.edition).error, c.error) << line;
  }
  for (const std::string& target : badTargets) {
    // Joined with '=', so that even "" and "-x" arrive as the value of --join. The named string
    // keeps the characters alive while Parse uses the pointer.
    const std::string argument = "--join=" + target;
    const std::string error = Parse({argument.c_str()}).error;
    // rfind with position 0 can match only at the start, so a result of 0 means the error begins
    // with the complaint.
    EXPECT_EQ(error.rfind(kJoinComplaint, 0), 0u) << target << ": " << error;
  }
}

// Complaints end up on a terminal, which would act on control bytes repeated from the command
// line.
TEST(OptionsTest, RepeatsOnlyPrintableBytesOfABadValueAndCutsItShort) {
  // Each unprintable byte becomes one '?': the escape, the bell and both bytes of the UTF-8
  // letter, which makes four. The backslashes in the expected text keep two question marks and a
  // quote from being read as a trigraph.
  EXPECT_EQ(Parse({"--join=mar\x1b]0;x\x07\xC3\xB1"}).error, kJoinComplaint + "'mar?]0;x?\?\?'");
  const std::string longName = "--" + std::string(100, 'n');
  const std::string error = Parse({longName.c_str()}).error;
  // Of the 102 characters, the first 40 are kept, the two dashes and 38 letters, and "..." marks
  // the cut.
  EXPECT_EQ(error, "opcion desconocida: '--" + std::string(38, 'n') + "...'");
}

TEST(OptionsTest, TheTextsForTheTerminal) {
  const std::string terminal = UsageText(Edition::kTerminal);
  const std::string window = UsageText(Edition::kWindow);
  EXPECT_EQ(terminal.rfind("Uso: marzabelquintor [OPCION]...\n", 0), 0u);
  EXPECT_EQ(window.rfind("Uso: marzabelquintor-sdl [OPCION]...\n", 0), 0u);
  // Each edition lists its own options, one line each, and no line is wider than 80.
  const struct {
    // A reference, so the two usage strings above must outlive the table.
    const std::string& text;
    std::vector<std::string> has;
    std::vector<std::string> lacks;
  } usages[] = {
      {terminal,
       {"  --help", "  --version", "  --no-resize", "  --host [PUERTO]",
        "  --join MAQUINA[:PUERTO]", "  --relay [BROKER]", "  --data-home",
        "  --from-desktop", "  --lector", "  --voz"},
       {"--scale", "--aspect"}},
      {window,
       {"  --help", "  --version", "  --scale N", "  --aspect", "  --data-home",
        "  --from-desktop"},
       {"--no-resize", "--host", "--join", "--relay", "--lector", "--voz"}},
  };
  for (const auto& usage : usages) {
    for (const std::string& option : usage.has) {
      // The newline ties the option to the start of a line, and the space after it makes sure that
      // its name and value end there.
      EXPECT_NE(usage.text.find("\n" + option + " "), std::string::npos) << option;
    }
    for (const std::string& option : usage.lacks) {
      // Searched anywhere in the text, so even a mention inside another option's description
      // fails.
      EXPECT_EQ(usage.text.find(option), std::string::npos) << option;
    }
    std::size_t start = 0;
    // Each round measures one line without its newline. The terminal's first line runs from 0 to
    // 32, so it is 32 wide and the next starts at 33.
    for (std::size_t end; (end = usage.text.find('\n', start)) != std::string::npos;
         start = end + 1) {
      EXPECT_LE(end - start, 80u) << usage.text.substr(start, end - start);
    }
    // Plain ASCII only, so one byte is one column and the width check above holds. An accented
    // letter fails here whether char is signed or not.
    for (char c : usage.text) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F));
  }
  EXPECT_EQ(VersionText(Edition::kTerminal).rfind("marzabelquintor 1.0\nCopyright (C) 2026 Equipo", 0),
            0u);
  EXPECT_EQ(VersionText(Edition::kWindow).rfind("marzabelquintor-sdl 1.0\n", 0), 0u);
  EXPECT_NE(VersionText(Edition::kWindow).find("Licencia GPLv3+"), std::string::npos);
  // Compared whole: the edition's program name, the message as the parser gives it, and a second
  // line with the hint, each ended by a newline.
  EXPECT_EQ(UsageErrorText("opcion desconocida: '-x'", Edition::kWindow),
            "marzabelquintor-sdl: opcion desconocida: '-x'\n"
            "Pruebe 'marzabelquintor-sdl --help'.\n");
}

}  // namespace
