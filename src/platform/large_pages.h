// A hint that a large buffer about to be filled should be backed by large
// memory pages.
//
// Filling tens of megabytes of fresh memory costs one page fault per 4 KiB
// page, and on virtual machines each fault is dear: reading a 51 MB request
// spent more time in faults than in reading. With large pages (2 MiB on
// x86-64) the same buffer takes a few dozen. The hint changes no contents
// and may be refused; callers go on either way. Thread-safe.
#pragma once

#include <cstddef>

namespace orvex::platform {

// Asks that the whole pages inside [data, data + size) be large pages.
// Buffers smaller than a large page are left alone.
void advise_large_pages(void* data, std::size_t size);

}  // namespace orvex::platform
