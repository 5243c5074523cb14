// Pure logic: amounts, the listening meter's bounds, heartbeat parsing, byte ranges, account rules.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/amount.h"
#include "core/crypto.h"
#include "core/router.h"
#include "core/settings.h"
#include "core/validation.h"
#include "listening/listening.h"
#include "listening/media.h"
#include "listening/uploads.h"
#include "wallet/chain.h"

using namespace bvx;

TEST(Amount, ParsesAndFormatsBeyondInt64) {
  // 100 BVX = 10^20 units, far past int64's 9.2 * 10^18.
  Units hundred = 100 * kUnitsPerBvx;
  EXPECT_EQ(format_units(hundred), "100000000000000000000");
  EXPECT_EQ(parse_units("100000000000000000000"), hundred);
  EXPECT_EQ(format_units(-hundred), "-100000000000000000000");
  EXPECT_EQ(parse_units(format_units(-hundred)), -hundred);
  EXPECT_EQ(format_units(0), "0");
  for (const char* bad : {"", "-", "1.5", "12a", " 1", "1e3", "999999999999999999999999999999999999999"}) {
    EXPECT_FALSE(parse_units(bad).has_value()) << bad;
  }
}

TEST(Amount, DecimalBvxToUnits) {
  struct Case {
    const char* text;
    std::optional<Units> units;
  } cases[] = {
      {"10", 10 * kUnitsPerBvx},     {"0.001", kUnitsPerBvx / 1000},
      {"2.5", 5 * kUnitsPerBvx / 2}, {".5", kUnitsPerBvx / 2},
      {"0.000000000000000001", 1},   {"0.0000000000000000001", std::nullopt},  // finer than one unit
      {"1.", std::nullopt},          {"abc", std::nullopt},
      {"1.2.3", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_bvx(c.text), c.units) << c.text;
  for (const char* text : {"10", "0.0015", "123456789.000000000000000001", "-2.5"}) {
    EXPECT_EQ(format_bvx(*parse_bvx(text)), text);
  }
}

namespace {
Heartbeat beat(const std::string& track, double seconds, bool paused = false) {
  return Heartbeat{track, static_cast<long long>(seconds * 1000), 0, paused};
}
}  // namespace

TEST(ListeningMeter, ChargesOnlyGrownTimeOnTheSameTrack) {
  ListeningState s;
  AccountMeter account{.charged_until_ms = -1000};  // opened at 0 with one second of slack
  // time (ms), heartbeat, expected charge (ms); slack 1000 ms
  struct Step {
    long long now;
    Heartbeat hb;
    long long expected;
  } steps[] = {
      {1000, beat("a", 0), 0},                                       // a track starts
      {2000, beat("a", 1), 1000},                                    // one second grew
      {3000, beat("a", 2), 1000},    {4000, beat("a", 2, true), 0},  // paused: nothing
      {5000, beat("a", 3, true), 0},                                 // paused even when the time moves
      {6000, beat("a", 4), 1000},    {7000, beat("b", 1), 1000},     // next track counts from zero
      {8000, beat("b", 0.5), 0},                                     // time went back (reload): nothing, new baseline
      {9000, beat("b", 1.5), 1000},
  };
  for (const auto& step : steps) {
    EXPECT_EQ(meter_heartbeat(s, account, step.hb, step.now, 1000), step.expected) << "at " << step.now;
  }
}

TEST(ListeningMeter, ForgedTimesNeverExceedWallClock) {
  ListeningState s;
  AccountMeter account{.charged_until_ms = -1000};
  // A jump of an hour one second after opening: at most the elapsed second plus slack.
  EXPECT_EQ(meter_heartbeat(s, account, beat("a", 3600), 1000, 1000), 2000);
  // A burst of heartbeats in the same millisecond, each claiming ten more seconds: the budget is spent.
  long long total = 0;
  for (int i = 1; i <= 50; ++i) total += meter_heartbeat(s, account, beat("a", 3600 + i * 10), 1000, 1000);
  EXPECT_EQ(total, 0);
  // Over a long honest run the charge follows the wall clock exactly.
  total = 0;
  for (int i = 1; i <= 100; ++i) total += meter_heartbeat(s, account, beat("a", 4100 + i), 1000 + i * 1000, 1000);
  EXPECT_EQ(total, 100 * 1000);
}

TEST(ListeningMeter, SocketsOfOneAccountShareTheWallClock) {
  // Two sockets reporting a second per second each: one second per second between them.
  AccountMeter account{.charged_until_ms = -1000};
  ListeningState a, b;
  long long total = 0;
  for (int i = 1; i <= 6; ++i) {
    total += meter_heartbeat(a, account, beat("a", i), i * 1000, 1000);
    total += meter_heartbeat(b, account, beat("b", i), i * 1000, 1000);
  }
  EXPECT_EQ(total, 6000 + 1000);  // six seconds and the slack, once

  // An account that stopped listening banks nothing: after an idle minute a new socket, or several,
  // charge only from their own previous heartbeat on.
  ListeningState c, d;
  c.last_accepted_ms = d.last_accepted_ms = 66000;
  total =
      meter_heartbeat(c, account, beat("c", 60), 66000, 1000) + meter_heartbeat(d, account, beat("d", 60), 66000, 1000);
  EXPECT_EQ(total, 1000);
  total =
      meter_heartbeat(c, account, beat("c", 61), 67000, 1000) + meter_heartbeat(d, account, beat("d", 61), 67000, 1000);
  EXPECT_EQ(total, 1000);
}

TEST(ListeningMeter, ParsesHeartbeats) {
  auto ok = parse_heartbeat(R"({"track_id":"t001","listening_time":12.5,"timestamp":1760000000})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->track_id, "t001");
  EXPECT_EQ(ok->listening_time_ms, 12500);
  EXPECT_FALSE(ok->paused);
  auto paused = parse_heartbeat(R"({"track_id":"t1","listening_time":3,"timestamp":1,"status":"paused"})");
  ASSERT_TRUE(paused);
  EXPECT_TRUE(paused->paused);
  for (const char* bad :
       {"not json", "[]", R"({"listening_time":1,"timestamp":1})",
        R"({"track_id":"","listening_time":1,"timestamp":1})", R"({"track_id":"t","listening_time":"1","timestamp":1})",
        R"({"track_id":"t","listening_time":-1,"timestamp":1})",
        R"({"track_id":"t","listening_time":1e12,"timestamp":1})", R"({"track_id":"t","listening_time":1})",
        R"({"track_id":{},"listening_time":1,"timestamp":1})",
        R"({"track_id":"t","listening_time":1,"timestamp":1,"status":5})",
        R"({"track_id":"t","listening_time":1,"timestamp":1e300})",
        R"({"track_id":"t","listening_time":1,"timestamp":-1e19})"}) {
    EXPECT_FALSE(parse_heartbeat(bad).has_value()) << bad;
  }
}

TEST(ByteRanges, SingleRangesAgainstFileSize) {
  struct Case {
    const char* header;
    RangeKind kind;
    size_t first, last;
  } cases[] = {
      {"", RangeKind::Whole, 0, 0},
      {"bytes=0-99", RangeKind::Partial, 0, 99},
      {"bytes=900-", RangeKind::Partial, 900, 999},
      {"bytes=-100", RangeKind::Partial, 900, 999},
      {"bytes=-5000", RangeKind::Partial, 0, 999},
      {"bytes=990-5000", RangeKind::Partial, 990, 999},  // clipped to the end
      {"bytes=1000-", RangeKind::Unsatisfiable, 0, 0},
      {"bytes=-0", RangeKind::Unsatisfiable, 0, 0},
      {"bytes=50-10", RangeKind::Whole, 0, 0},    // invalid: ignored
      {"bytes=0-1,5-9", RangeKind::Whole, 0, 0},  // several ranges: served whole
      {"items=0-1", RangeKind::Whole, 0, 0},
  };
  for (const auto& c : cases) {
    ByteRange r;
    EXPECT_EQ(parse_range(c.header, 1000, r), c.kind) << c.header;
    if (c.kind == RangeKind::Partial) {
      EXPECT_EQ(r.first, c.first) << c.header;
      EXPECT_EQ(r.last, c.last) << c.header;
    }
  }
}

TEST(AccountRules, BirthDatesPasswordsAndNames) {
  EXPECT_TRUE(valid_birth_date("2013-12-15", "2026-12-15", 13));  // the birthday today counts
  EXPECT_FALSE(valid_birth_date("2013-12-16", "2026-12-15", 13));
  EXPECT_FALSE(valid_birth_date("2001-02-29", "2026-12-15", 13));  // no such day
  EXPECT_TRUE(valid_birth_date("2000-02-29", "2026-12-15", 13));
  EXPECT_FALSE(valid_birth_date("15/12/2000", "2026-12-15", 13));
  EXPECT_TRUE(strong_password("Abcdefghij1_"));
  EXPECT_FALSE(strong_password("Abcdefghij1"));   // 11 characters
  EXPECT_FALSE(strong_password("abcdefghij1_"));  // no upper case
  EXPECT_TRUE(valid_username("ab_c-9"));
  EXPECT_FALSE(valid_username("ab"));
  EXPECT_FALSE(valid_username("name with space"));
  EXPECT_TRUE(valid_email("someone@example.org"));
  EXPECT_FALSE(valid_email("someone@example"));
  EXPECT_FALSE(valid_email("a b@example.org"));
}

TEST(RouterTable, PatternsParamsAndMethods) {
  Router router;
  router.add("GET", "/v1/tracks/{id}", Access::Public, [](Request& r) {
    return Response::json_value({{"id", r.params["id"]}});
  });
  router.add("GET", "/v1/notifications/", Access::Public, [](Request&) { return Response::json_value({{"ok", 1}}); });
  router.add("POST", "/v1/secret", Access::Signed, [](Request&) { return Response::json_value({}); });
  auto run = [&](const std::string& method, const std::string& path) {
    Request r;
    r.method = method;
    r.path = path;
    return router.dispatch(r);
  };
  EXPECT_EQ(run("GET", "/v1/tracks/t42").body, R"({"id":"t42"})");
  EXPECT_EQ(run("GET", "/v1/notifications/").status, 200);
  EXPECT_EQ(run("GET", "/v1/notifications").status, 404);  // the trailing slash is part of the address
  EXPECT_EQ(run("DELETE", "/v1/tracks/t42").status, 405);
  EXPECT_EQ(run("GET", "/v1/tracks/t42/extra").status, 404);
  EXPECT_EQ(run("POST", "/v1/secret").status, 401);  // no authenticator, no bearer
}

// Whatever the order routes are added in, a literal segment wins over a parameter, and a parameter over
// a wildcard.
TEST(RouterTable, MostSpecificRouteWinsWhateverTheOrder) {
  Router router;
  auto named = [](const std::string& name) {
    return [name](Request& r) { return Response::json_value({{"route", name}, {"params", r.params}}); };
  };
  router.add("GET", "/media/*", Access::Public, named("wildcard"));
  router.add("GET", "/media/{kind}/{file}", Access::Public, named("params"));
  router.add("GET", "/media/audio/{file}", Access::Public, named("audio"));
  router.add("GET", "/media/audio/latest", Access::Public, named("latest"));
  struct Case {
    std::string path, route;
  } cases[] = {{"/media/audio/latest", "latest"},
               {"/media/audio/a.mp3", "audio"},
               {"/media/pics/a.jpg", "params"},
               {"/media/pics/deep/a.jpg", "wildcard"}};
  for (const auto& c : cases) {
    Request r;
    r.method = "GET";
    r.path = c.path;
    auto body = json::parse(router.dispatch(r).body);
    EXPECT_EQ(body["route"], c.route) << c.path;
    if (c.route == "audio") {
      EXPECT_EQ(body["params"], json({{"file", "a.mp3"}}));
    }
  }
}

#include <filesystem>

#include "app/app.h"

TEST(Storage, CreatedMigratedAndKeptAcrossRestarts) {
  char tmpl[] = "/tmp/bvx-store-XXXXXX";
  std::filesystem::path dir = ::mkdtemp(tmpl);
  Settings s;
  s.quiet = true;
  s.data_dir = (dir / "new" / "data").string();  // does not exist yet
  s.finalize("");
  std::string key_before;
  {
    App app(s);
    app.db().transaction([&] {
      app.store().create_user(NewUser{"keep@example.org", "keeper", "x", "K", "P", "PRIVATE", std::nullopt});
    });
    EXPECT_EQ(std::filesystem::status(dir / "new" / "data" / "signing.key").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  {
    App again(s);  // same keys, same data, migrations not re-run
    EXPECT_TRUE(again.store().user_by_email("keep@example.org").has_value());
    auto domains =
        again.db().query("SELECT domain FROM schema_domains WHERE domain IN ('users', 'catalogue', 'ledger')");
    EXPECT_EQ(domains.size(), 3u) << "each domain records its own steps";
  }
  std::filesystem::remove_all(dir);
}

TEST(Storage, DomainMigrationsRunOnceEachAndRefuseANewerFolder) {
  char tmpl[] = "/tmp/bvx-domain-XXXXXX";
  std::filesystem::path dir = ::mkdtemp(tmpl);
  const std::string path = (dir / "db.sqlite").string();
  {
    Db db(path);
    db.migrate_domain("alpha", {"CREATE TABLE a (x INTEGER)"});
    db.migrate_domain("beta", {"CREATE TABLE b (x INTEGER)"});
  }
  {
    Db db(path);
    // The first step is not re-run (it would fail: the table exists); the appended one is.
    db.migrate_domain("alpha", {"CREATE TABLE a (x INTEGER)", "ALTER TABLE a ADD COLUMN y TEXT"});
    db.exec("INSERT INTO a (x, y) VALUES (1, 'one')");
    EXPECT_EQ(db.query("SELECT domain, version FROM schema_domains ORDER BY domain").size(), 2u);
    EXPECT_THROW(db.migrate_domain("beta", {}), std::runtime_error);
  }
  std::filesystem::remove_all(dir);
}

// A folder of the single numbered schema (PRAGMA user_version) keeps what that schema made: the steps its
// version made are recorded as done, the later ones run.
TEST(Storage, StepsOfTheNumberedSchemaAreAdoptedNotRunAgain) {
  char tmpl[] = "/tmp/bvx-adopt-XXXXXX";
  std::filesystem::path dir = ::mkdtemp(tmpl);
  const std::vector<const char*> steps = {"CREATE TABLE a (x INTEGER)", "CREATE TABLE b (x INTEGER)",
                                          "ALTER TABLE a ADD COLUMN y TEXT"};
  {
    Db old_folder((dir / "old.sqlite").string());
    old_folder.exec("CREATE TABLE a (x INTEGER); INSERT INTO a (x) VALUES (7); PRAGMA user_version = 2");
    old_folder.migrate_domain("alpha", steps, {2, 3});
    EXPECT_EQ(as_int(old_folder.query("SELECT version FROM schema_domains WHERE domain = 'alpha'")[0][0]), 3);
    EXPECT_EQ(old_folder.query("SELECT x FROM a WHERE y IS NULL").size(), 1u) << "the old rows are kept";
    EXPECT_TRUE(old_folder.query("SELECT 1 FROM sqlite_master WHERE name = 'b'").size() == 1u);
  }
  {
    Db fresh((dir / "new.sqlite").string());
    fresh.migrate_domain("alpha", steps, {2, 3});
    EXPECT_EQ(fresh.query("SELECT name FROM sqlite_master WHERE name IN ('a', 'b')").size(), 2u);
  }
  std::filesystem::remove_all(dir);
}

TEST(Storage, AFailedCommitLeavesTheConnectionReadyForTheNextTransaction) {
  char tmpl[] = "/tmp/bvx-commit-XXXXXX";
  std::filesystem::path dir = ::mkdtemp(tmpl);
  {
    Db db((dir / "db.sqlite").string());
    // A deferred foreign key fails at COMMIT, as a full disk does.
    db.exec(
        "CREATE TABLE p (id INTEGER PRIMARY KEY);"
        "CREATE TABLE c (p INTEGER REFERENCES p(id) DEFERRABLE INITIALLY DEFERRED)");
    EXPECT_THROW(db.transaction([&] { db.run("INSERT INTO c VALUES (42)"); }), std::runtime_error);
    EXPECT_TRUE(db.query("SELECT * FROM c").empty());
    // Nested calls still join one transaction, and it commits.
    db.transaction([&] {
      db.transaction([&] { db.run("INSERT INTO p VALUES (1)"); });
      db.run("INSERT INTO c VALUES (1)");
    });
    EXPECT_EQ(db.query("SELECT * FROM c").size(), 1u);
    // A failing body rolls back as before.
    EXPECT_THROW(db.transaction([&] {
      db.run("INSERT INTO p VALUES (2)");
      throw std::runtime_error("body");
    }),
                 std::runtime_error);
    EXPECT_EQ(db.query("SELECT * FROM p").size(), 1u);
  }
  std::filesystem::remove_all(dir);
}

TEST(Storage, KeptStatementsCarryNothingFromOneUseToTheNext) {
  char tmpl[] = "/tmp/bvx-statements-XXXXXX";
  std::filesystem::path dir = ::mkdtemp(tmpl);
  {
    Db db((dir / "db.sqlite").string());
    db.exec("CREATE TABLE t (k INTEGER, v TEXT)");
    const std::string insert = "INSERT INTO t (k, v) VALUES (?, ?)";
    for (long long k = 0; k < 100; ++k) db.run(insert, {k, std::string("[") + std::to_string(k) + "]"});
    const long long compiled = db.prepared();
    db.run(insert, {100LL, std::string("not json")});
    EXPECT_EQ(db.prepared(), compiled) << "a statement run again is compiled again";
    // A use with fewer values than the last one binds NULL, never the last use's value.
    db.run(insert, {101LL});
    EXPECT_TRUE(is_null(db.query("SELECT v FROM t WHERE k = 101").at(0).at(0)));
    // Stopped by an error after a hundred rows, the statement still holds its read unless it is reset:
    // then the table could not be dropped, and its next use would go on where it stopped.
    const std::string rows = "SELECT k, json(v) FROM t WHERE v IS NOT NULL ORDER BY k";
    EXPECT_THROW(db.query(rows), std::runtime_error);
    db.run("DELETE FROM t WHERE v = 'not json'");
    EXPECT_EQ(db.query(rows).size(), 100u);
    db.exec("CREATE TABLE gone (x TEXT); INSERT INTO gone VALUES ('[1]'), ('{')");
    EXPECT_THROW(db.query("SELECT json(x) FROM gone"), std::runtime_error);
    EXPECT_NO_THROW(db.exec("DROP TABLE gone"));
    // The kept statements follow a schema change, and the oldest make room for new ones.
    db.exec("ALTER TABLE t ADD COLUMN w INTEGER");
    EXPECT_EQ(db.query("SELECT * FROM t WHERE k = ?", {1LL}).at(0).size(), 3u);
    EXPECT_EQ(db.query("SELECT * FROM t WHERE k = ?", {1LL}).at(0).size(), 3u);
    for (int i = 0; i < 300; ++i) db.query("SELECT " + std::to_string(i));
    EXPECT_EQ(as_int(db.query("SELECT count(*) FROM t").at(0).at(0)), 101);
    db.run(insert, {102LL, std::string("[102]")});
    EXPECT_EQ(as_int(db.query("SELECT count(*) FROM t").at(0).at(0)), 102);
  }
  std::filesystem::remove_all(dir);
}

TEST(SettingsRules, GoogleStandInOnlyOnLoopback) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    bool stand_in;
  } cases[] = {
      {{}, true, false},
      {{"--google-stand-in", "on"}, true, true},
      {{"--google-stand-in=off"}, true, false},
      {{"--google-stand-in", "on", "--bind", "127.0.0.2"}, true, true},
      {{"--google-stand-in", "on", "--bind", "::1"}, true, true},
      {{"--google-stand-in", "on", "--bind", "localhost"}, true, true},
      {{"--google-stand-in", "on", "--bind", "0.0.0.0"}, false, true},
      {{"--google-stand-in", "on", "--bind", "192.168.1.5"}, false, true},
      {{"--bind", "0.0.0.0"}, true, false},
      {{"--google-stand-in", "yes"}, false, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> words = {"brennavox-service"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    std::string shown;
    for (auto& w : words) {
      argv.push_back(w.data());
      shown += w + " ";
    }
    Settings s;
    auto outcome = parse_settings(static_cast<int>(argv.size()), argv.data(), s);
    EXPECT_EQ(outcome.ok, c.ok) << shown << ": " << outcome.message;
    if (c.ok) {
      EXPECT_EQ(s.google_stand_in, c.stand_in) << shown;
    } else if (c.stand_in) {
      EXPECT_NE(outcome.message.find("loopback"), std::string::npos) << outcome.message;
    }
  }
}

TEST(Uploads, PictureFieldFoundByItsNameOnly) {
  // A part whose file name happens to be the field's name is not that field.
  Request req;
  req.headers["Content-Type"] = "multipart/form-data; boundary=B0und";
  req.body =
      "--B0und\r\nContent-Disposition: form-data; name=\"note\"; filename=\"file\"\r\n\r\nnot the picture\r\n"
      "--B0und\r\nContent-Disposition: form-data; name=\"file\"; filename=\"p.png\"\r\n\r\nPNGDATA\r\n--B0und--\r\n";
  auto file = multipart_field(req, "file");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->content, "PNGDATA");
  EXPECT_EQ(file->filename, "p.png");
  EXPECT_FALSE(multipart_field(req, "other").has_value());
}

TEST(Uploads, PictureFieldIsTakenOnlyOnceItsPartHasEnded) {
  const std::string head = "--B\r\nContent-Disposition: form-data; name=\"FILE\"; filename=\"p.png\"\r\n\r\nPNGDATA";
  struct Case {
    const char* what;
    std::string body;
    std::optional<std::string> content;
  };
  for (const auto& c : {
           Case{"the last part", head + "\r\n--B--\r\n", "PNGDATA"},
           Case{"a part followed by another",
                head + "\r\n--B\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\n1\r\n--B--", "PNGDATA"},
           Case{"cut before its delimiter", head, std::nullopt},
           Case{"cut inside its delimiter", head + "\r\n--", std::nullopt},
       }) {
    Request req;
    req.headers["Content-Type"] = "multipart/form-data; boundary=\"B\"";
    req.body = c.body;
    auto file = multipart_field(req, "file");
    EXPECT_EQ(file ? std::optional<std::string>(file->content) : std::nullopt, c.content) << c.what;
  }
}

namespace {
std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}
}  // namespace

// Torrent piece and info hashes: SHA-1 checked against Python's hashlib, an implementation of its own,
// on inputs around the block size and one of several blocks.
TEST(Hashes, Sha1AgreesWithAnIndependentImplementation) {
  for (size_t length : {0, 3, 55, 56, 64, 65, 100000}) {
    std::string data;
    for (size_t i = 0; i < length; ++i) data.push_back(static_cast<char>((i * 131 + 7) % 256));
    std::string cmd = "python3 -c \"import hashlib;print(hashlib.sha1(bytes((i*131+7)%256 for i in range(" +
                      std::to_string(length) + "))).hexdigest())\"";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buf[64] = {};
    ASSERT_NE(std::fgets(buf, sizeof buf, pipe), nullptr);
    ::pclose(pipe);
    EXPECT_EQ(hex(sha1_bytes(data)), std::string(buf, 40)) << length << " bytes";
  }
}

// Keccak-256 (the original padding) and the EIP-55 checksum built on it, with the standard's own examples.
TEST(Hashes, KeccakAndAddressChecksums) {
  EXPECT_EQ(hex(keccak256("")), "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470");
  EXPECT_EQ(hex(keccak256(std::string(200, 'a'))).size(), 64u);  // more than one block
  for (const char* good : {"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed", "0xfB6916095ca1df60bB79Ce92cE3Ea74c37c5d359",
                           "0xdbF03B407c01E7cD3CBea99509d93f8DDDC8C6FB", "0xD1220A0cf47c7B9Be7A2E6BA89F429762e7b9aDb",
                           "0x5aaeb6053f3e94c9b9a09f33669435e7ef1beaed", "5AAEB6053F3E94C9B9A09F33669435E7EF1BEAED"}) {
    EXPECT_TRUE(normalise_chain_address(good)) << good;
  }
  for (const char* bad : {"0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAeD", "0x5AAeb6053F3E94C9b9A09f33669435E7Ef1BeAed",
                          "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAe", "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAeg"}) {
    EXPECT_FALSE(normalise_chain_address(bad)) << bad;
  }
}

// Used challenge tokens: refused a second time until they expire, and the expired ones are let go.
TEST(UsedTokensTable, OnceEachUntilExpiry) {
  UsedTokens used;
  EXPECT_TRUE(used.use("a", 100, 10));
  EXPECT_TRUE(used.use("b", 200, 10));
  EXPECT_FALSE(used.use("a", 100, 50));
  EXPECT_TRUE(used.use("c", 300, 150));  // "a" has expired and is dropped
  EXPECT_EQ(used.size(), 2u);
  EXPECT_FALSE(used.use("b", 200, 150));
  EXPECT_TRUE(used.use("a", 400, 150));  // a new token of the same hash after the old one's expiry
}
