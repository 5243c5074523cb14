// The news articles: their table, the public list and article calls, and the administration calls
// guarded by the blog password.
#include <cstring>

#include "core/crypto.h"
#include "core/db.h"
#include "core/validation.h"
#include "pages/pages.h"

namespace bvx {

namespace {

// Keeps news articles in one SQL table and serves them over HTTP, with drafts and changes behind a
// password. Requests enter through the routes of add_blog_routes; administration calls go through
// as_blog_admin, which runs the remaining work only after the password check, so that work must
// own copies of what it needs from the request. post_from turns a request body into a checked
// BlogPost, and Blog moves such posts to and from the table. A Blog has to be constructed before
// its other methods are called, because its constructor hands the table's creation steps to the
// database.
const std::vector<const char*> kSteps = {
    "CREATE TABLE blog_posts ("
    "  id INTEGER PRIMARY KEY,"
    "  slug TEXT NOT NULL UNIQUE,"
    "  title TEXT NOT NULL,"
    "  excerpt TEXT NOT NULL,"
    "  html_body TEXT NOT NULL,"
    "  published INTEGER NOT NULL,"
    "  created_at TEXT NOT NULL,"
    "  updated_at TEXT NOT NULL);"
    "CREATE INDEX blog_posts_published ON blog_posts (published, created_at);",
};

// row_post reads these columns by position, so a column added, removed or moved here needs the
// same change there and in the field order of BlogPost.
const char* kColumns = "slug, title, excerpt, html_body, published, created_at, updated_at";

// Expects a row selected with kColumns: index 4 is the published flag, stored as an integer, and
// any value but 0 counts as published.
BlogPost row_post(const std::vector<SqlValue>& row) {
  return BlogPost{as_text(row[0]),     as_text(row[1]), as_text(row[2]), as_text(row[3]),
                  as_int(row[4]) != 0, as_text(row[5]), as_text(row[6])};
}

std::vector<BlogPost> rows_posts(const std::vector<std::vector<SqlValue>>& rows) {
  std::vector<BlogPost> out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.push_back(row_post(row));
  return out;
}

}  // namespace

// Lists pass false for `with_body` and carry the excerpt only; calls that answer with one article
// pass true.
json post_json(const BlogPost& post, bool with_body) {
  json j{{"slug", post.slug},           {"title", post.title},           {"excerpt", post.excerpt},
         {"published", post.published}, {"created_at", post.created_at}, {"updated_at", post.updated_at}};
  if (with_body) j["html_body"] = post.html_body;
  return j;
}

// Walks from lead byte to lead byte, so `count` grows by one per character: "é" is the bytes C3 A9
// and counts as 1. An empty text gives 0, not nullopt, so callers that need some text test for
// that themselves.
std::optional<size_t> utf8_length(const std::string& text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++count) {
    auto c = static_cast<unsigned char>(text[i]);
    // The high bits of the lead byte tell how many bytes follow it. The value 4 marks a byte that
    // cannot start a character, such as a stray continuation byte (0x80 to 0xBF).
    size_t extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 4;
    // The bound is tested before the continuation bytes are read: a text ending in a lone C3 has
    // extra = 1 and i + 1 equal to the size, so it is refused here rather than read past its end.
    if (extra == 4 || i + extra >= text.size()) return std::nullopt;
    for (size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return std::nullopt;
    }
    i += extra + 1;
  }
  return count;
}

