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

namespace {

bool is_app_blob(std::string_view uri) {
  constexpr std::string_view prefix = "blob:";
  return uri.starts_with(prefix) && is_app_origin(uri.substr(prefix.size()));
}

// A document that an app page makes for a frame of its own and that never leaves the window.
bool is_frame_document(std::string_view scheme, GUri* target, std::string_view target_text, std::string_view current) {
  if (scheme == "about") {
    const std::string_view path = sv(g_uri_get_path(target));
    return path == "blank" || path == "srcdoc";
  }
  if (!is_app_origin(current)) return false;
  return scheme == "data" || (scheme == "blob" && is_app_blob(target_text));
}

Navigation classify_known_frame(const NavigationRequest& r, std::string_view sign_in_url) {
  if (is_app_origin(r.target)) return r.download ? Navigation::Download : Navigation::Allow;
  auto t = parse(r.target);
  if (!t) return Navigation::Refuse;
  const std::string_view scheme = sv(g_uri_get_scheme(t.get()));
  if (is_web_scheme(scheme)) {
    if (r.frame == Frame::Main && !r.download) {
      if (is_sign_in(t.get(), sign_in_url)) return Navigation::Allow;
      // Once the window has left the app for the sign-in, the consent pages may move on until the
      // service sends the window back to the app.
      if (!r.current.empty() && !is_app_origin(r.current)) {
        auto c = parse(r.current);
        if (c && is_web_scheme(sv(g_uri_get_scheme(c.get())))) return Navigation::Allow;
      }
    }
    // Only something the user did may start the system browser; a script, or a click it
    // synthesised, that navigates by itself to another site is simply stopped.
    return r.by_user ? Navigation::OpenExternally : Navigation::Refuse;
  }
  if (scheme == "mailto") return r.by_user ? Navigation::OpenExternally : Navigation::Refuse;
  if (!is_frame_document(scheme, t.get(), r.target, r.current)) return Navigation::Refuse;
  // about:, data: and the app's blobs fill the app's own frames; the window itself keeps the app, but
  // saves what it is handed as a download (jsPDF's save() is a blob: link with a download attribute).
  if (r.download) return scheme == "about" ? Navigation::Refuse : Navigation::Download;
  return r.frame == Frame::Sub ? Navigation::Allow : Navigation::Refuse;
}

}  // namespace

Navigation classify_navigation(const NavigationRequest& r, std::string_view sign_in_url) {
  if (r.frame != Frame::Unknown) return classify_known_frame(r, sign_in_url);
  NavigationRequest main = r;
  main.frame = Frame::Main;
  const Navigation verdict = classify_known_frame(main, sign_in_url);
  if (verdict != Navigation::Refuse) return verdict;
  // What a sub-frame may load passes, to be judged again once the frame is known.
  NavigationRequest sub = r;
  sub.frame = Frame::Sub;
  return classify_known_frame(sub, sign_in_url);
}

}  // namespace brennavox
