/*
 * Checks that work can run on a stack of a chosen size: the call returns once the work has
 * finished, and a size the system rejects comes back as an error with the work never run.
 */
#include "desktop/gtk/startup_thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>

namespace lockmere::desktop {
namespace {

void record_stack_size(void* out) {
  pthread_attr_t attributes;
  // A failed ASSERT leaves only this function, so the caller's size stays 0 and its own comparison
  // fails too.
  ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
  std::size_t size = 0;
  pthread_attr_getstacksize(&attributes, &size);
  pthread_attr_destroy(&attributes);
  *static_cast<std::size_t*>(out) = size;
}

TEST(StartupThread, RunsTheWorkOnAnEightMebibyteStackAndWaitsForIt) {
  std::size_t size = 0;
  ASSERT_TRUE(run_with_stack(8 * 1024 * 1024, record_stack_size, &size));
  EXPECT_EQ(size, 8u * 1024 * 1024);
}

TEST(StartupThread, FailsWithoutRunningWhenTheStackCannotBeHad) {
  std::size_t size = 0;
  // Smaller than any thread may have.
  auto started = run_with_stack(1, record_stack_size, &size);
  ASSERT_FALSE(started);
  EXPECT_EQ(size, 0u);
  // On Linux 22 is EINVAL.
  EXPECT_NE(started.error().find("(os error 22)"), std::string::npos) << started.error();
}

}  // namespace
}  // namespace lockmere::desktop
