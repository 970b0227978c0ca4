#include "main/remembered_session.h"

#include <optional>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>
#include <sodium.h>

#include "service/request_service.h"
#include "storage/database.h"
#include "util/text.h"

namespace orvex::desktop {
namespace {

namespace c = contract;
using shell::StoreFailure;

enum class Kind { auth_me, auth_logout, auth_other, restore_backup, other };

Kind kind_of(const c::Request& request) {
  if (const auto* auth = std::get_if<c::Auth>(&request.command)) {
    if (std::holds_alternative<c::Me>(auth->auth)) return Kind::auth_me;
    if (std::holds_alternative<c::Logout>(auth->auth)) return Kind::auth_logout;
    return Kind::auth_other;
  }
  if (std::holds_alternative<c::RestoreBackup>(request.command)) return Kind::restore_backup;
  return Kind::other;
}

std::string joined(service::AnswerText answer) {
  if (answer.head.empty() && answer.tail.empty()) return std::move(answer.body);
  answer.head.reserve(answer.head.size() + answer.body.size() + answer.tail.size());
  answer.head += answer.body;
  answer.head += answer.tail;
  return std::move(answer.head);
}

// Restores the remembered token into a `me` request that carries none.
Status restore_session(c::Request& request, shell::CredentialStore& store, std::string_view account) {
  auto entry = store.open(kSessionService, account);
  if (!entry) return fail(entry.error().description);
  auto secret = (*entry)->read_secret();
  if (secret) {
    request.session = std::move(*secret);
    return {};
  }
  if (secret.error().kind == StoreFailure::Kind::no_entry) return {};
  return fail("Unable to restore the workspace session: " + secret.error().description);
}

Status remember_token(const std::string& token, shell::CredentialStore& store, std::string_view account) {
  auto entry = store.open(kSessionService, account);
  if (!entry) return fail(entry.error().description);
  if (auto written = (*entry)->write_secret(token); !written)
    return fail("Unable to remember this sign-in: " + written.error().description);
  return {};
}

// After a logout or restore: forgets the entry when it holds exactly the
// session the request carried; another session's entry stays.
Status forget_session(const std::optional<std::string>& session, shell::CredentialStore& store,
                      std::string_view account) {
  auto entry = store.open(kSessionService, account);
  if (!entry) return fail(entry.error().description);
  auto secret = (*entry)->read_secret();
  if (!secret) {
    if (secret.error().kind == StoreFailure::Kind::no_entry) return {};
    return fail(secret.error().description);
  }
  if (!session || *secret != *session) return {};
  if (auto deleted = (*entry)->delete_entry(); !deleted) return fail(deleted.error().description);
  return {};
}

// A sign-in whose token could not be remembered leaves the page signed
// out; its fresh session is ended so that no unused session stays behind.
void end_session(const std::string& token) {
  (void)service::handle_request(c::Request{.command = c::Auth{.auth = c::Logout{}}, .session = token});
}

std::string written(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Sign-in answers are small: they are read as a value so that their
// `token` member can be seen and set.
Result<std::string> run_auth(c::Request request, Kind kind, shell::CredentialStore& store,
                             std::string_view account) {
  const std::optional<std::string> session = request.session;
  auto answer = service::handle_request(std::move(request));
  if (!answer) return fail(answer.error());
  nlohmann::json& value = *answer;
  if (value.is_object()) {
    if (auto token = value.find("token"); token != value.end() && token->is_string()) {
      const std::string handed_out = token->get<std::string>();
      if (auto remembered = remember_token(handed_out, store, account); !remembered) {
        end_session(handed_out);
        return fail(remembered.error());
      }
      return written(value);
    }
  }
  if (kind == Kind::auth_me) {
    if (value.is_object()) value["token"] = session ? nlohmann::json(*session) : nlohmann::json(nullptr);
  } else if (kind == Kind::auth_logout) {
    if (auto forgotten = forget_session(session, store, account); !forgotten) return fail(forgotten.error());
  }
  return written(value);
}

}  // namespace

std::string session_account(const std::filesystem::path& database_path) {
  const std::string text = text::to_valid_utf8(database_path.native());
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

Result<std::string> run_inventory_request(c::Request request, shell::CredentialStore& store) {
  auto path = storage::database_path();
  if (!path) return fail(path.error());
  const std::string account = session_account(*path);
  const Kind kind = kind_of(request);

  if (kind == Kind::auth_me && !request.session)
    if (auto restored = restore_session(request, store, account); !restored) return fail(restored.error());

  if (kind == Kind::auth_me || kind == Kind::auth_logout || kind == Kind::auth_other)
    return run_auth(std::move(request), kind, store, account);

  // The other answers carry no `token` member (none of their records has
  // one), and the snapshot and backup can be tens of megabytes: they go out
  // as the service writes them.
  const std::optional<std::string> session = request.session;
  auto answer = service::handle_request_text(std::move(request));
  if (!answer) return fail(answer.error());
  if (kind == Kind::restore_backup)
    if (auto forgotten = forget_session(session, store, account); !forgotten) return fail(forgotten.error());
  return joined(std::move(*answer));
}

}  // namespace orvex::desktop
