// SPDX-License-Identifier: GPL-3.0-or-later
// The folder tree's flat arrays: the level rules of AddItem, navigation, check
// ranges and paths, without any widget.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/FolderTree.h"

namespace
{

// Fills the folder tree with names and levels in depth-first order and compares links, ticks, byte
// sums and path look-ups with values worked out by hand. Items are known by their index in order
// of insertion, the drive item being 0, so a folder and what lies below it form one unbroken range
// that stops before SubtreeEnd. FillSample builds the tree most tests share, while Describe and
// Checks turn a tree into text for a single comparison. The drive item has to be added first, as
// items before it are dropped.
struct Folder
{
    const char* pszName;
    int nLevel;
};

// C:
//   a
//     a1
//       a1x
//     a2
//   b
//   c
//     c1
void FillSample(CFolderTree& tree)
{
    static const Folder kFolders[] = {{"a", 0}, {"a1", 1}, {"a1x", 2}, {"a2", 1},
                                      {"b", 0}, {"c", 0},  {"c1", 1}};
    tree.AddRoot("C:", true);
    for (const Folder& f : kFolders)
        tree.AddItem(f.pszName, f.nLevel, true);
}

// Each item written as "path parent end firstChild nextSibling level".
std::vector<std::string> Describe(const CFolderTree& tree)
{
    std::vector<std::string> v;
    for (std::int32_t i = 0; i < tree.Count(); ++i)
        v.push_back(tree.FolderPath(i) + " " + std::to_string(tree.Parent(i)) + " " +
                    std::to_string(tree.SubtreeEnd(i)) + " " + std::to_string(tree.FirstChild(i)) +
                    " " + std::to_string(tree.NextSibling(i)) + " " +
                    std::to_string(tree.Level(i)));
    return v;
}

// One character for each item in index order: "00111000" means that items 2, 3 and 4 are ticked.
std::string Checks(const CFolderTree& tree)
{
    std::string s;
    for (std::int32_t i = 0; i < tree.Count(); ++i)
        s += tree.GetCheck(i) ? '1' : '0';
    return s;
}

} // namespace

TEST(FolderTree, LevelRulesAndNavigation)
{
    CFolderTree tree;
    EXPECT_EQ(tree.Root(), CFolderTree::kNone);
    EXPECT_EQ(tree.Count(), 0);
    FillSample(tree);
    // Read "C:/a 0 5 2 5 0" as parent 0, subtree ending before 5, first child 2, next sibling 5,
    // level 0. A link that leads nowhere is -1, and the drive item has level -1.
    const std::vector<std::string> expected = {
        "C: -1 8 1 -1 -1",     "C:/a 0 5 2 5 0",  "C:/a/a1 1 4 3 4 1", "C:/a/a1/a1x 2 4 -1 -1 2",
        "C:/a/a2 1 5 -1 -1 1", "C:/b 0 6 -1 6 0", "C:/c 0 8 7 -1 0",   "C:/c/c1 6 8 -1 -1 1"};
    EXPECT_EQ(Describe(tree), expected);
    EXPECT_TRUE(tree.RootExpanded());

    // Rows and the n-th child, as a view asks for them.
    EXPECT_EQ(tree.ChildCount(0), 3);
    EXPECT_EQ(tree.ChildAt(0, 0), 1);
    EXPECT_EQ(tree.ChildAt(0, 1), 5);
    EXPECT_EQ(tree.ChildAt(0, 2), 6);
    // The drive item has three children, so asking for a fourth gives kNone.
    EXPECT_EQ(tree.ChildAt(0, 3), CFolderTree::kNone);
    EXPECT_EQ(tree.ChildAt(1, 1), 4);
    // The row is the position among siblings: a2 is item 4, but the second folder below a.
    EXPECT_EQ(tree.Row(4), 1);
    EXPECT_EQ(tree.Row(6), 2);
    EXPECT_EQ(tree.ChildCount(5), 0);
}

