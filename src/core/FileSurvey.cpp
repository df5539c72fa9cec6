#include "core/FileSurvey.h"

#include "core/SurveyWalk.h"

CFileSurvey::CFileSurvey(CRunContextPtr pRun) : m_pRun(std::move(pRun))
{
}

CFileSurvey::~CFileSurvey() = default;

CSurveyStats CFileSurvey::Run(IFolderSink* pTreeSink, const std::string& strStartPath,
                              CSurveyProgress* pProgress)
{
    survey::CTally tally;
    const unsigned nThreads = survey::ThreadsToUse();
    if (nThreads <= 1)
        survey::WalkSerial(*m_pRun, pTreeSink, strStartPath, pProgress, tally);
    else
        survey::WalkParallel(m_pRun, pTreeSink, pProgress, nThreads, strStartPath, &tally);
    return tally.Stats();
}
