// The update and listening sockets against a real service with a tiny demo catalogue.
#include <gtest/gtest.h>

#include "test_support.h"

using namespace bvx;
using namespace bvx::test;

namespace {

std::string heartbeat(const std::string& track, double seconds, const std::string& status = "") {
  json j = {{"track_id", track}, {"listening_time", seconds}, {"timestamp", unix_now()}};
  if (!status.empty()) j["status"] = status;
  return j.dump();
}

// Reads update-socket messages until a "balance" event arrives.
json next_balance(WsClient& ws, int timeout_ms = 3000) {
  for (;;) {
    auto msg = ws.read(timeout_ms);
    if (!msg) return nullptr;
    json j = json::parse(*msg);
    if (j["event"] == "balance") return j["data"];
  }
}

Units units(const json& balance) { return *parse_units(balance["balance"].get<std::string>()); }

struct Listener {
  SignedIn session;
  WsClient updates;
  WsClient listening;
};

std::unique_ptr<Listener> open_listener(TestService& svc, const std::string& email, const std::string& name) {
  auto l = std::make_unique<Listener>();
  register_user(svc.port(), email, name);
  l->session = login(svc.port(), email);
  EXPECT_TRUE(l->updates.connect(svc.port(), "/updates?token=" + l->session.access_token));
  EXPECT_TRUE(l->listening.connect(svc.port(), "/listening?token=" + l->session.access_token));
  return l;
}

}  // namespace

TEST(Sockets, BadTokensCloseWithPolicyCode) {
  TestService svc;
  for (const std::string target : {"/updates?token=nope", "/updates", "/listening?token=v1.abc.def"}) {
    WsClient ws;
    ASSERT_TRUE(ws.connect(svc.port(), target)) << target;
    EXPECT_FALSE(ws.read(3000).has_value());
    EXPECT_EQ(ws.close_code(), 1008) << target;
  }
}

TEST(Sockets, UpdatesStartWithTheBalanceAndIgnoreClientMessages) {
  TestService svc;
  register_user(svc.port(), "u@example.org", "user_u");
  auto u = login(svc.port(), "u@example.org");
  WsClient ws;
  ASSERT_TRUE(ws.connect(svc.port(), "/updates?token=" + u.access_token));
  json first = next_balance(ws);
  EXPECT_EQ(first, json({{"balance", "10000000000000000000"}, {"blocked", false}}));
  ws.send("hello?");  // never read by the service, never fatal
  svc.on_loop([&] { svc.app().wallet().notify(u.user["user_id"], "Ping", "info"); });
  auto msg = ws.read();
  ASSERT_TRUE(msg);
  json j = json::parse(*msg);
  EXPECT_EQ(j["event"], "notification");
  ASSERT_TRUE(j["data"].is_array());
  EXPECT_EQ(j["data"][0]["message"], "Ping");
}

TEST(Sockets, IdleUpdateSocketIsKeptAliveByPings) {
  // The client never writes on the update socket: silence alone must not end it.
  TestService svc({.adjust = [](Settings& s) { s.socket_idle_timeout = 1; }});
  register_user(svc.port(), "idle@example.org", "user_idle");
  auto u = login(svc.port(), "idle@example.org");
  WsClient ws;
  ASSERT_TRUE(ws.connect(svc.port(), "/updates?token=" + u.access_token));
  next_balance(ws);
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    svc.on_loop([&] { svc.app().wallet().notify(u.user["user_id"], "Still there", "info"); });
  });
  auto msg = ws.read(5000);  // answers pings while it waits
  later.join();
  ASSERT_TRUE(msg.has_value()) << "closed with " << ws.close_code();
  EXPECT_NE(msg->find("Still there"), std::string::npos);
}

