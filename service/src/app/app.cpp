#include "app/app.h"

#include "creator/creator.h"

#include <filesystem>
#include <iostream>

#include "explorer/explorer.h"
#include "listening/uploads.h"

namespace bvx {

App::App(Settings settings)
    : settings_(std::move(settings)),
      limiter_(settings_.login_attempts, settings_.login_window),
      // Many people can share one address (a NAT, or loopback in tests): it gets ten times the allowance.
      address_limiter_(settings_.login_attempts * 10, settings_.login_window),
      otp_limiter_(settings_.login_attempts, settings_.login_window),
      blog_limiter_(settings_.login_attempts, settings_.login_window),
      support_limiter_(settings_.support_limit, settings_.support_window),
      registration_limiter_(settings_.registration_limit, 3600),
      mail_limiter_(settings_.mail_limit, 3600),
      // Many people can share one client address: it may ask for mails to four addresses' worth.
      mail_client_limiter_(settings_.mail_limit * 4, 3600),
      vote_limiter_(settings_.vote_limit, 60) {
  if (std::string why = settings_.conflict(); !why.empty()) throw std::invalid_argument(why);
  crypto_init();
  std::filesystem::create_directories(settings_.data_dir);
  std::filesystem::permissions(settings_.data_dir, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace);
  db_ = std::make_unique<Db>((std::filesystem::path(settings_.data_dir) / "service.db").string());
  // Each domain's tables, in the order of the references between them.
  migrate_accounts(*db_);
  migrate_listening(*db_);
  migrate_wallet(*db_);
  migrate_explorer(*db_);
  migrate_creator(*db_);
  checkpointer_ =
      std::make_unique<Checkpointer>((std::filesystem::path(settings_.data_dir) / "service.db").string(), 1000);
  store_ = std::make_unique<Store>(*db_);
  // A revocation inside a request that is then rolled back (a full disk) closes sockets of a session
  // that lives on: their clients renew the token and reconnect, so the closes cost nothing but a moment.
  store_->on_revoked(
      [this](long long user_id, std::optional<long long> session_id) { session_sockets_.end(user_id, session_id); });
  notifications_ = std::make_unique<Notifications>(*db_);
  ledger_ = std::make_unique<Ledger>(*db_);
  catalogue_ = std::make_unique<Catalogue>(*db_, settings_.public_url);
  tracker_ = std::make_unique<Tracker>(settings_.tracker_interval);
  delivery_ = std::make_unique<Delivery>(DeliveryContext{
      settings_, media_dir(), [this](const std::string& track_id) { return catalogue_->track_audio_file(track_id); },
      [this](const std::string& track_id, long long now, long long ttl) {
        return sign_audio_url(*listening_, track_id, now, ttl);
      }});
  creator_ = std::make_unique<Creator>(*db_, *catalogue_);
  keys_ = Keys::load_or_create(settings_.data_dir);
  creator_context_ = std::make_unique<CreatorContext>(
      CreatorContext{*db_, settings_, *catalogue_, *creator_, *delivery_, media_dir()});
  listening_ =
      std::make_unique<ListeningContext>(ListeningContext{settings_, keys_, *ledger_, *catalogue_, media_dir()});
  wallet_ = std::make_unique<Wallet>(*ledger_, *notifications_, hub_, settings_);
  chain_ = std::make_unique<ChainWallet>(*db_, *wallet_);
  statements_ = std::make_unique<Statements>(*store_, settings_.statement_delay_ms);
  twofactor_ = std::make_unique<TwoFactor>(*db_, keys_);
  meter_ = std::make_unique<ListeningMeter>(*db_, *catalogue_, *wallet_, settings_);
  blog_ = std::make_unique<Blog>(*db_);
  blog_password_hash_ =
      settings_.blog_password_hash.empty() ? hash_password(settings_.blog_password) : settings_.blog_password_hash;
  mailer_ = std::make_unique<Mailer>((std::filesystem::path(settings_.data_dir) / "outbox").string());
  std::filesystem::create_directories(media_dir());
  // Bodies half-received when the service last stopped are of no use to anyone.
  std::filesystem::remove_all(spool_dir());
  std::filesystem::create_directories(spool_dir());
  workers_ = std::make_unique<WorkerPool>(settings_.workers, settings_.work_queue);
  accounts_ = std::make_unique<AccountsContext>(AccountsContext{
      *db_, settings_, keys_, *store_, *notifications_, *twofactor_, *mailer_, limiter_, address_limiter_, otp_limiter_,
      registration_limiter_, mail_limiter_, mail_client_limiter_, used_captcha_tokens,
      [this](long long user_id, const std::string& message, const std::string& kind) {
        wallet_->notify(user_id, message, kind);
      },
      [this](const Request& request, const std::string& user_id) {
        return store_picture(settings_, media_dir(), request, "avatar", user_id, true);
      },
      [this](const std::string& link) { remove_stored_picture(settings_, media_dir(), link); },
      picture_body_limit(settings_)});
  register_routes();
  carry_out_deletions(*accounts_);
  if (settings_.seed == "demo") {
    if (store_->count_users() > 0) {
      if (!settings_.quiet) std::cout << "seed: data folder already holds accounts; not seeding again" << std::endl;
    } else {
      seed_demo(*this);
      if (blog_->count() == 0) blog_->seed_demo();
    }
  }
}

App::~App() {
  stop_workers();
  // Waiting heartbeats hold their sockets, whose teardown calls back into this object: release them first.
  auto pending = std::move(pending_heartbeats_);
  pending.clear();
  // The checkpointer's connection goes first; closing the last connection folds the log into the database.
  checkpointer_.reset();
}

void App::stop_workers() { workers_.reset(); }

std::string App::media_dir() const { return (std::filesystem::path(settings_.data_dir) / "media").string(); }

std::string App::spool_dir() const { return (std::filesystem::path(settings_.data_dir) / "spool").string(); }

std::optional<AuthUser> App::authenticate(const std::string& access_token) {
  return bvx::authenticate(keys_, *store_, access_token);
}

std::string App::access_token_for(long long user_id, long long session_id) const {
  return bvx::access_token_for(settings_, keys_, user_id, session_id);
}

std::string App::refresh_cookie(const std::string& origin, const std::string& value, int max_age) const {
  return bvx::refresh_cookie(settings_, origin, value, max_age);
}

long long App::watch_session(const AuthUser& user, SessionSockets::End end) {
  return session_sockets_.add(user.user_id, user.session_id, std::move(end));
}

void App::unwatch_session(long long handle) { session_sockets_.remove(handle); }

long long App::open_updates(long long user_id, Hub::Sink sink) { return hub_.subscribe(user_id, std::move(sink)); }

void App::close_updates(long long handle) { hub_.unsubscribe(handle); }

ListeningState App::open_listening(long long user_id, long long now_ms) { return meter_->open(user_id, now_ms); }

void App::close_listening(const ListeningState& state, long long now_ms) { meter_->close(state, now_ms); }

void App::on_heartbeat(ListeningState& state, const std::string& text, long long now_ms) {
  meter_->on_heartbeat(state, text, now_ms);
}

bool App::queue_heartbeat(ListeningState& state, std::string text, long long now_ms, std::shared_ptr<void> hold) {
  pending_heartbeats_.push_back({&state, std::move(text), now_ms, std::move(hold)});
  return pending_heartbeats_.size() == 1;
}

void App::flush_heartbeats() {
  auto batch = std::move(pending_heartbeats_);
  pending_heartbeats_.clear();
  meter_->apply(batch);
}

void App::forget_heartbeats(const ListeningState& state) {
  std::erase_if(pending_heartbeats_, [&](const PendingHeartbeat& pending) { return pending.state == &state; });
}

Response App::handle(Request& request) {
  std::string origin = request.header("Origin");
  bool allowed = !origin.empty() && settings_.origin_allowed(origin);
  Response response;
  if (request.method == "OPTIONS" && !request.header("Access-Control-Request-Method").empty()) {
    if (!allowed) return Response::error(403, "Origin not allowed");
    response.status = 204;
    response.content_type.clear();
    response.set_header("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
    // The torrent library names itself in User-Agent on torrent and web-seed fetches; engines that
    // let a page set it ask for it in the preflight.
    response.set_header("Access-Control-Allow-Headers",
                        "Content-Type, Authorization, Range, User-Agent, X-Recaptcha-Token, X-Recaptcha-Action, "
                        "X-Blog-Admin-Password");
    // Signed media addresses differ per track and a preflight is cached per address: keep each answer
    // as long as engines allow (they cap it), so a play costs one round trip, not two.
    response.set_header("Access-Control-Max-Age", "86400");
  } else {
    response = router_.dispatch(request);
  }
  add_cors_headers(response, origin);
  return response;
}

void App::complete(Request request, std::shared_ptr<Deferred> deferred,
                   const std::function<void(std::function<void()>)>& post, const std::function<void(Response)>& done) {
  std::string origin = request.header("Origin");
  auto job = [this, request = std::move(request), deferred, post, done, origin]() mutable {
    std::exception_ptr failure;
    try {
      deferred->work();
    } catch (...) {
      failure = std::current_exception();
    }
    post([this, request = std::move(request), deferred, done, origin, failure] {
      Response response = router_.guarded(request, [&] {
        if (failure) std::rethrow_exception(failure);
        return deferred->finish();
      });
      add_cors_headers(response, origin);
      done(std::move(response));
    });
  };
  if (!workers_->submit(std::move(job))) {
    Response busy = Response::error(503, "The service is busy; try again in a moment");
    busy.set_header("Retry-After", "2");
    add_cors_headers(busy, origin);
    done(std::move(busy));
  }
}

void App::add_cors_headers(Response& response, const std::string& origin) const {
  if (!origin.empty() && settings_.origin_allowed(origin)) {
    response.set_header("Access-Control-Allow-Origin", origin);
    response.set_header("Access-Control-Allow-Credentials", "true");
  }
  if (!origin.empty()) response.set_header("Vary", "Origin");
}

void App::register_routes() {
  router_.set_authenticator([this](const std::string& token) { return authenticate(token); });
  // One transaction per request: a handler's writes land together or not at all.
  router_.set_wrapper([this](const std::function<Response()>& run) { return db_->transaction(run); });
  router_.add("GET", "/v1/health", Access::Public, [](Request&) { return Response::json_value({{"status", "ok"}}); });
  router_.add("GET", "/v1/stats", Access::Public, [this](Request&) {
    const auto& c = meter_->counters();
    return Response::json_value({{"heartbeats_accepted", c.accepted},
                                 {"heartbeats_dropped", c.dropped},
                                 {"listened_ms_charged", c.charged_ms},
                                 {"sockets_open", ws_open}});
  });
  add_auth_routes(*accounts_, router_);
  add_notification_routes(*accounts_, router_);
  add_twofactor_routes(*accounts_, router_);
  add_profile_routes(*accounts_, router_);
  add_wallet_routes(
      {*wallet_, *chain_, *statements_, [this](long long user_id) { return twofactor_->active(user_id); },
       [this](long long user_id, const std::string& code) { require_code(*accounts_, user_id, code, false); }},
      router_);
  add_google_routes(*accounts_, router_);
  add_recaptcha_routes(*accounts_, router_);
  // Before media: the installer address sits inside the "/cdn/*" folder route.
  add_pages_routes({settings_, *blog_, blog_password_hash_, blog_limiter_, support_limiter_, *mailer_,
                    [this](const std::string& token, const std::string& action) {
                      return verify_recaptcha(*accounts_, token, action);
                    }},
                   router_);
  // Delivery before media: its torrent and waveform routes sit inside the "/cdn/*" folder route.
  add_delivery_routes(*delivery_, router_);
  add_media_routes(*listening_, router_);
  add_catalogue_routes(*listening_, router_);
  add_explorer_routes(
      {*db_, settings_, *ledger_, *wallet_, hub_, vote_limiter_,
       [this](const std::string& token, const std::string& action) {
         return verify_recaptcha(*accounts_, token, action);
       },
       [this](const std::string& track_id, long long now) { return sign_audio_url(*listening_, track_id, now); }},
      router_);
  add_creator_routes(*creator_context_, router_);
}

}  // namespace bvx
