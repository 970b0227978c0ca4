// The real page in the desktop program (release build, as shipped but for
// its update feed) on the benchmark workspace: 10,000 products, 20
// locations, 200,000 movements, 20,000 order lines. On one Xvfb server
// with openbox and an accessibility bus, it signs in as the workspace's
// owner through the page's controls (found by name over AT-SPI), opens
// Products while the first snapshot loads, and leaves the refresh at its
// default period (3 s). It reports, each figure against a floor of the
// same run:
//   - whether the Products rows are drawn, and whether every refresh over
//     about 60 s ends with them still drawn (captures of the window every
//     10 s, for people to look at);
//   - sign-in to the first drawn rows, step by step as the page tells it;
//   - answer held for the page (the program's answer to the page's
//     snapshot call, the whole answer ready under its one-time address) →
//     drawn, for the first draw and for changed refreshes, against
//     JSON.parse of the same text in the same web view (the median of
//     five parses); beside it the same from the worker's hand-over to the
//     main thread and from the answer's last byte at the page (its
//     socket's last message);
//   - the web process's main-thread time of an unchanged refresh against
//     the first draw's (and the program's own main thread beside it);
//   - a changed refresh after a quiet while (a minute without changes by
//     default: a shop's stock mostly sits still between postings), timed
//     apart from the others;
//   - the pages of memory the web processes and the network process touch
//     for the first time over a load (their minor faults), and what a
//     fresh page costs on this machine: under virtualization it can be
//     most of a load's time;
//   - the web processes' memory (resident and anonymous) at the sign-in
//     screen, after 10 changed refreshes and 15 s later: its growth with
//     the workspace against the answer's bytes, and its peak over the
//     loads (the floor's parses come after) against the settled figure.
// The page's side is timed by a GTK module loaded into the program
// (page_meter.cpp); main-thread time, fresh pages and memory come from
// /proc. The accessibility tree, once asked, stays active in the web
// process for the rest of the run, as with a screen reader. Asserts
// nothing.
//
// Usage: orvex_desktop_workspace_bench [--observe <seconds>] [--changed <n>]
//        [--quiet <seconds>] (the quiet while; 0 leaves that refresh out)
//        [--movements <n>] (the workspace's movements; 200,000 unless given)
#include <sys/types.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../workspace_generator.h"
#include "storage/database.h"
#include "window/page_window.h"

namespace orvex::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using nlohmann::json;
using testing::Control;
using testing::Controls;
using testing::DesktopRun;
using testing::XSession;

constexpr const char* kEmail = "desk-owner@example.com";
constexpr const char* kPassword = "correct horse battery";

double epoch_ms() { return duration<double, std::milli>(system_clock::now().time_since_epoch()).count(); }

std::string read_file(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The parent of `pid` and its short name, from /proc/<pid>/stat.
std::pair<pid_t, std::string> parent_and_name(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto open = stat.find('('), close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return {-1, ""};
  std::istringstream rest(stat.substr(close + 2));
  std::string state;
  pid_t parent = -1;
  rest >> state >> parent;
  return {parent, stat.substr(open + 1, close - open - 1)};
}

// The processes below `root` whose name begins with `name` ("WebKitWebProces",
// as the kernel shortens it).
std::vector<pid_t> descendants_named(pid_t root, const std::string& name) {
  std::vector<pid_t> found;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string id = entry.path().filename();
    if (id.empty() || !std::all_of(id.begin(), id.end(), ::isdigit)) continue;
    const pid_t pid = std::stoi(id);
    if (!parent_and_name(pid).second.starts_with(name)) continue;
    for (pid_t at = pid, depth = 0; at > 1 && depth < 10; at = parent_and_name(at).first, ++depth)
      if (at == root) {
        found.push_back(pid);
        break;
      }
  }
  return found;
}

// Resident memory of `pid` in bytes: all of it (VmRSS), or only its
// anonymous pages (RssAnon), the part no library or file shares.
double rss_bytes(pid_t pid, std::string_view field = "VmRSS:") {
  std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(field)) return std::atof(line.c_str() + field.size()) * 1024;
  return 0;
}

// Time the main thread of `pid` has run, in ms (schedstat: nanoseconds).
double main_thread_ms(pid_t pid) {
  const std::string id = std::to_string(pid);
  return std::atof(read_file("/proc/" + id + "/task/" + id + "/schedstat").c_str()) / 1e6;
}

constexpr size_t kPageBytes = 4096;

// Pages of memory `pid` has touched for the first time so far (its minor
// faults, all threads: /proc/<pid>/stat, field 10).
double minor_faults(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  for (int i = 3; i < 10 && rest >> field;) ++i;
  double faults = 0;
  rest >> faults;
  return faults;
}

