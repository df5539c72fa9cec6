// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A mounted test volume filled up: every block taken by a filler file, or all
// but a chosen amount of room. Mount the volume with "nodelalloc": with delayed
// allocation, blocks set aside for earlier writes can still be handed out
// after the filler was refused.

#include <cstdint>
#include <string>

namespace testsupport
{

// Fills the volume under strFolder with strFolder/filler, leaving nRoomBytes
// (whole 4,096-byte blocks) free for the next writes. False with *pError when
// a step failed.
bool FillVolume(const std::string& strFolder, std::uint64_t nRoomBytes, std::string* pError);

} // namespace testsupport
