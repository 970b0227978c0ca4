#include "main/desktop_app.h"

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <optional>
#include <thread>
#include <utility>

#include "main/app_context.h"
#include "main/asset_set.h"
#include "main/blocking_pool.h"
#include "main/bridge_commands.h"
#include "main/remembered_session.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "shell/credentials/credential_store.h"
#include "storage/database.h"
#include "updates/desktop_update.h"
#include "util/app_config.h"
#include "util/text.h"

namespace orvex::desktop {
namespace {

constexpr size_t kContextStackBytes = 8'388'608;

// Numbers the bridge calls, for the text of a call whose body failed
// unexpectedly.
std::atomic<uint64_t> next_task{1};

// Both live for the whole process; closing the window ends it without
// tearing them down, since workers may still use them.
BlockingPool& blocking_pool() {
  static auto* pool = new BlockingPool();
  return *pool;
}

shell::CredentialStore& credential_store() {
  static auto* store = shell::user_credential_store().release();
  return *store;
}

void settle(shell::PageCall& call, Result<std::string> outcome) {
  if (outcome) call.resolve(std::move(*outcome));
  else call.reject(std::move(outcome.error()));
}

void start_inventory_request(std::unique_ptr<shell::PageCall> call) {
  const uint64_t task = next_task++;
  auto* taken = call.release();
  blocking_pool().spawn([taken, task] {
    std::unique_ptr<shell::PageCall> call(taken);
    settle(*call, run_task(task, [&]() -> Result<std::string> {
      auto request = read_request_argument(call->arguments_json());
      if (!request) return fail(request.error());
      return run_inventory_request(std::move(*request), credential_store());
    }));
  });
}

// The release-signing key compiled into the program (a build setting,
// empty until the publisher's key exists).
#ifndef ORVEX_RELEASE_PUBKEY
#define ORVEX_RELEASE_PUBKEY ""
#endif

#ifdef ORVEX_TEST_UPDATE_SETTINGS
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}
#endif

// The update client's settings for one call, from the build and the
// configuration document. Test builds (ORVEX_TEST_UPDATE_SETTINGS) never
// reach the maker's server: their feed, its trust file and the key come
// from the test, and without them the feed address is a closed local port.
updates::UpdateSettings update_settings() {
  updates::UpdateSettings settings;
  settings.public_key = updates::key_in_force(ORVEX_RELEASE_PUBKEY, APP_CONFIG_JSON);
  settings.feed_address = updates::configured_feed_address(APP_CONFIG_JSON);
#ifdef ORVEX_TEST_UPDATE_SETTINGS
  settings.feed_address = environment("ORVEX_TEST_UPDATE_FEED");
  if (settings.feed_address.empty()) settings.feed_address = "https://127.0.0.1:9/{{target}}/{{arch}}/{{current_version}}";
  settings.trust_file = environment("ORVEX_TEST_UPDATE_TRUST");
  if (const auto key = environment("ORVEX_TEST_UPDATE_KEY"); !key.empty()) settings.public_key = key;
#endif
  const auto config = nlohmann::json::parse(APP_CONFIG_JSON, nullptr, false);
  settings.running_version = config.value("version", "");
  // Without a cache folder a check still works; an install is refused.
  if (auto cache = platform::user_cache_folder()) {
    settings.cache_folder = *cache;
    settings.updates_folder = std::filesystem::path(config.value("identifier", "")) / "updates";
  }
  // The installer runs on; the program ends as when its window is closed.
  settings.end_process = [] {
    std::fflush(stdout);
    std::fflush(stderr);
    platform::end_process_now(0);
  };
  return settings;
}

void start_desktop_update(std::unique_ptr<shell::PageCall> call) {
  const uint64_t task = next_task++;
  std::thread([call = std::move(call), task]() mutable {
    auto outcome = run_task(task, [&]() -> Result<std::string> {
      auto version = read_install_version(call->arguments_json());
      if (!version) return fail(version.error());
      auto result = updates::desktop_update(update_settings(), *version);
      if (!result) return fail(result.error());
      if (!*result) return fail(std::string());  // not reached: the process ended
      return std::move(**result);
    });
    settle(*call, std::move(outcome));
  }).detach();
}

// The start-up hook: opens the workspace database once, which creates the
// data folder and migrates the schema, and closes it again.
Status setup_hook() {
  auto connection = storage::open_database();
  if (!connection) return fail(connection.error());
  return {};
}

struct ContextJob {
  AssetSet assets;
  std::optional<Result<AppContext>> context;
};

void* build_context_on_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->context = build_app_context(job->assets);
  } catch (...) {
    job->context.reset();
  }
  return nullptr;
}

[[noreturn]] void fatal(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  platform::end_process_now(101);
}

// Builds the application context on a thread with an 8 MiB stack and waits
// for it.
AppContext context_from_start_up_thread() {
  ContextJob job{.assets = embedded_asset_set()};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStackBytes);
  pthread_t thread;
  const int started = pthread_create(&thread, &attributes, build_context_on_thread, &job);
  pthread_attr_destroy(&attributes);
  if (started != 0) fatal("unable to create thread with 8MiB stack: " + text::os_error_text(started));
  pthread_setname_np(thread, "app-context");
  pthread_join(thread, nullptr);
  if (!job.context || !job.context->has_value()) fatal("Failed to create the application context.");
  return std::move(**job.context);
}

}  // namespace

bool invoke_handler(std::unique_ptr<shell::PageCall>& call) {
  const auto command = match_command(call->command());
  if (!command) return false;
  if (*command == BridgeCommand::inventory_request) start_inventory_request(std::move(call));
  else start_desktop_update(std::move(call));
  return true;
}

void run_app(const TestHooks& hooks) {
  const AppContext context = context_from_start_up_thread();
  const std::string policy = served_policy(context);

  shell::ShellConfig config;
  config.identifier = context.identifier;
  config.window = {.label = context.window.label,
                 .title = context.window.title,
                 .width = context.window.width,
                 .height = context.window.height,
                 .min_width = context.window.min_width,
                 .min_height = context.window.min_height};
  config.start_page = context.window.start_page;
  config.icon_png = program_icon_png();
  config.serve = [&](std::string_view path) -> std::optional<shell::ServedFile> {
    auto asset = serve_asset(context.assets, path);
    if (!asset) return std::nullopt;
    const bool html = asset->mime_type == "text/html";
    return shell::ServedFile{std::move(asset->bytes), std::move(asset->mime_type), html ? policy : ""};
  };
  config.setup_hook = setup_hook;
  config.invoke_handler = invoke_handler;
  config.permits = [&](std::string_view label, bool own_origin, std::string_view operation) {
    return operation_allowed(context.grants, label, own_origin, operation);
  };
  config.refusal_text = operation_refused;
  config.console_to_stdout = hooks.console_to_stdout;
  config.start_query = hooks.start_query;
  shell::run_web_shell(config, context.package.name);
}

}  // namespace orvex::desktop
