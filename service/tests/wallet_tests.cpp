// The wallet (deposit address, stand-in chain deposits, withdrawals) and statements against a real service.
#include <gtest/gtest.h>

#include <sstream>

#include "test_support.h"
#include "wallet/admin_commands.h"

using namespace bvx;
using namespace bvx::test;

namespace {

std::map<std::string, std::string> bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

// Keeps the login result together with the numeric user id. The HTTP calls need only the token,
// while rows written straight into the ledger need the id.
struct Account {
  SignedIn session;
  long long id = 0;
  std::map<std::string, std::string> auth() const { return bearer(session.access_token); }
};

Account signed_up(TestService& svc, const std::string& name) {
  register_user(svc.port(), name + "@example.org", name);
  Account a{login(svc.port(), name + "@example.org")};
  a.id = a.session.user["user_id"].get<long long>();
  return a;
}

// Turns two-factor authentication on with a code computed from the secret; returns the secret.
std::string enable_2fa(TestService& svc, const Account& a) {
  auto created = http(svc.port(), "POST", "/v1/twofactorauth/create", "", a.auth());
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so does not
  // compile in a function that returns a string. If the call fails, reading the missing secret
  // below throws and ends the test there.
  EXPECT_EQ(created.status, 200) << created.body;
  std::string secret = created.body_json()["secret_key"];
  auto activated =
      post(svc.port(), "/v1/twofactorauth/activate", {{"otp_code", totp_code(secret, unix_now())}}, a.auth());
  EXPECT_EQ(activated.status, 200) << activated.body;
  return secret;
}

// Turns decimal BVX into the unit string the API speaks: "0.5" becomes "500000000000000000". The
// parse result is dereferenced unchecked, so pass only text that parse_bvx accepts ("1." is not).
std::string units(const std::string& bvx) { return format_units(*parse_bvx(bvx)); }

// Reads the balance as the client would see it. In this reply "tokenBalance" is BVX and "balance"
// is MATIC, both as strings of units.
std::string token_balance(TestService& svc, const Account& a) {
  return http(svc.port(), "GET", "/v1/profile/polygon-testnet-wallet", "", a.auth()).body_json()["tokenBalance"];
}

// Returns the command's exit code. When output is given, it receives the normal text followed by
// the error text, so a failure message can be inspected the same way as a listing.
int admin(TestService& svc, const std::string& name, const std::vector<std::string>& operands,
          std::string* output = nullptr) {
  std::ostringstream out, err;
  int rc = 0;
  // The command works on the same database, store and chain objects as the running server, so it
  // runs on the event-loop thread instead of alongside a request. on_loop waits for it, which is
  // why the locals can be captured by reference and read right after.
  svc.on_loop(
      [&] { rc = run_admin_command(svc.app().db(), svc.app().store(), svc.app().chain(), name, operands, out, err); });
  if (output) *output = out.str() + err.str();
  return rc;
}

}  // namespace

