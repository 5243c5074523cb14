#include <sys/resource.h>

#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <limits>
#include <list>
#include <thread>

#include "app/app.h"
#include "app/server.h"
#include "app/ws_session.h"

namespace bvx {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

template <class Body>
Request to_request(const http::request<Body>& msg, const std::string& remote_ip) {
  Request r;
  r.method = std::string(msg.method_string());
  r.target = std::string(msg.target());
  auto q = r.target.find('?');
  r.path = url_decode(r.target.substr(0, q), false);
  if (q != std::string::npos) r.query = parse_query(r.target.substr(q + 1));
  for (const auto& field : msg) {
    std::string name(field.name_string());
    auto [it, inserted] = r.headers.emplace(name, std::string(field.value()));
    if (!inserted) it->second += (name == "Cookie" || name == "cookie" ? "; " : ", ") + std::string(field.value());
  }
  r.remote_ip = remote_ip;
  return r;
}

http::response<http::string_body> to_message(Response&& resp, unsigned version, bool keep_alive, bool head) {
  http::response<http::string_body> res{static_cast<http::status>(resp.status), version};
  if (!resp.content_type.empty()) res.set(http::field::content_type, resp.content_type);
  for (auto& [name, value] : resp.headers) res.insert(name, value);
  res.keep_alive(keep_alive);
  if (resp.status == 204 || resp.status == 304) {
    resp.body.clear();
  }
  if (head) {
    res.content_length(resp.body.size());
  } else {
    res.body() = std::move(resp.body);
    if (resp.status != 204 && resp.status != 304) res.prepare_payload();
  }
  return res;
}

class HttpSession;

// The open HTTP connections and the bodies they hold in memory. A connection waiting for its next request
// may be closed to make room: at the connection cap or the open-files limit a new visitor (a health
// check) is served rather than kept waiting behind thousands of idle sockets.
struct Connections {
  size_t open = 0;
  size_t buffered = 0;                         // bytes of request bodies reserved in memory
  std::list<std::weak_ptr<HttpSession>> idle;  // oldest first
  // Closes the connection that has waited longest for a request; false when none waits.
  bool evict_oldest_idle();
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket&& socket, App& app, Connections& connections)
      : stream_(std::move(socket)), app_(app), connections_(connections) {
    beast::error_code ec;
    auto ep = stream_.socket().remote_endpoint(ec);
    if (!ec) remote_ip_ = ep.address().to_string();
    ++connections_.open;
  }

  ~HttpSession() {
    discard_spool();
    release_body();
    leave_idle();
    --connections_.open;
  }

  void start() { read(); }

  // Called on a connection that waits for a request, to free its socket for someone else.
  void evict() {
    idle_ = connections_.idle.end();
    in_idle_ = false;
    close();
  }

 private:
  void enter_idle() {
    leave_idle();
    idle_ = connections_.idle.insert(connections_.idle.end(), weak_from_this());
    in_idle_ = true;
  }

  void leave_idle() {
    if (!in_idle_) return;
    connections_.idle.erase(idle_);
    in_idle_ = false;
  }

  // Bodies read into memory are bounded in total: a request whose body would pass the bound is refused
  // (503) before any of it is read.
  bool reserve_body(size_t bytes) {
    release_body();
    if (connections_.buffered + bytes > app_.settings().buffered_limit) return false;
    connections_.buffered += bytes;
    reserved_ = bytes;
    return true;
  }

  void release_body() {
    connections_.buffered -= reserved_;
    reserved_ = 0;
  }

