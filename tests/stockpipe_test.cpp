// The console bridge as its callers see it: the real `stockpipe` program,
// one request on standard input, one line on standard output.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "program_runner.h"
#include "temp_dir.h"
#include "util/limits.h"

namespace orvex {
namespace {

using testing::run_program;
using testing::TempDir;

// GoogleTest builds a new fixture for each test, so each starts with an empty data folder. Runs
// within one test share that folder, which is why a token returned by one process is still
// accepted by the next.
class Stockpipe : public ::testing::Test {
 protected:
  testing::ProgramRun run(const std::string& input, bool close_stdout_early = false) {
    return run_program("stockpipe", input, {"XDG_DATA_HOME=" + data_.path().string()}, close_stdout_early);
  }
  // The answer line parsed, after checking the line's form and exit status.
  nlohmann::json answer(const std::string& input) {
    auto r = run(input);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.out.empty());
    // The first newline must also be the last byte, which rules out a second line. Empty output
    // would slip through here, since size() - 1 wraps round to npos, so emptiness is checked
    // separately above.
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
    // With exceptions off, malformed output gives a discarded value instead of a throw; `error_of`
    // then reports it, because it is not an object.
    return nlohmann::json::parse(r.out, nullptr, false);
  }
  std::string error_of(const std::string& input) {
    auto j = answer(input);
    if (!j.is_object() || !j.contains("error")) {
      ADD_FAILURE() << j.dump();
      return {};
    }
    return j["error"].get<std::string>();
  }
  std::string register_owner() {
    auto j = answer(R"({"command":"auth","auth":{"action":"register","name":"Ann Owner",)"
                    R"("email":"ann@example.com","password":"correct horse battery"}})");
    EXPECT_TRUE(j.contains("data")) << j.dump();
    // A missing token member gives an empty string.
    return j["data"].value("token", "");
  }

