// The desktop program against its floors, side by side in one run, on one
// Xvfb server with openbox:
//   - start to first paint: the desktop program (test build, same code)
//     against a bare WebKitGTK window showing the same page (goal 1.3x);
//   - `auth config` and the large snapshot through the bridge, timed by the
//     page, against one run of stockpipe each (goals 1.0x and 1.2x).
// Prints every figure and ratio with its goal; asserts nothing.
// Usage: orvex_desktop_bench [--only paint|bridge]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "../workspace_generator.h"
#include "storage/database.h"
#include "temp_dir.h"
#include "window/desktop_process.h"

namespace orvex::bench {
namespace {

using namespace std::chrono;
using nlohmann::json;
using testing::DesktopRun;
using testing::XSession;

constexpr int kPaintRuns = 7;  // each of the two programs
constexpr int kConfigRuns = 30;
constexpr int kSnapshotRuns = 3;

std::vector<std::string> env_for(const std::filesystem::path& home, const std::string& scenario) {
  return {"DISPLAY=" + XSession::get().display(), "XDG_DATA_HOME=" + (home / "data").string(),
          "XDG_CACHE_HOME=" + (home / "cache").string(),
          "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home / "no-bus").string(), "NO_AT_BRIDGE=1",
          "ORVEX_TEST_SCENARIO=" + scenario};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Milliseconds from starting the program to the page's first paint.
double paint_ms(const std::string& program, const std::vector<std::string>& args) {
  testing::TempDir home;
  const auto start = steady_clock::now();
  DesktopRun run(program, env_for(home.path(), "scenario=paint"), args);
  if (!run.report("painted", 60s)) {
    std::printf("%s did not paint: %s\n", program.c_str(), run.error_text().c_str());
    return 0;
  }
  return duration<double, std::milli>(steady_clock::now() - start).count();
}

double stockpipe_ms(const std::string& request, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = steady_clock::now();
    const auto run = testing::run_program("stockpipe", request);
    times.push_back(duration<double, std::milli>(steady_clock::now() - start).count());
    if (run.status != 0 || !run.out.starts_with("{\"data\"")) std::printf("stockpipe failed: %.200s\n", run.out.c_str());
  }
  return median(times);
}

int goals_missed = 0;

void judge(const char* label, double ours, double floor, double goal) {
  const double ratio = floor > 0 ? ours / floor : 0;
  const bool met = floor > 0 && ratio <= goal;
  goals_missed += met ? 0 : 1;
  std::printf("%s: %.1f ms against %.1f ms, ratio %.2f (goal: within %.1fx) %s\n", label, ours, floor, ratio, goal,
              met ? "met" : "NOT MET");
  std::fflush(stdout);
}

}  // namespace
}  // namespace orvex::bench

int main(int argc, char** argv) {
  using namespace orvex;
  using namespace orvex::bench;
  if (!XSession::get().ready()) {
    std::printf("Xvfb and openbox could not be started\n");
    return 1;
  }

  std::vector<double> ours, bare;
  const std::string only = argc > 2 && std::string(argv[1]) == "--only" ? argv[2] : "";
  for (int i = 0; i < (only == "bridge" ? 0 : kPaintRuns); ++i) {
    ours.push_back(paint_ms("quarno_orvex_test_page", {}));
    bare.push_back(paint_ms("bare_webview", {ORVEX_TEST_PAGE_DIR, "scenario=paint"}));
  }
  if (only != "bridge") judge("start to first paint (median)", median(ours), median(bare), 1.3);
  if (only == "paint") return 0;

  // A large workspace with a signed-in owner.
  testing::TempDir home;
  setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
  {
    auto conn = storage::open_database();
    if (!conn || !generate_workspace(*conn)) {
      std::printf("could not build the workspace\n");
      return 1;
    }
  }
  const json reg = {{"command", "auth"},
                    {"auth", {{"action", "register"}, {"name", "Ann Owner"}, {"email", "ann@example.com"},
                              {"password", "correct horse battery"}}}};
  const auto signed_up = json::parse(testing::run_program("stockpipe", reg.dump()).out, nullptr, false);
  if (!signed_up.contains("data")) {
    std::printf("registration failed\n");
    return 1;
  }
  const std::string token = signed_up["data"]["token"];

  const double config_floor = stockpipe_ms(R"({"command":"auth","auth":{"action":"config"}})", kConfigRuns);
  const double snapshot_floor = stockpipe_ms(json({{"command", "snapshot"}, {"session", token}}).dump(), kSnapshotRuns);

  DesktopRun bridge("quarno_orvex_test_page",
                    env_for(home.path(), "scenario=bench&count=" + std::to_string(kConfigRuns) +
                                             "&snapshots=" + std::to_string(kSnapshotRuns) + "&session=" + token));
  const auto config_ms = bridge.report("bench-config-ms", 120s);
  const auto snapshot_ms = bridge.report("bench-snapshot-ms", 300s);
  if (!config_ms || !snapshot_ms) {
    std::printf("the bridge run failed: %s\n", bridge.error_text().c_str());
    return 1;
  }
  judge("auth config: bridge against stockpipe", config_ms->get<double>(), config_floor, 1.0);
  judge("large snapshot: bridge against stockpipe", snapshot_ms->get<double>(), snapshot_floor, 1.2);
  bridge.exit_status(60s);
  std::printf("%d goal(s) not met\n", goals_missed);
  return 0;
}
