/*
 * Writes, deletes and looks up rows of the partners table. Saving checks kind, name and detail
 * lengths before it runs a statement, and the presence of an id then decides between update and
 * insert. For an order document, `find_partner_id` turns a typed name into an id, and
 * `partner_name` gives the stored spelling for an id, typed or selected.
 */
#include "operations/partners.h"

#include "operations/ledger.h"
#include "util/text.h"

namespace orvex::operations {

namespace {

constexpr std::string_view kPartnerNotFound = "Partner not found.";

// The limits hold for the details as the page sent them, before trimming.
bool details_fit(const contract::SavePartner& op) {
  return op.phone.size() <= 80 && op.email.size() <= 150 && op.address.size() <= 300 &&
         op.notes.size() <= 500;
}

}  // namespace

Status save_partner(const storage::DbConnection& conn, const contract::SavePartner& op) {
  if (op.kind != "supplier" && op.kind != "customer")
    return fail("Partner kind must be supplier or customer.");
  auto name = validate_reference(op.name);
  if (!name) return fail(std::move(name.error()));
  if (!details_fit(op)) return fail("Partner details exceed maximum length.");

  // Views into the strings of `op`, which must stay unchanged until the statement has run.
  const std::string_view phone = text::trim(op.phone);
  const std::string_view email = text::trim(op.email);
  const std::string_view address = text::trim(op.address);
  const std::string_view notes = text::trim(op.notes);

  // An edit overwrites every detail, so a field sent empty clears the stored one.
  if (op.id) {
    auto changed = conn.execute(
        "UPDATE partners SET kind=?1, name=?2, phone=?3, email=?4, address=?5, notes=?6 "
        "WHERE id=?7",
        op.kind, *name, phone, email, address, notes, *op.id);
    if (!changed) return fail(std::move(changed.error()));
    if (*changed != 1) return fail(std::string(kPartnerNotFound));
    return {};
  }
  // Duplicates are not looked up first: a name already held within the same kind fails on the
  // table's unique constraint, and that error is passed on.
  auto inserted = conn.execute(
      "INSERT INTO partners(kind,name,phone,email,address,notes) VALUES(?1,?2,?3,?4,?5,?6)",
      op.kind, *name, phone, email, address, notes);
  if (!inserted) return fail(std::move(inserted.error()));
  return {};
}

Status delete_partner(const storage::DbConnection& conn, const contract::DeletePartner& op) {
  auto deleted = conn.execute("DELETE FROM partners WHERE id=?", op.id);
  if (!deleted) return fail(std::move(deleted.error()));
  // No row deleted means the id is unknown, as on a second delete.
  if (*deleted != 1) return fail(std::string(kPartnerNotFound));
  return {};
}

Result<std::optional<int64_t>> find_partner_id(const storage::DbConnection& conn,
                                               std::string_view kind, std::string_view name) {
  return conn.query_optional<int64_t>("SELECT id FROM partners WHERE kind=? AND name=? COLLATE NOCASE", kind, name);
}

Result<std::optional<std::string>> partner_name(const storage::DbConnection& conn, int64_t id,
                                                std::string_view kind) {
  return conn.query_optional<std::string>("SELECT name FROM partners WHERE id=? AND kind=?", id,
                                     kind);
}

}  // namespace orvex::operations
