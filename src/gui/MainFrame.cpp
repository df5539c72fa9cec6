// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QIcon>
#include <QMenuBar>
#include <QShortcut>
#include <QToolButton>
#include <QScreen>
#include <QTimer>

#include "gui/DialogBuilder.h"
#include "gui/HistoryDialog.h"
#include "gui/QuorvelView.h"
#include "res/DialogTemplate.h"
#include "res/ResourceIds.h"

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
    QMenu* pFile = menuBar()->addMenu(ui::TemplateText(menu.pszPopup));
    pFile->setObjectName(QString::number(menu.nId));
    for (const ui::MenuItemTemplate& item : menu.items)
    {
        if (item.nId == 0)
        {
            pFile->addSeparator();
            continue;
        }
        QAction* pAction = pFile->addAction(ui::TemplateText(item.pszText));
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

    // The History view: a button at the right of the menu bar (Alt+H, or
    // Ctrl+H), so the File menu keeps its five items.
    auto* pHistory = new QToolButton(menuBar());
    pHistory->setObjectName(QStringLiteral("HistoryButton"));
    pHistory->setText(tr("&History"));
    pHistory->setAutoRaise(true);
    pHistory->setToolTip(tr("The recorded runs, compared, and the report (Ctrl+H)"));
    menuBar()->setCornerWidget(pHistory, Qt::TopRightCorner);
    auto* pShortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+H")), this);
    connect(pHistory, &QToolButton::clicked, this, &CMainFrame::OpenHistory);
    connect(pShortcut, &QShortcut::activated, this, &CMainFrame::OpenHistory);

    PlaceWindow();
}

void CMainFrame::OpenHistory()
{
    CHistoryDialog dialog(this);
    dialog.exec();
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
        move(available.x() + (available.width() - kFrameWidth) / 2,
             available.y() + (available.height() - kFrameHeight) / 2);
    }
}

bool CMainFrame::event(QEvent* pEvent)
{
    const bool bResult = QMainWindow::event(pEvent);
    // The window manager reports the border some time after the window is
    // shown; as soon as it is known, size the frame again with it counted.
    switch (pEvent->type())
    {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Expose:
    case QEvent::UpdateRequest:
        if (!m_bPlaced && isVisible() && frameGeometry().size() != geometry().size())
        {
            m_bPlaced = true;
            QTimer::singleShot(0, this, &CMainFrame::PlaceWindow);
        }
        break;
    default:
        break;
    }
    return bResult;
}
