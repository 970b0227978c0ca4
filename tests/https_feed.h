// A small HTTPS server on 127.0.0.1 for tests of the update client and the
// account service client: its certificate authority and certificate are
// made with the `openssl` tool when the server starts (a second, unrelated
// authority on request), and every answer comes from a handler the test
// gives. Requests are served one at a time on the server's own thread; the
// server records each request's method, path, Accept and Content-Type
// headers and body.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"

namespace orvex::testing {

// The defaults make an empty 200 reply that is sent at once, so a handler fills in only what its
// test needs.
struct FeedAnswer {
  int status = 200;
  std::string body;
  // Copied as it stands between the server's own headers and the blank line, so each header must
  // bring its own line ending.
  std::string extra_headers;  // "Location: ...\r\n"
  std::chrono::milliseconds stall{0};  // wait before answering
};

// A header the client did not send is an empty string here.
struct FeedRequest {
  std::string method;
  std::string path;
  std::string accept;
  std::string content_type;
  std::string body;
};

// Which authority signs the server's certificate.
enum class FeedAuthority { shared, other };

// The constructor returns with the socket already listening, so a client may connect at once. From
// then on serve(), answer() and respond() run on thread_, the handler too; what they share with
// the test's thread, requests_ and stopping_, is guarded by mutex_.
class HttpsFeed {
 public:
  using Handler = std::function<FeedAnswer(const std::string& path)>;
  using RequestHandler = std::function<FeedAnswer(const FeedRequest& request)>;

  // Wraps a handler that cares only for the path, so that the rest of the class deals with one
  // kind.
  explicit HttpsFeed(Handler handler)
      : HttpsFeed(RequestHandler([handler = std::move(handler)](const FeedRequest& r) { return handler(r.path); })) {}

