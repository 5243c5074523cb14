// The notifications screen: the account's notifications, newest first, and marking them read.
#include "accounts/routes.h"
#include "core/router.h"

namespace bvx {

void add_notification_routes(const AccountsContext& app, Router& router) {
  router.add("GET", "/v1/notifications/", Access::Signed,
             [&app](Request& req) { return Response::json_value(app.notifications.list(req.user->user_id)); });

  router.add("POST", "/v1/notifications/read-all", Access::Signed, [&app](Request& req) {
    app.notifications.read_all(req.user->user_id);
    return Response::json_value({{"message", "All notifications marked as read"}});
  });
}

}  // namespace bvx
