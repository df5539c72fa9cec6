// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the tests make on the machine (loop images, mount and temp folders,
// servers) is named after the checkout they were built from, so that
// scripts/clean-test-volumes removes only this checkout's leftovers and two
// checkouts can test side by side. Names start "ostrevane-<tag>-<kind>-".

#include <string>

namespace testsupport
{

// OSTREVANE_TAG from the environment when set (lower-case letters and digits),
// else the one the build passed (scripts/checkout-tag); empty when neither.
const std::string& CheckoutTag();

// "ostrevane-<tag>-<kind>-", or "ostrevane-<kind>-" without a tag.
std::string TaggedPrefix(const std::string& strKind);

// A fresh folder <strParent>/ostrevane-<tag>-<kind>-XXXXXX, mode 700; empty
// when it cannot be made.
std::string MakeTaggedFolder(const std::string& strParent, const std::string& strKind);

} // namespace testsupport
