// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The network helper of this process, and of the programs it starts, is the
// test's stand-in (support/core/fakehelper) for a scope: it answers as mode
// says ("ok", "hang", "signal:9", "exit:3", "cut", "short", "trailing",
// "kind", "huge", "elapsed:-1", "bytes:N", "names", "level", "count", "free",
// "errno"; "MODE@MOUNTPOINT" for the jobs on one share only). The previous
// helper comes back at its end.

#include <optional>
#include <string>

namespace testsupport
{

// The stand-in program.
std::string FakeHelperProgram();

class CFakeHelper
{
public:
    explicit CFakeHelper(const std::string& strMode);
    ~CFakeHelper();
    CFakeHelper(const CFakeHelper&) = delete;
    CFakeHelper& operator=(const CFakeHelper&) = delete;

private:
    std::optional<std::string> m_helper;
    std::optional<std::string> m_mode;
};

} // namespace testsupport
