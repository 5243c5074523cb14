#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>

#include "app/app.h"
#include "app/ws_session.h"

namespace bvx {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

namespace {

enum class Kind { Updates, Listening, Tracker };

// How long a heartbeat waits for others to share its transaction; small beside the one-second beat.
constexpr std::chrono::milliseconds kHeartbeatTick{5};

class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(App& app, beast::tcp_stream&& stream, Kind kind, std::optional<AuthUser> user)
      : app_(app), ws_(std::move(stream)), kind_(kind), user_(user) {}

  ~WsSession() {
    if (watch_handle_) app_.unwatch_session(watch_handle_);
    if (hub_handle_) app_.close_updates(hub_handle_);
    if (tracker_handle_) app_.tracker().disconnect(tracker_handle_);
    if (counted_ && kind_ == Kind::Listening) app_.close_listening(listening_, unix_now_ms());
    if (counted_) --app_.ws_open;
  }

  void start(const http::request<http::string_body>& req) {
    // The update socket carries nothing from the client, so silence is normal there: ping an idle peer
    // (browsers answer by themselves) and only give up on one that stops answering.
    websocket::stream_base::timeout timeout{};
    timeout.handshake_timeout = std::chrono::seconds(30);
    timeout.idle_timeout = std::chrono::seconds(app_.settings().socket_idle_timeout);
    timeout.keep_alive_pings = true;
    ws_.set_option(timeout);
    // Tracker announces carry several WebRTC offers with their candidates.
    ws_.read_message_max(kind_ == Kind::Tracker ? 256 * 1024 : 16 * 1024);
    ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) { self->on_accept(ec); });
  }

 private:
  void on_accept(beast::error_code ec) {
    if (ec) return;
    if (kind_ == Kind::Tracker) {
      // Peers announce without an account: the tracker only relays signalling between them.
      counted_ = true;
      ++app_.ws_open;
      std::weak_ptr<WsSession> weak = shared_from_this();
      tracker_handle_ = app_.tracker().connect([weak](const std::string& message) {
        if (auto self = weak.lock()) self->send(message);
      });
      read();
      return;
    }
    if (!user_) {
      // The token was missing, malformed, expired or revoked.
      close_for_policy("Invalid token");
      return;
    }
    counted_ = true;
    ++app_.ws_open;
    std::weak_ptr<WsSession> watched = shared_from_this();
    watch_handle_ = app_.watch_session(*user_, [watched] {
      if (auto self = watched.lock()) self->end_session();
    });
    if (kind_ == Kind::Updates) {
      std::weak_ptr<WsSession> weak = shared_from_this();
      hub_handle_ = app_.open_updates(user_->user_id, [weak](const std::string& message) {
        if (auto self = weak.lock()) self->send(message);
      });
      // The current balance right away, so a reconnecting client is never behind.
      send(json{{"event", "balance"}, {"data", app_.wallet().balance_json(user_->user_id)}}.dump());
    } else {
      listening_ = app_.open_listening(user_->user_id, unix_now_ms());
    }
    read();
  }

  // 1008, which tells the client to renew its token before it reconnects.
  void close_for_policy(const char* why) {
    ws_.async_close(websocket::close_reason(websocket::close_code::policy_error, why),
                    [self = shared_from_this()](beast::error_code) {});
  }

  // The session this socket was opened with has ended: nothing more goes out on it and nothing that
  // arrives counts, the heartbeats already waiting for their batch included.
  void end_session() {
    auto self = shared_from_this();  // the waiting heartbeats forgotten below may hold the last reference
    watch_handle_ = 0;
    ended_ = true;
    if (hub_handle_) {
      app_.close_updates(hub_handle_);
      hub_handle_ = 0;
    }
    if (kind_ == Kind::Listening) app_.forget_heartbeats(listening_);
    close_for_policy("Session ended");
  }

  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    if (ec) {
      if (hub_handle_) {
        app_.close_updates(hub_handle_);
        hub_handle_ = 0;
      }
      if (tracker_handle_) {
        app_.tracker().disconnect(tracker_handle_);
        tracker_handle_ = 0;
      }
      return;
    }
    if (kind_ == Kind::Tracker) {
      std::string text = beast::buffers_to_string(buffer_.data());
      buffer_.consume(buffer_.size());
      app_.tracker().on_message(tracker_handle_, text);
      read();
      return;
    }
    if (kind_ == Kind::Listening && !ended_) {
      // Malformed heartbeats are dropped and counted by the meter; the socket stays open. The heartbeats
      // of one tick share a transaction: at thousands of listeners a commit each would starve the loop.
      if (app_.queue_heartbeat(listening_, beast::buffers_to_string(buffer_.data()), unix_now_ms(),
                               shared_from_this())) {
        auto tick = std::make_shared<asio::steady_timer>(ws_.get_executor(), kHeartbeatTick);
        tick->async_wait([&app = app_, tick](beast::error_code) { app.flush_heartbeats(); });
      }
    }
    // The update socket is push-only: anything a client sends there is ignored.
    buffer_.consume(buffer_.size());
    read();
  }

  void send(const std::string& message) {
    if (ended_) return;
    if (queue_.size() >= 512) {
      // A client that stopped reading: drop it rather than hold unbounded memory.
      beast::get_lowest_layer(ws_).close();
      return;
    }
    queue_.push_back(message);
    if (queue_.size() == 1) write();
  }

  void write() {
    ws_.text(true);
    ws_.async_write(asio::buffer(queue_.front()), [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) {
        self->queue_.clear();
        return;
      }
      self->queue_.pop_front();
      if (self->ended_) self->queue_.clear();
      if (!self->queue_.empty()) self->write();
    });
  }

  App& app_;
  websocket::stream<beast::tcp_stream> ws_;
  Kind kind_;
  std::optional<AuthUser> user_;
  beast::flat_buffer buffer_;
  std::deque<std::string> queue_;
  long long hub_handle_ = 0;
  long long tracker_handle_ = 0;
  long long watch_handle_ = 0;
  bool counted_ = false;
  bool ended_ = false;
  ListeningState listening_;
};

}  // namespace

void start_websocket(App& app, beast::tcp_stream stream, const http::request<http::string_body>& request) {
  std::string target(request.target());
  auto q = target.find('?');
  std::string path = target.substr(0, q);
  auto query = q == std::string::npos ? std::map<std::string, std::string>{} : parse_query(target.substr(q + 1));
  Kind kind;
  if (path == "/updates" || path == "/v1/updates")
    kind = Kind::Updates;
  else if (path == "/listening" || path == "/v1/listening")
    kind = Kind::Listening;
  else if (path == "/tracker")
    kind = Kind::Tracker;
  else {
    http::response<http::string_body> res{http::status::not_found, request.version()};
    res.set(http::field::content_type, "application/json");
    res.body() = R"({"detail":"Not found"})";
    res.prepare_payload();
    beast::error_code ec;
    http::write(stream, res, ec);
    return;
  }
  std::optional<AuthUser> user;
  if (auto it = query.find("token"); it != query.end() && !it->second.empty()) user = app.authenticate(it->second);
  std::make_shared<WsSession>(app, std::move(stream), kind, user)->start(request);
}

}  // namespace bvx