// The length limit is in bytes, so a slug of two-byte letters may hold 60 of them. The UTF-8 check
// has to stay, because the loop below lets through every byte from 0x80 up without looking at how
// they combine.
bool valid_slug(const std::string& slug) {
  if (slug.empty() || slug.size() > 120 || slug == "admin" || !utf8_length(slug)) return false;
  for (unsigned char c : slug) {
    bool ok = c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Works in three passes: tags and hidden elements become single spaces and a few entities their
// characters, then whitespace is collapsed, then the text is cut if it has more than `limit`
// characters. A cut text also gets an ellipsis, so it can be one character longer than `limit`.
std::string excerpt_of(const std::string& html, size_t limit) {
  std::string text;
  bool in_tag = false;
  for (size_t i = 0; i < html.size(); ++i) {
    char c = html[i];
    if (in_tag) {
      if (c == '>') {
        in_tag = false;
        // The space keeps words of neighbouring elements apart: "<p>One</p><p>Two</p>" would
        // otherwise read "OneTwo". Surplus spaces go in the next pass.
        text += ' ';
      }
      continue;
    }
    if (c == '<') {
      // The content of script, style and similar elements is not text a reader sees: skipped whole, up to
      // its closing tag (or the end).
      static const char* hidden[] = {"script", "style", "template", "noscript", "textarea"};
      bool skipped = false;
      for (const char* name : hidden) {
        const size_t n = std::strlen(name);
        if (i + 1 + n > html.size()) continue;
        bool same = true;
        for (size_t k = 0; k < n && same; ++k) {
          same = std::tolower(static_cast<unsigned char>(html[i + 1 + k])) == name[k];
        }
        // The name must end here, or a longer tag name that merely starts with a hidden one would
        // be skipped with all its content. Input that ends right after the name is treated as if
        // the tag were closed.
        const char after = i + 1 + n < html.size() ? html[i + 1 + n] : '>';
        if (!same || !(after == '>' || after == ' ' || after == '/' || after == '\t' || after == '\n')) continue;
        const std::string close = std::string("</") + name;
        size_t end = std::string::npos;
        // The search ignores letter case, as the opening name's does, so "<STYLE>" is ended by
        // "</style>". `close` leaves out the ">" and the code below looks for it separately, which
        // allows "</style >".
        for (size_t at = i + 1; at + close.size() <= html.size(); ++at) {
          bool match = true;
          for (size_t k = 0; k < close.size() && match; ++k) {
            match = std::tolower(static_cast<unsigned char>(html[at + k])) == close[k];
          }
          if (match) {
            end = at;
            break;
          }
        }
        if (end == std::string::npos) {
          i = html.size();
        } else {
          size_t gt = html.find('>', end);
          // `i` stops on the ">" and the loop's own ++i steps past it. Without a closing tag, or
          // without its ">", the rest of the input is dropped.
          i = gt == std::string::npos ? html.size() : gt;
        }
        text += ' ';
        skipped = true;
        break;
      }
      if (skipped) continue;
      in_tag = true;
      continue;
    }
    if (c == '&') {
      // Matched exactly and in lower case; an entity that is not listed stays in the text as
      // written.
      static const std::pair<const char*, const char*> entities[] = {{"&amp;", "&"},   {"&lt;", "<"},  {"&gt;", ">"},
                                                                     {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", " "}};
      bool replaced = false;
      for (const auto& [name, value] : entities) {
        if (html.compare(i, std::string(name).size(), name) == 0) {
          text += value;
          // Moves to the entity's last character, and the loop steps past it. Replaced text is not
          // looked at again, so "&amp;lt;" gives the text "&lt;" and not "<".
          i += std::string(name).size() - 1;
          replaced = true;
          break;
        }
      }
      if (replaced) continue;
    }
    text += c;
  }
  // One space between words, none before punctuation (a closing tag left one in "<a>x</a>.").
  std::string flat;
  for (char c : text) {
    bool space = c == ' ' || c == '\n' || c == '\r' || c == '\t';
    if (space) {
      // Adds a space only after a non-space character, which drops leading whitespace and turns a
      // run of any length into one space.
      if (!flat.empty() && flat.back() != ' ') flat += ' ';
    } else {
      bool punctuation = c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?';
      if (punctuation && !flat.empty() && flat.back() == ' ') flat.pop_back();
      flat += c;
    }
  }
  if (!flat.empty() && flat.back() == ' ') flat.pop_back();
  // A text that is not valid UTF-8 is measured in bytes instead.
  if (utf8_length(flat).value_or(flat.size()) <= limit) return flat;
  // Cut at the last space before the limit, never inside a UTF-8 sequence.
  size_t chars = 0, cut = 0, last_space = 0;
  // Counts a character at its lead byte and stops once `limit` are counted, so `cut` may then sit
  // just after the lead byte of a longer character; the loop that follows takes in the remaining
  // bytes. `last_space` and `cut` are byte offsets, while `chars` counts characters.
  for (size_t i = 0; i < flat.size() && chars < limit; ++i) {
    if ((static_cast<unsigned char>(flat[i]) >> 6) != 0x2) ++chars;
    if (flat[i] == ' ') last_space = i;
    cut = i + 1;
  }
  while (cut < flat.size() && (static_cast<unsigned char>(flat[cut]) >> 6) == 0x2) ++cut;
  // A space is used only when it lies beyond half the limit: at 180 it must be past offset 90.
  // Otherwise one very long word would leave almost nothing, so the word itself is cut.
  if (last_space > limit / 2) cut = last_space;
  std::string out = flat.substr(0, cut);
  while (!out.empty() && (out.back() == ' ' || out.back() == ',' || out.back() == '.')) out.pop_back();
  return out + "…";
}

// Only a reference is kept, so the Db must outlive this object.
Blog::Blog(Db& db) : db_(db) { db_.migrate_domain("pages", kSteps); }

// Pages count from 1: page 3 with 6 per page skips 12 posts. `total` covers every published post,
// not just this page, and a page past the end has no posts but still the right total. The id in
// the ordering settles posts with equal times, which could otherwise move between pages.
Blog::Page Blog::published_page(long long page, long long per_page) {
  Page out;
  out.total = as_int(db_.query("SELECT COUNT(*) FROM blog_posts WHERE published = 1")[0][0]);
  out.posts = rows_posts(db_.query(std::string("SELECT ") + kColumns +
                                       " FROM blog_posts WHERE published = 1 ORDER BY created_at DESC, id DESC "
                                       "LIMIT ? OFFSET ?",
                                   {per_page, (page - 1) * per_page}));
  return out;
}

std::vector<BlogPost> Blog::all() {
  return rows_posts(
      db_.query(std::string("SELECT ") + kColumns + " FROM blog_posts ORDER BY created_at DESC, id DESC"));
}

// With `drafts` true the published condition is left out, so both drafts and published posts are
// found.
std::optional<BlogPost> Blog::by_slug(const std::string& slug, bool drafts) {
  auto rows = db_.query(
      std::string("SELECT ") + kColumns + " FROM blog_posts WHERE slug = ?" + (drafts ? "" : " AND published = 1"),
      {slug});
  if (rows.empty()) return std::nullopt;
  return row_post(rows[0]);
}

// Looks the slug up first, so a duplicate comes back as false instead of running into the table's
// UNIQUE constraint.
bool Blog::create(const BlogPost& p) {
  if (!db_.query("SELECT 1 FROM blog_posts WHERE slug = ?", {p.slug}).empty()) return false;
  db_.run(
      "INSERT INTO blog_posts (slug, title, excerpt, html_body, published, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)",
      {p.slug, p.title, p.excerpt, p.html_body, static_cast<long long>(p.published), p.created_at, p.updated_at});
  return true;
}

// Finds the row by its old slug and then writes by id, so the slug itself can change in the same
// statement. `created_at` is not written: whatever `p` holds there is ignored.
int Blog::update(const std::string& old_slug, const BlogPost& p) {
  auto rows = db_.query("SELECT id FROM blog_posts WHERE slug = ?", {old_slug});
  if (rows.empty()) return 0;
  long long id = as_int(rows[0][0]);
  auto taken = db_.query("SELECT id FROM blog_posts WHERE slug = ?", {p.slug});
  // A post saved under its unchanged slug finds itself here, so only a different id counts as a
  // clash.
  if (!taken.empty() && as_int(taken[0][0]) != id) return -1;
  db_.run(
      "UPDATE blog_posts SET slug = ?, title = ?, excerpt = ?, html_body = ?, published = ?, updated_at = ? "
      "WHERE id = ?",
      {p.slug, p.title, p.excerpt, p.html_body, static_cast<long long>(p.published), p.updated_at, id});
  return 1;
}

bool Blog::remove(const std::string& slug) { return db_.run("DELETE FROM blog_posts WHERE slug = ?", {slug}) > 0; }

long long Blog::count() { return as_int(db_.query("SELECT COUNT(*) FROM blog_posts")[0][0]); }

namespace {

// Used when the request gives no per_page; the list route accepts up to 50.
const long long kPerPage = 6;

// Runs `then` for the administrator only. The administration password is checked against the stored
// hash on the worker pool, as a sign-in's is: the check costs as much as hashing, and the event loop
// serves everyone else meanwhile. Failures count per address; past the allowance the password is not
// even checked until the window has passed.
Response as_blog_admin(const std::shared_ptr<const PagesContext>& pages, const Request& req,
                       std::function<Response()> then) {
  long long now = unix_now();
  if (pages->blog_limiter.blocked(req.remote_ip, now)) throw ApiError(429, "Too many attempts. Try again later.");
  std::string given = req.header("X-Blog-Admin-Password");
  std::string address = req.remote_ip;
  // An absent or overlong password is refused without the cost of hashing, but still counts as a
  // failure for the address.
  if (given.empty() || given.size() > 256) {
    pages->blog_limiter.record(address, now);
    throw ApiError(401, "Wrong password");
  }
  // Carries the verdict from the first step to the second. Both steps hold the shared pointer and
  // their own copies of the strings, since they may run after the handler has returned and `req`
  // is gone.
  auto good = std::make_shared<bool>(false);
  return Response::later([pages, good, given] { *good = verify_password(pages->blog_password_hash, given); },
                         [pages, good, address, then = std::move(then)] {
                           if (!*good) {
                             // Takes the time afresh, because the check may have waited and run
                             // for a while since `now` was read.
                             pages->blog_limiter.record(address, unix_now());
                             throw ApiError(401, "Wrong password");
                           }
                           return then();
                         });
}

// What a change of a post needs of its request once the password is checked: the body, as text.
Request body_only(const Request& req) {
  // Headers, query and path parameters stay empty in the copy; a handler that needs one captures
  // it separately, as PUT does with the slug.
  Request kept;
  kept.body = req.body;
  return kept;
}

// The fields of a create or update body, checked: a post always has a title and a usable slug.
BlogPost post_from(const json& body) {
  // Leaves both times empty: the POST route sets the two of them, the PUT route only `updated_at`.
  // The checks rely on fail_validation not returning, since the title length is dereferenced right
  // after the test for its absence.
  BlogPost p;
  p.title = trim(require_string(body, "title"));
  p.slug = trim(require_string(body, "slug"));
  p.html_body = require_string(body, "html_body");
  if (!body.contains("published") || !body["published"].is_boolean())
    fail_validation("published", "Expected true or false");
  p.published = body["published"].get<bool>();
  auto title_length = utf8_length(p.title);
  if (!title_length || *title_length == 0) fail_validation("title", "Title is required");
  if (*title_length > 200) fail_validation("title", "Title is too long (at most 200 characters)");
  if (p.slug.empty()) fail_validation("slug", "Slug is required");
  if (!valid_slug(p.slug)) {
    fail_validation("slug", p.slug == "admin" ? "The slug admin is reserved"
                                              : "Slug may hold lower-case letters, digits and hyphens only");
  }
  if (!utf8_length(p.html_body)) fail_validation("html_body", "Body is not valid UTF-8");
  auto excerpt = optional_string(body, "excerpt");
  // A missing or blank excerpt is derived from the body, so the list has a summary without the
  // editor writing one.
  p.excerpt = excerpt && !trim(*excerpt).empty() ? trim(*excerpt) : excerpt_of(p.html_body);
  return p;
}

// An empty value takes `fallback`, which is not checked against `max`.
long long positive_query(const Request& req, const std::string& name, long long fallback, long long max) {
  std::string text = req.query_value(name);
  if (text.empty()) return fallback;
  // The order of the tests matters: at most nine characters, all of them digits, is what keeps
  // std::stoll from overflowing or throwing. "0" and "-1" are both refused, "007" is read as 7.
  if (text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos || std::stoll(text) < 1 ||
      std::stoll(text) > max) {
    fail_validation(name, "Expected a number from 1 to " + std::to_string(max));
  }
  return std::stoll(text);
}

}  // namespace

void add_blog_routes(const std::shared_ptr<const PagesContext>& pages, Router& router) {
  // Public: the published posts, newest first, one page at a time.
  router.add("GET", "/v1/blog", Access::Public, [pages](Request& req) {
    long long page = positive_query(req, "page", 1, 1000000);
    long long per_page = positive_query(req, "per_page", kPerPage, 50);
    auto found = pages->blog.published_page(page, per_page);
    json posts = json::array();
    for (const auto& p : found.posts) posts.push_back(post_json(p, false));
    // Rounds up: 13 posts at 6 per page give (13 + 5) / 6 = 3 pages. No posts still count as one
    // page. From here on this number hides the captured context of the same name.
    long long pages = found.total == 0 ? 1 : (found.total + per_page - 1) / per_page;
    return Response::json_value({{"posts", posts}, {"page", page}, {"total_pages", pages}, {"total", found.total}});
  });

  // Access::Public because as_blog_admin does the guarding; each administration call has to be
  // wrapped in it.
  router.add("GET", "/v1/blog/admin/all", Access::Public, [pages](Request& req) {
    return as_blog_admin(pages, req, [pages] {
      json posts = json::array();
      for (const auto& p : pages->blog.all()) posts.push_back(post_json(p, false));
      return Response::json_value(posts);
    });
  });

  // A published post for anyone; with the administration password, drafts too (the editor loads them).
  router.add("GET", "/v1/blog/{slug}", Access::Public, [pages](Request& req) {
    // Captures by value, as the administrator's path calls it only after the password check.
    auto shown = [pages, slug = req.params["slug"]](bool admin) {
      auto post = pages->blog.by_slug(slug, admin);
      if (!post) throw ApiError(404, "Post not found");
      return Response::json_value(post_json(*post, true));
    };
    // Once the header is sent it must be right: a wrong password gives 401 even for a published
    // post.
    if (req.header("X-Blog-Admin-Password").empty()) return shown(false);
    return as_blog_admin(pages, req, [shown] { return shown(true); });
  });

  // The body is read once the password is known to be right: a stranger learns nothing of the checks.
  router.add("POST", "/v1/blog", Access::Public, [pages](Request& req) {
    return as_blog_admin(pages, req, [pages, body = body_only(req)] {
      BlogPost post = post_from(body.json_body());
      post.created_at = post.updated_at = iso_time(unix_now());
      if (!pages->blog.create(post)) throw ApiError(409, "A post with this slug already exists");
      return Response::json_value(post_json(post, true), 201);
    });
  });

  router.add("PUT", "/v1/blog/{slug}", Access::Public, [pages](Request& req) {
    return as_blog_admin(pages, req, [pages, body = body_only(req), slug = req.params["slug"]] {
      BlogPost post = post_from(body.json_body());
      post.updated_at = iso_time(unix_now());
      int outcome = pages->blog.update(slug, post);
      if (outcome == 0) throw ApiError(404, "Post not found");
      if (outcome < 0) throw ApiError(409, "A post with this slug already exists");
      // Reads the post back under its new slug, which may differ from the one in the address.
      // Drafts are included because the saved post may be one, and the stored row supplies the
      // `created_at` that `post` lacks.
      return Response::json_value(post_json(*pages->blog.by_slug(post.slug, true), true));
    });
  });

  router.add("DELETE", "/v1/blog/{slug}", Access::Public, [pages](Request& req) {
    return as_blog_admin(pages, req, [pages, slug = req.params["slug"]] {
      if (!pages->blog.remove(slug)) throw ApiError(404, "Post not found");
      return Response::json_value({{"deleted", slug}});
    });
  });
}

}  // namespace bvx

namespace bvx {

// A few articles so the news pages have something to show in a demo: more than one page of them.
void Blog::seed_demo() {
  struct Demo {
    const char* slug;
    const char* title;
    const char* html;
  };
  // Ordered from oldest to newest, because the loop below dates them in this order. Seven entries
  // exceed the default page size of six, which gives the list its second page.
  static const Demo posts[] = {
      {"first-post", "Welcome to Brennavox",
       "<p>Brennavox is a music service where tracks climb because people compared them, not because a "
       "recommendation engine decided what you should hear next.</p>"
       "<h2>How it works</h2><p>Explorers listen to two short samples and pick the one they prefer. Every vote "
       "moves a track's rating, and the strongest tracks rise to the top of each tag.</p>"
       "<p>Listeners stream what survives, creators upload and compete on equal terms, and BVX ties the three "
       "together.</p>"},
      {"why-we-vote", "Why we let people vote, not algorithms",
       "<p>An algorithm learns what kept you listening yesterday. A person comparing two tracks tells us which "
       "one is better today. We chose the second signal.</p>"
       "<p>Head-to-head matches are simple to answer and hard to game: each vote needs a real listen to both "
       "samples, and a reward only follows an accepted vote.</p>"},
      {"bvx-explained", "BVX in plain words",
       "<p>BVX is the token that keeps Brennavox honest. Listening costs a small amount per second; voting on "
       "matches earns it back.</p><ul><li>Listen: pay per second you actually hear.</li>"
       "<li>Explore: earn a reward for every accepted vote.</li><li>Create: receive a share of what listeners "
       "spend on your tracks.</li></ul>"},
      {"creators-upload-guide", "A creator's guide to the first release",
       "<p>Upload your audio, give the release a title and tags, name the artists, and pick a release date. "
       "Your tracks enter matches within the hour.</p><p>Good tags matter: explorers vote within a tag, so a "
       "track competes with music of its own kind.</p>"},
      {"desktop-client", "The desktop client is here",
       "<p>Brennavox now runs as a desktop application: media keys work, the player shows up in the system's "
       "media overlay, and the window remembers where you left off.</p>"},
      {"swarm-delivery", "Faster starts with swarm delivery",
       "<p>When swarm delivery is on, every listening client shares the pieces it already holds. Popular "
       "tracks start faster and cost less to deliver, and the direct address is always there as a fallback.</p>"},
      {"community-guidelines", "Community guidelines, version one",
       "<p>Vote honestly, upload only what you have the rights to, and treat other members with respect. The "
       "full rules live in our <a href=\"/legal/terms\">Terms and Policies</a>.</p>"},
  };
  long long now = unix_now();
  auto age = static_cast<long long>(std::size(posts));
  for (const auto& demo : posts) {
    // The old value of `age` is used before it drops, so with seven articles the first is dated 35
    // days back, the next 30 and the last 5.
    std::string when = iso_time(now - age-- * 5 * 86400);
    // The result is ignored on purpose of repeat runs: an article whose slug already exists is
    // left as it is.
    create(BlogPost{demo.slug, demo.title, excerpt_of(demo.html), demo.html, true, when, when});
  }
}

}  // namespace bvx