// What this machine takes to give a process a fresh page of memory (a minor
// fault, the page zeroed), in µs: 64 MiB touched once, the fastest of three.
double fresh_page_us() {
  constexpr size_t kBytes = 64u << 20;
  double best = 0;
  for (int round = 0; round < 3; ++round) {
    auto* block = static_cast<char*>(std::malloc(kBytes));
    if (!block) return 0;
    const auto start = steady_clock::now();
    for (size_t at = 0; at < kBytes; at += kPageBytes) static_cast<volatile char*>(block)[at] = 1;
    const double us = duration<double, std::micro>(steady_clock::now() - start).count() / (kBytes / kPageBytes);
    std::free(block);
    best = round == 0 ? us : std::min(best, us);
  }
  return best;
}

// Samples, every 10 ms, the main-thread time of the program and of its web
// processes, their memory and the fresh pages of the web and network
// processes, so that any span of the page's clock can be read afterwards.
class Sampler {
 public:
  explicit Sampler(pid_t program) : program_(program), thread_([this] { run(); }) {}
  ~Sampler() {
    stop_ = true;
    thread_.join();
  }

  // Main-thread ms of the web processes and of the program between two
  // moments (epoch ms).
  std::pair<double, double> busy_between(double from, double to) const {
    std::lock_guard lock(mutex_);
    const auto [a, b] = around(from, to);
    if (!a || !b) return {-1, -1};
    return {b->web_ms - a->web_ms, b->program_ms - a->program_ms};
  }
  // Fresh pages of the web processes and of the network process between
  // two moments (epoch ms).
  std::pair<double, double> faults_between(double from, double to) const {
    std::lock_guard lock(mutex_);
    const auto [a, b] = around(from, to);
    if (!a || !b) return {-1, -1};
    return {b->web_faults - a->web_faults, b->network_faults - a->network_faults};
  }
  double web_rss(std::string_view field = "VmRSS:") const {
    double total = 0;
    for (pid_t pid : descendants_named(program_, "WebKitWebProces")) total += rss_bytes(pid, field);
    return total;
  }
  double peak_web_rss() const {
    std::lock_guard lock(mutex_);
    return peak_web_rss_;
  }
  double network_rss() const {
    double total = 0;
    for (pid_t pid : descendants_named(program_, "WebKitNetworkPr")) total += rss_bytes(pid);
    return total;
  }
  double program_rss() const { return rss_bytes(program_); }

 private:
  struct Sample {
    double at, web_ms, program_ms;
    double web_faults = 0, network_faults = 0;
  };

  // The last sample at or before `from` and the first at or after `to`
  // (null where there is none); the caller holds the lock.
  std::pair<const Sample*, const Sample*> around(double from, double to) const {
    const Sample* a = nullptr;
    const Sample* b = nullptr;
    for (const Sample& s : samples_) {
      if (s.at <= from) a = &s;
      if (!b && s.at >= to) b = &s;
    }
    return {a, b};
  }

  void run() {
    std::vector<pid_t> web, network;
    int round = 0;
    while (!stop_) {
      if (round % 50 == 0) {
        web = descendants_named(program_, "WebKitWebProces");
        network = descendants_named(program_, "WebKitNetworkPr");
      }
      Sample s{epoch_ms(), 0, main_thread_ms(program_)};
      for (pid_t pid : web) {
        s.web_ms += main_thread_ms(pid);
        s.web_faults += minor_faults(pid);
      }
      for (pid_t pid : network) s.network_faults += minor_faults(pid);
      double rss = 0;
      if (round % 10 == 0)
        for (pid_t pid : web) rss += rss_bytes(pid);
      {
        std::lock_guard lock(mutex_);
        samples_.push_back(s);
        peak_web_rss_ = std::max(peak_web_rss_, rss);
      }
      ++round;
      std::this_thread::sleep_for(10ms);
    }
  }

  pid_t program_;
  mutable std::mutex mutex_;
  std::vector<Sample> samples_;
  double peak_web_rss_ = 0;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}
double worst(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }
std::string MiB(double bytes) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f MiB", bytes / 1048576);
  return buf;
}
std::string list(const std::vector<double>& v) {
  std::string out;
  for (double x : v) out += (out.empty() ? "" : ", ") + std::to_string(static_cast<long>(x + 0.5));
  return out;
}
void out(const char* format, auto... args) {
  std::printf(format, args...);
  std::printf("\n");
  std::fflush(stdout);
}

