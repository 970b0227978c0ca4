// The request records: what one request asks for, as plain values.
//
// A `Request` holds one `Command` (a tagged union whose tag is the JSON
// member "command") and the optional session token. The nested unions
// `Action` (sign-in, tag "action"), `ProfileAction` (warehouse profile, tag
// "kind") and `Operation` (warehouse operation, tag "action") and the line
// records are filled by the reader in reader.h with every default already
// applied; handlers receive complete records and never look at JSON.
// Each union is a `std::variant` whose alternatives stand in the declared
// wire order (the index is what a numeric tag selects). Members are declared
// in member order. All types are plain values: copyable, movable, no shared
// state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvex::contract {

// ---------------------------------------------------------------------------
// Line records

// One product row of `import_products`.
struct ImportProductRow {
  std::string name;
  std::string sku;
  std::string category;       // default: empty
  std::string unit = "pcs";   // default: default_unit()
  std::string barcode;        // default: empty
  int64_t minimum = 0;        // default: 0
  double cost_price = 0;      // default: 0
  double selling_price = 0;   // default: 0
  int64_t opening_stock = 0;  // default: 0

  bool operator==(const ImportProductRow&) const = default;
};

// One line of a `multi_order`.
struct MultiOrderLine {
  int64_t product = 0;
  int64_t quantity = 0;

  bool operator==(const MultiOrderLine&) const = default;
};

// One order line received or delivered in a `fulfill_order` batch.
struct FulfillLine {
  int64_t id = 0;        // the order line
  int64_t quantity = 0;  // received or delivered now
  int64_t expected = 0;  // the line's `fulfilled` as the client last saw it

  bool operator==(const FulfillLine&) const = default;
};

// ---------------------------------------------------------------------------
// Action: the sign-in action of an `auth` command (tag "action").

struct Config {
  bool operator==(const Config&) const = default;
};
struct Register {
  std::string name;
  std::string email;
  std::string password;
  std::string country;  // default: default_country()
  std::string phone;    // default: empty
  std::string business;  // default: empty
  std::string business_type;  // default: default_business_type()
  std::string address;   // default: empty

  bool operator==(const Register&) const = default;
};
struct CompleteGoogle {
  std::string email;
  std::string name;
  std::string business;
  std::string phone;
  std::string country;        // default: default_country()
  std::string business_type;  // default: default_business_type()
  std::string address;        // default: empty

  bool operator==(const CompleteGoogle&) const = default;
};
struct Login {
  std::string email;
  std::string password;

  bool operator==(const Login&) const = default;
};
struct Me {
  bool operator==(const Me&) const = default;
};
struct ApprovalStatus {
  std::string ticket;

  bool operator==(const ApprovalStatus&) const = default;
};
struct Logout {
  bool operator==(const Logout&) const = default;
};
struct Google {
  bool operator==(const Google&) const = default;
};
struct ResetPassword {
  std::string current;  // default: empty
  std::string password;

  bool operator==(const ResetPassword&) const = default;
};
struct SetMasterPassword {
  std::string email;
  std::string password;
  std::string ticket;

  bool operator==(const SetMasterPassword&) const = default;
};
struct Pending {
  bool operator==(const Pending&) const = default;
};
struct Approve {
  int64_t id = 0;

  bool operator==(const Approve&) const = default;
};

using Action = std::variant<Config, Register, CompleteGoogle, Login, Me, ApprovalStatus, Logout,
                            Google, ResetPassword, SetMasterPassword, Pending, Approve>;

// ---------------------------------------------------------------------------
// ProfileAction: the warehouse-profile action of a `portal` command (tag
// "kind").

struct ReadProfile {
  bool operator==(const ReadProfile&) const = default;
};
struct SaveProfile {
  std::string name;
  std::string phone;
  std::string address;
  std::string logo;

  bool operator==(const SaveProfile&) const = default;
};

using ProfileAction = std::variant<ReadProfile, SaveProfile>;

// ---------------------------------------------------------------------------
// Operation: the warehouse operation of a `warehouse_operation` command (tag
// "action").

struct Location {
  std::string name;

  bool operator==(const Location&) const = default;
};
struct Move {
  int64_t product = 0;
  int64_t location = 0;
  int64_t quantity = 0;
  std::string reference;

