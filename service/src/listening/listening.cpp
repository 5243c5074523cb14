#include "listening/listening.h"

#include <algorithm>
#include <cmath>

namespace bvx {

std::optional<Heartbeat> parse_heartbeat(const std::string& text) {
  json j = json::parse(text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto track = j.find("track_id");
  auto time = j.find("listening_time");
  auto stamp = j.find("timestamp");
  if (track == j.end() || time == j.end() || stamp == j.end()) return std::nullopt;
  Heartbeat beat;
  if (track->is_string())
    beat.track_id = track->get<std::string>();
  else if (track->is_number_integer())
    beat.track_id = std::to_string(track->get<long long>());
  else
    return std::nullopt;
  if (beat.track_id.empty() || beat.track_id.size() > 128) return std::nullopt;
  if (!time->is_number()) return std::nullopt;
  double seconds = time->get<double>();
  // A week of continuous listening is far beyond any track; larger values are forgeries.
  if (!std::isfinite(seconds) || seconds < 0 || seconds > 7 * 24 * 3600.0) return std::nullopt;
  beat.listening_time_ms = std::llround(seconds * 1000.0);
  if (!stamp->is_number()) return std::nullopt;
  // A client clock in milliseconds; beyond 2^53 it is no clock, and converting it would be undefined.
  const double stamp_ms = stamp->get<double>();
  if (!std::isfinite(stamp_ms) || std::fabs(stamp_ms) > 9007199254740992.0) return std::nullopt;
  beat.timestamp = static_cast<long long>(stamp_ms);
  if (auto status = j.find("status"); status != j.end() && !status->is_null()) {
    if (!status->is_string()) return std::nullopt;
    beat.paused = status->get<std::string>() == "paused";
  }
  return beat;
}

long long meter_heartbeat(ListeningState& state, AccountMeter& account, const Heartbeat& beat, long long now_ms,
                          long long slack_ms) {
  if (beat.track_id != state.track_id) {
    // A new track starts from zero: the client resets its count at every load.
    state.track_id = beat.track_id;
    state.last_time_ms = 0;
  }
  long long grown = beat.listening_time_ms - state.last_time_ms;
  if (grown < 0 || beat.paused) grown = 0;
  long long from = std::max(account.charged_until_ms, state.last_accepted_ms - slack_ms);
  long long charge = std::max(0LL, std::min(grown, now_ms - from));
  if (charge > 0) account.charged_until_ms = from + charge;
  state.last_time_ms = beat.listening_time_ms;
  state.last_accepted_ms = now_ms;
  return charge;
}

ListeningState ListeningMeter::open(long long user_id, long long now_ms) {
  // A new account meter starts one slack in the past: the single allowance for a heartbeat that arrives
  // late, however many sockets follow.
  auto [it, created] = accounts_.try_emplace(user_id);
  if (created) it->second.charged_until_ms = now_ms - settings_.heartbeat_slack_ms;
  ++it->second.sockets;
  ++open_sockets_;
  ListeningState state;
  state.user_id = user_id;
  state.last_accepted_ms = now_ms;
  return state;
}

void ListeningMeter::close(const ListeningState& state, long long now_ms) {
  auto it = accounts_.find(state.user_id);
  if (it == accounts_.end()) return;
  --it->second.sockets;
  --open_sockets_;
  // A meter without sockets whose mark lies a slack or more in the past is what open() would create
  // anew, so it can go; one charged more recently stays, or reconnecting would renew the slack.
  auto idle = [&](const AccountMeter& m) {
    return m.sockets <= 0 && m.charged_until_ms <= now_ms - settings_.heartbeat_slack_ms;
  };
  if (idle(it->second)) {
    accounts_.erase(it);
  } else if (accounts_.size() > 2 * static_cast<size_t>(open_sockets_) + 1024) {
    std::erase_if(accounts_, [&](const auto& entry) { return idle(entry.second); });
  }
}

bool ListeningMeter::on_heartbeat(ListeningState& state, const std::string& text, long long now_ms) {
  std::vector<PendingHeartbeat> one{{&state, text, now_ms, nullptr}};
  long long accepted = counters_.accepted;
  apply(one);
  return counters_.accepted > accepted;
}

void ListeningMeter::apply(std::vector<PendingHeartbeat>& batch) {
  // Parsing needs no transaction: malformed heartbeats never reach it.
  std::vector<std::pair<PendingHeartbeat*, Heartbeat>> beats;
  beats.reserve(batch.size());
  for (auto& pending : batch) {
    if (auto beat = parse_heartbeat(pending.text))
      beats.emplace_back(&pending, std::move(*beat));
    else
      ++counters_.dropped;
  }
  if (beats.empty()) return;
  wallet_.hold();
  try {
    db_.transaction([&] {
      for (auto& [pending, beat] : beats) {
        size_t notes = wallet_.held_notes();
        db_.run("SAVEPOINT heartbeat");
        try {
          meter(*pending->state, beat, pending->now_ms);
          db_.run("RELEASE heartbeat");
        } catch (const std::exception&) {
          db_.exec("ROLLBACK TO heartbeat");
          db_.exec("RELEASE heartbeat");
          wallet_.drop_notes_after(notes);
          ++counters_.dropped;
        }
      }
    });
  } catch (const std::exception&) {
    // The commit failed: nothing of the batch was stored, so nothing of it is announced.
    wallet_.discard();
    counters_.dropped += static_cast<long long>(beats.size());
    return;
  }
  wallet_.release();
}

bool ListeningMeter::meter(ListeningState& state, const Heartbeat& beat, long long now_ms) {
  auto owner = catalogue_.track_owner(beat.track_id);
  if (!owner && !catalogue_.track_exists(beat.track_id)) {
    ++counters_.dropped;
    return false;
  }
  ++counters_.accepted;
  long long ms = meter_heartbeat(state, accounts_[state.user_id], beat, now_ms, settings_.heartbeat_slack_ms);
  if (ms <= 0) return true;
  Balance b = wallet_.balance(state.user_id);
  if (b.blocked) return true;  // nothing left to take; the listening keeps being reported
  Units amount = settings_.listening_rate * ms / 1000;
  Units taken = wallet_.charge(state.user_id, amount, "listening", beat.track_id);
  counters_.charged_ms += ms;
  catalogue_.add_listened_ms(beat.track_id, ms);
  catalogue_.add_listener_ms(beat.track_id, state.user_id, ms);
  if (owner && *owner != state.user_id && taken > 0) {
    Units share = taken * settings_.creator_share_percent / 100;
    wallet_.credit(*owner, share, "listening_share", beat.track_id);
  }
  return true;
}

}  // namespace bvx
