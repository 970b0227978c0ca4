/*
 * Pins down the exact results and message texts of the request reader on both of its inputs. Small
 * builders wrap a fragment into a full request, and expect_failures runs a table of bad requests
 * through the text path and, unless told otherwise, through the parsed path too, where the same
 * message must come without a position. Good requests go through read_ok, which reads them both
 * ways and demands equal results. Positions are counted in bytes, so a change to a request string
 * usually changes its expected column as well.
 */
#include "contract/reader.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace orvex::contract {
namespace {

using nlohmann::json;

// Tail of the unknown variant message, with the names in the order of the reader's table. A
// command added there has to be added here at the same place.
constexpr std::string_view kCommands =
    "one of `auth`, `portal`, `snapshot`, `create_product`, `update_product`, "
    "`archive_product`, `import_products`, `export_backup`, `restore_backup`, "
    "`warehouse_operation`";
// Twelve names, which is also the bound in "variant index 0 <= i < 12". A change to the list
// touches the numeric tag cases below too.
constexpr std::string_view kActions =
    "one of `config`, `register`, `complete_google`, `login`, `me`, `approval_status`, "
    "`logout`, `google`, `reset_password`, `set_master_password`, `pending`, `approve`";
constexpr std::string_view kOperations =
    "one of `location`, `move`, `transfer`, `count`, `order`, `fulfill`, `fulfill_order`, "
    "`cancel`, `adjust`, `save_partner`, `delete_partner`, `multi_order`";

// Gives the full message including its position, or "ok" for a request that is read, so one string
// comparison covers both outcomes.
std::string text_outcome(std::string_view text) {
  auto read = deserialize_request(text);
  return read ? "ok" : read.error();
}

// json::parse throws on malformed text and, for a repeated key, keeps a single entry. Cases about
// syntax or duplicates therefore cannot go through here and be expected to match the text path.
std::string value_outcome(std::string_view text) {
  auto read = deserialize_request(json::parse(text));
  return read ? "ok" : read.error();
}

// Checks that both paths accept the text and give equal requests, so each good case counts twice.
// The checks are non-fatal: after a failed read an empty Request is returned and the test goes on
// instead of reading from an absent value.
Request read_ok(std::string_view text) {
  auto read = deserialize_request(text);
  EXPECT_TRUE(read.has_value()) << text << "\n  " << (read ? "" : read.error());
  auto from_value = deserialize_request(json::parse(text));
  EXPECT_TRUE(from_value.has_value()) << text;
  if (read && from_value) {
    EXPECT_EQ(*read, *from_value) << text;
  }
  return read ? *read : Request{};
}

// Falls back to an empty T when another command was read. std::get would throw in that case, while
// this way the failure already names the text and the comparisons that follow still run.
template <class T>
T command_of(std::string_view text) {
  Request r = read_ok(text);
  EXPECT_TRUE(std::holds_alternative<T>(r.command)) << text;
  return std::holds_alternative<T>(r.command) ? std::get<T>(r.command) : T{};
}

// The fragment is pasted in unquoted, so callers pass finished JSON: an object, an array, or a
// bare scalar for the wrong-type cases.
std::string operation(std::string_view op) {
  return R"({"command":"warehouse_operation","operation":)" + std::string(op) + "}";
}
std::string auth(std::string_view action) {
  return R"({"command":"auth","auth":)" + std::string(action) + "}";
}
// The outer member is called "action" here, and the tag inside the fragment is "kind".
std::string portal(std::string_view action) {
  return R"({"command":"portal","action":)" + std::string(action) + "}";
}

// Goes through the whole request and both paths, and so also covers the step from the command's
// member into the nested union.
Operation operation_of(std::string_view op) { return command_of<WarehouseOperation>(operation(op)).operation; }

Action action_of(std::string_view action) { return command_of<Auth>(auth(action)).auth; }

// A failure that both paths report alike. `where` is the text path's
// position ("line 1 column 12"); empty means behind the request object's
// closing brace, the text ending there on line 1.
struct Failure {
  std::string text;
  std::string message;
  std::string where = {};
};

void expect_failures(const std::vector<Failure>& cases, bool also_parsed_value = true) {
  for (const Failure& c : cases) {
    // The default fits failures that are reported behind the closing brace. It holds if the text
    // is one line that ends with that brace; {} gives column 2. Any text after the brace or a line
    // break needs an explicit position.
    const std::string where =
        c.where.empty() ? "line 1 column " + std::to_string(c.text.size()) : c.where;
    EXPECT_EQ(text_outcome(c.text), c.message + " at " + where) << c.text;
    if (also_parsed_value) {
      // Needs text that is well-formed JSON. Pass false for also_parsed_value when it is not, or
      // when the failure depends on something a parsed value does not keep, such as a repeated
      // key.
      EXPECT_EQ(value_outcome(c.text), c.message) << c.text;
    }
  }
}

// value is inserted as it stands, without quotes. It may even carry further members after a comma,
// which the import row tests use to add a location.
std::string with(std::string_view command, std::string_view member, std::string_view value) {
  return R"({"command":")" + std::string(command) + R"(",")" + std::string(member) + "\":" +
         std::string(value) + "}";
}

// ---------------------------------------------------------------------------
// Envelope

TEST(RequestReader, EnvelopeFailures) {
  // The columns show where reading stopped. In {"session":5} the 5 ends at byte 12 and is counted
  // in, whereas [1] as a session is reported at column 11, in front of the bracket, because a
  // container is not scanned. The same split shows for whole requests: column 0 for [] and column
  // 4 for null. The cases with just a session prove that a good session does not hide a missing
  // command.
  expect_failures({
      {"{}", "missing field `command`"},
      {R"({"session":null})", "missing field `command`"},
      {R"({"session":"t"})", "missing field `command`"},
      {R"({"session":5})", "invalid type: integer `5`, expected a string", "line 1 column 12"},
      {R"({"session":42,"command":"snapshot"})", "invalid type: integer `42`, expected a string",
       "line 1 column 13"},
      // The session is read while the members are walked, the command after.
      {R"({"command":"nope","session":5})", "invalid type: integer `5`, expected a string",
       "line 1 column 29"},
      {R"({"session":true})", "invalid type: boolean `true`, expected a string", "line 1 column 15"},
      {R"({"session":-1.5})", "invalid type: floating point `-1.5`, expected a string",
       "line 1 column 15"},
      {R"({"session":[1]})", "invalid type: sequence, expected a string", "line 1 column 11"},
      {R"({"session":{}})", "invalid type: map, expected a string", "line 1 column 11"},
      {"[]", "invalid type: sequence, expected struct Request", "line 1 column 0"},
      {R"("x")", "invalid type: string \"x\", expected struct Request", "line 1 column 3"},
      {"42", "invalid type: integer `42`, expected struct Request", "line 1 column 2"},
      {"-7", "invalid type: integer `-7`, expected struct Request", "line 1 column 2"},
      {"null", "invalid type: null, expected struct Request", "line 1 column 4"},
      {"true", "invalid type: boolean `true`, expected struct Request", "line 1 column 4"},
  });
}

