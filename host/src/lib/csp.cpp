#include "lib/csp.h"

#include <string_view>

namespace brennavox {

namespace {

// reCAPTCHA script and its resources, and the tag manager that serves the page analytics.
constexpr std::string_view kScriptOrigins[] = {"https://www.google.com", "https://www.gstatic.com",
                                               "https://www.googletagmanager.com"};

void append(std::string& out, std::span<const std::string_view> sources) {
  for (auto s : sources) {
    out += ' ';
    out += s;
  }
}

}  // namespace

std::string content_security_policy(const StoreData& store, std::span<const CspHash> page_hashes) {
  std::string p;
  p += "default-src 'self'; ";
  p += "connect-src 'self' https: wss:";
  append(p, store.service_origins);
  p += "; img-src 'self' data: https: blob:";
  append(p, store.service_origins);
  p += "; media-src 'self' blob: https:";
  append(p, store.service_origins);
  p += "; script-src 'self' 'unsafe-inline' 'unsafe-eval'";
  append(p, kScriptOrigins);
  append(p, store.script_origins);
  for (const auto& h : page_hashes) {
    if (h.kind != HashKind::Script) continue;
    p += ' ';
    p += h.source;
  }
  append(p, store.global_script_hashes);
  // The bridge is injected as a user script, which the engine runs outside the page's policy, so
  // no nonces are needed for it.
  p += "; style-src 'self' 'unsafe-inline'";
  p += "; font-src 'self' data: https:";
  p += "; worker-src 'self' blob:";
  return p;
}

}  // namespace brennavox
