// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/core/FakeHelper.h"

#include <cstdlib>

namespace testsupport
{

namespace
{

std::optional<std::string> Get(const char* pszName)
{
    const char* psz = std::getenv(pszName);
    return psz ? std::optional<std::string>(psz) : std::nullopt;
}

void Put(const char* pszName, const std::optional<std::string>& value)
{
    if (value)
        ::setenv(pszName, value->c_str(), 1);
    else
        ::unsetenv(pszName);
}

} // namespace

std::string FakeHelperProgram()
{
    return OSTREVANE_FAKE_HELPER;
}

// The members save the old values before the body overwrites them. Nested objects must end in
// reverse order.
CFakeHelper::CFakeHelper(const std::string& strMode)
    : m_helper(Get("OSTREVANE_HELPER")), m_mode(Get("OSTREVANE_FAKE_HELPER"))
{
    ::setenv("OSTREVANE_HELPER", OSTREVANE_FAKE_HELPER, 1);
    ::setenv("OSTREVANE_FAKE_HELPER", strMode.c_str(), 1);
}

CFakeHelper::~CFakeHelper()
{
    Put("OSTREVANE_HELPER", m_helper);
    Put("OSTREVANE_FAKE_HELPER", m_mode);
}

} // namespace testsupport
