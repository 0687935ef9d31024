// The console program's command line as a person types it: both spellings of
// an option's value, and which mistake the error names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/console/Options.h"

namespace {

// Holds what one console::Parse call gives back (its return value, the options it filled and the
// error text it set) so that each case reads as one value.
struct Parsed {
  bool ok;
  console::Options options;
  std::string error;
};

// Builds argv the way main receives it, with the program's name first. The char pointers point
// into the strings of args, which is taken by value, so they stay valid for the whole Parse call.
// &a[0] gives the writable char* that argv's type needs, and each string's buffer ends in a null
// character.
Parsed ParseArgs(std::vector<std::string> args) {
  args.insert(args.begin(), "flash-run");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  Parsed p;
  p.ok = console::Parse(int(argv.size()), argv.data(), p.options, p.error);
  return p;
}

// Every option that takes a value reads it the same way after "=" as from
// the next argument.
TEST(ConsoleOptions, ValueAfterEqualsSignOrAsNextArgument) {
  // Each entry is the apart and joined spelling of one option. The loop compares every field
  // either spelling could set, so a value that only one spelling reached shows as a difference.
  // For "--ini=a=b.ini" to equal "--ini a=b.ini", only the first "=" may split the name from the
  // value.
  const std::vector<std::vector<std::string>> spellings[] = {
      {{"--port", "3"}, {"--port=3"}},
      {{"--port", "/dev/ttyUSB0"}, {"--port=/dev/ttyUSB0"}},
      {{"--port", "rfc2217://bench:7000"}, {"--port=rfc2217://bench:7000"}},
      {{"--units", "25"}, {"--units=25"}},
      {{"--ini", "a=b.ini"}, {"--ini=a=b.ini"}},
      {{"--timeout-s", "1.5"}, {"--timeout-s=1.5"}},
  };
  for (const auto& pair : spellings) {
    const Parsed apart = ParseArgs(pair[0]);
    const Parsed joined = ParseArgs(pair[1]);
    SCOPED_TRACE(pair[1][0]);
    ASSERT_TRUE(apart.ok) << apart.error;
    ASSERT_TRUE(joined.ok) << joined.error;
    // ports[0] is read even for pairs without --port, which relies on Parse always leaving a
    // default port (COM1, as FlagsAndDefaultPort shows).
    ASSERT_EQ(apart.options.ports.size(), joined.options.ports.size());
    EXPECT_EQ(apart.options.ports[0].label, joined.options.ports[0].label);
    EXPECT_EQ(apart.options.ports[0].kind, joined.options.ports[0].kind);
    EXPECT_EQ(apart.options.units, joined.options.units);
    EXPECT_EQ(apart.options.ini, joined.options.ini);
    EXPECT_EQ(apart.options.timeoutS, joined.options.timeoutS);
  }
  // A bare number becomes a COM label ("2" gives "COM2"), and repeated --port options add ports in
  // the order typed.
  const Parsed mixed = ParseArgs({"--port=2", "--port", "COM4", "--units=3", "--json"});
  ASSERT_TRUE(mixed.ok) << mixed.error;
  ASSERT_EQ(mixed.options.ports.size(), 2u);
  EXPECT_EQ(mixed.options.ports[0].label, "COM2");
  EXPECT_EQ(mixed.options.ports[1].label, "COM4");
  EXPECT_EQ(mixed.options.units, 3);
  EXPECT_TRUE(mixed.options.json);
}

// The error names the mistake that was made.
TEST(ConsoleOptions, ErrorNamesTheMistake) {
  // Each command line must fail, and the error is compared as a whole string, so a change of
  // wording in Parse must be made here too. "--units 2 --frobnicate" shows that an earlier good
  // option does not hide a later mistake. "--port=3 --port COM3" shows that "3" and "COM3" count
  // as the same port.
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--frobnicate"}, "unknown option --frobnicate"},
      {{"--frobnicate", "7"}, "unknown option --frobnicate"},
      {{"--frobnicate=7"}, "unknown option --frobnicate"},
      {{"--units", "2", "--frobnicate"}, "unknown option --frobnicate"},
      {{"-x"}, "unknown option -x"},
      {{"stray"}, "unknown argument stray"},
      {{"--units"}, "--units needs a value"},
      {{"--units="}, "--units needs a value"},
      {{"--port=3", "--port"}, "--port needs a value"},
      {{"--ini"}, "--ini needs a value"},
      {{"--timeout-s"}, "--timeout-s needs a value"},
      {{"--units=0"}, "--units takes a number from 1, not '0'"},
      {{"--units=2x"}, "--units takes a number from 1, not '2x'"},
      {{"--timeout-s=-1"}, "--timeout-s takes a positive number of seconds, not '-1'"},
      {{"--port=COM0"}, "--port takes a COM number (1-256), a device path or rfc2217://HOST:PORT, not 'COM0'"},
      {{"--port=3", "--port", "COM3"}, "port COM3 given twice"},
      {{"--json=yes"}, "--json takes no value"},
      {{"--help-errors=k"}, "--help-errors takes no value"},
      {{"--record"}, "--record needs a value"},
      {{"--record", "units.txt"},
       "cannot tell the record format of 'units.txt': name the file .jsonl or .csv, or give --record-format jsonl|csv"},
      {{"--record=log.csv", "--record-format=xml"}, "--record-format takes jsonl or csv, not 'xml'"},
      {{"--record-format=csv"}, "--record-format needs --record FILE"},
      {{"--version=2"}, "--version takes no value"},
  };
  // The trace names only the first argument. Where cases share it, the expected error tells them
  // apart.
  for (const auto& c : cases) {
    const Parsed p = ParseArgs(c.args);
    SCOPED_TRACE(c.args[0]);
    EXPECT_FALSE(p.ok);
    EXPECT_EQ(p.error, c.error);
  }
}