  void read() {
    enter_idle();
    header_parser_.emplace();
    header_parser_->header_limit(32 * 1024);
    // The body limit is decided once the request line is known, so the header is read without one (the
    // parser would otherwise hold a declared length against its default). Not boost::none: this Beast
    // compares a length with an empty limit as larger.
    header_parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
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
    leave_idle();
    if (peer_gone(ec)) return close();
    if (ec == http::error::header_limit) return fail_and_close(431, "Request headers too large");
    if (ec) {
      if (ec.category() == http::make_error_code(http::error::bad_target).category()) {
        return fail_and_close(400, "Malformed HTTP request");
      }
      return close();
    }
    const auto& head = header_parser_->get();
    std::string target(head.target());
    auto spooling = app_.router().spooling(std::string(head.method_string()),
                                           url_decode(target.substr(0, target.find('?')), false));
    if (spooling) return read_spooled(*spooling);
    // Each route has its limit (pictures a larger one than JSON), known from the request line.
    const std::string method(head.method_string());
    const size_t limit = app_.router()
                             .body_limit(method, url_decode(target.substr(0, target.find('?')), false))
                             .value_or(app_.settings().body_limit);
    const std::string origin(head[http::field::origin]);
    // The parser checks a declared length only while reading the header: check it here.
    auto length = header_parser_->content_length();
    if (length && *length > limit) return fail_and_close(413, "Request body too large", origin);
    // A chunked body may grow to the limit: that much is set aside.
    const size_t expected = length ? static_cast<size_t>(*length) : header_parser_->chunked() ? limit : 0;
    if (expected > 0 && !reserve_body(expected)) {
      return fail_and_close(503, "The service is busy; try again in a moment", origin);
    }
    parser_.emplace(std::move(*header_parser_));
    parser_->body_limit(limit);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, size_t) { self->on_read(ec); });
  }

  // A large upload goes to a file as it arrives. What cannot be accepted is refused before any of the
  // body is read: a declared length over the limit, or a caller that is not signed in.
  void read_spooled(const Router::Spooling& spooling) {
    const auto& head = header_parser_->get();
    spool_origin_ = std::string(head[http::field::origin]);
    if (auto length = header_parser_->content_length(); length && *length > spooling.body_limit) {
      return fail_and_close(413, "Request body too large", spool_origin_);
    }
    if (spooling.access == Access::Signed) {
      std::string auth(head[http::field::authorization]);
      if (auth.rfind("Bearer ", 0) != 0 || !app_.authenticate(auth.substr(7))) {
        return fail_and_close(401, "Not authenticated", spool_origin_);
      }
    }
    const bool expects_continue = beast::iequals(head[http::field::expect], "100-continue");
    spool_path_ = (std::filesystem::path(app_.spool_dir()) / (random_token(12) + ".part")).string();
    spool_parser_.emplace(std::move(*header_parser_));
    spool_parser_->body_limit(spooling.body_limit);
    beast::error_code ec;
    spool_parser_->get().body().open(spool_path_.c_str(), beast::file_mode::write, ec);
    if (ec) {
      std::cerr << "error: cannot spool an upload to " << spool_path_ << ": " << ec.message() << std::endl;
      discard_spool();
      if (disk_full(ec)) return fail_and_close(507, "Insufficient storage: the upload cannot be kept", spool_origin_);
      return fail_and_close(500, "Internal server error", spool_origin_);
    }
    // A client that asked whether to send its (large) body is told to go on, rather than left to wait.
    if (expects_continue) {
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
    http::async_read_some(stream_, buffer_, *spool_parser_,
                          [self = shared_from_this()](beast::error_code ec, size_t) { self->on_spool_read(ec); });
  }

  static bool disk_full(beast::error_code ec) {
    return ec == beast::errc::no_space_on_device || ec == beast::errc::file_too_large || ec.value() == EDQUOT;
  }

  void on_spool_read(beast::error_code ec) {
    if (ec == http::error::body_limit) {
      discard_spool();
      return fail_and_close(413, "Request body too large", spool_origin_);
    }
    if (disk_full(ec)) {
      discard_spool();
      return fail_and_close(507, "Insufficient storage: the upload cannot be kept", spool_origin_);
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
    msg.body().close();
    Request request = to_request(msg, remote_ip_);
    request.body_file = spool_path_;
    Response response = app_.handle(request);
    // The spooled file stays until the answer is made: deferred work may still read it.
    respond(std::move(request), std::move(response), msg.version(), msg.keep_alive(), false);
  }

  // Sends the handler's answer, or has its deferred work done first (the connection waits meanwhile).
  void respond(Request&& request, Response&& response, unsigned version, bool keep, bool head) {
    if (!response.deferred) {
      discard_spool();
      release_body();
      return send(to_message(std::move(response), version, keep, head), !keep);
    }
    auto executor = stream_.get_executor();
    app_.complete(
        std::move(request), std::move(response.deferred),
        [executor](std::function<void()> work) { asio::post(executor, std::move(work)); },
        [self = shared_from_this(), version, keep, head](Response answer) {
          self->discard_spool();
          self->release_body();
          self->send(to_message(std::move(answer), version, keep, head), !keep);
        });
  }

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
    if (beast::websocket::is_upgrade(msg)) {
      release_body();
      stream_.expires_never();
      start_websocket(app_, std::move(stream_), msg);
      return;
    }
    Request request = to_request(msg, remote_ip_);
    request.body = std::move(msg.body());
    Response response = app_.handle(request);
    respond(std::move(request), std::move(response), msg.version(), msg.keep_alive(), msg.method() == http::verb::head);
  }

  // `origin`: the page that sent the request, so that it can read the refusal.
  void fail_and_close(int status, const std::string& detail, const std::string& origin = {}) {
    Response response = Response::error(status, detail);
    app_.add_cors_headers(response, origin);
    send(to_message(std::move(response), 11, false, false), true);
  }

  void send(http::response<http::string_body>&& res, bool close_after) {
    auto sp = std::make_shared<http::response<http::string_body>>(std::move(res));
    stream_.expires_after(std::chrono::seconds(30));
    http::async_write(stream_, *sp, [self = shared_from_this(), sp, close_after](beast::error_code ec, size_t) {
      if (ec) return self->close();
      if (close_after) return self->drain_and_close();
      self->read();
    });
  }

  // After refusing a request early (say, an oversized body) the client may still be sending: read and
  // drop what arrives for a moment so it sees our answer instead of a reset connection.
  void drain_and_close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.expires_after(std::chrono::seconds(2));
    drain_buf_.resize(16 * 1024);
    drain_more();
  }

  void drain_more() {
    stream_.async_read_some(asio::buffer(drain_buf_), [self = shared_from_this()](beast::error_code ec, size_t n) {
      self->drained_ += n;
      if (ec || self->drained_ > (64u << 20)) return self->close();
      self->drain_more();
    });
  }

  void close() {
    discard_spool();
    release_body();
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.socket().close(ec);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  App& app_;
  Connections& connections_;
  std::list<std::weak_ptr<HttpSession>>::iterator idle_;
  bool in_idle_ = false;
  size_t reserved_ = 0;
  std::string remote_ip_;
  std::optional<http::request_parser<http::empty_body>> header_parser_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<http::request_parser<http::file_body>> spool_parser_;
  std::string spool_path_;
  std::string spool_origin_;
  std::vector<char> drain_buf_;
  size_t drained_ = 0;
};

