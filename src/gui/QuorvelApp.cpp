#include "gui/QuorvelApp.h"

#include <cstdio>

#include "core/SharedState.h"
#include "gui/MainFrame.h"

CQuorvelApp theApp;

CQuorvelApp::CQuorvelApp()
{
    g_nBlockSize = 65536;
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
    if (!AllocateReadBuffer())
    {
        std::fprintf(stderr, "ostrevane: cannot allocate the %d-byte read buffer\n", g_nBlockSize);
        return false;
    }
    m_pMainFrame = new CMainFrame;
    m_pMainFrame->show();
    return true;
}
