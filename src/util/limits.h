// Sizes that the page refuses before sending and the service refuses on
// arrival. The page and its development relay hold the same numbers in
// web/src/lib/api/limits.mjs; tests/limits_agree_test.cpp checks that the two
// agree, so a change is made on both sides together.
#pragma once

#include <cstddef>

#include "util/base64.h"

namespace orvex::limits {

// The largest backup file (50 MiB), and the length of its Base64 text.
inline constexpr size_t kBackupByteLimit = 52'428'800;
inline constexpr size_t kBackupTextLimit = base64::encoded_length(kBackupByteLimit);

// The most product rows one import carries.
inline constexpr size_t kImportRowLimit = 5'000;

// The largest request the console bridge reads (70 MiB).
inline constexpr size_t MAX_REQUEST_BYTES = 73'400'320;

// What a restore request holds besides its Base64 text: the command, the
// session token, the member names and the JSON around them, with room to
// spare for white space a caller may add.
inline constexpr size_t kRestoreEnvelopeRoom = 4'096;

static_assert(MAX_REQUEST_BYTES >= kBackupTextLimit + kRestoreEnvelopeRoom,
              "a restore of the largest backup must fit in one request");

}  // namespace orvex::limits
