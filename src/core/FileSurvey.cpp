// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/FileSurvey.h"

#include "core/SurveyWalk.h"

// Runs one survey by picking a walk on the calling thread or one over several threads; both fill
// the same kind of tally, whose statistics are the result.
CFileSurvey::CFileSurvey(CRunContextPtr pRun) : m_pRun(std::move(pRun))
{
}

CFileSurvey::~CFileSurvey() = default;

CSurveyStats CFileSurvey::Run(IFolderSink* pTreeSink, const std::string& strStartPath,
                              CSurveyProgress* pProgress)
{
    survey::CTally tally;
    const survey::CWalkers walkers = survey::ThreadsToUse();
    // The serial walk dereferences m_pRun, so it must not be null.
    if (walkers.nMost <= 1)
        survey::WalkSerial(*m_pRun, pTreeSink, strStartPath, pProgress, tally);
    else
        survey::WalkParallel(m_pRun, pTreeSink, pProgress, walkers, strStartPath, &tally);
    return tally.Stats();
}
