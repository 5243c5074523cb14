#pragma once
// The service without its network layer: settings, storage, keys, routes and the socket logic. The
// Beast server (http_server.cpp, ws_session.cpp) calls into it from one event-loop thread.
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "accounts/routes.h"
#include "accounts/store.h"
#include "accounts/twofactor.h"
#include "core/crypto.h"
#include "core/db.h"
#include "core/hub.h"
#include "core/mailer.h"
#include "core/rate_limits.h"
#include "core/router.h"
#include "core/session_sockets.h"
#include "core/settings.h"
#include "core/worker_pool.h"
#include "creator/creator.h"
#include "delivery/delivery.h"
#include "delivery/tracker.h"
#include "listening/catalogue.h"
#include "listening/listening.h"
#include "listening/media.h"
#include "pages/pages.h"
#include "wallet/chain.h"
#include "wallet/ledger.h"
#include "wallet/routes.h"
#include "wallet/statements.h"

namespace bvx {

class Creator;

class App {
 public:
  // Opens (creating and migrating) the data folder; seeds the demo catalogue when asked to.
  explicit App(Settings settings);
  ~App();

  Response handle(Request& request);
  // Completes an answer that handle() deferred: its work runs on the worker pool, then `post` brings its
  // finish back to the event loop, and `done` gets the answer there. A full pool answers 503 at once.
  void complete(Request request, std::shared_ptr<Deferred> deferred,
                const std::function<void(std::function<void()>)>& post, const std::function<void(Response)>& done);
  // Waits for the work under way and takes no more (before the event loop that finishes it goes away).
  void stop_workers();
  // What every answer to a page of `origin` carries, refusals made before routing included.
  void add_cors_headers(Response& response, const std::string& origin) const;
  std::optional<AuthUser> authenticate(const std::string& access_token);

  // Socket hooks
  // A socket opened by `user`'s session: `end` closes it when that session ends. Returns the handle
  // for unwatch_session().
  long long watch_session(const AuthUser& user, SessionSockets::End end);
  void unwatch_session(long long handle);
  long long open_updates(long long user_id, Hub::Sink sink);
  void close_updates(long long handle);
  ListeningState open_listening(long long user_id, long long now_ms);
  void close_listening(const ListeningState& state, long long now_ms);
  void on_heartbeat(ListeningState& state, const std::string& text, long long now_ms);
  // Heartbeats wait for the end of the current tick and are applied together, in one transaction.
  // `hold` keeps the socket that owns `state` alive until then. True when this heartbeat opened a new
  // batch: the caller then schedules flush_heartbeats().
  bool queue_heartbeat(ListeningState& state, std::string text, long long now_ms, std::shared_ptr<void> hold);
  void flush_heartbeats();
  // Drops the heartbeats of `state` that still wait for their batch (its socket's session has ended).
  void forget_heartbeats(const ListeningState& state);

  const Settings& settings() const { return settings_; }
  Store& store() { return *store_; }
  Notifications& notifications() { return *notifications_; }
  Ledger& ledger() { return *ledger_; }
  Catalogue& catalogue() { return *catalogue_; }
  Tracker& tracker() { return *tracker_; }
  Delivery& delivery() { return *delivery_; }
  Creator& creator() { return *creator_; }
  Db& db() { return *db_; }
  Hub& hub() { return hub_; }
  Wallet& wallet() { return *wallet_; }
  ChainWallet& chain() { return *chain_; }
  Statements& statements() { return *statements_; }
  TwoFactor& twofactor() { return *twofactor_; }
  Mailer& mailer() { return *mailer_; }
  const Keys& keys() const { return keys_; }
  const ListeningContext& listening() const { return *listening_; }
  const ListeningMeter& meter() const { return *meter_; }
  RateLimiter& login_limiter() { return limiter_; }
  RateLimiter& address_limiter() { return address_limiter_; }
  RateLimiter& otp_limiter() { return otp_limiter_; }
  Router& router() { return router_; }
  Blog& blog() { return *blog_; }
  // Argon2id hash of the blog administration password (the hash setting, or the plain one hashed at start).
  const std::string& blog_password_hash() const { return blog_password_hash_; }
  RateLimiter& blog_limiter() { return blog_limiter_; }
  RateLimiter& support_limiter() { return support_limiter_; }
  RateLimiter& registration_limiter() { return registration_limiter_; }
  // Mails sent on request (reset, confirmation): per e-mail address, and per client.
  RateLimiter& mail_limiter() { return mail_limiter_; }
  RateLimiter& mail_client_limiter() { return mail_client_limiter_; }
  RateLimiter& vote_limiter() { return vote_limiter_; }

  const AccountsContext& accounts() const { return *accounts_; }
  std::string access_token_for(long long user_id, long long session_id) const;
  std::string refresh_cookie(const std::string& origin, const std::string& value, int max_age) const;
  std::string media_dir() const;
  // Where spooled request bodies are written while they arrive (emptied at start).
  std::string spool_dir() const;

  long long ws_open = 0;  // live sockets, for the stats call
  UsedTokens used_captcha_tokens;

 private:
  void register_routes();
  Settings settings_;
  std::unique_ptr<Db> db_;
  std::unique_ptr<Checkpointer> checkpointer_;
  std::unique_ptr<Store> store_;
  std::unique_ptr<Notifications> notifications_;
  std::unique_ptr<Ledger> ledger_;
  std::unique_ptr<Catalogue> catalogue_;
  std::unique_ptr<Tracker> tracker_;
  std::unique_ptr<Delivery> delivery_;
  std::unique_ptr<Creator> creator_;
  Keys keys_{};
  std::unique_ptr<ListeningContext> listening_;      // refers to the members above
  std::unique_ptr<CreatorContext> creator_context_;  // refers to the members above
  std::unique_ptr<AccountsContext> accounts_;        // refers to the members above
  Hub hub_;
  SessionSockets session_sockets_;
  std::unique_ptr<Wallet> wallet_;
  std::unique_ptr<ChainWallet> chain_;
  std::unique_ptr<Statements> statements_;
  std::unique_ptr<TwoFactor> twofactor_;
  std::unique_ptr<ListeningMeter> meter_;
  std::vector<PendingHeartbeat> pending_heartbeats_;
  std::unique_ptr<Mailer> mailer_;
  RateLimiter limiter_;
  RateLimiter address_limiter_;
  RateLimiter otp_limiter_;
  std::unique_ptr<Blog> blog_;
  std::string blog_password_hash_;
  RateLimiter blog_limiter_;
  RateLimiter support_limiter_;
  RateLimiter registration_limiter_;
  RateLimiter mail_limiter_;
  RateLimiter mail_client_limiter_;
  RateLimiter vote_limiter_;
  Router router_;
  std::unique_ptr<WorkerPool> workers_;
};

// Seeds the demo catalogue and accounts (seed.cpp).
void seed_demo(App& app);

}  // namespace bvx