TEST(Sockets, HeartbeatsChargeExactlyTheGrownTimeAndPayTheCreator) {
  TestService svc({.seed = true});
  auto l = open_listener(svc, "l@example.org", "listener_l");
  const Units rate = svc.app().settings().listening_rate;
  Units start = units(next_balance(l->updates));

  l->listening.send(heartbeat("t001", 0));
  l->listening.send(heartbeat("t001", 1));
  json after1 = next_balance(l->updates);
  EXPECT_EQ(units(after1), start - rate);  // exactly one second

  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  l->listening.send(heartbeat("t001", 2));
  EXPECT_EQ(units(next_balance(l->updates)), start - 2 * rate);

  // Paused, restarted and unknown-track heartbeats charge nothing; the next real second does.
  l->listening.send(heartbeat("t001", 3, "paused"));
  l->listening.send(heartbeat("no-such-track", 5));
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  l->listening.send(heartbeat("t001", 4));
  EXPECT_EQ(units(next_balance(l->updates)), start - 3 * rate);

  // The creator got their share of each charge.
  svc.on_loop([&] {
    auto creator = svc.app().store().user_by_email("creator@brennavox.local");
    Units creator_balance = svc.app().store().balance(creator->id).balance;
    EXPECT_EQ(creator_balance, svc.app().settings().starting_balance + 3 * rate * svc.app().settings().creator_share_percent / 100);
  });
  auto balance = http(svc.port(), "GET", "/v1/user/balance", "",
                      {{"Authorization", "Bearer " + l->session.access_token}});
  EXPECT_EQ(units(balance.body_json()), start - 3 * rate);
}

TEST(Sockets, ForgedAndMalformedHeartbeatsAreDroppedNotFatal) {
  TestService svc({.seed = true});
  auto l = open_listener(svc, "m@example.org", "listener_m");
  const Units rate = svc.app().settings().listening_rate;
  Units start = units(next_balance(l->updates));
  for (const char* bad : {"garbage", "{}", R"({"track_id":"t001","listening_time":"9","timestamp":1})",
                          R"({"track_id":"t001","listening_time":-4,"timestamp":1})"}) {
    l->listening.send(bad);
  }
  // A forged hour right after opening is capped by the wall clock (elapsed time plus one second of slack).
  l->listening.send(heartbeat("t001", 3600));
  Units charged = start - units(next_balance(l->updates));
  EXPECT_GT(charged, 0);
  EXPECT_LE(charged, 2 * rate);
  svc.on_loop([&] {
    EXPECT_EQ(svc.app().meter().counters().dropped, 4);
    EXPECT_EQ(svc.app().meter().counters().accepted, 1);
  });
}

