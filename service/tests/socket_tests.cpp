// The update and listening sockets against a real service with a tiny demo catalogue.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>

#include "test_support.h"

using namespace bvx;
using namespace bvx::test;

namespace {

// `seconds` is the running total for the track, not the step since the last message: sending 0, 1
// and 2 in turn reports two seconds of listening. An empty status leaves the field out.
std::string heartbeat(const std::string& track, double seconds, const std::string& status = "") {
  json j = {{"track_id", track}, {"listening_time", seconds}, {"timestamp", unix_now()}};
  if (!status.empty()) j["status"] = status;
  return j.dump();
}

// Reads update-socket messages until a "balance" event arrives.
json next_balance(WsClient& ws, int timeout_ms = 3000) {
  // The timeout applies to a single read, so a run of other events can stretch the whole wait
  // beyond timeout_ms. Those events are consumed and lost to later reads.
  for (;;) {
    auto msg = ws.read(timeout_ms);
    // A timeout and a closed socket look the same here: the caller gets a JSON null, and passing
    // that on to units() throws, which fails the running test.
    if (!msg) return nullptr;
    json j = json::parse(*msg);
    if (j["event"] == "balance") return j["data"];
  }
}

Units units(const json& balance) { return *parse_units(balance["balance"].get<std::string>()); }

// Both sockets are opened with the same access token and so belong to one session. Declare a
// Listener after its TestService: the socket destructors still do a closing handshake with the
// running service.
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

// The service completes the WebSocket handshake even for a bad token and then closes with 1008,
// the policy violation code. So connect() succeeds and the refusal shows up in the first read.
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
  // Ten BVX at 10^18 units each make 10^19 units, more than a signed 64-bit integer holds; the
  // amount travels as a decimal string.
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
  // The notice has to come from a second thread, because pings are answered while this one is
  // inside read(). Waiting 2.5 seconds lets the one-second idle limit run out twice before
  // anything is sent.
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    svc.on_loop([&] { svc.app().wallet().notify(u.user["user_id"], "Still there", "info"); });
  });
  auto msg = ws.read(5000);  // answers pings while it waits
  // Join before the fatal assertion: if ASSERT returned with the thread still joinable, the
  // thread's destructor would end the whole test program.
  later.join();
  ASSERT_TRUE(msg.has_value()) << "closed with " << ws.close_code();
  EXPECT_NE(msg->find("Still there"), std::string::npos);
}

// Charges follow the growth of the reported total. The sleeps last a little over a second so that
// the wall-clock allowance covers the next reported second in full; a shorter pause could cut a
// charge and break the exact comparisons.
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
  // t001 has gone from 2 to 4, yet the expected balance drops by one rate: the second from 2 to 3
  // was reported as paused and stays free, while the step from 3 to 4 is paid.
  l->listening.send(heartbeat("t001", 4));
  EXPECT_EQ(units(next_balance(l->updates)), start - 3 * rate);

  // The creator got their share of each charge.
  svc.on_loop([&] {
    auto creator = svc.app().store().user_by_email("creator@brennavox.local");
    Units creator_balance = svc.app().ledger().balance(creator->id).balance;
    EXPECT_EQ(creator_balance,
              svc.app().settings().starting_balance + 3 * rate * svc.app().settings().creator_share_percent / 100);
  });
  auto balance =
      http(svc.port(), "GET", "/v1/user/balance", "", {{"Authorization", "Bearer " + l->session.access_token}});
  EXPECT_EQ(units(balance.body_json()), start - 3 * rate);
}

