// The simulator's command line, as focus-sim and focusctl --sim read it.
#include "sim_options.h"

#include <gtest/gtest.h>

#include "listen_address.h"

namespace focus::sim {
namespace {

// Calls parse_sim_option until a call stops consuming or the words run out. parse_sim_option moves
// i past the option and any value itself, so the loop has no increment. The result is the last
// call's outcome, so consumed means every word was taken; an empty list also gives consumed.
OptionParse parse(std::vector<std::string> args, SimOptions& options, std::string& error) {
  std::size_t i = 0;
  OptionParse result = OptionParse::consumed;
  while (i < args.size() && result == OptionParse::consumed)
    result = parse_sim_option(args, i, options, error);
  return result;
}

TEST(SimOptions, EveryOptionSetsItsField) {
  SimOptions options;
  std::string error;
  // The words sit two to a row, but --split and --echo take no value, so the rows are not
  // option-value pairs: "--corrupt 1" spans two rows.
  ASSERT_EQ(parse({"--link",      "/tmp/focus0",
                   "--ack-delay", "15",
                   "--focus-ms",  "800",
                   "--rate",      "50",
                   "--refuse",    "0xA7",
                   "--refuse",    "a8,laser-on",
                   "--fail-code", "7",
                   "--silent",    "F5",
                   "--noise",     "0.25",
                   "--split",     "--corrupt",
                   "1",           "--echo",
                   "--log",       "-",
                   "--replay",    "18446744073709551615",
                   "--device",    "COM20"},
                  options, error),
            OptionParse::consumed)
      << error;
  EXPECT_EQ(options.link, "/tmp/focus0");
  EXPECT_EQ(options.device.ack_delay_ms, 15u);
  EXPECT_EQ(options.device.focus_ms, 800u);
  EXPECT_EQ(options.device.rate_hz, 50u);
  EXPECT_TRUE(options.device.refuse.test(0xA7));
  EXPECT_TRUE(options.device.refuse.test(0xA8));
  // Neither --refuse names 0xA6, and the count below is 3, so it can only come from the word
  // laser-on: command names are read alongside hex, with or without 0x.
  EXPECT_TRUE(options.device.refuse.test(0xA6));
  EXPECT_EQ(options.device.refuse.count(), 3u);
  EXPECT_EQ(options.device.fail_code, 7);
  EXPECT_TRUE(options.device.silent.test(0xF5));
  EXPECT_EQ(options.device.silent.count(), 1u);
  EXPECT_DOUBLE_EQ(options.line.noise, 0.25);
  EXPECT_TRUE(options.line.split);
  // "--corrupt 1" reads as a probability of 1.0.
  EXPECT_DOUBLE_EQ(options.line.corrupt, 1.0);
  EXPECT_TRUE(options.line.echo);
  EXPECT_EQ(options.log, "-");
  // The largest unsigned 64-bit value, so the replay key takes the full range.
  EXPECT_EQ(options.replay_key, 18446744073709551615ull);
  EXPECT_EQ(options.port, "COM20");
  // Parsing accepted both --device and --link; only conflict_in rejects the pair, and it does so
  // with a message.
  EXPECT_EQ(conflict_in(options),
            "--device and --link exclude each other: --link names a pseudo-terminal the "
            "simulator makes");
  options.link.clear();
  // An empty string means no conflict.
  EXPECT_EQ(conflict_in(options), "");
}

TEST(SimOptions, TheDefaultsAreTheDocumentedOnes) {
  const SimOptions options;
  EXPECT_EQ(options.device.ack_delay_ms, 2u);
  EXPECT_EQ(options.device.focus_ms, 300u);
  EXPECT_EQ(options.device.rate_hz, 20u);
  EXPECT_FALSE(options.device.fail_code);
  EXPECT_FALSE(options.replay_key);
  EXPECT_TRUE(options.link.empty());
  // The port is empty by default.
  EXPECT_TRUE(options.port.empty()) << "a pseudo-terminal of its own unless told otherwise";
}

TEST(SimOptions, BadValuesAreErrorsThatNameTheOption) {
  // The bad values are: a rate outside 1 to 1000, a negative or non-numeric number, a probability
  // outside 0 to 1, a code over 255, a command byte over 0xFF or not hex, an empty list, exponent
  // notation, an empty path and a missing value.
  const std::vector<std::vector<std::string>> bad = {
      {"--rate", "0"},       {"--rate", "1001"},    {"--ack-delay", "-1"}, {"--ack-delay", "2x"},
      {"--noise", "1.5"},    {"--corrupt", "-0.1"}, {"--noise", "abc"},    {"--fail-code", "256"},
      {"--refuse", "G7"},    {"--silent", "0x1FF"}, {"--refuse", ","},     {"--replay", "-3"},
      {"--focus-ms", "1e3"}, {"--link", ""},        {"--device", ""},      {"--log"},
  };
  for (const auto& args : bad) {
    SimOptions options;
    std::string error;
    EXPECT_EQ(parse(args, options, error), OptionParse::error) << args[0];
    // rfind(args[0], 0) is 0 only when the error text begins with the option's name.
    EXPECT_EQ(error.rfind(args[0], 0), 0u) << error;
  }
}

TEST(SimOptions, OtherWordsAreLeftForTheCaller) {
  SimOptions options;
  std::string error;
  std::vector<std::string> args = {"--split", "laser-off", "--json"};
  std::size_t i = 0;
  // --split takes no value, so one call moves i to 1.
  EXPECT_EQ(parse_sim_option(args, i, options, error), OptionParse::consumed);
  // A word that is not an option is not_mine, and i stays on it so the caller can read it.
  EXPECT_EQ(parse_sim_option(args, i, options, error), OptionParse::not_mine);
  EXPECT_EQ(i, 1u);
  i = 2;
  // An option the simulator does not know, such as --json, is also left for the caller.
  EXPECT_EQ(parse_sim_option(args, i, options, error), OptionParse::not_mine);
}

}  // namespace
}  // namespace focus::sim