  bool operator==(const Move&) const = default;
};
struct Transfer {
  int64_t product = 0;
  int64_t location = 0;     // the source
  int64_t destination = 0;  // the target
  int64_t quantity = 0;
  std::string reference;

  bool operator==(const Transfer&) const = default;
};
struct Count {
  int64_t product = 0;
  int64_t location = 0;
  int64_t expected = 0;  // the on-hand figure the client counted against
  int64_t quantity = 0;  // the counted units
  std::string reference;

  bool operator==(const Count&) const = default;
};
struct Order {
  int64_t product = 0;
  int64_t location = 0;
  int64_t quantity = 0;
  std::string reference;
  std::string partner;
  std::string kind;

  bool operator==(const Order&) const = default;
};
struct Fulfill {
  int64_t id = 0;
  int64_t quantity = 0;
  int64_t expected = 0;

  bool operator==(const Fulfill&) const = default;
};
struct FulfillOrder {
  std::vector<FulfillLine> lines;

  bool operator==(const FulfillOrder&) const = default;
};
struct Cancel {
  int64_t id = 0;

  bool operator==(const Cancel&) const = default;
};
struct Adjust {
  int64_t product = 0;
  int64_t location = 0;
  int64_t quantity = 0;
  std::string reason_code;
  std::string reference;

  bool operator==(const Adjust&) const = default;
};
struct SavePartner {
  std::optional<int64_t> id;  // none: a new partner
  std::string kind;
  std::string name;
  std::string phone;
  std::string email;
  std::string address;
  std::string notes;

  bool operator==(const SavePartner&) const = default;
};
struct DeletePartner {
  int64_t id = 0;

  bool operator==(const DeletePartner&) const = default;
};
struct MultiOrder {
  std::string kind;
  std::string reference;
  std::string partner;
  int64_t location = 0;
  std::string notes;
  std::optional<int64_t> partner_id;
  std::vector<MultiOrderLine> lines;

  bool operator==(const MultiOrder&) const = default;
};

using Operation = std::variant<Location, Move, Transfer, Count, Order, Fulfill, FulfillOrder,
                               Cancel, Adjust, SavePartner, DeletePartner, MultiOrder>;

// ---------------------------------------------------------------------------
// Command: what one request asks for (tag "command").

struct Auth {
  Action auth;

  bool operator==(const Auth&) const = default;
};
struct Portal {
  ProfileAction action;

  bool operator==(const Portal&) const = default;
};
struct Snapshot {
  bool operator==(const Snapshot&) const = default;
};
struct CreateProduct {
  std::string name;
  std::string sku;
  std::string category;
  int64_t minimum = 0;
  std::string barcode;        // default: empty
  std::string unit = "pcs";   // default: default_unit()
  double cost_price = 0;      // default: 0
  double selling_price = 0;   // default: 0

  bool operator==(const CreateProduct&) const = default;
};
struct UpdateProduct {
  int64_t id = 0;
  std::string name;
  std::string sku;
  std::string category;
  int64_t minimum = 0;
  std::string barcode;
  std::string unit;
  double cost_price = 0;
  double selling_price = 0;

  bool operator==(const UpdateProduct&) const = default;
};
struct ArchiveProduct {
  int64_t id = 0;
  bool archived = false;

  bool operator==(const ArchiveProduct&) const = default;
};
struct ImportProducts {
  std::vector<ImportProductRow> rows;
  int64_t location = 0;

  bool operator==(const ImportProducts&) const = default;
};
struct ExportBackup {
  bool operator==(const ExportBackup&) const = default;
};
struct RestoreBackup {
  std::string data_base64;

  bool operator==(const RestoreBackup&) const = default;
};
struct WarehouseOperation {
  Operation operation;

  bool operator==(const WarehouseOperation&) const = default;
};

using Command = std::variant<Auth, Portal, Snapshot, CreateProduct, UpdateProduct, ArchiveProduct,
                             ImportProducts, ExportBackup, RestoreBackup, WarehouseOperation>;

// ---------------------------------------------------------------------------
// The request envelope.

struct Request {
  Command command;
  std::optional<std::string> session;  // none: absent or null; "" is a token

  bool operator==(const Request&) const = default;
};

}  // namespace orvex::contract
