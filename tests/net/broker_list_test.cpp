/*
 * Follows broker addresses from text to the list in force: single addresses are parsed and printed
 * back, file and variable texts are read into lists, and LoadBrokerList then picks between the
 * sources. A list that fails carries an error and no brokers. Most errors are compared as whole
 * strings, so a change of wording in the reader has to be made here too. The last test works on
 * real files in a scratch directory, and its steps depend on what the earlier ones left there.
 */
#include "net/broker_list.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "tests/support/scratch_directory.h"

namespace {

struct AddressCase {
  const char* text;
  BrokerScheme scheme;
  const char* host;
  std::uint16_t port;
  const char* path;
  const char* again;  // BrokerAddressText of what was read
};

TEST(BrokerAddress, ReadsEachForm) {
  // A missing port comes from the scheme: 1883 for mqtt, 8883 for mqtts, 80 for ws. An IPv6
  // address without brackets is taken whole as the host, so "2001:db8::5" gets port 1883, and
  // brackets are added when it is printed. Printing drops mqtt's prefix and its default port but
  // keeps the port of the other schemes, and drops a path that is only "/".
  const AddressCase cases[] = {
      {"broker.example.org", BrokerScheme::kMqtt, "broker.example.org", 1883, "",
       "broker.example.org"},
      {"sala:7000", BrokerScheme::kMqtt, "sala", 7000, "", "sala:7000"},
      {"192.0.2.7", BrokerScheme::kMqtt, "192.0.2.7", 1883, "", "192.0.2.7"},
      {"[::1]:1884", BrokerScheme::kMqtt, "::1", 1884, "", "[::1]:1884"},
      {"[::1]", BrokerScheme::kMqtt, "::1", 1883, "", "[::1]"},
      {"2001:db8::5", BrokerScheme::kMqtt, "2001:db8::5", 1883, "", "[2001:db8::5]"},
      {"mqtt://b.example:1883", BrokerScheme::kMqtt, "b.example", 1883, "", "b.example"},
      {"mqtt://b.example/", BrokerScheme::kMqtt, "b.example", 1883, "", "b.example"},
      {"mqtts://b.example", BrokerScheme::kMqtts, "b.example", 8883, "", "mqtts://b.example:8883"},
      {"mqtts://[2001:db8::1]:8886", BrokerScheme::kMqtts, "2001:db8::1", 8886, "",
       "mqtts://[2001:db8::1]:8886"},
      {"ws://127.0.0.1:8080/", BrokerScheme::kWs, "127.0.0.1", 8080, "/", "ws://127.0.0.1:8080"},
      {"ws://b.example", BrokerScheme::kWs, "b.example", 80, "/", "ws://b.example:80"},
      {"wss://b.example:8084/mqtt", BrokerScheme::kWss, "b.example", 8084, "/mqtt",
       "wss://b.example:8084/mqtt"},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<BrokerEntry> entry = ParseBrokerAddress(c.text);
    // An assertion that ends the test, since the lines below dereference the result.
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->scheme, c.scheme);
    EXPECT_EQ(entry->host, c.host);
    EXPECT_EQ(entry->port, c.port);
    EXPECT_EQ(entry->path, c.path);
    EXPECT_EQ(BrokerAddressText(*entry), c.again);
    // What is shown reads back as the same broker.
    const std::optional<BrokerEntry> again = ParseBrokerAddress(BrokerAddressText(*entry));
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->host, entry->host);
    EXPECT_EQ(again->port, entry->port);
    EXPECT_EQ(again->scheme, entry->scheme);
  }
}

