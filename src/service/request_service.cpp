#include "service/request_service.h"

#include <type_traits>
#include <utility>

#include "auth/profile.h"
#include "auth/sessions.h"
#include "auth/sign_in.h"
#include "contract/snapshot_text.h"
#include "contract/writers.h"
#include "inventory/import.h"
#include "inventory/products.h"
#include "inventory/snapshot.h"
#include "operations/snapshot_rows.h"
#include "operations/warehouse_operation.h"
#include "storage/backup.h"
#include "storage/database.h"

namespace orvex::service {
namespace {

using storage::DbConnection;
namespace c = contract;

constexpr const char* kOwnerOnlyExport = "Only the workspace owner can export a database backup.";
constexpr const char* kOwnerOnlyRestore = "Only the workspace owner can restore a database backup.";
constexpr const char* kOwnerOnlyProfile = "Only the workspace owner can change the warehouse profile.";

bool is_owner(const c::User& user) { return user.role == "owner"; }

// The forms in which an answer leaves the service. Every handler that
// answers a small value builds it as a value tree, which the text form then
// dumps; the two answers that can reach tens of megabytes, the snapshot and
// the backup, have a writer of their own in each form.
struct TreeForm {
  using Answer = nlohmann::json;

  static Answer value(nlohmann::json value) { return value; }
  static Answer snapshot(c::InventorySnapshot snapshot) {
    return c::inventory_snapshot_to_json(std::move(snapshot));
  }
  static Answer backup(std::string data_base64) { return nlohmann::json{{"data_base64", std::move(data_base64)}}; }
};

struct TextForm {
  using Answer = AnswerText;

