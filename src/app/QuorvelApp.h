#pragma once
// The application object: allocates the read buffer and opens the main window.

#include <memory>

class CMainFrame;

class CQuorvelApp
{
public:
    CQuorvelApp();
    ~CQuorvelApp();
    // False when start-up cannot go on; the reason has been written to stderr.
    bool InitInstance();
    // Closes down what InitInstance opened; called while the toolkit still
    // exists (this object outlives it).
    void ExitInstance();
    CMainFrame* MainFrame() const { return m_pMainFrame.get(); }

private:
    std::unique_ptr<CMainFrame> m_pMainFrame;
};

extern CQuorvelApp theApp;
