/*
 * Defines a seeding hook that leaves the App it receives untouched.
 */
#include "app.h"
namespace bvx {
void seed_demo(App&) {}
}
