#include "wizard/DriveTree.h"

#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTreeView>
#include <set>
#include <system_error>
#include <thread>

#include "platform/Volumes.h"
#include "ResourceIds.h"
#include "ui/Bitmap.h"

// ---------------------------------------------------------------- tree

void CDriveTree::Init(QTreeView* pTree, CImageList* pImageList)
{
    m_pTree = pTree;
    m_pImageList = pImageList;
    pImageList->size = QSize(28, 18);
    pImageList->images.clear();
    for (int nId : {res::IDB_DRIVE, res::IDB_NETWORK_DRIVE, res::IDB_HATCHED, res::IDB_ADAPTER})
    {
        // Rendered for both common scalings, so the image stays sharp at 200 %.
        QIcon icon;
        for (qreal dRatio : {1.0, 2.0})
            icon.addPixmap(ui::RenderBitmap(nId, pImageList->size, dRatio));
        pImageList->images.push_back(icon);
    }
    if (!m_pTree)
        return;
    m_pModel = new QStandardItemModel(m_pTree);
    m_pTree->setModel(m_pModel);
    m_pTree->setIconSize(pImageList->size);
    m_pTree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Long labels scroll sideways, as in a native tree, instead of losing
    // their device and file-system type to an ellipsis.
    m_pTree->setTextElideMode(Qt::ElideNone);
    m_pTree->header()->setStretchLastSection(false);
    m_pTree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

QStandardItem* CDriveTree::InsertDrive(const QString& strLabel, int nImage)
{
    if (!m_pModel)
        return nullptr;
    auto* pItem = new QStandardItem(strLabel);
    if (m_pImageList && nImage >= 0 && nImage < static_cast<int>(m_pImageList->images.size()))
        pItem->setIcon(m_pImageList->images[static_cast<std::size_t>(nImage)]);
    pItem->setData(nImage, Qt::UserRole + 1); // the image index, for readers of the tree
    pItem->setData(0, Qt::UserRole);          // the data word
    pItem->setEditable(false);
    m_pModel->appendRow(pItem);
    m_pLastItem = pItem;
    return pItem;
}

int CDriveTree::GetSelection(QString& strText) const
{
    if (!m_pTree || !m_pTree->selectionModel())
        return -1;
    const QModelIndexList selected = m_pTree->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return -1;
    strText = selected.first().data(Qt::DisplayRole).toString();
    return selected.first().data(Qt::UserRole).toInt();
}

int CDriveTree::GetCount() const
{
    return m_pModel ? m_pModel->rowCount() : 0;
}

void CDriveTree::DeleteAll()
{
    if (m_pModel)
        m_pModel->removeRows(0, m_pModel->rowCount());
    m_pLastItem = nullptr;
}

// ---------------------------------------------------------------- label

std::string FormatDriveLabel(const std::string& strDrive, std::uint64_t nTotalBytes,
                             std::uint64_t nFreeToCallerBytes, const std::string& strMountPoint,
                             const std::string& strDevice, const std::string& strFsType)
{
    constexpr double kGigabyte = 1073741824.0;
    char szSpace[128];
    std::snprintf(szSpace, sizeof szSpace, "    (Capacity:%.2fGB  Free space:%.2fGB)",
                  static_cast<double>(nTotalBytes) / kGigabyte,
                  static_cast<double>(nFreeToCallerBytes) / kGigabyte);
    std::string strLabel = strDrive + szSpace;
    if (!strMountPoint.empty())
    {
        strLabel += "    " + strMountPoint + "  [" + strDevice;
        if (!strFsType.empty())
            strLabel += (strDevice.empty() ? "" : " ") + strFsType;
        strLabel += "]";
    }
    return strLabel;
}

// ---------------------------------------------------------------- space

namespace
{

// Never destroyed: a query stuck on a dead mount may still finish while the
// program exits.
struct CSpaceState
{
    std::mutex mutex;
    SpaceQueryFn query;
    std::set<std::string> stuckRoots; // queries still running after their deadline
};
CSpaceState& SpaceState()
{
    static CSpaceState* pState = new CSpaceState;
    return *pState;
}

bool SystemSpaceQuery(const std::string& strRoot, std::uint64_t* pFree, std::uint64_t* pTotal)
{
    std::uint64_t nTotalFree = 0;
    return platform::GetDiskFreeSpaceEx(strRoot, pFree, pTotal, &nTotalFree);
}

// One round of queries: shared by the waiting caller and the threads, which
// may outlive the call.
struct CSpaceRound
{
    std::mutex mutex;
    std::condition_variable answered;
    std::vector<CDriveSpace> spaces;
    std::vector<bool> done;
    std::size_t nPending = 0;
};

} // namespace

void SetSpaceQueryForTest(SpaceQueryFn fn)
{
    std::lock_guard lock(SpaceState().mutex);
    SpaceState().query = std::move(fn);
}

std::vector<CDriveSpace> QueryDriveSpaces(const std::vector<std::string>& roots,
                                          std::chrono::milliseconds timeout,
                                          const std::function<void()>& pWaitStep)
{
    auto pRound = std::make_shared<CSpaceRound>();
    pRound->spaces.resize(roots.size());
    pRound->done.assign(roots.size(), false);
    std::vector<bool> started(roots.size(), false);

    CSpaceState& state = SpaceState();
    SpaceQueryFn query;
    {
        std::lock_guard lock(state.mutex);
        query = state.query ? state.query : SpaceQueryFn(&SystemSpaceQuery);
    }
    for (std::size_t i = 0; i < roots.size(); ++i)
    {
        {
            std::lock_guard lock(state.mutex);
            if (state.stuckRoots.count(roots[i]))
                continue; // still hanging from an earlier round: zeros at once
        }
        {
            std::lock_guard lock(pRound->mutex);
            ++pRound->nPending;
        }
        started[i] = true;
        auto job = [pRound, query, i, strRoot = roots[i]]
        {
            CDriveSpace space;
            space.bAnswered = query(strRoot, &space.nFreeToCaller, &space.nTotal);
            if (!space.bAnswered)
                space = CDriveSpace{};
            // Lock order: the round, then the shared state (as the caller does).
            std::lock_guard lock(pRound->mutex);
            pRound->spaces[i] = space;
            pRound->done[i] = true;
            --pRound->nPending;
            {
                std::lock_guard stuck(SpaceState().mutex);
                SpaceState().stuckRoots.erase(strRoot);
            }
            pRound->answered.notify_all();
        };
        try
        {
            std::thread(std::move(job)).detach();
        }
        catch (const std::system_error&)
        {
            // No thread to be had: this root shows zeros.
            std::lock_guard lock(pRound->mutex);
            --pRound->nPending;
            started[i] = false;
        }
    }

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(pRound->mutex);
    while (pRound->nPending > 0 && std::chrono::steady_clock::now() < deadline)
    {
        // Short waits, so the caller can keep its window painted meanwhile.
        const auto step = std::min<std::chrono::steady_clock::time_point>(
            deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
        pRound->answered.wait_until(lock, step, [&] { return pRound->nPending == 0; });
        if (pRound->nPending > 0 && pWaitStep)
        {
            lock.unlock();
            pWaitStep();
            lock.lock();
        }
    }
    std::vector<CDriveSpace> result(roots.size());
    for (std::size_t i = 0; i < roots.size(); ++i)
    {
        if (pRound->done[i])
            result[i] = pRound->spaces[i];
    }
    if (pRound->nPending > 0)
    {
        // Still under the round's lock: a thread that answers from now on
        // finds its root here and takes it out again.
        std::lock_guard stuck(state.mutex);
        for (std::size_t i = 0; i < roots.size(); ++i)
        {
            if (started[i] && !pRound->done[i])
                state.stuckRoots.insert(roots[i]);
        }
    }
    return result;
}
