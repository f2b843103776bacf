/*
 * Checks the two text interfaces of the simulated card: options given as key and value strings,
 * and reports written as JSON. The option tables run through one parameterized test, which parses
 * each pair into a fresh CardConfig and then looks at the field it should have changed. The report
 * tests fill a store by hand and compare the complete text, so field order and spacing count too.
 * No card is run here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cardsim/card.h"
#include "cardsim/card_state.h"

namespace {

using cardsim::CardConfig;

// One key and value pair with the expected verdict. The check is a plain function pointer, so the
// lambdas in the tables cannot capture anything; it is null for refused pairs, where only the
// return value is tested.
struct OptionCase {
  const char* key;
  const char* value;
  bool accepted;
  bool (*check)(const CardConfig&);
};

// Carries no state of its own; it exists so that both tables below can feed the same test.
class CardOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(CardOptions, ReachTheirSetting) {
  const OptionCase& c = GetParam();
  CardConfig config;
  // Expected rather than asserted, so that the setting is still examined and reported when the
  // verdict is wrong.
  EXPECT_EQ(cardsim::ParseCardOption(c.key, c.value, config), c.accepted);
  if (c.check) {
    EXPECT_TRUE(c.check(config)) << c.key << "=" << c.value;
  }
}

// Switches turn on with an empty value, "1" or "true" and off with "0", while other words such as
// "maybe" are refused. Numbers may be 0 but not empty or negative, and 9999999999999 is refused
// because it does not fit in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Gamma, CardOptions,
    ::testing::Values(
        OptionCase{"gamma-command-reply", "#ACK", true,
                   [](const CardConfig& c) { return c.gamma.commandReply == "#ACK"; }},
        OptionCase{"gamma-before-dot", "xy", true,
                   [](const CardConfig& c) { return c.gamma.beforeDot == "xy"; }},
        OptionCase{"gamma-late-dot-value", "17", true,
                   [](const CardConfig& c) { return c.gamma.lateDotValue == 17; }},
        OptionCase{"gamma-late-dot-ms", "3000", true,
                   [](const CardConfig& c) { return c.gamma.lateDotMs == 3000u; }},
        OptionCase{"gamma-silent-after-values", "0", true,
                   [](const CardConfig& c) { return c.gamma.silentAfterValues == 0; }},
        OptionCase{"gamma-force-error", "", true, [](const CardConfig& c) { return c.gamma.forceError; }},
        OptionCase{"gamma-no-tilde", "1", true, [](const CardConfig& c) { return c.gamma.noTilde; }},
        OptionCase{"gamma-no-verdict", "true", true, [](const CardConfig& c) { return c.gamma.noVerdict; }},
        OptionCase{"gamma-silent", "0", true, [](const CardConfig& c) { return !c.gamma.silent; }},
        OptionCase{"gamma-silent", "maybe", false, nullptr},
        OptionCase{"gamma-late-dot-ms", "-5", false, nullptr},
        OptionCase{"gamma-late-dot-value", "", false, nullptr},
        OptionCase{"gamma-late-dot-ms", "9999999999999", false, nullptr}));

// Command texts are kept whole, including the space in "#LED 1", and land in lists. A number must
// use up its entire value, so "1s" is refused instead of being read as 1, and a key with the right
// prefix but an unknown name is refused as well.
INSTANTIATE_TEST_SUITE_P(
    Script, CardOptions,
    ::testing::Values(
        OptionCase{"script-refuse", "#LED 1", true,
                   [](const CardConfig& c) { return c.script.refuse == std::vector<std::string>{"#LED 1"}; }},
        OptionCase{"script-ignore", "#MUTE", true,
                   [](const CardConfig& c) { return c.script.ignore == std::vector<std::string>{"#MUTE"}; }},
        OptionCase{"script-delay-ms", "250", true,
                   [](const CardConfig& c) { return c.script.answerDelayMs == 250u; }},
        OptionCase{"script-split", "", true, [](const CardConfig& c) { return c.script.split; }},
        OptionCase{"script-split-gap-ms", "500", true,
                   [](const CardConfig& c) { return c.script.splitGapMs == 500u; }},
        OptionCase{"script-silent", "1", true, [](const CardConfig& c) { return c.script.silent; }},
        OptionCase{"script-delay-ms", "1s", false, nullptr},
        OptionCase{"script-split", "yes", false, nullptr},
        OptionCase{"script-unknown", "1", false, nullptr}));

// Giving the same key again appends to the list in the order given and does not replace the first
// entry. This test takes no parameter and so runs once, outside the tables.
TEST(CardOptions, RefusalsAddUp) {
  CardConfig config;
  ASSERT_TRUE(cardsim::ParseCardOption("script-refuse", "#A", config));
  ASSERT_TRUE(cardsim::ParseCardOption("script-refuse", "#B", config));
  EXPECT_EQ(config.script.refuse, (std::vector<std::string>{"#A", "#B"}));
}

// The second half fixes what a card without any transfer reports: -1 for both checksums, so that
// "none yet" differs from a checksum of 0, and an empty list instead of a missing field.
TEST(CardReports, GammaIsAJsonObject) {
  cardsim::GammaStore store;
  store.values = {1023, 0, 256};
  store.received = store.values;
  store.checksum = 4;
  store.expectedChecksum = 4;
  store.result = "S";
  store.transfers = 1;
  EXPECT_EQ(cardsim::GammaReportJson(store),
            "{\"transfers\": 1, \"receivedCount\": 3, \"checksum\": 4, \"expectedChecksum\": 4, "
            "\"result\": \"S\", \"values\": [1023,0,256]}");
  EXPECT_EQ(cardsim::GammaReportJson(cardsim::GammaStore()),
            "{\"transfers\": 0, \"receivedCount\": 0, \"checksum\": -1, \"expectedChecksum\": -1, "
            "\"result\": \"\", \"values\": []}");
}

TEST(CardReports, ScriptIsAJsonObjectWithEscapedTexts) {
  cardsim::ScriptStore store;
  store.commands = {"#SAY \"hi\"", "#A\\B\t"};
  store.answers = {"ACK", "none"};
  EXPECT_EQ(cardsim::ScriptReportJson(store),
            "{\"commands\": [\"#SAY \\\"hi\\\"\", \"#A\\\\B\\u0009\"], \"answers\": [\"ACK\", \"none\"]}");
}

}  // namespace
