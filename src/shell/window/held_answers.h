// Large answers held for the page, and the loopback socket from which the
// page reads them.
//
// An answer of tens of megabytes (a workspace snapshot) is not passed
// through the script message channel, whose reply is converted and copied
// character by character, nor through a custom scheme, whose response
// WebKit carries to the web process 8 KB and one main-loop turn at a time.
// It is held under a random one-time name, and the page reads it as a
// WebSocket of 127.0.0.1: WebKit's network process reads the socket in
// large pieces and hands each message of 1 MiB to the page whole.
// The answer's end is a normal close; anything else is a broken answer.
//
// A connection is served only when it carries the page's origin and the listener's own host and asks
// for a held name: each answer is sent once and then forgotten, "?drop"
// after the name forgets it unsent, a new page forgets them all, and past
// a small number the oldest is forgotten. A connection the system shows
// to be another account's is closed before anything is read from it, so
// that one which sends nothing cannot keep the page waiting. Other refusals are plain HTTP
// statuses (403 for a foreign origin or host, 404 for a name not held, 400
// for anything but a WebSocket request).
//
// Thread safety: every member may be called from any thread; the socket is
// served on a thread of its own, one connection at a time.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace orvex::shell {

// What a request head asks for: a held name, to be sent or dropped.
struct AnswerRequest {
  std::string name;
  bool drop = false;
  std::string websocket_key;  // empty for a drop
};

// Reads the head of one request (its lines up to the empty one) against
// the listener's `host` ("127.0.0.1:<port>") and the page's `origin`.
// Failure: the status line of the refusal, as "403 Forbidden".
std::expected<AnswerRequest, std::string> read_answer_request(std::string_view head, std::string_view host,
                                                              std::string_view origin);

// The Sec-WebSocket-Accept value for a client's key (RFC 6455, 4.2.2).
std::string websocket_accept(std::string_view key);

class HeldAnswers {
 public:
  // Listens on a fresh port of 127.0.0.1 for pages of `origin`; nothing
  // when no port could be had.
  static std::unique_ptr<HeldAnswers> start(std::string origin);
  ~HeldAnswers();

  // "ws://127.0.0.1:<port>", for the page's connect-src.
  std::string source() const;
  // Holds `text` and gives the address from which the page reads it once,
  // or nothing when no name could be drawn.
  std::string hold(std::string text);
  // A new page: the old page's answers are never read.
  void forget_all();

  struct State;

 private:
  explicit HeldAnswers(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace orvex::shell
