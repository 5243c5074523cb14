// A local stand-in for the challenge service: a script exposing the same client interface (ready, execute,
// and the enterprise flavour) that fetches tokens from this service, and the check of those tokens.
#include <algorithm>

#include "accounts/routes.h"
#include "core/router.h"

namespace bvx {
namespace {

const int kTokenTtl = 120;

// `render` is the site key the page loaded the script with (its "render" query value, possibly empty): like
// the real script, executing with another key fails, and the token names the key it was minted for. Each
// flavour keeps its own key: the enterprise script owns grecaptcha.enterprise, the standard one the
// top-level functions (the enterprise script fills them only when nothing else did), so a page that
// loads both keeps both working.
std::string script(const AccountsContext& app, const std::string& render, bool enterprise) {
  return "(function () {\n"
         "  var base = " +
         json(app.settings.public_url).dump() +
         ";\n"
         "  var render = " +
         json(render).dump() +
         ";\n"
         "  function execute(siteKey, options) {\n"
         "    var action = (options && options.action) || '';\n"
         "    var key = String(siteKey || '');\n"
         "    if (render && render !== 'explicit' && key !== render) {\n"
         "      return Promise.reject(new Error('Invalid site key or not loaded in api.js: ' + key));\n"
         "    }\n"
         "    return fetch(base + '/recaptcha/token', {\n"
         "      method: 'POST',\n"
         "      headers: { 'Content-Type': 'application/json' },\n"
         "      body: JSON.stringify({ site_key: key, action: String(action), render: render })\n"
         "    }).then(function (r) {\n"
         "      if (!r.ok) throw new Error('challenge token refused: ' + r.status);\n"
         "      return r.json();\n"
         "    }).then(function (j) { return j.token; });\n"
         "  }\n"
         "  function ready(cb) { setTimeout(cb, 0); }\n"
         "  var api = { ready: ready, execute: execute, render: function () { return 0; },\n"
         "              getResponse: function () { return ''; }, reset: function () {} };\n"
         "  var g = window.grecaptcha || {};\n"
         "  var own = " +
         std::string(enterprise ? "!g.execute" : "true") +
         ";\n"
         "  if (own) {\n"
         "    g.ready = api.ready; g.execute = api.execute; g.render = api.render;\n"
         "    g.getResponse = api.getResponse; g.reset = api.reset;\n"
         "  }\n"
         "  if (" +
         std::string(enterprise ? "true" : "!g.enterprise") +
         ") g.enterprise = api;\n"
         "  window.grecaptcha = g;\n"
         "})();\n";
}

}  // namespace

bool verify_recaptcha(const AccountsContext& app, const std::string& token, const std::string& action) {
  auto dot = token.rfind('.');
  if (token.rfind("c1.", 0) != 0 || dot == std::string::npos || dot < 3) return false;
  std::string body = token.substr(0, dot);
  if (!mac_equal(app.keys.captcha, body, token.substr(dot + 1))) return false;
  auto raw = base64url_decode(body.substr(3));
  if (!raw) return false;
  json claims = json::parse(*raw, nullptr, false);
  if (!claims.is_object() || !claims["a"].is_string() || !claims["e"].is_number_integer() || !claims["k"].is_string()) {
    return false;
  }
  long long now = unix_now();
  if (claims["a"].get<std::string>() != action || claims["e"].get<long long>() <= now) return false;
  const auto& keys = app.settings.recaptcha_site_keys;
  if (std::find(keys.begin(), keys.end(), claims["k"].get<std::string>()) == keys.end()) return false;
  // Each token proves one action once.
  return app.used_captcha_tokens.use(token_hash(token), claims["e"].get<long long>(), now);
}

void add_recaptcha_routes(const AccountsContext& app, Router& router) {
  auto serve_script = [&app](Request& req, bool enterprise) {
    std::string render = req.query_value("render");
    if (render.size() > 200) throw ApiError(400, "Site key too long");
    Response r;
    r.content_type = "text/javascript; charset=utf-8";
    r.body = script(app, render, enterprise);
    r.set_header("Cache-Control", "no-cache");
    return r;
  };
  router.add("GET", "/recaptcha/api.js", Access::Public,
             [serve_script](Request& req) { return serve_script(req, false); });
  router.add("GET", "/recaptcha/enterprise.js", Access::Public,
             [serve_script](Request& req) { return serve_script(req, true); });

  router.add("POST", "/recaptcha/token", Access::Public, [&app](Request& req) {
    json body = req.json_body();
    std::string site_key = require_string(body, "site_key");
    std::string action = require_string(body, "action");
    if (site_key.empty()) fail_validation("site_key", "Site key required");
    if (site_key.size() > 200) fail_validation("site_key", "Site key too long");
    if (action.size() > 100) fail_validation("action", "Action too long");
    // A page that loaded the script for one key cannot have tokens minted for another.
    auto render = optional_string(body, "render");
    if (render && !render->empty() && *render != "explicit" && *render != site_key) {
      throw ApiError(400, "Invalid site key or not loaded in api.js");
    }
    json claims{{"a", action}, {"k", site_key}, {"e", unix_now() + kTokenTtl}, {"n", random_token(9)}};
    std::string unsigned_part = "c1." + base64url_encode(claims.dump());
    return Response::json_value({{"token", unsigned_part + "." + mac(app.keys.captcha, unsigned_part)}});
  });
}

}  // namespace bvx
