/*
 * Fills a migrated database by direct SQL inside one immediate transaction. Locations, products
 * and partners go in first, because the sections after them compute or draw ids from those ranges.
 * Order lines follow with their documents, batches and movements; a shared counter then tells the
 * next section how many free-standing movements are still to be added, and stock counts close the
 * run. One seeded generator feeds every draw, so adding, removing or moving a draw changes the
 * values after it.
 */
#include "workspace_generator.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace orvex::bench {
namespace {

// The width is a minimum padded with zeros, so numbered("SKU-", 7) gives SKU-00007 while a longer
// number keeps all its digits. The prefix and number together must fit in 63 characters, or
// snprintf cuts the text.
std::string numbered(const char* prefix, int64_t n, int width = 5) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s%0*lld", prefix, width, static_cast<long long>(n));
  return buf;
}

// Indexed with p % 8 below, so the modulus must follow the number of entries. The empty last entry
// gives products 7, 15, 23 and so on no category; the units and reasons tables are tied to % 5 and
// % 4 in the same way.
const char* kCategories[] = {"Hardware", "Electrical", "Plumbing", "Paint", "Garden", "Tools", "Fasteners", ""};
const char* kUnits[] = {"pcs", "box", "kg", "m", "l"};
const char* kReasons[] = {"Opening balance", "Shelf restock", "Damaged in transit", "Returned by customer"};

// Returns from the nearest enclosing function, which inside the transaction is the lambda, so the
// error reaches in_transaction first. The do/while makes it one statement that takes a semicolon.
#define TRY(expr)                                  \
  do {                                             \
    if (auto r_ = (expr); !r_) return fail(r_.error()); \
  } while (0)

}  // namespace

