#include <gtest/gtest.h>

#include "orvane/core/time.hpp"

namespace orvane::core {
namespace {

TEST(Gmst, J2000IsExact) { EXPECT_DOUBLE_EQ(gmst_deg(2451545.0), 280.46061837); }

}  // namespace
}  // namespace orvane::core
