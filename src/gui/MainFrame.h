// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: a fixed frame of 500 x 400 pixels titled "Ostrevane", centred,
// with the File menu; its client area is the event-log view.

#include <QMainWindow>

class QAction;
class CQuorvelView;

class CMainFrame : public QMainWindow
{
    Q_OBJECT
public:
    explicit CMainFrame(QWidget* pParent = nullptr);

    CQuorvelView* View() const { return m_pView; }
    // The menu command with that id ("&Start the Test Wizard" is 32771 ...).
    QAction* Command(int nId) const;

    // Sizes the frame, its border included, to 500 x 400 and centres it on the
    // screen. Called again once the window manager has given the frame its border.
    void PlaceWindow();

public slots:
    // The History view, modal over the window.
    void OpenHistory();

protected:
    bool event(QEvent* pEvent) override;

private:
    CQuorvelView* m_pView = nullptr;
    bool m_bPlaced = false;
};
