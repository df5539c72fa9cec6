#pragma once
// The Real test's folder tree as flat depth-first arrays: item 0 is the drive
// item, every folder follows in the order the survey met it, so the folders
// below an item are the contiguous range (item, SubtreeEnd(item)). One byte of
// check state per item; names live in one string pool. The page's Qt model is
// a thin view over this; nothing here touches a widget.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "measure/FileSurvey.h"

class CFolderTree : public IFolderSink
{
public:
    static constexpr std::int32_t kNone = -1;

    void DeleteAll();
    // The drive item; the folders added after it go below it.
    void AddRoot(std::string_view strText, bool bExpand);
    // One folder at nLevel (0: directly below the drive item), in the
    // survey's order; never more than one level deeper than the item before.
    void AddItem(std::string_view strName, int nLevel, bool bExpand) override;

    std::int32_t Count() const;           // items, the drive item included
    std::int32_t Root() const;            // 0, or kNone when empty
    std::int32_t Parent(std::int32_t i) const;      // kNone for the drive item
    std::int32_t FirstChild(std::int32_t i) const;  // kNone without children
    std::int32_t NextSibling(std::int32_t i) const; // kNone for the last
    std::int32_t SubtreeEnd(std::int32_t i) const;  // one past i's last descendant
    bool HasChildren(std::int32_t i) const;
    int Level(std::int32_t i) const;                // -1 for the drive item
    std::string_view Text(std::int32_t i) const;    // raw bytes
    bool GetCheck(std::int32_t i) const;
    void SetCheck(std::int32_t i, bool bChecked);
    // The item, each of its following siblings and all their descendants.
    void SetCheckSubtree(std::int32_t i, bool bChecked);
    // Drive path of an item: "C:" for the drive item, "C:/a/b" below it.
    std::string FolderPath(std::int32_t i) const;
};
