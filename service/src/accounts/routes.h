#pragma once
// The accounts' calls: sign-up and sign-in, the account and profile screens, two-factor codes, the
// third-party sign-in and challenge stand-ins.
#include <string>

namespace bvx {

class App;
class Router;

void add_auth_routes(App& app, Router& router);
void add_account_routes(App& app, Router& router);
void add_google_routes(App& app, Router& router);
void add_recaptcha_routes(App& app, Router& router);
void add_twofactor_routes(App& app, Router& router);
void add_profile_routes(App& app, Router& router);
// Checks a one-time code of the account's pending (`pending`) or active secret and uses it up; refusals
// (wrong, replayed, too many failures, no secret) are ApiErrors.
void require_code(App& app, long long user_id, const std::string& code, bool pending);
// Carries out the account deletions whose date has come (accounts/profile_routes.cpp).
int carry_out_deletions(App& app);
// Verifies a token issued by the local challenge stand-in for the given action (one use each).
bool verify_recaptcha(App& app, const std::string& token, const std::string& action);
std::string refresh_cookie_name();

}  // namespace bvx
