/*
 * Runs the update body against a local HTTPS feed and checks its answer, the requests it made and
 * what it left on disk. A fixture signs the package, fills the feed text with its own address and
 * signature, and builds settings that point at a temporary cache folder. Its run step makes the
 * call and gathers the results into one record. Table tests build a new fixture for each case,
 * since the recorded requests and the ended flag belong to the fixture. Later tests use real
 * installer scripts that leave a marker file, and cache folders laid out to be refused or
 * accepted.
 */
#include "updates/desktop_update.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include "eventually.h"
#include "file_owners.h"
#include "https_feed.h"
#include "release_signing.h"
#include "updates/release_feed.h"

namespace orvex::updates {
namespace {

using testing::FeedAnswer;
using testing::HttpsFeed;
using testing::SigningKey;
using testing::TempDir;

// Would exit at once with status 0 if started. The tests that use it expect a check or a refusal;
// those that need a running installer use marker_installer.
constexpr const char* kPackage = "#!/bin/sh\nexit 0\n";
constexpr const char* kUpdatesFolder = "com.quarnosolutions.orvex/updates";

// Replaces "{base}" and "{signature}" in a feed answer.
std::string fill(std::string text, const std::string& base, const std::string& signature) {
  // The search resumes behind the inserted text, so a replacement that itself contained the
  // placeholder would not be expanded again and the loop ends.
  for (auto [from, to] : {std::pair{std::string("{base}"), base}, std::pair{std::string("{signature}"), signature}})
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  return text;
}

// `extra` is raw JSON placed directly before "platforms", so when it is not empty it must end with
// a comma. The braces of "{base}" and "{signature}" stay in the text until fill replaces them.
std::string release_json(const std::string& version, const std::string& extra = "") {
  return R"({"version": ")" + version + R"(", )" + extra + R"("platforms": {"linux-)" + std::string(feed_arch()) +
         R"(": {"url": "{base}/package", "signature": "{signature}"}}})";
}

// What one call left behind. In `requests` the feed request comes first and the package download,
// if it was reached, second.
struct UpdateRun {
  Result<std::optional<std::string>> answer;
  std::vector<testing::FeedRequest> requests;
  bool ended = false;
  bool installer_written = false;
};

// One call of the body against a local feed that answers `feed` for the
// feed address and `package` for "/package".
class FeedFixture {
 public:
  // The handler captures `this` and picks the answer at each request, so a test may change feed()
  // or package() after construction and the next request sees it.
  FeedFixture(FeedAnswer feed, FeedAnswer package)
      : feed_answer_(std::move(feed)), package_answer_(std::move(package)), server_([this](const std::string& path) {
          return path.starts_with("/package") ? package_answer_ : feed_answer_;
        }) {
    // Done in the body because the address is known only once the server exists. The placeholders
    // are used up here: a test that changes the package or its signature must fill a fresh
    // release_json and assign it to feed() itself.
    const std::string signature = key_.sign(package_answer_.body);
    feed_answer_.body = fill(feed_answer_.body, server_.base(), signature);
  }

