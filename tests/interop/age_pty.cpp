/*
 * Runs a command in a forked child on a pseudo-terminal and plays the person at its keyboard. The
 * parent opens the terminal pair, and a pipe if standard output is to be captured, then forks; the
 * child connects its descriptors and becomes the program. A poll loop in the parent collects both
 * streams, and searches the growing terminal transcript for the next prompt to answer. It ends
 * when both streams have closed or the deadline passes, after which the child is reaped and its
 * status translated.
 */
#include "interop/age_pty.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace lockmere::test {
namespace {

using Clock = std::chrono::steady_clock;

// How long to wait for a program to turn echo off after its prompt appeared; programs
// that never do still get their reply afterwards.
constexpr auto kEchoOffWait = std::chrono::seconds(3);

// Runs in the forked child and never returns. Failures leave through _exit, which skips the exit
// handlers and stream buffers copied from the parent: 126 when a file cannot be opened, 127 when
// the program cannot be started.
[[noreturn]] void exec_child(const PtyCommand& command, int terminal, int stdout_fd) {
  // A session leader without a terminal is what TIOCSCTTY needs, and the new process group,
  // numbered like the child, is what the kill on timeout addresses.
  setsid();
  ioctl(terminal, TIOCSCTTY, 0);
  const int in = command.stdin_path.empty() ? open("/dev/null", O_RDONLY)
                                            : open(command.stdin_path.c_str(), O_RDONLY);
  const int out =
      command.stdout_path.empty()
          ? stdout_fd
          : open(command.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (in < 0 || out < 0) _exit(126);
  dup2(in, STDIN_FILENO);
  dup2(out, STDOUT_FILENO);
  dup2(terminal, STDERR_FILENO);
  for (const int fd : {in, out, terminal}) {
    // A descriptor that already landed on 0 to 2 is itself a standard stream and must stay open.
    if (fd > STDERR_FILENO) close(fd);
  }
  // Set before execvp, so a changed PATH also decides where the program is found.
  for (const auto& [name, value] : command.env) {
    if (value.empty()) {
      unsetenv(name.c_str());
    } else {
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  std::vector<char*> args;
  for (const std::string& arg : command.argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

bool echo_is_off(int master) {
  termios settings{};
  return tcgetattr(master, &settings) == 0 && (settings.c_lflag & ECHO) == 0;
}

// Continues after short writes and interruptions; on any other error it gives up silently, and the
// caller's loop runs on.
void write_fully(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Reads what is available; false once the descriptor has nothing more to give.
bool drain_into(int fd, std::string& into) {
  char buffer[4096];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) return false;  // EIO on a pty master means every terminal user is gone
  into.append(buffer, static_cast<std::size_t>(n));
  return true;
}

// A child ended by SIGKILL (9) gives 137, as in a shell.
int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

PtyResult run_with_pty(const PtyCommand& command) {
  PtyResult result;
  int master = -1;
  int terminal = -1;
  if (command.argv.empty() || openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0) {
    result.terminal = "could not open a pseudo-terminal";
    return result;
  }
  int out_pipe[2] = {-1, -1};
  if (command.stdout_path.empty() && pipe2(out_pipe, O_CLOEXEC) != 0) {
    close(master);
    close(terminal);
    result.terminal = "could not create a pipe";
    return result;
  }
  fcntl(master, F_SETFD, FD_CLOEXEC);

  const pid_t pid = fork();
  if (pid == 0) exec_child(command, terminal, out_pipe[1]);
  // The parent must drop its copies of the child's ends, or the reads below would never see the
  // streams end.
  close(terminal);
  if (out_pipe[1] >= 0) close(out_pipe[1]);

  const Clock::time_point deadline = Clock::now() + command.timeout;
  std::size_t search_from = 0;
  std::optional<Clock::time_point> prompt_seen;
  bool terminal_open = true;
  bool out_open = out_pipe[0] >= 0;
  bool timed_out = false;

  while (terminal_open || out_open) {
    if (Clock::now() >= deadline) {
      timed_out = true;
      break;
    }
    // Answer the next prompt once it has appeared and echo is off.
    if (result.prompts_answered < command.prompts.size()) {
      const PtyPrompt& prompt = command.prompts[result.prompts_answered];
      const std::size_t found = result.terminal.find(prompt.expect, search_from);
      if (found != std::string::npos) {
        if (!prompt_seen) prompt_seen = Clock::now();
        if (echo_is_off(master) || Clock::now() - *prompt_seen > kEchoOffWait) {
          write_fully(master, prompt.reply + "\n");
          // The next search starts behind this prompt, so its text cannot be answered twice:
          // "Enter passphrase" found at 0 moves the start to 16.
          search_from = found + prompt.expect.size();
          prompt_seen.reset();
          ++result.prompts_answered;
          continue;
        }
      }
    }
    // poll ignores an entry whose descriptor is -1, which leaves out a closed stream.
    pollfd fds[2] = {{terminal_open ? master : -1, POLLIN, 0},
                     {out_open ? out_pipe[0] : -1, POLLIN, 0}};
    // Turning echo off raises no event, so the wait is kept to 20 ms and the state is looked at
    // again.
    const int ready = poll(fds, 2, 20);
    if (ready < 0 && errno != EINTR) break;
    // A hang-up counts as well as data: the read then fails or returns nothing, which closes the
    // stream here.
    if (fds[0].revents != 0) terminal_open = drain_into(master, result.terminal);
    if (fds[1].revents != 0) out_open = drain_into(out_pipe[0], result.out);
  }

  int status = 0;
  if (timed_out) {
    // The child leads its own session, so this also ends anything it started.
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
    result.exit_code = -1;
  } else {
    waitpid(pid, &status, 0);
    result.exit_code = exit_code_of(status);
  }
  close(master);
  if (out_pipe[0] >= 0) close(out_pipe[0]);
  return result;
}

PtyResult seal_with_age_passphrase(const std::filesystem::path& plain,
                                   const std::filesystem::path& container,
                                   const std::string& passphrase) {
  PtyCommand age;
  // No input file is named, so age reads the plaintext from standard input while the passphrase
  // comes from the terminal.
  age.argv = {"age", "-p", "-o", container.string()};
  age.stdin_path = plain;
  age.prompts = {{"Enter passphrase", passphrase}, {"Confirm passphrase:", passphrase}};
  return run_with_pty(age);
}

}  // namespace lockmere::test