TEST(RequestReader, SessionValues) {
  EXPECT_EQ(read_ok(R"({"command":"snapshot"})").session, std::nullopt);
  EXPECT_EQ(read_ok(R"({"command":"snapshot","session":null})").session, std::nullopt);
  EXPECT_EQ(read_ok(R"({"session":"","command":"snapshot"})").session, std::optional<std::string>(""));
  EXPECT_EQ(read_ok(R"({"session":" t\u00e9 ","command":"snapshot"})").session,
            std::optional<std::string>(" t\xC3\xA9 "));
  EXPECT_TRUE(std::holds_alternative<Snapshot>(read_ok(R"({"command":"snapshot"})").command));
}

// The session is caught during the walk and reported at its second key: the key ends at byte 24,
// or at 25 when a space precedes the colon. The other repeats come to light while the command is
// read, so they carry the position behind the closing brace. The last case has no location, yet
// the repeated name is reported, as it is met first.
TEST(RequestReader, RepeatedKeysFromTextOnly) {
  expect_failures(
      {
          {R"({"session":"a","session":"b","command":"snapshot"})", "duplicate field `session`",
           "line 1 column 24"},
          {R"({"session":"a","session" :"b"})", "duplicate field `session`", "line 1 column 25"},
          {R"({"command":"snapshot","command":"snapshot"})", "duplicate field `command`"},
          {R"({"command":"archive_product","id":1,"id":2,"archived":true})", "duplicate field `id`"},
          {auth(R"({"action":"me","action":"me"})"), "duplicate field `action`"},
          {portal(R"({"kind":"save_profile","name":"a","name":"b"})"), "duplicate field `name`"},
          {with("import_products", "rows", R"([{"name":"a","name":"b"}])"),
           "duplicate field `name`"},
      },
      /*also_parsed_value=*/false);
  // Repeating an undeclared key is no failure.
  read_ok(R"({"command":"snapshot","x":1,"x":[2]})");
  // The same tolerance for a command with members of its own. The repeated x stands before the
  // declared members, so it must neither fail nor disturb the reading of those that follow.
  EXPECT_EQ(text_outcome(R"({"command":"create_product","x":1,"x":2,"name":"n","sku":"s",)"
                         R"("category":"c","minimum":1})"),
            "ok");
  // The parsed value holds each key once.
  EXPECT_EQ(value_outcome(R"({"command":"snapshot","command":"snapshot"})"), "ok");
}

// For a wrong byte the column counts that byte in: in {"command":"snapshot",} the brace after the
// comma is byte 23. At the end of the text the column is its length, 21 for the object that lacks
// its brace. A number out of range is reported at its end, so 1e400, which starts after 26 bytes,
// gives 31. The undeclared x is used in many cases to show that syntax is checked even in members
// no command wants.
TEST(RequestReader, SyntaxAndTrailingText) {
  expect_failures(
      {
          {"", "EOF while parsing a value", "line 1 column 0"},
          {"   ", "EOF while parsing a value", "line 1 column 3"},
          {"\xEF\xBB\xBF{\"command\":\"snapshot\"}", "expected value", "line 1 column 1"},
          {R"({"command":"snapshot"} x)", "trailing characters", "line 1 column 24"},
          {R"({"command":"snapshot"}{})", "trailing characters", "line 1 column 23"},
          {R"({"command":"snapshot")", "EOF while parsing an object", "line 1 column 21"},
          {R"({"command":"snapshot",})", "trailing comma", "line 1 column 23"},
          {R"({"command" "snapshot"})", "expected `:`", "line 1 column 12"},
          {R"({"command":snapshot})", "expected value", "line 1 column 12"},
          {R"({command:1})", "key must be a string", "line 1 column 2"},
          {R"({"command":"snapshot" "x":1})", "expected `,` or `}`", "line 1 column 23"},
          {R"({"command":"snapshot","x":[1 2]})", "expected `,` or `]`", "line 1 column 30"},
          {R"({"command":"snapshot","x":[1,]})", "trailing comma", "line 1 column 30"},
          {R"({"command":"snapshot","x":01})", "invalid number", "line 1 column 28"},
          {R"({"command":"snapshot","x":1.})", "invalid number", "line 1 column 29"},
          {R"({"command":"snapshot","x":1e400})", "number out of range", "line 1 column 31"},
          {R"({"command":"snapshot","x":nul})", "expected ident", "line 1 column 30"},
          {"{\"command\":\"snapshot\",\"x\":\"\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string",
           "line 1 column 28"},
          {R"({"command":"snapshot","x":"\q"})", "invalid escape", "line 1 column 29"},
          {R"({"command":"snapshot","x":"\ud800"})", "unexpected end of hex escape", "line 1 column 34"},
          {R"({"command":"snapshot","x":"\udc00"})", "lone leading surrogate in hex escape",
           "line 1 column 33"},
          {R"({"command":"snapshot","x":"abc)", "EOF while parsing a string", "line 1 column 30"},
          {"{\"command\":\"restore_backup\",\"data_base64\":\"\xC3\x28\"}", "invalid unicode code point",
           "line 1 column 44"},
          {"{\"command\":\"snapshot\",\"\xFF\":1}", "invalid unicode code point", "line 1 column 24"},
      },
      /*also_parsed_value=*/false);
  // White space around the object is allowed.
  EXPECT_EQ(text_outcome(" \t\r\n{\"command\":\"snapshot\"} \n\t\r\n"), "ok");
}

// Long texts are scanned by eight-byte words and every byte that needs a
// closer look by itself: each such byte is placed at every offset across
// two word boundaries of a long string, container or line.
TEST(RequestReader, BytesOfNoteAtEveryWordOffset) {
  // 43 bytes long, so the string's content starts at index 43 and a failure on its first byte is
  // at column 44.
  const std::string head = R"({"command":"restore_backup","data_base64":")";
  // Keeps whole words of ordinary bytes after the byte under test, so that the result does not
  // depend on the special handling near the end of the text.
  const std::string tail(20, 'B');
  struct Inner {
    std::string raw;      // as written inside the string
    std::string decoded;  // what the string holds ("" with a failure)
    std::string message;  // the failure, or ""
    size_t column = 0;    // its column counted from the byte at the offset
  };
  // Good entries leave message empty and give the decoded bytes. For failures the column is
  // relative: 1 means the byte placed at the offset, 2 the one after it, as with \q, where the
  // backslash is fine and the q is not. ED A0 80 would encode a surrogate, which UTF-8 forbids,
  // and a lone 80 is a continuation byte without a start.
  const std::vector<Inner> inners = {
      {"\\n", "\n"},
      {"\\\"", "\""},
      {"\\u00e9\\ud83d\\udce6", "\xC3\xA9\xF0\x9F\x93\xA6"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xF0\x9F\x93\xA6", "\xF0\x9F\x93\xA6"},
      {"\x7F", "\x7F"},
      {"\x01", "", "control character (\\u0000-\\u001F) found while parsing a string", 1},
      {"\x1F", "", "control character (\\u0000-\\u001F) found while parsing a string", 1},
      {"\\q", "", "invalid escape", 2},
      {"\xC3\x28", "", "invalid unicode code point", 1},
      {"\xED\xA0\x80", "", "invalid unicode code point", 1},
      {"\x80", "", "invalid unicode code point", 1},
  };
  // Seventeen offsets in a row put the byte at each position of an eight-byte word at least twice,
  // wherever the words begin.
  for (size_t offset = 0; offset <= 16; ++offset) {
    const std::string before(offset, 'A');
    for (const Inner& inner : inners) {
      const std::string text = head + before + inner.raw + tail + "\"}";
      if (inner.message.empty()) {
        // Comparing the whole string also catches bytes lost or doubled before and after the
        // decoded part, which a check of the escape alone would miss.
        EXPECT_EQ(command_of<RestoreBackup>(text).data_base64, before + inner.decoded + tail)
            << "offset " << offset;
      } else {
        // With offset 0 the control character is expected at 43 + 0 + 1 = 44, and \q at 45. The
        // parsed path is left out because json::parse would throw on these texts.
        expect_failures({{text, inner.message,
                          "line 1 column " + std::to_string(head.size() + offset + inner.column)}},
                        /*also_parsed_value=*/false);
      }
    }
    // The string ends early: at the end of the text, or at a quote.
    expect_failures({{head + before, "EOF while parsing a string"},
                     {head + before + "\"" + tail + "\"}", "expected `,` or `}`",
                      "line 1 column " + std::to_string(head.size() + offset + 2)}},
                    /*also_parsed_value=*/false);
    // A member passed over: brackets and quotes inside its strings do not
    // count, the brackets outside do.
    const std::string pad(offset, ' ');
    // The command stands last, so both the undeclared x and the wanted data_base64 are met before
    // the tag is known. The skipped array holds an escaped quote and brackets within strings;
    // taking any of them for structure would end the member early and lose data_base64.
    EXPECT_EQ(command_of<RestoreBackup>(R"({"x":[)" + pad + R"([1,"]\"[{"],)" + pad +
                                        R"({"y":"}"},)" + pad + "[]" + pad +
                                        R"(],"data_base64":")" + before + R"(","command":"restore_backup"})")
                  .data_base64,
              before);
    // Line breaks at every offset, in the words passed over and in the
    // bytes after the last whole word.
    const std::string lines = "{\"command\":\"snapshot\",\n" + pad + "\n\n";
    // The 1 stands where a key is expected. With sixteen blanks before it the column is 17,
    // without them 1, so counting has to restart at the last line break and not at a word
    // boundary.
    expect_failures({{lines + std::string(16, ' ') + "1}", "key must be a string", "line 4 column 17"},
                     {lines + "1}", "key must be a string", "line 4 column 1"}},
                    /*also_parsed_value=*/false);
  }
}

