#include "lib/navigation.h"

#include <optional>

#include "lib/uri.h"

namespace brennavox {

namespace {

bool is_web_scheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Same scheme, host and port as the sign-in page, and a path equal to it or below it.
bool is_sign_in(const UriParts& target, std::string_view sign_in_url) {
  const auto sign_in = split_uri(sign_in_url);
  if (!sign_in) return false;
  if (target.scheme != sign_in->scheme) return false;
  if (!equal_ignoring_case(target.host, sign_in->host)) return false;
  if (target.port != sign_in->port) return false;
  if (target.userinfo) return false;
  const std::string_view path = target.path;
  const std::string_view base = sign_in->path;
  if (!path.starts_with(base)) return false;
  return path.size() == base.size() || path[base.size()] == '/';
}

}  // namespace

std::string AppOrigin::url(std::string_view path) const {
  std::string out;
  out.append(scheme).append("://").append(host);
  if (path.empty() || path.front() != '/') out.push_back('/');
  return out.append(path);
}

bool is_app_origin(std::string_view uri, const AppOrigin& origin) {
  const auto u = split_uri(uri);
  return u && u->has_authority && u->scheme == origin.scheme && u->host == origin.host && u->port == -1 && !u->userinfo;
}

namespace {

bool is_app_blob(std::string_view uri, const AppOrigin& origin) {
  constexpr std::string_view prefix = "blob:";
  return uri.starts_with(prefix) && is_app_origin(uri.substr(prefix.size()), origin);
}

// A document that an app page makes for a frame of its own and that never leaves the window.
bool is_frame_document(const UriParts& target, std::string_view target_text, std::string_view current,
                       const AppOrigin& origin) {
  if (target.scheme == "about") return target.path == "blank" || target.path == "srcdoc";
  if (!is_app_origin(current, origin)) return false;
  return target.scheme == "data" || (target.scheme == "blob" && is_app_blob(target_text, origin));
}

Navigation classify_known_frame(const NavigationRequest& r, std::string_view sign_in_url, const AppOrigin& origin) {
  if (is_app_origin(r.target, origin)) return r.download ? Navigation::Download : Navigation::Allow;
  const auto t = split_uri(r.target);
  if (!t) return Navigation::Refuse;
  if (is_web_scheme(t->scheme)) {
    if (r.frame == Frame::Main && !r.download) {
      if (is_sign_in(*t, sign_in_url)) return Navigation::Allow;
      // Once the window has left the app for the sign-in, the consent pages may move on until the
      // service sends the window back to the app.
      if (!r.current.empty() && !is_app_origin(r.current, origin)) {
        const auto c = split_uri(r.current);
        if (c && is_web_scheme(c->scheme)) return Navigation::Allow;
      }
    }
    // Only something the user did may start the system browser; a script, or a click it
    // synthesised, that navigates by itself to another site is simply stopped.
    return r.by_user ? Navigation::OpenExternally : Navigation::Refuse;
  }
  if (t->scheme == "mailto") return r.by_user ? Navigation::OpenExternally : Navigation::Refuse;
  if (!is_frame_document(*t, r.target, r.current, origin)) return Navigation::Refuse;
  // about:, data: and the app's blobs fill the app's own frames; the window itself keeps the app, but
  // saves what it is handed as a download (jsPDF's save() is a blob: link with a download attribute).
  if (r.download) return t->scheme == "about" ? Navigation::Refuse : Navigation::Download;
  return r.frame == Frame::Sub ? Navigation::Allow : Navigation::Refuse;
}

}  // namespace

Navigation classify_navigation(const NavigationRequest& r, std::string_view sign_in_url, const AppOrigin& origin) {
  if (r.frame != Frame::Unknown) return classify_known_frame(r, sign_in_url, origin);
  NavigationRequest main = r;
  main.frame = Frame::Main;
  const Navigation verdict = classify_known_frame(main, sign_in_url, origin);
  if (verdict != Navigation::Refuse) return verdict;
  // What a sub-frame may load passes, to be judged again once the frame is known.
  NavigationRequest sub = r;
  sub.frame = Frame::Sub;
  return classify_known_frame(sub, sign_in_url, origin);
}

}  // namespace brennavox
