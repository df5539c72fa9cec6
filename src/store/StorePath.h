// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the results database lies unless told otherwise.

#include <string>

namespace store
{

// $XDG_DATA_HOME/ostrevane/results.sqlite, or ~/.local/share/... when that
// is not set; empty when neither it nor HOME is known.
std::string DefaultStorePath();

} // namespace store
