// Load on the reference service, measured from outside the process:
//   1. N listening sockets (plus one update socket per listener) heartbeating once a second for a fixed
//      time: heartbeats processed per second against those sent, the heartbeat -> balance-push latency
//      (p50/p99), and the service's CPU and memory;
//   2. GET /v1/user/balance against GET /v1/health with wrk (authentication and a database read against
//      the bare HTTP path), side by side in the same run.
// Data is prepared in-process (accounts, sessions and tokens minted directly, no password hashing per
// account), then the real executable is started on that data folder.
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <thread>
#include <utility>

#include "app/app.h"

// main settles the descriptor limit, fills a temporary data folder through an in-process App, and
// then acts only as an outside client of the spawned service. Run drives the sockets and timers on
// one io_context whose handlers run only while main is inside run_for, so its counters need no
// locks. A beat stamps the listener's send time, and the next balance push on the update socket
// clears it and yields one latency sample. Service counters and CPU time are read before and after
// the heartbeats and reported as differences. The wrk runs follow once the sockets are closed.
extern char** environ;

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bh = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

struct Options {
  std::string service = "build/service/brennavox-service";
  std::string media_cache;
  int connections = 2000;
  int seconds = 20;
  int port = 17890;
  int wrk_seconds = 5;
};

// Blocking, with a connection and io_context of its own, so it does not run any of the listeners'
// handlers. Network errors come out as exceptions, which the start-up wait relies on; the HTTP
// status is not looked at, only the body is returned.
std::string http_get(int port, const std::string& target, const std::string& token = "") {
  asio::io_context ioc;
  beast::tcp_stream stream(ioc);
  stream.expires_after(std::chrono::seconds(5));
  stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  // Beast writes the HTTP version as a number: 11 is HTTP/1.1.
  bh::request<bh::empty_body> req{bh::verb::get, target, 11};
  req.set(bh::field::host, "127.0.0.1");
  if (!token.empty()) req.set(bh::field::authorization, "Bearer " + token);
  bh::write(stream, req);
  beast::flat_buffer buf;
  bh::response<bh::string_body> res;
  bh::read(stream, buf, res);
  return res.body();
}

struct ProcStat {
  double cpu_seconds = 0;
  long rss_kb = 0;
  long hwm_kb = 0;
};

ProcStat proc_stat(pid_t pid) {
  ProcStat s;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string content((std::istreambuf_iterator<char>(stat)), {});
  // The process name stands in parentheses and may itself contain spaces or parentheses, so
  // counting fields from the start could go wrong. After the last closing parenthesis and one
  // space comes field 3, which is why the loop below starts at 3.
  auto close = content.rfind(')');
  std::istringstream rest(content.substr(close + 2));
  std::string field;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    // Fields 14 and 15 are user and system time in clock ticks; dividing by the tick rate gives
    // seconds, so 250 ticks at 100 per second are 2.5 s.
    if (i == 14) s.cpu_seconds += std::stod(field) / sysconf(_SC_CLK_TCK);
    if (i == 15) s.cpu_seconds += std::stod(field) / sysconf(_SC_CLK_TCK);
  }
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) s.rss_kb = std::stol(line.substr(6));
    if (line.rfind("VmHWM:", 0) == 0) s.hwm_kb = std::stol(line.substr(6));
  }
  return s;
}

// Only standard output is redirected; standard error stays the bench's own. The program is looked
// up in PATH when its name has no slash, as with wrk. The caller gets the child's pid, or -1 when
// it could not be started, and has to wait for the child itself.
pid_t spawn(const std::vector<std::string>& args, const std::string& stdout_path = "/dev/null") {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// Reorders the caller's samples, which does no harm to later calls because the set of values stays
// the same. With 1000 samples, p 0.99 picks index 990; p 1.0 would give index 1000 and is held to
// 999, the maximum. No samples give 0.
double percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  size_t k = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
  return v[k];
}

