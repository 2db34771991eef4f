/*
 * Pipes Rust text through an external rustfmt process on Unix-like systems; elsewhere the same
 * function just reports that there is no tool. The parent fills a temporary file, forks, collects
 * the child's standard output until it ends, then reads a second pipe to learn whether exec
 * worked, and finally reaps the child. Output is appended as it arrives, so after a failure the
 * output string may hold a partial result.
 */
#include "format.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(__unix__) || defined(__APPLE__)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#define VELK_EXPAND_SPAWN 1
#endif

namespace velk::expand {

#ifndef VELK_EXPAND_SPAWN

Formatted rustfmt(const std::string&, std::string&, std::string&) { return Formatted::NoTool; }

#else

namespace {

// A single write may accept only part of the data, so this loops until all n bytes are gone,
// retrying when a signal interrupts.
bool write_all(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

Formatted rustfmt(const std::string& text, std::string& out, std::string& why) {
  // The input goes through a temporary file rather than a second pipe: no
  // deadlock on a large text and no SIGPIPE when rustfmt stops reading.
  std::FILE* input = std::tmpfile();
  if (input == nullptr) {
    why = std::string("no temporary file: ") + std::strerror(errno);
    return Formatted::Failed;
  }
  const int in_fd = fileno(input);
  // The child inherits this descriptor together with its offset; without the rewind rustfmt would
  // start at the end and read nothing.
  if (!write_all(in_fd, text.data(), text.size()) || ::lseek(in_fd, 0, SEEK_SET) != 0) {
    why = std::string("cannot write its input: ") + std::strerror(errno);
    std::fclose(input);
    return Formatted::Failed;
  }
  int output[2];
  int exec_error[2];  // the child's errno when exec fails; closed on success
  if (::pipe(output) != 0) {
    why = std::string("no pipe: ") + std::strerror(errno);
    std::fclose(input);
    return Formatted::Failed;
  }
  // Close-on-exec makes a successful exec close the child's write end, so the parent then reads
  // zero bytes instead of an errno.
  if (::pipe(exec_error) != 0 || ::fcntl(exec_error[1], F_SETFD, FD_CLOEXEC) != 0) {
    why = std::string("no pipe: ") + std::strerror(errno);
    ::close(output[0]);
    ::close(output[1]);
    std::fclose(input);
    return Formatted::Failed;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in_fd, STDIN_FILENO);
    ::dup2(output[1], STDOUT_FILENO);
    ::close(output[0]);
    ::close(output[1]);
    ::close(exec_error[0]);
    char name[] = "rustfmt";
    char edition[] = "--edition";
    char year[] = "2021";
    char* args[] = {name, edition, year, nullptr};
    ::execvp(name, args);
    const int err = errno;
    (void)!::write(exec_error[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(output[1]);
  ::close(exec_error[1]);
  std::fclose(input);
  if (pid < 0) {
    why = std::string("cannot start it: ") + std::strerror(errno);
    ::close(output[0]);
    ::close(exec_error[0]);
    return Formatted::Failed;
  }
  char buf[65536];
  // Reading ends at end-of-file, which comes only because the parent has closed its own write end
  // above.
  for (;;) {
    ssize_t n = ::read(output[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(output[0]);
  int err = 0;
  ssize_t got;
  do {
    got = ::read(exec_error[0], &err, sizeof err);
  } while (got < 0 && errno == EINTR);
  ::close(exec_error[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A full int arrives only when exec failed; ENOENT means no rustfmt was found, which callers
  // treat as normal.
  if (got == static_cast<ssize_t>(sizeof err)) {
    if (err == ENOENT) return Formatted::NoTool;
    why = std::string("cannot run it: ") + std::strerror(err);
    return Formatted::Failed;
  }
  if (WIFSIGNALED(status)) {
    why = "killed by signal " + std::to_string(WTERMSIG(status));
    return Formatted::Failed;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    why = "exit status " + std::to_string(WEXITSTATUS(status));
    return Formatted::Failed;
  }
  // A zero exit with nothing printed for non-empty input counts as failure, so the caller keeps
  // its own text.
  if (out.empty() && !text.empty()) {
    why = "no output";
    return Formatted::Failed;
  }
  return Formatted::Yes;
}

#endif

}  // namespace velk::expand
