// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/QuorvelApp.h"

#include <cstdio>

#include "gui/MainFrame.h"
#include "gui/SharedState.h"

CQuorvelApp theApp;

CQuorvelApp::CQuorvelApp()
{
    g_nBlockSize = kBlockSize;
}

// Leaves the window alone (see m_pMainFrame).
CQuorvelApp::~CQuorvelApp() = default;

void CQuorvelApp::ExitInstance()
{
    delete m_pMainFrame;
    m_pMainFrame = nullptr;
}

bool CQuorvelApp::InitInstance()
{
    // Each run makes its own buffer; one that cannot be had now will not be
    // had for the first run either.
    if (!CRunContext::Create(g_nBlockSize))
    {
        std::fprintf(stderr, "ostrevane: cannot allocate the %d-byte read buffer\n", g_nBlockSize);
        return false;
    }
    m_pMainFrame = new CMainFrame;
    m_pMainFrame->show();
    return true;
}
