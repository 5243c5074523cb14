#include "lib/navigation.h"

#include <glib.h>

#include <memory>

namespace brennavox {

namespace {

struct UriDeleter {
  void operator()(GUri* u) const { g_uri_unref(u); }
};
using UriPtr = std::unique_ptr<GUri, UriDeleter>;

UriPtr parse(std::string_view uri) {
  if (uri.empty()) return nullptr;
  std::string text(uri);
  if (text.find('\0') != std::string::npos) return nullptr;
  return UriPtr(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
}

std::string_view sv(const char* s) { return s ? std::string_view(s) : std::string_view(); }

bool is_web_scheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

// Same scheme, host and port as the sign-in page, and a path equal to it or below it.
bool is_sign_in(GUri* target, std::string_view sign_in_url) {
  auto sign_in = parse(sign_in_url);
  if (!sign_in) return false;
  if (sv(g_uri_get_scheme(target)) != sv(g_uri_get_scheme(sign_in.get()))) return false;
  if (g_ascii_strcasecmp(g_uri_get_host(target) ? g_uri_get_host(target) : "",
                         g_uri_get_host(sign_in.get()) ? g_uri_get_host(sign_in.get()) : "") != 0)
    return false;
  if (g_uri_get_port(target) != g_uri_get_port(sign_in.get())) return false;
  if (g_uri_get_userinfo(target)) return false;
  std::string_view path = sv(g_uri_get_path(target));
  std::string_view base = sv(g_uri_get_path(sign_in.get()));
  if (!path.starts_with(base)) return false;
  return path.size() == base.size() || path[base.size()] == '/';
}

}  // namespace

bool is_app_origin(std::string_view uri) {
  auto u = parse(uri);
  if (!u) return false;
  return sv(g_uri_get_scheme(u.get())) == kAppScheme && sv(g_uri_get_host(u.get())) == kAppHost &&
         g_uri_get_port(u.get()) == -1 && g_uri_get_userinfo(u.get()) == nullptr;
}

Navigation classify_navigation(std::string_view target, std::string_view current,
                               std::string_view sign_in_url) {
  if (is_app_origin(target)) return Navigation::Allow;
  auto t = parse(target);
  if (!t) return Navigation::Refuse;
  const std::string_view scheme = sv(g_uri_get_scheme(t.get()));
  if (is_web_scheme(scheme)) {
    if (is_sign_in(t.get(), sign_in_url)) return Navigation::Allow;
    // Once the window has left the app for the sign-in, the consent pages may move on until the
    // service sends the window back to the app.
    if (!current.empty() && !is_app_origin(current)) {
      auto c = parse(current);
      if (c && is_web_scheme(sv(g_uri_get_scheme(c.get())))) return Navigation::Allow;
    }
    return Navigation::OpenExternally;
  }
  if (scheme == "mailto") return Navigation::OpenExternally;
  return Navigation::Refuse;
}

}  // namespace brennavox