// The object is 18 bytes long, so the position is 18 even though the stray x lies further on.
// Trailing text is looked at after the command has been read.
TEST(RequestReader, CommandFailuresStandBehindTheClosingBrace) {
  // Even when text follows: the command is read before the trailing text.
  EXPECT_EQ(text_outcome(R"({"command":"nope"} x)"),
            "unknown variant `nope`, expected " + std::string(kCommands) + " at line 1 column 18");
  // A session failure keeps its own place. The third line is two blanks, the nine-byte key, a
  // colon, a blank and the 5, which makes column 14.
  EXPECT_EQ(text_outcome("{\n  \"command\": \"snapshot\",\n  \"session\": 5\n}"),
            "invalid type: integer `5`, expected a string at line 3 column 14");
  EXPECT_EQ(text_outcome("{\n  \"command\": \"nope\"\n}\n"),
            "unknown variant `nope`, expected " + std::string(kCommands) + " at line 3 column 1");
  // The two blanks at the end are not counted: the object itself has 28 bytes.
  EXPECT_EQ(text_outcome("{\"command\":\"create_product\"}  "), "missing field `name` at line 1 column 28");
}

TEST(RequestReader, NestingDepth) {
  // The request object is level 1; 127 levels are read, 128 refused.
  auto nested = [](int levels) {
    // The outer object takes one level, so levels - 1 brackets are added. They open and close
    // directly, which makes the text valid JSON apart from its depth.
    return R"({"command":"snapshot","x":)" + std::string(levels - 1, '[') +
           std::string(levels - 1, ']') + "}";
  };
  EXPECT_EQ(text_outcome(nested(127)), "ok");
  // The prefix up to the value of x has 26 bytes. With the object as level 1, 126 brackets are
  // allowed and the 127th fails, at column 26 + 127 = 153.
  EXPECT_EQ(text_outcome(nested(128)), "recursion limit exceeded at line 1 column 153");
  // The same limit with objects, to show that both kinds of container count. The braces are never
  // closed, which does not matter, since the limit is hit before the text ends.
  const std::string objects = R"({"command":"snapshot","x":)" + [] {
    std::string s;
    for (int i = 0; i < 127; ++i) s += R"({"a":)";
    return s;
  }();
  // Each level adds the five bytes {"a": to the text. 126 of them pass and the brace of the next
  // is the one refused, so the column is 26 + 630 + 1 = 657.
  EXPECT_EQ(text_outcome(objects), "recursion limit exceeded at line 1 column " +
                                       std::to_string(26 + 126 * 5 + 1));
  // No limit on the desktop path.
  json deep = json::array();
  // Built in code and not parsed, 201 arrays inside each other. The member is undeclared, so the
  // reader passes over it and its depth has no effect.
  for (int i = 0; i < 200; ++i) deep = json::array({deep});
  EXPECT_TRUE(deserialize_request(json{{"command", "snapshot"}, {"x", deep}}).has_value());
}

// ---------------------------------------------------------------------------
// Command

TEST(RequestReader, CommandTag) {
  // Names must match exactly, including case and blanks. A number counts as a tag when it is a
  // non-negative integer: 10 is of the right type but out of range, while -1 and 2.0 are wrong
  // types, which gives another message. The last case puts a bad member before a bad tag, and the
  // tag is still the one reported.
  expect_failures({
      {R"({"command":"Snapshot"})", "unknown variant `Snapshot`, expected " + std::string(kCommands)},
      {R"({"command":" snapshot"})", "unknown variant ` snapshot`, expected " + std::string(kCommands)},
      {R"({"command":10})", "invalid value: integer `10`, expected variant index 0 <= i < 10"},
      {R"({"command":-1})", "invalid type: integer `-1`, expected variant identifier"},
      {R"({"command":2.0})", "invalid type: floating point `2.0`, expected variant identifier"},
      {R"({"command":null})", "invalid type: null, expected variant identifier"},
      {R"({"command":true})", "invalid type: boolean `true`, expected variant identifier"},
      {R"({"command":[]})", "invalid type: sequence, expected variant identifier"},
      {R"({"command":{}})", "invalid type: map, expected variant identifier"},
      {R"({"name":"a"})", "missing field `command`"},
      // A bad tag fails before any member of the variant is looked at.
      {R"({"minimum":"x","command":"nope"})", "unknown variant `nope`, expected " + std::string(kCommands)},
  });
  // Positions in the table of commands, counted from 0: 2 is snapshot and 7 is export_backup.
  EXPECT_TRUE(std::holds_alternative<Snapshot>(read_ok(R"({"command":2})").command));
  EXPECT_TRUE(std::holds_alternative<ExportBackup>(read_ok(R"({"command":7})").command));
  // A command without members accepts an object full of others. "rows" and "data_base64" belong to
  // other commands and have wrong types here, but they are not looked at for this one.
  EXPECT_TRUE(std::holds_alternative<Snapshot>(
      read_ok(R"({"x":[1,{"y":null}],"command":"snapshot","rows":"z"})").command));
  EXPECT_TRUE(std::holds_alternative<ExportBackup>(
      read_ok(R"({"command":"export_backup","data_base64":5})").command));
}