  // The end_process callback captures this fixture, so the settings must not be used after it is
  // gone. It only sets a flag, which lets the test process go on and desktop_update return.
  UpdateSettings settings(bool with_key = true) {
    return {.feed_address = server_.base() + "/feed/{{target}}/{{arch}}/{{current_version}}",
            .public_key = with_key ? key_.public_key_text() : "",
            .trust_file = server_.trust_file(),
            .timeout = std::chrono::milliseconds(10'000),
            .running_version = "1.0.0",
            .cache_folder = cache_.path(),
            .updates_folder = kUpdatesFolder,
            .end_process = [this] { ended_ = true; }};
  }

  // The ended flag is not reset between runs, so a fixture serves one run when that flag matters.
  UpdateRun run(const UpdateSettings& settings, const std::optional<std::string>& install) {
    UpdateRun run{.answer = desktop_update(settings, install)};
    run.requests = server_.requests();
    run.ended = ended_;
    std::error_code ignored;
    const auto updates = settings.cache_folder / settings.updates_folder;
    // An updates folder that exists but is empty counts as nothing written. The existence test
    // must come first: is_empty answers false for a missing folder, which would read as written.
    run.installer_written =
        std::filesystem::exists(updates, ignored) && !std::filesystem::is_empty(updates, ignored);
    return run;
  }

  const SigningKey& key() const { return key_; }
  FeedAnswer& package() { return package_answer_; }
  FeedAnswer& feed() { return feed_answer_; }
  std::string base() const { return server_.base(); }
  const std::filesystem::path& cache() const { return cache_.path(); }

 private:
  SigningKey key_;
  TempDir cache_;
  FeedAnswer feed_answer_;
  FeedAnswer package_answer_;
  bool ended_ = false;
  // Declared last so that the answers its handler reads are built before it and destroyed after
  // it.
  HttpsFeed server_;
};

// Cases are filled by position, so a case that sets a late field must spell out the ones before
// it: the "no key" case writes `false` and a package just to reach `with_key`.
struct FeedCase {
  const char* name;
  FeedAnswer feed;
  std::optional<std::string> install;
  std::string expected;  // the JSON answer, or the error text
  bool expect_error = false;
  FeedAnswer package{.status = 200, .body = kPackage};
  bool with_key = true;
};

// Each case must get as far as the feed request, because the checks below look at it; refusals
// made before any request have their own test.
TEST(DesktopUpdate, AnswersTheFeedAsTheTableSays) {
  const std::string arch(feed_arch());
  // With 1.0.0 running, 1.0.0-rc.1 ranks below it and is not offered, while 1.2.0+build.7 is. The
  // top-level package carries the signature "x" and still passes, since a check verifies no
  // signature. The padded " 1.2.0" is refused because versions are compared byte for byte.
  const std::vector<FeedCase> cases = {
      {"nothing newer", {.status = 204}, std::nullopt, R"({"configured":true})"},
      {"newer with notes", {.body = release_json("1.2.0", R"("notes": "Faster counts", "pub_date": "2026-12-01T10:00:00Z", )")},
       std::nullopt, R"({"configured":true,"notes":"Faster counts","version":"1.2.0"})"},
      {"newer without notes", {.body = release_json("1.2.0+build.7")}, std::nullopt,
       R"({"configured":true,"notes":null,"version":"1.2.0+build.7"})"},
      {"top-level package", {.body = R"({"version": "1.0.1", "url": "{base}/package", "signature": "x"})"},
       std::nullopt, R"({"configured":true,"notes":null,"version":"1.0.1"})"},
      {"equal", {.body = release_json("1.0.0")}, std::nullopt, R"({"configured":true})"},
      {"older", {.body = release_json("0.9.9")}, std::nullopt, R"({"configured":true})"},
      {"pre-release of the running one", {.body = release_json("1.0.0-rc.1")}, std::nullopt, R"({"configured":true})"},
      {"install with nothing newer", {.status = 204}, "1.2.0", R"({"configured":true})"},
      {"server failure", {.status = 500, .body = "oops"}, std::nullopt, std::string(kNoReleaseText), true},
      {"not JSON", {.body = "<html>"}, std::nullopt, "The update feed's answer is not a JSON object.", true},
      {"no version", {.body = R"({"notes": "x"})"}, std::nullopt, "The update feed's release has no version text.", true},
      {"bad version", {.body = release_json("1.2")}, std::nullopt,
       "The update feed's release version \"1.2\" is not a semantic version.", true},
      {"bad pub_date", {.body = release_json("1.2.0", R"("pub_date": "2026-02-30T10:00:00Z", )")}, std::nullopt,
       "The update feed's release date is not a valid date and time.", true},
      {"no linux entry",
       {.body = R"({"version": "1.2.0", "platforms": {"windows-x86_64": {"url": "{base}/package", "signature": "x"}}})"},
       std::nullopt, "The update feed publishes no package for linux-" + arch + ".", true},
      {"install of a changed version", {.body = release_json("1.2.1")}, "1.2.0", std::string(kVersionChangedText), true},
      {"install padded with a space", {.body = release_json("1.2.0")}, " 1.2.0", std::string(kVersionChangedText), true},
      {"download 404", {.body = release_json("1.2.0")}, "1.2.0", "Download request failed with status: 404 Not Found",
       true, {.status = 404}},
      {"redirect to plain http", {.status = 302, .extra_headers = "Location: http://127.0.0.1:9/feed\r\n"},
       std::nullopt, "Could not reach the update server: Unsupported protocol", true},
      {"no key, check", {.body = release_json("1.2.0")}, std::nullopt,
       R"({"configured":false,"notes":null,"version":"1.2.0"})", false, {.body = kPackage}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FeedFixture fixture(c.feed, c.package);
    const auto run = fixture.run(fixture.settings(c.with_key), c.install);
    if (c.expect_error) {
      ASSERT_FALSE(run.answer.has_value());
      EXPECT_EQ(run.answer.error(), c.expected);
    } else {
      ASSERT_TRUE(run.answer.has_value()) << run.answer.error();
      ASSERT_TRUE(run.answer->has_value());
      // Both sides are parsed, so key order and spacing do not matter.
      EXPECT_EQ(nlohmann::json::parse(**run.answer), nlohmann::json::parse(c.expected));
    }
    // A fatal check, because the next lines index the first request.
    ASSERT_FALSE(run.requests.empty());
    EXPECT_EQ(run.requests[0].path, "/feed/linux/" + arch + "/1.0.0");
    EXPECT_EQ(run.requests[0].accept, "application/json");
    EXPECT_FALSE(run.ended);
    EXPECT_FALSE(run.installer_written);
  }
}

TEST(DesktopUpdate, ChoosesTheKeyInForce) {
  const auto config = [](const std::string& pubkey) {
    // `pubkey` is inserted as raw JSON, so callers bring their own quotes; that is what lets the
    // table try 5 and null, which are not texts.
    return R"({"plugins": {"updater": {"endpoints": ["https://feed/{{target}}"], "pubkey": )" + pubkey + "}}}";
  };
  struct KeyCase {
    std::string compiled_in, config_json, expected;
  };
  // The second case shows the compiled-in key winning over "other". In the third, tab, space and
  // the ideographic space trim to nothing, so the configuration's key is used and trimmed to
  // "cfg"; its escapes are decoded by the JSON parser, not the compiler.
  const std::vector<KeyCase> cases = {
      {"", config(R"("")"), ""},
      {"\u00a0 RWQ= \u2003\n", config(R"("other")"), "RWQ="},  // Unicode white space trimmed
      {" \t\u3000", config(R"(" \u00a0cfg\n")"), "cfg"},
      {"", config("5"), ""},
      {"", config("null"), ""},
      {"", "{}", ""},
      {"", "not json", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(key_in_force(c.compiled_in, c.config_json), c.expected) << c.compiled_in;
  // The placeholder comes back unfilled; it is replaced only when a request address is built.
  EXPECT_EQ(configured_feed_address(config(R"("")")), "https://feed/{{target}}");
}

TEST(DesktopUpdate, AnUnreadableKeyRefusesTheInstallBeforeTheDownload) {
  FeedFixture fixture({.body = release_json("1.2.0")}, {.body = kPackage});
  auto settings = fixture.settings();
  settings.public_key = "bm90IGEga2V5";  // Base64, but not of a key file
  const auto run = fixture.run(settings, "1.2.0");
  ASSERT_FALSE(run.answer.has_value());
  EXPECT_EQ(run.answer.error(), "The release signing public key is not a valid minisign public key.");
  // One request means the feed was asked but the package was not: the key is parsed between the
  // two.
  EXPECT_EQ(run.requests.size(), 1u);
  EXPECT_FALSE(run.installer_written);
}

TEST(DesktopUpdate, FillsPercentEncodedPlaceholders) {
  FeedFixture fixture({.status = 204}, {});
  auto settings = fixture.settings();
  // Braces are written with upper-case and lower-case hex digits, as both spellings of an escape
  // are valid. The resulting path must equal the one that plain placeholders give.
  settings.feed_address = fixture.base() + "/feed/%7B%7Btarget%7D%7D/%7b%7barch%7d%7d/%7B%7Bcurrent_version%7D%7D";
  const auto run = fixture.run(settings, std::nullopt);
  ASSERT_TRUE(run.answer.has_value()) << run.answer.error();
  ASSERT_EQ(run.requests.size(), 1u);
  EXPECT_EQ(run.requests[0].path, "/feed/linux/" + std::string(feed_arch()) + "/1.0.0");
}

// Only installs need a key; the table above shows that a check without one still succeeds and
// reports "configured" as false.
TEST(DesktopUpdate, InstallWithoutKeyIsRefusedBeforeAnyRequest) {
  FeedFixture fixture({.body = release_json("1.2.0")}, {.body = kPackage});
  const auto run = fixture.run(fixture.settings(false), "1.2.0");
  ASSERT_FALSE(run.answer.has_value());
  EXPECT_EQ(run.answer.error(), kConfigureKeyText);
  EXPECT_TRUE(run.requests.empty());
  EXPECT_FALSE(run.installer_written);
}

TEST(DesktopUpdate, AStalledFeedEndsAtTheTimeOut) {
  FeedFixture fixture({.status = 204, .stall = std::chrono::milliseconds(5'000)}, {});
  auto settings = fixture.settings();
  settings.timeout = std::chrono::milliseconds(300);
  const auto started = std::chrono::steady_clock::now();
  const auto run = fixture.run(settings, std::nullopt);
  ASSERT_FALSE(run.answer.has_value());
  EXPECT_EQ(run.answer.error(), "The update server did not answer in time.");
  // The limit lies between the 300 ms time-out and the 5 s stall: wide enough for a slow machine,
  // yet a client that sat out the stall would fail.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4'000));
}

TEST(DesktopUpdate, AnUntrustedServerIsRefused) {
  FeedFixture fixture({.status = 204}, {});
  auto settings = fixture.settings();
  settings.trust_file.clear();  // the system's roots do not know the test authority
  const auto run = fixture.run(settings, std::nullopt);
  ASSERT_FALSE(run.answer.has_value());
  // Only the start of the message is compared; the rest carries the reason for the failed
  // connection.
  EXPECT_TRUE(run.answer.error().starts_with("Could not reach the update server: ")) << run.answer.error();
}

// A package signed with the key, then altered as each case says. Nothing
// may be written or started, and the process goes on.
struct Refusal {
  const char* name;
  std::function<void(std::string& package, std::string& signature, const SigningKey& other)> alter;
  std::string expected;
};

// The feed carries the whole signature file as one Base64 text, so an edit has to decode it,
// change it and encode it again. The argument itself is left alone.
std::string edit_signature_file(const std::string& signature, const std::function<void(std::string&)>& edit) {
  std::string file = testing::from_base64(signature);
  edit(file);
  return testing::to_base64(file);
}

// Replaces line `index` of a signature file by the Base64 of `edit`ed bytes.
void edit_line(std::string& file, size_t index, const std::function<void(std::string&)>& edit) {
  size_t start = 0;
  for (size_t i = 0; i < index; ++i) start = file.find('\n', start) + 1;
  const size_t end = file.find('\n', start);
  std::string bytes = testing::from_base64(file.substr(start, end - start));
  edit(bytes);
  file.replace(start, end - start, testing::to_base64(bytes));
}

TEST(DesktopUpdate, RefusesEveryPackageThatDoesNotVerify) {
  // Each case is built to fail at one particular step, which its message identifies. The flipped
  // byte is the "b" of "#!/bin/sh", which becomes "c" while the signature stays as it was.
  const std::vector<Refusal> refusals = {
      {"one flipped package byte", [](std::string& p, std::string&, const SigningKey&) { p[3] ^= 1; },
       "The update's signature does not match the package."},
      {"another key", [](std::string& p, std::string& s, const SigningKey& other) { s = other.sign(p); },
       "The update was signed with another key than the release signing key."},
      {"key id forged onto another key's signature",
       [](std::string& p, std::string& s, const SigningKey& other) {
         // The decoded signature line starts with two algorithm bytes, followed by the eight-byte
         // key id. This first pass only reads the id; its edited result is dropped.
         std::string own_id;
         edit_signature_file(s, [&](std::string& file) {
           edit_line(file, 1, [&](std::string& line) { own_id = line.substr(2, 8); });
         });
         // With the expected id copied in, the key id comparison passes and only the signature
         // check itself can refuse the package. That is why the message is not the one of the
         // "another key" case.
         s = edit_signature_file(other.sign(p), [&](std::string& file) {
           edit_line(file, 1, [&](std::string& line) { line.replace(2, 8, own_id); });
         });
       },
       "The update's signature does not match the package."},
      {"edited trusted comment",
       [](std::string&, std::string& s, const SigningKey&) {
         s = edit_signature_file(s, [](std::string& file) {
           // Both texts are 13 characters long, so only the content of the comment changes and not
           // the layout of the file.
           file.replace(file.find("release 1.2.0"), 13, "release 9.9.9");
         });
       },
       "The update signature's trusted comment was altered."},
      {"truncated signature file",
       [](std::string&, std::string& s, const SigningKey&) {
         // rfind is needed because "untrusted comment" on the first line also contains "trusted
         // comment"; a search from the front would cut there and leave almost nothing.
         s = edit_signature_file(s, [](std::string& file) { file.resize(file.rfind("trusted comment")); });
       },
       "The update signature is incomplete."},
      {"unknown algorithm",
       [](std::string&, std::string& s, const SigningKey&) {
         s = edit_signature_file(s, [](std::string& file) {
           edit_line(file, 1, [](std::string& line) { line[1] = 'X'; });
         });
       },
       "The update signature uses an unsupported algorithm."},
      {"not Base64", [](std::string&, std::string& s, const SigningKey&) { s = "not*base64"; },
       "The update signature is not valid Base64."},
  };
  const SigningKey other;
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    FeedFixture fixture({.body = release_json("1.2.0")}, {.body = kPackage});
    std::string package = kPackage;
    // Signed before the alteration, so a case that changes only the package leaves a signature
    // that no longer fits it.
    std::string signature = fixture.key().sign(package);
    r.alter(package, signature, other);
    fixture.package().body = package;
    // Built from a fresh template, because the fixture's own text already has its original
    // signature filled in.
    fixture.feed().body = fill(release_json("1.2.0"), fixture.base(), signature);
    const auto run = fixture.run(fixture.settings(), "1.2.0");
    ASSERT_FALSE(run.answer.has_value());
    EXPECT_EQ(run.answer.error(), r.expected);
    EXPECT_FALSE(run.installer_written);
    EXPECT_FALSE(run.ended);
    // Two requests show that the package was downloaded and then refused, rather than refused
    // early for some other reason.
    ASSERT_EQ(run.requests.size(), 2u);
    EXPECT_EQ(run.requests[1].accept, "application/octet-stream");
  }
}

// The test installer writes its session id and the target of its standard
// input into a marker, then ends.
std::string marker_installer(const std::filesystem::path& marker) {
  // Field 6 of the process's stat file is its session id; cutting at spaces relies on a process
  // name without any. The text goes to a ".part" file that is then renamed, so whoever sees the
  // marker finds it complete. The path stands in single quotes and must not contain one.
  return "#!/bin/sh\n"
         "sid=$(cut -d' ' -f6 /proc/$$/stat)\n"
         "printf '%s %s' \"$sid\" \"$(readlink /proc/$$/fd/0)\" > '" + marker.string() + ".part'\n"
         "mv '" + marker.string() + ".part' '" + marker.string() + "'\n";
}

std::string wait_for_file(const std::filesystem::path& file) {
  // The installer runs on its own after the call has returned, so its marker may appear later;
  // this waits up to five seconds.
  testing::eventually([&] { return std::filesystem::exists(file); }, std::chrono::seconds(5));
  return testing::read_file(file);
}

TEST(DesktopUpdate, InstallsAVerifiedPackageDetachedAndEndsTheProcess) {
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy signature" : "prehashed signature");
    TempDir out;
    const std::string package = marker_installer(out / "marker");
    FeedFixture fixture({.body = release_json("1.2.0")}, {.body = package});
    // The fixture signed with the default form, so the feed is filled again with the form this
    // round tests.
    fixture.feed().body = fill(release_json("1.2.0"), fixture.base(), fixture.key().sign(package, legacy));
    const auto settings = fixture.settings();
    const auto run = fixture.run(settings, "1.2.0");
    ASSERT_TRUE(run.answer.has_value()) << run.answer.error();
    EXPECT_FALSE(run.answer->has_value());  // the call stays unsettled
    EXPECT_TRUE(run.ended);

    const std::string marker = wait_for_file(out / "marker");
    const auto space = marker.find(' ');
    ASSERT_NE(space, std::string::npos) << marker;
    // A session id different from the test's own shows that the installer was put into another
    // session, and so is not tied to the one that started it.
    EXPECT_NE(std::stol(marker.substr(0, space)), static_cast<long>(getsid(0)));
    EXPECT_EQ(marker.substr(space + 1), "/dev/null");

    // One private folder holding the installer, both for the owner only.
    std::vector<std::filesystem::path> folders(
        std::filesystem::directory_iterator(settings.cache_folder / settings.updates_folder), {});
    ASSERT_EQ(folders.size(), 1u);
    using std::filesystem::perms;
    // Compared as a whole, so any bit for the group or for others fails the test, as would a
    // missing owner bit.
    EXPECT_EQ(std::filesystem::status(folders[0]).permissions(), perms::owner_all);
    std::vector<std::filesystem::path> files(std::filesystem::directory_iterator(folders[0]), {});
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(std::filesystem::status(files[0]).permissions(), perms::owner_all);
    EXPECT_EQ(testing::read_file(files[0]), package);
  }
}

namespace fs = std::filesystem;

// An account other than the one the tests run as (nobody, unless the tests
// run as nobody).
unsigned other_account() { return testing::this_account() == 65534 ? 65533 : 65534; }

// Every entry below `folder`, links not followed: a write through a
// planted link shows in the listing of the folder the link leads to.
std::set<std::string> listing(const fs::path& folder) {
  // Holds names relative to `folder`, not file contents. The paths are made relative by text
  // alone, which keeps links unresolved. An error ends the walk instead of throwing, leaving the
  // entries found so far.
  std::set<std::string> entries;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    entries.insert(it->path().lexically_relative(folder).string());
  return entries;
}

// Gives `path` to another account; only root may, so callers skip the
// case when this fails. (A user namespace gives an ordinary account no
// other account to give a folder to: it maps only its own.)
bool give_away(const fs::path& path) { return testing::give_to(path, other_account()); }

// A cache folder laid out so that another account could swap the
// installer between its writing and its start.
struct ForeignLayout {
  const char* name;
  // Lays out `cache`; `elsewhere` is a folder the other account controls.
  // False when this process cannot make the layout.
  std::function<bool(const fs::path& cache, const fs::path& elsewhere)> prepare;
  std::string at_fault;  // relative to the cache folder; empty: the cache folder
  // The words between the colon and the final full stop of the refusal message.
  std::string reason;
};

// Installs on `layout` and expects the install refused before anything is
// written; skips when this process cannot make the layout.
void expect_refused(const ForeignLayout& layout) {
  SCOPED_TRACE(layout.name);
  FeedFixture fixture({.body = release_json("1.2.0")}, {.body = kPackage});
  TempDir elsewhere;
  // Open to everyone, so the folder is usable by other accounts even when the next line cannot
  // change its owner. That result may be ignored: the link cases expect the refusal because of the
  // link, whoever owns its target.
  fs::permissions(elsewhere.path(), fs::perms::all);
  give_away(elsewhere.path());
  // A skip, like a fatal check, returns only from this helper. The calling loops must therefore
  // test for it themselves before going on to the next layout.
  if (!layout.prepare(fixture.cache(), elsewhere.path()))
    GTEST_SKIP() << layout.name << ": only root may give a folder to another account";
  // Taken after the layout is made, so its own folders and links do not count as changes.
  const auto cache_before = listing(fixture.cache());
  const auto elsewhere_before = listing(elsewhere.path());
  const auto run = fixture.run(fixture.settings(), "1.2.0");
  ASSERT_FALSE(run.answer.has_value());
  const fs::path folder = layout.at_fault.empty() ? fixture.cache() : fixture.cache() / layout.at_fault;
  EXPECT_EQ(run.answer.error(),
            "The update folder \"" + folder.string() + "\" is not private to this account: " + layout.reason + ".");
  EXPECT_FALSE(run.ended);
  // Nothing written, so nothing started.
  EXPECT_EQ(listing(fixture.cache()), cache_before);
  // A file written through a planted link would land here and not show in the listing of the cache
  // folder, so both are compared.
  EXPECT_EQ(listing(elsewhere.path()), elsewhere_before);
}

TEST(DesktopUpdate, RefusesAnUpdatesFolderThatIsNotPrivate) {
  const fs::path app = "com.quarnosolutions.orvex", updates = kUpdatesFolder;
  const std::vector<ForeignLayout> layouts = {
      {"updates folder planted as a link",
       [&](const fs::path& cache, const fs::path& elsewhere) {
         fs::create_directories(cache / app);
         fs::create_symlink(elsewhere, cache / updates);
         return true;
       },
       kUpdatesFolder, "it is a symbolic link"},
      {"updates folder planted as a link to a folder not made yet",
       [&](const fs::path& cache, const fs::path& elsewhere) {
         fs::create_directories(cache / app);
         // "later" is never created, so the link dangles. A test that follows links would find
         // nothing there and take the folder for one still to be made; the link itself has to be
         // noticed.
         fs::create_symlink(elsewhere / "later", cache / updates);
         return true;
       },
       kUpdatesFolder, "it is a symbolic link"},
      {"application folder planted as a link",
       [&](const fs::path& cache, const fs::path& elsewhere) {
         // With this folder in place the full updates path resolves through the link, yet the
         // message must name the application folder, the level at which the link sits.
         fs::create_directory(elsewhere / "updates");
         fs::create_symlink(elsewhere, cache / app);
         return true;
       },
       app, "it is a symbolic link"},
      {"updates folder writable by its group",
       [&](const fs::path& cache, const fs::path&) {
         fs::create_directories(cache / updates);
         // Set explicitly, because the mode of a newly created folder depends on the process's
         // umask.
         fs::permissions(cache / updates, fs::perms::owner_all | fs::perms::group_all);
         return true;
       },
       kUpdatesFolder, "other accounts may write to it"},
      {"application folder writable by everyone, as /tmp",
       [&](const fs::path& cache, const fs::path&) {
         fs::create_directories(cache / updates);
         // The sticky bit keeps others from removing entries they do not own but not from adding
         // new ones, so the folder is still refused.
         fs::permissions(cache / app, fs::perms::all | fs::perms::sticky_bit);
         return true;
       },
       app, "other accounts may write to it"},
      {"cache folder writable by its group",
       [&](const fs::path& cache, const fs::path&) {
         fs::permissions(cache, fs::perms::owner_all | fs::perms::group_all);
         return true;
       },
       "", "other accounts may write to it"},
  };
  for (const auto& layout : layouts) {
    expect_refused(layout);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(DesktopUpdate, RefusesAnUpdatesFolderOfAnotherAccount) {
  const std::vector<ForeignLayout> layouts = {
      {"updates folder of another account",
       [&](const fs::path& cache, const fs::path&) {
         fs::create_directories(cache / kUpdatesFolder);
         return give_away(cache / kUpdatesFolder);
       },
       kUpdatesFolder, "it belongs to another account"},
      {"cache folder of another account", [&](const fs::path& cache, const fs::path&) { return give_away(cache); },
       "", "it belongs to another account"},
  };
  for (const auto& layout : layouts) {
    expect_refused(layout);
    // Both layouts need the same right to give a folder away, so once one is skipped the other
    // would be too.
    if (::testing::Test::HasFatalFailure() || ::testing::Test::IsSkipped()) return;
  }
}

// Folders of this account's own, in other shapes than the program makes.
struct OwnLayout {
  const char* name;
  // Lays out what it needs and answers the cache folder to use.
  std::function<fs::path(const fs::path& scratch)> prepare;
  bool made_by_the_program = false;  // then each folder is the owner's alone
};

TEST(DesktopUpdate, InstallsIntoFoldersOfTheAccountsOwn) {
  const std::vector<OwnLayout> layouts = {
      {"no cache folder yet", [](const fs::path& scratch) { return scratch / "home" / ".cache"; }, true},
      {"cache folder a link to a private folder elsewhere",
       [](const fs::path& scratch) {
         fs::create_directory(scratch / "disk");
         fs::permissions(scratch / "disk", fs::perms::owner_all);
         // A link is accepted for the cache folder itself, provided it leads to a private folder,
         // whereas the folders below it are refused when they are links.
         fs::create_symlink(scratch / "disk", scratch / "cache");
         return scratch / "cache";
       }},
      {"folders others may read",
       [](const fs::path& scratch) {
         fs::create_directories(scratch / "cache" / kUpdatesFolder);
         // Mode 0755 at each level: others may list and enter the folders but not write, and
         // writing is what the refusals above are about.
         for (const auto& folder : {fs::path("cache"), fs::path("cache/com.quarnosolutions.orvex"),
                                    fs::path("cache") / kUpdatesFolder})
           fs::permissions(scratch / folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                 fs::perms::others_read | fs::perms::others_exec);
         return scratch / "cache";
       }},
  };
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    TempDir scratch;
    const std::string package = marker_installer(scratch / "marker");
    FeedFixture fixture({.body = release_json("1.2.0")}, {.body = package});
    fixture.feed().body = fill(release_json("1.2.0"), fixture.base(), fixture.key().sign(package));
    auto settings = fixture.settings();
    // Replaces the fixture's own cache folder; run looks for the installer below the folder in
    // these settings.
    settings.cache_folder = layout.prepare(scratch.path());
    const auto run = fixture.run(settings, "1.2.0");
    ASSERT_TRUE(run.answer.has_value()) << run.answer.error();
    EXPECT_TRUE(run.ended);
    EXPECT_FALSE(wait_for_file(scratch / "marker").empty());
    // The other layouts set their own modes, which an install need not tighten, so only folders
    // the program created are checked.
    if (!layout.made_by_the_program) continue;
    // The empty path stands for the cache folder itself, so all three levels are checked.
    for (const auto& folder : {fs::path(), fs::path("com.quarnosolutions.orvex"), fs::path(kUpdatesFolder)}) {
      EXPECT_EQ(fs::status(settings.cache_folder / folder).permissions(), fs::perms::owner_all) << folder;
    }
  }
}

TEST(DesktopUpdate, AnInstallerThatCannotStartLeavesNothingBehind) {
  // Not an executable format: the start fails and its folder goes again.
  const std::string package = "\x7f" "ELF but not really";
  // The fixture signs this package correctly, so it passes verification and the failure can only
  // come later. The literal above is split after "\x7f" because the "E" would otherwise be read as
  // another hex digit.
  FeedFixture fixture({.body = release_json("1.2.0")}, {.body = package});
  const auto run = fixture.run(fixture.settings(), "1.2.0");
  ASSERT_FALSE(run.answer.has_value());
  EXPECT_TRUE(run.answer.error().starts_with("The update installer could not be started: ")) << run.answer.error();
  EXPECT_FALSE(run.ended);
  // Folders above may remain: run counts an empty updates folder as nothing written, so this asks
  // only that the private folder and the installer in it are gone.
  EXPECT_FALSE(run.installer_written);
}

}  // namespace
}  // namespace orvex::updates