// None of these flags names a port, so ports holds the single default, COM1.
TEST(ConsoleOptions, FlagsAndDefaultPort) {
  const Parsed p = ParseArgs({"--help-errors", "--list-ports", "--allow-console"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_TRUE(p.options.helpErrors);
  EXPECT_TRUE(p.options.listPorts);
  EXPECT_TRUE(p.options.allowConsole);
  ASSERT_EQ(p.options.ports.size(), 1u);
  EXPECT_EQ(p.options.ports[0].label, "COM1");
}

// --check-port takes a port only when one follows; its port counts as
// given, as --port's does.
TEST(ConsoleOptions, CheckPortWithAndWithoutItsPort) {
  // given is portsGiven, which is true only where a port followed --check-port or was named with
  // --port. "--check-port --ini a.ini" shows that an argument starting with "--" is not taken as
  // its port.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> ports;
    bool given;
  } cases[] = {
      {{"--check-port"}, {"COM1"}, false},
      {{"--check-port", "3"}, {"COM3"}, true},
      {{"--check-port=COM4"}, {"COM4"}, true},
      {{"--check-port", "--ini", "a.ini"}, {"COM1"}, false},
      {{"--check-port", "--port", "2", "--port", "/dev/ttyUSB0"}, {"COM2", "/dev/ttyUSB0"}, true},
  };
  for (const Case& c : cases) {
    const Parsed p = ParseArgs(c.args);
    SCOPED_TRACE(c.args.size() > 1 ? c.args[0] + " " + c.args[1] : c.args[0]);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(p.options.checkPort);
    EXPECT_EQ(p.options.portsGiven, c.given);
    std::vector<std::string> labels;
    for (const auto& port : p.options.ports) labels.push_back(port.label);
    EXPECT_EQ(labels, c.ports);
  }
  const Parsed flags = ParseArgs({"--auto", "--unlocked"});
  ASSERT_TRUE(flags.ok) << flags.error;
  EXPECT_TRUE(flags.options.autoStart);
  EXPECT_TRUE(flags.options.unlocked);
  EXPECT_EQ(ParseArgs({"--auto=1"}).error, "--auto takes no value");
}

// A locked station: its ports without --port; --port only with --unlocked
// (or to check a port).
TEST(ConsoleOptions, ALockedStationsPorts) {
  // station is the station's locked list of COM numbers, given to ApplyStationLock after parsing.
  // An empty list leaves the default COM1. A port named for --check-port is kept on a locked
  // station, while --port needs --unlocked.
  struct Case {
    std::vector<std::string> args;
    std::vector<int32_t> station;
    bool ok;
    std::vector<std::string> ports;
  } cases[] = {
      {{}, {3, 4}, true, {"COM3", "COM4"}},
      {{}, {}, true, {"COM1"}},
      {{"--port", "2"}, {3}, false, {}},
      {{"--port", "2", "--unlocked"}, {3}, true, {"COM2"}},
      {{"--check-port", "2"}, {3}, true, {"COM2"}},
      {{"--check-port"}, {3}, true, {"COM3"}},
  };
  for (const Case& c : cases) {
    // Not const: ApplyStationLock rewrites p.options.ports in place, as the first case shows when
    // COM1 becomes COM3 and COM4.
    Parsed p = ParseArgs(c.args);
    ASSERT_TRUE(p.ok) << p.error;
    std::string error;
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    EXPECT_EQ(console::ApplyStationLock(p.options, c.station, error), c.ok) << error;
    if (!c.ok) {
      EXPECT_NE(error.find("--port needs --unlocked"), std::string::npos) << error;
      continue;
    }
    std::vector<std::string> labels;
    for (const auto& port : p.options.ports) labels.push_back(port.label);
    EXPECT_EQ(labels, c.ports);
  }
}

// The record's file and format: from the extension, or named whatever the
// file is called.
TEST(ConsoleOptions, RecordFileAndFormat) {
  // format is recordFormat as Parse leaves it. It is empty when no --record-format was given, even
  // where the extension tells the format. When given, it wins over the extension in either order
  // of the two options: day.csv with jsonl stays "jsonl".
  const struct {
    std::vector<std::string> args;
    const char* format;
  } cases[] = {
      {{"--record", "day.csv"}, ""},
      {{"--record=day.jsonl"}, ""},
      {{"--record", "day.log", "--record-format", "csv"}, "csv"},
      {{"--record-format=jsonl", "--record=day.csv"}, "jsonl"},
  };
  for (const auto& c : cases) {
    const Parsed p = ParseArgs(c.args);
    SCOPED_TRACE(c.args[0]);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_FALSE(p.options.record.empty());
    EXPECT_EQ(p.options.recordFormat, c.format);
  }
  // --version is a bare flag, and given without a value it parses.
  EXPECT_TRUE(ParseArgs({"--version"}).options.version);
}

}  // namespace
