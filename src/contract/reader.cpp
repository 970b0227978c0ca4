/*
 * Turns one JSON request into typed command structs, or into a single message text. The read_value
 * overloads each fill one kind of member, the record tables say which members a struct has and in
 * what order, and the union tables say which tag picks which variant. The functions at the end
 * read the envelope: they take "session" out themselves and hand the remaining members to the
 * union reader, which works from the tables. The text path first walks the whole object for syntax
 * and then reads the command from the same text again; the parsed-value path looks members up
 * directly. All state is local to a call.
 */
#include "contract/reader.h"

#include <limits>

#include "contract/defaults.h"
#include "contract/json_text.h"
#include "contract/record_reading.h"

namespace orvex::contract {
namespace reading {

// ---------------------------------------------------------------------------
// Member kinds

Status read_value(const JsonRef& v, int64_t& out) {
  // Integers arrive in two kinds, split by sign, and both must fit into out. A number of the real
  // kind falls through to the type failure even when it is whole, so 5.0 is refused where 5 is
  // read.
  const auto n = v.as_number();
  if (n && n->kind == json_text::Number::Kind::unsigned_integer) {
    // The unsigned kind reaches beyond int64_t, so the bound is checked before the cast:
    // 9223372036854775807 is read, while 9223372036854775808 fails as an invalid value. That is a
    // different message from the one for a wrong type, because the number is an integer and merely
    // too large.
    if (n->unsigned_value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      return fail(invalid_value_integer(n->unsigned_value, "i64"));
    out = static_cast<int64_t>(n->unsigned_value);
    return {};
  }
  // The value is copied without a range check because negative_value holds nothing below the
  // int64_t minimum. A literal such as -9223372036854775809 arrives as a real instead and ends in
  // the type failure below.
  if (n && n->kind == json_text::Number::Kind::negative_integer) {
    out = n->negative_value;
    return {};
  }
  return fail(invalid_type(v, "i64"));
}

// Takes each kind of number, so 12 and 12.0 give the same value. Integers are converted to the
// nearest double, which means that beyond 2^53 neighbouring integers can become equal.
Status read_value(const JsonRef& v, double& out) {
  const auto n = v.as_number();
  if (!n) return fail(invalid_type(v, "f64"));
  switch (n->kind) {
    case json_text::Number::Kind::unsigned_integer:
      out = static_cast<double>(n->unsigned_value);
      break;
    case json_text::Number::Kind::negative_integer:
      out = static_cast<double>(n->negative_value);
      break;
    case json_text::Number::Kind::real:
      out = n->real_value;
      break;
  }
  return {};
}

Status read_value(const JsonRef& v, std::string& out) {
  if (v.type() != JsonRef::Type::string) return fail(invalid_type(v, "a string"));
  out = v.string();
  return {};
}

Status read_value(const JsonRef& v, bool& out) {
  if (v.type() != JsonRef::Type::boolean) return fail(invalid_type(v, "a boolean"));
  out = v.boolean();
  return {};
}

// Null and a number are both good values here, and null clears what out held before. Whether the
// member may be left out altogether is not decided in this overload but by its entry in the record
// table.
Status read_value(const JsonRef& v, std::optional<int64_t>& out) {
  if (v.type() == JsonRef::Type::null) {
    out.reset();
    return {};
  }
  // emplace() engages the optional first and the plain overload then fills it in place. After a
  // failure out therefore holds a zero rather than nothing, so a caller must look at the returned
  // status before using it.
  return read_value(v, out.emplace());
}

Status read_value(const JsonRef& v, std::optional<std::string>& out) {
  if (v.type() == JsonRef::Type::null) {
    out.reset();
    return {};
  }
  // The same in-place reading as for integers. An empty JSON string gives an engaged optional
  // holding "", which stays distinct from null.
  return read_value(v, out.emplace());
}

// ---------------------------------------------------------------------------
// Member tables

namespace {
// These functions supply the values of absent members. The tables pass their addresses as template
// arguments, so each return type has to suit the member it fills. A default stands in for a
// missing member and never for a null: "category":null still goes to the string overload and
// fails.
std::string empty_text() { return {}; }
int64_t zero_integer() { return 0; }
double zero_real() { return 0; }
// Makes partner_id of MultiOrder a defaulted member, whereas the id of SavePartner is an optional
// one. Both may be missing from an object, but they differ in the array form: an array that is too
// short for partner_id takes this default and goes on, while a missing id of SavePartner fails as
// a length error.
std::optional<int64_t> no_integer() { return std::nullopt; }
}  // namespace

// The order of the entries is part of the wire format. It gives the positions of the array form,
// so ["login","e","p"] fills email and then password, and it decides which missing member is
// reported first. The name appears in messages such as "struct FulfillLine with 3 elements". The
// array's element type and size are deduced from the entries, so at least one is needed.
// Parentheses around a defaulted entry keep its inner comma within one macro argument.
#define ORVEX_RECORD(Type, Name, ...)              \
  template <>                                      \
  struct RecordInfo<Type> {                        \
    static constexpr std::string_view name = Name; \
    static constexpr std::array fields{__VA_ARGS__}; \
  };
// A record without members needs its own macro because std::array cannot deduce an element type
// from an empty list. The explicit type keeps fields usable in the same way as in the other
// records, with a size of zero.
#define ORVEX_UNIT_RECORD(Type, Name)                      \
  template <>                                              \
  struct RecordInfo<Type> {                                \
    static constexpr std::string_view name = Name;         \
    static constexpr std::array<FieldSpec<Type>, 0> fields{}; \
  };

// Line records
ORVEX_RECORD(ImportProductRow, "ImportProductRow",
             required<&ImportProductRow::name>("name"),
             required<&ImportProductRow::sku>("sku"),
             (defaulted<&ImportProductRow::category, &empty_text>("category")),
             (defaulted<&ImportProductRow::unit, &default_unit>("unit")),
             (defaulted<&ImportProductRow::barcode, &empty_text>("barcode")),
             (defaulted<&ImportProductRow::minimum, &zero_integer>("minimum")),
             (defaulted<&ImportProductRow::cost_price, &zero_real>("cost_price")),
             (defaulted<&ImportProductRow::selling_price, &zero_real>("selling_price")),
             (defaulted<&ImportProductRow::opening_stock, &zero_integer>("opening_stock")))
ORVEX_RECORD(MultiOrderLine, "MultiOrderLine",
             required<&MultiOrderLine::product>("product"),
             required<&MultiOrderLine::quantity>("quantity"))
ORVEX_RECORD(FulfillLine, "FulfillLine",
             required<&FulfillLine::id>("id"),
             required<&FulfillLine::quantity>("quantity"),
             required<&FulfillLine::expected>("expected"))

// Action
ORVEX_UNIT_RECORD(Config, "Config")
ORVEX_RECORD(Register, "Register",
             required<&Register::name>("name"),
             required<&Register::email>("email"),
             required<&Register::password>("password"),
             (defaulted<&Register::country, &default_country>("country")),
             (defaulted<&Register::phone, &empty_text>("phone")),
             (defaulted<&Register::business, &empty_text>("business")),
             (defaulted<&Register::business_type, &default_business_type>("business_type")),
             (defaulted<&Register::address, &empty_text>("address")))
ORVEX_RECORD(CompleteGoogle, "CompleteGoogle",
             required<&CompleteGoogle::email>("email"),
             required<&CompleteGoogle::name>("name"),
             required<&CompleteGoogle::business>("business"),
             required<&CompleteGoogle::phone>("phone"),
             (defaulted<&CompleteGoogle::country, &default_country>("country")),
             (defaulted<&CompleteGoogle::business_type, &default_business_type>("business_type")),
             (defaulted<&CompleteGoogle::address, &empty_text>("address")))
ORVEX_RECORD(Login, "Login",
             required<&Login::email>("email"),
             required<&Login::password>("password"))
ORVEX_UNIT_RECORD(Me, "Me")
ORVEX_RECORD(ApprovalStatus, "ApprovalStatus", required<&ApprovalStatus::ticket>("ticket"))
ORVEX_UNIT_RECORD(Logout, "Logout")
ORVEX_UNIT_RECORD(Google, "Google")
ORVEX_RECORD(ResetPassword, "ResetPassword",
             (defaulted<&ResetPassword::current, &empty_text>("current")),
             required<&ResetPassword::password>("password"))
ORVEX_RECORD(SetMasterPassword, "SetMasterPassword",
             required<&SetMasterPassword::email>("email"),
             required<&SetMasterPassword::password>("password"),
             required<&SetMasterPassword::ticket>("ticket"))
ORVEX_UNIT_RECORD(Pending, "Pending")
ORVEX_RECORD(Approve, "Approve", required<&Approve::id>("id"))

// ProfileAction
ORVEX_UNIT_RECORD(ReadProfile, "ReadProfile")
ORVEX_RECORD(SaveProfile, "SaveProfile",
             required<&SaveProfile::name>("name"),
             required<&SaveProfile::phone>("phone"),
             required<&SaveProfile::address>("address"),
             required<&SaveProfile::logo>("logo"))

// Operation
ORVEX_RECORD(Location, "Location", required<&Location::name>("name"))
ORVEX_RECORD(Move, "Move",
             required<&Move::product>("product"),
             required<&Move::location>("location"),
             required<&Move::quantity>("quantity"),
             required<&Move::reference>("reference"))
ORVEX_RECORD(Transfer, "Transfer",
             required<&Transfer::product>("product"),
             required<&Transfer::location>("location"),
             required<&Transfer::destination>("destination"),
             required<&Transfer::quantity>("quantity"),
             required<&Transfer::reference>("reference"))
ORVEX_RECORD(Count, "Count",
             required<&Count::product>("product"),
             required<&Count::location>("location"),
             required<&Count::expected>("expected"),
             required<&Count::quantity>("quantity"),
             required<&Count::reference>("reference"))
ORVEX_RECORD(Order, "Order",
             required<&Order::product>("product"),
             required<&Order::location>("location"),
             required<&Order::quantity>("quantity"),
             required<&Order::reference>("reference"),
             required<&Order::partner>("partner"),
             required<&Order::kind>("kind"))
ORVEX_RECORD(Fulfill, "Fulfill",
             required<&Fulfill::id>("id"),
             required<&Fulfill::quantity>("quantity"),
             required<&Fulfill::expected>("expected"))
ORVEX_RECORD(FulfillOrder, "FulfillOrder", required<&FulfillOrder::lines>("lines"))
ORVEX_RECORD(Cancel, "Cancel", required<&Cancel::id>("id"))
ORVEX_RECORD(Adjust, "Adjust",
             required<&Adjust::product>("product"),
             required<&Adjust::location>("location"),
             required<&Adjust::quantity>("quantity"),
             required<&Adjust::reason_code>("reason_code"),
             required<&Adjust::reference>("reference"))
ORVEX_RECORD(SavePartner, "SavePartner",
             optional<&SavePartner::id>("id"),
             required<&SavePartner::kind>("kind"),
             required<&SavePartner::name>("name"),
             required<&SavePartner::phone>("phone"),
             required<&SavePartner::email>("email"),
             required<&SavePartner::address>("address"),
             required<&SavePartner::notes>("notes"))
ORVEX_RECORD(DeletePartner, "DeletePartner", required<&DeletePartner::id>("id"))
ORVEX_RECORD(MultiOrder, "MultiOrder",
             required<&MultiOrder::kind>("kind"),
             required<&MultiOrder::reference>("reference"),
             required<&MultiOrder::partner>("partner"),
             required<&MultiOrder::location>("location"),
             required<&MultiOrder::notes>("notes"),
             (defaulted<&MultiOrder::partner_id, &no_integer>("partner_id")),
             required<&MultiOrder::lines>("lines"))

// Command
ORVEX_RECORD(Auth, "Auth", required<&Auth::auth>("auth"))
ORVEX_RECORD(Portal, "Portal", required<&Portal::action>("action"))
ORVEX_UNIT_RECORD(Snapshot, "Snapshot")
ORVEX_RECORD(CreateProduct, "CreateProduct",
             required<&CreateProduct::name>("name"),
             required<&CreateProduct::sku>("sku"),
             required<&CreateProduct::category>("category"),
             required<&CreateProduct::minimum>("minimum"),
             (defaulted<&CreateProduct::barcode, &empty_text>("barcode")),
             (defaulted<&CreateProduct::unit, &default_unit>("unit")),
             (defaulted<&CreateProduct::cost_price, &zero_real>("cost_price")),
             (defaulted<&CreateProduct::selling_price, &zero_real>("selling_price")))
ORVEX_RECORD(UpdateProduct, "UpdateProduct",
             required<&UpdateProduct::id>("id"),
             required<&UpdateProduct::name>("name"),
             required<&UpdateProduct::sku>("sku"),
             required<&UpdateProduct::category>("category"),
             required<&UpdateProduct::minimum>("minimum"),
             required<&UpdateProduct::barcode>("barcode"),
             required<&UpdateProduct::unit>("unit"),
             required<&UpdateProduct::cost_price>("cost_price"),
             required<&UpdateProduct::selling_price>("selling_price"))
ORVEX_RECORD(ArchiveProduct, "ArchiveProduct",
             required<&ArchiveProduct::id>("id"),
             required<&ArchiveProduct::archived>("archived"))
ORVEX_RECORD(ImportProducts, "ImportProducts",
             required<&ImportProducts::rows>("rows"),
             required<&ImportProducts::location>("location"))
ORVEX_UNIT_RECORD(ExportBackup, "ExportBackup")
ORVEX_RECORD(RestoreBackup, "RestoreBackup", required<&RestoreBackup::data_base64>("data_base64"))
ORVEX_RECORD(WarehouseOperation, "WarehouseOperation",
             required<&WarehouseOperation::operation>("operation"))

#undef ORVEX_RECORD
#undef ORVEX_UNIT_RECORD

// ---------------------------------------------------------------------------
// Unions

template <>
struct UnionInfo<Action> {
  // The key whose value picks the variant. It shares one object with the variant's own members, so
  // a record of this union cannot have a member of the same name.
  static constexpr std::string_view tag = "action";
  static constexpr std::string_view name = "Action";
  static constexpr std::string_view expecting = "internally tagged enum Action";
  // A variant can be tagged by its name or by its position in this list: "me" and 4 both select
  // Me, and 12 is out of range. The list names no types, so its order has to agree with the
  // alternatives of Action. Inserting a name in the middle shifts the numbers of all that follow.
  static constexpr std::array<std::string_view, 12> wire_names{
      "config", "register", "complete_google", "login", "me", "approval_status",
      "logout", "google", "reset_password", "set_master_password", "pending", "approve"};
};

// The profile union speaks of itself as "Action" in its messages.
template <>
struct UnionInfo<ProfileAction> {
  // This tag differs from the other action unions. Portal keeps the union under its own "action"
  // member, and inside that object "kind" makes the choice, as in
  // {"action":{"kind":"read_profile"}}.
  static constexpr std::string_view tag = "kind";
  static constexpr std::string_view name = "Action";
  static constexpr std::string_view expecting = "internally tagged enum Action";
  static constexpr std::array<std::string_view, 2> wire_names{"read_profile", "save_profile"};
};

template <>
struct UnionInfo<Operation> {
  static constexpr std::string_view tag = "action";
  static constexpr std::string_view name = "Operation";
  static constexpr std::string_view expecting = "internally tagged enum Operation";
  // Same rule of positions as in the other unions: 2 stands for "transfer" and 11 for
  // "multi_order". The names also appear, in this order, in the text of the unknown variant
  // failure.
  static constexpr std::array<std::string_view, 12> wire_names{
      "location", "move", "transfer", "count", "order", "fulfill",
      "fulfill_order", "cancel", "adjust", "save_partner", "delete_partner", "multi_order"};
};

template <>
struct UnionInfo<Command> {
  static constexpr std::string_view tag = "command";
  static constexpr std::string_view name = "Command";
  static constexpr std::string_view expecting = "internally tagged enum Command";
  // The array size is written out, so it must grow together with the list; a size left too large
  // would compile and add empty names at the end. Here 2 stands for "snapshot" and 7 for
  // "export_backup".
  static constexpr std::array<std::string_view, 10> wire_names{
      "auth", "portal", "snapshot", "create_product", "update_product",
      "archive_product", "import_products", "export_backup", "restore_backup",
      "warehouse_operation"};
};

// These overloads let a record member that is itself a union or a list be read like a plain one.
// They stand after the tables because a specialization of UnionInfo or RecordInfo has to be
// declared before the first use that would instantiate it. Command has no overload: it is read
// through a MemberList, which can leave "session" out.
Status read_value(const JsonRef& v, Action& out) { return read_union_value(v, out); }
Status read_value(const JsonRef& v, ProfileAction& out) { return read_union_value(v, out); }
Status read_value(const JsonRef& v, Operation& out) { return read_union_value(v, out); }
Status read_value(const JsonRef& v, std::vector<ImportProductRow>& out) { return read_lines(v, out); }
Status read_value(const JsonRef& v, std::vector<MultiOrderLine>& out) { return read_lines(v, out); }
Status read_value(const JsonRef& v, std::vector<FulfillLine>& out) { return read_lines(v, out); }

}  // namespace reading

namespace {

using json_text::Scanner;
using reading::MemberList;

// Used both for finding the member in the envelope and for keeping it away from the command
// reader, so the two cannot drift apart.
constexpr std::string_view kSession = "session";
constexpr std::string_view kRequestExpecting = "struct Request";

template <class T>
Result<T> read_tree(const nlohmann::json& value) {
  // Starts from a value-initialized T that is filled in place. On failure the partly filled value
  // is dropped and just the message is returned, as a parsed value has no text position to add.
  T out{};
  if (auto read = reading::read_value(JsonRef::in_tree(value), out); !read) return fail(read.error());
  return out;
}

// The console path's failure: the message with the position of `index`.
std::unexpected<std::string> fail_at(std::string_view text, std::string message, size_t index) {
  return fail(std::move(message) + json_text::position_suffix(text, index));
}

// To be called after a scanner call has failed: error() is dereferenced without a check, and both
// the message and the position come from it.
std::unexpected<std::string> syntax_failure(std::string_view text, const Scanner& scanner) {
  return fail_at(text, std::string(scanner.error()->message), scanner.error()->index);
}

// A scalar, array or object that stands where `expected` is needed (the
// whole request, or the session). A scalar (or what starts no value) is
// read to its end first, as a syntax failure in it comes first; a container
// fails at its first byte.
std::unexpected<std::string> wrong_value(std::string_view text, Scanner& scanner,
                                         std::string_view expected) {
  // peek() moves past white space, so start is the first byte of the value itself. At the end of
  // the text it returns -1, which is no bracket, and scanning a value there then gives the
  // end-of-text failure.
  const int c = scanner.peek();
  const size_t start = scanner.pos();
  if (c != '[' && c != '{' && !scanner.value(json_text::kMaxDepth)) return syntax_failure(text, scanner);
  // The description is taken from where the value starts, the position from where the scanner now
  // stands. A request of "x" is thus reported at column 3, behind the string, and a request of []
  // at column 0.
  return fail_at(text, reading::invalid_type(JsonRef::in_text(text, start), expected), scanner.pos());
}

// The value of "session" at the reading position: null or a string.
Status read_session(std::string_view text, Scanner& scanner, std::optional<std::string>& session) {
  const int c = scanner.peek();
  // The first byte is enough to tell whether a good value is possible. Something like nul also
  // enters this branch and comes out as a syntax failure, since the scanner reads the value to its
  // end before it is converted.
  if (c == 'n' || c == '"') {
    const size_t start = scanner.pos();
    if (!scanner.value(json_text::kMaxDepth)) return syntax_failure(text, scanner);
    return reading::read_value(JsonRef::in_text(text, start), session);
  }
  return wrong_value(text, scanner, "a string");
}

}  // namespace

Result<Request> deserialize_request(std::string_view text) {
  Scanner scanner(text);
  // The test also moves the scanner past leading white space, so object_start, taken next, is the
  // offset of the opening brace.
  if (scanner.peek() != '{') return wrong_value(text, scanner, kRequestExpecting);
  const size_t object_start = scanner.pos();

  // Walk the members: syntax first, "session" read as it is met, every
  // other member left in the text for the command.
  std::optional<std::string> session;
  // session alone cannot tell whether the key was met, because null leaves it empty. With this
  // flag {"session":null,"session":"a"} is still a repeated key.
  bool session_seen = false;
  std::optional<std::string> failure;  // one that is not a syntax failure
  // The first callback runs when a key has been read and its colon has not; the second runs at the
  // value. The object itself uses up one level of nesting, hence the depth reduced by one.
  // Returning false from either callback ends the walk.
  const bool walked = scanner.object_members(
      json_text::kMaxDepth - 1, /*decode_keys=*/true,
      [&](std::string_view key) {
        if (key != kSession || !session_seen) return true;
        // Skips white space between the key and its colon so that the position lies before the
        // colon: for "session" :"b" the space is counted in.
        scanner.peek();
        failure = reading::duplicate_field(kSession) + json_text::position_suffix(text, scanner.pos());
        return false;
      },
      [&](std::string_view key, int remaining_depth) {
        // Other values are scanned for syntax but not converted. Their types and repeated keys
        // come up later, in the command, so a syntax failure anywhere in the object wins over
        // them.
        if (key != kSession) return scanner.value(remaining_depth);
        session_seen = true;
        auto read = read_session(text, scanner, session);
        if (!read) failure = std::move(read.error());
        return read.has_value();
      });
  // A walk that stopped has its cause in one of two places. A message set by the callbacks, which
  // includes syntax failures met inside the session value, is already complete with its position;
  // otherwise the scanner holds the error.
  if (!walked) return failure ? fail(std::move(*failure)) : syntax_failure(text, scanner);
  const size_t object_end = scanner.pos();

  // The command, from the members the walk left, positioned behind the
  // closing brace.
  auto command = reading::read_union<Command>(
      MemberList{JsonRef::in_text(text, object_start), {kSession, {}}});
  // The command's messages come without a position, and all get the offset behind the closing
  // brace. {"command":"nope"} is reported at column 18, its full length.
  if (!command) return fail_at(text, std::move(command.error()), object_end);

  // Looked at last, so a wrong command is reported even when other text follows it. peek_index()
  // counts the unexpected byte itself: in {"command":"snapshot"}{} the second opening brace is at
  // column 23.
  if (scanner.peek() != -1)
    return fail_at(text, std::string(json_text::messages::trailing_characters), scanner.peek_index());
  return Request{std::move(*command), std::move(session)};
}

Result<Request> deserialize_request(const nlohmann::json& value) {
  const JsonRef request = JsonRef::in_tree(value);
  if (!value.is_object()) return fail(reading::invalid_type(request, kRequestExpecting));
  std::optional<std::string> session;
  // Session before command, as on the text path, so a request with both wrong gives the same
  // message on either path. A missing key leaves session empty, just as null does.
  if (auto it = value.find(kSession); it != value.end()) {
    if (auto read = reading::read_value(JsonRef::in_tree(*it), session); !read)
      return fail(read.error());
  }
  auto command = reading::read_union<Command>(MemberList{request, {kSession, {}}});
  if (!command) return fail(command.error());
  return Request{std::move(*command), std::move(session)};
}

// Takes the same object as the full request. A "session" in it is left out of the member list, so
// its type is not checked here, and the failure for a non-object speaks of the command union
// instead of the request struct.
Result<Command> deserialize_command(const nlohmann::json& members) {
  if (!members.is_object())
    return fail(reading::invalid_type(JsonRef::in_tree(members),
                                      reading::UnionInfo<Command>::expecting));
  return reading::read_union<Command>(MemberList{JsonRef::in_tree(members), {kSession, {}}});
}

// The value may be an object with a tag or an array that starts with it. The functions below work
// alike and differ in the type that read_tree is given.
Result<Action> deserialize_auth_action(const nlohmann::json& value) {
  return read_tree<Action>(value);
}
Result<ProfileAction> deserialize_profile_action(const nlohmann::json& value) {
  return read_tree<ProfileAction>(value);
}
Result<Operation> deserialize_operation(const nlohmann::json& value) {
  return read_tree<Operation>(value);
}
Result<std::vector<ImportProductRow>> deserialize_import_product_rows(const nlohmann::json& value) {
  return read_tree<std::vector<ImportProductRow>>(value);
}
Result<std::vector<MultiOrderLine>> deserialize_multi_order_lines(const nlohmann::json& value) {
  return read_tree<std::vector<MultiOrderLine>>(value);
}
Result<std::vector<FulfillLine>> deserialize_fulfill_lines(const nlohmann::json& value) {
  return read_tree<std::vector<FulfillLine>>(value);
}

}  // namespace orvex::contract