TEST(BrokerAddress, RefusesWhatIsNoBroker) {
  // One label of 254 letters, over DNS's limits for both a label (63) and a whole name (253).
  const std::string longName(254, 'a');
  // 16 characters and 120 more: a URL of 136, its path 121 of them.
  const std::string longUrl = "wss://b.example/" + std::string(120, 'p');
  for (const std::string& text : {
           // Ports 0 and 65536 lie just outside the accepted range at either end.
           std::string(), std::string("sala:"), std::string("sala:0"), std::string("sala:65536"),
           std::string("sala:12a"), std::string("-sala"), std::string("sala-.example"),
           std::string("a..b"), std::string("b.example."), std::string("sala perdida"),
           std::string("[::1"), std::string("[::1]7000"), std::string("[sala]:7000"),
           std::string("[::1]:"), std::string("::g"), longName,
           // A URL's parts that a broker's address never needs, and unknown schemes.
           std::string("http://b.example"), std::string("MQTT://b.example"),
           std::string("mqtt://"), std::string("mqtt://user@b.example"),
           std::string("mqtt://b.example:1883/x"), std::string("mqtts://::1"),
           std::string("ws://b.example/mqtt?x=1"), std::string("wss://b.example/#f"),
           std::string("wss://b.example/a b"), std::string("wss://b.example/%2e"),
           std::string("b.example/mqtt"), std::string("user@b.example"), longUrl,
           std::string("sala\x01"), std::string("s\xC3\xA1la")}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(ParseBrokerAddress(text).has_value());
  }
}

TEST(BrokerList, BuiltInIsPublicTlsFromDifferentOperators) {
  const std::vector<BrokerEntry> brokers = BuiltInBrokers();
  // With a single broker the comparison of operators at the end would hold trivially.
  ASSERT_GE(brokers.size(), 2U);
  std::set<std::string> operators;
  for (const BrokerEntry& broker : brokers) {
    EXPECT_EQ(broker.scheme, BrokerScheme::kMqtts) << broker.host;
    // The operator's domain: the last two labels of the name.
    const std::size_t dot = broker.host.rfind('.', broker.host.rfind('.') - 1);
    // For "a.b.example" the second dot from the right is at 1, which leaves "b.example". A name
    // with one dot gives npos, and npos + 1 wraps to 0, so the whole name is kept.
    operators.insert(broker.host.substr(dot + 1));
  }
  // The set drops repeats, so equal sizes mean that no two brokers share a domain.
  EXPECT_EQ(operators.size(), brokers.size());
}

TEST(BrokerList, FileHasOneAddressALine) {
  // Six lines, two of them addresses: blanks around an address, a carriage return at the end,
  // empty lines and "#" lines all have to be tolerated.
  const BrokerList list = ReadBrokerFile(
      "# mine first\n  127.0.0.1:1884  \n\r\n\nmqtts://b.example\r\n#last\n", "brokers");
  EXPECT_EQ(list.error, "");
  ASSERT_EQ(list.brokers.size(), 2U);
  EXPECT_EQ(list.brokers[0].port, 1884);
  EXPECT_EQ(list.brokers[1].scheme, BrokerScheme::kMqtts);

  struct Bad {
    std::string text;
    std::string error;
  };
  std::string many;
  // The loop runs one past the limit: b0 to b16 are 17 addresses, and the 17th line is the one
  // refused.
  for (int i = 0; i <= static_cast<int>(kMaxBrokers); ++i) many += "b" + std::to_string(i) + "\n";
  const Bad bad[] = {
      {"b.example\n\nb.example mqtt\n", "brokers, linea 3: 'b.example mqtt' no es una direccion "
                                        "de broker."},
      {"# nothing\n\n", "brokers: la lista no tiene ningun broker."},
      {many, "brokers, linea 17: la lista tiene mas de 16 brokers."},
      {"b\x1b[2J\n", "brokers, linea 1: 'b?[2J' no es una direccion de broker."},
  };
  for (const Bad& b : bad) {
    const BrokerList failed = ReadBrokerFile(b.text, "brokers");
    EXPECT_EQ(failed.error, b.error);
    // Holds even where good addresses came before the bad one: a list is taken whole or not at
    // all.
    EXPECT_TRUE(failed.brokers.empty());
  }
}

