/*
 * Keeps per-key event times and used token hashes in memory; the caller supplies the current time.
 */
#include "core/rate_limits.h"

namespace bvx {

// Times that have left the window are dropped before counting: with a window of 60, at time 100
// those up to 40 go.
bool RateLimiter::blocked(const std::string& key, long long now) {
  if (limit_ <= 0) return false;
  auto it = failures_.find(key);
  if (it == failures_.end()) return false;
  auto& q = it->second;
  while (!q.empty() && q.front() <= now - window_) q.pop_front();
  return static_cast<int>(q.size()) >= limit_;
}

void RateLimiter::record(const std::string& key, long long now) {
  auto& q = failures_[key];
  q.push_back(now);
  while (static_cast<int>(q.size()) > limit_) q.pop_front();
  // Bound the memory an address-scanning client can make us hold.
  if (failures_.size() > 100000) failures_.clear();
}

void RateLimiter::reset(const std::string& key) { failures_.erase(key); }

bool UsedTokens::use(const std::string& token_hash, long long expires_at, long long now) {
  // Purge first, so that an expired hash leaves both maps before the duplicate check.
  while (!by_expiry_.empty() && by_expiry_.begin()->first <= now) {
    used_.erase(by_expiry_.begin()->second);
    by_expiry_.erase(by_expiry_.begin());
  }
  if (!used_.emplace(token_hash, expires_at).second) return false;
  by_expiry_.emplace(expires_at, token_hash);
  return true;
}

}  // namespace bvx
