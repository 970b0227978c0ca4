// The digest of a command's answer, one rule for the shell and the page:
// the SHA-256 of the list of the SHA-256s of the answer's bytes in blocks
// of kAnswerDigestBlock (the last block may be shorter; an empty answer has
// none), in lowercase hexadecimal. The shell tells it with a held answer's
// address; the page works it out for every answer it reads (a block at a
// time as the bytes arrive, as WebCrypto cannot hash a stream; see
// web/src/lib/snapshot/snapshotAnswer.ts, AnswerDigest, whose block size is
// the same number) and leaves a held answer whose told digest equals the
// one it shows unread. Both sides test the same bytes against the same
// digests.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvex::shell {

inline constexpr std::size_t kAnswerDigestBlock = 64 * 1024;

std::string answer_digest(std::string_view text);

}  // namespace orvex::shell