// One snapshot load as the page told it, with the bridge call that began it.
struct Load {
  json report;
  double requested = 0;  // the bridge call sent (else the worker asked)
  double held = 0;       // the bridge call answered (else the worker asked)
  double bridge_ms = -1;
  // The held answer's socket as the page read it (none for an answer
  // found unchanged by its digest): its first and last message.
  double first_byte = 0, last_byte = 0;
  double web_busy = -1, program_busy = -1;
  // Main-thread ms of the web process and the program in three steps: the
  // bridge call, the worker's fetch and digest, and the hand-over to the
  // settled page.
  std::array<std::pair<double, double>, 3> steps{};
  // Fresh pages of the web processes and the network process from the
  // bridge call to the settled page.
  std::pair<double, double> faults{-1, -1};
  bool changed() const { return report.value("changed", false); }
  double handed() const { return report.value("handed", 0.0); }
  double draw_ms() const { return report.value("drawn", 0.0) - handed(); }
  double held_draw_ms() const { return report.value("drawn", 0.0) - held; }
  double last_byte_draw_ms() const { return last_byte > 0 ? report.value("drawn", 0.0) - last_byte : -1; }
};

// The loads so far, each matched with its snapshot call (in order: one
// bridge call, then one worker read) and timed on the main threads.
std::vector<Load> loads_of(DesktopRun& run, const Sampler& sampler) {
  std::vector<json> snapshot_calls;
  for (const json& call : run.numbered_reports("call-"))
    if (call.value("what", "") == "snapshot") snapshot_calls.push_back(call);
  const auto sockets = run.numbered_reports("socket-");
  std::vector<Load> loads;
  for (const json& report : run.numbered_reports("load-")) {
    Load load{report};
    load.requested = load.held = report.value("asked", 0.0);
    if (loads.size() < snapshot_calls.size()) {
      const json& call = snapshot_calls[loads.size()];
      load.requested = call.value("sent", load.requested);
      load.bridge_ms = call.value("answered", 0.0) - call.value("sent", 0.0);
      load.held = call.value("answered", load.held);
    }
    const double asked = report.value("asked", 0.0), handed = report.value("handed", 0.0),
                 settled = report.value("settled", 0.0);
    std::tie(load.web_busy, load.program_busy) = sampler.busy_between(load.requested, settled);
    load.faults = sampler.faults_between(load.requested, settled);
    load.steps = {sampler.busy_between(load.requested, asked), sampler.busy_between(asked, handed),
                  sampler.busy_between(handed, settled)};
    for (const json& socket : sockets) {
      const double opened = socket.value("opened", 0.0);
      if (opened >= load.requested && opened <= settled && socket.value("messages", 0) > 0) {
        load.first_byte = socket.value("first", 0.0);
        load.last_byte = socket.value("last", 0.0);
        break;
      }
    }
    loads.push_back(load);
  }
  return loads;
}

// stockpipe's answer data for `request`, or null.
json stockpipe(const json& request) {
  const auto answer = json::parse(testing::run_program("stockpipe", request.dump()).out, nullptr, false);
  return answer.is_object() && answer.contains("data") ? answer["data"] : json();
}

int posted = 0;
void post_movement(const std::string& token) {
  stockpipe({{"command", "warehouse_operation"},
             {"session", token},
             {"operation",
              {{"action", "move"}, {"product", 1}, {"location", 1}, {"quantity", 1},
               {"reference", "desktop bench " + std::to_string(++posted)}}}});
}

int goals_missed = 0;
void judge(const std::string& label, double ratio, double goal) {
  const bool met = ratio > 0 && ratio <= goal;
  goals_missed += met ? 0 : 1;
  out("  %s: %.2fx (goal: within %.2fx) %s", label.c_str(), ratio, goal, met ? "met" : "NOT MET");
}

}  // namespace
}  // namespace orvex::bench

