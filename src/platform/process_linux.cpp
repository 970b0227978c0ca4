#include "platform/process.h"

#include <unistd.h>

namespace orvex::platform {

int64_t process_id() { return ::getpid(); }

}  // namespace orvex::platform