TEST(Sockets, ForgedAndMalformedHeartbeatsAreDroppedNotFatal) {
  TestService svc({.seed = true});
  auto l = open_listener(svc, "m@example.org", "listener_m");
  const Units rate = svc.app().settings().listening_rate;
  Units start = units(next_balance(l->updates));
  // In order: not JSON, no fields, a total given as text, a negative total. The socket has to
  // survive them, because the next heartbeat uses the same connection and must still be charged.
  for (const char* bad : {"garbage", "{}", R"({"track_id":"t001","listening_time":"9","timestamp":1})",
                          R"({"track_id":"t001","listening_time":-4,"timestamp":1})"}) {
    l->listening.send(bad);
  }
  // A forged hour right after opening is capped by the wall clock (elapsed time plus one second of slack).
  l->listening.send(heartbeat("t001", 3600));
  Units charged = start - units(next_balance(l->updates));
  EXPECT_GT(charged, 0);
  // Two rates leave room for up to a second between opening the socket and this heartbeat; an
  // uncapped claim would cost 3600 rates.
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
                     // In units, 10^18 * 15 / 10000 is 1.5 * 10^15 to start with, and the low mark
                     // is 10^15. At 10^15 a second the first charge leaves 0.5 * 10^15, under the
                     // mark, and the second takes that rest instead of going below zero.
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
  // A blocked heartbeat counts as accepted but changes no balance, so there is no push to wait for
  // and the counter is polled for up to about a second.
  for (int i = 0; i < 100; ++i) {
    long long accepted = 0;
    svc.on_loop([&] { accepted = svc.app().meter().counters().accepted; });
    if (accepted == 3) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  long long uid = l->session.user["user_id"];
  svc.on_loop([&] {
    EXPECT_EQ(svc.app().ledger().balance(uid).balance, 0);
    svc.app().wallet().credit(uid, kUnitsPerBvx, "test_credit", std::nullopt);
  });
  // This takes the next balance event, so it would also fail if the blocked heartbeat had pushed
  // one of its own.
  json credited = next_balance(l->updates);
  EXPECT_EQ(credited, json({{"balance", "1000000000000000000"}, {"blocked", false}}));
  // The low-balance notice was sent once on the way down.
  auto notes =
      http(svc.port(), "GET", "/v1/notifications/", "", {{"Authorization", "Bearer " + l->session.access_token}})
          .body_json();
  int low = 0;
  for (const auto& n : notes) low += n["type"] == "low_balance";
  EXPECT_EQ(low, 1) << notes.dump();
}

namespace {

// Waits until the service has accepted `count` heartbeats in all.
void wait_accepted(TestService& svc, long long count) {
  // 300 tries of 10 ms give about three seconds. The counter covers the whole service since it
  // started, across sockets, so callers pass a running total.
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
    creator_before = svc.app().ledger().balance(creator_id).balance;
  });
  // The clock starts before the sockets open and is read after the last heartbeat was accepted, so
  // `elapsed` spans the time that can be billed. Ten seconds are claimed in total, but with 4100
  // ms elapsed, for example, at most 5.1 rates may be charged.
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
    charged = svc.app().settings().starting_balance - svc.app().ledger().balance(uid).balance;
    credited = svc.app().ledger().balance(creator_id).balance - creator_before;
  });
  EXPECT_GT(charged, 4 * rate);
  EXPECT_LE(charged, rate * (elapsed + 1000) / 1000)
      << "charged " << format_bvx(charged) << " BVX in " << elapsed << " ms";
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
    // Wait while the socket is still open, so that the heartbeat is counted before the closing
    // handshake at the end of the round. Claims cut down by the cap count as accepted too, which
    // is why the total reaches i.
    wait_accepted(svc, i);
  }
  long long elapsed = since_ms(start);
  Units charged = 0;
  svc.on_loop([&] { charged = svc.app().settings().starting_balance - svc.app().ledger().balance(uid).balance; });
  EXPECT_GE(charged, rate);
  // With 600 ms elapsed the limit is 1.6 rates, where a separate slack for each of the 25 sockets
  // would allow 25.
  EXPECT_LE(charged, rate * (elapsed + 1000) / 1000)
      << "charged " << format_bvx(charged) << " BVX in " << elapsed << " ms";
}

