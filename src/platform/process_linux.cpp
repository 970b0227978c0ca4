/*
 * Thin wrappers over getpid and _exit, which skips atexit handlers and stdio flushing.
 */
#include "platform/process.h"

#include <unistd.h>

namespace orvex::platform {

int64_t process_id() { return ::getpid(); }

void end_process_now(int status) { ::_exit(status); }

}  // namespace orvex::platform
