// PLACEHOLDER so the test binary links until real tests land.
#include <gtest/gtest.h>
TEST(Placeholder, Builds) { SUCCEED(); }