  static Answer value(const nlohmann::json& value) {
    return {.body = c::compact_text(value)};
  }
  // Standard Base64 holds nothing that JSON escapes, so the text is the
  // string's content as it stands.
  static Answer backup(std::string data_base64) {
    return {.head = R"({"data_base64":")", .body = std::move(data_base64), .tail = R"("})"};
  }
};

template <class Form>
using FormResult = Result<typename Form::Answer>;

template <class Form>
FormResult<Form> in_form(RequestResult result) {
  if (!result) return fail(std::move(result.error()));
  return Form::value(std::move(*result));
}

// Null is the answer of every command that changes data and returns nothing.
template <class Form>
FormResult<Form> null_or_message(const Status& status) {
  if (!status) return fail(status.error());
  return Form::value(nlohmann::json(nullptr));
}

// The whole snapshot comes from one read transaction, so every list shows
// the same state of the database. The answer is finished after the commit.
template <class Form>
FormResult<Form> read_snapshot(const DbConnection& conn) {
  auto snapshot = db::in_transaction(conn, db::TransactionMode::Deferred,
                                     [&] { return inventory::load_snapshot(conn); });
  if (!snapshot) return fail(std::move(snapshot.error()));
  return Form::snapshot(std::move(*snapshot));
}

// The text form writes each row as it is read and keeps none: the rows of a
// large workspace would cost as much memory as the text, and filling fresh
// memory is much of the time the answer takes.
template <>
FormResult<TextForm> read_snapshot<TextForm>(const DbConnection& conn) {
  class Writing final : public operations::SnapshotRowSink {
   public:
    void take(c::ProductRow&& row) override { text.add(row); }
    void take(c::MovementRow&& row) override { text.add(row); }
    void take(c::LocationRow&& row) override { text.add(row); }
    void take(c::BalanceRow&& row) override { text.add(row); }
    void take(c::OrderRow&& row) override { text.add(row); }
    void take(c::CountRow&& row) override { text.add(row); }
    void take(c::PartnerRow&& row) override { text.add(row); }
    void take(c::DocumentRow&& row) override { text.add(row); }
    void take(c::FulfillmentRow&& row) override { text.add(row); }
    c::SnapshotTextWriter text;
  } writing;
  auto read = db::in_transaction(conn, db::TransactionMode::Deferred,
                                 [&] { return inventory::read_snapshot(conn, writing); });
  if (!read) return fail(std::move(read.error()));
  AnswerText answer;
  writing.text.finish(answer.body);
  return answer;
}

// Commands other than `auth`: the session is checked first, then the owner
// rule, then the handler runs.
// The owner rule that a command's writes must pass again inside their
// transaction, or none.
std::string owner_rule_of(const c::Command& command) {
  if (const auto* portal = std::get_if<c::Portal>(&command); portal && std::holds_alternative<c::SaveProfile>(portal->action))
    return kOwnerOnlyProfile;
  return {};
}

template <class Form>
FormResult<Form> run_signed_in(DbConnection& conn, c::Command command, const std::optional<std::string>& session) {
  auto user = auth::session_user(conn, session);
  if (!user) return fail(std::move(user.error()));
  // Every transaction of the handler checks the session (and the owner
  // rule) again first, under the lock: a restore may have replaced the
  // workspace since the check above.
  auth::keep_checking_session(conn, session, *user, owner_rule_of(command));

  return std::visit(
      [&](auto&& cmd) -> FormResult<Form> {
        using T = std::decay_t<decltype(cmd)>;
        if constexpr (std::is_same_v<T, c::Auth>) {
          return fail("AUTH_REQUIRED");  // never reached: `auth` is routed before the session check
        } else if constexpr (std::is_same_v<T, c::Portal>) {
          if (std::holds_alternative<c::SaveProfile>(cmd.action) && !is_owner(*user)) return fail(kOwnerOnlyProfile);
          return in_form<Form>(auth::handle_profile_action(conn, std::move(cmd.action)));
        } else if constexpr (std::is_same_v<T, c::Snapshot>) {
          return read_snapshot<Form>(conn);
        } else if constexpr (std::is_same_v<T, c::CreateProduct>) {
          return null_or_message<Form>(inventory::create_product(conn, cmd));
        } else if constexpr (std::is_same_v<T, c::UpdateProduct>) {
          return null_or_message<Form>(inventory::update_product(conn, cmd));
        } else if constexpr (std::is_same_v<T, c::ArchiveProduct>) {
          return null_or_message<Form>(inventory::set_product_archived(conn, cmd.id, cmd.archived));
        } else if constexpr (std::is_same_v<T, c::ImportProducts>) {
          auto result = inventory::import_products(conn, cmd.rows, cmd.location);
          if (!result) return fail(std::move(result.error()));
          return Form::value(c::import_result_to_json(*result));
        } else if constexpr (std::is_same_v<T, c::ExportBackup>) {
          if (!is_owner(*user)) return fail(kOwnerOnlyExport);
          auto data = storage::export_backup(conn);
          if (!data) return fail(std::move(data.error()));
          return Form::backup(std::move(*data));
        } else if constexpr (std::is_same_v<T, c::RestoreBackup>) {
          if (!is_owner(*user)) return fail(kOwnerOnlyRestore);
          return null_or_message<Form>(storage::restore_backup(conn, cmd.data_base64, inventory::check_snapshot));
        } else {
          static_assert(std::is_same_v<T, c::WarehouseOperation>);
          return null_or_message<Form>(operations::apply_warehouse_operation(conn, std::move(cmd.operation)));
        }
      },
      std::move(command));
}

// The frame every request passes through, whatever form its answer takes.
template <class Form>
FormResult<Form> serve(c::Request request) {
  auto conn = storage::open_database();
  if (!conn) return fail(std::move(conn.error()));
  FormResult<Form> answer;
  if (auto* auth = std::get_if<c::Auth>(&request.command)) {
    answer = in_form<Form>(auth::handle_auth(*conn, std::move(auth->auth), std::move(request.session)));
  } else {
    answer = run_signed_in<Form>(*conn, std::move(request.command), request.session);
  }
  // Nothing a handler started may outlive the request; the close that
  // follows releases the statements and the handle, ignoring its outcome.
  conn->rollback_if_open();
  conn->close();
  return answer;
}

}  // namespace

RequestResult handle_request(c::Request request) { return serve<TreeForm>(std::move(request)); }

Result<AnswerText> handle_request_text(c::Request request) { return serve<TextForm>(std::move(request)); }

}  // namespace orvex::service
