/*
 * Accepts TCP connections and gives each a session that reads a request, passes it to App and
 * writes the reply, repeating while keep-alive holds. The header is read alone first, because the
 * route decides whether the body is gathered in memory or spooled to a file. A websocket upgrade
 * instead moves the socket out of the session. Callbacks run one at a time on the thread that
 * calls run, so sessions need no locks, but a slow handler delays every connection. listen queues
 * the first accept, and the loop goes on until stop or a signal ends it.
 */
#include <boost/asio/signal_set.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <limits>
#include <thread>

#include "core/app.h"
#include "core/server.h"
#include "core/ws_session.h"

namespace bvx {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Converts all but the body, which each caller attaches in its own form: as a string or as a spool
// path.
template <class Body>
Request to_request(const http::request<Body>& msg, const std::string& remote_ip) {
  Request r;
  r.method = std::string(msg.method_string());
  r.target = std::string(msg.target());
  // The target is cut at the first '?' before decoding, so a question mark sent as %3F stays in
  // the path and doesn't start the query.
  auto q = r.target.find('?');
  r.path = url_decode(r.target.substr(0, q), false);
  if (q != std::string::npos) r.query = parse_query(r.target.substr(q + 1));
  for (const auto& field : msg) {
    std::string name(field.name_string());
    auto [it, inserted] = r.headers.emplace(name, std::string(field.value()));
    // A repeated header is folded into the first: Accept values a and b become "a, b". Cookies
    // join with a semicolon, the separator used inside a Cookie header.
    if (!inserted) it->second += (name == "Cookie" || name == "cookie" ? "; " : ", ") + std::string(field.value());
  }
  r.remote_ip = remote_ip;
  return r;
}

http::response<http::string_body> to_message(Response&& resp, unsigned version, bool keep_alive, bool head) {
  http::response<http::string_body> res{static_cast<http::status>(resp.status), version};
  if (!resp.content_type.empty()) res.set(http::field::content_type, resp.content_type);
  // insert keeps headers of the same name side by side, where set would leave only the last of
  // several Set-Cookie lines.
  for (auto& [name, value] : resp.headers) res.insert(name, value);
  res.keep_alive(keep_alive);
  if (resp.status == 204 || resp.status == 304) {
    resp.body.clear();
  }
  if (head) {
    // A HEAD reply announces the length of the body it leaves out.
    res.content_length(resp.body.size());
  } else {
    res.body() = std::move(resp.body);
    if (resp.status != 204 && resp.status != 304) res.prepare_payload();
  }
  return res;
}

// Each pending operation holds a shared_ptr to the session, which is destroyed when the last
// callback is gone. It must therefore be created with make_shared.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket&& socket, App& app) : stream_(std::move(socket)), app_(app) {
    beast::error_code ec;
    auto ep = stream_.socket().remote_endpoint(ec);
    // If the peer has already left, the lookup fails and the address stays empty.
    if (!ec) remote_ip_ = ep.address().to_string();
  }

  // Covers sessions dropped with the event loop, when no callback is left to remove a partial
  // upload.
  ~HttpSession() { discard_spool(); }

  // Separate from the constructor because shared_from_this works only once a shared_ptr owns the
  // object.
  void start() { read(); }

 private:
  void read() {
    // A parser serves one message, so every request gets a new one. buffer_ is kept, since it may
    // already hold the start of the next request.
    header_parser_.emplace();
    header_parser_->header_limit(32 * 1024);
    // The body limit is decided once the request line is known, so the header is read without one (the
    // parser would otherwise hold a declared length against its default). Not boost::none: this Beast
    // compares a length with an empty limit as larger.
    header_parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
    // Also bounds how long an idle keep-alive connection may wait; the expiry arrives as a timeout
    // and closes it.
    stream_.expires_after(std::chrono::seconds(60));
    http::async_read_header(stream_, buffer_, *header_parser_,
                            [self = shared_from_this()](beast::error_code ec, size_t) { self->on_header(ec); });
  }

  // True when the error only means that the peer went away.
  static bool peer_gone(beast::error_code ec) {
    return ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::operation_aborted ||
           ec == asio::error::connection_reset || ec == asio::error::eof;
  }

  void on_header(beast::error_code ec) {
    if (peer_gone(ec)) return close();
    if (ec == http::error::header_limit) return fail_and_close(431, "Request headers too large");
    if (ec) {
      // All of Beast's HTTP errors share one category, so this matches any parse failure and not
      // just a bad target. Other errors come from the socket and get no answer.
      if (ec.category() == http::make_error_code(http::error::bad_target).category()) {
        return fail_and_close(400, "Malformed HTTP request");
      }
      return close();
    }
    const auto& head = header_parser_->get();
    std::string target(head.target());
    // The route is looked up by method and decoded path, without the query string.
    auto spooling = app_.router().spooling(std::string(head.method_string()),
                                           url_decode(target.substr(0, target.find('?')), false));
    if (spooling) return read_spooled(*spooling);
    // Picture uploads may be larger than other bodies; the JSON limit is applied after the headers are known.
    const size_t limit = std::max(app_.settings().body_limit, app_.settings().picture_limit + (64u << 10));
    // The parser checks a declared length only while reading the header: check it here.
    if (auto length = header_parser_->content_length(); length && *length > limit) {
      return fail_and_close(413, "Request body too large", std::string(header_parser_->get()[http::field::origin]));
    }
    // The move carries the parsed header into a parser with a string body. header_parser_ must not
    // be read after this.
    parser_.emplace(std::move(*header_parser_));
    parser_->body_limit(limit);
    // The deadline set in read still runs, so header and body together have 60 seconds here,
    // unlike a spooled upload.
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, size_t) { self->on_read(ec); });
  }

  // A large upload goes to a file as it arrives. What cannot be accepted is refused before any of the
  // body is read: a declared length over the limit, or a caller that is not signed in.
  void read_spooled(const Router::Spooling& spooling) {
    const auto& head = header_parser_->get();
    // Copied because the header moves to another parser below, while a refusal during the upload
    // still needs the origin.
    spool_origin_ = std::string(head[http::field::origin]);
    if (auto length = header_parser_->content_length(); length && *length > spooling.body_limit) {
      return fail_and_close(413, "Request body too large", spool_origin_);
    }
    if (spooling.access == Access::Signed) {
      std::string auth(head[http::field::authorization]);
      // The prefix test comes first, so substr(7), which skips "Bearer ", is never asked to start
      // past the end of a shorter value.
      if (auth.rfind("Bearer ", 0) != 0 || !app_.authenticate(auth.substr(7))) {
        return fail_and_close(401, "Not authenticated", spool_origin_);
      }
    }
    // Has to be read before the parser is moved, as head refers into it.
    const bool expects_continue = beast::iequals(head[http::field::expect], "100-continue");
    // The random name keeps simultaneous uploads apart. It is set before the file is opened so
    // that discard_spool can clean up after a failed open.
    spool_path_ = (std::filesystem::path(app_.spool_dir()) / (random_token(12) + ".part")).string();
    spool_parser_.emplace(std::move(*header_parser_));
    spool_parser_->body_limit(spooling.body_limit);
    beast::error_code ec;
    spool_parser_->get().body().open(spool_path_.c_str(), beast::file_mode::write, ec);
    if (ec) {
      std::cerr << "error: cannot spool an upload to " << spool_path_ << ": " << ec.message() << std::endl;
      discard_spool();
      return fail_and_close(500, "Internal server error");
    }
    // A client that asked whether to send its (large) body is told to go on, rather than left to wait.
    if (expects_continue) {
      // async_write only refers to the message, so the callback holds it until the write ends. 11
      // is Beast's notation for HTTP/1.1.
      auto go_on = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
      return http::async_write(stream_, *go_on, [self = shared_from_this(), go_on](beast::error_code ec, size_t) {
        if (ec) return self->close();
        self->read_spool_some();
      });
    }
    read_spool_some();
  }

  void read_spool_some() {
    // The timeout covers silence, not the whole upload: a large file on a slow line keeps going.
    stream_.expires_after(std::chrono::seconds(60));
    // Each call writes only what has arrived to the file, so the upload is never held whole in
    // memory.
    http::async_read_some(stream_, buffer_, *spool_parser_,
                          [self = shared_from_this()](beast::error_code ec, size_t) { self->on_spool_read(ec); });
  }

  void on_spool_read(beast::error_code ec) {
    // Reached by uploads without a declared length, whose size shows only as they arrive.
    if (ec == http::error::body_limit) {
      discard_spool();
      return fail_and_close(413, "Request body too large", spool_origin_);
    }
    if (ec) {
      discard_spool();
      if (!peer_gone(ec) && ec.category() == http::make_error_code(http::error::bad_chunk).category()) {
        return fail_and_close(400, "Malformed HTTP request", spool_origin_);
      }
      return close();
    }
    if (!spool_parser_->is_done()) return read_spool_some();
    auto msg = spool_parser_->release();
    // Closed before the handler runs, so that it finds the complete file under its path.
    msg.body().close();
    Request request = to_request(msg, remote_ip_);
    request.body_file = spool_path_;
    Response response = app_.handle(request);
    // The file lasts only as long as the handler, which must move or copy whatever it wants to
    // keep.
    discard_spool();
    bool keep = msg.keep_alive();
    send(to_message(std::move(response), msg.version(), keep, false), !keep);
  }

  // Clearing the path makes repeated calls harmless. Removal uses the error-code form because the
  // destructor calls this too, and a file the handler has moved away is no error.
  void discard_spool() {
    if (spool_path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove(spool_path_, ec);
    spool_path_.clear();
  }

  void on_read(beast::error_code ec) {
    if (peer_gone(ec)) return close();
    if (ec == http::error::body_limit) return fail_and_close(413, "Request body too large");
    if (ec) {
      if (ec.category() == http::make_error_code(http::error::bad_chunk).category()) {
        return fail_and_close(400, "Malformed HTTP request");
      }
      return close();
    }
    auto msg = parser_->release();
    // The parser allowed the larger picture limit; anything but a multipart form is held to the
    // ordinary one here.
    if (msg.body().size() > app_.settings().body_limit &&
        std::string_view(msg[http::field::content_type]).rfind("multipart/form-data", 0) != 0) {
      fail_and_close(413, "Request body too large");
      return;
    }
    if (beast::websocket::is_upgrade(msg)) {
      // The deadline belongs to the stream and would otherwise cut the websocket 60 seconds after
      // the read began.
      stream_.expires_never();
      // The socket now belongs to the websocket side. No operation is pending here, so this
      // session ends when the callback returns.
      start_websocket(app_, std::move(stream_), msg);
      return;
    }
    Request request = to_request(msg, remote_ip_);
    // Moving the body leaves the header fields intact, so keep_alive and method can still be asked
    // below.
    request.body = std::move(msg.body());
    Response response = app_.handle(request);
    bool keep = msg.keep_alive();
    send(to_message(std::move(response), msg.version(), keep, msg.method() == http::verb::head), !keep);
  }

  // `origin`: the page that sent the request, so that it can read the refusal.
  void fail_and_close(int status, const std::string& detail, const std::string& origin = {}) {
    Response response = Response::error(status, detail);
    app_.add_cors_headers(response, origin);
    send(to_message(std::move(response), 11, false, false), true);
  }

  void send(http::response<http::string_body>&& res, bool close_after) {
    // The write refers to the response until it ends, so the callback shares ownership of it.
    auto sp = std::make_shared<http::response<http::string_body>>(std::move(res));
    stream_.expires_after(std::chrono::seconds(30));
    http::async_write(stream_, *sp, [self = shared_from_this(), sp, close_after](beast::error_code ec, size_t) {
      if (ec) return self->close();
      if (close_after) return self->drain_and_close();
      // The next read waits for the write to finish, so requests sent back to back are answered
      // one at a time and in order.
      self->read();
    });
  }

  // After refusing a request early (say, an oversized body) the client may still be sending: read and
  // drop what arrives for a moment so it sees our answer instead of a reset connection.
  void drain_and_close() {
    beast::error_code ec;
    // Only the sending side is closed: the client sees the end of the answer while its own data is
    // still received.
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    // Set once and not renewed in drain_more, so draining takes two seconds at most, however
    // steadily data arrives.
    stream_.expires_after(std::chrono::seconds(2));
    drain_buf_.resize(16 * 1024);
    drain_more();
  }

  void drain_more() {
    stream_.async_read_some(asio::buffer(drain_buf_), [self = shared_from_this()](beast::error_code ec, size_t n) {
      self->drained_ += n;
      // Stops early once more than 64 MiB have been dropped.
      if (ec || self->drained_ > (64u << 20)) return self->close();
      self->drain_more();
    });
  }

  void close() {
    discard_spool();
    beast::error_code ec;
    // Errors are ignored, as the peer may have closed first.
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.socket().close(ec);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  App& app_;
  std::string remote_ip_;
  std::optional<http::request_parser<http::empty_body>> header_parser_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<http::request_parser<http::file_body>> spool_parser_;
  std::string spool_path_;
  std::string spool_origin_;
  std::vector<char> drain_buf_;
  size_t drained_ = 0;
};

}  // namespace

