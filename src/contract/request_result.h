// What every request handler answers: one JSON value on success (null for
// commands that change data and return nothing), or one message text.
#pragma once

#include <nlohmann/json.hpp>

#include "util/result.h"

namespace orvex {

using RequestResult = Result<nlohmann::json>;

}  // namespace orvex
