// The request service: the one entry point of every request, in both
// programs.
//
// `handle_request` opens the workspace database for the request, checks the
// session, lets only the owner export, restore or save the warehouse
// profile, runs the command's handler and closes the connection again on
// every path. It keeps nothing between calls; concurrent calls meet only in
// the database, whose locking keeps them apart. It blocks the calling
// thread for the whole request.
//
// `handle_request_text` runs the same request through the same frame and
// answers the JSON text of the value that `handle_request` would answer,
// byte for byte as its compact dump. The snapshot and the backup export are
// written straight to text without a value tree, so a console answer of
// tens of megabytes is held in memory about once.
#pragma once

#include <string>

#include "contract/request.h"
#include "contract/request_result.h"

namespace orvex::service {

// The JSON text of an answer: `head`, `body` and `tail` joined. A large
// text that a handler hands over (the backup's Base64) becomes the body as
// it is, so framing it never copies it; every other answer is all body.
struct AnswerText {
  std::string head;
  std::string body;
  std::string tail;
};

RequestResult handle_request(contract::Request request);

Result<AnswerText> handle_request_text(contract::Request request);

}  // namespace orvex::service
