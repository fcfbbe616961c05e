// The work factor measured on this machine: one quick scrypt run, then an estimate.

#include <gtest/gtest.h>

#include "age/age.hpp"

namespace lockmere::age {
namespace {

TEST(AgeCalibration, EstimatesAboutOneSecondOfScrypt) {
  // One run at log2 N = 10 takes milliseconds, so the estimate is at least one step up;
  // anything near the top of the range would mean the doubling went wrong.
  const int log2_n = calibrate_work_factor();
  EXPECT_GE(log2_n, 11);
  EXPECT_LE(log2_n, 30);
}

}  // namespace
}  // namespace lockmere::age
