#pragma once

// A pause at a named point of an operation, for tests that kill or cancel a whole run at a
// known moment. Only builds with tests have it (LOCKMERE_TEST_HOOKS); elsewhere it is empty.
//
// When LOCKMERE_TEST_PAUSE_AT names the point, the run writes "lockmere-test-paused: {point}"
// as a line on standard error and sleeps two seconds before going on.

#include <string_view>

namespace lockmere::files {

#ifdef LOCKMERE_TEST_HOOKS
void pause_here_for_tests(std::string_view point);
#else
inline void pause_here_for_tests(std::string_view) {}
#endif

}  // namespace lockmere::files
