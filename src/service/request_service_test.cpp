// Both entry points run one frame: the text answer must be the compact dump
// of the value answer, and every failure the same message.
#include "service/request_service.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "contract/reader.h"
#include "temp_dir.h"

namespace orvex::service {
namespace {

using nlohmann::json;

// A request that does not parse marks the test as failed and yields an empty Request, because
// ASSERT cannot be used in a function that returns a value.
contract::Request request_of(const json& request) {
  auto parsed = contract::deserialize_request(request);
  EXPECT_TRUE(parsed) << request.dump() << ": " << parsed.error();
  return parsed ? std::move(*parsed) : contract::Request{};
}

std::string joined(const AnswerText& text) { return text.head + text.body + text.tail; }

// Sends the request through the value form; a failed answer is recorded against the test and
// becomes JSON null.
json data_of(const json& request) {
  auto answer = handle_request(request_of(request));
  EXPECT_TRUE(answer) << request.dump() << ": " << answer.error();
  return answer ? std::move(*answer) : json();
}

// Registers an account and returns its session token, or an empty string when the answer carries
// none. Both tests register the owner first and the member second.
std::string sign_up(const std::string& name, const std::string& email) {
  return data_of({{"command", "auth"},
                  {"auth", {{"action", "register"}, {"name", name}, {"email", email}, {"password", "correct horse battery"}}}})
      .value("token", "");
}

// Runs a request that changes nothing through both entry points.
void expect_same_answer(const json& request) {
  // The callers loop over many requests, so the trace tells which one a failure belongs to.
  SCOPED_TRACE(request.dump());
  // Each entry point consumes its request, so the JSON is parsed afresh for each.
  const RequestResult tree = handle_request(request_of(request));
  const Result<AnswerText> text = handle_request_text(request_of(request));
  // Has to stop here on a mismatch, since the lines below read the value or the error of both
  // answers. The message shows the error of whichever side failed.
  ASSERT_EQ(tree.has_value(), text.has_value()) << (tree ? text.error() : tree.error());
  // The texts are compared inside EXPECT_TRUE so that a mismatch prints 300 characters and not a
  // whole backup. The replace handler puts U+FFFD for invalid UTF-8 where the default would throw.
  if (tree)
    EXPECT_TRUE(joined(*text) == tree->dump(-1, ' ', false, json::error_handler_t::replace))
        << joined(*text).substr(0, 300);
  else
    EXPECT_EQ(text.error(), tree.error());
}

TEST(RequestServiceText, AnswersTheTextOfTheValueAnswer) {
  testing::ScopedDataHome home;
  const std::string owner = sign_up("Ann Owner", "ann@example.com");
  const std::string member = sign_up("Bob Member", "bob@example.com");
  // Without working sessions both forms could fail alike, and the comparisons below would pass
  // without comparing a single answer.
  ASSERT_FALSE(owner.empty());
  ASSERT_FALSE(member.empty());

  // Changes answer null in both forms.
  const std::string names[] = {"Tea \"Gold\" \\ leaf", "Line\nbreak\ttab\x01", "Caf\xC3\xA9 \xE2\x80\xA8 \xF0\x9F\x93\xA6"};
  int sku = 0;
  for (const auto& name : names) {
    // The names carry quotes, a backslash, control characters and multi-byte text to exercise
    // string escaping; 0.1 and 1e300 do the same for number formatting. Each product gets its own
    // SKU, S-1 to S-3.
    const json create = {{"command", "create_product"}, {"session", owner},           {"name", name},
                         {"sku", "S-" + std::to_string(++sku)}, {"category", "Drinks"}, {"minimum", 2},
                         {"cost_price", 0.1},                   {"selling_price", 1e300}};
    // Runs through one entry point only, as a second run would repeat the write.
    const auto answer = handle_request_text(request_of(create));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(joined(*answer), "null");
  }
  // The quoted reference comes back as the movement's reason in the snapshot checked below.
  const json move = {{"command", "warehouse_operation"},
                     {"session", owner},
                     {"operation", {{"action", "move"}, {"product", 1}, {"location", 1}, {"quantity", 5},
                                    {"reference", "Sale \"1\""}}}};
  const auto moved = handle_request_text(request_of(move));
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(joined(*moved), "null");

  // A failed ASSERT inside expect_same_answer leaves only that helper, so the remaining requests
  // are still compared.
  for (const json& request : {
           json{{"command", "snapshot"}, {"session", owner}},
           json{{"command", "snapshot"}, {"session", member}},
           json{{"command", "export_backup"}, {"session", owner}},
           json{{"command", "auth"}, {"auth", {{"action", "me"}}}, {"session", member}},
           json{{"command", "portal"}, {"action", {{"kind", "read_profile"}}}, {"session", owner}},
           // failures: no session, an unknown one, the owner-only rules
           json{{"command", "snapshot"}},
           json{{"command", "snapshot"}, {"session", "not a session"}},
           json{{"command", "export_backup"}, {"session", member}},
           json{{"command", "restore_backup"}, {"session", member}, {"data_base64", "AAAA"}},
           json{{"command", "auth"}, {"auth", {{"action", "me"}}}},
       })
    expect_same_answer(request);

  const auto snapshot = handle_request_text(request_of({{"command", "snapshot"}, {"session", owner}}));
  ASSERT_TRUE(snapshot);
  // A snapshot is all body, which is why the body alone can be parsed next.
  EXPECT_TRUE(snapshot->head.empty() && snapshot->tail.empty());
  const json parsed = json::parse(snapshot->body);
  EXPECT_EQ(parsed["products"].size(), 3u);
  // Index 1 is the name with the line break, tab and \x01 character, which must survive escaping
  // and parsing unchanged.
  EXPECT_EQ(parsed["products"][1]["name"], names[1]);
  EXPECT_EQ(parsed["movements"][0]["reason"], "Sale \"1\"");

  const auto backup = handle_request_text(request_of({{"command", "export_backup"}, {"session", owner}}));
  ASSERT_TRUE(backup);
  // The Base64 text is framed, not copied into a bigger string.
  EXPECT_EQ(backup->head, R"({"data_base64":")");
  EXPECT_EQ(backup->tail, R"("})");
  // Only characters of the Base64 alphabet may occur, so nothing in the body needs JSON escaping
  // between head and tail.
  EXPECT_EQ(backup->body.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
}

// Every owner-only command, the profile save included, refuses a member
// with its own text and changes nothing; the owner gets through.
TEST(RequestService, OwnerOnlyCommandsRefuseMembers) {
  testing::ScopedDataHome home;
  const std::string owner = sign_up("Ann Owner", "ann@example.com");
  const std::string member = sign_up("Bob Member", "bob@example.com");
  // Sent twice: as the member, who is refused, and at the end as the owner, whose save must take
  // effect.
  const json save_profile = {{"kind", "save_profile"}, {"name", "Bob's shop"}, {"phone", "1"},
                             {"address", "Here"},      {"logo", "data:,x"}};
  // The request is kept without a session; the loop adds the member's.
  struct Case {
    json request;
    std::string member_message;
  };
  // The first three are refused by the service's own owner checks, the last two by the auth
  // handler. The restore is refused before its data is looked at, so a placeholder text will do.
  // The owner's save below picks the profile case by its index, 2, so the order matters.
  const Case cases[] = {
      {{{"command", "export_backup"}}, "Only the workspace owner can export a database backup."},
      {{{"command", "restore_backup"}, {"data_base64", "AAAA"}},
       "Only the workspace owner can restore a database backup."},
      {{{"command", "portal"}, {"action", save_profile}}, "Only the workspace owner can change the warehouse profile."},
      {{{"command", "auth"}, {"auth", {{"action", "pending"}}}}, "Owner access required."},
      {{{"command", "auth"}, {"auth", {{"action", "approve"}, {"id", 1}}}}, "Owner access required."},
  };
  const json profile_request = {{"command", "portal"}, {"action", {{"kind", "read_profile"}}}, {"session", owner}};
  // Taken before the refusals, to compare with the profile read after them.
  const json profile_before = data_of(profile_request);
  for (const auto& c : cases) {
    json as_member = c.request;
    as_member["session"] = member;
    const auto refused = handle_request(request_of(as_member));
    // Stops the test if a member got through, since error() may only be read from a failed result.
    ASSERT_FALSE(refused) << as_member.dump();
    EXPECT_EQ(refused.error(), c.member_message);
  }
  EXPECT_EQ(data_of(profile_request), profile_before);

  // The same request that the member was refused, so only the session can account for the
  // different outcome.
  json as_owner = cases[2].request;
  as_owner["session"] = owner;
  // A profile save answers an object, unlike the product and warehouse changes, which answer null.
  EXPECT_EQ(data_of(as_owner), json({{"success", true}}));
  EXPECT_EQ(data_of(profile_request)["name"], "Bob's shop");
}

}  // namespace
}  // namespace orvex::service
