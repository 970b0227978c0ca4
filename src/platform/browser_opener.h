// Opening an address in the person's default web browser.
//
// On Linux this is `xdg-open` with the address as its one argument,
// started without a shell, its standard streams on the null device and
// none of our other descriptors (the console bridge's answer pipe above
// all). It is never waited for, since it may run the browser in the
// foreground: the caller polls `failed` while it waits for the browser to
// come back, and the object reaps the process, also when it outlives the
// object. One implementation per platform beside this header
// (browser_opener_linux.cpp). Use one object from one thread.
#pragma once

#include <sys/types.h>

#include <string>

#include "util/result.h"

namespace orvex::platform {

class BrowserLaunch {
 public:
  // Starts the opener; fails when it cannot be started.
  static Result<BrowserLaunch> open(const std::string& address);

  BrowserLaunch(BrowserLaunch&& other) noexcept;
  BrowserLaunch& operator=(BrowserLaunch&&) = delete;
  ~BrowserLaunch();

  // True once the opener has ended with a failure (headless machines fail
  // at once). Never blocks.
  bool failed();

 private:
  explicit BrowserLaunch(pid_t child) : child_(child) {}
  pid_t child_ = -1;  // -1 once reaped
  bool failed_ = false;
};

}  // namespace orvex::platform
