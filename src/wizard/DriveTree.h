#pragma once
// Fills and reads the drive page's tree: one root item per drive, its label,
// an image and a data word. Plus the plain parts of filling it: the label
// format and the space queries, which run off the user-interface thread
// because a dead network mount can hang statvfs for minutes.

#include <chrono>
#include <cstdint>
#include <functional>
#include <QIcon>
#include <QSize>
#include <string>
#include <vector>

class QStandardItem;
class QStandardItemModel;
class QTreeView;

// The tree's images, in the order they were added; 28 x 18 pixels each.
struct CImageList
{
    QSize size;
    std::vector<QIcon> images;
};

class CDriveTree
{
public:
    // Takes the tree, fills the image list from bitmaps 137, 159, 136 and 135
    // and gives the tree a model and that image size.
    void Init(QTreeView* pTree, CImageList* pImageList);
    QStandardItem* InsertDrive(const QString& strLabel, int nImage);
    // The selected item's data word, its text into strText; -1 and strText
    // untouched when nothing is selected.
    int GetSelection(QString& strText) const;
    int GetCount() const;
    void DeleteAll();

private:
    QTreeView* m_pTree = nullptr;
    QStandardItem* m_pLastItem = nullptr;
    QStandardItemModel* m_pModel = nullptr;
    const CImageList* m_pImageList = nullptr;
};

// The label of a drive item: "C:    (Capacity:4.00GB  Free space:1.50GB)",
// then four blanks, the mount point and, in brackets, the device (or the
// remote share) and the file-system type. The first two characters are the
// drive name.
std::string FormatDriveLabel(const std::string& strDrive, std::uint64_t nTotalBytes,
                             std::uint64_t nFreeToCallerBytes, const std::string& strMountPoint,
                             const std::string& strDevice, const std::string& strFsType);

// Bytes of one volume; both 0 when the query failed or did not answer.
struct CDriveSpace
{
    std::uint64_t nTotal = 0;
    std::uint64_t nFreeToCaller = 0;
    bool bAnswered = false;
};

// The space of each root ("C:\"), queried in parallel on detached threads.
// Waits until all have answered or the deadline has passed; a root that has
// not answered by then gets zeros, and while its query is still stuck a new
// query of it answers zeros at once instead of starting another thread.
// pWaitStep, when given, is called between short waits (the page lets the
// window repaint there).
std::vector<CDriveSpace> QueryDriveSpaces(const std::vector<std::string>& roots,
                                          std::chrono::milliseconds timeout,
                                          const std::function<void()>& pWaitStep = {});

// Test seam: the query QueryDriveSpaces runs per root; {} restores
// platform::GetDiskFreeSpaceEx.
using SpaceQueryFn =
    std::function<bool(const std::string& strRoot, std::uint64_t* pFree, std::uint64_t* pTotal)>;
void SetSpaceQueryForTest(SpaceQueryFn fn);