int main(int argc, char** argv) {
  using namespace orvex::bench;
  namespace testing = orvex::testing;
  using testing::capture;
  using testing::keys;
  using testing::type;
  int observe_seconds = 60;
  int changed_wanted = 10;
  int quiet_seconds = 60;
  WorkspaceSize size;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) continue;
    if (flag == "--observe") observe_seconds = std::atoi(argv[i + 1]);
    if (flag == "--changed") changed_wanted = std::atoi(argv[i + 1]);
    if (flag == "--quiet") quiet_seconds = std::atoi(argv[i + 1]);
    if (flag == "--movements") size.movements = std::max<int64_t>(1, std::atoll(argv[i + 1]));
  }
  if (!testing::kRealPage) {
    out("the page was not built (web/dist) when the build was configured");
    return 1;
  }
  if (!XSession::get().ready() || !testing::accessibility_ready()) {
    out("Xvfb, openbox or the accessibility bus could not be started");
    return 1;
  }

  testing::Workspace home;
  setenv("XDG_DATA_HOME", home.data().c_str(), 1);
  {
    auto conn = orvex::storage::open_database();
    if (!conn || !generate_workspace(*conn, size)) {
      out("could not build the workspace");
      return 1;
    }
  }
  const json owner = stockpipe({{"command", "auth"},
                                {"auth", {{"action", "register"}, {"name", "Desk Owner"}, {"email", kEmail},
                                          {"password", kPassword}, {"business", "Bench"}, {"phone", "1"},
                                          {"address", "Road"}}}});
  if (!owner.contains("token")) {
    out("registration failed");
    return 1;
  }
  const std::string token = owner["token"];
  std::string movements = std::to_string(size.movements);
  for (auto at = static_cast<std::ptrdiff_t>(movements.size()) - 3; at > 0; at -= 3) movements.insert(at, ",");
  out("workspace: 10,000 products, 20 locations, %s movements, 20,000 order lines; owner %s", movements.c_str(), kEmail);

  const fs::path shots = testing::screenshot_folder();
  fs::create_directories(shots);
  auto shot = [&](const std::string& name) { return shots / ("desktop-bench-" + name + ".png"); };

  std::vector<std::string> env = home.env();
  env.push_back("GTK_MODULES=" + testing::program_path("orvex_page_meter.so").string());
  const fs::path floor_file = home.dir / "take-the-floor";
  env.push_back("ORVEX_METER_FLOOR_FILE=" + floor_file.string());
  DesktopRun run("quarno_orvex_test_feed", env);
  const std::string id = testing::opened_window();
  if (id.empty()) {
    out("the window never opened: %s", run.error_text().c_str());
    return 1;
  }
  Sampler sampler(run.pid());
  const Controls page(run.pid());
  const Control email{"entry", "Email address", true};
  const Control password{"password text", "Password", true};
  if (!run.report("meter", 60s) || !page.wait({"heading", "Welcome back"}) || !page.wait(email).focus()) {
    out("the sign-in screen never came:\n%s", page.outline().c_str());
    return 1;
  }
  type(kEmail);
  page.wait(password).focus();
  type(kPassword);
  testing::eventually([&] { return page.find(email).text() == kEmail; }, 30s);
  testing::capture_drawn(id, shot("signin"));
  // The web process before any workspace data: WebKit's and the page's own
  // cost, which no answer changes.
  const double bare_web_rss = sampler.web_rss(), bare_web_anon = sampler.web_rss("RssAnon:");
  const double pressed = epoch_ms();
  keys("Return");
  const bool workspace = static_cast<bool>(page.wait({"landmark", "Workspace pages"}, 120s));
  const double products_asked = epoch_ms();
  const bool products = workspace && page.press({"push button", "Products"}, 60s);
  out("signed in: %s; Products chosen: %s (%.0f ms after the key)", workspace ? "yes" : "NO", products ? "yes" : "NO",
      products_asked - pressed);

  const auto rows = run.report("rows-drawn", 300s);
  if (!rows) {
    out("the Products rows were NOT drawn within 300 s of sign-in");
    capture(id, shot("not-drawn"));
  } else {
    out("Products rows drawn: %d rows in the DOM window", rows->value("rows", 0));
  }

  // About a minute of the default refresh, a movement posted after every
  // second load so that changed and unchanged refreshes alternate, and a
  // capture every 10 s.
  const auto start = steady_clock::now();
  size_t seen = 0;
  int next_shot = 0;
  auto follow_loads = [&](auto post_after) {
    const auto reports = run.numbered_reports("load-");
    for (; seen < reports.size(); ++seen) {
      const json& r = reports[seen];
      out("  load %zu: %s, worker asked → handed %.0f ms, handed → drawn %.0f ms, %d rows%s", seen + 1,
          r.contains("failure") ? "FAILED" : r.value("changed", false) ? "changed" : "unchanged",
          r.value("handed", 0.0) - r.value("asked", 0.0), r.value("drawn", 0.0) - r.value("handed", 0.0),
          r.value("rows", 0), r.value("loading", false) ? ", loading panel shown" : "");
      if (post_after(seen + 1)) post_movement(token);
    }
  };
  while (steady_clock::now() - start < seconds(observe_seconds) + 1s) {
    if (steady_clock::now() - start >= seconds(next_shot)) {
      capture(id, shot(std::to_string(next_shot) + "s"));
      next_shot += 10;
    }
    follow_loads([](size_t n) { return n % 2 == 1; });
    if (run.has_report("web-process-terminated")) break;
    std::this_thread::sleep_for(100ms);
  }
  const size_t observed = run.numbered_reports("load-").size();

  // Then a movement before every load until `changed_wanted` changed ones
  // have been applied since the first draw; memory right after.
  auto changed_count = [&] {
    const auto reports = run.numbered_reports("load-");
    return std::count_if(reports.begin() + std::min<size_t>(1, reports.size()), reports.end(),
                         [](const json& r) { return r.value("changed", false); });
  };
  const auto more_until = steady_clock::now() + 600s;
  while (changed_count() < changed_wanted && steady_clock::now() < more_until &&
         !run.has_report("web-process-terminated")) {
    follow_loads([](size_t) { return true; });
    std::this_thread::sleep_for(50ms);
  }
  const double web_rss = sampler.web_rss(), web_anon = sampler.web_rss("RssAnon:");
  const double network_rss = sampler.network_rss();
  const double program_rss = sampler.program_rss();
  // And once WebKit has had a while to give back what it freed (refreshes
  // go on meanwhile; nothing changes).
  std::this_thread::sleep_for(15s);
  const double settled_web_rss = sampler.web_rss(), settled_web_anon = sampler.web_rss("RssAnon:");
  // The peak of the loads, read before the floor: its five parses of the
  // whole answer text on the page's thread are the benchmark's own load.
  const double refresh_peak_web_rss = sampler.peak_web_rss();
  capture(id, shot("end"));
  // Then the rest of a quiet while (nothing changed since the movement
  // posted before the last load above) and one movement: the refresh that
  // takes it in is timed on its own.
  const size_t before_quiet = run.numbered_reports("load-").size();
  size_t after_quiet = SIZE_MAX;
  double quiet_posted = 0;
  if (quiet_seconds > 0) {
    std::this_thread::sleep_for(seconds(std::max(0, quiet_seconds - 15)));
    const size_t quiet_from = run.numbered_reports("load-").size();
    quiet_posted = epoch_ms();
    post_movement(token);
    testing::eventually(
        [&] {
          const auto reports = run.numbered_reports("load-");
          for (size_t i = quiet_from; i < reports.size(); ++i)
            if (reports[i].value("changed", false) || reports[i].contains("failure")) {
              after_quiet = i;
              break;
            }
          return after_quiet != SIZE_MAX;
        },
        60s);
  }
  // Opening Warehouse beside opening Products, each from the Stock ledger,
  // three times; the refreshes go on meanwhile.
  std::vector<std::pair<std::string, double>> switches;
  // The page numbers every page chosen in the sidebar, the Products press
  // after sign-in included: each press here waits for its own report, not
  // for the one before it (which would let the next press land while this
  // page is still being drawn, and time two switches as one).
  int switch_number = products ? 1 : 0;
  for (int turn = 0; turn < 3; ++turn)
    for (const char* name : {"Stock ledger", "Products", "Stock ledger", "Warehouse", "Stock ledger"}) {
      if (!page.press({"push button", name}, 60s)) break;
      const auto done = run.report("switch-" + std::to_string(++switch_number), 180s);
      if (!done) break;
      if (done->value("what", std::string()).find(name) == std::string::npos)
        out("switch %d was timed for \"%s\", not for the page pressed, \"%s\"", switch_number,
            done->value("what", std::string()).c_str(), name);
      switches.emplace_back(name, done->value("drawn", 0.0) - done->value("clicked", 0.0));
      if (turn == 0 && std::string_view(name) == "Warehouse") capture(id, shot("warehouse"));
    }
  // Back where the figures below expect the page.
  if (page.press({"push button", "Products"}, 60s)) run.report("switch-" + std::to_string(++switch_number), 180s);
  // The floor, last: its parses leave garbage behind.
  std::ofstream(floor_file).put('\n');
  run.report("floor", 300s);

  // What a screen reader meets at the end.
  const bool loading_left = static_cast<bool>(page.find({"", "", false, false, "Loading your local inventory…"}));
  const bool catalogue = static_cast<bool>(page.find({"heading", "Product catalogue"}));

  // ---- figures
  const auto loads = loads_of(run, sampler);
  const auto calls = run.numbered_reports("call-");
  const auto floor_report = run.report("floor", 1ms);
  if (floor_report && floor_report->contains("error")) out("floor: %s", floor_report->dump().c_str());
  out("");
  if (const auto lost = run.report("web-process-terminated", 1ms))
    out("the web process ended: %s", lost->dump().c_str());
  std::vector<double> floor_runs;
  double answer_bytes = 0;
  if (floor_report) {
    for (const json& v : (*floor_report)["runs"]) floor_runs.push_back(v.get<double>());
    answer_bytes = floor_report->value("bytes", 0.0);
  }
  // The median parse, as the page's benchmark in the browser takes it. Now
  // and then one of the five lands on pages the heap already holds (it
  // takes a few hundred fresh pages where the others take some twenty
  // thousand, printed below) and runs two to four times faster where fresh
  // pages are dear; no load of a new answer can do that, so the fastest
  // parse is shown beside the goals but not judged against.
  const double floor = floor_runs.empty() ? 0 : median(floor_runs);
  const double fastest = floor_runs.empty() ? 0 : *std::min_element(floor_runs.begin(), floor_runs.end());
  out("snapshot answer: %s (%.0f bytes)", MiB(answer_bytes).c_str(), answer_bytes);
  out("floor: JSON.parse of the answer text in the page's web view, median %.1f ms, fastest %.1f ms (runs %s)", floor,
      fastest, list(floor_runs).c_str());
  if (floor_report && floor_report->contains("spans")) {
    // A parse that lands on pages the heap already holds is far faster, on
    // a machine where fresh pages are dear, than one that must take new
    // ones (or collect first).
    std::vector<double> fresh;
    for (const json& span : (*floor_report)["spans"])
      if (span.is_array() && span.size() == 2)
        fresh.push_back(sampler.faults_between(span[0].get<double>(), span[1].get<double>()).first);
    out("  fresh pages of the web processes over each parse: %s", list(fresh).c_str());
  }
  if (const json socket = floor_report ? floor_report->value("socket", json::object()) : json::object();
      socket.contains("last"))
    out("  the floor's own read of the answer from the program's socket, on the page's thread with nothing else to "
        "do: first byte %.0f ms, last byte %.0f ms after opening it",
        socket.value("first", 0.0), socket.value("last", 0.0));

  for (size_t at = 2; at < switches.size(); ++at) {
    const auto& [name, ms] = switches[at];
    const double products = switches[at - 2].second;
    if (name == "Warehouse" && floor > 0 && products > 0)
      out("Warehouse chosen → drawn: %.0f ms = %.2fx the parse, %.2fx Products chosen → drawn (%.0f ms) (goals ≤ 3x, "
          "≤ 2x)",
          ms, ms / floor, ms / products, products);
  }

  // Sign-in to the first drawn rows, as the page tells it.
  if (const auto signin = run.report("sign-in", 1ms); signin && rows && !loads.empty()) {
    const double at = signin->value("at", 0.0);
    double login_answered = 0;
    for (const json& call : calls)
      if (call.value("what", "").starts_with("auth login")) login_answered = call.value("answered", 0.0);
    const Load& first = loads.front();
    out("sign-in → first Products rows drawn: %.0f ms (page clock, from the form's submission; %.0f ms from the "
        "key on the driver's clock)",
        rows->value("at", 0.0) - at, rows->value("at", 0.0) - pressed);
    out("  sign-in answered +%.0f ms; snapshot asked of the program +%.0f ms; its answer held for the page +%.0f ms "
        "(bridge %.0f ms); its first byte at the page +%.0f ms, its last +%.0f ms; read by the worker and handed "
        "to the main thread +%.0f ms; drawn +%.0f ms (%.0f ms after the hand-over)",
        login_answered - at, first.requested - at, first.report.value("asked", 0.0) - at, first.bridge_ms,
        first.first_byte - at, first.last_byte - at, first.handed() - at, first.report.value("drawn", 0.0) - at,
        first.draw_ms());
  }

  // Did every load end with the rows drawn?
  int with_rows = 0, failed = 0;
  for (const Load& load : loads) {
    with_rows += load.report.value("rows", 0) > 0 && !load.report.value("loading", true);
    failed += load.report.contains("failure");
  }
  out("loads: %zu in all (%zu in the first %d s after the rows were drawn); %d ended with the Products rows drawn "
      "and no loading panel; %d failed",
      loads.size(), observed, observe_seconds, with_rows, failed);
  std::vector<double> gaps, spans;
  for (size_t i = 0; i < loads.size(); ++i) {
    spans.push_back(loads[i].handed() - loads[i].requested);
    if (i > 0) gaps.push_back(loads[i].requested - loads[i - 1].report.value("settled", 0.0));
  }
  out("  each load, bridge call → reading handed over: median %.0f ms, worst %.0f ms; from one load's settled page "
      "to the next call: median %.0f ms (the period counts from a load's end)",
      median(spans), worst(spans), median(gaps));
  out("  at the end, over AT-SPI: loading panel %s, \"Product catalogue\" %s", loading_left ? "SHOWN" : "gone",
      catalogue ? "shown" : "NOT SHOWN");
  out("captures: %s (every 10 s from the first drawn rows), %s, %s", shot("<N>s").c_str(), shot("signin").c_str(),
      shot("end").c_str());

  // Answer → drawn.
  std::vector<double> changed_draws, changed_held_draws, changed_web, unchanged_web, changed_program, unchanged_program;
  // From the answer held to its first and last byte at the page, and from
  // its last byte to the drawn page.
  std::vector<double> changed_first_bytes, changed_last_bytes, changed_byte_draws;
  // Fresh pages of the web processes and of the network process.
  std::vector<double> changed_web_faults, changed_network_faults;
  for (size_t i = 1; i < std::min(loads.size(), before_quiet); ++i) {
    const Load& load = loads[i];
    if (load.report.contains("failure")) continue;
    if (load.changed()) {
      changed_draws.push_back(load.draw_ms());
      changed_held_draws.push_back(load.held_draw_ms());
      if (load.last_byte > 0) {
        changed_first_bytes.push_back(load.first_byte - load.held);
        changed_last_bytes.push_back(load.last_byte - load.held);
        changed_byte_draws.push_back(load.last_byte_draw_ms());
      }
      changed_web_faults.push_back(load.faults.first);
      changed_network_faults.push_back(load.faults.second);
      changed_web.push_back(load.web_busy);
      changed_program.push_back(load.program_busy);
    } else {
      unchanged_web.push_back(load.web_busy);
      unchanged_program.push_back(load.program_busy);
    }
  }
  out("");
  if (!loads.empty() && floor > 0) {
    const Load& first = loads.front();
    out("answer held for the page → drawn, first draw (Products): %.0f ms", first.held_draw_ms());
    judge("against the parse", first.held_draw_ms() / floor, 3);
    out("  (against the fastest parse: %.2fx)", first.held_draw_ms() / fastest);
    out("  answer handed over → drawn, first draw: %.0f ms = %.2fx the parse", first.draw_ms(), first.draw_ms() / floor);
    out("  the answer's last byte at the page → drawn, first draw: %.0f ms = %.2fx the parse (held → first byte "
        "%.0f ms, → last byte %.0f ms)",
        first.last_byte_draw_ms(), first.last_byte_draw_ms() / floor, first.first_byte - first.held,
        first.last_byte - first.held);
    out("answer held for the page → drawn, changed refreshes (Products): median %.0f ms, worst %.0f ms (%s)",
        median(changed_held_draws), worst(changed_held_draws), list(changed_held_draws).c_str());
    judge("median against the parse", median(changed_held_draws) / floor, 3);
    judge("worst against the parse (goal for every run)", worst(changed_held_draws) / floor, 3);
    out("  (against the fastest parse: median %.2fx, worst %.2fx)", median(changed_held_draws) / fastest,
        worst(changed_held_draws) / fastest);
    out("  answer handed over → drawn, changed refreshes: median %.0f ms = %.2fx the parse, worst %.0f ms = %.2fx (%s)",
        median(changed_draws), median(changed_draws) / floor, worst(changed_draws), worst(changed_draws) / floor,
        list(changed_draws).c_str());
    out("  the answer's last byte at the page → drawn, changed refreshes: median %.0f ms = %.2fx the parse, worst "
        "%.0f ms = %.2fx (%s); held → first byte median %.0f ms, → last byte median %.0f ms",
        median(changed_byte_draws), median(changed_byte_draws) / floor, worst(changed_byte_draws),
        worst(changed_byte_draws) / floor, list(changed_byte_draws).c_str(), median(changed_first_bytes),
        median(changed_last_bytes));
    if (quiet_seconds > 0 && after_quiet >= loads.size())
      out("answer held for the page → drawn, a changed refresh after %d s without changes: NOT SEEN within 60 s",
          quiet_seconds);
    else if (quiet_seconds > 0) {
      // Quiet since the last change the page drew before the movement.
      double last_change = 0;
      for (size_t i = 0; i < after_quiet; ++i)
        if (loads[i].changed()) last_change = loads[i].report.value("drawn", 0.0);
      out("answer held for the page → drawn, a changed refresh after %.0f s without changes: %.0f ms = %.2fx the "
          "parse (handed over → drawn %.0f ms)%s",
          (quiet_posted - last_change) / 1000, loads[after_quiet].held_draw_ms(),
          loads[after_quiet].held_draw_ms() / floor, loads[after_quiet].draw_ms(),
          loads[after_quiet].report.contains("failure") ? ", FAILED" : "");
    }

    out("web process main thread, bridge call → settled page: first draw %.0f ms; changed refresh median %.0f ms; "
        "unchanged refresh median %.0f ms (%s)",
        first.web_busy, median(changed_web), median(unchanged_web), list(unchanged_web).c_str());
    judge("unchanged refresh against the first draw", median(unchanged_web) / first.web_busy, 0.25);
    out("program's own main thread over the same spans: first draw %.0f ms, changed %.0f ms, unchanged %.0f ms",
        first.program_busy, median(changed_program), median(unchanged_program));
    // Every page a process touches for the first time costs a fault and a
    // zeroed page, on whichever of its threads touches it; what that costs
    // differs widely between machines (and under virtualization).
    const double page_us = fresh_page_us();
    out("fresh pages (minor faults) from the bridge call to the settled page, web processes / network process: "
        "first draw %.0f / %.0f (%s / %s); changed refresh median %.0f / %.0f (%s / %s)",
        first.faults.first, first.faults.second, MiB(first.faults.first * kPageBytes).c_str(),
        MiB(first.faults.second * kPageBytes).c_str(), median(changed_web_faults), median(changed_network_faults),
        MiB(median(changed_web_faults) * kPageBytes).c_str(), MiB(median(changed_network_faults) * kPageBytes).c_str());
    out("  a fresh page costs %.2f µs on this machine (64 MiB touched once, fastest of three): about %.0f / %.0f ms "
        "of those processes' threads for the first draw, %.0f / %.0f ms for a changed refresh",
        page_us, first.faults.first * page_us / 1000, first.faults.second * page_us / 1000,
        median(changed_web_faults) * page_us / 1000, median(changed_network_faults) * page_us / 1000);
    // Where the time goes, step by step (medians over the loads of a kind).
    for (const bool changed : {false, true}) {
      std::array<std::vector<double>, 3> web, program;
      for (size_t i = 1; i < loads.size(); ++i) {
        if (loads[i].changed() != changed || loads[i].report.contains("failure")) continue;
        for (size_t k = 0; k < 3; ++k) {
          web[k].push_back(loads[i].steps[k].first);
          program[k].push_back(loads[i].steps[k].second);
        }
      }
      out("  %s refresh, main-thread ms of web process / program: bridge call %.0f / %.0f; worker's socket read "
          "and digest %.0f / %.0f; hand-over to settled page %.0f / %.0f",
          changed ? "changed" : "unchanged", median(web[0]), median(program[0]), median(web[1]), median(program[1]),
          median(web[2]), median(program[2]));
    }
  }
  out("");
  const int changed_since = static_cast<int>(changed_count());
  out("web process memory (VmRSS of the WebKitWebProcess children) after %d changed refreshes: %s; peak over the "
      "loads %s (with the floor's parses after them %s); network process %s; the program itself %s",
      changed_since, MiB(web_rss).c_str(), MiB(refresh_peak_web_rss).c_str(), MiB(sampler.peak_web_rss()).c_str(),
      MiB(network_rss).c_str(), MiB(program_rss).c_str());
  out("  of which anonymous %s; 15 s later %s (anonymous %s); at the sign-in screen, before any workspace data: %s "
      "(anonymous %s)",
      MiB(web_anon).c_str(), MiB(settled_web_rss).c_str(), MiB(settled_web_anon).c_str(), MiB(bare_web_rss).c_str(),
      MiB(bare_web_anon).c_str());
  if (answer_bytes > 0) {
    // What the workspace costs the web process: its memory over the
    // sign-in screen's, which is WebKit's and the page's own.
    out("  growth with the workspace: %s = %.2fx the answer's bytes (anonymous %s = %.2fx); 15 s later %s = %.2fx",
        MiB(web_rss - bare_web_rss).c_str(), (web_rss - bare_web_rss) / answer_bytes,
        MiB(web_anon - bare_web_anon).c_str(), (web_anon - bare_web_anon) / answer_bytes,
        MiB(settled_web_rss - bare_web_rss).c_str(), (settled_web_rss - bare_web_rss) / answer_bytes);
    judge("growth after the changed refreshes against the answer's bytes", (web_rss - bare_web_rss) / answer_bytes, 4);
  }
  if (settled_web_rss > 0)
    judge("peak of the loads against the settled figure (15 s later)", refresh_peak_web_rss / settled_web_rss, 1.5);
  out("%d goal(s) not met", goals_missed);

  XSession::get().run("wmctrl -c 'QUARNO ORVEX'");
  if (const auto status = run.exit_status(60s); !status || *status != 0)
    out("the program did not end cleanly (%d)", status ? *status : -1);
  return 0;
}