namespace {

// What a run of the meter leaves behind, in a form two runs can be compared by.
struct MeterOutcome {
  std::vector<std::vector<SqlValue>> balances, ledger, listeners, tracks, notes;
  std::map<long long, json> last_push;  // account -> its last balance push
  long long commits = 0;
  long long heartbeats = 0;  // well-formed ones
  int pushes_before_commit = 0;
  int most_pushes_per_account_and_tick = 0;
};

// Three accounts with two sockets each heartbeat for six ticks, through the low-balance mark into the
// blocked state, with a paused, an unknown-track and a malformed heartbeat among them. Batched: each
// tick's heartbeats are applied together; otherwise one by one, as they came.
MeterOutcome run_meter(bool batched) {
  TestService svc({.seed = true, .adjust = [](Settings& s) {
                     s.starting_balance = kUnitsPerBvx * 45 / 10000;  // four and a half seconds
                     s.low_balance = kUnitsPerBvx * 2 / 1000;
                   }});
  std::vector<long long> users;
  // Register before the on_loop() job below: an HTTP request made from inside that job would wait
  // for a loop that is busy running the job.
  for (int i = 0; i < 3; ++i) {
    std::string name = "batch_" + std::to_string(i);
    register_user(svc.port(), name + "@example.org", name);
  }
  MeterOutcome out;
  svc.on_loop([&] {
    App& app = svc.app();
    for (int i = 0; i < 3; ++i)
      users.push_back(app.store().user_by_email("batch_" + std::to_string(i) + "@example.org")->id);
    // Time is simulated: the `now` values passed in are 1000 ms apart, so nothing sleeps and both
    // runs see the same spacing wherever their t0 falls.
    const long long t0 = unix_now_ms();
    std::vector<ListeningState> sockets;
    sockets.reserve(users.size() * 2);
    // `tick` is declared out here because the push callbacks read it by reference. A separate loop
    // variable would leave them at 0 and lump all pushes of an account together.
    int tick = 0;
    std::map<std::pair<int, long long>, int> pushes;
    std::vector<long long> handles;
    for (long long uid : users) {
      sockets.push_back(app.open_listening(uid, t0));
      sockets.push_back(app.open_listening(uid, t0));
      // `uid` is captured by value, since the loop variable is gone when the callback runs; what
      // is captured by reference outlives the handles.
      handles.push_back(app.open_updates(uid, [&, uid](const std::string& message) {
        // SQLite leaves autocommit mode while a transaction is open, so 0 here means the push went
        // out before the data it reports was committed.
        if (sqlite3_get_autocommit(app.db().handle()) == 0) ++out.pushes_before_commit;
        json j = json::parse(message);
        if (j["event"] != "balance") return;
        out.last_push[uid] = j["data"];
        out.most_pushes_per_account_and_tick = std::max(out.most_pushes_per_account_and_tick, ++pushes[{tick, uid}]);
      }));
    }
    // Taken after the sockets are opened and compared before they are closed, so the difference
    // covers the ticks alone.
    const long long commits_before = app.db().commits();
    for (tick = 1; tick <= 6; ++tick) {
      const long long now = t0 + tick * 1000;
      for (size_t s = 0; s < sockets.size(); ++s) {
        std::string text = heartbeat(s % 2 ? "t002" : "t001", tick);
        // Sockets 2k and 2k+1 belong to account k, so this is the second socket of account 0, and
        // the next two cases hit the pair of account 1.
        if (tick == 2 && s == 1) text = heartbeat("t002", tick, "paused");
        if (tick == 3 && s == 2) text = heartbeat("no-such-track", tick);
        // Cut-off JSON is the one case left out of the count: 6 ticks times 6 sockets give 36
        // messages, of which 35 are well formed.
        if (tick == 4 && s == 3)
          text = "{\"track_id\":";
        else
          ++out.heartbeats;
        app.queue_heartbeat(sockets[s], text, now, nullptr);
        if (!batched) app.flush_heartbeats();
      }
      if (batched) app.flush_heartbeats();
    }
    out.commits = app.db().commits() - commits_before;
    for (long long handle : handles) app.close_updates(handle);
    for (const auto& socket : sockets) app.close_listening(socket, t0 + 7000);
    Db& db = app.db();
    // Fixed sort orders let two runs be compared row by row. The ledger and the notifications are
    // sorted by id, so the order in which they were written has to match as well.
    out.balances = db.query("SELECT id, balance, blocked, low_balance_notified FROM users ORDER BY id");
    out.ledger = db.query("SELECT user_id, amount, reason, track_id FROM ledger ORDER BY id");
    out.listeners = db.query("SELECT track_id, user_id, listened_ms FROM track_listeners ORDER BY track_id, user_id");
    out.tracks = db.query("SELECT id, listened_ms FROM tracks ORDER BY id");
    out.notes = db.query("SELECT user_id, kind, message FROM notifications ORDER BY id");
  });
  return out;
}

}  // namespace

