// Measures stockpipe against the floor of the sqlite3 shell doing the same
// database work, side by side in one run, and prints every figure and ratio
// with its goal. Nothing here asserts a time: the ratios are for people.
//
// Usage: orvex_bench [--only NAME[,NAME...]] | --generate-into FOLDER [--movements COUNT | --shop] (from bench/run.sh, which builds
// a Release tree first and passes its arguments on). Figures labelled as
// information have no goal: they show how far the required work puts a
// command from the shell's bare copy, or how the snapshot grows with size.
// The programs are started through the binary itself (see measure.h).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "inventory/snapshot.h"
#include "measure.h"
#include "program_runner.h"
#include "storage/database.h"
#include "temp_dir.h"
#include "util/base64.h"
#include "util/limits.h"
#include "workspace_generator.h"

namespace orvex::bench {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kRuns = 3;
// Short requests are more exposed to whatever else the machine does.
constexpr int kQuickRuns = 7;
// A request that does almost nothing is mostly program start.
constexpr int kStartRuns = 21;
constexpr std::size_t kMaxRequestBytes = orvex::limits::MAX_REQUEST_BYTES;
constexpr const char* kOwnerEmail = "ann@example.com";
constexpr const char* kOwnerPassword = "correct horse battery";

int goals_met = 0;
int goals_missed = 0;
bool broken = false;

double mib(double bytes) { return bytes / (1024.0 * 1024.0); }

void line(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

std::string fmt(const char* format, auto... args) {
  char buf[512];
  std::snprintf(buf, sizeof buf, format, args...);
  return buf;
}

void judge(const std::string& label, double ratio, double goal, const std::string& goal_text) {
  const bool met = ratio <= goal;
  (met ? goals_met : goals_missed)++;
  line(fmt("%s: %.2f (goal: %s) %s", label.c_str(), ratio, goal_text.c_str(),
           met ? "met" : "NOT MET"));
}

void report_times(const std::string& name, const Measured& program, const Measured& floor,
                  double goal) {
  line(fmt("%s: stockpipe %.3f s", name.c_str(), program.seconds));
  line(fmt("%s: sqlite3 floor %.3f s", name.c_str(), floor.seconds));
  judge(name + ": time ratio", program.seconds / floor.seconds, goal,
        fmt("within %.1fx of the floor", goal));
}

void report_memory(const std::string& name, const Measured& program, double reference_bytes,
                   const std::string& reference, double goal) {
  line(fmt("%s: stockpipe peak memory %.1f MiB", name.c_str(), program.peak_kib / 1024.0));
  line(fmt("%s: %s %.1f MiB", name.c_str(), reference.c_str(), mib(reference_bytes)));
  judge(name + ": memory ratio", program.peak_kib * 1024.0 / reference_bytes, goal,
        fmt("under %gx the %s", goal, reference.c_str()));
}

// A ratio printed for the reader, without a goal and not counted.
void inform(const std::string& name, const Measured& program, const Measured& reference,
            const std::string& reference_name) {
  line(fmt("%s: %s %.3f s; stockpipe %.2fx of it (information, not a goal)", name.c_str(),
           reference_name.c_str(), reference.seconds, program.seconds / reference.seconds));
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A workspace in its own data folder, with a signed-in owner.
struct Workspace {
  std::unique_ptr<testing::TempDir> home = std::make_unique<testing::TempDir>();
  fs::path db;
  std::string token;

  // Every child started afterwards works on this workspace.
  void use() const { setenv("XDG_DATA_HOME", home->path().c_str(), 1); }
};

Measured stockpipe(const std::string& request, bool keep_output = false) {
  return measure({testing::program_path("stockpipe").string()}, request, keep_output);
}

Measured sqlite_shell(const Workspace& ws, const std::string& script) {
  Measured m = measure({"sqlite3", "-bail", ws.db.string()}, script);
  if (m.status != 0) {
    line(fmt("sqlite3 failed with status %d", m.status));
    broken = true;
  }
  return m;
}

// The start of an answer line, for messages.
std::string excerpt(const std::string& out) {
  std::string text = out.substr(0, 300);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The answer's data, or none after printing the failure.
std::optional<json> data_of(const Measured& m, const std::string& what) {
  auto answer = json::parse(m.out, nullptr, false);
  if (m.status == 0 && answer.is_object() && answer.contains("data")) return answer["data"];
  line(what + " failed: " + excerpt(m.out));
  broken = true;
  return std::nullopt;
}

bool answered_data(const Measured& m, const std::string& what) {
  if (m.status == 0 && m.out.starts_with("{\"data\"")) return true;
  line(what + " failed: " + excerpt(m.out));
  broken = true;
  return false;
}

std::string with_session(json request, const Workspace& ws) {
  request["session"] = ws.token;
  return request.dump();
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// One word for sh -c, whatever it holds.
std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::optional<Workspace> make_workspace(const WorkspaceSize& size) {
  Workspace ws;
  ws.use();
  const auto start = std::chrono::steady_clock::now();
  {
    auto conn = storage::open_database();
    if (!conn) {
      line("open_database failed: " + conn.error());
      return std::nullopt;
    }
    if (auto made = generate_workspace(*conn, size); !made) {
      line("generate_workspace failed: " + made.error());
      return std::nullopt;
    }
  }
  ws.db = *storage::database_path();
  line(fmt("  generated in %.1f s, file %.1f MiB", seconds_since(start),
           mib(static_cast<double>(fs::file_size(ws.db)))));
  const json reg = {{"command", "auth"},
                    {"auth",
                     {{"action", "register"},
                      {"name", "Ann Owner"},
                      {"email", kOwnerEmail},
                      {"password", kOwnerPassword}}}};
  auto data = data_of(stockpipe(reg.dump(), true), "register");
  if (!data) return std::nullopt;
  ws.token = (*data)["token"].get<std::string>();
  return ws;
}

// Writes the standard benchmark workspace into `folder` (as XDG_DATA_HOME)
// and leaves it there, for the page's benchmark, which registers its own
// owner through the console bridge.
int generate_into(const char* folder, const WorkspaceSize& size) {
  setenv("XDG_DATA_HOME", folder, 1);
  const auto start = std::chrono::steady_clock::now();
  auto conn = storage::open_database();
  if (!conn) {
    line("open_database failed: " + conn.error());
    return 1;
  }
  if (auto made = generate_workspace(*conn, size); !made) {
    line("generate_workspace failed: " + made.error());
    return 1;
  }
  line(fmt("generated in %.1f s", seconds_since(start)));
  return 0;
}

bool sign_in_again(Workspace& ws) {
  const json login = {{"command", "auth"},
                      {"auth", {{"action", "login"}, {"email", kOwnerEmail}, {"password", kOwnerPassword}}}};
  auto data = data_of(stockpipe(login.dump(), true), "login");
  if (!data) return false;
  ws.token = (*data)["token"].get<std::string>();
  return true;
}

std::vector<int64_t> ids_of(const Workspace& ws, const std::string& sql) {
  std::vector<int64_t> ids;
  auto conn = db::Connection::open(ws.db.string(), SQLITE_OPEN_READONLY);
  if (!conn) return ids;
  auto stmt = conn->prepare(sql);
  while (stmt && stmt->step().value_or(false)) ids.push_back(stmt->get<int64_t>(0).value_or(0));
  return ids;
}

bool not_available(const Measured& m) { return m.out.find("not available yet") != std::string::npos; }

// The snapshot by stockpipe and the shell running the same statements in
// one read transaction; none when the snapshot failed.
struct SnapshotRun {
  Measured program;
  Measured floor;
};

std::optional<SnapshotRun> run_snapshot(const Workspace& ws) {
  ws.use();
  const std::string request = with_session({{"command", "snapshot"}}, ws);
  // The timed runs only count the answer, as the floor's output is only
  // counted: keeping tens of megabytes would time the benchmark's own
  // reading, which the program waits for once the pipe is full.
  if (!answered_data(stockpipe(request, true), "snapshot")) return std::nullopt;
  Measured program = best_of(kRuns, [&] { return stockpipe(request); });
  std::string script = "BEGIN;\n";
  for (auto sql : inventory::snapshot_statements()) script += std::string(sql) + ";\n";
  script += "COMMIT;\n";
  Measured floor = best_of(kRuns, [&] { return sqlite_shell(ws, script); });
  return SnapshotRun{std::move(program), floor};
}

// a. The whole read model against the shell running the same statements.
void bench_snapshot(const Workspace& ws) {
  auto run = run_snapshot(ws);
  if (!run) return;
  report_times("snapshot", run->program, run->floor, 1.3);
  report_memory("snapshot", run->program, static_cast<double>(run->program.out_bytes), "answer line", 2.5);
}

// b. One ledger posting on the product with the most movements (where a
// posting that reads the product's ledger costs most) against one INSERT.
void bench_move(const Workspace& ws) {
  ws.use();
  const auto busiest = ids_of(
      ws, "SELECT m.product_id FROM movements m JOIN products p ON p.id=m.product_id WHERE p.archived=0 "
          "GROUP BY m.product_id ORDER BY count(*) DESC, m.product_id LIMIT 1");
  if (busiest.empty()) {
    line("move: the workspace has no active product with movements");
    broken = true;
    return;
  }
  const auto product = static_cast<long long>(busiest.front());
  const auto count = ids_of(ws, fmt("SELECT count(*) FROM movements WHERE product_id=%lld", product));
  line(fmt("move: busiest product %lld, %lld movements", product,
           static_cast<long long>(count.empty() ? 0 : count.front())));
  const std::string request = with_session(
      {{"command", "warehouse_operation"},
       {"operation",
        {{"action", "move"}, {"product", product}, {"location", 3}, {"quantity", 5}, {"reference", "Bench move"}}}},
      ws);
  Measured program = best_of(kQuickRuns, [&] { return stockpipe(request, true); });
  if (!answered_data(program, "move")) return;
  Measured floor = best_of(kQuickRuns, [&] {
    return sqlite_shell(ws, fmt("INSERT INTO movements(product_id,location_id,quantity,reason) "
                                "VALUES(%lld,3,5,'Bench move');\n",
                                product));
  });
  report_times("move", program, floor, 2);
}

// c. A 200-line purchase order and its receipt in one batch, against the
// shell writing the same rows in one transaction (the receipt also raises
// each line's fulfilled count).
void bench_orders(const Workspace& ws) {
  ws.use();
  constexpr int kLines = 200;
  // Active products whose receipt of 10 at location 2 cannot leave the
  // location below its reserved stock: the generator reserves freely.
  const auto products = ids_of(
      ws, "SELECT id FROM products p WHERE archived=0 AND "
          "(SELECT coalesce(sum(quantity),0) FROM movements WHERE product_id=p.id AND coalesce(location_id,1)=2)+10 >= "
          "(SELECT coalesce(sum(ordered-fulfilled),0) FROM orders WHERE product=p.id AND location=2 AND kind='sale' "
          "AND cancelled=0) ORDER BY id LIMIT 200");
  if (products.size() < kLines) {
    line("multi_order: the workspace lacks 200 products to order");
    broken = true;
    return;
  }
  const auto product_of = [&](int i) { return static_cast<long long>(products[static_cast<std::size_t>(i)]); };
  const auto order_request = [&](const std::string& reference) {
    json lines = json::array();
    for (int i = 0; i < kLines; ++i) lines.push_back({{"product", product_of(i)}, {"quantity", 10}});
    return with_session({{"command", "warehouse_operation"},
                         {"operation",
                          {{"action", "multi_order"},
                           {"kind", "purchase"},
                           {"reference", reference},
                           {"partner", "Bench Supplier"},
                           {"location", 2},
                           {"notes", ""},
                           {"lines", lines}}}},
                        ws);
  };
  int run = 0;
  Measured program = best_of(kQuickRuns, [&] { return stockpipe(order_request(fmt("BENCH-PO-%d", ++run)), true); });
  if (not_available(program)) {
    line("multi_order: not available yet, not measured");
    line("fulfill_order: not available yet, not measured");
    return;
  }
  if (!answered_data(program, "multi_order")) return;
  run = 0;
  Measured floor = best_of(kQuickRuns, [&] {
    const std::string reference = fmt("FLOOR-PO-%d", ++run);
    std::string script = "BEGIN;\nINSERT INTO documents(kind,reference,partner,location,notes) VALUES('purchase'," +
                         quoted(reference) + ",'Bench Supplier',2,'');\n";
    for (int i = 0; i < kLines; ++i)
      script += fmt("INSERT INTO orders(kind,reference,partner,product,location,ordered,document_id,unit_price) "
                    "SELECT 'purchase','%s-L%d','Bench Supplier',id,2,10,"
                    "(SELECT id FROM documents WHERE reference='%s'),cost_price FROM products WHERE id=%lld;\n",
                    reference.c_str(), i + 1, reference.c_str(), product_of(i));
    return sqlite_shell(ws, script + "COMMIT;\n");
  });
  report_times("multi_order (200 lines)", program, floor, 3);

  run = 0;
  Measured receipt = best_of(kQuickRuns, [&] {
    json lines = json::array();
    for (int64_t id : ids_of(ws, fmt("SELECT o.id FROM orders o JOIN documents d ON d.id=o.document_id "
                                     "WHERE d.reference='BENCH-PO-%d' ORDER BY o.id",
                                     ++run)))
      lines.push_back({{"id", id}, {"quantity", 10}, {"expected", 0}});
    return stockpipe(with_session({{"command", "warehouse_operation"},
                                   {"operation", {{"action", "fulfill_order"}, {"lines", lines}}}},
                                  ws),
                     true);
  });
  if (not_available(receipt)) {
    line("fulfill_order: not available yet, not measured");
    return;
  }
  if (!answered_data(receipt, "fulfill_order")) return;
  run = 0;
  Measured receipt_floor = best_of(kQuickRuns, [&] {
    const auto ids = ids_of(ws, fmt("SELECT o.id FROM orders o JOIN documents d ON d.id=o.document_id "
                                    "WHERE d.reference='FLOOR-PO-%d' ORDER BY o.id",
                                    ++run));
    std::string script = "BEGIN;\nINSERT INTO fulfillment_batches DEFAULT VALUES;\n";
    for (std::size_t i = 0; i < ids.size(); ++i)
      script += fmt("UPDATE orders SET fulfilled=fulfilled+10 WHERE id=%lld;\n"
                    "INSERT INTO movements(product_id,location_id,quantity,reason) VALUES(%lld,2,10,'GRN-floor');\n"
                    "INSERT INTO fulfillment_lines(batch,order_id,quantity) "
                    "VALUES((SELECT max(id) FROM fulfillment_batches),%lld,10);\n",
                    static_cast<long long>(ids[i]), product_of(static_cast<int>(i)), static_cast<long long>(ids[i]));
    return sqlite_shell(ws, script + "COMMIT;\n");
  });
  report_times("fulfill_order (200 lines)", receipt, receipt_floor, 3);
}

// d. A full import batch into the large catalogue.
void bench_import(const Workspace& ws) {
  ws.use();
  constexpr int kRows = 5'000;
  int run = 0;
  Measured program = best_of(kRuns, [&] {
    ++run;
    json rows = json::array();
    for (int i = 0; i < kRows; ++i)
      rows.push_back({{"name", fmt("Imported %d-%04d", run, i)},
                      {"sku", fmt("IMP-%d-%04d", run, i)},
                      {"category", "Bulk"},
                      {"barcode", fmt("88%d%07d", run, i)},
                      {"cost_price", 1.25},
                      {"selling_price", 2.5},
                      {"opening_stock", 5}});
    return stockpipe(with_session({{"command", "import_products"}, {"rows", rows}, {"location", 1}}, ws), true);
  });
  if (!answered_data(program, "import_products")) return;
  run = 0;
  Measured floor = best_of(kRuns, [&] {
    ++run;
    std::string script = "BEGIN;\n";
    for (int i = 0; i < kRows; ++i)
      script += fmt("INSERT INTO products(name,sku,category,minimum,barcode,unit,cost_price,selling_price) "
                    "VALUES('Floor %d-%04d','FLR-%d-%04d','Bulk',0,'77%d%07d','pcs',1.25,2.5);\n"
                    "INSERT INTO movements(product_id,location_id,quantity,reason) "
                    "VALUES(last_insert_rowid(),1,5,'CSV import \xC2\xB7 Opening stock');\n",
                    run, i, run, i, run, i);
    return sqlite_shell(ws, script + "COMMIT;\n");
  });
  report_times("import_products (5,000 rows)", program, floor, 5);
}

// The decoded bytes of a Base64 text, or none when it is not Base64.
std::optional<std::string> decoded(const std::string& text) {
  std::string bytes(base64::decoded_capacity(text.size()), '\0');
  const auto size = base64::decode(text, reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
  if (!size) return std::nullopt;
  bytes.resize(*size);
  return bytes;
}

bool write_file(const fs::path& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

// The shell's statements for the checks a restore must pass: the quick
// check, every snapshot statement counted, the foreign-key check.
std::string restore_check_script() {
  std::string script = "PRAGMA quick_check;\n";
  for (auto sql : inventory::snapshot_statements()) script += "SELECT count(*) FROM (" + std::string(sql) + ");\n";
  return script + "PRAGMA foreign_key_check;\n";
}

Measured shell_command(const std::string& command) {
  Measured m = measure({"sh", "-c", command}, "");
  if (m.status != 0) {
    line(fmt("sh -c failed with status %d: %s", m.status, command.c_str()));
    broken = true;
  }
  return m;
}

// e. Export and restore of a large workspace: export against the shell's
// VACUUM INTO plus the base64 program encoding the copy; restore against the
// shell running the same checks on a copy of the backup and then restoring
// it into the live file. Both also against the shell's bare .backup and
// .restore, for information.
void bench_backup(Workspace& ws) {
  ws.use();
  line(fmt("backup: workspace file %.1f MiB", mib(static_cast<double>(fs::file_size(ws.db)))));
  const std::string request = with_session({{"command", "export_backup"}}, ws);
  // Timed without keeping the answer, like the floor's output (see
  // run_snapshot); one more run keeps it for the restore.
  Measured exported = stockpipe(request, true);
  if (!answered_data(exported, "export_backup")) return;
  const Measured export_timed = best_of(kRuns, [&] { return stockpipe(request); });
  exported.seconds = export_timed.seconds;
  exported.peak_kib = export_timed.peak_kib;
  const std::string key = "\"data_base64\":\"";
  const auto from = exported.out.find(key) + key.size();
  const std::string base64 = exported.out.substr(from, exported.out.find('"', from) - from);
  exported.out = {};
  const auto backup = decoded(base64);
  const fs::path backup_file = ws.home->path() / "backup.sqlite3";
  if (!backup || !write_file(backup_file, *backup)) {
    line("export_backup: the answer's backup could not be decoded and saved");
    broken = true;
    return;
  }
  const auto backup_bytes = static_cast<double>(backup->size());
  line(fmt("backup: backup size %.1f MiB", mib(backup_bytes)));

  const fs::path vacuumed = ws.home->path() / "floor-vacuum.sqlite3";
  const std::string export_floor_command =
      "sqlite3 -bail " + shell_quoted(ws.db.string()) + " " + shell_quoted("VACUUM INTO " + quoted(vacuumed.string())) +
      " && base64 -w 0 " + shell_quoted(vacuumed.string());
  Measured export_floor = best_of(kRuns, [&] {
    fs::remove(vacuumed);
    return shell_command(export_floor_command);
  });
  report_times("export_backup", exported, export_floor, 1.5);
  const fs::path copy = ws.home->path() / "floor-backup.sqlite3";
  Measured plain_backup = best_of(kRuns, [&] {
    fs::remove(copy);
    return sqlite_shell(ws, ".backup " + quoted(copy.string()) + "\n");
  });
  inform("export_backup", exported, plain_backup, "sqlite3 .backup alone");
  report_memory("export_backup", exported, backup_bytes, "backup size", 2);

  const std::string restore_tail = "\",\"data_base64\":\"" + base64 + "\"}";
  Measured restored = best_of(kRuns, [&] {
    Measured m = stockpipe("{\"command\":\"restore_backup\",\"session\":\"" + ws.token + restore_tail, true);
    // The restored copy carries no sessions.
    if (m.status == 0 && m.out == "{\"data\":null}\n" && !sign_in_again(ws)) m.status = -1;
    return m;
  });
  if (!answered_data(restored, "restore_backup")) return;

  const fs::path checked = ws.home->path() / "floor-restore.sqlite3";
  const std::string restore_floor_script =
      restore_check_script() + ".open " + quoted(ws.db.string()) + "\n.restore " + quoted(checked.string()) + "\n";
  Measured restore_floor = best_of(kRuns, [&] {
    fs::copy_file(backup_file, checked, fs::copy_options::overwrite_existing);
    Measured m = measure({"sqlite3", "-bail", checked.string()}, restore_floor_script);
    if (m.status != 0) {
      line(fmt("sqlite3 checks and .restore failed with status %d", m.status));
      broken = true;
    }
    return m;
  });
  report_times("restore_backup", restored, restore_floor, 1.2);
  Measured plain_restore =
      best_of(kRuns, [&] { return sqlite_shell(ws, ".restore " + quoted(backup_file.string()) + "\n"); });
  inform("restore_backup", restored, plain_restore, "sqlite3 .restore alone");
  report_memory("restore_backup", restored, backup_bytes, "backup size", 3);
  // The shell's restores left the workspace without sessions.
  sign_in_again(ws);
}

// The trivial request: the program's start and one look at the workspace,
// against the shell starting and reading the schema version.
void bench_config(const Workspace& ws) {
  ws.use();
  const std::string request = R"({"command":"auth","auth":{"action":"config"}})";
  Measured program = best_of(kStartRuns, [&] { return stockpipe(request, true); });
  if (!answered_data(program, "auth config")) return;
  Measured floor = best_of(kStartRuns, [&] {
    Measured m = measure({"sqlite3", ws.db.string(), "pragma user_version"}, "");
    if (m.status != 0) {
      line(fmt("sqlite3 failed with status %d", m.status));
      broken = true;
    }
    return m;
  });
  report_times("config", program, floor, 1.3);
}

// f. The largest request the bridge accepts.
void bench_large_request(const Workspace& ws) {
  ws.use();
  const std::string head = "{\"command\":\"restore_backup\",\"session\":\"" + ws.token + "\",\"data_base64\":\"";
  const std::string restore = head + std::string(kMaxRequestBytes - head.size() - 2, '*') + "\"}";
  Measured program = stockpipe(restore, true);
  line("large restore request: answer " + excerpt(program.out));
  report_memory("large restore request", program, static_cast<double>(restore.size()), "request size", 4);
}

// g. The snapshot at growing sizes, each figure against the standard
// workspace's, beside the growth of the answer itself: a figure that grows
// much faster than the answer grows faster than linearly.
struct ScaleStep {
  const char* label;
  WorkspaceSize size;
};

void bench_scale() {
  const ScaleStep steps[] = {
      {"1x (10,000 products, 200,000 movements)", {}},
      {"10x products (100,000 products, 200,000 movements)", {.products = 100'000}},
      {"10x movements (10,000 products, 2,000,000 movements)", {.movements = 2'000'000}},
  };
  std::optional<SnapshotRun> base;
  for (const ScaleStep& step : steps) {
    line(std::string("scale ") + step.label + ": generating");
    std::optional<SnapshotRun> run;
    {
      auto ws = make_workspace(step.size);
      if (!ws) {
        broken = true;
        return;
      }
      run = run_snapshot(*ws);
    }
    if (!run) return;
    if (!base) base = run;
    const Measured& p = run->program;
    const double answer = static_cast<double>(p.out_bytes) / static_cast<double>(base->program.out_bytes);
    const double time = p.seconds / base->program.seconds;
    const double memory = static_cast<double>(p.peak_kib) / static_cast<double>(base->program.peak_kib);
    const double floor = run->floor.seconds / base->floor.seconds;
    line(fmt("scale %s: answer %.1f MiB (%.2fx); stockpipe %.3f s (%.2fx), peak memory %.1f MiB (%.2fx); "
             "sqlite3 floor %.3f s (%.2fx)",
             step.label, mib(static_cast<double>(p.out_bytes)), answer, p.seconds, time, p.peak_kib / 1024.0,
             memory, run->floor.seconds, floor));
    // A margin for the noise of single figures: only clearly faster growth
    // is called out.
    constexpr double kMargin = 1.25;
    std::string faster;
    if (time > answer * kMargin) faster += " time";
    if (memory > answer * kMargin) faster += " memory";
    if (!faster.empty())
      line(fmt("scale %s: grows faster than the answer:%s (information, not a goal)", step.label, faster.c_str()));
  }
}

// The measurements by the names that --only takes.
constexpr std::string_view kMeasurements[] = {"snapshot", "move",   "orders", "import",
                                              "config",   "large_request", "backup", "scale"};

// Every measurement, or only those named after --only (comma-separated, or
// --only given more than once): a change to one part can be measured again
// without waiting for all of them.
std::optional<std::vector<std::string>> selected_measurements(int argc, char** argv) {
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg != "--only" || i + 1 == argc) {
      line("usage: orvex_bench [--only NAME[,NAME...]]...");
      return std::nullopt;
    }
    std::string_view list = argv[++i];
    while (!list.empty()) {
      const auto comma = list.find(',');
      const std::string name(list.substr(0, comma));
      if (std::find(std::begin(kMeasurements), std::end(kMeasurements), name) == std::end(kMeasurements)) {
        std::string known;
        for (auto m : kMeasurements) known += (known.empty() ? "" : ", ") + std::string(m);
        line("unknown measurement " + name + " (known: " + known + ")");
        return std::nullopt;
      }
      names.push_back(name);
      list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    }
  }
  if (names.empty()) names.assign(std::begin(kMeasurements), std::end(kMeasurements));
  return names;
}

int run(const std::vector<std::string>& selected) {
  const auto wanted = [&](std::string_view name) {
    return std::find(selected.begin(), selected.end(), name) != selected.end();
  };
  if (wanted("snapshot") || wanted("move") || wanted("orders") || wanted("import") || wanted("config") ||
      wanted("large_request")) {
    line("generating the benchmark workspace (10,000 products, 200,000 movements, 20,000 order lines)");
    auto ws = make_workspace({});
    if (!ws) return 1;
    if (wanted("snapshot")) bench_snapshot(*ws);
    if (wanted("move")) bench_move(*ws);
    if (wanted("orders")) bench_orders(*ws);
    if (wanted("import")) bench_import(*ws);
    if (wanted("config")) bench_config(*ws);
    if (wanted("large_request")) bench_large_request(*ws);
  }

  if (wanted("backup")) {
    line("generating the backup workspace (360,000 movements, a file of about 40 MiB)");
    auto big = make_workspace({.movements = 360'000});
    if (!big) return 1;
    bench_backup(*big);
  }

  if (wanted("scale")) {
    line("scale: the snapshot at 1x, 10x products and 10x movements (slow: three workspaces are generated, the "
         "largest with 2,000,000 movements)");
    bench_scale();
  }

  line(fmt("goals met: %d, not met: %d", goals_met, goals_missed));
  return broken ? 1 : 0;
}

}  // namespace
}  // namespace orvex::bench

int main(int argc, char** argv) {
  if (argc > 2 && std::string_view(argv[1]) == orvex::bench::kLaunchFlag) return orvex::bench::launcher_main(argv);
  if ((argc == 3 || argc == 4 || argc == 5) && std::string_view(argv[1]) == "--generate-into") {
    orvex::bench::WorkspaceSize size;
    const auto usage = [] {
      std::fputs("usage: orvex_bench --generate-into FOLDER [--movements COUNT | --shop]\n", stderr);
      return 2;
    };
    if (argc == 4) {
      // A shop of 2,000 products: the size at which people first meet a
      // long Warehouse page, beside the 10,000-product workspace.
      if (std::string_view(argv[3]) != "--shop") return usage();
      size = {.products = 2'000, .locations = 6, .movements = 30'000, .order_lines = 2'600, .counts = 200, .partners = 40};
    }
    if (argc == 5) {
      const std::string_view option = argv[3];
      char* end = nullptr;
      size.movements = std::strtoll(argv[4], &end, 10);
      if (option != "--movements" || *end != '\0' || size.movements <= 0) return usage();
    }
    return orvex::bench::generate_into(argv[2], size);
  }
  const auto selected = orvex::bench::selected_measurements(argc, argv);
  if (!selected) return 2;
  return orvex::bench::run(*selected);
}