TEST(Wallet, DepositAddressIsStableAndDepositsAreCreditedOnceAndPushed) {
  TestService svc;
  Account a = signed_up(svc, "depositor");
  auto wallet = http(svc.port(), "GET", "/v1/profile/polygon-testnet-wallet", "", a.auth()).body_json();
  std::string address = wallet["address"];
  // A mixed-case address only normalises when its letter case matches the checksum, so this checks
  // more than length and hex digits.
  EXPECT_TRUE(normalise_chain_address(address)) << address;
  EXPECT_EQ(wallet["balance"], "0");
  EXPECT_EQ(wallet["tokenBalance"], units("10"));  // the starting balance
  EXPECT_EQ(http(svc.port(), "GET", "/v1/profile/polygon-testnet-wallet", "", a.auth()).body_json()["address"],
            address);

  WsClient updates;
  ASSERT_TRUE(updates.connect(svc.port(), "/updates?token=" + a.session.access_token));
  // Taken off the socket here, so that the loop further down sees only what arrives after the
  // opening message.
  ASSERT_TRUE(updates.read());  // the balance sent on opening

  // 2.000000000000000001 BVX: one unit beyond what a double can carry.
  ASSERT_EQ(admin(svc, "deposit", {address, "2.000000000000000001"}), 0);
  // The account's email serves as operand just as well as its deposit address. The third operand
  // picks the asset, which is BVX when left out.
  ASSERT_EQ(admin(svc, "deposit", {"depositor@example.org", "0.5", "matic"}), 0);
  std::string out;
  // Exit code 1 is for a well-formed address that belongs to no account; 2 is for operands that
  // are wrong in themselves, such as the negative amount and the unknown asset below.
  EXPECT_EQ(admin(svc, "deposit", {"0x" + std::string(40, '1'), "1"}, &out), 1) << out;
  EXPECT_EQ(admin(svc, "deposit", {address, "-1"}), 2);
  EXPECT_EQ(admin(svc, "deposit", {address, "1", "doge"}), 2);
  EXPECT_EQ(token_balance(svc, a), units("10"));  // not credited until the service looks

  auto checked = http(svc.port(), "POST", "/v1/profile/check-deposit", "", a.auth());
  ASSERT_EQ(checked.status, 200) << checked.body;
  // One BVX and one MATIC deposit. The three refused commands left nothing on the chain to credit.
  EXPECT_EQ(checked.body_json()["credited"], 2);
  bool pushed = false;
  // Reads until two seconds pass in silence or the socket closes, so other messages may come
  // before or after the expected one. The balance is compared as text: 10 + 2.000000000000000001
  // BVX is 12000000000000000001 units, which neither a double nor a signed 64-bit integer can
  // hold.
  while (auto msg = updates.read(2000)) {
    json m = json::parse(*msg);
    if (m["event"] == "balance" && m["data"]["balance"] == units("12.000000000000000001")) pushed = true;
  }
  EXPECT_TRUE(pushed);
  wallet = http(svc.port(), "GET", "/v1/profile/polygon-testnet-wallet", "", a.auth()).body_json();
  EXPECT_EQ(wallet["tokenBalance"], units("12.000000000000000001"));
  EXPECT_EQ(wallet["balance"], units("0.5"));
  // A second look finds nothing new.
  EXPECT_EQ(http(svc.port(), "POST", "/v1/profile/check-deposit", "", a.auth()).body_json()["credited"], 0);
  EXPECT_EQ(token_balance(svc, a), units("12.000000000000000001"));
}