TEST(Sockets, HeartbeatsOfOneTickShareATransactionAndMeterAsOneByOne) {
  MeterOutcome single = run_meter(false);
  MeterOutcome batched = run_meter(true);
  EXPECT_TRUE(batched.balances == single.balances);
  EXPECT_TRUE(batched.ledger == single.ledger);
  EXPECT_TRUE(batched.listeners == single.listeners);
  EXPECT_TRUE(batched.tracks == single.tracks);
  EXPECT_TRUE(batched.notes == single.notes);
  EXPECT_EQ(batched.last_push, single.last_push);
  // The run reached what it is about: charges, the low-balance notices and the blocked state.
  int low = 0, blocked = 0;
  for (const auto& n : batched.notes) low += as_text(n[1]) == "low_balance";
  for (const auto& [uid, push] : batched.last_push) blocked += push["blocked"] == true;
  EXPECT_EQ(low, 3);
  EXPECT_EQ(blocked, 3);
  // Paused, unknown-track and blocked heartbeats are part of this count, so they commit too; the
  // malformed one must not.
  EXPECT_EQ(single.commits, single.heartbeats);
  EXPECT_EQ(batched.commits, 6);  // one per tick
  // Pushes announce committed state only, and a batch pushes each account once.
  EXPECT_EQ(single.pushes_before_commit, 0);
  EXPECT_EQ(batched.pushes_before_commit, 0);
  // Both sockets of an account report in the same tick, so their charges have to end up in one
  // push.
  EXPECT_EQ(batched.most_pushes_per_account_and_tick, 1);
}

namespace {

// The list comes from the sign-in answer, so the session marked current is the one that sign-in
// created. ADD_FAILURE does not leave the function, hence the 0 as a return value.
long long current_session_id(const SignedIn& signed_in) {
  for (const auto& s : signed_in.user["sessions"]) {
    if (s["current"] == true) return s["id"].get<long long>();
  }
  ADD_FAILURE() << "no current session in " << signed_in.user.dump();
  return 0;
}

std::map<std::string, std::string> bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

}  // namespace

