/*
 * Turns a command name into its enum value and a call's JSON text into typed arguments. Both
 * readers first parse the text into an object, then pick out their one key and pass its value to
 * the contract readers. Failures at any of these steps come back as results worded by
 * `invalid_args`, so the page sees one form of message.
 */
#include "main/bridge_commands.h"

#include <nlohmann/json.hpp>

#include "contract/json_ref.h"
#include "contract/reader.h"
#include "contract/record_reading.h"

namespace orvex::desktop {
namespace {

constexpr std::string_view kInventoryRequest = "inventory_request";
constexpr std::string_view kDesktopUpdate = "desktop_update";

// The shell hands over the arguments as the JSON text of one object.
Result<nlohmann::json> arguments_object(std::string_view arguments_json, std::string_view argument,
                                        std::string_view command) {
  // With exceptions turned off, malformed text gives a discarded value, which the next check turns
  // into an ordinary failure.
  nlohmann::json args = nlohmann::json::parse(arguments_json, nullptr, false);
  if (args.is_discarded() || !args.is_object())
    return fail(invalid_args(argument, command, "the arguments are not a JSON object"));
  return args;
}

}  // namespace

std::optional<BridgeCommand> match_command(std::string_view name) {
  if (name == kInventoryRequest) return BridgeCommand::inventory_request;
  if (name == kDesktopUpdate) return BridgeCommand::desktop_update;
  return std::nullopt;
}

std::string invalid_args(std::string_view argument, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(argument) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

Result<contract::Request> read_request_argument(std::string_view arguments_json) {
  auto args = arguments_object(arguments_json, "request", kInventoryRequest);
  if (!args) return fail(args.error());
  // The key must match exactly and other keys are ignored, so `{"Request": ...}` counts as
  // missing.
  const auto request = args->find("request");
  if (request == args->end())
    return fail(invalid_args("request", kInventoryRequest,
                             "command " + std::string(kInventoryRequest) + " missing required key request"));
  auto read = contract::deserialize_request(*request);
  if (!read) return fail(invalid_args("request", kInventoryRequest, read.error()));
  return read;
}

Result<std::optional<std::string>> read_install_version(std::string_view arguments_json) {
  auto args = arguments_object(arguments_json, "installVersion", kDesktopUpdate);
  if (!args) return fail(args.error());
  std::optional<std::string> version;
  const auto value = args->find("installVersion");
  // Unlike `request`, this key is optional: `{}` gives none, while a value of the wrong type, such
  // as 5, is an error.
  if (value == args->end()) return version;
  if (auto read = contract::reading::read_value(contract::JsonRef::in_tree(*value), version); !read)
    return fail(invalid_args("installVersion", kDesktopUpdate, read.error()));
  return version;
}

std::string panic_text(uint64_t task, const std::optional<std::string>& message) {
  std::string text = "task " + std::to_string(task) + " panicked";
  // A message that is present but empty still adds the suffix, with nothing between the quotes.
  if (message) text += " with message \"" + *message + "\"";
  return text;
}

}  // namespace orvex::desktop
