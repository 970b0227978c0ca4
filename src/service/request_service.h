// The request service: the one entry point of every request, in both
// programs.
//
// `handle_request` opens the workspace database for the request, checks the
// session, lets only the owner export, restore or save the warehouse
// profile, runs the command's handler and closes the connection again on
// every path. It keeps nothing between calls; concurrent calls meet only in
// the database, whose locking keeps them apart. It blocks the calling
// thread for the whole request.
#pragma once

#include "contract/request.h"
#include "contract/request_result.h"

namespace orvex::service {

RequestResult handle_request(contract::Request request);

}  // namespace orvex::service
