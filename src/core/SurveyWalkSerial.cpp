// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/SurveyWalk.h"

namespace survey
{

namespace
{

// One folder listed and waiting for its sub-folders to be walked.
struct CLevel
{
    platform::FolderHandle hFolder = platform::kInvalidFolder;
    int nDepth = 0; // level its sub-folders get
    std::string strPath; // its drive path
    std::vector<std::string> subFolders;
    std::size_t nNext = 0;
};

void ListLevel(const CRunContext& run, platform::IListingBackend& backend, CLevel& level,
               CTally& tally, CSurveyProgress* pProgress, IFolderSink* pSink)
{
    const std::uint64_t nBytes =
        ListFolder(run, backend, level.hFolder, level.strPath, level.subFolders, tally, pProgress);
    if (pSink)
        pSink->AddFileBytes(nBytes);
    if (level.subFolders.empty())
    {
        backend.CloseFolder(level.hFolder);
        level.hFolder = platform::kInvalidFolder;
    }
}

} // namespace

// Depth-first in listing order: a folder goes to the sink right before the
// walk descends into it. A folder's handle is closed once its last sub-folder
// is open, so a chain of folders holds one handle, whatever its depth.
void WalkSerial(const CRunContext& run, IFolderSink* pSink, const std::string& strStartPath,
                CSurveyProgress* pProgress, CTally& tally)
{
    platform::IListingBackend& backend = platform::ListingBackend();
    int nErr = 0;
    std::vector<CLevel> stack;
    stack.emplace_back();
    stack.back().strPath = strStartPath;
    stack.back().hFolder = backend.OpenFolder(strStartPath, &nErr);
    if (stack.back().hFolder == platform::kInvalidFolder)
    {
        tally.FolderFailed(nErr, strStartPath);
        return;
    }
    ListLevel(run, backend, stack.back(), tally, pProgress, pSink);
    while (!stack.empty() && !run.Cancelled())
    {
        CLevel& top = stack.back();
        if (top.nNext == top.subFolders.size())
        {
            stack.pop_back();
            continue;
        }
        const int nLevel = top.nDepth;
        const std::string strName = std::move(top.subFolders[top.nNext++]);
        if (pSink)
            pSink->AddItem(strName, nLevel, true);
        CLevel child;
        child.nDepth = nLevel + 1;
        child.strPath = top.strPath + "/" + strName;
        child.hFolder = backend.OpenSubFolder(top.hFolder, strName, &nErr);
        if (top.nNext == top.subFolders.size())
        {
            backend.CloseFolder(top.hFolder);
            stack.pop_back();
        }
        // Unreadable, removed meanwhile, a link or another volume: it adds
        // nothing, and the tally notes why.
        if (child.hFolder == platform::kInvalidFolder)
        {
            if (!run.Cancelled())
                tally.FolderFailed(nErr, child.strPath);
            continue;
        }
        stack.push_back(std::move(child));
        ListLevel(run, backend, stack.back(), tally, pProgress, pSink);
    }
    for (CLevel& level : stack)
        if (level.hFolder != platform::kInvalidFolder)
            backend.CloseFolder(level.hFolder);
}

} // namespace survey
