#pragma once
// The network front of the service: one event-loop thread runs HTTP, WebSocket and every handler.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace bvx {

class App;

class HttpServer {
 public:
  explicit HttpServer(App& app);
  ~HttpServer();
  // How long listen() waits for a port that only the end of a closed connection holds: Linux keeps
  // such an end (TIME_WAIT) for 60 s, and an outgoing connection may have been given this very port.
  static constexpr std::chrono::seconds kPortWait{75};
  // Binds and starts accepting; returns the bound port (useful with port 0). A port another program
  // listens on fails at once; one held without a listener is waited for, up to `wait`.
  unsigned short listen(const std::string& address, int port, std::chrono::milliseconds wait = kPortWait);
  void run();                             // runs the event loop on this thread until stop()
  void stop();                            // safe from any thread and from signal handling
  void post(std::function<void()> work);  // runs work on the event-loop thread
  void stop_on_signals();                 // SIGINT/SIGTERM end run() gracefully

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace bvx
