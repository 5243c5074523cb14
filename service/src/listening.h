#pragma once
// Balance bookkeeping and the listening meter. Plain C++: the socket layer hands over the raw text of
// each heartbeat together with the per-connection state.
#include <optional>
#include <string>

#include "amount.h"
#include "hub.h"
#include "settings.h"
#include "store.h"

namespace bvx {

class Wallet {
 public:
  Wallet(Store& store, Hub& hub, const Settings& settings) : store_(store), hub_(hub), settings_(settings) {}
  // Takes up to `amount` from the user (never below zero). Reaching zero sets `blocked`; falling below the
  // low-balance mark sends one notification. Returns what was actually taken.
  Units charge(long long user_id, Units amount, const std::string& reason, const std::optional<std::string>& track);
  // Adds to the balance; a positive balance clears `blocked`.
  void credit(long long user_id, Units amount, const std::string& reason, const std::optional<std::string>& track);
  json balance_json(long long user_id);
  void push_balance(long long user_id);
  void notify(long long user_id, const std::string& message, const std::string& kind);

 private:
  Store& store_;
  Hub& hub_;
  const Settings& settings_;
};

struct ListeningState {
  long long user_id = 0;
  long long opened_ms = 0;        // when the socket opened
  long long last_accepted_ms = 0;  // previous accepted heartbeat (or the opening)
  std::string track_id;
  long long last_time_ms = 0;  // listening_time of the previous heartbeat on this track
  long long charged_ms = 0;    // total charged on this connection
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
// same track counts; it is bounded by the wall-clock time since the previous accepted heartbeat (plus
// slack) and by the wall-clock time since the socket opened (plus slack) less what was already charged,
// so neither a forged listening_time nor a burst of heartbeats can charge more than real time.
long long meter_heartbeat(ListeningState& state, const Heartbeat& beat, long long now_ms, long long slack_ms);

struct MeterCounters {
  long long accepted = 0;
  long long dropped = 0;
  long long charged_ms = 0;
};

class ListeningMeter {
 public:
  ListeningMeter(Store& store, Wallet& wallet, const Settings& settings)
      : store_(store), wallet_(wallet), settings_(settings) {}
  // Returns false when the heartbeat was dropped (malformed or unknown track); never throws for bad input.
  bool on_heartbeat(ListeningState& state, const std::string& text, long long now_ms);
  const MeterCounters& counters() const { return counters_; }

 private:
  Store& store_;
  Wallet& wallet_;
  const Settings& settings_;
  MeterCounters counters_;
};

}  // namespace bvx
