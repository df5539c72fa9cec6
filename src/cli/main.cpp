// SPDX-License-Identifier: GPL-3.0-or-later
// ulvo: the command-line program over the core library.
#include "cli/Ulvo.h"

int main(int argc, char** argv)
{
    return cli::UlvoMain(argc, argv);
}