struct HttpServer::Impl {
  App& app;
  // Declared before the acceptor and the signal set, which are built on it and so must be
  // destroyed before it.
  asio::io_context ioc{1};
  tcp::acceptor acceptor{ioc};
  std::optional<asio::signal_set> signals;

  explicit Impl(App& a) : app(a) {}

  void accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      // A closed acceptor ends the chain. Any other error costs just that one connection, and the
      // next accept is still queued.
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
      if (!ec) {
        // Turns off Nagle's algorithm, so small replies go out without waiting for earlier data to
        // be acknowledged.
        socket.set_option(tcp::no_delay(true), ec);
        std::make_shared<HttpSession>(std::move(socket), app)->start();
      }
      accept();
    });
  }
};

HttpServer::HttpServer(App& app) : impl_(std::make_unique<Impl>(app)) {}
HttpServer::~HttpServer() = default;

namespace {
// Whether something accepts connections at `ep` (for an unspecified address, on loopback).
bool someone_listens(tcp::endpoint ep) {
  if (ep.address().is_unspecified()) {
    ep.address(ep.address().is_v6() ? asio::ip::address(asio::ip::address_v6::loopback())
                                     : asio::ip::address(asio::ip::address_v4::loopback()));
  }
  asio::io_context ioc;
  tcp::socket probe(ioc);
  beast::error_code ec;
  probe.connect(ep, ec);
  return !ec;
}
}  // namespace