const bvx::Units kStart = 1000 * bvx::kUnitsPerBvx;  // each bench account's balance

// One simulated client: heartbeats go out on the listening socket and balances come back on the
// update socket. The handlers hold a shared_ptr to it, so it stays alive while an operation is
// pending.
struct Listener : std::enable_shared_from_this<Listener> {
  Listener(asio::io_context& ioc, std::string token) : updates(ioc), listening(ioc), token(std::move(token)) {}
  websocket::stream<beast::tcp_stream> updates;
  websocket::stream<beast::tcp_stream> listening;
  std::string token;
  beast::flat_buffer buffer;
  std::optional<Clock::time_point> awaiting;  // send time of the heartbeat whose push is due
  bool ready = false;
  int listened = 0;
  std::string out;
};

struct Run {
  asio::io_context ioc{1};
  std::vector<std::shared_ptr<Listener>> listeners;
  std::vector<double> latencies_ms;
  long long sent = 0, pushes = 0, open_failures = 0, late = 0;
  int opened = 0;
  int port = 0;
  bool measuring = false;

  // Four steps, each started by the handler of the one before: connect and handshake for the
  // update socket, then the same for the listening socket. Heartbeats can only start when the
  // update socket is already there to receive their pushes. Every path calls done exactly once, on
  // success or through fail, and launch counts on that to free the slot.
  void open(const std::shared_ptr<Listener>& l, std::function<void()> done) {
    auto endpoint = tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
    beast::get_lowest_layer(l->updates).async_connect(endpoint, [this, l, endpoint, done](beast::error_code ec) {
      if (ec) return fail(done);
      l->updates.async_handshake(
          "127.0.0.1", "/updates?token=" + l->token, [this, l, endpoint, done](beast::error_code ec) {
            if (ec) return fail(done);
            beast::get_lowest_layer(l->listening).async_connect(endpoint, [this, l, done](beast::error_code ec) {
              if (ec) return fail(done);
              l->listening.async_handshake("127.0.0.1", "/listening?token=" + l->token,
                                           [this, l, done](beast::error_code ec) {
                                             if (ec) return fail(done);
                                             l->ready = true;
                                             ++opened;
                                             read_updates(l);
                                             done();
                                           });
            });
          });
    });
  }

  void fail(const std::function<void()>& done) {
    ++open_failures;
    done();
  }

  // Rearms itself after each message, so one read is pending per open listener, and ends when the
  // socket fails or is closed.
  void read_updates(const std::shared_ptr<Listener>& l) {
    l->updates.async_read(l->buffer, [this, l](beast::error_code ec, size_t) {
      if (ec) return;
      std::string text = beast::buffers_to_string(l->buffer.data());
      l->buffer.consume(l->buffer.size());
      // One push answers the latest heartbeat; a heartbeat whose push has not come before the next one
      // is counted as late (over a second) rather than guessed at.
      auto j = bvx::json::parse(text, nullptr, false);
      // A text that is not valid JSON parses to a discarded value and is no object, so it is
      // skipped. On an object without an event, the lookup yields null, which does not equal the
      // string.
      if (j.is_object() && j["event"] == "balance" && l->awaiting) {
        auto ms = std::chrono::duration<double, std::milli>(Clock::now() - *l->awaiting).count();
        l->awaiting.reset();
        ++pushes;
        if (measuring) latencies_ms.push_back(ms);
      }
      read_updates(l);
    });
  }

  // The argument has to be a reference to the element inside listeners, not to a copy of the
  // pointer, because the track is chosen from its address.
  void beat(const std::shared_ptr<Listener>& l) {
    if (!l->ready) return;
    ++l->listened;
    // The position in the vector selects one of three tracks: listener 4 gives 4 % 3 = 1 and so
    // t002. The listening time grows by one with each beat, matching the one-second schedule.
    l->out = "{\"track_id\":\"t00" + std::to_string(1 + (&l - &listeners[0]) % 3) +
             "\",\"listening_time\":" + std::to_string(l->listened) +
             ",\"timestamp\":" + std::to_string(bvx::unix_now()) + "}";
    if (l->awaiting && measuring) ++late;
    l->awaiting = Clock::now();
    ++sent;
    l->listening.text(true);
    l->listening.async_write(asio::buffer(l->out), [l](beast::error_code ec, size_t) {
      // A failed write silences this listener: its later beats return at once and are not counted
      // as sent.
      if (ec) l->ready = false;
    });
  }
};

