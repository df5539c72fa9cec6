// SPDX-License-Identifier: GPL-3.0-or-later
// ostrevane-helper: makes one job's calls on a network drive for the window
// or ulvo, which give it up when the drive does not answer.
#include "helper/Job.h"

int main()
{
    return helper::ServeJob();
}
