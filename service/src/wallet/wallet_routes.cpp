// The credit screen's calls (deposit address, balances, deposits, withdrawals) and statements.
#include "wallet/routes.h"

#include <memory>

#include "core/crypto.h"
#include "core/router.h"
#include "core/validation.h"

namespace bvx {
namespace {

// Registers the wallet calls on the router and turns each request into one call on the balance,
// chain or statement objects of a shared WalletContext. The account id is taken from the signed-in
// user, not from the body or query, so a caller reaches only its own account. Withdrawals take a
// longer path: the order is parsed, two-factor state and the chain's own checks come next, then
// the one-time code, then the withdrawal itself, with refusals reshaped for the screen.
std::string today() { return iso_time(unix_now()).substr(0, 10); }

// Takes an amount as text or as a JSON integer. Unsigned is tested first because is_number_integer
// also holds for unsigned values, and those above the signed 64-bit range would not survive the
// second cast. A fraction matches no branch and is refused. So is an integer beyond 64 bits, which
// the JSON parser turns into a floating-point number: 20 whole coins are 2 x 10^19 units, above
// the limit of about 1.8 x 10^19, and have to come as text.
Units amount_field(const json& body) {
  auto it = body.find("amount");
  if (it == body.end() || it->is_null()) fail_validation("amount", "Field required");
  std::optional<Units> units;
  if (it->is_string())
    units = parse_units(it->get<std::string>());
  else if (it->is_number_unsigned())
    units = static_cast<Units>(it->get<unsigned long long>());
  else if (it->is_number_integer())
    units = static_cast<Units>(it->get<long long>());
  if (!units) fail_validation("amount", "Expected a whole number of 10^-18 units as decimal text");
  return *units;
}

// Withdrawal refusals carry the text both as `detail` (as every error does) and as `message` with
// `success` false, the form the credit screen reads.
Response refused(const ApiError& e) {
  json body{{"detail", e.detail}, {"success", false}};
  // The detail is either plain text or a list of field errors; from a list only the first message
  // is shown.
  if (e.detail.is_string()) {
    body["message"] = e.detail;
  } else if (e.detail.is_array() && !e.detail.empty() && e.detail[0].contains("msg")) {
    body["message"] = e.detail[0]["msg"];
  }
  return Response::json_value(body, e.status);
}

Response withdrawn(const WalletContext& app, const Request& req) {
  try {
    json body = req.json_body();
    long long user_id = req.user->user_id;
    // An order without an asset is for BVX (the client's own orders name it).
    auto asset = body.contains("asset") ? parse_asset(require_string(body, "asset")) : std::optional(Asset::Bvx);
    if (!asset) fail_validation("asset", "Expected bvx or matic");
    auto to = normalise_chain_address(require_string(body, "to_address"));
    if (!to) fail_validation("to_address", "Please insert a valid ETH address.");
    Withdrawal w{user_id, *asset, amount_field(body), *to};
    std::string code = require_string(body, "otp_code");
    // An account without an active second factor is refused before the chain check, and no code is
    // looked at.
    if (!app.two_factor_active(user_id)) {
      throw ApiError(403, "Two-factor authentication is not enabled. Enable it in the Security section to withdraw.");
    }
    app.chain.check_withdrawal(w);
    // The code is checked last, so an order refused for another reason does not use it up.
    app.require_code(user_id, code);
    app.chain.withdraw(w);
    return Response::json_value({{"success", true}, {"message", "Your withdrawal is pending."}});
  } catch (const ApiError& e) {
    return refused(e);
  }
}

// A missing or impossible date gives a 422 whose entry has the same shape as other field errors,
// with "query" as its location.
std::string date_query(const Request& req, const std::string& name) {
  std::string v = req.query_value(name);
  if (!valid_calendar_date(v)) {
    throw ApiError(422, json::array({json{{"loc", json::array({"query", name})},
                                          {"msg", "Expected a date as YYYY-MM-DD"},
                                          {"type", "value_error"}}}));
  }
  return v;
}

}  // namespace

void add_wallet_routes(WalletContext wallet, Router& router) {
  // The handlers outlive this call, so each holds its own shared_ptr to the context.
  auto app = std::make_shared<const WalletContext>(std::move(wallet));
  router.add("GET", "/v1/user/balance", Access::Signed,
             [app](Request& req) { return Response::json_value(app->wallet.balance_json(req.user->user_id)); });

  router.add("GET", "/v1/profile/polygon-testnet-wallet", Access::Signed,
             [app](Request& req) { return Response::json_value(app->chain.wallet_json(req.user->user_id)); });

  router.add("GET", "/v1/crypto/any-pending-withdraws", Access::Signed, [app](Request& req) {
    return Response::json_value({{"anyPendingWithdraws", app->chain.any_pending_withdrawal(req.user->user_id)}});
  });

  router.add("POST", "/v1/profile/check-deposit", Access::Signed, [app](Request& req) {
    int credited = app->chain.credit_deposits(req.user->user_id);
    return Response::json_value({{"credited", credited}});
  });

  router.add("POST", "/v1/crypto/withdraw", Access::Signed, [app](Request& req) { return withdrawn(*app, req); });

  router.add("POST", "/v1/profile/gen-statement", Access::Signed, [app](Request& req) {
    json body = req.json_body();
    // The clock is read here and passed in, as the current day bounds the range. Of the dates,
    // only that they are text is checked at this point.
    return Response::json_value(app->statements.order(req.user->user_id, require_string(body, "from_date"),
                                                      require_string(body, "to_date"), today(), unix_now_ms()));
  });

  router.add("GET", "/v1/profile/statement", Access::Signed, [app](Request& req) {
    return Response::json_value(app->statements.poll(req.user->user_id, date_query(req, "from_date"),
                                                     date_query(req, "to_date"), unix_now_ms()));
  });

  router.add("GET", "/v1/profile/statements", Access::Signed,
             [app](Request& req) { return Response::json_value(app->statements.list(req.user->user_id)); });
}

}  // namespace bvx
