// A TCP listener on a fresh port of 127.0.0.1, for a browser to come back
// to (Google sign-in's redirect) or for the desktop shell's page to read
// large answers from, and the connections it accepts.
//
// Nothing here blocks past the deadline it is given: the listener answers
// at once whether a connection waits, and each read or write on a
// connection waits at most until its deadline. Listener and connections
// are closed by their destructors on every path.
//
// One implementation per platform sits beside this header
// (loopback_listener_linux.cpp here). Thread safety: each object belongs
// to one thread at a time.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/descriptor.h"

namespace orvex::platform {

// Why a listener could not be started.
struct ListenError {
  // No socket could be made, bound to 127.0.0.1 or set listening.
  bool address_refused = false;
  // The operating system's message.
  std::string message;
};

// One accepted connection.
class LoopbackConnection {
 public:
  using Clock = std::chrono::steady_clock;

  // The bytes up to and including the first line feed, at most `limit` in
  // all; the end of input also ends the line. Nothing when reading fails
  // or the line is not complete by the deadline.
  std::optional<std::string> read_line(size_t limit, Clock::time_point deadline);

  // The bytes up to and including the first `end` (a request's head ends
  // with an empty line), at most `limit` in all; nothing when reading
  // fails, the input ends first or the deadline passes. What follows `end`
  // in the same read is dropped.
  std::optional<std::string> read_until(std::string_view end, size_t limit, Clock::time_point deadline);

  // Writes all of `bytes`; false when writing fails or does not end by the
  // deadline.
  bool write(std::string_view bytes, Clock::time_point deadline);

  // Writes `answer`, half-closes, and reads what the peer still sends
  // until it closes too or the deadline passes: a socket closed with
  // unread bytes makes the system reset the connection, and a browser
  // would show an error instead of the answer. Failures are ignored.
  void answer_and_close(std::string_view answer, Clock::time_point deadline);

  // Whose socket the other end is: this process's own account (its
  // effective user), another account, or unknown (the system cannot tell,
  // or the peer's socket is already closed). Any account of the computer
  // may connect to 127.0.0.1; a server meant for this account's own
  // programs turns the others away before reading anything. Asks the
  // operating system once, without waiting for the peer.
  enum class PeerAccount { this_account, another_account, unknown };
  PeerAccount peer_account() const;

 private:
  friend class LoopbackListener;
  explicit LoopbackConnection(Descriptor fd) : fd_(std::move(fd)) {}
  Descriptor fd_;
};

class LoopbackListener {
 public:
  static std::expected<LoopbackListener, ListenError> open();

  int port() const { return port_; }

  // What a call to `accept` found.
  enum class Waiting { connection, none, failed };
  // A waiting connection, or none yet (also after a pending connection's
  // own error, which is no reason to stop listening), or failed.
  Waiting accept(std::optional<LoopbackConnection>& connection);
  // Waits until a connection may be waiting or the deadline passes; false
  // when the wait itself failed.
  bool wait(std::chrono::steady_clock::time_point deadline) const;

 private:
  LoopbackListener(Descriptor fd, int port) : fd_(std::move(fd)), port_(port) {}
  Descriptor fd_;
  int port_ = 0;
};

}  // namespace orvex::platform
