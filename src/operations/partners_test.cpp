/*
 * Saves, edits and deletes partner entries through the fixture and compares the whole directory or
 * the refusal message. The last test also places orders for a partner, to show what a rename and a
 * delete leave of the link and the copied name.
 */
#include "operations/partners.h"

#include <gtest/gtest.h>

#include "order_fixture.h"

namespace orvex::operations {
namespace {

using contract::DeletePartner;
using contract::MultiOrder;
using contract::SavePartner;

constexpr std::string_view kDetails = "Partner details exceed maximum length.";
constexpr std::string_view kNotFound = "Partner not found.";

class PartnersTest : public testing::OrderFixture {
 protected:
  // Leaves all details empty, so only the kind, the name or the id can cause a refusal.
  static SavePartner partner(std::string kind, std::string name,
                             std::optional<int64_t> id = std::nullopt) {
    return SavePartner{id, std::move(kind), std::move(name), "", "", "", ""};
  }

  std::vector<std::string> directory() {
    return rows("SELECT id,kind,name,phone,email,address,notes FROM partners ORDER BY id");
  }
};

TEST_F(PartnersTest, SaveChecksInOrder) {
  const int64_t bolt = add_partner("supplier", "Bolt Co");
  // The reverse of `partner`: kind and name are valid, so only the details can fail.
  const auto with = [](std::string phone, std::string email, std::string address,
                       std::string notes) {
    return SavePartner{std::nullopt,     "supplier",         "Acme",          std::move(phone),
                       std::move(email), std::move(address), std::move(notes)};
  };
  // Trimming would bring each of these within its limit; the limit counts
  // the text as sent.
  const std::string pad = " ";
  // "BOLT CO" is taken, yet saving it under the unused id `bolt + 1` answers not found: the UPDATE
  // matches no row, so the unique constraint never comes into play.
  struct Case {
    SavePartner op;
    std::string_view message;
  } cases[] = {
      {partner("Supplier", ""), "Partner kind must be supplier or customer."},
      {partner(" supplier", "Acme"), "Partner kind must be supplier or customer."},
      {partner("vendor", "Acme"), "Partner kind must be supplier or customer."},
      {partner("supplier", " \t "), "Enter a reference or name of up to 500 bytes."},
      {partner("supplier", std::string(501, 'n')), "Enter a reference or name of up to 500 bytes."},
      {with(pad + std::string(80, '5'), "", "", ""), kDetails},
      {with("", std::string(150, 'e') + pad, "", ""), kDetails},
      {with("", "", pad + std::string(300, 'a'), ""), kDetails},
      {with("", "", "", std::string(500, 'n') + pad), kDetails},
      {partner("supplier", "Acme", 999), kNotFound},
      {partner("supplier", " bolt CO "), "UNIQUE constraint failed: partners.kind, partners.name"},
      {partner("supplier", "BOLT CO", bolt + 1), kNotFound},
  };
  for (const auto& c : cases) expect_refused(c.op, c.message);
}

// The first entry's notes are 2 + 496 + 2 = 500 bytes as sent, which just passes, and 496 are
// stored. The second entry may reuse the name because uniqueness covers kind and name together.
TEST_F(PartnersTest, SaveStoresTrimmedTextsAndEditsInPlace) {
  ASSERT_TRUE(apply(SavePartner{std::nullopt, "supplier", "  Bolt Co ", " 555 0100 ",
                                " sales@bolt.example ", " 1 Dock Rd ",
                                "  " + std::string(496, 'n') + "  "}));
  // Limits are reached exactly.
  ASSERT_TRUE(
      apply(SavePartner{std::nullopt, "customer", "Bolt Co", std::string(79, '5') + " ",
                        std::string(150, 'e'), std::string(300, 'a'), std::string(500, 'n')}));
  EXPECT_EQ(directory(),
            (std::vector<std::string>{
                "1|supplier|Bolt Co|555 0100|sales@bolt.example|1 Dock Rd|" + std::string(496, 'n'),
                "2|customer|Bolt Co|" + std::string(79, '5') + "|" + std::string(150, 'e') + "|" +
                    std::string(300, 'a') + "|" + std::string(500, 'n'),
            }));
  const auto created = rows("SELECT created_at FROM partners WHERE id=1");

  // An edit may change the kind and keeps the entry's creation time.
  ASSERT_TRUE(apply(SavePartner{1, "customer", "Bolt Trading", "", "", "", ""}));
  // The empty details of the edit replaced the stored ones.
  EXPECT_EQ(directory().front(), "1|customer|Bolt Trading||||");
  EXPECT_EQ(rows("SELECT created_at FROM partners WHERE id=1"), created);
  // Its own name in another letter case is not a collision.
  ASSERT_TRUE(apply(partner("customer", "BOLT TRADING", 1)));
  // Entry 1 is a customer by now, so the name collides with entry 2; while it was a supplier, both
  // could be called Bolt Co.
  expect_refused(partner("customer", "bolt co", 1),
                 "UNIQUE constraint failed: partners.kind, partners.name");
}

TEST_F(PartnersTest, DeletingAnEntryKeepsItsOrdersAndTheirPartnerText) {
  const int64_t product = add_product("A");
  ASSERT_TRUE(apply(partner("supplier", "Bolt Co")));
  // Read right after the save, before another insert replaces the last row id.
  const int64_t bolt = conn.last_insert_rowid();
  // The typed name may be empty because an id is given; the name then comes from the directory.
  ASSERT_TRUE(apply(MultiOrder{"purchase", "PO-1", "", 1, "", bolt, {{product, 5}, {product, 2}}}));
  ASSERT_TRUE(apply(contract::Order{product, 1, 3, "PO-2", "Bolt Co", "purchase"}));

  // Renaming touches no order.
  ASSERT_TRUE(apply(partner("supplier", "Bolt Trading", bolt)));
  // The link still points to the renamed entry, but the text stays as it was when the order was
  // placed.
  EXPECT_EQ(rows("SELECT reference,partner,partner_id FROM documents"),
            (std::vector<std::string>{"PO-1|Bolt Co|" + std::to_string(bolt)}));

  ASSERT_TRUE(apply(DeletePartner{bolt}));
  EXPECT_TRUE(directory().empty());
  // Deleting sets the link to NULL and leaves the name.
  EXPECT_EQ(rows("SELECT reference,partner,partner_id FROM documents"),
            (std::vector<std::string>{"PO-1|Bolt Co|\xE2\x88\x85"}));
  // The lines stay open, with `cancelled` at 0. PO-2 was placed as a single order and has no
  // document.
  EXPECT_EQ(rows("SELECT reference,partner,document_id,cancelled FROM orders ORDER BY id"),
            (std::vector<std::string>{"PO-1-L1|Bolt Co|1|0", "PO-1-L2|Bolt Co|1|0",
                                      "PO-2|Bolt Co|\xE2\x88\x85|0"}));
  // The open lines can still be received.
  ASSERT_TRUE(apply(contract::Fulfill{order_id("PO-1-L1"), 5, 0}));

  // Once deleted, the id is dead for every use: deleting again, editing, which does not create the
  // entry anew, and ordering.
  expect_refused(DeletePartner{bolt}, kNotFound);
  expect_refused(partner("supplier", "Bolt Co", bolt), kNotFound);
  // The typed "Bolt Co" does not help, since a given id is looked up and the text is ignored.
  expect_refused(MultiOrder{"purchase", "PO-3", "Bolt Co", 1, "", bolt, {{product, 1}}},
                 "The selected supplier or customer is no longer available.");
}

}  // namespace
}  // namespace orvex::operations
