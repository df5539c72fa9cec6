// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/core/CheckoutTag.h"

#include <cstdlib>
#include <unistd.h>

#ifndef OSTREVANE_CHECKOUT_TAG
// Builds the names of what the tests leave on the machine from a tag, taken from the environment
// first and from the build otherwise.
#define OSTREVANE_CHECKOUT_TAG ""
#endif

namespace testsupport
{
namespace
{

// The same rule as scripts/checkout-tag: it lands in shell patterns.
bool PlainTag(const std::string& strTag)
{
    return !strTag.empty() &&
           strTag.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz") == std::string::npos;
}

} // namespace

const std::string& CheckoutTag()
{
    // Worked out once per process; a later change of the variable has no effect.
    static const std::string strTag = []
    {
        const char* psz = std::getenv("OSTREVANE_TAG");
        // A tag with other characters is passed over, not cleaned up.
        if (psz && PlainTag(psz))
            return std::string(psz);
        const std::string strBuilt = OSTREVANE_CHECKOUT_TAG;
        return PlainTag(strBuilt) ? strBuilt : std::string();
    }();
    return strTag;
}

std::string TaggedPrefix(const std::string& strKind)
{
    const std::string& strTag = CheckoutTag();
    return "ostrevane-" + (strTag.empty() ? "" : strTag + "-") + strKind + "-";
}

std::string MakeTaggedFolder(const std::string& strParent, const std::string& strKind)
{
    std::string strTemplate = strParent + "/" + TaggedPrefix(strKind) + "XXXXXX";
    // mkdtemp writes the chosen letters over the X's in place, so strTemplate then holds the real
    // path.
    return ::mkdtemp(strTemplate.data()) ? strTemplate : std::string();
}

} // namespace testsupport
