#pragma once
#include <optional>
#include <string>
#include <vector>

#include "core/amount.h"

namespace bvx {

struct Settings {
  int port = 17800;
  std::string bind = "127.0.0.1";
  std::string data_dir = "brennavox-data";
  std::string seed;                  // "" or "demo"
  int seed_tracks = 100;             // size of the demo catalogue
  std::string media_cache;           // generated media cache; default next to the executable
  std::string client_dir;            // built client served at "/"
  std::vector<std::string> origins;  // allowed CORS origins; defaults filled by finalize()
  std::string public_url;            // this service as clients reach it; default http://127.0.0.1:PORT
  std::string client_url;            // where mailed links point; default http://127.0.0.1:17800/
  Units starting_balance = 10 * kUnitsPerBvx;
  Units listening_rate = kUnitsPerBvx / 1000;  // per second of listening
  Units low_balance = kUnitsPerBvx;            // a notification when the balance falls below this
  // The client's estimates (PUBLIC_BVX_PER_SECOND, PUBLIC_ROYALTY_PERCENTAGE) use these two figures: change
  // them together with the client's public configuration.
  int creator_share_percent = 40;
  int access_token_ttl = 900;              // seconds
  int refresh_token_ttl = 30 * 24 * 3600;  // seconds
  int audio_url_ttl = 3600;                // seconds
  int demo_url_ttl = 120;                  // seconds; signed-out demo addresses
  // Tracks the signed-out demo may play: the four demo matches pair them in this order (1-2, 3-4, ...).
  std::vector<std::string> demo_tracks = {"t001", "t002", "t003", "t004", "t005", "t006", "t007", "t008"};
  Units vote_reward = kUnitsPerBvx;         // credited for each accepted explorer vote or draw
  Units skip_price = kUnitsPerBvx * 6 / 5;  // charged for skipping an explorer match: the 1.20 the screen shows
  int elo_k = 32;                           // the rating change of an even match's winner is k / 2
  // Site keys the local challenge stand-in accepts; a token minted for any other key is refused.
  std::vector<std::string> recaptcha_site_keys = {"local-enterprise-key-0000000000000000000",
                                                  "local-site-key-000000000000000000000000000"};
  // Seconds; the signed web seed written into torrent files. 0 (none): torrent files are public, and a seed
  // in them would let anyone fetch the audio; signed-in players add their own signed address instead.
  int webseed_ttl = 0;
  std::string tracker_url;                // announce address in torrents; default ws://<public host>/tracker
  int tracker_interval = 120;             // seconds between a peer's announces
  int piece_length = 32768;               // torrent piece size in bytes (a power of two)
  size_t picture_limit = 5 << 20;         // bytes of an uploaded picture
  int deposit_scan_interval = 5;          // seconds between looks for incoming deposits (0: only on request)
  int statement_delay_ms = 3000;          // an ordered statement is produced this long after the order
  size_t upload_limit = 200u << 20;       // bytes of an uploaded audio file
  std::optional<Units> listener_balance;  // seed: the demo listener's starting balance (default: starting_balance)
  // seed: further listener accounts (e-mail, balance), password listener_password; for tests that need an
  // account of their own, such as one about to run out of BVX
  std::vector<std::pair<std::string, Units>> seed_accounts;
  int heartbeat_slack_ms = 1000;
  int socket_idle_timeout = 60;  // seconds of silence before a socket is pinged, then dropped
  size_t body_limit = 1 << 20;
  int max_connections = 0;            // open sockets; 0: what the open-files limit allows
  size_t buffered_limit = 64u << 20;  // request bodies held in memory at once, all connections together
  int upload_max_seconds = 7200;      // longest audio an upload may decode to
  int workers = 2;                    // threads for media conversion, picture copies and password hashing
  int work_queue = 64;                // jobs that may wait for a worker; more are refused with 503
  int login_attempts = 10;            // failed sign-ins per account or address per window
  int login_window = 900;             // seconds
  // Abuse limits, each per hour; 0: none. A client is the caller's network address.
  int registration_limit = 20;  // registrations per client
  int mail_limit = 5;           // reset and confirmation mails per e-mail address (4x per client)
  // A vote counts only this long after its match was issued: both 5-second samples heard to their end.
  int vote_wait_ms = 10000;
  int vote_limit = 12;  // accepted votes per account per minute (one match takes 10 s)
  // Seed settings: the demo accounts' passwords. Defaults are for a local demo only (see README).
  std::string listener_password = "Listener-demo-2026!";
  std::string creator_password = "Creator-demo-2026!";
  std::string admin_password = "Admin-demo-2026!";
  std::string admin_email = "admin@brennavox.local";
  // The local stand-in for the third-party sign-in signs anyone in as any (non-administrator) account by
  // its e-mail: for a demo on loopback only.
  bool google_stand_in = false;
  // The news administration password: an Argon2id hash (wins), or a plain text hashed at start. The plain
  // default is for a local demo only (see README).
  std::string blog_password = "Blog-demo-2026!";
  std::string blog_password_hash;
  std::string support_inbox = "support@brennavox.local";  // where support messages are addressed (outbox)
  int support_limit = 5;                                  // support messages per address per window
  int support_window = 3600;                              // seconds
  std::string installer;                                  // file served as /cdn/downloads/brennavox-setup.exe
  bool quiet = false;

  // Fills the defaults that depend on other settings (origins, public_url, client_url).
  void finalize(const std::string& executable_path);
  bool origin_allowed(const std::string& origin) const;
  // Settings that cannot go together: why not, or an empty text.
  std::string conflict() const;
};

// 127.0.0.0/8, ::1 or "localhost".
bool is_loopback(const std::string& address);

struct ParseOutcome {
  bool ok = true;
  bool help = false;
  std::string message;
};

// Environment first (BRENNAVOX_PORT, ...), then flags; flags win.
ParseOutcome parse_settings(int argc, char** argv, Settings& out);
std::string help_text();

}  // namespace bvx
