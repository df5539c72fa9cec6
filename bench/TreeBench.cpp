// SPDX-License-Identifier: GPL-3.0-or-later
// The folder tree of the Real-test page at 1,000,000 folders: time from a
// finished walk to a shown, scrollable tree, the memory the tree takes, and
// the time of ticking the drive item, expanding and collapsing. The view is
// set up as the page sets it up, and the walk's output is fed to the tree in
// the survey's depth-first order.
//   ostrevane_bench_tree [flat|nested] [folders]
#include <cstdio>
#include <cstring>
#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTreeView>
#include <string>
#include <unistd.h>

#include "core/FolderTree.h"
#include "gui/FolderTreeModel.h"

namespace
{

double ResidentMB()
{
    long nPages = 0, nResident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(f, "%ld %ld", &nPages, &nResident) != 2)
            nResident = 0;
        std::fclose(f);
    }
    return double(nResident) * double(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// Processes events until the view's viewport has been painted once more.
class CPaintWatch : public QObject
{
public:
    explicit CPaintWatch(QWidget* pWidget) : m_pWidget(pWidget)
    {
        pWidget->installEventFilter(this);
    }
    void WaitForPaint()
    {
        m_bPainted = false;
        m_pWidget->update();
        while (!m_bPainted)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
    }

protected:
    bool eventFilter(QObject* pObject, QEvent* pEvent) override
    {
        if (pObject == m_pWidget && pEvent->type() == QEvent::Paint)
            m_bPainted = true;
        return false;
    }

private:
    QWidget* m_pWidget;
    bool m_bPainted = false;
};

// Folder names as a drive has them: a few letters and a number.
std::string Name(const char* pszStem, long n)
{
    return std::string(pszStem) + std::to_string(n);
}

// flat: every folder directly below the drive; nested: 100 folders of 100
// folders of the rest, as a real drive's tree is wide near the top.
void FillTree(CFolderTree& tree, bool bFlat, long nFolders)
{
    tree.AddRoot("C:", true);
    if (bFlat)
    {
        for (long i = 0; i < nFolders; ++i)
            tree.AddItem(Name("folder", i), 0, true);
        return;
    }
    const long nLeaves = std::max(0L, (nFolders - 100 - 100 * 100 + 9999) / (100 * 100));
    long nAdded = 0;
    for (long i = 0; i < 100 && nAdded < nFolders; ++i)
    {
        tree.AddItem(Name("project", i), 0, true), ++nAdded;
        for (long j = 0; j < 100 && nAdded < nFolders; ++j)
        {
            tree.AddItem(Name("module", j), 1, true), ++nAdded;
            for (long k = 0; k < nLeaves && nAdded < nFolders; ++k)
                tree.AddItem(Name("src", k), 2, true), ++nAdded;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const bool bFlat = argc < 2 || std::strcmp(argv[1], "nested") != 0;
    const long nFolders = argc > 2 ? std::atol(argv[2]) : 1000000;

    // The page as the walk leaves it: shown, with the tree hidden from the view.
    const double dBase = ResidentMB();
    CFolderTree tree;
    CFolderTreeModel model(&tree);
    QTreeView view;
    auto* pDelegate = new CFolderTreeDelegate(&view);
    SetUpFolderTreeView(&view, &model, pDelegate);
    view.resize(454, 185); // the page's tree control at 96 dpi
    view.show();
    CPaintWatch watch(view.viewport());
    watch.WaitForPaint();
    const double dShown = ResidentMB();

    QElapsedTimer timer;
    timer.start();
    FillTree(tree, bFlat, nFolders);
    const double dWalkFeedMs = timer.nsecsElapsed() / 1e6;
    const double dTree = ResidentMB();

    // The walk has ended: what the page does then, until the tree is painted.
    timer.restart();
    model.Attach();
    view.expand(model.IndexOf(tree.Root()));
    watch.WaitForPaint();
    const double dShowMs = timer.nsecsElapsed() / 1e6;
    const double dView = ResidentMB();

    timer.restart();
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    watch.WaitForPaint();
    const double dScrollMs = timer.nsecsElapsed() / 1e6;
    const bool bScrolled = view.verticalScrollBar()->maximum() > 0;

    // As the page announces changed boxes: closed folders' rows are read afresh when opened.
    const auto isOpen = [&view](const QModelIndex& index) { return view.isExpanded(index); };

    // The drive item's box: every folder takes its state, the view repaints.
    timer.restart();
    model.NotifyChecks(ClickFolderItem(tree, tree.Root(), FolderHit::CheckBox), isOpen);
    watch.WaitForPaint();
    const double dTickMs = timer.nsecsElapsed() / 1e6;
    const bool bAllTicked = tree.GetCheck(tree.Count() - 1);

    timer.restart();
    view.collapse(model.IndexOf(tree.Root()));
    model.NotifyChecks(ExpandFolderItem(tree, tree.Root()), isOpen);
    watch.WaitForPaint();
    const double dCollapseMs = timer.nsecsElapsed() / 1e6;
    timer.restart();
    view.expand(model.IndexOf(tree.Root()));
    model.NotifyChecks(ExpandFolderItem(tree, tree.Root()), isOpen);
    watch.WaitForPaint();
    const double dExpandMs = timer.nsecsElapsed() / 1e6;

    std::printf("shape %s, %d items (the drive item and %ld folders)\n", bFlat ? "flat" : "nested",
                tree.Count(), long(tree.Count() - 1));
    std::printf("feeding the walk's folders to the tree: %.1f ms (part of the walk)\n",
                dWalkFeedMs);
    std::printf("finished walk -> shown tree:  %8.1f ms   (goal <= 2000 ms)\n", dShowMs);
    std::printf("scroll to the last row:       %8.1f ms   (%s)\n", dScrollMs,
                bScrolled ? "scrollable" : "NOT SCROLLABLE");
    std::printf("tick the drive item:          %8.1f ms   (%s)\n", dTickMs,
                bAllTicked ? "all folders ticked" : "NOT ALL TICKED");
    std::printf("collapse the drive item:      %8.1f ms\n", dCollapseMs);
    std::printf("expand the drive item:        %8.1f ms\n", dExpandMs);
    std::printf("tree arrays:                  %8.1f MB   (goal <= 100 MB)\n",
                double(tree.MemoryBytes()) / 1048576.0);
    std::printf("process growth, tree:         %8.1f MB\n", dTree - dShown);
    std::printf("process growth, view of it:   %8.1f MB\n", dView - dTree);
    std::printf("process growth, both:         %8.1f MB   (resident %.1f MB, %.1f before)\n",
                dView - dShown, dView, dBase);
    return bScrolled && bAllTicked ? 0 : 1;
}
