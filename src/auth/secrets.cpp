/*
 * Forwards token creation and hashing to the shared token helpers.
 */
#include "auth/secrets.h"

#include "util/tokens.h"

namespace orvex::auth {

std::string new_random_token() { return tokens::new_random_token(); }

std::string hash_token(std::string_view text) { return tokens::url_sha256(text); }

}  // namespace orvex::auth