TEST(RequestReader, CreateProductDefaults) {
  const auto p = command_of<CreateProduct>(
      R"({"command":"create_product","name":"Tea","sku":"T-1","category":"Drinks","minimum":5})");
  // The four trailing members are absent from the text and get their defaults: an empty barcode,
  // the unit "pcs" and two prices of 0.
  EXPECT_EQ(p, (CreateProduct{"Tea", "T-1", "Drinks", 5, "", "pcs", 0.0, 0.0}));
  const auto q = command_of<CreateProduct>(
      R"({"command":"create_product","name":" a ","sku":"","category":"","minimum":-1,)"
      R"("unit":"","barcode":"b","cost_price":3,"selling_price":2.5,"id":"x","rows":5})");
  // Values that are present win over defaults even when they are empty: "unit":"" stays empty and
  // does not become "pcs". The price 3 is an integer in the text and is read into a double, and a
  // minimum of -1 is accepted because the reader judges types and not meaning.
  EXPECT_EQ(q, (CreateProduct{" a ", "", "", -1, "b", "", 3.0, 2.5}));
}

TEST(RequestReader, CommandMemberFailures) {
  // The four required members of a product without an id. It completes a create_product, while for
  // update_product it leaves the id as the first missing member.
  const std::string product = R"("name":"n","sku":"s","category":"c","minimum":1)";
  // A type failure is raised when the member is met, a missing member is noticed after all have
  // been read: "minimum":"x" alone reports the type although name is absent too. The large numbers
  // step through the limits. 2^63 is still an integer and gives an invalid value, 2^64 no longer
  // fits the unsigned kind and is described as floating point, and so is one below the int64_t
  // minimum. With several members missing, the first in table order is named.
  expect_failures({
      {R"({"command":"create_product",)" + product + R"(,"unit":null})",
       "invalid type: null, expected a string"},
      {R"({"command":"create_product","sku":"s","category":"c"})", "missing field `name`"},
      {R"({"command":"create_product","minimum":"x"})", "invalid type: string \"x\", expected i64"},
      {R"({"command":"create_product",)" + product + R"(,"cost_price":"1"})",
       "invalid type: string \"1\", expected f64"},
      {R"({"command":"create_product","name":"n","sku":"s","category":"c","minimum":1.0})",
       "invalid type: floating point `1.0`, expected i64"},
      {R"({"command":"create_product","name":"n","sku":"s","category":"c","minimum":"5"})",
       "invalid type: string \"5\", expected i64"},
      {R"({"command":"create_product","name":"n","sku":"s","category":"c","minimum":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"command":"create_product","name":"n","sku":"s","category":"c","minimum":18446744073709551615})",
       "invalid value: integer `18446744073709551615`, expected i64"},
      {R"({"command":"create_product","name":"n","sku":"s","category":"c","minimum":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected i64"},
      {R"({"command":"create_product","name":"n","sku":"s","category":"c","minimum":-9223372036854775809})",
       "invalid type: floating point `-9.223372036854776e18`, expected i64"},
      {R"({"command":"create_product","name":"n","sku":"s","category":"c","minimum":2e3})",
       "invalid type: floating point `2000.0`, expected i64"},
      {R"({"command":"update_product","id":1,"name":"n","sku":"s","category":"c","minimum":1,)"
       R"("barcode":"","cost_price":1,"selling_price":1})",
       "missing field `unit`"},
      {R"({"command":"update_product",)" + product + R"(,"barcode":"","unit":"u","cost_price":1,"selling_price":1})",
       "missing field `id`"},
      {R"({"command":"update_product"})", "missing field `id`"},
      {R"({"command":"archive_product","id":1,"archived":1})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"command":"archive_product","id":1,"archived":"true"})",
       "invalid type: string \"true\", expected a boolean"},
      {R"({"command":"archive_product","id":1,"archived":null})",
       "invalid type: null, expected a boolean"},
      {R"({"command":"import_products","rows":[],"location":"1"})",
       "invalid type: string \"1\", expected i64"},
      {R"({"command":"import_products"})", "missing field `rows`"},
      {R"({"command":"import_products","rows":{},"location":1})",
       "invalid type: map, expected a sequence"},
      {R"({"command":"import_products","rows":null,"location":1})",
       "invalid type: null, expected a sequence"},
      {R"({"command":"restore_backup"})", "missing field `data_base64`"},
      {R"({"command":"auth"})", "missing field `auth`"},
      {R"({"command":"portal"})", "missing field `action`"},
      {R"({"command":"warehouse_operation"})", "missing field `operation`"},
  });
  // Negative ids pass, as the reader sets no range apart from that of the type.
  EXPECT_EQ(command_of<ArchiveProduct>(R"({"command":"archive_product","id":-4,"archived":false})"),
            (ArchiveProduct{-4, false}));
  EXPECT_EQ(command_of<RestoreBackup>(R"({"command":"restore_backup","data_base64":""})").data_base64, "");
  // The largest and the smallest int64_t are read exactly, which would fail if integers took a
  // detour through double.
  EXPECT_EQ(command_of<UpdateProduct>(
                R"({"command":"update_product","id":9223372036854775807,"name":"n","sku":"s",)"
                R"("category":"c","minimum":-9223372036854775808,"barcode":"","unit":"u",)"
                R"("cost_price":1e-7,"selling_price":-0.5})"),
            (UpdateProduct{INT64_MAX, "n", "s", "c", INT64_MIN, "", "u", 1e-7, -0.5}));
}

TEST(RequestReader, DesktopOrderDecidesWhichFailureIsReported) {
  // Text: members in the order written; parsed value: ascending key order.
  const std::string text = R"({"command":"create_product","sku":5,"name":true})";
  // The text has sku first, so its 5 is reported. The position is again the end of the object,
  // byte 48, and not the place of the 5.
  EXPECT_EQ(text_outcome(text), "invalid type: integer `5`, expected a string at line 1 column 48");
  // The parsed object holds its keys sorted, so name comes before sku and its boolean is met
  // first. The same request thus gives two different messages, which is why such a case cannot go
  // into expect_failures.
  EXPECT_EQ(value_outcome(text), "invalid type: boolean `true`, expected a string");
}

// Each value is put where a string is needed, so the failure has to describe what it found. This
// checks the wording for every kind of value, above all how numbers are written back.
TEST(RequestReader, FoundTexts) {
  auto found = [](std::string_view value) {
    return text_outcome(with("restore_backup", "data_base64", value));
  };
  auto expect_found = [&](std::string_view value, std::string_view description) {
    const std::string text = with("restore_backup", "data_base64", value);
    EXPECT_EQ(found(value), "invalid type: " + std::string(description) +
                                ", expected a string at line 1 column " + std::to_string(text.size()))
        << value;
  };
  expect_found("false", "boolean `false`");
  // -0 without a fraction is described as the integer 0 and loses its sign, while -0.0 is a
  // floating point number and keeps it.
  expect_found("0", "integer `0`");
  expect_found("-0", "integer `0`");
  expect_found("-0.0", "floating point `-0.0`");
  expect_found("1.5", "floating point `1.5`");
  expect_found("0.1", "floating point `0.1`");
  // An integer of 21 digits is too large for the integer kinds and becomes a floating point
  // number, written in the short form 1e20.
  expect_found("100000000000000000000", "floating point `1e20`");
  // The switch between the two notations: 1e16 keeps an exponent, 1e15 is written out in full and
  // gets .0 so that it still reads as floating point. At the small end 1e-5 is written out and
  // 1.5e-7 is not.
  expect_found("1e16", "floating point `1e16`");
  expect_found("1e15", "floating point `1000000000000000.0`");
  expect_found("123.456e5", "floating point `12345600.0`");
  expect_found("1e-5", "floating point `0.00001`");
  expect_found("1.5e-7", "floating point `1.5e-7`");
  // Too small a number rounds to zero without a failure, unlike 1e400, which is refused as out of
  // range in the syntax test.
  expect_found("1e-400", "floating point `0.0`");
  expect_found("1.7976931348623157e308", "floating point `1.7976931348623157e308`");
  expect_found("[1,2]", "sequence");
  expect_found(R"({"a":1})", "map");
  expect_found("null", "null");
  expect_found(R"(true)", "boolean `true`");
  const std::string escapes = with("archive_product", "archived", R"("a\"b\\c\n\t\u0001é")");
  EXPECT_EQ(text_outcome(escapes),
            "invalid type: string \"a\\\"b\\\\c\\n\\t\\u{1}é\", expected a boolean at line 1 column " +
                std::to_string(escapes.size()));
}

