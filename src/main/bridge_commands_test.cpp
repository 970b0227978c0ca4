/*
 * Pins the exact command names and the exact error texts that calls reject with. The argument
 * readers get raw JSON, as a page call would supply it, and their results are compared in full,
 * prefix included. The last test runs small bodies through `run_task` to tell returned failures
 * from thrown ones.
 */
#include "main/bridge_commands.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace orvex::desktop {
namespace {

TEST(BridgeCommands, NamesMatchExactly) {
  EXPECT_EQ(match_command("inventory_request"), BridgeCommand::inventory_request);
  EXPECT_EQ(match_command("desktop_update"), BridgeCommand::desktop_update);
  // Different case, a trailing space, a mere prefix and the empty name must all miss, since
  // matching neither trims nor folds.
  for (const char* other : {"Inventory_request", "inventory_request ", "inventory", "desktop_Update", "",
                            "plugin:updater|check"})
    EXPECT_FALSE(match_command(other)) << other;
}

TEST(BridgeCommands, RequestArgumentTexts) {
  const std::string prefix = "invalid args `request` for command `inventory_request`: ";
  struct Case {
    const char* arguments;
    std::string error;  // empty: read
  };
  // The cases go from readable requests, through a missing or misspelt key, to values that the
  // contract reader turns down; there the reader's own text follows the prefix.
  const Case cases[] = {
      {R"({"request":{"command":"snapshot"}})", ""},
      {R"({"request":{"command":"snapshot"},"other":1})", ""},
      {R"({})", prefix + "command inventory_request missing required key request"},
      {R"({"Request":{"command":"snapshot"}})", prefix + "command inventory_request missing required key request"},
      {R"({"request":null})", prefix + "invalid type: null, expected struct Request"},
      {R"({"request":[]})", prefix + "invalid type: sequence, expected struct Request"},
      {R"({"request":{}})", prefix + "missing field `command`"},
      {R"({"request":{"command":"snapshot","session":5}})", prefix + "invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    const auto read = read_request_argument(c.arguments);
    if (c.error.empty()) {
      EXPECT_TRUE(read) << c.arguments << ": " << read.error();
    } else {
      // A wrongly accepted request has no error to compare, so the test stops here instead of
      // going on to `read.error()`.
      ASSERT_FALSE(read) << c.arguments;
      EXPECT_EQ(read.error(), c.error) << c.arguments;
    }
  }
}

TEST(BridgeCommands, InstallVersionTexts) {
  using Version = std::optional<std::string>;
  EXPECT_EQ(read_install_version("{}").value(), Version());
  EXPECT_EQ(read_install_version(R"({"installVersion":null})").value(), Version());
  // The surrounding spaces survive: reading the argument does not trim the version.
  EXPECT_EQ(read_install_version(R"({"installVersion":" 1.2.0 "})").value(), Version(" 1.2.0 "));
  // The misspelt key is ignored along with its wrongly typed value, so the result is none rather
  // than an error.
  EXPECT_EQ(read_install_version(R"({"install_version":5})").value(), Version());
  const std::string prefix = "invalid args `installVersion` for command `desktop_update`: ";
  EXPECT_EQ(read_install_version(R"({"installVersion":5})").error(), prefix + "invalid type: integer `5`, expected a string");
  EXPECT_EQ(read_install_version(R"({"installVersion":true})").error(),
            prefix + "invalid type: boolean `true`, expected a string");
}

TEST(BridgeCommands, AnEscapingFailureRejectsOnlyItsCall) {
  EXPECT_EQ(run_task(7, []() -> Result<std::string> { return "{}"; }), Result<std::string>("{}"));
  // A returned failure passes through unchanged, without the task number; only exceptions get the
  // panic text.
  EXPECT_EQ(run_task(8, []() -> Result<std::string> { return fail("Product not found."); }).error(),
            "Product not found.");
  EXPECT_EQ(run_task(9, []() -> Result<std::string> { throw std::runtime_error("disk on fire"); }).error(),
            "task 9 panicked with message \"disk on fire\"");
  // An `int` is not a `std::exception`, so the catch-all handler takes it and there is no message
  // to add.
  EXPECT_EQ(run_task(10, []() -> Result<std::string> { throw 42; }).error(), "task 10 panicked");
}

}  // namespace
}  // namespace orvex::desktop
