/*
 * Turns the environment and the command line into a Settings value. One table, options(), drives
 * it: an entry ties a flag and an environment variable to a function that checks a text and stores
 * it, and help_text() prints the same entries. parse_settings() applies the environment, then the
 * arguments, and last asks Settings::conflict() about values that are acceptable alone but not
 * together. Settings::finalize() is a separate, later step that fills defaults derived from other
 * settings, so it has to run after parsing, when the port and addresses are known.
 */
#include "core/settings.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>

namespace bvx {
namespace {

// One row of the option table. An option that takes a value needs only a row here to be read from
// both sources and to appear in the help.
struct Option {
  // Compared as a whole with the argument, so it carries its leading dashes and no abbreviation
  // matches.
  const char* flag;
  const char* env;
  const char* arg;
  const char* help;
  // Returns false to refuse the text. Several of these store the value before testing it, so after
  // a refusal the Settings may already hold the bad value and must not be used.
  std::function<bool(Settings&, const std::string&)> apply;
};

// Reads a whole decimal number within min..max, both ends included. `out` is written only on
// success, which lets callers parse into a local first.
bool to_int(const std::string& s, int& out, int min, int max) {
  try {
    size_t used = 0;
    long v = std::stol(s, &used);
    // stol stops at the first character that is not a digit, so the count of used characters has
    // to equal the length: "80x" uses 2 of 3 and is refused. The range test is done on the long,
    // before the cast, so the cast cannot lose digits.
    if (used != s.size() || v < min || v > max) return false;
    out = static_cast<int>(v);
    return true;
  } catch (...) {
    // stol throws on text without a number, including an empty one, and on a number too large for
    // a long; both become an ordinary refusal.
    return false;
  }
}

// Amounts of zero are accepted and negative ones refused, so a price, rate or reward can be
// switched to nothing but cannot change its sign.
bool to_bvx(const std::string& s, Units& out) {
  auto v = parse_bvx(s);
  if (!v || *v < 0) return false;
  out = *v;
  return true;
}

// "a,b,c" -> {"a","b","c"}; empty items are refused.
bool to_list(const std::string& s, std::vector<std::string>& out) {
  // Collected aside and moved over at the end, so a refused list leaves the previous one, such as
  // the built-in default, in place.
  std::vector<std::string> items;
  std::stringstream ss(s);
  std::string item;
  while (std::getline(ss, item, ',')) {
    // "a,,b" is refused at its second item, after "a" was collected. The length limit counts bytes
    // of one item, not of the whole list.
    if (item.empty() || item.size() > 200) return false;
    items.push_back(item);
  }
  // An empty text gives getline nothing to read, so the loop does not run and this test is what
  // refuses it.
  if (items.empty()) return false;
  out = std::move(items);
  return true;
}

// Built on the first call and kept for the life of the process, so pointers to its rows stay
// valid. The order of the rows is the order of the help text and the order in which environment
// variables are applied.
const std::vector<Option>& options() {
  static const std::vector<Option> list = {
      {"--port", "BRENNAVOX_PORT", "N", "TCP port (default 17800; 0 picks a free one)",
       [](Settings& s, const std::string& v) { return to_int(v, s.port, 0, 65535); }},
      {"--bind", "BRENNAVOX_BIND", "ADDR", "address to listen on (default 127.0.0.1)",
       [](Settings& s, const std::string& v) { s.bind = v; return !v.empty(); }},
      {"--data", "BRENNAVOX_DATA", "DIR", "data folder, created and migrated if new (default ./brennavox-data)",
       [](Settings& s, const std::string& v) { s.data_dir = v; return !v.empty(); }},
      {"--seed", "BRENNAVOX_SEED", "demo", "build the demo catalogue and accounts into an empty data folder",
       [](Settings& s, const std::string& v) { s.seed = v; return v == "demo"; }},
      {"--seed-tracks", "BRENNAVOX_SEED_TRACKS", "N", "number of demo tracks (default 100)",
       [](Settings& s, const std::string& v) { return to_int(v, s.seed_tracks, 1, 1000); }},
      {"--media-cache", "BRENNAVOX_MEDIA_CACHE", "DIR",
       "cache of generated demo audio and pictures (default: media-cache beside the executable)",
       [](Settings& s, const std::string& v) { s.media_cache = v; return !v.empty(); }},
      {"--client", "BRENNAVOX_CLIENT", "DIR", "serve a built client at / with fallback to index.html",
       [](Settings& s, const std::string& v) { s.client_dir = v; return !v.empty(); }},
      {"--origin", "BRENNAVOX_ORIGINS", "ORIGIN",
       "allowed CORS origin, repeatable (environment: comma-separated); default app://app, http://app.localhost, "
       "http://127.0.0.1:PORT and http://localhost:PORT",
       [](Settings& s, const std::string& v) {
         // Appends rather than replaces, which is what makes the flag repeatable; parse_settings()
         // does the clearing when flags take over from the environment. Commas work in the flag as
         // well as in the variable, and empty items are skipped.
         std::stringstream ss(v);
         std::string item;
         while (std::getline(ss, item, ',')) {
           if (!item.empty()) s.origins.push_back(item);
         }
         return !v.empty();
       }},
      {"--public-url", "BRENNAVOX_PUBLIC_URL", "URL", "this service's address for clients (default http://127.0.0.1:PORT)",
       [](Settings& s, const std::string& v) { s.public_url = v; return !v.empty(); }},
      {"--client-url", "BRENNAVOX_CLIENT_URL", "URL",
       "client origin used in mailed links, with trailing / (default http://127.0.0.1:17800/)",
       [](Settings& s, const std::string& v) { s.client_url = v; return !v.empty(); }},
      {"--starting-balance", "BRENNAVOX_STARTING_BALANCE", "BVX", "balance of a new account in BVX (default 10)",
       [](Settings& s, const std::string& v) { return to_bvx(v, s.starting_balance); }},
      {"--listening-rate", "BRENNAVOX_LISTENING_RATE", "BVX", "BVX charged per second of listening (default 0.001)",
       [](Settings& s, const std::string& v) { return to_bvx(v, s.listening_rate); }},
      {"--low-balance", "BRENNAVOX_LOW_BALANCE", "BVX", "balance below which a notification is sent (default 1)",
       [](Settings& s, const std::string& v) { return to_bvx(v, s.low_balance); }},
      {"--creator-share", "BRENNAVOX_CREATOR_SHARE", "PERCENT",
       "share of a listening charge booked to the track's creator (default 40)",
       [](Settings& s, const std::string& v) { return to_int(v, s.creator_share_percent, 0, 100); }},
      {"--access-token-ttl", "BRENNAVOX_ACCESS_TOKEN_TTL", "SECONDS", "lifetime of access tokens (default 900)",
       [](Settings& s, const std::string& v) { return to_int(v, s.access_token_ttl, 1, 86400); }},
      {"--refresh-token-ttl", "BRENNAVOX_REFRESH_TOKEN_TTL", "SECONDS",
       "lifetime of a session's refresh cookie (default 2592000)",
       [](Settings& s, const std::string& v) { return to_int(v, s.refresh_token_ttl, 60, 365 * 86400); }},
      {"--audio-url-ttl", "BRENNAVOX_AUDIO_URL_TTL", "SECONDS", "lifetime of signed audio addresses (default 3600)",
       [](Settings& s, const std::string& v) { return to_int(v, s.audio_url_ttl, 1, 7 * 86400); }},
      {"--demo-url-ttl", "BRENNAVOX_DEMO_URL_TTL", "SECONDS",
       "lifetime of the signed-out demo's audio addresses (default 120)",
       [](Settings& s, const std::string& v) { return to_int(v, s.demo_url_ttl, 1, 86400); }},
      {"--demo-tracks", "BRENNAVOX_DEMO_TRACKS", "ID,ID,...",
       "tracks the signed-out explorer demo may play, paired in this order (default t001,...,t008)",
       [](Settings& s, const std::string& v) { return to_list(v, s.demo_tracks); }},
      {"--vote-reward", "BRENNAVOX_VOTE_REWARD", "BVX", "BVX credited for each accepted explorer vote (default 1)",
       [](Settings& s, const std::string& v) { return to_bvx(v, s.vote_reward); }},
      {"--skip-price", "BRENNAVOX_SKIP_PRICE", "BVX", "BVX charged for skipping an explorer match (default 1.2)",
       [](Settings& s, const std::string& v) { return to_bvx(v, s.skip_price); }},
      {"--elo-k", "BRENNAVOX_ELO_K", "N", "Elo factor of explorer votes (default 32)",
       [](Settings& s, const std::string& v) { return to_int(v, s.elo_k, 1, 400); }},
      {"--recaptcha-site-keys", "BRENNAVOX_RECAPTCHA_SITE_KEYS", "KEY,KEY,...",
       "site keys the local challenge stand-in accepts (default: the two keys of config/local.env)",
       [](Settings& s, const std::string& v) { return to_list(v, s.recaptcha_site_keys); }},
      {"--webseed-ttl", "BRENNAVOX_WEBSEED_TTL", "SECONDS",
       "lifetime of a signed web seed written into each torrent file; 0 writes none, leaving signed-in clients "
       "to add their own signed address (default 0: torrent files are public, a seed in them opens the audio "
       "to anyone)",
       [](Settings& s, const std::string& v) {
         // to_int has already stored the number when the second half reads it back. The result is
         // 0 or 60 and up: 30 passes the range, then fails both comparisons and is refused.
         return to_int(v, s.webseed_ttl, 0, 365 * 86400) && (s.webseed_ttl == 0 || s.webseed_ttl >= 60);
       }},
      {"--tracker-url", "BRENNAVOX_TRACKER_URL", "URL",
       "announce address written into torrent files (default ws://<public host>/tracker)",
       [](Settings& s, const std::string& v) { s.tracker_url = v; return !v.empty(); }},
      {"--tracker-interval", "BRENNAVOX_TRACKER_INTERVAL", "SECONDS", "announce interval told to peers (default 120)",
       [](Settings& s, const std::string& v) { return to_int(v, s.tracker_interval, 5, 3600); }},
      {"--piece-length", "BRENNAVOX_PIECE_LENGTH", "BYTES", "torrent piece size, a power of two (default 32768)",
       [](Settings& s, const std::string& v) {
         // Parsed into a local so that a refused size does not reach the settings.
         int n = 0;
         // A power of two has a single bit set, and n - 1 flips that bit and those below it: 32768
         // & 32767 is 0, while 49152 & 49151 leaves 32768 and is refused. Zero would pass this
         // test too, but the minimum of 16384 rules it out.
         if (!to_int(v, n, 16384, 16 << 20) || (n & (n - 1)) != 0) return false;
         s.piece_length = n;
         return true;
       }},
      {"--picture-limit", "BRENNAVOX_PICTURE_LIMIT", "BYTES", "largest uploaded picture (default 5242880)",
       [](Settings& s, const std::string& v) {
         // to_int writes an int and the field is a size_t, hence the local; the minimum of 1024
         // keeps the conversion from ever seeing a negative number.
         int n = 0;
         if (!to_int(v, n, 1024, 64 << 20)) return false;
         s.picture_limit = static_cast<size_t>(n);
         return true;
       }},
      {"--deposit-scan-interval", "BRENNAVOX_DEPOSIT_SCAN_INTERVAL", "SECONDS",
       "seconds between the service's looks for deposits put on the stand-in chain (and for statements and "
       "account deletions that are due); 0 looks only when a user asks (default 5)",
       [](Settings& s, const std::string& v) { return to_int(v, s.deposit_scan_interval, 0, 86400); }},
      {"--statement-delay", "BRENNAVOX_STATEMENT_DELAY", "MS",
       "time between ordering a statement and its being ready (default 3000)",
       [](Settings& s, const std::string& v) { return to_int(v, s.statement_delay_ms, 0, 600000); }},
      {"--upload-limit", "BRENNAVOX_UPLOAD_LIMIT", "BYTES",
       "largest uploaded audio file; larger uploads are refused as they arrive (default 209715200)",
       [](Settings& s, const std::string& v) {
         int n = 0;
         // 1 << 30 (1073741824 bytes) is the largest power of two an int holds; a higher limit
         // needs a wider parser than to_int, not just a larger constant here.
         if (!to_int(v, n, 1024, 1 << 30)) return false;
         s.upload_limit = static_cast<size_t>(n);
         return true;
       }},
      {"--seed-account", "BRENNAVOX_SEED_ACCOUNTS", "EMAIL=BVX",
       "seed: also create a listener with this balance and the listener password (repeatable; environment "
       "comma-separated)",
       [](Settings& s, const std::string& v) {
         // Accounts are appended, so repeated flags add up and also add to those from the
         // environment; unlike origins, nothing clears them in between.
         std::stringstream ss(v);
         std::string item;
         while (std::getline(ss, item, ',')) {
           auto eq = item.find('=');
           Units u = 0;
           // Splits at the first '='. A missing '@' gives npos, which is greater than any
           // position, so one comparison covers both "no @" and "@ only after the =": in "a@b=5"
           // the '@' is at 1 and the '=' at 3, which passes, while "ab=5@c" has them at 4 and 2
           // and is refused. An empty item has no '=' and is refused as well.
           if (eq == std::string::npos || eq == 0 || item.find('@') > eq || !to_bvx(item.substr(eq + 1), u)) return false;
           s.seed_accounts.emplace_back(item.substr(0, eq), u);
         }
         return !v.empty();
       }},
      {"--listener-balance", "BRENNAVOX_LISTENER_BALANCE", "BVX",
       "seed: starting balance of the demo listener (default: the starting balance)",
       [](Settings& s, const std::string& v) {
         // The field is optional: left unset it means the general starting balance, so an explicit
         // 0 has to stay distinct from "not given".
         Units u = 0;
         if (!to_bvx(v, u)) return false;
         s.listener_balance = u;
         return true;
       }},
      {"--socket-idle-timeout", "BRENNAVOX_SOCKET_IDLE_TIMEOUT", "SECONDS",
       "silence after which a socket is pinged, and dropped if the ping goes unanswered (default 60)",
       [](Settings& s, const std::string& v) { return to_int(v, s.socket_idle_timeout, 1, 3600); }},
      {"--login-attempts", "BRENNAVOX_LOGIN_ATTEMPTS", "N",
       "failed sign-ins allowed per account and per address within the window (default 10)",
       [](Settings& s, const std::string& v) { return to_int(v, s.login_attempts, 1, 100000); }},
      {"--registration-limit", "BRENNAVOX_REGISTRATION_LIMIT", "N",
       "registrations accepted per client address per hour; 0: no limit (default 20)",
       [](Settings& s, const std::string& v) { return to_int(v, s.registration_limit, 0, 1000000); }},
      {"--mail-limit", "BRENNAVOX_MAIL_LIMIT", "N",
       "password reset and confirmation mails per e-mail address per hour, four times that per client "
       "address; 0: no limit (default 5)",
       [](Settings& s, const std::string& v) { return to_int(v, s.mail_limit, 0, 1000000); }},
      {"--vote-wait-ms", "BRENNAVOX_VOTE_WAIT_MS", "MS",
       "a vote is refused until this long after its match was issued: the time both samples take to hear "
       "(default 10000)",
       [](Settings& s, const std::string& v) { return to_int(v, s.vote_wait_ms, 0, 600000); }},
      {"--vote-limit", "BRENNAVOX_VOTE_LIMIT", "N",
       "votes and draws accepted per account per minute; 0: no limit (default 12)",
       [](Settings& s, const std::string& v) { return to_int(v, s.vote_limit, 0, 1000000); }},
      {"--body-limit", "BRENNAVOX_BODY_LIMIT", "BYTES", "largest request body accepted (default 1048576)",
       [](Settings& s, const std::string& v) {
         int n = 0;
         if (!to_int(v, n, 1024, 1 << 30)) return false;
         s.body_limit = static_cast<size_t>(n);
         return true;
       }},
      {"--max-connections", "BRENNAVOX_MAX_CONNECTIONS", "N",
       "open connections; at the cap a new one takes the place of the longest idle (default: the open-files "
       "limit less 128)",
       [](Settings& s, const std::string& v) { return to_int(v, s.max_connections, 1, 1000000); }},
      {"--buffered-limit", "BRENNAVOX_BUFFERED_LIMIT", "BYTES",
       "request bodies held in memory at once, all connections together; more get 503 (default 67108864)",
       [](Settings& s, const std::string& v) {
         int n = 0;
         // The minimum, 1 << 16, is 65536 bytes.
         if (!to_int(v, n, 1 << 16, 1 << 30)) return false;
         s.buffered_limit = static_cast<size_t>(n);
         return true;
       }},
      {"--upload-max-duration", "BRENNAVOX_UPLOAD_MAX_DURATION", "SECONDS",
       "longest audio an upload may hold; longer are refused (default 7200)",
       [](Settings& s, const std::string& v) { return to_int(v, s.upload_max_seconds, 1, 24 * 3600); }},
      {"--workers", "BRENNAVOX_WORKERS", "N",
       "threads converting audio, scaling pictures and hashing passwords beside the event loop (default 2)",
       [](Settings& s, const std::string& v) { return to_int(v, s.workers, 1, 64); }},
      {"--google-stand-in", "BRENNAVOX_GOOGLE_STAND_IN", "on|off",
       "local stand-in for Google sign-in at /v1/auth/google, for a demo: whoever types an account's e-mail "
       "is signed in as it (never the administrator); only with a loopback --bind (default off)",
       [](Settings& s, const std::string& v) {
         // Any word but "on" stores false, and the next line then refuses everything except the
         // two exact, lower-case words.
         s.google_stand_in = v == "on";
         return v == "on" || v == "off";
       }},
      {"--blog-password", "BRENNAVOX_BLOG_PASSWORD", "TEXT",
       "news administration password, hashed at start (default: a demo password, see README)",
       [](Settings& s, const std::string& v) { s.blog_password = v; return !v.empty(); }},
      {"--blog-password-hash", "BRENNAVOX_BLOG_PASSWORD_HASH", "HASH",
       "news administration password as an Argon2id hash ($argon2id$...); wins over --blog-password",
       [](Settings& s, const std::string& v) {
         s.blog_password_hash = v;
         // With start position 0, rfind can match only at the beginning, so this is a prefix test;
         // a plain password given here by mistake is refused instead of being taken for a hash.
         return v.rfind("$argon2id$", 0) == 0;
       }},
      {"--support-inbox", "BRENNAVOX_SUPPORT_INBOX", "EMAIL",
       "address support messages are written to in the outbox (default support@brennavox.local)",
       [](Settings& s, const std::string& v) { s.support_inbox = v; return !v.empty(); }},
      {"--support-limit", "BRENNAVOX_SUPPORT_LIMIT", "N",
       "support messages accepted per address per hour (default 5)",
       [](Settings& s, const std::string& v) { return to_int(v, s.support_limit, 1, 100000); }},
      {"--installer", "BRENNAVOX_INSTALLER", "FILE",
       "file served as /cdn/downloads/brennavox-setup.exe (default none: that address answers 404)",
       [](Settings& s, const std::string& v) { s.installer = v; return !v.empty(); }},
      {"--listener-password", "BRENNAVOX_LISTENER_PASSWORD", "TEXT", "seed: password of listener@brennavox.local",
       [](Settings& s, const std::string& v) { s.listener_password = v; return !v.empty(); }},
      {"--creator-password", "BRENNAVOX_CREATOR_PASSWORD", "TEXT", "seed: password of creator@brennavox.local",
       [](Settings& s, const std::string& v) { s.creator_password = v; return !v.empty(); }},
      {"--admin-password", "BRENNAVOX_ADMIN_PASSWORD", "TEXT", "seed: password of the administrator account",
       [](Settings& s, const std::string& v) { s.admin_password = v; return !v.empty(); }},
      {"--admin-email", "BRENNAVOX_ADMIN_EMAIL", "EMAIL", "seed: e-mail of the administrator (default admin@brennavox.local)",
       [](Settings& s, const std::string& v) { s.admin_email = v; return !v.empty(); }},
  };
  return list;
}

}  // namespace

// Lists the rows of options() in their order, so a new row shows up without a change here.
std::string help_text() {
  std::ostringstream out;
  out << "Usage: brennavox-service [options]\n\n"
         "The reference service of the Brennavox client: REST under /v1, the /updates and /listening\n"
         "sockets, signed audio, and optionally the built client at /.\n\n"
         "Options (each also read from the environment variable shown; flags win):\n";
  for (const auto& o : options()) {
    std::string left = std::string("  ") + o.flag + " " + o.arg;
    // Pads short entries to a common column. The test matters because resize would also cut: "
    // --port N" grows from 10 to 28 characters, while "  --deposit-scan-interval SECONDS" has 33
    // and stays whole, its description starting further right.
    if (left.size() < 28) left.resize(28, ' ');
    out << left << " " << o.help << "  [" << o.env << "]\n";
  }
  // These two take no value and have no row in the table; parse_settings() handles them by name,
  // so their help is written by hand.
  out << "  --quiet                      log nothing but errors\n"
         "  --help                       show this text\n";
  return out.str();
}

// Changes `out` in place, on top of the defaults it arrives with, and stops at the first problem.
// When the outcome is not ok, or is a request for help, `out` may be only partly filled.
ParseOutcome parse_settings(int argc, char** argv, Settings& out) {
  for (const auto& o : options()) {
    // A variable that is set but empty is not the same as an unset one: its empty text goes to
    // apply, so an empty BRENNAVOX_PORT is an error rather than the default.
    if (const char* v = std::getenv(o.env)) {
      if (!o.apply(out, v)) return {false, false, std::string("invalid value in ") + o.env};
    }
  }
  bool origins_from_flags = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Ends the parsing at once, so later arguments are not checked. A bad environment value still
    // comes first, because that pass has already run.
    if (arg == "--help" || arg == "-h") return {true, true, {}};
    // Tested before the '=' split, so only the bare word counts; "--quiet=1" falls through to the
    // table and is reported as unknown.
    if (arg == "--quiet") {
      out.quiet = true;
      continue;
    }
    std::string value;
    bool has_inline = false;
    // Cuts at the first '=' only, so a value may contain more of them: "--seed-account=a@b=5"
    // becomes the flag "--seed-account" and the value "a@b=5".
    if (auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      // Remembered apart from the value because that may be empty: "--bind=" is an invalid empty
      // address, not a request to take the next argument.
      has_inline = true;
    }
    const Option* found = nullptr;
    for (const auto& o : options()) {
      if (arg == o.flag) found = &o;
    }
    if (!found) return {false, false, "unknown option " + arg + " (see --help)"};
    if (!has_inline) {
      if (i + 1 >= argc) return {false, false, "missing value for " + arg};
      // Takes the next argument whatever it looks like, even one that starts with dashes, and
      // advances i so that the loop does not read it again as an option.
      value = argv[++i];
    }
    // Only the first --origin clears the list; later ones must add to it, or a repeated flag would
    // keep just its last value.
    if (arg == "--origin" && !origins_from_flags) {
      out.origins.clear();  // flags replace origins given in the environment
      origins_from_flags = true;
    }
    if (!found->apply(out, value)) return {false, false, "invalid value for " + arg + ": " + value};
  }
  if (std::string why = out.conflict(); !why.empty()) return {false, false, why};
  return {};
}

