// Entry point of the GoogleTest executables: the read buffer exists before any
// test runs, as it does in the program.
#include <cstdio>
#include <gtest/gtest.h>

#include "core/SharedState.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!AllocateReadBuffer())
    {
        std::fprintf(stderr, "cannot allocate the read buffer\n");
        return 2;
    }
    return RUN_ALL_TESTS();
}
