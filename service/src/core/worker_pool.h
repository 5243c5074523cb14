#pragma once
// A few threads for slow work that touches no shared state (media tools, password hashing), so the event
// loop keeps answering while it runs. The queue is bounded: a burst beyond it is refused, not stored.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace bvx {

class WorkerPool {
 public:
  WorkerPool(int threads, size_t queue_limit);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  // False (and `job` dropped) when `queue_limit` jobs already wait.
  bool submit(std::function<void()> job);

 private:
  void run();
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  size_t queue_limit_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace bvx
