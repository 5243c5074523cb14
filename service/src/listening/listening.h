#pragma once
// The listening meter. Plain C++: the socket layer hands over the raw text of each heartbeat together
// with the per-connection state.
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/db.h"
#include "core/settings.h"
#include "listening/catalogue.h"
#include "wallet/ledger.h"

namespace bvx {

// Per account: the wall-clock time up to which its listening has been charged (a watermark). Each charge
// covers a stretch of time after the mark and moves the mark on, so however many sockets an account has,
// at once or one after another, it is charged at most the wall-clock time that passed, plus one slack.
struct AccountMeter {
  long long charged_until_ms = 0;
  int sockets = 0;  // open listening sockets
};

struct ListeningState {
  long long user_id = 0;
  long long last_accepted_ms = 0;  // previous accepted heartbeat (or the opening)
  std::string track_id;
  long long last_time_ms = 0;  // listening_time of the previous heartbeat on this track
};

struct Heartbeat {
  std::string track_id;
  long long listening_time_ms = 0;
  long long timestamp = 0;
  bool paused = false;
};

// Parses the JSON text of a heartbeat; nullopt when it is malformed (wrong types, negative or absurd time).
std::optional<Heartbeat> parse_heartbeat(const std::string& text);

// Milliseconds of listening to charge for this heartbeat, and the state update. Only time that grew on the
// same track counts. A heartbeat reports the listening since the socket's previous one, so what it charges
// lies between that heartbeat (less slack, for late ones) and now, and after the account's watermark: a
// forged listening_time, a burst of heartbeats or many sockets cannot charge more than real time.
long long meter_heartbeat(ListeningState& state, AccountMeter& account, const Heartbeat& beat, long long now_ms,
                          long long slack_ms);

struct MeterCounters {
  long long accepted = 0;
  long long dropped = 0;
  long long charged_ms = 0;
};

// A heartbeat waiting for its batch. `state` belongs to the socket that `hold` keeps alive.
struct PendingHeartbeat {
  ListeningState* state = nullptr;
  std::string text;
  long long now_ms = 0;
  std::shared_ptr<void> hold;
};

class ListeningMeter {
 public:
  ListeningMeter(Db& db, Catalogue& catalogue, Wallet& wallet, const Settings& settings)
      : db_(db), catalogue_(catalogue), wallet_(wallet), settings_(settings) {}
  // A listening socket opens and closes through these: the account's watermark outlives any one socket.
  ListeningState open(long long user_id, long long now_ms);
  void close(const ListeningState& state, long long now_ms);
  // Returns false when the heartbeat was dropped (malformed or unknown track); never throws for bad input.
  bool on_heartbeat(ListeningState& state, const std::string& text, long long now_ms);
  // Applies heartbeats in order in one transaction, each in a savepoint of its own so that a failing one
  // is dropped alone; the balance pushes and notifications they cause go out after the commit.
  void apply(std::vector<PendingHeartbeat>& batch);
  const MeterCounters& counters() const { return counters_; }

 private:
  // One heartbeat's effects, inside the batch's transaction; false when it was dropped.
  bool meter(ListeningState& state, const Heartbeat& beat, long long now_ms);
  Db& db_;
  Catalogue& catalogue_;  // tracks, their owners and listening counts
  Wallet& wallet_;
  const Settings& settings_;
  MeterCounters counters_;
  std::unordered_map<long long, AccountMeter> accounts_;
  long long open_sockets_ = 0;
};

}  // namespace bvx
