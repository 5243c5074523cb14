#pragma once
// The public pages' calls: the blog (news) with its password-guarded administration, the support
// form's message drop, and the installer download.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/http_types.h"
#include "core/mailer.h"
#include "core/rate_limits.h"
#include "core/router.h"
#include "core/settings.h"

namespace bvx {

class Db;

struct BlogPost {
  std::string slug;
  std::string title;
  std::string excerpt;
  std::string html_body;
  bool published = false;
  std::string created_at;
  std::string updated_at;
};

json post_json(const BlogPost& post, bool with_body);

// A slug as the client's rule makes it: 1 to 120 bytes of lower-case ASCII letters, digits, "-" and "_",
// or letters outside ASCII (kept as UTF-8). "admin" is the administration screen's own address.
bool valid_slug(const std::string& slug);
// Plain text of an article's HTML, cut at a word near `limit` characters, for the list's excerpt.
std::string excerpt_of(const std::string& html, size_t limit = 180);
// Number of characters (code points) of a UTF-8 text; nullopt when the text is not valid UTF-8.
std::optional<size_t> utf8_length(const std::string& text);

class Blog {
 public:
  explicit Blog(Db& db);
  struct Page {
    std::vector<BlogPost> posts;
    long long total = 0;
  };
  Page published_page(long long page, long long per_page);
  std::vector<BlogPost> all();
  std::optional<BlogPost> by_slug(const std::string& slug, bool drafts);
  // False when the slug is taken.
  bool create(const BlogPost& post);
  // 0 when `old_slug` is unknown, -1 when the new slug is taken by another post, 1 when saved.
  int update(const std::string& old_slug, const BlogPost& post);
  bool remove(const std::string& slug);
  long long count();
  void seed_demo();

 private:
  Db& db_;
};

// What the pages' calls use of the rest of the service; all of it outlives the routes.
struct PagesContext {
  const Settings& settings;
  Blog& blog;
  const std::string& blog_password_hash;  // Argon2id hash of the news administration password
  RateLimiter& blog_limiter;              // failed administration passwords per address
  RateLimiter& support_limiter;           // support messages per address
  Mailer& mailer;
  // Checks a challenge token minted for `action` (each proves one action once).
  std::function<bool(const std::string& token, const std::string& action)> verify_challenge;
};

void add_blog_routes(const std::shared_ptr<const PagesContext>& pages, Router& router);
void add_support_routes(const std::shared_ptr<const PagesContext>& pages, Router& router);
void add_download_routes(const std::shared_ptr<const PagesContext>& pages, Router& router);
// All of the above; registered before the media routes' "/cdn/*" folder.
void add_pages_routes(PagesContext pages, Router& router);

}  // namespace bvx
