/*
 * Creates the password tables and turns query rows into records. Columns are read by position, so
 * a query's select list and the indexes here must change together. A column that cannot be read
 * ends the call with its error, and no partly filled record is returned.
 */
#include "auth/account_store.h"

#include "storage/schema.h"

namespace orvex::auth {

Status ensure_password_tables(const db::Connection& conn) { return conn.execute_batch(storage::kPasswordTables); }

Result<contract::User> read_user_row(const db::Statement& row) {
  contract::User user;
  auto id = row.get<int64_t>(0);
  if (!id) return fail(std::move(id.error()));
  user.id = *id;
  std::string* texts[] = {&user.name, &user.email, &user.role};
  // Column col goes to texts[col - 1], so the order of the pointers is the order of the columns;
  // below, column 6 likewise goes to details[0], the business.
  for (int col = 1; col <= 3; ++col) {
    auto value = row.get<std::string>(col);
    if (!value) return fail(std::move(value.error()));
    *texts[col - 1] = std::move(*value);
  }
  // Read as an optional, unlike the text columns around it, so a user may have no picture.
  auto picture = row.get<std::optional<std::string>>(4);
  if (!picture) return fail(std::move(picture.error()));
  user.picture = std::move(*picture);
  auto google = row.get<bool>(5);
  if (!google) return fail(std::move(google.error()));
  user.google_connected = *google;
  std::string* details[] = {&user.business, &user.phone, &user.country, &user.business_type, &user.address};
  for (int col = 6; col <= 10; ++col) {
    auto value = row.get<std::string>(col);
    if (!value) return fail(std::move(value.error()));
    *details[col - 6] = std::move(*value);
  }
  return user;
}

Result<nlohmann::json> map_pending_user_row(const db::Statement& row) {
  auto id = row.get<int64_t>(0);
  if (!id) return fail(std::move(id.error()));
  auto name = row.get<std::string>(1);
  if (!name) return fail(std::move(name.error()));
  auto email = row.get<std::string>(2);
  if (!email) return fail(std::move(email.error()));
  return nlohmann::json{{"id", *id}, {"name", std::move(*name)}, {"email", std::move(*email)}};
}

}  // namespace orvex::auth
