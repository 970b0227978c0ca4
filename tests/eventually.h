// The tests' one way of waiting for something another thread or process
// does: a condition asked again and again until it holds or a deadline has
// passed. Never a fixed sleep in its place.
#pragma once

#include <chrono>
#include <thread>

namespace orvex::testing {

// Calls `done` until it holds or `timeout` has passed; whether it held.
template <class Done>
bool eventually(Done done, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

}  // namespace orvex::testing