// ---------------------------------------------------------------------------
// Action

TEST(RequestReader, ActionTagAndMembers) {
  // The union rules of the command hold one level down as well, and the position is still the end
  // of the whole request. "email":5 with an unknown action reports the action, since no member is
  // read before the variant is known. country has a default, but an explicit null does not fall
  // back to it. A bare string is refused even when it names a variant.
  expect_failures({
      {auth(R"({"action":"Login","email":"e","password":"p"})"),
       "unknown variant `Login`, expected " + std::string(kActions)},
      {auth(R"({"action":12})"), "invalid value: integer `12`, expected variant index 0 <= i < 12"},
      {auth(R"({"action":-1})"), "invalid type: integer `-1`, expected variant identifier"},
      {auth(R"({"action":2.0})"), "invalid type: floating point `2.0`, expected variant identifier"},
      {auth(R"({"action":null})"), "invalid type: null, expected variant identifier"},
      {auth(R"({"email":"e","password":"p"})"), "missing field `action`"},
      {auth(R"({"email":5,"action":"nope"})"), "unknown variant `nope`, expected " + std::string(kActions)},
      {auth(R"({"action":"register","email":"e","password":"p"})"), "missing field `name`"},
      {auth(R"({"action":"register","name":"n","email":5,"password":"p"})"),
       "invalid type: integer `5`, expected a string"},
      {auth(R"({"action":"register","name":"n","email":"e","password":"p","country":null})"),
       "invalid type: null, expected a string"},
      {auth(R"({"action":"set_master_password"})"), "missing field `email`"},
      {auth(R"({"action":"complete_google","email":"e","name":"n","business":"b"})"),
       "missing field `phone`"},
      {auth(R"({"action":"approve","id":"5"})"), "invalid type: string \"5\", expected i64"},
      {auth(R"({"action":"approve","id":5.0})"), "invalid type: floating point `5.0`, expected i64"},
      {auth(R"({"action":"approve","id":9223372036854775808})"),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {auth(R"({"action":"approval_status"})"), "missing field `ticket`"},
      {auth(R"({"action":"reset_password","current":"c"})"), "missing field `password`"},
      {auth(R"("login")"), "invalid type: string \"login\", expected internally tagged enum Action"},
      {auth("5"), "invalid type: integer `5`, expected internally tagged enum Action"},
      {auth("true"), "invalid type: boolean `true`, expected internally tagged enum Action"},
      {auth("null"), "invalid type: null, expected internally tagged enum Action"},
  });
  // Variants hold no data here, so equality amounts to having picked the right alternative.
  EXPECT_EQ(action_of(R"({"action":"me"})"), Action(Me{}));
  EXPECT_EQ(action_of(R"({"x":[1],"action":"me","email":null})"), Action(Me{}));
  // Numeric tags count from 0 in the list of names, so 0 is config and, further down, 3 is login.
  EXPECT_EQ(action_of(R"({"action":0})"), Action(Config{}));
  EXPECT_EQ(action_of(R"({"action":"logout"})"), Action(Logout{}));
  EXPECT_EQ(action_of(R"({"action":"google"})"), Action(Google{}));
  EXPECT_EQ(action_of(R"({"action":"pending"})"), Action(Pending{}));
  EXPECT_EQ(action_of(R"({"action":3,"email":"e","password":"p"})"), Action(Login{"e", "p"}));
  // The three required members come from the text; the others show the defaults in member order:
  // country "LK", empty phone and business, business type "retail", empty address.
  EXPECT_EQ(action_of(R"({"action":"register","name":"n","email":"e","password":"p"})"),
            Action(Register{"n", "e", "p", "LK", "", "", "retail", ""}));
  EXPECT_EQ(action_of(R"({"action":"register","name":"n","email":"e","password":"p","country":"GB",)"
                      R"("phone":"1","business":"b","business_type":"cafe","address":"a"})"),
            Action(Register{"n", "e", "p", "GB", "1", "b", "cafe", "a"}));
  // sub and picture are not declared for this action and are ignored, even with null as a value.
  EXPECT_EQ(action_of(R"({"action":"complete_google","email":"e","name":"n","business":"b",)"
                      R"("phone":"p","sub":"x","picture":null})"),
            Action(CompleteGoogle{"e", "n", "b", "p", "LK", "retail", ""}));
  // Members that register declares appear here with wrong types. Under login they are undeclared,
  // so they must not be checked: just the chosen variant's table counts.
  EXPECT_EQ(action_of(R"({"action":"login","email":"e","password":"p","name":null,"country":5,)"
                      R"("phone":"1","business":null,"business_type":[],"address":{}})"),
            Action(Login{"e", "p"}));
  EXPECT_EQ(action_of(R"({"action":"reset_password","password":"p"})"), Action(ResetPassword{"", "p"}));
  EXPECT_EQ(action_of(R"({"action":"approve","id":-3})"), Action(Approve{-3}));
  EXPECT_EQ(action_of(R"({"action":"approval_status","ticket":""})"), Action(ApprovalStatus{""}));
  EXPECT_EQ(action_of(R"({"action":"set_master_password","email":"e","password":"p","ticket":"t"})"),
            Action(SetMasterPassword{"e", "p", "t"}));
}

// An action may also be an array with the tag first and the members behind it in table order. The
// tag is not counted in the lengths: ["login","e"] has length 1. Too few elements name the variant
// and its full size, too many use the "elements in sequence" wording. Elements are read before the
// surplus is noticed, so ["login",5,"p","x"] reports the 5.
TEST(RequestReader, ActionArrayForm) {
  expect_failures({
      {auth(R"(["login","e"])"), "invalid length 1, expected struct variant Action::Login with 2 elements"},
      {auth(R"(["login","e","p","x"])"), "invalid length 3, expected 2 elements in sequence"},
      {auth(R"(["me",1])"), "invalid length 1, expected 0 elements in sequence"},
      {auth(R"(["me",1,2])"), "invalid length 2, expected 0 elements in sequence"},
      {auth("[]"), "missing field `action`"},
      {auth(R"(["reset_password","c"])"),
       "invalid length 1, expected struct variant Action::ResetPassword with 2 elements"},
      {auth(R"(["register","n","e"])"),
       "invalid length 2, expected struct variant Action::Register with 8 elements"},
      {auth(R"(["complete_google","e","n","b"])"),
       "invalid length 3, expected struct variant Action::CompleteGoogle with 7 elements"},
      {auth(R"(["approve"])"), "invalid length 0, expected struct variant Action::Approve with 1 element"},
      {auth(R"(["approve",1,2])"), "invalid length 2, expected 1 element in sequence"},
      {auth(R"(["set_master_password","e","p"])"),
       "invalid length 2, expected struct variant Action::SetMasterPassword with 3 elements"},
      {auth(R"(["approval_status"])"),
       "invalid length 0, expected struct variant Action::ApprovalStatus with 1 element"},
      {auth(R"(["login",5,"p","x"])"), "invalid type: integer `5`, expected a string"},
      {auth(R"([true])"), "invalid type: boolean `true`, expected variant identifier"},
  });
  EXPECT_EQ(action_of(R"(["login","e","p"])"), Action(Login{"e", "p"}));
  EXPECT_EQ(action_of(R"(["me"])"), Action(Me{}));
  EXPECT_EQ(action_of(R"([4])"), Action(Me{}));
  // The array may stop early as long as the members left over have defaults. Three values satisfy
  // register, and the other five are filled in.
  EXPECT_EQ(action_of(R"(["register","n","e","p"])"),
            Action(Register{"n", "e", "p", "LK", "", "", "retail", ""}));
  // Values fill from the left without gaps, so the fourth and fifth are country and phone. To set
  // a later member in this form, those before it have to be given as well.
  EXPECT_EQ(action_of(R"(["register","n","e","p","GB","1"])"),
            Action(Register{"n", "e", "p", "GB", "1", "", "retail", ""}));
  EXPECT_EQ(action_of(R"(["complete_google","e","n","b","p"])"),
            Action(CompleteGoogle{"e", "n", "b", "p", "LK", "retail", ""}));
}

// ---------------------------------------------------------------------------
// ProfileAction

TEST(RequestReader, ProfileAction) {
  // With two names the message joins them by "or" and drops the "one of" used for the longer
  // lists.
  const std::string both = "`read_profile` or `save_profile`";
  // The tag key is "kind", so {} reports that name, while the messages speak of Action, as the
  // profile union calls itself. In the case with address and logo two members are missing, and
  // name is reported because it precedes phone in the table. save_profile has no defaults: its
  // array form needs exactly four values after the tag.
  expect_failures({
      {portal(R"("read_profile")"),
       "invalid type: string \"read_profile\", expected internally tagged enum Action"},
      {portal("{}"), "missing field `kind`"},
      {portal(R"({"kind":"Read_Profile"})"), "unknown variant `Read_Profile`, expected " + both},
      {portal(R"({"kind":2})"), "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {portal(R"({"kind":-1})"), "invalid type: integer `-1`, expected variant identifier"},
      {portal(R"({"kind":1.0})"), "invalid type: floating point `1.0`, expected variant identifier"},
      {portal(R"({"kind":null})"), "invalid type: null, expected variant identifier"},
      {portal(R"({"kind":"save_profile","name":"n","phone":"p","address":"a"})"), "missing field `logo`"},
      {portal(R"({"kind":"save_profile","name":"n","phone":"p","address":"a","logo":null})"),
       "invalid type: null, expected a string"},
      {portal(R"({"kind":"save_profile","address":"a","logo":""})"), "missing field `name`"},
      {portal(R"({"kind":"save_profile","phone":5})"), "invalid type: integer `5`, expected a string"},
      {portal(R"(["read_profile",1])"), "invalid length 1, expected 0 elements in sequence"},
      {portal(R"(["save_profile","n","p","a"])"),
       "invalid length 3, expected struct variant Action::SaveProfile with 4 elements"},
      {portal(R"(["save_profile","n","p","a","l","x"])"), "invalid length 5, expected 4 elements in sequence"},
      {portal("[]"), "missing field `kind`"},
  });
  auto profile_of = [](std::string_view action) {
    return command_of<Portal>(portal(action)).action;
  };
  EXPECT_EQ(profile_of(R"({"kind":"read_profile"})"), ProfileAction(ReadProfile{}));
  // name and logo have types that save_profile would refuse. They stand around the tag on purpose:
  // neither their place nor their type matters to read_profile.
  EXPECT_EQ(profile_of(R"({"name":5,"kind":"read_profile","logo":null})"), ProfileAction(ReadProfile{}));
  EXPECT_EQ(profile_of(R"({"kind":0})"), ProfileAction(ReadProfile{}));
  // logo may be empty but not null, and the numeric tag 1 stands for save_profile.
  EXPECT_EQ(profile_of(R"({"kind":1,"name":"n","phone":"p","address":"a","logo":"","x":1})"),
            ProfileAction(SaveProfile{"n", "p", "a", ""}));
  EXPECT_EQ(profile_of(R"(["read_profile"])"), ProfileAction(ReadProfile{}));
  EXPECT_EQ(profile_of(R"(["save_profile","n","p","a","l"])"), ProfileAction(SaveProfile{"n", "p", "a", "l"}));
}

// ---------------------------------------------------------------------------
// Operation

TEST(RequestReader, OperationTagAndMembers) {
  // An id must be an integer in the text: "7" and 7.0 are both refused and nothing is converted.
  // The id of save_partner may be missing or null, but a string in it is still a type failure. A
  // bad line inside lines is reported by the name of its record, FulfillLine, without saying which
  // line it was.
  expect_failures({
      {operation(R"({"action":"Move"})"), "unknown variant `Move`, expected " + std::string(kOperations)},
      {operation(R"({"action":12})"), "invalid value: integer `12`, expected variant index 0 <= i < 12"},
      {operation(R"({"action":-1})"), "invalid type: integer `-1`, expected variant identifier"},
      {operation(R"({"action":2.0})"), "invalid type: floating point `2.0`, expected variant identifier"},
      {operation(R"({"action":null})"), "invalid type: null, expected variant identifier"},
      {operation(R"({"name":"n"})"), "missing field `action`"},
      {operation(R"({"action":"transfer","product":1,"location":1,"destination":2,"quantity":1})"),
       "missing field `reference`"},
      {operation(R"({"action":"transfer"})"), "missing field `product`"},
      {operation(R"({"action":"cancel","id":"7"})"), "invalid type: string \"7\", expected i64"},
      {operation(R"({"action":"cancel","id":7.0})"), "invalid type: floating point `7.0`, expected i64"},
      {operation(R"({"action":"cancel","id":9223372036854775808})"),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {operation(R"({"action":"save_partner","kind":"k","name":"n","phone":"","email":"","address":""})"),
       "missing field `notes`"},
      {operation(R"({"action":"save_partner","kind":"k","name":"n","phone":"","email":"","address":"","notes":null})"),
       "invalid type: null, expected a string"},
      {operation(R"({"action":"save_partner","id":"4"})"), "invalid type: string \"4\", expected i64"},
      {operation(R"({"action":"multi_order","kind":"sale","reference":"r","partner":"p","location":1,"notes":"","lines":null})"),
       "invalid type: null, expected a sequence"},
      {operation(R"({"action":"multi_order","kind":"sale","reference":"r","partner":"p","location":1,"notes":"","lines":{}})"),
       "invalid type: map, expected a sequence"},
      {operation(R"({"action":"fulfill_order","lines":["x"]})"),
       "invalid type: string \"x\", expected struct FulfillLine"},
      {operation(R"("move")"), "invalid type: string \"move\", expected internally tagged enum Operation"},
      {operation("1"), "invalid type: integer `1`, expected internally tagged enum Operation"},
      {operation("false"), "invalid type: boolean `false`, expected internally tagged enum Operation"},
      {operation("null"), "invalid type: null, expected internally tagged enum Operation"},
  });
  EXPECT_EQ(operation_of(R"({"action":"location","name":"Shelf"})"), Operation(Location{"Shelf"}));
  // The tag may come after the member it governs; the text path has to find it before it can read
  // name.
  EXPECT_EQ(operation_of(R"({"name":"Shelf","action":"location"})"), Operation(Location{"Shelf"}));
  // The tag 1 is move. A negative quantity is read as it is, since its meaning is not the reader's
  // concern.
  EXPECT_EQ(operation_of(R"({"action":1,"product":1,"location":2,"quantity":-5,"reference":"r"})"),
            Operation(Move{1, 2, -5, "r"}));
  EXPECT_EQ(operation_of(R"({"action":"count","product":1,"location":2,"expected":3,"quantity":0,"reference":""})"),
            Operation(Count{1, 2, 3, 0, ""}));
  EXPECT_EQ(operation_of(R"({"action":"order","product":1,"location":2,"quantity":3,"reference":"r","partner":"p","kind":"sale"})"),
            Operation(Order{1, 2, 3, "r", "p", "sale"}));
  EXPECT_EQ(operation_of(R"({"action":"fulfill","id":1,"quantity":2,"expected":0})"), Operation(Fulfill{1, 2, 0}));
  EXPECT_EQ(operation_of(R"({"action":"adjust","product":1,"location":2,"quantity":-1,"reason_code":"DMG","reference":"r"})"),
            Operation(Adjust{1, 2, -1, "DMG", "r"}));
  // product would have to be an integer for other operations, but cancel knows just id and passes
  // over it.
  EXPECT_EQ(operation_of(R"({"action":"cancel","id":3,"product":"x","anything":[null]})"), Operation(Cancel{3}));
  EXPECT_EQ(operation_of(R"({"action":"delete_partner","id":0})"), Operation(DeletePartner{0}));
  // The id missing, null and 4: the first two give the same empty optional, so nothing after the
  // reader can tell them apart.
  EXPECT_EQ(operation_of(R"({"action":"save_partner","kind":"k","name":"n","phone":"p","email":"e","address":"a","notes":"x"})"),
            Operation(SavePartner{std::nullopt, "k", "n", "p", "e", "a", "x"}));
  EXPECT_EQ(operation_of(R"({"action":"save_partner","id":null,"kind":"k","name":"n","phone":"p","email":"e","address":"a","notes":"x"})"),
            Operation(SavePartner{std::nullopt, "k", "n", "p", "e", "a", "x"}));
  EXPECT_EQ(operation_of(R"({"action":"save_partner","id":4,"kind":"k","name":"n","phone":"p","email":"e","address":"a","notes":"x"})"),
            Operation(SavePartner{4, "k", "n", "p", "e", "a", "x"}));
  EXPECT_EQ(operation_of(R"({"action":"multi_order","kind":"sale","reference":"r","partner":"p","location":1,"notes":"","lines":[]})"),
            Operation(MultiOrder{"sale", "r", "p", 1, "", std::nullopt, {}}));
  // Lines in array and object form can be mixed in one list. [3,2] is product 3 and quantity 2;
  // the object gives quantity first and still lands in the right members, because there the keys
  // decide and not the order.
  EXPECT_EQ(operation_of(R"({"action":"multi_order","kind":"sale","reference":"r","partner":"p","location":1,"notes":"","partner_id":null,"lines":[[3,2],{"quantity":1,"product":4,"x":"y"}]})"),
            Operation(MultiOrder{"sale", "r", "p", 1, "", std::nullopt, {{3, 2}, {4, 1}}}));
  EXPECT_EQ(operation_of(R"({"action":"fulfill_order","lines":[[7,1,0],{"id":8,"quantity":2,"expected":1}]})"),
            Operation(FulfillOrder{{{7, 1, 0}, {8, 2, 1}}}));
}

TEST(RequestReader, OperationArrayForm) {
  // The reported length is the position of the first member that cannot be filled. The multi_order
  // case has five values: partner_id, at position 5, takes its default, and lines, at position 6,
  // has none, so the message says 6. save_partner fails at 0 although its id may be missing from
  // an object, as the array form has no default for it.
  expect_failures({
      {operation(R"(["cancel",3,4])"), "invalid length 2, expected 1 element in sequence"},
      {operation(R"(["move",1,2])"), "invalid length 2, expected struct variant Operation::Move with 4 elements"},
      {operation(R"(["multi_order","k","r","p",1,"n"])"),
       "invalid length 6, expected struct variant Operation::MultiOrder with 7 elements"},
      {operation(R"(["save_partner"])"),
       "invalid length 0, expected struct variant Operation::SavePartner with 7 elements"},
      {operation(R"(["location"])"), "invalid length 0, expected struct variant Operation::Location with 1 element"},
      {operation(R"(["fulfill_order"])"),
       "invalid length 0, expected struct variant Operation::FulfillOrder with 1 element"},
      {operation(R"(["multi_order","k","r","p",1,"n",null,[],9])"), "invalid length 8, expected 7 elements in sequence"},
      {operation("[]"), "missing field `action`"},
      {operation(R"([12])"), "invalid value: integer `12`, expected variant index 0 <= i < 12"},
  });
  EXPECT_EQ(operation_of(R"(["cancel",3])"), Operation(Cancel{3}));
  // The tag 2 is transfer, and the values follow as product 1, location 1, destination 2, quantity
  // 3 and the reference.
  EXPECT_EQ(operation_of(R"([2,1,1,2,3,"r"])"), Operation(Transfer{1, 1, 2, 3, "r"}));
  // null has to hold the place of the id here; leaving it out would shift "supplier" into an
  // integer member.
  EXPECT_EQ(operation_of(R"(["save_partner",null,"supplier","n","p","e","a","x"])"),
            Operation(SavePartner{std::nullopt, "supplier", "n", "p", "e", "a", "x"}));
  // partner_id is the sixth value. The brackets at the end are the list of lines, one line in
  // array form and the outer array closing behind it.
  EXPECT_EQ(operation_of(R"(["multi_order","k","r","p",1,"n",5,[[1,2]]])"),
            Operation(MultiOrder{"k", "r", "p", 1, "n", 5, {{1, 2}}}));
}

// ---------------------------------------------------------------------------
// Line records

TEST(RequestReader, ImportRows) {
  auto rows = [](std::string_view list) {
    // The location rides along in the value, so the requests are complete and the row is the sole
    // thing that can fail.
    return with("import_products", "rows", std::string(list) + R"(,"location":1)");
  };
  // Keys are case-sensitive: "Name" counts as undeclared, so name is missing. A row array needs
  // its first two values, so ["a"] stops at position 1 and an empty one at 0, while ten values
  // exceed the nine members. In the last case the third of four rows is the faulty one, and the
  // message gives no row number.
  expect_failures({
      {rows(R"([{"name":"a","sku":"b","minimum":"5"}])"), "invalid type: string \"5\", expected i64"},
      {rows(R"([{"name":"a","sku":"b","cost_price":"1.5"}])"), "invalid type: string \"1.5\", expected f64"},
      {rows(R"([{"name":"a","sku":"b","minimum":5.0}])"), "invalid type: floating point `5.0`, expected i64"},
      {rows(R"([{"name":"a","sku":"b","category":null}])"), "invalid type: null, expected a string"},
      {rows(R"([{"Name":"a","sku":"b"}])"), "missing field `name`"},
      {rows(R"([{"name":"a","SKU":"b"}])"), "missing field `sku`"},
      {rows(R"([{"category":"c"}])"), "missing field `name`"},
      {rows(R"([{"sku":5}])"), "invalid type: integer `5`, expected a string"},
      {rows(R"([["a"]])"), "invalid length 1, expected struct ImportProductRow with 9 elements"},
      {rows(R"([[]])"), "invalid length 0, expected struct ImportProductRow with 9 elements"},
      {rows(R"([["a","b","c","u","bc",1,2,3,4,5]])"), "invalid length 10, expected 9 elements in sequence"},
      {rows(R"(["row"])"), "invalid type: string \"row\", expected struct ImportProductRow"},
      {rows(R"([null])"), "invalid type: null, expected struct ImportProductRow"},
      {rows(R"([["a","b"],["c","d"],{"name":"e"},["f","g"]])"), "missing field `sku`"},
  });
  const auto one = command_of<ImportProducts>(rows(R"([{"name":"a","sku":"b"}])"));
  // ASSERT ends the test here, because the next line reads the first row and would be undefined on
  // an empty list.
  ASSERT_EQ(one.rows.size(), 1u);
  // A row with name and sku gets the remaining seven members from the defaults, among them the
  // unit "pcs".
  EXPECT_EQ(one.rows[0], (ImportProductRow{"a", "b", "", "pcs", "", 0, 0.0, 0.0, 0}));
  EXPECT_EQ(one.location, 1);
}

TEST(RequestReader, ImportRowArrays) {
  // location stands before rows here, the other way round from the table, which is no matter in an
  // object. The three rows cover a short array, a full array and an object.
  const auto read = command_of<ImportProducts>(
      R"({"command":"import_products","location":2,"rows":[["a","b"],["c","d","cat","box","123",4,12,2.5,7],)"
      R"({"name":"e","sku":"f","unit":"","cost_price":12,"opening_stock":-1,"x":null}]})");
  ASSERT_EQ(read.rows.size(), 3u);
  EXPECT_EQ(read.rows[0], (ImportProductRow{"a", "b", "", "pcs", "", 0, 0.0, 0.0, 0}));
  EXPECT_EQ(read.rows[1], (ImportProductRow{"c", "d", "cat", "box", "123", 4, 12.0, 2.5, 7}));
  // The unit is given as empty and stays so, in contrast to the first row, where it is absent. The
  // price 12 becomes 12.0.
  EXPECT_EQ(read.rows[2], (ImportProductRow{"e", "f", "", "", "", 0, 12.0, 0.0, -1}));
  EXPECT_EQ(read.location, 2);
  // A default covers a value that is left off at the end, not a null in its place: the fourth
  // value is the unit and has to be a string. The column is the full length of the request.
  EXPECT_EQ(text_outcome(R"({"command":"import_products","location":2,"rows":[["c","d","cat",null]]})"),
            "invalid type: null, expected a string at line 1 column 72");
}

TEST(RequestReader, OrderLines) {
  // The other members of both operations are complete, so a failure can come from the lines alone.
  auto fulfill = [](std::string_view lines) {
    return operation(R"({"action":"fulfill_order","lines":)" + std::string(lines) + "}");
  };
  auto multi = [](std::string_view lines) {
    return operation(R"({"action":"multi_order","kind":"k","reference":"r","partner":"p","location":1,"notes":"","lines":)" +
                     std::string(lines) + "}");
  };
  // Line records have no defaults, so their arrays must have exactly three or two values. [7,1]
  // gives length 2 and [7,1,0,0] length 4, with the two different wordings. A line that is neither
  // object nor array is refused by the name of its record, null included.
  expect_failures({
      {fulfill("[[7,1]]"), "invalid length 2, expected struct FulfillLine with 3 elements"},
      {fulfill("[[7,1,0,0]]"), "invalid length 4, expected 3 elements in sequence"},
      {fulfill("[5]"), "invalid type: integer `5`, expected struct FulfillLine"},
      {fulfill(R"([{"id":1,"quantity":2}])"), "missing field `expected`"},
      {multi("[[3]]"), "invalid length 1, expected struct MultiOrderLine with 2 elements"},
      {multi("[[3,2,1]]"), "invalid length 3, expected 2 elements in sequence"},
      {multi(R"([{"product":"3","quantity":2}])"), "invalid type: string \"3\", expected i64"},
      {multi("[null]"), "invalid type: null, expected struct MultiOrderLine"},
  });
}

// ---------------------------------------------------------------------------
// Nested readers on parsed values

TEST(RequestReader, NestedReadersOnParsedValues) {
  // The result is dereferenced without a check, so these cases rely on the read succeeding. No
  // position is ever expected, as these functions take parsed values.
  EXPECT_EQ(*deserialize_auth_action(json::parse(R"({"action":"login","email":"e","password":"p"})")),
            Action(Login{"e", "p"}));
  EXPECT_EQ(deserialize_auth_action(json("me")).error(),
            "invalid type: string \"me\", expected internally tagged enum Action");
  EXPECT_EQ(*deserialize_profile_action(json::parse(R"(["read_profile"])")), ProfileAction(ReadProfile{}));
  EXPECT_EQ(*deserialize_operation(json::parse(R"(["cancel",3])")), Operation(Cancel{3}));
  // The list readers take the bare list, without the operation around it, and give the same
  // message as the full request does for this line.
  EXPECT_EQ(deserialize_fulfill_lines(json::parse("[[7,1]]")).error(),
            "invalid length 2, expected struct FulfillLine with 3 elements");
  EXPECT_EQ(*deserialize_multi_order_lines(json::parse("[[3,2]]")), (std::vector<MultiOrderLine>{{3, 2}}));
  EXPECT_EQ(deserialize_import_product_rows(json::object()).error(), "invalid type: map, expected a sequence");
  // The members of the command are passed directly. There is no session here, and none is needed.
  EXPECT_TRUE(std::holds_alternative<Snapshot>(*deserialize_command(json{{"command", "snapshot"}})));
  // Values that a program builds hold signed integers too.
  EXPECT_EQ(*deserialize_operation(json{{"action", "cancel"}, {"id", int64_t{5}}}), Operation(Cancel{5}));
  // A negative tag is of the wrong type for an index, the same outcome as for -1 in parsed text.
  EXPECT_EQ(deserialize_operation(json{{"action", int64_t{-2}}}).error(),
            "invalid type: integer `-2`, expected variant identifier");
  // The request function on built values: anything but an object is refused with the struct's
  // name, and a wrong session is reported although the command is good.
  EXPECT_EQ(deserialize_request(json::array()).error(), "invalid type: sequence, expected struct Request");
  EXPECT_EQ(deserialize_request(json("x")).error(), "invalid type: string \"x\", expected struct Request");
  EXPECT_EQ(deserialize_request(json(nullptr)).error(), "invalid type: null, expected struct Request");
  EXPECT_EQ(deserialize_request(json{{"command", "snapshot"}, {"session", 42}}).error(),
            "invalid type: integer `42`, expected a string");
}

}  // namespace
}  // namespace orvex::contract
