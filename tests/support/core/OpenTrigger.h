// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A file reader for tests that passes every call to the Linux one and calls
// act() just before open number nAt, on the reading thread: a fault then
// comes after what the run has read so far. Installed while it lives.

#include <atomic>
#include <functional>
#include <string_view>
#include <utility>

#include "platform/FileReader.h"

namespace testsupport
{

class COpenTrigger final : public platform::CFileReaderForwarder
{
public:
    COpenTrigger(int nAt, std::function<void()> act)
        : CFileReaderForwarder(platform::LinuxFileReaderBackend()), m_nAt(nAt),
          m_act(std::move(act))
    {
    }
    platform::FileHandle OpenFile(platform::FolderHandle hFolder, std::string_view strName,
                                  int* pErr) override
    {
        if (++m_nOpens == m_nAt && m_act)
            m_act();
        return Inner().OpenFile(hFolder, strName, pErr);
    }
    int Opens() const { return m_nOpens; }

private:
    const int m_nAt;
    std::function<void()> m_act;
    std::atomic<int> m_nOpens{0};
    platform::CScopedFileReaderBackend m_installed{*this};
};

} // namespace testsupport
