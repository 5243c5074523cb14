#pragma once
// The wallet's calls: balance, deposits, withdrawals and statements.
namespace bvx {

class App;
class Router;

void add_wallet_routes(App& app, Router& router);

}  // namespace bvx
