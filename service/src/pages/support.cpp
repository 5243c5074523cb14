// The support form's message drop and the installer download.
#include <filesystem>

#include "core/crypto.h"
#include "core/validation.h"
#include "listening/media.h"
#include "pages/pages.h"

namespace bvx {

namespace {

// Takes support messages and hands out the installer, and registers these calls together with the
// blog's. A message passes the challenge, the field checks and the per-address allowance in that
// order, and each refusal throws, so the mailer gets only what passed them all. The routes share
// one PagesContext through a shared pointer.
const char* kSupportAction = "send_support_message";

// A field that ends up on a mail header line: no line breaks or other control characters.
bool single_line(const std::string& text) {
  // The unsigned type matters: as signed values, bytes from 0x80 up would be negative and fail the
  // test, refusing "é".
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

// Only emptiness is judged on the trimmed text. Length and line breaks are checked on the value as
// sent, which is also what is returned, so callers trim it themselves; a subject of "Hi\n" is
// refused.
std::string checked_field(const json& body, const std::string& field, size_t max_chars, bool header_safe) {
  std::string value = require_string(body, field);
  std::string trimmed = trim(value);
  auto length = utf8_length(value);
  if (!length) fail_validation(field, "Not valid UTF-8");
  if (trimmed.empty()) fail_validation(field, "This field is required");
  if (*length > max_chars) {
    fail_validation(field, "Too long (at most " + std::to_string(max_chars) + " characters)");
  }
  if (header_safe && !single_line(value)) fail_validation(field, "Must be a single line");
  return value;
}

}  // namespace

void add_support_routes(const std::shared_ptr<const PagesContext>& pages, Router& router) {
  router.add("POST", "/v1/support/send-message", Access::Public, [pages](Request& req) {
    // The proof comes first: a refused proof costs the sender nothing of their allowance.
    std::string token = req.header("X-Recaptcha-Token");
    std::string action = req.header("X-Recaptcha-Action");
    if (token.empty() || action != kSupportAction || !pages->verify_challenge(token, kSupportAction)) {
      throw ApiError(403, "reCAPTCHA verification failed. Please try again.");
    }
    json body = req.json_body();
    std::string email = checked_field(body, "email", 254, true);
    std::string subject = checked_field(body, "subject", 200, true);
    std::string content = checked_field(body, "content", 500, false);
    if (!valid_email(trim(email))) fail_validation("email", "Enter a valid e-mail address");
    long long now = unix_now();
    auto& limiter = pages->support_limiter;
    if (limiter.blocked(req.remote_ip, now)) {
      throw ApiError(429, "You have sent several messages already. Please wait a while before sending another.");
    }
    // Comes after the field checks, so a mistyped form uses up no allowance, and before sending,
    // so an attempt counts even if the mailer throws.
    limiter.record(req.remote_ip, now);  // counts every message sent from the address
    pages->mailer.send(pages->settings.support_inbox, "Support: " + trim(subject),
                       "From: " + trim(email) + "\r\nAddress: " + req.remote_ip + "\r\n\r\n" + content);
    return Response::json_value({{"status", "sent"}});
  });
}

void add_download_routes(const std::shared_ptr<const PagesContext>& pages, Router& router) {
  // Registered ahead of the general "/cdn/*" folder, which would otherwise answer it.
  router.add("GET", "/cdn/downloads/brennavox-setup.exe", Access::Public, [pages](Request& req) {
    const std::string& installer = pages->settings.installer;
    if (installer.empty()) throw ApiError(404, "No installer is configured on this service.");
    std::error_code ec;
    // With the error code argument a file system error gives false rather than an exception, and
    // so ends in the same 404.
    if (!std::filesystem::is_regular_file(installer, ec)) {
      throw ApiError(404, "The configured installer file is missing.");
    }
    Response r = serve_file(installer, req, "no-cache");
    // Only successful answers are marked as a download; others go out as serve_file made them.
    if (r.status < 300) r.set_header("Content-Disposition", "attachment; filename=\"brennavox-setup.exe\"");
    return r;
  });
}

void add_pages_routes(PagesContext pages, Router& router) {
  // The const covers the struct, not what its references point to, so routes can still change the
  // blog and the limiters.
  auto shared = std::make_shared<const PagesContext>(std::move(pages));
  add_blog_routes(shared, router);
  add_support_routes(shared, router);
  add_download_routes(shared, router);
}

}  // namespace bvx
