// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/FolderTree.h"

#include <algorithm>
#include <numeric>
#include <optional>

#include "platform/DriveName.h"
#include "platform/Listing.h"

// Keeps a drive's folders as parallel arrays in depth-first order: an item is an index, and its
// subtree is the unbroken range from it up to SubtreeEnd. AddRoot comes first, then AddItem
// appends folders in the order a walk meets them and AddFileBytes credits the latest one.
// Navigation, ticking and byte sums rest on those ranges, while access by row uses an index built
// on demand. Clicking or expanding an item spreads its tick over its descendants.
void CFolderTree::DeleteAll()
{
    // Swap with empty vectors so a big tree gives its memory back.
    std::vector<std::int32_t>().swap(m_vParent);
    std::vector<std::int32_t>().swap(m_vEnd);
    std::vector<std::int32_t>().swap(m_vLevel);
    std::vector<std::int32_t>().swap(m_vRow);
    std::vector<std::int32_t>().swap(m_vChildren);
    std::vector<std::uint32_t>().swap(m_vNameEnd);
    std::vector<std::uint8_t>().swap(m_vCheck);
    std::vector<std::uint64_t>().swap(m_vBytes);
    std::string().swap(m_strPool);
    std::vector<std::int32_t>().swap(m_vOpen);
    std::vector<std::int32_t>().swap(m_vChildStart);
    std::vector<std::int32_t>().swap(m_vChildList);
    m_bChildIndex = false;
    m_nLast = kNone;
    m_nParent = kNone;
    m_nLevel = 0;
    m_bExpand = false;
    m_bRootExpanded = false;
}

void CFolderTree::AddRoot(std::string_view strText, bool bExpand)
{
    // One drive item per tree: a second root starts the tree afresh.
    DeleteAll();
    m_bExpand = bExpand; // remembered only: the drive item opens with its first folder
    m_vParent.push_back(kNone);
    // An end of kNone marks an item still open. SubtreeEnd reads it as Count(), so the tree can be
    // queried while it grows.
    m_vEnd.push_back(kNone);
    // One above the top folders, which AddItem then places at level 0 by adding one to their
    // parent's level.
    m_vLevel.push_back(-1);
    m_vRow.push_back(0);
    m_vChildren.push_back(0);
    m_strPool.append(strText);
    m_vNameEnd.push_back(static_cast<std::uint32_t>(m_strPool.size()));
    m_vCheck.push_back(0);
    m_vBytes.push_back(0);
    // m_vOpen holds the chain from the drive item to the latest folder. The drive item stays at
    // its bottom, so the search for a parent in AddItem ends there at the latest.
    m_vOpen.push_back(0);
    m_nLast = 0;
    m_nParent = 0;
    m_nLevel = 0;
}

void CFolderTree::AddItem(std::string_view strName, int nLevel, bool bExpand)
{
    // Without a drive item there is nothing to hang a folder on.
    if (m_vParent.empty())
        return;
    m_bExpand = bExpand;
    if (m_bExpand)
        m_bRootExpanded = true;
    // Up as many levels as needed, but never above the drive item's children.
    while (nLevel < m_nLevel && m_nParent != 0)
    {
        m_nParent = m_vParent[m_nParent];
        --m_nLevel;
    }
    // Down one level at most.
    if (nLevel > m_nLevel)
    {
        // The latest folder becomes the parent. A jump from level 0 to 3 therefore lands at level
        // 1, directly below that folder.
        m_nParent = m_nLast;
        ++m_nLevel;
    }
    const auto nItem = static_cast<std::int32_t>(m_vParent.size());
    // Every open item below the new parent ends here.
    while (m_vOpen.back() != m_nParent)
    {
        // With A at 1, B at 2 inside A and C at 3 inside B, adding D at 4 beside A closes C, B and
        // A with the end 4.
        m_vEnd[m_vOpen.back()] = nItem;
        m_vOpen.pop_back();
    }
    m_vOpen.push_back(nItem);
    m_vParent.push_back(m_nParent);
    m_vEnd.push_back(kNone);
    // Taken from the parent rather than nLevel, which may have asked for a deeper level than was
    // given.
    m_vLevel.push_back(m_vLevel[m_nParent] + 1);
    // The parent's count before the increment is the number of earlier siblings, hence this item's
    // row.
    m_vRow.push_back(m_vChildren[m_nParent]++);
    m_vChildren.push_back(0);
    m_strPool.append(strName);
    m_vNameEnd.push_back(static_cast<std::uint32_t>(m_strPool.size()));
    m_vCheck.push_back(0);
    m_vBytes.push_back(0);
    m_nLast = nItem;
    // The new item makes the start offsets and the child list stale; ChildAt rebuilds them when
    // next needed.
    m_bChildIndex = false;
}