// Judges the text alone and looks up no host name, so any name other than exactly "localhost" is
// not loopback.
bool is_loopback(const std::string& address) {
  if (address == "localhost") return true;
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  // Matches ::1 only; an IPv4 loopback address written in its IPv6-mapped form is not accepted.
  return inet_pton(AF_INET6, address.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

std::string Settings::conflict() const {
  if (google_stand_in && !is_loopback(bind)) {
    return "--google-stand-in on signs anyone in as any account, so it needs a loopback --bind (127.0.0.1 or ::1), "
           "not " +
           bind;
  }
  return {};
}

// The steps build on each other: public_url comes first because the tracker address and the
// origins are derived from it. The port is written into these texts as it stands now, so a port
// still at 0 would appear as ":0"; the real one has to be set before the call.
void Settings::finalize(const std::string& executable_path) {
  if (public_url.empty()) public_url = "http://127.0.0.1:" + std::to_string(port);
  while (!public_url.empty() && public_url.back() == '/') public_url.pop_back();
  if (tracker_url.empty()) {
    // Drops the scheme, or keeps the whole text when there is none; the check for npos is needed
    // because npos + 3 would wrap round to a small offset.
    std::string rest = public_url.substr(public_url.find("://") == std::string::npos ? 0 : public_url.find("://") + 3);
    tracker_url = (public_url.rfind("https://", 0) == 0 ? "wss://" : "ws://") + rest + "/tracker";
  }
  if (client_url.empty()) client_url = "http://127.0.0.1:17800/";
  // back() needs a non-empty string, which the default on the line above ensures. In contrast to
  // public_url, this address keeps a final slash.
  if (client_url.back() != '/') client_url += '/';
  // The defaults apply only as a set: a single configured origin replaces all four.
  if (origins.empty()) {
    origins = {"app://app", "http://app.localhost", "http://127.0.0.1:" + std::to_string(port),
               "http://localhost:" + std::to_string(port)};
  }
  // The service's own pages (the consent page, a client served with --client) always count as allowed.
  if (!origin_allowed(public_url)) origins.push_back(public_url);
  if (media_cache.empty()) {
    std::filesystem::path exe(executable_path);
    // A bare program name has no parent path, so the cache then goes under the current folder.
    media_cache = (exe.has_parent_path() ? exe.parent_path() : std::filesystem::path(".")) / "media-cache";
  }
}

// An exact text comparison: letter case, port and a trailing slash all matter, so an origin has to
// be configured just as it will be sent.
bool Settings::origin_allowed(const std::string& origin) const {
  for (const auto& o : origins) {
    if (o == origin) return true;
  }
  return false;
}

}  // namespace bvx