TEST(Sockets, RunningOutBlocksAndACreditUnblocks) {
  // 1.5 seconds of listening money: the second second empties the balance; the first one crosses the
  // low-balance mark.
  TestService svc({.seed = true, .adjust = [](Settings& s) {
                     s.starting_balance = kUnitsPerBvx * 15 / 10000;
                     s.low_balance = kUnitsPerBvx / 1000;
                   }});
  auto l = open_listener(svc, "n@example.org", "listener_n");
  next_balance(l->updates);
  l->listening.send(heartbeat("t002", 1));
  json after1 = next_balance(l->updates);
  EXPECT_EQ(after1["blocked"], false);
  std::this_thread::sleep_for(std::chrono::milliseconds(1050));
  l->listening.send(heartbeat("t002", 2));
  json after2 = next_balance(l->updates);
  EXPECT_EQ(after2, json({{"balance", "0"}, {"blocked", true}}));

  // Blocked listeners keep reporting; nothing more is taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(1050));
  l->listening.send(heartbeat("t002", 3));
  for (int i = 0; i < 100; ++i) {
    long long accepted = 0;
    svc.on_loop([&] { accepted = svc.app().meter().counters().accepted; });
    if (accepted == 3) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  long long uid = l->session.user["user_id"];
  svc.on_loop([&] {
    EXPECT_EQ(svc.app().store().balance(uid).balance, 0);
    svc.app().wallet().credit(uid, kUnitsPerBvx, "test_credit", std::nullopt);
  });
  json credited = next_balance(l->updates);
  EXPECT_EQ(credited, json({{"balance", "1000000000000000000"}, {"blocked", false}}));
  // The low-balance notice was sent once on the way down.
  auto notes = http(svc.port(), "GET", "/v1/notifications/", "",
                    {{"Authorization", "Bearer " + l->session.access_token}}).body_json();
  int low = 0;
  for (const auto& n : notes) low += n["type"] == "low_balance";
  EXPECT_EQ(low, 1) << notes.dump();
}

namespace {

// Waits until the service has accepted `count` heartbeats in all.
void wait_accepted(TestService& svc, long long count) {
  for (int i = 0; i < 300; ++i) {
    long long accepted = 0;
    svc.on_loop([&] { accepted = svc.app().meter().counters().accepted; });
    if (accepted >= count) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  FAIL() << "heartbeats not processed";
}

long long since_ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TEST(Sockets, OneAccountIsChargedWallClockTimeWhateverItsSockets) {
  // Two sockets of one account, both reporting a second per second: together still one second per second,
  // and the creator is credited only what was taken.
  TestService svc({.seed = true});
  register_user(svc.port(), "two@example.org", "listener_two");
  auto session = login(svc.port(), "two@example.org");
  long long uid = session.user["user_id"];
  const Units rate = svc.app().settings().listening_rate;
  Units creator_before = 0;
  long long creator_id = 0;
  svc.on_loop([&] {
    creator_id = svc.app().store().user_by_email("creator@brennavox.local")->id;
    creator_before = svc.app().store().balance(creator_id).balance;
  });
  auto start = std::chrono::steady_clock::now();
  WsClient a, b;
  ASSERT_TRUE(a.connect(svc.port(), "/listening?token=" + session.access_token));
  ASSERT_TRUE(b.connect(svc.port(), "/listening?token=" + session.access_token));
  for (int second = 1; second <= 5; ++second) {
    if (second > 1) std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    a.send(heartbeat("t001", second));
    b.send(heartbeat("t002", second));
  }
  wait_accepted(svc, 10);
  long long elapsed = since_ms(start);
  Units charged = 0, credited = 0;
  svc.on_loop([&] {
    charged = svc.app().settings().starting_balance - svc.app().store().balance(uid).balance;
    credited = svc.app().store().balance(creator_id).balance - creator_before;
  });
  EXPECT_GT(charged, 4 * rate);
  EXPECT_LE(charged, rate * (elapsed + 1000) / 1000) << "charged " << format_bvx(charged) << " BVX in " << elapsed
                                                     << " ms";
  EXPECT_EQ(credited, charged * svc.app().settings().creator_share_percent / 100);
}

TEST(Sockets, NewSocketsBringNoFreshAllowance) {
  // Short sockets in a row, each claiming a second at once: the account's one second of slack is spent
  // by the first, the others only get the wall-clock time that passed.
  TestService svc({.seed = true});
  register_user(svc.port(), "many@example.org", "listener_many");
  auto session = login(svc.port(), "many@example.org");
  long long uid = session.user["user_id"];
  const Units rate = svc.app().settings().listening_rate;
  auto start = std::chrono::steady_clock::now();
  for (int i = 1; i <= 25; ++i) {
    WsClient ws;
    ASSERT_TRUE(ws.connect(svc.port(), "/listening?token=" + session.access_token));
    ws.send(heartbeat("t001", 1));
    wait_accepted(svc, i);
  }
  long long elapsed = since_ms(start);
  Units charged = 0;
  svc.on_loop([&] { charged = svc.app().settings().starting_balance - svc.app().store().balance(uid).balance; });
  EXPECT_GE(charged, rate);
  EXPECT_LE(charged, rate * (elapsed + 1000) / 1000) << "charged " << format_bvx(charged) << " BVX in " << elapsed
                                                     << " ms";
}
