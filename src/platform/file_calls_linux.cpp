#include "platform/file_calls.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace orvex::platform {
namespace {

const FileCalls kLibc{
    .open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    .openat = [](int folder, const char* name, int flags, mode_t mode) { return ::openat(folder, name, flags, mode); },
    .read = ::read,
    .write = ::write,
    .fsync = ::fsync,
    .fchmod = ::fchmod,
    .fstat = ::fstat,
    .mkdirat = ::mkdirat,
    .renameat2 = ::renameat2,
    .linkat = ::linkat,
    .unlinkat = ::unlinkat,
    .close = ::close,
};

thread_local const FileCalls* in_force = &kLibc;

}  // namespace

const FileCalls& libc_file_calls() { return kLibc; }

const FileCalls& file_calls() { return *in_force; }

FileCallsInForce::FileCallsInForce(const FileCalls& calls) : earlier_(in_force) { in_force = &calls; }

FileCallsInForce::~FileCallsInForce() { in_force = earlier_; }

}  // namespace orvex::platform
