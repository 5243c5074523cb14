/*
 * Gives the tests blocking HTTP and WebSocket calls to a service on the loopback address. http()
 * opens a connection of its own for a single request and returns the whole response. WsClient
 * keeps one connection with a private io_context that runs inside read(), so incoming messages and
 * pings wait until the test reads. After a read that timed out the connection is gone and the
 * object can't be read again.
 */
#include <boost/asio/connect.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "test_support.h"

namespace bvx::test {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bh = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

HttpResult http(unsigned short port, const std::string& method, const std::string& target, const std::string& body,
                const std::map<std::string, std::string>& headers) {
  asio::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.expires_after(std::chrono::seconds(10));
  stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  bh::request<bh::string_body> req{bh::string_to_verb(method), target, 11};
  req.set(bh::field::host, "127.0.0.1:" + std::to_string(port));
  for (const auto& [k, v] : headers) req.set(k, v);
  // A POST without a body still needs prepare_payload(), which then sends a Content-Length of 0.
  if (!body.empty() || method == "POST") {
    req.body() = body;
    req.prepare_payload();
  }
  bh::write(stream, req);
  beast::flat_buffer buffer;
  bh::response_parser<bh::string_body> parser;
  parser.body_limit(64 << 20);
  // A HEAD response may announce a length but carries no body; without this the read would wait
  // for bytes that do not come.
  parser.skip(method == "HEAD");
  bh::read(stream, buffer, parser);
  auto res = parser.release();
  HttpResult out;
  out.status = static_cast<int>(res.result_int());
  for (const auto& f : res) {
    std::string name(f.name_string());
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.headers.emplace(name, std::string(f.value()));
  }
  out.body = res.body();
  beast::error_code ec;
  stream.socket().shutdown(tcp::socket::shutdown_both, ec);
  return out;
}

struct WsClient::Impl {
  // Declared before the stream, which is built on it and has to be destroyed first.
  asio::io_context ioc;
  websocket::stream<beast::tcp_stream> ws{ioc};
  beast::flat_buffer buffer;
};

WsClient::WsClient() : impl_(std::make_unique<Impl>()) {}
WsClient::~WsClient() {
  // A destructor must not throw; a close that fails leaves nothing to clean up.
  try {
    beast::error_code ec;
    if (impl_->ws.is_open()) impl_->ws.close(websocket::close_code::normal, ec);
  } catch (...) {
  }
}

bool WsClient::connect(unsigned short port, const std::string& target) {
  auto& lowest = beast::get_lowest_layer(impl_->ws);
  lowest.expires_after(std::chrono::seconds(5));
  beast::error_code ec;
  lowest.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  if (ec) return false;
  impl_->ws.handshake("127.0.0.1:" + std::to_string(port), target, ec);
  // The expiry set above would otherwise stay in force and cut off a later async read.
  lowest.expires_never();
  return !ec;
}

void WsClient::send(const std::string& text) {
  impl_->ws.text(true);
  impl_->ws.write(asio::buffer(text));
}

std::optional<std::string> WsClient::read(int timeout_ms) {
  // Blocking reads with a deadline: run the async read on our private context for at most timeout_ms.
  std::optional<std::string> result;
  bool finished = false;
  // async_read appends to the buffer, so the previous message has to go first.
  impl_->buffer.consume(impl_->buffer.size());
  impl_->ws.async_read(impl_->buffer, [&](beast::error_code ec, size_t) {
    finished = true;
    if (ec) {
      close_code_ = impl_->ws.reason().code;
      return;
    }
    result = beast::buffers_to_string(impl_->buffer.data());
  });
  // A context that has run out of work stays stopped, and run_for() would return at once without a
  // restart.
  impl_->ioc.restart();
  impl_->ioc.run_for(std::chrono::milliseconds(timeout_ms));
  if (!finished) {
    // Abandon the pending read: close the transport and let the handler run.
    beast::get_lowest_layer(impl_->ws).close();
    impl_->ioc.restart();
    // The handler refers to locals of this call, so it must have run before they go out of scope.
    impl_->ioc.run();
    return std::nullopt;
  }
  return result;
}

}  // namespace bvx::test
