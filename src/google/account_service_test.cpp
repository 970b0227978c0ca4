/*
 * Runs the account client against local HTTPS servers that give prepared answers and record the
 * requests they get. The first test walks a table of status and body pairs, and checks both the
 * folded result and the request as it went over the wire. The second builds settings under which
 * no answer can arrive, and expects the same unreachable message from each.
 */
#include "google/account_service.h"

#include <gtest/gtest.h>

#include <string>

#include "https_feed.h"

namespace orvex::google {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::FeedAnswer;
using testing::FeedAuthority;
using testing::FeedRequest;
using testing::HttpsFeed;

// Points the client at the feed and makes it trust the feed's own certificate. The time-out keeps
// its default, so a test that needs a short one sets it afterwards.
GoogleSettings settings_for(const HttpsFeed& service) {
  GoogleSettings settings;
  settings.client_id = "12-ab.apps.example";
  settings.service_origin = service.base();
  settings.trust_file = service.trust_file();
  return settings;
}

TEST(AccountService, AnswersBecomeTheValueOrOneMessage) {
  struct Row {
    int status;
    std::string body;
    std::string extra_headers;
    Result<json> expected;
  };
  // The rows cover 200 and 299, the ends of the success range, and 302, 308 and higher statuses
  // beyond it. Others pin the order of the message lookup: a number in "error" falls through to
  // "status", while an empty text in "error" is used as it is.
  const std::vector<Row> rows = {
      {200, R"({"success":true,"user":{"id":"s"}})", "", json{{"success", true}, {"user", {{"id", "s"}}}}},
      {201, R"({"setupTicket":"t","email":"a@b.c"})", "", json{{"setupTicket", "t"}, {"email", "a@b.c"}}},
      {200, R"([1,2])", "", json{1, 2}},
      {200, R"(false)", "", json(false)},
      {200, R"({"success":"false"})", "", json{{"success", "false"}}},
      {200, R"({"success":false,"error":"x","status":"y"})", "", fail("x")},
      {299, R"({"success":false,"error":""})", "", fail("")},
      {200, R"({"success":false,"status":"y"})", "", fail("y")},
      {200, R"({"success":false})", "", fail("Portal request failed.")},
      {200, "null", "", fail("Invalid portal response.")},
      {200, "<html>hello</html>", "", fail("Invalid portal response.")},
      {204, "", "", fail("Invalid portal response.")},
      {404, R"({"status":"y"})", "", fail("y")},
      {404, R"({"error":"x","status":"y"})", "", fail("x")},
      {400, R"({"error":5,"status":"s"})", "", fail("s")},
      {500, "oops", "", fail("Portal request failed.")},
      {503, R"(["error"])", "", fail("Portal request failed.")},
      // A redirect is not followed: it is a refusal like any other status.
      {302, R"({"error":"moved"})", "Location: /api/orvex/elsewhere\r\n", fail("moved")},
      {308, "", "Location: /api/orvex/elsewhere\r\n", fail("Portal request failed.")},
  };
  for (const auto& row : rows) {
    // Each row gets a fresh server, so the recorded requests belong to this row's call alone.
    HttpsFeed service([&](const FeedRequest&) { return FeedAnswer{row.status, row.body, row.extra_headers}; });
    auto answer = account_service_post(settings_for(service), "auth/google/exchange", json{{"b", 1}, {"a", "\u00e9"}});
    EXPECT_EQ(answer, row.expected) << row.status << " " << row.body;
    const auto requests = service.requests();
    // Exactly one request shows that the call was not retried and that the Location header of the
    // 3xx rows was not followed.
    ASSERT_EQ(requests.size(), 1u) << row.status << " " << row.body;
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/api/orvex/auth/google/exchange");
    EXPECT_EQ(requests[0].content_type, "application/json");
    EXPECT_EQ(requests[0].body, "{\"a\":\"\u00e9\",\"b\":1}");  // compact, keys in byte order
  }
}

TEST(AccountService, AnUntrustedOrUnsafeOrSlowServiceCannotBeReached) {
  const auto answer_ok = [](const FeedRequest&) { return FeedAnswer{200, R"({"user":{}})"}; };
  HttpsFeed service(answer_ok);
  HttpsFeed stranger(answer_ok, FeedAuthority::other);
  HttpsFeed slow([](const FeedRequest&) { return FeedAnswer{200, "{}", "", 5s}; });

  std::vector<std::pair<std::string, GoogleSettings>> cases;
  auto other_authority = settings_for(stranger);
  // The server's certificate comes from the other authority while the client trusts the first one,
  // so the handshake has to fail.
  other_authority.trust_file = service.trust_file();
  cases.emplace_back("another authority", other_authority);
  // The roots built into the program know nothing of the test authority.
  auto built_in_roots = settings_for(service);
  // An empty trust file makes the client fall back to the built-in roots.
  built_in_roots.trust_file.clear();
  cases.emplace_back("built-in roots", built_in_roots);
  auto plain = settings_for(service);
  // Keeps the port, the text after the last colon of the base, and changes the scheme to http.
  plain.service_origin = "http://127.0.0.1:" + service.base().substr(service.base().rfind(':') + 1);
  cases.emplace_back("plain http", plain);
  auto stalled = settings_for(slow);
  // The slow feed holds its answer for 5 s, far beyond these 300 ms.
  stalled.service_timeout = 300ms;
  cases.emplace_back("stall past the time-out", stalled);

  for (const auto& [name, settings] : cases) {
    auto answer = account_service_post(settings, "auth/google/master-password", json::object());
    ASSERT_FALSE(answer) << name;
    EXPECT_EQ(answer.error(), kServiceUnreachable) << name;
  }
  // The slow feed is left out of these checks, since its request may well arrive before the
  // time-out.
  EXPECT_TRUE(service.requests().empty());  // neither the plain request nor the wrong roots got through
  EXPECT_TRUE(stranger.requests().empty());
}

}  // namespace
}  // namespace orvex::google
