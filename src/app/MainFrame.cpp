#include "app/MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QIcon>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>

#include "app/QuorvelView.h"
#include "ResourceIds.h"
#include "ui/DialogTemplate.h"

namespace
{
constexpr int kFrameWidth = 500;
constexpr int kFrameHeight = 400;
} // namespace

CMainFrame::CMainFrame(QWidget* pParent) : QMainWindow(pParent)
{
    setObjectName(QStringLiteral("MainFrame"));
    // Title bar with system menu and close box; no minimize or maximize box, and
    // a border that cannot be dragged (the size is fixed below).
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(QStringLiteral("Ostrevane"));
    if (QFile::exists(QStringLiteral(":/images/icon.svg")))
        setWindowIcon(QIcon(QStringLiteral(":/images/icon.svg")));

    m_pView = new CQuorvelView(this);
    setCentralWidget(m_pView);

    const ui::MenuTemplate& menu = ui::MainMenuTemplate();
    QMenu* pFile = menuBar()->addMenu(QString::fromLatin1(menu.pszPopup));
    pFile->setObjectName(QString::number(menu.nId));
    for (const ui::MenuItemTemplate& item : menu.items)
    {
        if (item.nId == 0)
        {
            pFile->addSeparator();
            continue;
        }
        QAction* pAction = pFile->addAction(QString::fromLatin1(item.pszText));
        pAction->setObjectName(QString::number(item.nId));
        pAction->setData(item.nId);
    }
    connect(Command(res::ID_START_WIZARD), &QAction::triggered, m_pView,
            &CQuorvelView::OnStartWizard);
    connect(Command(res::ID_SAVE_AS), &QAction::triggered, m_pView, &CQuorvelView::OnSaveAs);
    connect(Command(res::ID_PRINT_EVENT_LOG), &QAction::triggered, m_pView,
            &CQuorvelView::OnFilePrint);
    connect(Command(res::ID_CLEAR_EVENT_LOG), &QAction::triggered, m_pView,
            &CQuorvelView::OnClearEventLog);
    connect(Command(res::ID_APP_EXIT), &QAction::triggered, this, &QWidget::close);

    PlaceWindow();
}

QAction* CMainFrame::Command(int nId) const
{
    return findChild<QAction*>(QString::number(nId));
}

void CMainFrame::PlaceWindow()
{
    // The frame's border comes from the window manager; until the window is
    // shown it is unknown and taken as none.
    const QSize border = frameGeometry().size() - geometry().size();
    const QSize client(kFrameWidth - border.width(), kFrameHeight - border.height());
    setFixedSize(client);
    if (QScreen* pScreen = screen())
    {
        const QRect available = pScreen->availableGeometry();
        move(available.center() - QPoint(kFrameWidth / 2, kFrameHeight / 2));
    }
}

bool CMainFrame::event(QEvent* pEvent)
{
    const bool bResult = QMainWindow::event(pEvent);
    if (pEvent->type() == QEvent::Show && !m_bPlaced)
    {
        m_bPlaced = true;
        // Once the frame is decorated, size it again with its border counted.
        QTimer::singleShot(0, this, &CMainFrame::PlaceWindow);
    }
    return bResult;
}
