// Two-factor authentication: the secret and its recovery codes, activation and deactivation.
#include "accounts/routes.h"
#include "core/router.h"

namespace bvx {
namespace {

std::string code_field(const json& body, const std::string& field) {
  auto it = body.find(field);
  if (it == body.end() || it->is_null()) return {};
  if (!it->is_string()) fail_validation(field, "Input should be a valid string");
  return it->get<std::string>();
}

}  // namespace

void require_code(const AccountsContext& app, long long user_id, const std::string& code, bool pending) {
  // Six digits leave a million codes and three are valid at any time: failures per account are limited so
  // that guessing cannot get through.
  std::string key = "otp:" + std::to_string(user_id);
  long long now = unix_now();
  auto& limiter = app.otp_limiter;
  if (limiter.blocked(key, now)) throw ApiError(429, "Too many wrong codes. Please try again later.");
  switch (app.twofactor.use_code(user_id, code, pending, now)) {
    case CodeCheck::Accepted: return;
    case CodeCheck::NoSecret:
      throw ApiError(400, pending ? "Create a two-factor secret first." : "Two-factor authentication is not enabled.");
    case CodeCheck::Replayed:
      limiter.record(key, now);
      throw ApiError(400, "This code has already been used. Wait for the next one.");
    case CodeCheck::Invalid: limiter.record(key, now); throw ApiError(400, "Invalid OTP code");
  }
}

void add_twofactor_routes(const AccountsContext& app, Router& router) {
  router.add("GET", "/v1/twofactorauth/is-active", Access::Signed, [&app](Request& req) {
    return Response::json_value({{"isActive", app.twofactor.active(req.user->user_id)}});
  });

  router.add("POST", "/v1/twofactorauth/create", Access::Signed, [&app](Request& req) {
    auto created = app.twofactor.create(req.user->user_id);
    return Response::json_value({{"secret_key", created.secret}, {"recovery_codes", created.recovery_codes}});
  });

  router.add("POST", "/v1/twofactorauth/activate", Access::Signed, [&app](Request& req) {
    json body = req.json_body();
    std::string code = code_field(body, "otp_code");
    long long user_id = req.user->user_id;
    if (app.twofactor.active(user_id)) throw ApiError(409, "Two-factor authentication is already active.");
    require_code(app, user_id, code, true);
    app.twofactor.set_active(user_id);
    return Response::json_value({{"success", true}});
  });

  router.add("POST", "/v1/twofactorauth/deactivate", Access::Signed, [&app](Request& req) {
    json body = req.json_body();
    std::string code = code_field(body, "otp_code");
    std::string word = code_field(body, "recovery_word");
    long long user_id = req.user->user_id;
    if (!app.twofactor.active(user_id)) throw ApiError(400, "Two-factor authentication is not enabled.");
    if (code.empty() && word.empty()) fail_validation("otp_code", "Enter a code or a recovery code");
    if (code.empty()) {
      std::string key = "otp:" + std::to_string(user_id);
      long long now = unix_now();
      if (app.otp_limiter.blocked(key, now)) throw ApiError(429, "Too many wrong codes. Please try again later.");
      if (!app.twofactor.use_recovery_code(user_id, word)) {
        app.otp_limiter.record(key, now);
        throw ApiError(400, "Invalid recovery code");
      }
    } else {
      require_code(app, user_id, code, false);
    }
    app.twofactor.remove(user_id);
    return Response::json_value({{"success", true}});
  });
}

}  // namespace bvx
