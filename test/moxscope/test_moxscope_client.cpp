#include <gtest/gtest.h>
TEST(MOXScope, Placeholder) {}
