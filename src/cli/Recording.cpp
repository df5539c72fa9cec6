// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Recording.h"

#include "cli/Json.h"
#include "cli/RunRecord.h"
#include "store/ResultStore.h"
#include "store/StorePath.h"

namespace cli
{

// Puts a test run that has ended into the results database as a JSON object. RecordRun takes the
// object left in out.strRecord, or has FailedRunJson build one from the options and the error text
// when that is empty. Either kind then passes through ParseRunObject before it is added to the
// store at StorePathOf. A failure to record comes back as text for the caller to print and leaves
// nExit alone.
std::string StorePathOf(const CUlvoOptions& options)
{
    return options.strStore.empty() ? store::DefaultStorePath() : options.strStore;
}

std::string FailedRunJson(const CUlvoOptions& options, const std::string& strTime, int nExit,
                          const std::string& strErr)
{
    static const struct
    {
        ECommand nCommand;
        const char* pszCommand;
        const char* pszTest;
    } kTests[] = {{ECommand::kImage, "image", "Image Test"},
                  {ECommand::kEstimate, "estimate", "Estimation Test"},
                  {ECommand::kReal, "real", "Real Test"}};
    std::string strCommand, strTest;
    // A command that is not in the table leaves both names empty, and the object is still written.
    for (const auto& t : kTests)
        if (t.nCommand == options.nCommand)
            strCommand = t.pszCommand, strTest = t.pszTest;
    // The error lines without their "ulvo: ", joined.
    std::string strError;
    std::size_t b = 0;
    while (b < strErr.size())
    {
        std::size_t e = strErr.find('\n', b);
        if (e == std::string::npos)
            e = strErr.size();
        std::string strLine = strErr.substr(b, e - b);
        // Searching back from position 0 tests only the start of the line, and 6 is the length of
        // "ulvo: ". So "ulvo: a\n\nulvo: b\n" becomes "a; b", the empty line adding nothing.
        if (strLine.rfind("ulvo: ", 0) == 0)
            strLine.erase(0, 6);
        if (!strLine.empty())
            strError += (strError.empty() ? "" : "; ") + strLine;
        // Without a final newline e is the size of the text, so b passes the end and the loop
        // stops.
        b = e + 1;
    }
    CJsonWriter w;
    w.BeginObject();
    WriteJsonHeader(w, strCommand, strTime);
    WriteRunMember(w, store::NewRunId(), UserName(), nExit);
    w.String("test", strTest);
    w.String("drive", options.strDrive);
    w.String("mount_point", options.strNamedMountPoint);
    w.BeginObject("named").String("as", options.strVolume).String("by", options.strNamedBy);
    w.EndObject();
    w.String("error", strError);
    w.EndObject();
    return w.Text() + "\n";
}

std::string RecordRun(const CUlvoOptions& options, const CCommandOutput& out, int nExit,
                      const std::string& strStartTime)
{
    const std::string strObject =
        out.strRecord.empty() ? FailedRunJson(options, strStartTime, nExit, out.strErr)
                              : out.strRecord;
    const std::string strPath = StorePathOf(options);
    if (strPath.empty())
        return "ulvo: the run was not recorded: no HOME, and no --store given\n";
    std::string strWhy;
    const std::optional<store::CStoredRun> run = store::ParseRunObject(strObject, &strWhy);
    if (!run)
        return "ulvo: the run was not recorded: " + strWhy + "\n";
    store::CResultStore db;
    if (!db.Open(strPath, true, &strWhy))
        return "ulvo: the run was not recorded: " + strWhy + "\n";
    // Open can succeed on a database that takes no writes, and the reason is then in Notice(), not
    // in strWhy.
    if (db.ReadOnly())
        return "ulvo: the run was not recorded: " + db.Notice() + "\n";
    bool bNew = false;
    if (!db.Add(*run, &bNew, &strWhy))
        return "ulvo: the run was not recorded: " + strWhy + "\n";
    return {};
}

} // namespace cli
