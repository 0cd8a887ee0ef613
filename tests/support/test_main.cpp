/*
 * Sets up the platform and isolates the process environment, then runs every test.
 */
#include "config/product.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    zeph::configurePlatform();
    zeph::test::isolateProcessEnvironment();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
