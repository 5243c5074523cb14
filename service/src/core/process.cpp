/*
 * Starts command-line tools from argument vectors, without a shell, and turns the way they ended
 * into an exit status or -1. run_quietly() spawns one tool; run_piped() forks two, joins them with
 * a pipe and applies the limits in each child before it execs. Both block the calling thread until
 * the tools they started have ended.
 */
#include "core/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>

extern char** environ;

namespace bvx {

namespace {
// The pointers lead into cmd's strings, so cmd must outlive the result and stay unchanged.
std::vector<char*> c_argv(const std::vector<std::string>& cmd) {
  std::vector<char*> argv;
  argv.reserve(cmd.size());
  for (const auto& a : cmd) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// In the child between fork and exec: only calls that are safe there.
[[noreturn]] void exec_child(char* const* argv, int in, int out, const ToolLimits& limits) {
  int null = ::open("/dev/null", O_RDWR);
  ::dup2(in >= 0 ? in : null, 0);
  ::dup2(out >= 0 ? out : null, 1);
  ::dup2(null, 2);
  if (limits.output_bytes > 0) {
    rlimit size{limits.output_bytes, limits.output_bytes};
    ::setrlimit(RLIMIT_FSIZE, &size);
  }
  if (limits.cpu_seconds > 0) {
    rlimit cpu{limits.cpu_seconds, limits.cpu_seconds};
    ::setrlimit(RLIMIT_CPU, &cpu);
  }
  ::execvp(argv[0], argv);
  ::_exit(127);
}

bool exited_well(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
}  // namespace

int run_quietly(const std::vector<std::string>& cmd) {
  if (cmd.empty()) return -1;
  auto argv = c_argv(cmd);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run_piped(const std::vector<std::string>& first, const std::vector<std::string>& second, const ToolLimits& limits) {
  if (first.empty() || second.empty()) return -1;
  // Built before the forks, so the children need not allocate memory.
  auto a = c_argv(first), b = c_argv(second);
  int pipe_fds[2];
  // Close-on-exec drops each child's original pipe ends at exec while the dup2 copies stay open; a
  // reader still holding the write end would never see end of input.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
  pid_t writer = ::fork();
  if (writer == 0) exec_child(a.data(), -1, pipe_fds[1], limits);
  pid_t reader = writer > 0 ? ::fork() : -1;
  if (reader == 0) exec_child(b.data(), pipe_fds[0], -1, limits);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  bool ok = writer > 0 && reader > 0;
  // exited_well() stands on the left so that it runs even when ok is already false; otherwise a
  // started child would be left unreaped.
  if (writer > 0) ok = exited_well(writer) && ok;
  if (reader > 0) ok = exited_well(reader) && ok;
  return ok ? 0 : -1;
}

}  // namespace bvx