TEST(BrokerList, VariableSeparatesByBlanks) {
  const BrokerList list =
      ReadBrokerVariable(" 127.0.0.1:1 \t127.0.0.1:2\n", "MARZABELQUINTOR_BROKERS");
  ASSERT_EQ(list.brokers.size(), 2U);
  EXPECT_EQ(list.brokers[1].port, 2);
  // ':2' has a port but no host. The error quotes the word alone, with no line number as a file's
  // would have.
  const BrokerList bad = ReadBrokerVariable("127.0.0.1:1 :2", "MARZABELQUINTOR_BROKERS");
  EXPECT_EQ(bad.error, "MARZABELQUINTOR_BROKERS: ':2' no es una direccion de broker.");
  EXPECT_TRUE(bad.brokers.empty());
}

// The variable over the file over the built-in list, the file found where XDG says.
TEST(BrokerList, LoadsFromTheVariableTheFileOrTheBuiltInList) {
  ScratchDirectory scratch;
  const std::string home = scratch.Path().string();
  const std::string xdg = home + "/xdg";
  // An ofstream does not create directories, and its failure to open would pass silently here.
  std::filesystem::create_directories(xdg + "/marzabelquintor");
  std::filesystem::create_directories(home + "/.config/marzabelquintor");
  // The temporary stream closes at the end of the statement, so the text is in the file before
  // anything loads it.
  std::ofstream(xdg + "/marzabelquintor/brokers") << "xdg.example\n";
  std::ofstream(home + "/.config/marzabelquintor/brokers") << "home.example\n";

  // The first host, or the error in parentheses, so that a failed load shows its reason and cannot
  // pass for a host.
  const auto first = [](const BrokerList& list) {
    return list.brokers.empty() ? "(" + list.error + ")" : list.brokers.front().host;
  };
  EXPECT_EQ(first(LoadBrokerList("var.example", xdg.c_str(), home.c_str())), "var.example");
  // A variable of nothing but blanks counts as unset, whereas a file without addresses is an
  // error.
  EXPECT_EQ(first(LoadBrokerList("  ", xdg.c_str(), home.c_str())), "xdg.example");
  EXPECT_EQ(LoadBrokerList(nullptr, xdg.c_str(), home.c_str()).source,
            xdg + "/marzabelquintor/brokers");
  EXPECT_EQ(first(LoadBrokerList(nullptr, nullptr, home.c_str())), "home.example");
  // A relative XDG_CONFIG_HOME is ignored, as the base directory rules say.
  EXPECT_EQ(first(LoadBrokerList(nullptr, "xdg", home.c_str())), "home.example");
  // No such directory and no home: a missing file is no error, and the empty source marks the
  // built-in list.
  const BrokerList builtIn = LoadBrokerList(nullptr, (home + "/none").c_str(), nullptr);
  EXPECT_EQ(builtIn.source, "");
  EXPECT_EQ(builtIn.brokers.size(), BuiltInBrokers().size());

  // A file too large, or one that cannot be read, is said; the built-in list does not stand in.
  std::ofstream(xdg + "/marzabelquintor/brokers") << std::string(kMaxBrokerFileBytes + 1, '#');
  EXPECT_EQ(first(LoadBrokerList(nullptr, xdg.c_str(), nullptr)),
            "(" + xdg + "/marzabelquintor/brokers: ocupa mas de 16384 bytes.)");
  // The file has to go first, as create_directory fails where a regular file has the name. A
  // directory there cannot be read as a file even by root, whom permission bits would not stop.
  std::filesystem::remove(xdg + "/marzabelquintor/brokers");
  std::filesystem::create_directory(xdg + "/marzabelquintor/brokers");
  EXPECT_NE(LoadBrokerList(nullptr, xdg.c_str(), nullptr).error, "");
}

}  // namespace