bool Connections::evict_oldest_idle() {
  while (!idle.empty()) {
    auto oldest = idle.front().lock();
    idle.pop_front();
    if (oldest) {
      oldest->evict();
      return true;
    }
  }
  return false;
}

// Sockets the service may hold: the configured cap, else what the open-files limit leaves after the
// database, media files, spooled uploads and tools' pipes (a reserve of 128).
size_t connection_cap(const Settings& settings) {
  if (settings.max_connections > 0) return static_cast<size_t>(settings.max_connections);
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 10000;
  return limit.rlim_cur > 192 ? static_cast<size_t>(limit.rlim_cur - 128) : 64;
}

bool out_of_descriptors(beast::error_code ec) {
  return ec == asio::error::no_descriptors || ec == beast::errc::too_many_files_open_in_system ||
         ec == asio::error::no_buffer_space || ec == asio::error::no_memory;
}

}  // namespace

struct HttpServer::Impl {
  App& app;
  // Before the event loop: sessions still queued in it at its end refer to this.
  Connections connections;
  asio::io_context ioc{1};
  tcp::acceptor acceptor{ioc};
  asio::steady_timer accept_pause{ioc};
  std::optional<asio::signal_set> signals;
  size_t cap;

  explicit Impl(App& a) : app(a), cap(connection_cap(a.settings())) {}

  void accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
      if (out_of_descriptors(ec)) {
        // Retrying at once would spin on the same error: free an idle socket and wait a moment.
        connections.evict_oldest_idle();
        accept_pause.expires_after(std::chrono::milliseconds(50));
        accept_pause.async_wait([this](beast::error_code wait_ec) {
          if (!wait_ec) accept();
        });
        return;
      }
      if (!ec) {
        const size_t open = connections.open + static_cast<size_t>(std::max(0LL, app.ws_open));
        if (open >= cap && !connections.evict_oldest_idle()) {
          // Every socket is busy with a request or a live socket: this one is turned away at once rather
          // than left waiting.
          socket.close(ec);
        } else {
          socket.set_option(tcp::no_delay(true), ec);
          std::make_shared<HttpSession>(std::move(socket), app, connections)->start();
        }
      }
      accept();
    });
  }
};

HttpServer::HttpServer(App& app) : impl_(std::make_unique<Impl>(app)) {}
// Work on the pool posts its answers to this server's event loop: it ends first.
HttpServer::~HttpServer() { impl_->app.stop_workers(); }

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

unsigned short HttpServer::listen(const std::string& address, int port, std::chrono::milliseconds wait) {
  tcp::endpoint ep{asio::ip::make_address(address), static_cast<unsigned short>(port)};
  auto& acceptor = impl_->acceptor;
  const auto give_up = std::chrono::steady_clock::now() + wait;
  for (bool told = false;;) {
    acceptor.open(ep.protocol());
    acceptor.set_option(asio::socket_base::reuse_address(true));
    beast::error_code ec;
    acceptor.bind(ep, ec);
    if (!ec) break;
    acceptor.close();
    if (ec != asio::error::address_in_use || port == 0 || std::chrono::steady_clock::now() >= give_up ||
        someone_listens(ep)) {
      throw beast::system_error(ec, "bind");
    }
    if (!told) {
      std::cerr << "port " << port << " is held by a closed or outgoing connection; waiting for it" << std::endl;
      told = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  acceptor.listen(asio::socket_base::max_listen_connections);
  impl_->accept();
  return impl_->acceptor.local_endpoint().port();
}

void HttpServer::run() { impl_->ioc.run(); }

void HttpServer::stop() {
  asio::post(impl_->ioc, [this] {
    beast::error_code ec;
    impl_->acceptor.close(ec);
    impl_->ioc.stop();
  });
}

void HttpServer::post(std::function<void()> work) { asio::post(impl_->ioc, std::move(work)); }

void HttpServer::stop_on_signals() {
  impl_->signals.emplace(impl_->ioc, SIGINT, SIGTERM);
  impl_->signals->async_wait([this](beast::error_code ec, int sig) {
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
