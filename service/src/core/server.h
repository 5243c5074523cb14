#pragma once
// The network front of the service: one event-loop thread runs HTTP, WebSocket and every handler.
#include <functional>
#include <memory>
#include <string>

namespace bvx {

class App;

class HttpServer {
 public:
  explicit HttpServer(App& app);
  ~HttpServer();
  // Binds and starts accepting; returns the bound port (useful with port 0).
  unsigned short listen(const std::string& address, int port);
  void run();                                // runs the event loop on this thread until stop()
  void stop();                               // safe from any thread and from signal handling
  void post(std::function<void()> work);     // runs work on the event-loop thread
  void stop_on_signals();                    // SIGINT/SIGTERM end run() gracefully

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace bvx
