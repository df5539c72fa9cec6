/*
 * The constructor sets the shared block size to 65536 before InitInstance asks for the read
 * buffer; if that allocation fails, no main window is created.
 */
#include "app/QuorvelApp.h"

#include <cstdio>

#include "app/MainFrame.h"
#include "app/SharedState.h"

CQuorvelApp theApp;

CQuorvelApp::CQuorvelApp()
{
    g_nBlockSize = 65536;
}

CQuorvelApp::~CQuorvelApp() = default;

void CQuorvelApp::ExitInstance()
{
    m_pMainFrame.reset();
}

bool CQuorvelApp::InitInstance()
{
    if (!AllocateReadBuffer())
    {
        std::fprintf(stderr, "ostrevane: cannot allocate the %d-byte read buffer\n", g_nBlockSize);
        return false;
    }
    m_pMainFrame = std::make_unique<CMainFrame>();
    m_pMainFrame->show();
    return true;
}