TEST(FolderTree, LevelJumpsGoDownOneAtMostAndUpToTheDriveAtMost)
{
    CFolderTree tree;
    tree.AddItem("orphan", 0, true); // no drive item yet: dropped
    EXPECT_EQ(tree.Count(), 0);
    tree.AddRoot("D:", false);
    tree.AddItem("a", 0, false);
    // The item before has level 0, so level 3 is cut to 1. The next one asks for 5 and gets 2.
    tree.AddItem("deep", 3, false); // one level down only
    tree.AddItem("deeper", 5, false);
    tree.AddItem("up", -2, false); // never beside the drive item
    EXPECT_EQ(tree.FolderPath(2), "D:/a/deep");
    EXPECT_EQ(tree.FolderPath(3), "D:/a/deep/deeper");
    EXPECT_EQ(tree.FolderPath(4), "D:/up");
    EXPECT_EQ(tree.Level(4), 0);
    EXPECT_FALSE(tree.RootExpanded());
    // The sibling link from a skips the two items below it.
    EXPECT_EQ(tree.NextSibling(1), 4);
}

TEST(FolderTree, CheckRangesCoverFollowingSiblingsAndDescendants)
{
    CFolderTree tree;
    FillSample(tree);
    EXPECT_EQ(Checks(tree), "00000000");
    // Starts at item 2 and also covers the siblings after it, up to the end of their parent's
    // range at 5. The parent itself stays unticked.
    tree.SetCheckSubtree(tree.FirstChild(1), true); // a1, a1x, a2
    EXPECT_EQ(Checks(tree), "00111000");
    tree.SetCheckSubtree(5, true); // b and c with c1
    EXPECT_EQ(Checks(tree), "00111111");
    tree.SetCheckSubtree(0, false); // the drive item: everything
    EXPECT_EQ(Checks(tree), "00000000");
    tree.SetCheck(3, true);
    // Neither this call nor the next may touch a tick, since both pass kNone. Only item 3 from
    // above remains.
    tree.SetCheckSubtree(CFolderTree::kNone, true);
    tree.SetCheckSubtree(tree.FirstChild(5), true); // b has no children
    EXPECT_EQ(Checks(tree), "00010000");

    tree.DeleteAll();
    EXPECT_EQ(tree.Count(), 0);
    // An index beyond the last item reads as not ticked.
    EXPECT_FALSE(tree.GetCheck(0));
    tree.AddRoot("C:", true);
    EXPECT_EQ(tree.Count(), 1);
    EXPECT_EQ(tree.SubtreeEnd(0), 1);
    EXPECT_EQ(tree.FirstChild(0), CFolderTree::kNone);
    // Item 0 is in use again, and it starts without a tick.
    EXPECT_EQ(Checks(tree), "0");
}