// Waits for wrk to finish and then picks the rate out of its saved report, where a line such as
// "Requests/sec: 5120.50" gives 5120.5. Returns -1 when wrk cannot be started or its report has no
// such line.
double wrk_rps(const std::string& url, const std::string& token, int seconds, const std::string& out_path) {
  std::vector<std::string> args = {"wrk", "-t1", "-c32", "-d" + std::to_string(seconds) + "s", "--latency"};
  if (!token.empty()) {
    args.push_back("-H");
    args.push_back("Authorization: Bearer " + token);
  }
  args.push_back(url);
  pid_t pid = spawn(args, out_path);
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  std::ifstream in(out_path);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::smatch m;
  if (std::regex_search(text, m, std::regex(R"(Requests/sec:\s+([0-9.]+))"))) return std::stod(m[1]);
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i], v = argv[i + 1];
    if (a == "--service")
      o.service = v;
    else if (a == "--connections")
      o.connections = std::stoi(v);
    else if (a == "--seconds")
      o.seconds = std::stoi(v);
    else if (a == "--port")
      o.port = std::stoi(v);
    else if (a == "--media-cache")
      o.media_cache = v;
    else if (a == "--wrk-seconds")
      o.wrk_seconds = std::stoi(v);
    else {
      std::cerr << "usage: listening_bench [--service PATH] [--connections N] [--seconds S] [--port P] "
                   "[--media-cache DIR] [--wrk-seconds S]\n";
      return 2;
    }
  }
  // Each listener is two sockets on each side (its listening and its update socket); the service runs
  // as a child and inherits this limit. Raising the hard limit needs CAP_SYS_RESOURCE.
  const rlim_t needed = 2 * static_cast<rlim_t>(o.connections) + 256;
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_max < needed) {
    // Raising the hard limit may be refused; files then keeps the old values, and the soft limit
    // is lifted below as far as the hard one allows. The default 2000 listeners need 2 * 2000 +
    // 256 = 4256.
    rlimit raised{needed, needed};
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) files = raised;
  }
  files.rlim_cur = std::max(files.rlim_cur, std::min(files.rlim_max, needed));
  setrlimit(RLIMIT_NOFILE, &files);
  getrlimit(RLIMIT_NOFILE, &files);
  // The limit was read back, so this judges what is really in force. With 1024 descriptors the
  // message suggests (1024 - 256) / 2 = 384 listeners.
  if (files.rlim_cur < needed) {
    std::cerr << o.connections << " listeners need " << needed << " descriptors (2 per listener and 256 of "
              << "the bench's own), and the limit is " << files.rlim_cur << " (hard " << files.rlim_max
              << "); raise it (ulimit -Hn " << needed << " as root) or run at most "
              << (files.rlim_cur > 256 ? (files.rlim_cur - 256) / 2 : 0) << " listeners\n";
    return 1;
  }
  std::printf("descriptor limit %llu\n", static_cast<unsigned long long>(files.rlim_cur));

  char tmpl[] = "/tmp/bvx-bench-XXXXXX";
  fs::path dir = ::mkdtemp(tmpl);
  std::vector<std::string> tokens;
  std::string wrk_token;
  {
    // The inner scope ends the App before the service is started on the same data folder and port.
    bvx::Settings s;
    s.quiet = true;
    s.data_dir = (dir / "data").string();
    s.seed = "demo";
    s.seed_tracks = 3;
    s.port = o.port;
    s.access_token_ttl = 3600;
    s.media_cache = o.media_cache;
    s.finalize(fs::path(o.service).string());
    bvx::App app(s);
    std::string hash = bvx::hash_password("Bench!Password1");
    app.db().transaction([&] {
      for (int i = 0; i < o.connections; ++i) {
        bvx::NewUser u{"bench" + std::to_string(i) + "@bench.local",
                       "bench_" + std::to_string(i),
                       hash,
                       "B",
                       "U",
                       "PRIVATE",
                       std::nullopt};
        u.balance = kStart;
        long long id = app.store().create_user(u);
        // The random token is dropped once hashed; the bench signs in only with the access token
        // made for this session.
        long long sid = app.store().create_session(id, bvx::token_hash(bvx::random_token()), bvx::unix_now() + 86400,
                                                   "bench", "bench", "127.0.0.1");
        tokens.push_back(app.access_token_for(id, sid));
      }
    });
    wrk_token = tokens.front();
  }

  pid_t service = spawn({o.service, "--port", std::to_string(o.port), "--data", (dir / "data").string(), "--quiet"});
  if (service < 0) {
    std::cerr << "cannot start " << o.service << "\n";
    return 1;
  }
  bool up = false;
  // While nothing listens on the port, http_get throws and the loop sleeps 100 ms, so a service
  // that stays unreachable is given up after at least ten seconds.
  for (int i = 0; i < 100 && !up; ++i) {
    try {
      up = http_get(o.port, "/v1/health").find("ok") != std::string::npos;
    } catch (...) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  if (!up) {
    std::cerr << "service did not come up\n";
    kill(service, SIGTERM);
    return 1;
  }

  Run run;
  run.port = o.port;
  for (const auto& t : tokens) run.listeners.push_back(std::make_shared<Listener>(run.ioc, t));
  // Open in waves of 100 so the accept queue never overflows.
  size_t next = 0;
  int in_flight = 0;
  // Fills the free slots up to 100. Each finished open, failed or not, gives its slot back and
  // calls launch again, so the wave moves on until next reaches the end.
  std::function<void()> launch = [&] {
    while (in_flight < 100 && next < run.listeners.size()) {
      ++in_flight;
      run.open(run.listeners[next++], [&] {
        --in_flight;
        launch();
      });
    }
  };
  auto open_start = Clock::now();
  launch();
  // Failures count as finished, so a refused socket does not hold up the start; after 60 seconds
  // the bench goes on with the listeners it has.
  while (run.opened + run.open_failures < static_cast<long long>(run.listeners.size())) {
    run.ioc.run_for(std::chrono::milliseconds(50));
    if (Clock::now() - open_start > std::chrono::seconds(60)) break;
  }
  double open_seconds = std::chrono::duration<double>(Clock::now() - open_start).count();

  auto stats_before = bvx::json::parse(http_get(o.port, "/v1/stats"));
  ProcStat before = proc_stat(service);
  run.measuring = true;
  // Each listener beats once a second, spread evenly over the second.
  auto start = Clock::now();
  std::vector<asio::steady_timer> timers;
  timers.reserve(run.listeners.size());
  for (size_t i = 0; i < run.listeners.size(); ++i) timers.emplace_back(run.ioc);
  std::function<void(size_t, int)> schedule = [&](size_t i, int n) {
    // With 2000 listeners, number 500 is offset by 500 * 1000 / 2000 = 250 ms and beats at 0.25 s,
    // 1.25 s and so on. Times are reckoned from start, not from the previous beat, so delays do
    // not add up.
    auto when = start + std::chrono::milliseconds(1000LL * n + static_cast<long long>(i * 1000 / run.listeners.size()));
    // Offsets stay below one second, so each listener is scheduled for exactly o.seconds beats.
    if (when >= start + std::chrono::seconds(o.seconds)) return;
    timers[i].expires_at(when);
    // i and n are copied because the parameters are gone when the timer fires; the rest are locals
    // of main that outlive the loop.
    timers[i].async_wait([&, i, n](beast::error_code ec) {
      if (ec) return;
      run.beat(run.listeners[i]);
      schedule(i, n + 1);
    });
  };
  for (size_t i = 0; i < run.listeners.size(); ++i) schedule(i, 0);
  long peak_rss = 0;
  // The extra half second lets the pushes for the last beats arrive.
  while (Clock::now() < start + std::chrono::seconds(o.seconds) + std::chrono::milliseconds(500)) {
    run.ioc.run_for(std::chrono::milliseconds(200));
    peak_rss = std::max(peak_rss, proc_stat(service).rss_kb);
  }
  // Includes that half second, so the rates come out slightly below the nominal one: 40000 beats
  // over 20.5 s print as about 1951 per second.
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  ProcStat after = proc_stat(service);
  auto stats_after = bvx::json::parse(http_get(o.port, "/v1/stats"));
  long long processed =
      stats_after["heartbeats_accepted"].get<long long>() - stats_before["heartbeats_accepted"].get<long long>();
  long long dropped =
      stats_after["heartbeats_dropped"].get<long long>() - stats_before["heartbeats_dropped"].get<long long>();

  std::printf("== listening sockets: %d listeners (+%d update sockets), %d s ==\n", run.opened, run.opened, o.seconds);
  std::printf("opened in %.2f s, %lld failed to open\n", open_seconds, run.open_failures);
  std::printf("heartbeats sent      %10.1f /s\n", static_cast<double>(run.sent) / elapsed);
  std::printf("heartbeats processed %10.1f /s   (processed/sent %.3f, dropped %lld)\n",
              static_cast<double>(processed) / elapsed,
              run.sent ? static_cast<double>(processed) / static_cast<double>(run.sent) : 0.0, dropped);
  std::printf(
      "heartbeat -> balance push latency: p50 %.2f ms  p99 %.2f ms  max %.2f ms  (%zu samples, %lld over 1 s)\n",
      percentile(run.latencies_ms, 0.50), percentile(run.latencies_ms, 0.99), percentile(run.latencies_ms, 1.0),
      run.latencies_ms.size(), run.late);
  std::printf("service CPU %.1f %% of one core; RSS %.1f MiB (peak %.1f MiB)\n",
              100.0 * (after.cpu_seconds - before.cpu_seconds) / elapsed, after.rss_kb / 1024.0, peak_rss / 1024.0);

  // Close the sockets before the HTTP phase so the two measurements do not mix.
  for (auto& l : run.listeners) {
    // Closes the TCP connection directly, without a WebSocket closing handshake; the pending reads
    // end with an error and are not rearmed. The run_for below gives their handlers time to
    // finish.
    beast::get_lowest_layer(l->updates).close();
    beast::get_lowest_layer(l->listening).close();
  }
  run.ioc.run_for(std::chrono::milliseconds(500));

  std::string base = "http://127.0.0.1:" + std::to_string(o.port);
  double health = wrk_rps(base + "/v1/health", "", o.wrk_seconds, (dir / "wrk-health.txt").string());
  double balance = wrk_rps(base + "/v1/user/balance", wrk_token, o.wrk_seconds, (dir / "wrk-balance.txt").string());
  std::printf("== HTTP with wrk (1 thread, 32 connections, %d s each) ==\n", o.wrk_seconds);
  if (health < 0 || balance < 0) {
    std::printf("wrk not available or failed (install the Debian package wrk)\n");
  } else {
    std::printf("GET /v1/health       %10.0f req/s\n", health);
    std::printf("GET /v1/user/balance %10.0f req/s   (balance/health %.2f)\n", balance, balance / health);
  }

  // The service must have exited before its data folder is removed, hence the wait after the
  // signal.
  kill(service, SIGTERM);
  int status = 0;
  waitpid(service, &status, 0);
  fs::remove_all(dir);
  return 0;
}