// The order code takes remainders by size.locations and by half of size.partners, so with order
// lines there must be at least one location and two partners.
Status generate_workspace(const db::Connection& conn, const WorkspaceSize& size) {
  std::mt19937_64 rng(20261214);
  auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };

  // The whole workspace is written in one transaction: with SQLite's small
  // default page cache its dirty pages would spill to the log again and
  // again as the random-order indexes grow (most of the time at 2,000,000
  // movements), so the cache holds them all until the commit.
  TRY(conn.execute_batch("PRAGMA cache_size=-1048576;"));
  return db::in_transaction(conn, db::TransactionMode::Immediate, [&]() -> Status {
    // Location 1 is expected to be there already; a size of 20 therefore inserts ids 2 to 20.
    for (int64_t l = 2; l <= size.locations; ++l)
      TRY(conn.execute("INSERT INTO locations(id,name) VALUES(?,?)", l, numbered("Store ", l, 2)));

    {
      auto st = conn.prepare(
          "INSERT INTO products(id,name,sku,category,minimum,barcode,unit,cost_price,selling_price,archived) "
          "VALUES(?,?,?,?,?,?,?,?,?,?)");
      if (!st) return fail(st.error());
      for (int64_t p = 1; p <= size.products; ++p) {
        // Drawn in cents and divided, which gives costs from 0.50 to 500.00; the selling price is
        // 30% higher.
        const double cost = static_cast<double>(pick(50, 50'000)) / 100.0;
        // The product number decides the fixed traits. Product 150 is in Fasteners (150 % 8 = 6),
        // has an empty barcode (a multiple of 3), is sold in pcs and is archived (a multiple of
        // 50).
        TRY(st->bind_all(p, numbered("Product ", p), numbered("SKU-", p), kCategories[p % 8], pick(0, 50),
                         p % 3 ? numbered("4790000", p, 6) : std::string(), kUnits[p % 5], cost, cost * 1.3,
                         static_cast<int64_t>(p % 50 == 0)));
        TRY(st->run());
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so each
        // round ends with a reset.
        TRY(st->reset());
      }
    }
    {
      auto st = conn.prepare("INSERT INTO partners(id,kind,name,phone,email,address,notes) VALUES(?,?,?,?,?,?,?)");
      if (!st) return fail(st.error());
      for (int64_t p = 1; p <= size.partners; ++p) {
        // Odd ids are suppliers and even ids customers; the choice of partner_id for orders
        // depends on this parity.
        TRY(st->bind_all(p, p % 2 ? "supplier" : "customer", numbered("Partner ", p, 3), "+94 11 000 0000",
                         numbered("partner", p, 3) + "@example.com", "12 Main Street, Colombo", ""));
        TRY(st->run());
        TRY(st->reset());
      }
    }

    // Orders: documents of four lines each; about half received or
    // delivered in part, in batches that post their own movements.
    int64_t movements = 0;
    {
      auto doc = conn.prepare(
          "INSERT INTO documents(id,kind,reference,partner,location,notes,partner_id) VALUES(?,?,?,?,?,?,?)");
      auto line = conn.prepare(
          "INSERT INTO orders(id,kind,reference,partner,product,location,ordered,fulfilled,cancelled,document_id,"
          "unit_price) VALUES(?,?,?,?,?,?,?,?,?,?,?)");
      auto batch = conn.prepare("INSERT INTO fulfillment_batches(id) VALUES(?)");
      auto fline = conn.prepare("INSERT INTO fulfillment_lines(batch,order_id,quantity) VALUES(?,?,?)");
      auto move = conn.prepare("INSERT INTO movements(product_id,quantity,reason,location_id) VALUES(?,?,?,?)");
      if (!doc || !line || !batch || !fline || !move) return fail(conn.error_message());
      int64_t batches = 0;
      for (int64_t o = 1; o <= size.order_lines; ++o) {
        const int64_t d = (o - 1) / 4 + 1;
        const bool sale = d % 2 == 0;
        const int64_t location = (d % size.locations) + 1;
        // Keeps the parity set above: sales get an even id, purchases an odd one. With 200
        // partners, document 3 is a purchase from partner 7 and document 4 a sale to partner 10.
        const int64_t partner_id = sale ? 2 * (d % (size.partners / 2)) + 2 : 2 * (d % (size.partners / 2)) + 1;
        const std::string partner = numbered("Partner ", partner_id, 3);
        const std::string reference = numbered(sale ? "SO-" : "PO-", d, 6);
        // Only the first line of each four writes the document, and does so before the order line
        // that carries its id.
        if ((o - 1) % 4 == 0) {
          TRY(doc->bind_all(d, sale ? "sale" : "purchase", reference, partner, location, "", partner_id));
          TRY(doc->run());
          TRY(doc->reset());
        }
        const int64_t product = pick(1, size.products);
        const int64_t ordered = pick(1, 40);
        // Odd lines are fulfilled by at least 1 and at most the ordered quantity; even lines stay
        // open at 0.
        const int64_t fulfilled = o % 2 ? pick(1, ordered) : 0;
        TRY(line->bind_all(o, sale ? "sale" : "purchase", reference + "-L" + std::to_string((o - 1) % 4 + 1), partner,
                           product, location, ordered, fulfilled, static_cast<int64_t>(o % 37 == 0), d,
                           static_cast<double>(pick(100, 9'000)) / 100.0));
        TRY(line->run());
        TRY(line->reset());
        if (fulfilled > 0) {
          // The batch id is assigned here rather than by SQLite, since the fulfilment line and the
          // movement's reason both use the same number.
          TRY(batch->bind_all(++batches));
          TRY(batch->run());
          TRY(batch->reset());
          TRY(fline->bind_all(batches, o, fulfilled));
          TRY(fline->run());
          TRY(fline->reset());
          // A sale takes stock out, so its quantity is negative; a purchase adds it.
          TRY(move->bind_all(product, sale ? -fulfilled : fulfilled,
                             std::string(sale ? "DN-" : "GRN-") + std::to_string(batches), location));
          TRY(move->run());
          TRY(move->reset());
          ++movements;
        }
      }
    }

    {
      auto st = conn.prepare("INSERT INTO movements(product_id,quantity,reason,location_id,adjustment_code) "
                             "VALUES(?,?,?,?,?)");
      if (!st) return fail(st.error());
      // Counts on from the movements posted by orders. The default 20,000 lines post 10,000,
      // leaving 190,000 to add here; if orders already reach the total, nothing is added.
      for (; movements < size.movements; ++movements) {
        const int64_t product = pick(1, size.products);
        // One roll decides the whole row: 0 to 4 leaves the location null, 5 to 79 is a plain
        // positive movement, and 80 to 99 is a damage adjustment with a negative quantity and a
        // code.
        const int64_t roll = pick(0, 99);
        std::optional<int64_t> location;
        if (roll >= 5) location = pick(1, size.locations);  // a few from before locations existed
        int64_t quantity = pick(1, 120);
        std::optional<std::string> code;
        std::string reason = kReasons[roll % 4];
        if (roll >= 80) {
          quantity = -pick(1, 10);
          code = "DAMAGE";
          // The two escaped bytes are the UTF-8 form of a middle dot.
          reason = "Adjust (DAMAGE) \xC2\xB7 " + numbered("ADJ-", movements);
        }
        TRY(st->bind_all(product, quantity, reason, location, code));
        TRY(st->run());
        TRY(st->reset());
      }
    }

    {
      auto st = conn.prepare("INSERT INTO counts(product,location,expected,counted,reference) VALUES(?,?,?,?,?)");
      if (!st) return fail(st.error());
      for (int64_t c = 1; c <= size.counts; ++c) {
        const int64_t expected = pick(0, 500);
        // The count differs from the expected figure by at most 3 and is held at zero: expected 1
        // with a draw of -3 gives 0, not -2.
        const int64_t counted = std::max<int64_t>(0, expected + pick(-3, 3));
        TRY(st->bind_all(pick(1, size.products), pick(1, size.locations), expected, counted, numbered("CNT-", c)));
        TRY(st->run());
        TRY(st->reset());
      }
    }
    return {};
  });
}

}  // namespace orvex::bench
