// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The classic C runtime's 15-bit generator: results 0 to 32,767. The random-read
// sampling formula depends on that range; glibc's rand() has another.

namespace platform
{
inline constexpr int kRandMax = 32767;
void SRand(unsigned int nSeed);
int Rand();
// A seed from the kernel's random source (getrandom), so that two runs, even
// in the same second, draw their own sequences.
unsigned int RandomSeed();
} // namespace platform
