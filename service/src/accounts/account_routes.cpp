/*
 * Adds the signed-in caller's balance and notification routes. The handlers take the user id from
 * req.user, which Access::Signed routes rely on, and not from the query or body, so no other user
 * can be named.
 */
#include "app/app.h"

namespace bvx {

void add_account_routes(App& app, Router& router) {
  router.add("GET", "/v1/user/balance", Access::Signed,
             [&app](Request& req) { return Response::json_value(app.wallet().balance_json(req.user->user_id)); });

  router.add("GET", "/v1/notifications/", Access::Signed,
             [&app](Request& req) { return Response::json_value(app.store().notifications_json(req.user->user_id)); });

  router.add("POST", "/v1/notifications/read-all", Access::Signed, [&app](Request& req) {
    app.store().read_all_notifications(req.user->user_id);
    return Response::json_value({{"message", "All notifications marked as read"}});
  });
}

}  // namespace bvx
