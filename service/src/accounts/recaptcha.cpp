// A local stand-in for the challenge service: a script exposing the same client interface (ready, execute,
// and the enterprise flavour) that fetches tokens from this service, and the check of those tokens.
#include "core/app.h"

namespace bvx {
namespace {

const int kTokenTtl = 120;

std::string script(const App& app) {
  return "(function () {\n"
         "  var base = " + json(app.settings().public_url).dump() + ";\n"
         "  function execute(siteKey, options) {\n"
         "    var action = (options && options.action) || '';\n"
         "    return fetch(base + '/recaptcha/token', {\n"
         "      method: 'POST',\n"
         "      headers: { 'Content-Type': 'application/json' },\n"
         "      body: JSON.stringify({ site_key: String(siteKey || ''), action: String(action) })\n"
         "    }).then(function (r) {\n"
         "      if (!r.ok) throw new Error('challenge token refused: ' + r.status);\n"
         "      return r.json();\n"
         "    }).then(function (j) { return j.token; });\n"
         "  }\n"
         "  function ready(cb) { setTimeout(cb, 0); }\n"
         "  var api = { ready: ready, execute: execute, render: function () { return 0; },\n"
         "              getResponse: function () { return ''; }, reset: function () {} };\n"
         "  var g = window.grecaptcha || {};\n"
         "  g.ready = api.ready; g.execute = api.execute; g.render = api.render;\n"
         "  g.getResponse = api.getResponse; g.reset = api.reset; g.enterprise = api;\n"
         "  window.grecaptcha = g;\n"
         "})();\n";
}

}  // namespace

bool verify_recaptcha(App& app, const std::string& token, const std::string& action) {
  auto dot = token.rfind('.');
  if (token.rfind("c1.", 0) != 0 || dot == std::string::npos || dot < 3) return false;
  std::string body = token.substr(0, dot);
  if (!mac_equal(app.keys().captcha, body, token.substr(dot + 1))) return false;
  auto raw = base64url_decode(body.substr(3));
  if (!raw) return false;
  json claims = json::parse(*raw, nullptr, false);
  if (!claims.is_object() || !claims["a"].is_string() || !claims["e"].is_number_integer()) return false;
  long long now = unix_now();
  if (claims["a"].get<std::string>() != action || claims["e"].get<long long>() <= now) return false;
  auto& used = app.used_captcha_tokens;
  for (auto it = used.begin(); it != used.end();) it = it->second <= now ? used.erase(it) : std::next(it);
  // Each token proves one action once.
  return used.emplace(token_hash(token), claims["e"].get<long long>()).second;
}

void add_recaptcha_routes(App& app, Router& router) {
  auto serve_script = [&app](Request&) {
    Response r;
    r.content_type = "text/javascript; charset=utf-8";
    r.body = script(app);
    r.set_header("Cache-Control", "no-cache");
    return r;
  };
  router.add("GET", "/recaptcha/api.js", Access::Public, serve_script);
  router.add("GET", "/recaptcha/enterprise.js", Access::Public, serve_script);

  router.add("POST", "/recaptcha/token", Access::Public, [&app](Request& req) {
    json body = req.json_body();
    std::string site_key = require_string(body, "site_key");
    std::string action = require_string(body, "action");
    if (site_key.empty()) fail_validation("site_key", "Site key required");
    if (action.size() > 100) fail_validation("action", "Action too long");
    json claims{{"a", action}, {"e", unix_now() + kTokenTtl}, {"n", random_token(9)}};
    std::string unsigned_part = "c1." + base64url_encode(claims.dump());
    return Response::json_value({{"token", unsigned_part + "." + mac(app.keys().captcha, unsigned_part)}});
  });
}

}  // namespace bvx