TEST(Wallet, WithdrawalRefusalsAndOnePendingOrder) {
  TestService svc;
  Account a = signed_up(svc, "withdrawer");
  // All letters are upper case, so no checksum applies. The last refusal case lowers one of them
  // (EE7 to Ee7), which makes the address mixed case and brings the checksum into play.
  const std::string to = "0x52908400098527886E0F7030069857D2E4169EE7";
  // Sends the body untouched, so a case can leave out a field such as the asset.
  auto withdraw = [&](const json& body) { return post(svc.port(), "/v1/crypto/withdraw", body, a.auth()); };
  auto order = [&](const std::string& amount, const std::string& code, const std::string& asset = "bvx") {
    return json{{"otp_code", code}, {"to_address", to}, {"amount", amount}, {"asset", asset}};
  };

  // Without two-factor authentication nothing goes out.
  auto no_2fa = withdraw(order(units("1"), "123456"));
  EXPECT_EQ(no_2fa.status, 403);
  EXPECT_EQ(no_2fa.body_json()["success"], false);
  EXPECT_FALSE(no_2fa.body_json()["message"].get<std::string>().empty());

  std::string secret = enable_2fa(svc, a);
  // Belongs to a later time step than the code that activation took. The service has to accept a
  // code slightly ahead of its clock for the successful order below.
  std::string next_code = totp_code(secret, unix_now() + 30);
  std::string balance = units("10");
  struct Case {
    const char* name;
    json body;
    int status;
  };
  // 400 means the order could be read but is refused, 422 that a field cannot be read as what it
  // should be; a five-digit code counts as a wrong code. Past the two code cases, each order
  // carries a good code, so the code is not what gets it refused. One unit over the balance is
  // 10000000000000000001, and the wrong code switches to "111111" should the real one happen to be
  // "000000".
  const Case refusals[] = {
      {"wrong code", order(units("1"), next_code == "000000" ? "111111" : "000000"), 400},
      {"code not six digits", order(units("1"), "12345"), 400},
      {"one unit over the balance", order(format_units(*parse_units(balance) + 1), next_code), 400},
      {"zero", order("0", next_code), 400},
      {"negative", order("-5", next_code), 400},
      {"decimal text instead of units", order("0.5", next_code), 422},
      {"no asset (so BVX), one unit over the balance",
       json{{"otp_code", next_code}, {"to_address", to}, {"amount", format_units(*parse_units(balance) + 1)}}, 400},
      {"unknown asset", order(units("1"), next_code, "doge"), 422},
      {"MATIC beyond its balance", order(units("1"), next_code, "matic"), 400},
      {"short address",
       json{{"otp_code", next_code}, {"to_address", "0x1234"}, {"amount", units("1")}, {"asset", "bvx"}}, 422},
      // One letter's case changed: mixed case is a checksum, and this one is wrong.
      {"mixed case without its checksum",
       json{{"otp_code", next_code},
            {"to_address", "0x52908400098527886E0F7030069857D2E4169Ee7"},
            {"amount", units("1")}},
       422},
  };
  for (const auto& c : refusals) {
    auto r = withdraw(c.body);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    EXPECT_EQ(r.body_json()["success"], false) << c.name;
    EXPECT_TRUE(r.body_json()["message"].is_string()) << c.name;
  }
  // Nothing may be held back by a refused order, and the full withdrawal below needs the starting
  // balance intact.
  EXPECT_EQ(token_balance(svc, a), balance);
  EXPECT_EQ(
      http(svc.port(), "GET", "/v1/crypto/any-pending-withdraws", "", a.auth()).body_json()["anyPendingWithdraws"],
      false);

  // The whole balance, to the unit, in an order that names no asset; the refusals above did not use the
  // code up.
  auto ok = withdraw(json{{"otp_code", next_code}, {"to_address", to}, {"amount", balance}});
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(ok.body_json()["success"], true);
  // The amount leaves the balance when the order is accepted, not when it is settled.
  EXPECT_EQ(token_balance(svc, a), "0");
  EXPECT_EQ(
      http(svc.port(), "GET", "/v1/crypto/any-pending-withdraws", "", a.auth()).body_json()["anyPendingWithdraws"],
      true);

  // A second order while one is pending is refused, whatever its code.
  ASSERT_EQ(admin(svc, "deposit", {"withdrawer@example.org", "3"}), 0);
  // Credits the 3 BVX, so that the refusal of a 1 BVX order cannot come from an empty balance.
  http(svc.port(), "POST", "/v1/profile/check-deposit", "", a.auth());
  auto second = withdraw(order(units("1"), totp_code(secret, unix_now())));
  EXPECT_EQ(second.status, 409) << second.body;
  EXPECT_EQ(token_balance(svc, a), units("3"));

  // The ledger holds the pending withdrawal; a failed one gives the amount back and frees the next order.
  std::string listed;
  ASSERT_EQ(admin(svc, "withdrawals", {}, &listed), 0);
  EXPECT_NE(listed.find("withdrawer@example.org"), std::string::npos) << listed;
  EXPECT_NE(listed.find("10 bvx"), std::string::npos) << listed;
  // A listed line starts with the order's id and a tab. This service has had only one accepted
  // order, so the first line is the one to settle.
  long long id = std::stoll(listed.substr(0, listed.find('\t')));
  svc.on_loop([&] {
    auto rows = svc.app().db().query("SELECT amount FROM ledger WHERE user_id = ? AND reason = 'withdrawal'", {a.id});
    // A failure here leaves only the lambda and not the test; its purpose is to keep rows[0] from
    // being read when there is no row.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(as_text(rows[0][0]), "-" + units("10"));
  });
  ASSERT_EQ(admin(svc, "settle-withdrawal", {std::to_string(id), "failed"}), 0);
  // The 3 BVX deposited meanwhile plus the 10 given back.
  EXPECT_EQ(token_balance(svc, a), units("13"));
  EXPECT_NE(admin(svc, "settle-withdrawal", {std::to_string(id), "sent"}), 0);  // no longer pending
  EXPECT_EQ(
      http(svc.port(), "GET", "/v1/crypto/any-pending-withdraws", "", a.auth()).body_json()["anyPendingWithdraws"],
      false);
}

