/*
 * Closes the held descriptor and gives up its number even when closing fails.
 */
#include "platform/descriptor.h"

#include "platform/file_calls.h"

namespace orvex::platform {

void Descriptor::reset(int fd) noexcept {
  if (fd_ >= 0) file_calls().close(fd_);
  fd_ = fd;
}

int Descriptor::close() noexcept { return file_calls().close(std::exchange(fd_, -1)); }

}  // namespace orvex::platform
