#include "auth/profile.h"

#include "storage/schema.h"

#include <type_traits>

namespace orvex::auth {
namespace {

Status ensure_profile_table(const db::Connection& conn) { return conn.execute_batch(storage::kProfileTable); }

RequestResult save_profile(const db::Connection& conn, const contract::SaveProfile& profile) {
  // Immediate rather than deferred: the transaction opens with a read (the
  // session check of the request), and a deferred one could then fail to
  // take the write lock for its first write instead of waiting for it.
  return db::in_transaction(conn, db::TransactionMode::Immediate, [&]() -> RequestResult {
    // Kept exactly as sent: the profile form shows back what was typed.
    if (auto updated = conn.execute(
            "UPDATE users SET business=?,phone=?,address=? WHERE id=(SELECT id FROM users WHERE role='owner' ORDER "
            "BY id LIMIT 1)",
            profile.name, profile.phone, profile.address);
        !updated)
      return fail(std::move(updated.error()));
    if (auto saved = save_warehouse_logo(conn, profile.logo); !saved) return fail(std::move(saved.error()));
    return nlohmann::json{{"success", true}};
  });
}

}  // namespace

Result<nlohmann::json> read_warehouse_profile(const db::Connection& conn) {
  auto stmt = conn.prepare(
      "SELECT business,phone,address,coalesce((SELECT logo FROM warehouse_profile WHERE singleton=1),'') FROM users "
      "WHERE role='owner' ORDER BY id LIMIT 1");
  if (!stmt) return fail(std::move(stmt.error()));
  auto row = stmt->step();
  if (!row) return fail(std::move(row.error()));
  if (!*row) return fail(std::string(db::kNoRows));
  nlohmann::json profile = nlohmann::json::object();
  const char* names[] = {"name", "phone", "address", "logo"};
  for (int col = 0; col < 4; ++col) {
    auto value = stmt->get<std::string>(col);
    if (!value) return fail(std::move(value.error()));
    profile[names[col]] = std::move(*value);
  }
  return profile;
}

Status save_warehouse_logo(const db::Connection& conn, std::string_view logo) {
  auto saved = conn.execute(
      "INSERT INTO warehouse_profile VALUES(1,?) ON CONFLICT(singleton) DO UPDATE SET logo=excluded.logo", logo);
  if (!saved) return fail(std::move(saved.error()));
  return {};
}

RequestResult handle_profile_action(const db::Connection& conn, contract::ProfileAction action) {
  if (auto ready = ensure_profile_table(conn); !ready) return fail(std::move(ready.error()));
  return std::visit(
      [&](const auto& kind) -> RequestResult {
        if constexpr (std::is_same_v<std::decay_t<decltype(kind)>, contract::SaveProfile>)
          return save_profile(conn, kind);
        else
          return read_warehouse_profile(conn);
      },
      action);
}

}  // namespace orvex::auth
