/*
 * Starts a Python script as a child process and waits for one line of JSON on its output, which
 * names two ports and a certificate file. The URLs handed to tests are built from those ports. The
 * script's input pipe stays open as long as the object lives, and closing it is the request to
 * stop, with a kill as the last resort.
 */
#include "update/manifest_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace lockmere::test {
namespace {

constexpr auto kStartTimeout = std::chrono::seconds(60);
constexpr auto kStopTimeout = std::chrono::seconds(5);

// The macro must expand to a string literal, since the path is formed by joining adjacent
// literals.
const char* const kScript = LOCKMERE_SOURCE_DIR "/tests/update/manifest_server.py";

// Reads one line from `fd`, giving up at the deadline.
std::string read_line(int fd, std::chrono::steady_clock::time_point deadline) {
  // Read one byte at a time, so nothing after the line break is consumed. The time left is worked
  // out anew in each round, so slow output cannot extend the deadline.
  std::string line;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw std::runtime_error("the manifest server did not start in time");
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
      throw std::runtime_error("poll failed");
    }
    // Nothing is ready after a timeout or an interrupted poll; the deadline check at the top then
    // decides whether to go on.
    if (ready.revents == 0) continue;
    char c = 0;
    const ssize_t got = read(fd, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw std::runtime_error("the manifest server stopped before it was ready");
    if (c == '\n') return line;
    line += c;
  }
}

}  // namespace

ManifestServer::ManifestServer() {
  int input[2];
  int output[2];
  // Without close-on-exec the script would inherit the write end of its own input, and closing
  // input_ would no longer reach it as end of file.
  if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  const char* python = LOCKMERE_PYTHON3;
  char* const argv[] = {const_cast<char*>(python), const_cast<char*>(kScript), nullptr};
  const int spawned = posix_spawn(&pid_, python, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(input[0]);
  close(output[1]);
  input_ = input[1];
  if (spawned != 0) {
    close(output[0]);
    close(input_);
    throw std::runtime_error("could not start " + std::string(python));
  }

  try {
    const std::string line = read_line(output[0], std::chrono::steady_clock::now() + kStartTimeout);
    close(output[0]);
    const auto ready = nlohmann::json::parse(line);
    // at() throws when a member is missing, so an incomplete line ends in the handler below.
    port_ = ready.at("port").get<int>();
    untrusted_port_ = ready.at("untrusted_port").get<int>();
    ca_file_ = ready.at("ca_file").get<std::string>();
  } catch (...) {
    close(output[0]);
    // The destructor does not run when a constructor throws, so the script has to be stopped here.
    stop();
    throw;
  }
}

ManifestServer::~ManifestServer() {
  stop();
}

void ManifestServer::stop() {
  // Closed before the wait, because this is the signal the script stops on.
  if (input_ >= 0) close(input_);
  input_ = -1;
  if (pid_ <= 0) return;
  const auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
  // 0 means that the script is still running. Its process number ends the loop and also reaps it,
  // so no zombie is left.
  while (waitpid(pid_, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      // Waits without a time limit, as a killed process still has to be reaped.
      waitpid(pid_, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Together with input_ = -1 this makes a second call do nothing.
  pid_ = -1;
}

std::string ManifestServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::string ManifestServer::untrusted_url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(untrusted_port_) + path;
}

}  // namespace lockmere::test
