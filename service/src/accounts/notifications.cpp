#include "accounts/notifications.h"

#include "core/crypto.h"

namespace bvx {

json Notifications::add(long long user_id, const std::string& message, const std::string& kind) {
  std::string now = iso_time(unix_now());
  db_.run("INSERT INTO notifications (user_id, message, kind, created_at) VALUES (?,?,?,?)",
          {user_id, message, kind, now});
  return json{
      {"id", db_.last_insert_id()}, {"message", message}, {"type", kind}, {"created_at", now}, {"is_read", false}};
}

json Notifications::list(long long user_id) {
  json list = json::array();
  for (const auto& r :
       db_.query("SELECT id, message, kind, created_at, is_read FROM notifications WHERE user_id = ? ORDER BY id DESC",
                 {user_id})) {
    list.push_back({{"id", as_int(r[0])},
                    {"message", as_text(r[1])},
                    {"type", as_text(r[2])},
                    {"created_at", as_text(r[3])},
                    {"is_read", as_int(r[4]) != 0}});
  }
  return list;
}

void Notifications::read_all(long long user_id) {
  db_.run("UPDATE notifications SET is_read = 1 WHERE user_id = ? AND is_read = 0", {user_id});
}

}  // namespace bvx
