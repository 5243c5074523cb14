#pragma once
// Internal seam between the HTTP and WebSocket translation units.
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

namespace bvx {
class App;
void start_websocket(App& app, boost::beast::tcp_stream stream,
                     const boost::beast::http::request<boost::beast::http::string_body>& request);
}  // namespace bvx