void CFolderTree::AddFileBytes(std::uint64_t nBytes)
{
    // Adds rather than assigns, so several reports for one folder sum up. Before the first folder
    // the bytes go to the drive item.
    if (m_nLast != kNone)
        m_vBytes[m_nLast] += nBytes;
}

std::int32_t CFolderTree::Count() const
{
    return static_cast<std::int32_t>(m_vParent.size());
}

std::int32_t CFolderTree::Root() const
{
    return m_vParent.empty() ? kNone : 0;
}

namespace
{
bool Valid(std::int32_t i, std::int32_t nCount)
{
    return i >= 0 && i < nCount;
}
} // namespace

std::int32_t CFolderTree::Parent(std::int32_t i) const
{
    return Valid(i, Count()) ? m_vParent[i] : kNone;
}

std::int32_t CFolderTree::SubtreeEnd(std::int32_t i) const
{
    if (!Valid(i, Count()))
        return kNone;
    return m_vEnd[i] == kNone ? Count() : m_vEnd[i];
}

std::int32_t CFolderTree::FirstChild(std::int32_t i) const
{
    // In depth-first order the first child directly follows its parent.
    return HasChildren(i) ? i + 1 : kNone;
}

std::int32_t CFolderTree::NextSibling(std::int32_t i) const
{
    const std::int32_t nParent = Parent(i);
    if (nParent == kNone)
        return kNone;
    const std::int32_t nNext = SubtreeEnd(i);
    // The item after this subtree is a sibling only inside the parent's range. If A is 1 to 4 and
    // its child B is 2 to 4, B's end equals A's, so B has no next sibling.
    return nNext < SubtreeEnd(nParent) ? nNext : kNone;
}

bool CFolderTree::HasChildren(std::int32_t i) const
{
    return Valid(i, Count()) && m_vChildren[i] > 0;
}

int CFolderTree::Level(std::int32_t i) const
{
    return Valid(i, Count()) ? m_vLevel[i] : -1;
}

std::string_view CFolderTree::Text(std::int32_t i) const
{
    if (!Valid(i, Count()))
        return {};
    // Names lie end to end in the pool, each starting where the previous one ends. The view points
    // into that pool, so adding a folder or clearing the tree can invalidate it.
    const std::uint32_t nBegin = i == 0 ? 0 : m_vNameEnd[i - 1];
    return std::string_view(m_strPool).substr(nBegin, m_vNameEnd[i] - nBegin);
}

bool CFolderTree::GetCheck(std::int32_t i) const
{
    return Valid(i, Count()) && m_vCheck[i] != 0;
}

void CFolderTree::SetCheck(std::int32_t i, bool bChecked)
{
    if (Valid(i, Count()))
        m_vCheck[i] = bChecked ? 1 : 0;
}

// Reaches beyond the item itself, so callers pass a folder's first child to cover all its
// descendants. Siblings before the item keep their ticks.
void CFolderTree::SetCheckSubtree(std::int32_t i, bool bChecked)
{
    if (!Valid(i, Count()))
        return;
    // The item, its following siblings and all their descendants are the
    // rest of the parent's range.
    const std::int32_t nParent = m_vParent[i];
    const std::int32_t nEnd = nParent == kNone ? Count() : SubtreeEnd(nParent);
    std::fill(m_vCheck.begin() + i, m_vCheck.begin() + nEnd, bChecked ? 1 : 0);
}

std::uint64_t CFolderTree::OwnBytes(std::int32_t i) const
{
    return Valid(i, Count()) ? m_vBytes[i] : 0;
}

std::uint64_t CFolderTree::SubtreeBytes(std::int32_t i) const
{
    if (!Valid(i, Count()))
        return 0;
    const auto b = m_vBytes.begin();
    // The 64-bit start value sets the type of the sum; a plain 0 would add up in int.
    return std::accumulate(b + i, b + SubtreeEnd(i), std::uint64_t{0});
}

std::uint64_t CFolderTree::TickedBytes() const
{
    std::uint64_t nBytes = 0;
    // Each item counts only its own files, so a ticked folder inside another ticked one is not
    // counted twice.
    for (std::size_t i = 0; i < m_vBytes.size(); ++i)
        if (m_vCheck[i])
            nBytes += m_vBytes[i];
    return nBytes;
}

