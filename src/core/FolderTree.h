// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Real test's folder tree as flat depth-first arrays: item 0 is the drive
// item, every folder follows in the order the survey met it, so the folders
// below an item are the contiguous range (item, SubtreeEnd(item)). One byte of
// check state per item; names live in one string pool. The page's Qt model is
// a thin view over this; nothing here touches a widget.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/FileSurvey.h"

// Where a click on a row of the tree landed.
enum class FolderHit
{
    Label,     // the item's text
    Icon,      // its picture
    Button,    // its expand button
    CheckBox,  // its check box (also what Space acts on)
    Elsewhere, // its indent or the row right of its text
};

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
    // The listed bytes of the files directly in the item added last.
    void AddFileBytes(std::uint64_t nBytes) override;

    std::int32_t Count() const;                     // items, the drive item included
    std::int32_t Root() const;                      // 0, or kNone when empty
    std::int32_t Parent(std::int32_t i) const;      // kNone for the drive item
    std::int32_t FirstChild(std::int32_t i) const;  // kNone without children
    std::int32_t NextSibling(std::int32_t i) const; // kNone for the last
    std::int32_t SubtreeEnd(std::int32_t i) const;  // one past i's last descendant
    bool HasChildren(std::int32_t i) const;
    int Level(std::int32_t i) const;             // -1 for the drive item
    std::string_view Text(std::int32_t i) const; // raw bytes
    bool GetCheck(std::int32_t i) const;
    void SetCheck(std::int32_t i, bool bChecked);
    // The item, each of its following siblings and all their descendants.
    void SetCheckSubtree(std::int32_t i, bool bChecked);
    // Bytes the survey listed for the files directly in item i, and for
    // those of i and every folder below it.
    std::uint64_t OwnBytes(std::int32_t i) const;
    std::uint64_t SubtreeBytes(std::int32_t i) const;
    // What a run over the ticks reads, as the survey listed it: the own
    // bytes of every ticked item.
    std::uint64_t TickedBytes() const;
    // Drive path of an item: "C:" for the drive item, "C:/a/b" below it.
    std::string FolderPath(std::int32_t i) const;
    // The item a drive path names, read as the listing reads one ("." and
    // doubled separators pass, ".." does not); the first of equal names;
    // kNone when the tree has no such folder.
    std::int32_t FindFolder(const std::string& strPath) const;

    // For a view that asks for the n-th child: an item's position among its
    // siblings, its number of children and its n-th child (kNone past the end).
    // The child index is built once after items were added, on first use; call
    // these from one thread only, never while items are being added.
    std::int32_t Row(std::int32_t i) const;
    std::int32_t ChildCount(std::int32_t i) const;
    std::int32_t ChildAt(std::int32_t i, std::int32_t nRow) const;
    // Whether an insertion asked for the drive item to be expanded; the view
    // expands it once the tree is shown.
    bool RootExpanded() const { return m_bRootExpanded; }
    // Bytes the arrays hold (capacity), for the benchmark.
    std::size_t MemoryBytes() const;

private:
    void BuildChildIndex() const;

    std::vector<std::int32_t> m_vParent;
    std::vector<std::int32_t> m_vEnd;      // one past the last descendant
    std::vector<std::int32_t> m_vLevel;    // -1 for the drive item
    std::vector<std::int32_t> m_vRow;      // position among the siblings
    std::vector<std::int32_t> m_vChildren; // number of children
    std::vector<std::uint32_t> m_vNameEnd; // end of item i's name in the pool
    std::vector<std::uint8_t> m_vCheck;
    std::vector<std::uint64_t> m_vBytes; // the item's own files
    std::string m_strPool;
    std::int32_t m_nLast = kNone;   // the item added last
    std::int32_t m_nParent = kNone; // where items of the current level go
    int m_nLevel = 0;
    bool m_bExpand = false;
    bool m_bRootExpanded = false;
    // The drive item down to the item added last: their subtrees are still
    // open, so their end is Count() until a later item closes them.
    std::vector<std::int32_t> m_vOpen;
    // Children of item i: m_vChildList[m_vChildStart[i] .. + m_vChildren[i]).
    mutable std::vector<std::int32_t> m_vChildStart;
    mutable std::vector<std::int32_t> m_vChildList;
    mutable bool m_bChildIndex = false;
};

// The check rules of the page's tree, without the tree control. Each answers
// the item whose subtree (the item included) holds every box that may have
// changed, or kNone when nothing could.
//
// A click: on the text or the picture the item's box flips and every folder
// below takes the new state; on the check box likewise (the box flips as a
// check box does); on the expand button the folders below take the item's
// state; elsewhere on the row they take the opposite of it while the item's
// own box stays as it was.
std::int32_t ClickFolderItem(CFolderTree& tree, std::int32_t nItem, FolderHit hit);
// Expanding or collapsing an item gives every folder below it the item's state.
std::int32_t ExpandFolderItem(CFolderTree& tree, std::int32_t nItem);