// Retries while the port is merely held by an old connection, up to wait. Port 0 lets the system
// choose, which is why the bound port is returned.
unsigned short HttpServer::listen(const std::string& address, int port, std::chrono::milliseconds wait) {
  tcp::endpoint ep{asio::ip::make_address(address), static_cast<unsigned short>(port)};
  auto& acceptor = impl_->acceptor;
  const auto give_up = std::chrono::steady_clock::now() + wait;
  for (bool told = false;;) {
    acceptor.open(ep.protocol());
    // Takes effect only if set before bind, and again on each round because the socket is
    // reopened.
    acceptor.set_option(asio::socket_base::reuse_address(true));
    beast::error_code ec;
    acceptor.bind(ep, ec);
    if (!ec) break;
    acceptor.close();
    // Waiting helps only if the port is in use with nobody listening. A live listener, another
    // error or a spent wait throws at once; with a wait of zero, that is the first failure.
    if (ec != asio::error::address_in_use || port == 0 || std::chrono::steady_clock::now() >= give_up ||
        someone_listens(ep)) {
      throw beast::system_error(ec, "bind");
    }
    if (!told) {
      std::cerr << "port " << port << " is held by a closed or outgoing connection; waiting for it" << std::endl;
      told = true;
    }
    // Blocks the calling thread, which is why binding belongs before run.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  acceptor.listen(asio::socket_base::max_listen_connections);
  // Only queues the accept; clients can connect now but are served once run is going.
  impl_->accept();
  return impl_->acceptor.local_endpoint().port();
}

void HttpServer::run() { impl_->ioc.run(); }

void HttpServer::stop() {
  // Posted so that the acceptor is touched on the loop's thread, which lets other threads call
  // stop. Handlers still queued when the loop stops don't run.
  asio::post(impl_->ioc, [this] {
    beast::error_code ec;
    impl_->acceptor.close(ec);
    impl_->ioc.stop();
  });
}

// Lets another thread hand work to the loop, where it runs between handlers and so needs no lock
// against them.
void HttpServer::post(std::function<void()> work) { asio::post(impl_->ioc, std::move(work)); }

void HttpServer::stop_on_signals() {
  // Registering the signals replaces their default action, which would end the process in the
  // middle of a handler.
  impl_->signals.emplace(impl_->ioc, SIGINT, SIGTERM);
  impl_->signals->async_wait([this](beast::error_code ec, int sig) {
    // An error means the wait was cancelled, not that a signal came.
    if (ec) return;
    if (!impl_->app.settings().quiet) std::cout << "signal " << sig << ": shutting down" << std::endl;
    beast::error_code ignored;
    impl_->acceptor.close(ignored);
    // Handlers run to completion on this thread and commit their own transactions, so stopping between
    // them loses nothing.
    impl_->ioc.stop();
  });
}

}  // namespace bvx