  TempDir data_;
};

TEST_F(Stockpipe, InputFailuresAreAnsweredOnOneLineWithStatusZero) {
  // The first two inputs fail on encoding: \xFF never occurs in UTF-8, and \xC3 lacks its second
  // byte. The others are well-formed, and an absent, null or unknown session must give the same
  // answer, even with JSON whitespace around the request.
  struct Case {
    std::string input;
    std::string error;
  } cases[] = {
      {std::string("{\"command\":\"snapshot\xFF\"}"), "stream did not contain valid UTF-8"},
      {std::string("\xC3"), "stream did not contain valid UTF-8"},
      {R"({"command":"snapshot"})", "AUTH_REQUIRED"},
      {R"({"command":"snapshot","session":null})", "AUTH_REQUIRED"},
      {R"({"command":"auth","auth":{"action":"me"}})", "AUTH_REQUIRED"},
      {"  \r\n\t{\"command\":\"snapshot\",\"session\":\"nope\"} \n\r\t ", "AUTH_REQUIRED"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.input), c.error) << c.input;
}

TEST_F(Stockpipe, ReaderFailuresCarryTheirPosition) {
  // The byte order mark is valid UTF-8, so that input gets past the encoding check and has to be
  // refused by the reader. The last two parse as JSON but have an unknown or absent command.
  for (const std::string input : {"", "{", "{\"command\":\"snapshot\"} {}", "\xEF\xBB\xBF{\"command\":\"snapshot\"}",
                                  "{\"command\":\"nothing\"}", "{\"session\":null}"}) {
    const auto error = error_of(input);
    EXPECT_NE(error.find(" at line "), std::string::npos) << input << " -> " << error;
    EXPECT_NE(error.find(" column "), std::string::npos) << input << " -> " << error;
  }
}

TEST_F(Stockpipe, SizeLimitIsExactAndUtf8IsCheckedFirst) {
  constexpr size_t kMax = limits::MAX_REQUEST_BYTES;
  const std::string request = R"({"command":"snapshot","session":"x"})";
  // Trailing spaces are legal JSON whitespace, so the 36-byte request grows to exactly kMax bytes
  // without changing its meaning.
  std::string input = request + std::string(kMax - request.size(), ' ');
  EXPECT_EQ(error_of(input), "AUTH_REQUIRED");  // served
  input += ' ';
  EXPECT_EQ(error_of(input), "Request too large");
  // Over the limit, with the byte after the limit inside a character.
  input.resize(kMax);
  // The whole input is valid UTF-8, but its first kMax + 1 bytes end in a lone \xC3. The expected
  // error therefore depends on where reading stops.
  input += "\xC3\xA9";
  EXPECT_EQ(error_of(input), "stream did not contain valid UTF-8");
}

TEST_F(Stockpipe, ClosedOutputEndsWithStatus101) {
  auto r = run(R"({"command":"snapshot"})", /*close_stdout_early=*/true);
  EXPECT_EQ(r.status, 101);
  // A value answer is written in pieces; a failed write still ends the same.
  const auto token = register_owner();
  r = run(R"({"command":"snapshot","session":")" + token + R"("})", /*close_stdout_early=*/true);
  EXPECT_EQ(r.status, 101);
}

TEST_F(Stockpipe, SignedInRequestsWorkWithTheReturnedToken) {
  const auto token = register_owner();
  ASSERT_EQ(token.size(), 43u);
  auto snap = answer(R"({"command":"snapshot","session":")" + token + R"("})");
  ASSERT_TRUE(snap.contains("data")) << snap.dump();
  EXPECT_EQ(snap["data"]["operations"]["locations"], nlohmann::json::parse(R"([{"id":1,"name":"Main warehouse"}])"));
  // An absent member would read as null here, which does not equal an empty array, so the key
  // itself is required.
  EXPECT_EQ(snap["data"]["products"], nlohmann::json::array());
  // `me` answers as the service does: no token member is added here.
  auto me = answer(R"({"command":"auth","auth":{"action":"me"},"session":")" + token + R"("})");
  ASSERT_TRUE(me.contains("data")) << me.dump();
  EXPECT_FALSE(me["data"].contains("token")) << me.dump();
}

// The snapshot and the backup are written around their text, not through
// the envelope: the line must still be one valid JSON object.
TEST_F(Stockpipe, LargeAnswersAreOneLineOfValidJson) {
  const auto token = register_owner();
  // Quotes, a newline, a backslash and a control character all need escaping in JSON; U+2028 and
  // the four-byte emoji may stay raw. An unescaped newline would also split the answer line.
  const std::string name = "Tea \"Gold\"\n\\ \x01 \xE2\x80\xA8 \xF0\x9F\x93\xA6";
  const nlohmann::json create = {{"command", "create_product"}, {"session", token}, {"name", name},
                                 {"sku", "T-1"},                {"category", "Drinks"}, {"minimum", 0},
                                 {"cost_price", 0.1}};
  EXPECT_EQ(run(create.dump()).out, "{\"data\":null}\n");

  for (const char* command : {"snapshot", "export_backup"}) {
    const auto r = run(nlohmann::json{{"command", command}, {"session", token}}.dump());
    EXPECT_EQ(r.status, 0);
    // The two closing braces end the data object and the envelope around it.
    ASSERT_TRUE(r.out.starts_with("{\"data\":{") && r.out.ends_with("}}\n")) << r.out.substr(0, 200);
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);
    const auto line = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(line.is_discarded()) << r.out.substr(0, 200);
    // `command` is a plain pointer, so == without the string_view would compare addresses.
    if (std::string_view(command) == "snapshot") {
      EXPECT_EQ(line["data"]["products"][0]["name"], name);
      EXPECT_EQ(line["data"]["products"][0]["cost_price"], 0.1);
    } else {
      EXPECT_FALSE(line["data"]["data_base64"].get<std::string>().empty());
    }
  }
}

}  // namespace
}  // namespace orvex
