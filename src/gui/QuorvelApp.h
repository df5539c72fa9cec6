// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application object: sets the block size, checks that a run's read
// buffer can be had (each run makes its own) and opens the main window.

class CMainFrame;

class CQuorvelApp
{
public:
    CQuorvelApp();
    ~CQuorvelApp();
    // False when start-up cannot go on; the reason has been written to stderr.
    bool InitInstance();
    // Closes the main window; called while the toolkit still exists.
    void ExitInstance();
    CMainFrame* MainFrame() const { return m_pMainFrame; }

private:
    // Not owned by this static: when the X11 connection breaks, the toolkit
    // calls exit(), which runs static destructors after the toolkit is gone;
    // a window destroyed then crashes. The window is deleted by ExitInstance,
    // or not at all when the process ends from inside the toolkit.
    CMainFrame* m_pMainFrame = nullptr;
};

extern CQuorvelApp theApp;
