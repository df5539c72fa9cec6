// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Two stored runs side by side: what they are, each figure of their objects
// with the ratio B/A, and each generation's tape answer of both.

#include <string>

#include "store/RunObject.h"

namespace store
{

// A table of plain text, one row a line.
std::string CompareText(const CStoredRun& a, const CStoredRun& b);

} // namespace store