TEST(Sockets, EndingASessionClosesItsSocketsAtOnceAndTheirHeartbeatsCountForNothing) {
  TestService svc({.seed = true});
  const auto port = svc.port();
  // `end` finishes the session `ended`; the flag tells whether `other`, a second session of the
  // same account, outlives it. An ASSERT inside such a lambda leaves the lambda alone, so the
  // checks in the loop below still run.
  struct Way {
    std::string name;
    std::function<void(const SignedIn& ended, const SignedIn& other, const std::string& email)> end;
    bool other_session_stays;
  };
  const std::vector<Way> ways = {
      {"sign-out",
       [&](const SignedIn& ended, const SignedIn&, const std::string&) {
         ASSERT_EQ(post(port, "/v1/auth/revoke-token", json::object(), bearer(ended.access_token)).status, 200);
       },
       true},
      {"ended from another session's security screen",
       [&](const SignedIn& ended, const SignedIn& other, const std::string&) {
         auto r = post(port, "/v1/auth/revoke-token", {{"session_id", current_session_id(ended)}},
                       bearer(other.access_token));
         ASSERT_EQ(r.status, 200) << r.body;
       },
       true},
      {"password reset",
       [&](const SignedIn&, const SignedIn&, const std::string& email) {
         ASSERT_EQ(post(port, "/v1/auth/request-pw-change", {{"email", email}}).status, 200);
         // The mail is read without waiting, so it has to be in the outbox by the time the request
         // is answered.
         std::string mail = latest_mail(svc.data_dir());
         auto at = mail.find("token=");
         ASSERT_NE(at, std::string::npos) << mail;
         // The token runs from after `token=`, six characters, to the end of the line. For
         // `token=ab%2Bc` the line break is at index 12, the length is 12 - 0 - 6 = 6, and
         // `ab%2Bc` decodes to `ab+c`. Without a line break the length becomes huge and substr()
         // stops at the end of the text.
         std::string token = url_decode(mail.substr(at + 6, mail.find_first_of("\r\n", at) - at - 6), true);
         auto r = post(port, "/v1/auth/pw-change", {{"token", token}, {"new_password", "N3w!Password99"}});
         ASSERT_EQ(r.status, 200) << r.body;
       },
       false},
      {"account deletion",
       [&](const SignedIn& ended, const SignedIn&, const std::string&) {
         ASSERT_EQ(http(port, "POST", "/v1/user/deletion", "", bearer(ended.access_token)).status, 200);
         long long id = ended.user["user_id"];
         svc.on_loop([&] {
           // Moving the due date a second into the past replaces the waiting period; the call
           // below must then find exactly one deletion to carry out.
           svc.app().db().run("UPDATE account_deletions SET due_at = ? WHERE user_id = ?",
                              {iso_time(unix_now() - 1), id});
           EXPECT_EQ(carry_out_deletions(svc.app().accounts()), 1);
         });
       },
       false},
  };
  int n = 0;
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    std::string email = "ended" + std::to_string(++n) + "@example.org";
    register_user(port, email, "listener_ended_" + std::to_string(n));
    SignedIn ended = login(port, email), other = login(port, email);
    long long uid = ended.user["user_id"];
    WsClient updates, listening, other_updates;
    ASSERT_TRUE(updates.connect(port, "/updates?token=" + ended.access_token));
    ASSERT_TRUE(listening.connect(port, "/listening?token=" + ended.access_token));
    ASSERT_TRUE(other_updates.connect(port, "/updates?token=" + other.access_token));
    // Take the opening balance event off both update sockets, so that the next read shows what
    // happened after the session ended.
    next_balance(updates);
    next_balance(other_updates);
    long long accepted = 0;
    Units balance = 0;
    svc.on_loop([&] {
      accepted = svc.app().meter().counters().accepted;
      balance = svc.app().ledger().balance(uid).balance;
    });

    way.end(ended, other, email);
    // Too late: the session is over, so this listening is nobody's to pay for.
    listening.send(heartbeat("t001", 1));
    // The notice goes to the account, not to a session: a surviving session must receive it, while
    // the ended one must see its close instead.
    svc.on_loop([&] { svc.app().wallet().notify(uid, "After the end", "info"); });
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(updates.read(3000).has_value());
    EXPECT_EQ(updates.close_code(), 1008);
    EXPECT_FALSE(listening.read(3000).has_value());
    EXPECT_EQ(listening.close_code(), 1008);
    // Each read may wait three seconds, so this limit is what proves that the closing was prompt.
    EXPECT_LT(since_ms(start), 1000);

    auto pushed = other_updates.read(way.other_session_stays ? 3000 : 1000);
    if (way.other_session_stays) {
      ASSERT_TRUE(pushed.has_value()) << "closed with " << other_updates.close_code();
      EXPECT_NE(pushed->find("After the end"), std::string::npos);
    } else {
      EXPECT_FALSE(pushed.has_value());
      EXPECT_EQ(other_updates.close_code(), 1008);
    }
    // Nothing signals that a heartbeat was ignored, so give the late one a moment to arrive before
    // checking that the counter and the balance did not move.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    svc.on_loop([&] {
      EXPECT_EQ(svc.app().meter().counters().accepted, accepted);
      EXPECT_EQ(svc.app().ledger().balance(uid).balance, balance);
    });
  }
}
