// Heartbeats of the listening socket: parsing, then metering on the parsed value. Whatever arrives,
// a charge is never negative and never more than the time that passed.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "listening/listening.h"

using namespace bvx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto beat = parse_heartbeat(text);
  if (!beat) return 0;
  if (beat->track_id.empty() || beat->track_id.size() > 128) std::abort();
  if (beat->listening_time_ms < 0 || beat->listening_time_ms > 7LL * 24 * 3600 * 1000) std::abort();
  ListeningState state;
  state.track_id = beat->track_id;
  state.last_accepted_ms = 1'000'000;
  AccountMeter account;
  account.charged_until_ms = 999'000;
  const long long now = 1'002'000;
  const long long charge = meter_heartbeat(state, account, *beat, now, 1000);
  if (charge < 0 || charge > now - 999'000) std::abort();
  return 0;
}