  // A setup step that fails here ends the whole test process instead of leaving a server that
  // cannot answer.
  explicit HttpsFeed(RequestHandler handler, FeedAuthority authority = FeedAuthority::shared)
      : handler_(std::move(handler)), dir_(authority == FeedAuthority::shared ? certificates() : other_certificates()) {
    context_ = SSL_CTX_new(TLS_server_method());
    if (!context_ || SSL_CTX_use_certificate_chain_file(context_, (dir_ / "server.pem").c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context_, (dir_ / "server.key").c_str(), SSL_FILETYPE_PEM) != 1)
      std::abort();
    // Closing on exec keeps the socket out of the programs a test starts, which matters where a
    // test lists a child's open descriptors.
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 16) != 0)
      std::abort();
    // The address was bound with port 0, which lets the system choose a free port; getsockname
    // tells which one it was.
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, because serve() needs the context and the listening socket.
    thread_ = std::thread([this] { serve(); });
  }

  // The order matters: the flag is set under the lock so that a stalled reply cannot miss it, the
  // shutdown makes a waiting accept4 return, and only after the join are the socket and the
  // context released, as the thread uses both until then.
  ~HttpsFeed() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
    SSL_CTX_free(context_);
  }

  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
  // The authority's certificate, the trust file of the client.
  std::string trust_file() const { return (dir_ / "ca.pem").string(); }
  const std::filesystem::path& folder() const { return dir_.path(); }

  std::vector<FeedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  // Made once per test process and shared by every server.
  static const TempDir& certificates() {
    static const TempDir dir;
    // The comma expression runs the tool for its effect and gives true. As a local static it runs
    // on the first call only.
    static const bool made = (make_certificates(dir.path().string()), true);
    (void)made;
    return dir;
  }

  // Its own statics give it a folder and an authority apart from those of certificates(), so a
  // client that trusts the shared ca.pem refuses this server.
  static const TempDir& other_certificates() {
    static const TempDir dir;
    static const bool made = (make_certificates(dir.path().string()), true);
    (void)made;
    return dir;
  }

  static void make_certificates(const std::string& d) {
    const std::string script =
        "cd '" + d + "' && printf 'subjectAltName=IP:127.0.0.1\\n' > san.ext && "
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem "
        "-days 1 -subj '/CN=Orvex test authority' && "
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr "
        "-subj '/CN=127.0.0.1' && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 1 "
        "-extfile san.ext";
    if (std::system(("(" + script + ") >/dev/null 2>&1").c_str()) != 0) std::abort();
  }

  void serve() {
    for (;;) {
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      {
        std::lock_guard lock(mutex_);
        // A connection accepted after the destructor set the flag is closed without an answer.
        if (stopping_) {
          close(client);
          return;
        }
      }
      answer(client);
      close(client);
    }
  }

  // Handles one request per connection. If the handshake fails, as with a client that does not
  // trust the authority, head stays empty and nothing is recorded.
  void answer(int client) {
    SSL* tls = SSL_new(context_);
    SSL_set_fd(tls, client);
    std::string head;
    if (SSL_accept(tls) == 1) {
      char buffer[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        const int n = SSL_read(tls, buffer, sizeof buffer);
        if (n <= 0) break;
        head.append(buffer, static_cast<size_t>(n));
      }
    }
    if (const size_t end = head.find("\r\n\r\n"); end != std::string::npos) {
      // The last read may have gone past the headers, so what follows the blank line is already
      // the start of the body.
      std::string body = head.substr(end + 4);
      head.resize(end + 4);
      const size_t wanted = content_length(head);
      char buffer[4096];
      while (body.size() < wanted) {
        const int n = SSL_read(tls, buffer, sizeof buffer);
        // If the client stops early, the part that arrived is still passed on.
        if (n <= 0) break;
        body.append(buffer, static_cast<size_t>(n));
      }
      respond(tls, head, std::move(body));
    }
    SSL_shutdown(tls);
    SSL_free(tls);
  }

  static std::string header(const std::string& head, const std::string& name) {
    // Tries the name as given and in lower case, at the start of a line only. For "GET /
    // HTTP/1.1\r\nAccept: x\r\n" the match is at 14 and 10 long, and the next line end is at 25,
    // so the value has 25 - 14 - 10 = 1 character.
    for (const std::string& spelled : {"\r\n" + name + ": ", "\r\n" + lower(name) + ": "})
      if (const size_t at = head.find(spelled); at != std::string::npos)
        return head.substr(at + spelled.size(), head.find("\r\n", at + 2) - at - spelled.size());
    return {};
  }

  static std::string lower(std::string s) {
    // The cast is needed because tolower is undefined for negative values, which a plain char can
    // have.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }

  static size_t content_length(const std::string& head) {
    const std::string length = header(head, "Content-Length");
    return length.empty() ? 0 : std::stoul(length);
  }

  void respond(SSL* tls, const std::string& head, std::string body) {
    FeedRequest request;
    const size_t space = head.find(' ');
    request.method = head.substr(0, space);
    // The target lies between the first two spaces and keeps its query: "GET /a?b HTTP/1.1" has
    // them at 3 and 8, which gives the 4 characters "/a?b".
    request.path = head.substr(space + 1, head.find(' ', space + 1) - space - 1);
    request.accept = header(head, "Accept");
    request.content_type = header(head, "Content-Type");
    request.body = std::move(body);
    {
      std::lock_guard lock(mutex_);
      // Recorded before the handler runs, so a client that has its reply finds its request in
      // requests(). The lock is released first, so a handler may call requests() itself.
      requests_.push_back(request);
    }
    const FeedAnswer reply = handler_(request);
    if (reply.stall.count() > 0) {
      std::unique_lock lock(mutex_);
      // The lock is free during the wait, so requests() does not block, and the destructor can end
      // a long stall early; the client then gets no reply.
      wake_.wait_for(lock, reply.stall, [this] { return stopping_; });
      if (stopping_) return;
    }
    const std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Whatever\r\nContent-Length: " +
                            std::to_string(reply.body.size()) + "\r\nConnection: close\r\n" + reply.extra_headers +
                            "\r\n" + reply.body;
    size_t sent = 0;
    while (sent < out.size()) {
      // SSL_write takes its length as an int, so a large body goes out in pieces of at most 1 MiB.
      const int n = SSL_write(tls, out.data() + sent, static_cast<int>(std::min<size_t>(out.size() - sent, 1 << 20)));
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }

  RequestHandler handler_;
  const TempDir& dir_;
  SSL_CTX* context_ = nullptr;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::vector<FeedRequest> requests_;
};

}  // namespace orvex::testing