namespace focus::sim {
namespace {

TEST(ListenAddress, ReadsPortAloneAsLoopbackAndHostPortWithIpv6InBrackets) {
  struct Case {
    const char* text;
    std::optional<ListenAddress> expected;
  };
  // A bare number is a port on 127.0.0.1. IPv6 must be in brackets, so "::1:4001" fails. A port
  // above 65535, an empty host or port, or trailing text also fails.
  const Case cases[] = {
      {"4001", ListenAddress{"127.0.0.1", 4001}},
      {"0", ListenAddress{"127.0.0.1", 0}},
      {"65535", ListenAddress{"127.0.0.1", 65535}},
      {"0.0.0.0:4001", ListenAddress{"0.0.0.0", 4001}},
      {"localhost:0", ListenAddress{"localhost", 0}},
      {"[::1]:4001", ListenAddress{"::1", 4001}},
      {"65536", std::nullopt},
      {"-1", std::nullopt},
      {"", std::nullopt},
      {":4001", std::nullopt},
      {"host:", std::nullopt},
      {"::1:4001", std::nullopt},
      {"[]:4001", std::nullopt},
      {"[::1:4001", std::nullopt},
      {"4001 ", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<ListenAddress> got = parse_listen_address(c.text);
    // ASSERT ends the loop on a mismatch before expected is dereferenced.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    EXPECT_EQ(got->host, c.expected->host);
    EXPECT_EQ(got->port, c.expected->port);
  }
}

// --listen rules out both --device (port) and --link.
TEST(ListenAddress, ListenExcludesALine) {
  SimOptions options;
  options.listen = "0";
  EXPECT_EQ(conflict_in(options), "");
  options.port = "/dev/ttyS1";
  EXPECT_NE(conflict_in(options), "");
  options.port.clear();
  options.link = "/tmp/focus0";
  EXPECT_NE(conflict_in(options), "");
}

}  // namespace
}  // namespace focus::sim