std::string CFolderTree::FolderPath(std::int32_t i) const
{
    if (!Valid(i, Count()))
        return {};
    std::vector<std::int32_t> vChain;
    // Collected from the item up to the drive item, then read backwards. No slash precedes the
    // drive item: "C:", "home" and "ann" give "C:/home/ann".
    for (std::int32_t n = i; n != kNone; n = m_vParent[n])
        vChain.push_back(n);
    std::string strPath;
    for (auto it = vChain.rbegin(); it != vChain.rend(); ++it)
    {
        if (*it != 0)
            strPath += '/';
        strPath.append(Text(*it));
    }
    return strPath;
}

std::int32_t CFolderTree::FindFolder(const std::string& strPath) const
{
    if (Count() == 0)
        return kNone;
    const std::optional<platform::CDriveName> path = platform::CDriveName::ParsePath(strPath);
    const std::optional<platform::CDriveName> root =
        platform::CDriveName::ParsePath(std::string(Text(0)));
    if (!path || !root || path->Letter() != root->Letter())
        return kNone;
    std::int32_t i = 0;
    for (const std::string& name : path->Names())
    {
        std::int32_t c = FirstChild(i);
        // Names must match exactly, case included. Siblings are compared one by one, so the cost
        // grows with the width of each level.
        while (c != kNone && Text(c) != name)
            c = NextSibling(c);
        if (c == kNone)
            return kNone;
        i = c;
    }
    return i;
}

std::int32_t CFolderTree::Row(std::int32_t i) const
{
    return Valid(i, Count()) ? m_vRow[i] : kNone;
}

std::int32_t CFolderTree::ChildCount(std::int32_t i) const
{
    return Valid(i, Count()) ? m_vChildren[i] : 0;
}

std::int32_t CFolderTree::ChildAt(std::int32_t i, std::int32_t nRow) const
{
    if (!Valid(i, Count()) || nRow < 0 || nRow >= m_vChildren[i])
        return kNone;
    if (!m_bChildIndex)
        BuildChildIndex();
    return m_vChildList[m_vChildStart[i] + nRow];
}

void CFolderTree::BuildChildIndex() const
{
    const std::int32_t nCount = Count();
    m_vChildStart.assign(nCount, 0);
    std::int32_t nNext = 0;
    for (std::int32_t i = 0; i < nCount; ++i)
    {
        // A running sum gives each parent its own stretch of the list. Child counts of 2, 1, 1, 0,
        // 0 give the starts 0, 2, 3, 4, 4 and a list of 4.
        m_vChildStart[i] = nNext;
        nNext += m_vChildren[i];
    }
    m_vChildList.assign(nNext, kNone);
    // Items come in depth-first order, so each parent's children arrive in
    // row order.
    for (std::int32_t i = 1; i < nCount; ++i)
        m_vChildList[m_vChildStart[m_vParent[i]] + m_vRow[i]] = i;
    m_bChildIndex = true;
}

std::size_t CFolderTree::MemoryBytes() const
{
    // Counts capacity, not size, so room reserved but not yet filled is included.
    auto bytes = [](const auto& v) { return v.capacity() * sizeof(v[0]); };
    return bytes(m_vParent) + bytes(m_vEnd) + bytes(m_vLevel) + bytes(m_vRow) + bytes(m_vChildren) +
           bytes(m_vNameEnd) + bytes(m_vCheck) + bytes(m_vBytes) + m_strPool.capacity() +
           bytes(m_vOpen) + bytes(m_vChildStart) + bytes(m_vChildList);
}

std::int32_t ClickFolderItem(CFolderTree& tree, std::int32_t nItem, FolderHit hit)
{
    if (nItem < 0 || nItem >= tree.Count())
        return CFolderTree::kNone;
    const bool bOld = tree.GetCheck(nItem);
    // The button keeps the item's tick and only hands it down; a hit on label, icon or check box
    // flips it first.
    const bool bNew = hit == FolderHit::Button ? bOld : !bOld;
    if (hit == FolderHit::Label || hit == FolderHit::Icon || hit == FolderHit::CheckBox)
        tree.SetCheck(nItem, bNew);
    tree.SetCheckSubtree(tree.FirstChild(nItem), bNew);
    return nItem;
}

std::int32_t ExpandFolderItem(CFolderTree& tree, std::int32_t nItem)
{
    if (!tree.HasChildren(nItem))
        return CFolderTree::kNone;
    // Overwrites whatever ticks the descendants had with the item's own.
    tree.SetCheckSubtree(tree.FirstChild(nItem), tree.GetCheck(nItem));
    return nItem;
}
