/*
 * Reads the environment on each call and returns at once unless it names exactly this point; the
 * line precedes the sleep so a waiting test can act during it.
 */
#include "files/test_pause.hpp"

#ifdef LOCKMERE_TEST_HOOKS

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/write_all.hpp"

namespace lockmere::files {

void pause_here_for_tests(std::string_view point) {
  const char* wanted = std::getenv("LOCKMERE_TEST_PAUSE_AT");
  if (wanted == nullptr || point != wanted) return;
  (void)write_all(STDERR_FILENO, "lockmere-test-paused: " + std::string(point) + "\n");
  std::this_thread::sleep_for(std::chrono::seconds(2));
}

}  // namespace lockmere::files

#endif
