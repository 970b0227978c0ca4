#include "shell/window/answer_digest.h"

#include <gtest/gtest.h>

#include <string>

namespace orvex::shell {
namespace {

// The bytes 0, 1, … 250, 0, 1, … of the given length: blocks that differ
// from each other, so that a digest of blocks in the wrong order or cut at
// the wrong place differs too.
std::string counted_bytes(std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t at = 0; at < length; ++at) bytes[at] = static_cast<char>(at % 251);
  return bytes;
}

// The same bytes and digests as the page's test of its answer digest
// (web/src/lib/snapshot/snapshotAnswer.test.ts): a digest the shell tells
// equals the one the page works out for the same answer.
TEST(AnswerDigest, IsThePagesDigestAtTheBlockEdges) {
  struct Case {
    const char* what;
    std::size_t length;
    const char* digest;
  };
  const Case cases[] = {
      {"empty text", 0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"one byte", 1, "1406e05881e299367766d313e26c05564ec91bf721d31726bd6e46e60689539a"},
      {"exactly one block", kAnswerDigestBlock, "90df369a7383e1c6da72aa68c8f7fb6ab1ba311fad0f8bae602fee725c9f6596"},
      {"one block and one byte", kAnswerDigestBlock + 1,
       "3336dada1bbe58325af57f934fcdaf9f6e4b1ef05272dde5e177725364006842"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(answer_digest(counted_bytes(c.length)), c.digest);
  }
}

}  // namespace
}  // namespace orvex::shell
