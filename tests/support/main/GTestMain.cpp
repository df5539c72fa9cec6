// SPDX-License-Identifier: GPL-3.0-or-later
// Entry point of the GoogleTest executables.
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
