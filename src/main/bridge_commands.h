// The two bridge commands the page calls, `inventory_request` and
// `desktop_update`: their names, the reading of their arguments and the
// texts their calls reject with.
//
// `invoke_handler` (desktop_app.cpp) matches the name on the main thread
// and hands the call to a worker; the functions here run on that worker.
// All of them are pure and thread-safe.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "contract/request.h"
#include "util/result.h"

namespace orvex::desktop {

enum class BridgeCommand { inventory_request, desktop_update };

// Exact, case-sensitive match of the whole name.
std::optional<BridgeCommand> match_command(std::string_view name);

// "invalid args `{argument}` for command `{command}`: {reason}"
std::string invalid_args(std::string_view argument, std::string_view command, std::string_view reason);

// `request` of an `inventory_request` call, from the arguments' JSON text.
Result<contract::Request> read_request_argument(std::string_view arguments_json);

// `installVersion` of a `desktop_update` call: absent or null is none.
Result<std::optional<std::string>> read_install_version(std::string_view arguments_json);

// "task {n} panicked", with " with message \"{message}\"" when the failure
// has one.
std::string panic_text(uint64_t task, const std::optional<std::string>& message);

// Runs a command body for task number `task`. An exception escaping the
// body rejects only this call, with the panic text.
template <class Body>
Result<std::string> run_task(uint64_t task, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    return fail(panic_text(task, std::string(e.what())));
  } catch (...) {
    return fail(panic_text(task, std::nullopt));
  }
}

}  // namespace orvex::desktop
