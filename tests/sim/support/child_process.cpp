/*
 * Runs a program as a child process, with its standard input filled from a string and then closed,
 * and its output and error read through pipes into buffers. pump is the only place that reads;
 * read_line, await_error_text and wait each loop over it until their condition holds or a deadline
 * passes. Once the exit status is reaped it is kept, so wait, has_exited, send_signal and the
 * destructor do not reap or signal again. The destructor kills and reaps a child that nobody
 * waited for.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace focus::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll treats a negative timeout as waiting forever.
int ms_left(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

Child::Child(const std::string& program, const std::vector<std::string>& args, const std::string& input) {
  // O_CLOEXEC closes the original pipe ends at exec, so the child keeps only the copies made with
  // dup2. It therefore holds no write end of its own input and still sees that input end.
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 ||
      ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // The pointers point into program and args, which outlive the execv call.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // In the child, exit code 127 reports that execv failed.
  if (pid_ == 0) {
    ::dup2(in_pipe[0], STDIN_FILENO);
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::dup2(err_pipe[1], STDERR_FILENO);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // The whole input is written before any output is read. A write error or a zero-byte write stops
  // the loop.
  std::size_t written = 0;
  while (written < input.size()) {
    const ssize_t put = ::write(in_pipe[1], input.data() + written, input.size() - written);
    if (put <= 0) break;
    written += static_cast<std::size_t>(put);
  }
  ::close(in_pipe[1]);
  out_ = out_pipe[0];
  err_ = err_pipe[0];
}

Child::~Child() {
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) ::close(out_);
  if (err_ >= 0) ::close(err_);
}

bool Child::pump(std::chrono::milliseconds limit) {
  pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  const int open_count = (out_ >= 0) + (err_ >= 0);
  if (open_count == 0) return false;
  // A timeout or a poll failure still returns true, because a pipe is still open.
  if (::poll(fds, 2, static_cast<int>(limit.count())) <= 0) return true;
  char buffer[4096];
  int* fd[2] = {&out_, &err_};
  std::string* text[2] = {&out_text_, &err_text_};
  for (int i = 0; i < 2; ++i) {
    if (*fd[i] < 0 || fds[i].revents == 0) continue;
    // One read per ready pipe. A result of 0 means the output has ended; the descriptor is closed
    // and set to -1, which poll then ignores.
    const ssize_t got = ::read(*fd[i], buffer, sizeof buffer);
    if (got > 0) {
      text[i]->append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      ::close(*fd[i]);
      *fd[i] = -1;
    }
  }
  return true;
}

std::optional<std::string> Child::read_line(std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  for (;;) {
    // The search starts at out_taken_, so lines already given are skipped. The buffer is never
    // trimmed; only the offset moves.
    const std::size_t end = out_text_.find('\n', out_taken_);
    if (end != std::string::npos) {
      std::string line = out_text_.substr(out_taken_, end - out_taken_);
      out_taken_ = end + 1;
      return line;
    }
    // Once standard output has closed, no new line can come. A partial last line stays in the
    // buffer for wait().
    if (out_ < 0 || Clock::now() >= deadline) return std::nullopt;
    pump(std::chrono::milliseconds(ms_left(deadline)));
  }
}

bool Child::await_error_text(const std::string& text, std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  for (;;) {
    if (err_text_.find(text) != std::string::npos) return true;
    if (err_ < 0 || Clock::now() >= deadline) return false;
    pump(std::chrono::milliseconds(ms_left(deadline)));
  }
}

void Child::send_signal(int signal) {
  if (pid_ > 0 && !status_) ::kill(pid_, signal);
}

bool Child::has_exited() {
  if (status_) return true;
  int status = 0;
  // WNOHANG returns at once while the child is still running.
  if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
  return status_.has_value();
}

Finished Child::wait(std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  // Both pipes are drained first, until they close or the deadline passes. After that, the exit is
  // polled every 5 ms.
  Finished finished;
  while ((out_ >= 0 || err_ >= 0) && Clock::now() < deadline)
    pump(std::chrono::milliseconds(ms_left(deadline)));
  // If the status was already reaped, the reap loop is skipped and the kept status is used.
  int status = status_.value_or(0);
  while (!status_) {
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (Clock::now() >= deadline) {
      finished.timed_out = true;
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    ::usleep(5000);
  }
  // Ended and reaped: a later wait() gives the same outcome and signals no
  // process that may have taken its id.
  status_ = status;
  // exit_code stays -1 when a signal ended the child.
  if (WIFEXITED(status)) finished.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) finished.signal = WTERMSIG(status);
  // Only the output that read_line has not yet given.
  finished.out = out_text_.substr(out_taken_);
  finished.err = err_text_;
  return finished;
}

Finished run_program(const std::string& program, const std::vector<std::string>& args,
                     const std::string& input, std::chrono::milliseconds limit) {
  Child child(program, args, input);
  return child.wait(limit);
}

}  // namespace focus::testing
