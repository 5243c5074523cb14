/*
 * Runs a function to its end on a new thread with a chosen stack size, while the caller waits.
 */
#include <pthread.h>

#include "platform/platform.h"

namespace brennavox::platform {

namespace {
void* trampoline(void* arg) {
  (*static_cast<const std::function<void()>*>(arg))();
  return nullptr;
}
}  // namespace

bool run_on_thread(std::size_t stack_size, const std::function<void()>& fn) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_t thread;
  const bool ok = pthread_attr_setstacksize(&attr, stack_size) == 0 &&
                  pthread_create(&thread, &attr, trampoline, const_cast<std::function<void()>*>(&fn)) == 0;
  pthread_attr_destroy(&attr);
  if (!ok) return false;
  // Joining keeps fn, passed by address, alive while the thread uses it. False means fn never ran.
  pthread_join(thread, nullptr);
  return true;
}

}  // namespace brennavox::platform