// The survey's bytes go to the folder it added last; an item's subtree sums
// the folders below it, the ticks sum only the folders ticked.
TEST(FolderTree, SumsTheListedBytesBelowEachFolderAndOverTheTicks)
{
    CFolderTree tree;
    tree.AddFileBytes(99); // no drive item yet: nowhere to go
    tree.AddRoot("C:", true);
    tree.AddFileBytes(1); // the drive's root folder
    // a 10 (in two parts), a1 100, a1x 1000, a2 0, b 10000, c 0, c1 100000
    static const struct
    {
        const char* pszName;
        int nLevel;
        std::uint64_t nBytes;
    } kFolders[] = {{"a", 0, 10},    {"a1", 1, 100}, {"a1x", 2, 1000}, {"a2", 1, 0},
                    {"b", 0, 10000}, {"c", 0, 0},    {"c1", 1, 100000}};
    for (const auto& f : kFolders)
    {
        tree.AddItem(f.pszName, f.nLevel, true);
        // Folder a gets its 10 bytes as 4 and 6, which shows that calls add up and do not replace
        // each other.
        if (f.nBytes == 10)
            tree.AddFileBytes(4);
        tree.AddFileBytes(f.nBytes == 10 ? 6 : f.nBytes);
    }
    const std::vector<std::uint64_t> own = {1, 10, 100, 1000, 0, 10000, 0, 100000};
    // Folder a has 10 + 100 + 1000 + 0 = 1110 bytes; c has none of its own and shows the 100000 of
    // c1.
    const std::vector<std::uint64_t> below = {111111, 1110, 1100, 1000, 0, 10000, 100000, 100000};
    for (std::int32_t i = 0; i < tree.Count(); ++i)
    {
        EXPECT_EQ(tree.OwnBytes(i), own[static_cast<std::size_t>(i)]) << i;
        EXPECT_EQ(tree.SubtreeBytes(i), below[static_cast<std::size_t>(i)]) << i;
    }
    EXPECT_EQ(tree.OwnBytes(CFolderTree::kNone), 0u);
    // Item 8 is one past the end and gives zero, just like kNone.
    EXPECT_EQ(tree.SubtreeBytes(8), 0u);

    // A tick counts only the folder's own bytes: the drive item alone gives 1, not 111111, and
    // items 3 and 7 give 1000 + 100000.
    const struct
    {
        std::vector<std::int32_t> ticked;
        std::uint64_t nBytes;
    } kTicks[] = {{{}, 0},
                  {{0}, 1},
                  {{1, 2, 3, 4}, 1110},
                  {{3, 7}, 101000},
                  {{0, 1, 2, 3, 4, 5, 6, 7}, 111111}};
    for (const auto& t : kTicks)
    {
        // Clears the ticks of the case before, which would otherwise be summed again.
        tree.SetCheckSubtree(0, false);
        for (const std::int32_t i : t.ticked)
            tree.SetCheck(i, true);
        EXPECT_EQ(tree.TickedBytes(), t.nBytes) << Checks(tree);
    }
    tree.DeleteAll();
    EXPECT_EQ(tree.TickedBytes(), 0u);
}

TEST(FolderTree, NamesKeepTheirBytes)
{
    CFolderTree tree;
    tree.AddRoot("C:", true);
    // A single byte above 127, which is not valid UTF-8, has to come back unchanged.
    const std::string strLatin1("caf\xe9", 4);
    // The length is given because a string built from the literal alone would end at the zero
    // byte.
    const std::string strEmbedded("a\0b", 3);
    tree.AddItem(strLatin1, 0, true);
    tree.AddItem(strEmbedded, 1, true);
    EXPECT_EQ(tree.Text(1), strLatin1);
    EXPECT_EQ(tree.Text(2), strEmbedded);
    EXPECT_EQ(tree.FolderPath(2), "C:/" + strLatin1 + "/" + strEmbedded);
    EXPECT_EQ(tree.Text(7), "");
}

TEST(FolderTree, FindsAFolderByItsDrivePath)
{
    CFolderTree tree;
    EXPECT_EQ(tree.FindFolder("C:"), CFolderTree::kNone) << "an empty tree";
    FillSample(tree);
    // Takes each item's own path and expects its index back, so FolderPath and FindFolder have to
    // agree.
    for (std::int32_t i = 0; i < tree.Count(); ++i)
        EXPECT_EQ(tree.FindFolder(tree.FolderPath(i)), i) << tree.FolderPath(i);
    // The case of the drive letter, a slash at the end, empty parts and "." do not matter. ".." is
    // not resolved, although C:/b exists. C:/a/a1x fails because a1x lies below a1, not directly
    // below a.
    const struct
    {
        const char* pszPath;
        std::int32_t nItem;
    } kCases[] = {
        {"c:/a/a1", 2},
        {"C:/", 0},
        {"C:/a//./a2/", 4},
        {"C:/a/a1x", CFolderTree::kNone},
        {"C:/a/x", CFolderTree::kNone},
        {"C:/a/../b", CFolderTree::kNone},
        {"D:/a", CFolderTree::kNone},
        {"a", CFolderTree::kNone},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(tree.FindFolder(c.pszPath), c.nItem) << c.pszPath;
}