TEST(Statements, OrderedThenReadyWithOwnFullDaysEscaped) {
  // With no delay, the first poll after ordering already finds the statement produced.
  TestService svc({.adjust = [](Settings& s) { s.statement_delay_ms = 0; }});
  Account a = signed_up(svc, "stater");
  Account other = signed_up(svc, "someone_else");
  // One reading of the clock, so that the four dates below stay consistent with one another. The
  // first ten characters of the ISO time are the UTC date.
  long long now = unix_now();
  std::string today = iso_time(now).substr(0, 10);
  std::string three_days_ago = iso_time(now - 3 * 86400).substr(0, 10);
  std::string yesterday = iso_time(now - 86400).substr(0, 10);
  std::string tomorrow = iso_time(now + 86400).substr(0, 10);
  // Written straight into the database, since the entries need chosen past times and exact
  // amounts.
  svc.on_loop([&] {
    Db& db = svc.app().db();
    db.run("INSERT INTO tracks (id, title, duration_seconds, audio_file, created_at) VALUES (?,?,?,?,?)",
           {std::string("tx1"), std::string("<script>alert(1)</script> & \"Loud\""), 60LL, std::string("a.mp3"),
            iso_time(now)});
    auto ledger = [&](long long user, const std::string& amount, const std::string& reason, const SqlValue& track,
                      const std::string& at) {
      db.run("INSERT INTO ledger (user_id, amount, reason, track_id, created_at) VALUES (?,?,?,?,?)",
             {user, amount, reason, track, at});
    };
    // Three listening seconds on one day become one line; 128-bit amounts stay exact.
    for (int i = 0; i < 3; ++i)
      ledger(a.id, "-1000000000000000", "listening", std::string("tx1"),
             three_days_ago + "T10:00:0" + std::to_string(i) + "Z");
    // The last second of yesterday, which must be in the statement; the next entry, two seconds
    // later, falls on the current day and must be left out. The amount is text because it exceeds
    // a signed 64-bit integer.
    ledger(a.id, "25000000000000000001", "deposit", nullptr, yesterday + "T23:59:59Z");
    ledger(a.id, "-7000000000000000000", "listening", std::string("tx1"), today + "T00:00:01Z");  // the current day
    // Same track and within the range, so it would show up if entries were not selected by
    // account.
    ledger(other.id, "-9000000000000000000", "listening", std::string("tx1"), yesterday + "T12:00:00Z");
  });

  auto gen = [&](const std::string& from, const std::string& to) {
    return post(svc.port(), "/v1/profile/gen-statement", {{"from_date", from}, {"to_date", to}}, a.auth());
  };
  // A range needs at least one full past day. Equal dates, a range in the future and today to
  // tomorrow hold none and give 400; a day that does not exist or a word is no date at all and
  // gives 422.
  const std::pair<std::pair<std::string, std::string>, int> refusals[] = {
      {{yesterday, yesterday}, 400},  {{tomorrow, iso_time(now + 5 * 86400).substr(0, 10)}, 400},
      {{today, tomorrow}, 400},       {{"2026-02-30", tomorrow}, 422},
      {{"yesterday", tomorrow}, 422},
  };
  for (const auto& [range, status] : refusals) {
    EXPECT_EQ(gen(range.first, range.second).status, status) << range.first << " " << range.second;
  }

  // The end may lie past today: the range is accepted, and the current day is simply left out.
  auto ordered = gen(three_days_ago, tomorrow);
  ASSERT_EQ(ordered.status, 200) << ordered.body;
  EXPECT_EQ(ordered.body_json()["statement_exists"], false);
  auto polled = http(svc.port(), "GET", "/v1/profile/statement?from_date=" + three_days_ago + "&to_date=" + tomorrow,
                     "", a.auth());
  ASSERT_EQ(polled.status, 200) << polled.body;
  ASSERT_EQ(polled.body_json()["status"], "READY");
  json statement = polled.body_json()["statement"];
  EXPECT_EQ(statement["from_date"], three_days_ago);
  EXPECT_EQ(statement["to_date"], tomorrow);
  std::string html = statement["html"];
  EXPECT_EQ(html.find("<script>"), std::string::npos) << html;
  EXPECT_NE(html.find("&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;Loud&quot;"), std::string::npos) << html;
  // Three entries of -1000000000000000 units, 0.001 BVX each, add up to -0.003.
  EXPECT_NE(html.find("<td>3</td><td>-0.003</td>"), std::string::npos) << html;
  EXPECT_NE(html.find("+25.000000000000000001"), std::string::npos) << html;
  // Searching for so short a text works because in a YYYY-MM-DD date a hyphen is followed by a
  // digit from 0 to 3, so a date cannot match "-7" or "-9".
  EXPECT_EQ(html.find("-7"), std::string::npos) << "an entry of the current day is in: " << html;
  EXPECT_EQ(html.find("-9"), std::string::npos) << "another account's entry is in: " << html;
  EXPECT_NE(html.find("stater@example.org"), std::string::npos);

  // The same range again is there at once; the list holds it; other accounts see none of it.
  auto again = gen(three_days_ago, tomorrow).body_json();
  EXPECT_EQ(again["statement_exists"], true);
  EXPECT_EQ(again["statement"]["html"], html);
  // A statement is produced without being polled for, too.
  ASSERT_EQ(gen(yesterday, tomorrow).status, 200);
  auto list = http(svc.port(), "GET", "/v1/profile/statements", "", a.auth()).body_json();
  // Two and not three: ordering the first range again added no second copy. The range ordered last
  // is at index 0.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1]["from_date"], three_days_ago);
  EXPECT_EQ(list[0]["from_date"], yesterday);
  EXPECT_NE(list[0]["html"].get<std::string>().find("+25.000000000000000001"), std::string::npos);
  EXPECT_EQ(http(svc.port(), "GET", "/v1/profile/statements", "", other.auth()).body_json().size(), 0u);
  // The same dates that are READY for the first account give 404 here, so a statement is looked up
  // by account as well as by range.
  EXPECT_EQ(http(svc.port(), "GET", "/v1/profile/statement?from_date=" + three_days_ago + "&to_date=" + tomorrow, "",
                 other.auth())
                .status,
            404);
}

TEST(Statements, ProducedOnlyAfterTheDelay) {
  // Ten minutes, far longer than the test runs, so the statement cannot become ready in between.
  TestService svc({.adjust = [](Settings& s) { s.statement_delay_ms = 600000; }});
  Account a = signed_up(svc, "waiter");
  // Every day in the range is over, so the delay alone keeps the statement back.
  std::string from = iso_time(unix_now() - 5 * 86400).substr(0, 10), to = iso_time(unix_now() - 86400).substr(0, 10);
  ASSERT_EQ(post(svc.port(), "/v1/profile/gen-statement", {{"from_date", from}, {"to_date", to}}, a.auth()).status,
            200);
  auto polled = http(svc.port(), "GET", "/v1/profile/statement?from_date=" + from + "&to_date=" + to, "", a.auth());
  EXPECT_EQ(polled.body_json()["status"], "PENDING");
  EXPECT_TRUE(polled.body_json()["statement"].is_null());
  // An order that is still pending is not listed.
  EXPECT_EQ(http(svc.port(), "GET", "/v1/profile/statements", "", a.auth()).body_json().size(), 0u);
}
