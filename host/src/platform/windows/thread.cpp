#include <process.h>
#include <windows.h>

#include "platform/platform.h"

namespace brennavox::platform {

bool run_on_thread(std::size_t stack_size, const std::function<void()>& fn) {
  const auto entry = [](void* data) -> unsigned {
    (*static_cast<const std::function<void()>*>(data))();
    return 0;
  };
  // The size is what the thread reserves, not only what it commits at first.
  const auto handle =
      _beginthreadex(nullptr, static_cast<unsigned>(stack_size), entry, const_cast<std::function<void()>*>(&fn),
                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!handle) return false;
  WaitForSingleObject(reinterpret_cast<HANDLE>(handle), INFINITE);
  CloseHandle(reinterpret_cast<HANDLE>(handle));
  return true;
}

}  // namespace brennavox::platform
