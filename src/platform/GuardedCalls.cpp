// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/GuardedCalls.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/DeadlineCalls.h"

namespace platform
{

namespace
{

// Never destroyed: a helper left behind may still finish while the program
// exits.
CDeadlineCalls& Calls()
{
    // One instance serves all CGuardedCalls objects, so GuardedCallsAbandoned counts the helpers
    // of them all.
    static CDeadlineCalls* pCalls = new CDeadlineCalls;
    return *pCalls;
}

// Each object's calls are a lane of their own: a later run on the same
// drive starts afresh, as it always has.
std::string NextLaneKey()
{
    // Atomic, so objects made on different threads still get different keys; the first is "guarded
    // calls 1".
    static std::atomic<std::uint64_t> nLanes{0};
    return "guarded calls " + std::to_string(++nLanes);
}

// What an open brings back. The helper fills a structure of its own instead of the caller's
// variables, which may be gone when a hung call returns.
struct COpened
{
    int h = -1;
    int nErr = 0;
};

// A listing entry with its own copy of the name, so it can be handed to the caller after the
// backend's List has returned.
struct CEntry
{
    std::string strName;
    bool bFolder;
    std::uint64_t nSize;
    bool bOther;
};

struct CListed
{
    bool bOk = false;
    int nErr = 0;
    std::vector<CEntry> entries;
};

struct CRead
{
    bool bOk = false;
    int nErr = 0;
    std::uint32_t nRead = 0;
};

// The answer for a call not made or given up. DriveStopped counts ETIMEDOUT among its errors, so a
// caller that asks it takes the drive for stopped, not one file for unreadable.
template <class T> T Refused(T value, int* pErr)
{
    if (pErr)
        *pErr = ETIMEDOUT;
    return value;
}

// Passes on an answer that came in time. *pErr is written only for a negative handle and keeps its
// old value on success.
int Answer(const COpened& opened, int* pErr)
{
    if (opened.h < 0 && pErr)
        *pErr = opened.nErr;
    return opened.h;
}

} // namespace

class CGuardedCalls::CImpl
{
public:
    // The two close functions capture the backends and not this object, because a close may still
    // run on the helper after the object is destroyed.
    CImpl(IListingBackend& listing, IFileReaderBackend& reader, double dGiveUpSeconds,
          std::function<bool()> stopRequested)
        : m_listing(listing), m_reader(reader), m_dGiveUp(dGiveUpSeconds),
          m_stop(std::move(stopRequested)), m_lane(Calls(), NextLaneKey()),
          m_closeFolder([&listing](int h) { listing.CloseFolder(h); }),
          m_closeFile([&reader](int h) { reader.Close(h); })
    {
    }

    // Unless a call hangs, the closes handed over are made before the run goes on.
    ~CImpl()
    {
        // After a call was given up this wait could last as long as the hung call, so the closes
        // still queued are left to the helper.
        if (!m_bGaveUp)
            m_lane.WaitUntilDone();
    }

    bool GaveUp() const { return m_bGaveUp; }

    FolderHandle OpenFolder(const std::string& strDrivePath, int* pErr)
    {
        // The call captures the backend and a copy of the path, not this or the caller's string:
        // it may still be running when both are gone.
        IListingBackend& listing = m_listing;
        return Open([&listing, strDrivePath](int* p)
                    { return listing.OpenFolder(strDrivePath, p); },
                    m_closeFolder, kInvalidFolder, pErr);
    }

    FolderHandle OpenSubFolder(FolderHandle hParent, std::string_view strName, int* pErr)
    {
        IListingBackend& listing = m_listing;
        return Open([&listing, hParent, strCopy = std::string(strName)](int* p)
                    { return listing.OpenSubFolder(hParent, strCopy, p); },
                    m_closeFolder, kInvalidFolder, pErr);
    }

    // Collects the whole listing on the helper, then calls visit on the caller's thread. The time
    // visit takes therefore does not count against the deadline, and visit never runs after a
    // give-up. The price is that all entries of the folder are in memory at once.
    bool List(FolderHandle h, const EntryVisitor& visit, int* pErr)
    {
        IListingBackend& listing = m_listing;
        CListed listed;
        if (!Call<CListed>(
                [&listing, h]
                {
                    CListed l;
                    l.bOk = listing.List(
                        h,
                        [&](const ListEntry& e)
                        {
                            l.entries.push_back(
                                CEntry{std::string(e.name), e.bFolder, e.nSize, e.bOther});
                            // The backend is always told to go on; a visitor that wants to stop is
                            // heeded only in the loop below.
                            return true;
                        },
                        &l.nErr);
                    return l;
                },
                {}, &listed))
            return Refused(false, pErr);
        // Entries read before a listing error are still visited, and the error is reported after
        // them. A visitor that stops early gets true, even if the listing failed later on.
        for (const CEntry& e : listed.entries)
            if (!visit(ListEntry{e.strName, e.bFolder, e.nSize, e.bOther}))
                return true;
        if (!listed.bOk && pErr)
            *pErr = listed.nErr;
        return listed.bOk;
    }

    void CloseFolder(FolderHandle h)
    {
        // Posted without waiting for it and without asking m_bGaveUp, so a handle is handed over
        // for closing after a give-up too.
        m_lane.Post([close = m_closeFolder, h] { close(h); });
    }

    FileHandle OpenFile(FolderHandle hFolder, std::string_view strName, int* pErr)
    {
        IFileReaderBackend& reader = m_reader;
        return Open([&reader, hFolder, strCopy = std::string(strName)](int* p)
                    { return reader.OpenFile(hFolder, strCopy, p); },
                    m_closeFile, kInvalidFile, pErr);
    }

    FileHandle OpenPath(const std::string& strNativePath, int* pErr)
    {
        IFileReaderBackend& reader = m_reader;
        return Open([&reader, strNativePath](int* p) { return reader.OpenPath(strNativePath, p); },
                    m_closeFile, kInvalidFile, pErr);
    }

    // The helper reads into a buffer of its own, which outlives a hung read;
    // the bytes are copied out once the read has answered.
    bool Read(FileHandle h, void* pBuffer, std::uint32_t nBytes, std::uint32_t* pRead, int* pErr)
    {
        // The buffer is replaced only when too small: reads of 4096, 65536 and 4096 bytes allocate
        // twice. Reuse is sound because a new read starts only after the last one answered; after
        // a give-up Call refuses to start any.
        if (!m_pBuffer || m_pBuffer->size() < nBytes)
            m_pBuffer = std::make_shared<std::vector<unsigned char>>(nBytes);
        IFileReaderBackend& reader = m_reader;
        CRead read;
        // The lambda holds its own share of the buffer, so a hung read still has memory to write
        // to when this object has gone.
        if (!Call<CRead>(
                [&reader, h, pOwn = m_pBuffer, nBytes]
                {
                    CRead r;
                    r.bOk = reader.Read(h, pOwn->data(), nBytes, &r.nRead, &r.nErr);
                    return r;
                },
                {}, &read))
        {
            if (pRead)
                *pRead = 0;
            return Refused(false, pErr);
        }
        // Limited to nBytes, so a larger count from the backend cannot overrun either buffer. A
        // read of 65536 bytes that finds 1200 copies 1200.
        std::memcpy(pBuffer, m_pBuffer->data(), std::min(read.nRead, nBytes));
        if (pRead)
            *pRead = read.nRead;
        if (!read.bOk && pErr)
            *pErr = read.nErr;
        return read.bOk;
    }

    void Close(FileHandle h)
    {
        m_lane.Post([close = m_closeFile, h] { close(h); });
    }

private:
    // Answers false when the call was not made or was given up.
    template <class R> bool Call(std::function<R()> fn, std::function<void(R&)> onLate, R* pAnswer)
    {
        // Once a call was given up nothing more is started, since it would queue behind the hung
        // one and cost the caller another full wait.
        if (m_bGaveUp)
            return false;
        // onLate gets an answer that arrives after the give-up. List and Read pass none, as their
        // answers hold nothing that needs closing.
        CDeadlineCalls::CCall<R> call = m_lane.Start<R>(std::move(fn), std::move(onLate));
        // The limit is in seconds and may have a fraction, such as 2.5; the cast turns it into the
        // clock's own ticks. It is counted anew for each call, not for the run.
        const auto giveUp = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(m_dGiveUp));
        // Abort and Cancel still act within about a second.
        Calls().Wait(call, {std::chrono::steady_clock::now() + giveUp,
                            m_stop,
                            std::chrono::milliseconds(500),
                            {}});
        // No answer means the deadline passed or a stop was requested and its half second ran out.
        // Both end the use of the drive through this object for good.
        if (!call.Answered())
        {
            m_bGaveUp = true;
            return false;
        }
        *pAnswer = std::move(call.Answer());
        return true;
    }

    // An open whose handle comes back after the call was given up is closed
    // there and then, so nothing stays open behind the run.
    int Open(std::function<int(int*)> open, const std::function<void(int)>& close, int nInvalid,
             int* pErr)
    {
        // Common to the four opens. The helper's lambda copies the open function, and the late
        // handler copies the close function, so neither refers to this stack frame.
        COpened opened;
        if (!Call<COpened>(
                [open]
                {
                    COpened o;
                    o.h = open(&o.nErr);
                    return o;
                },
                [close](COpened& late)
                {
                    // A late open may also have failed, and then there is no handle to close.
                    if (late.h >= 0)
                        close(late.h);
                },
                &opened))
            return Refused(nInvalid, pErr);
        return Answer(opened, pErr);
    }

    // The backends are referenced, not owned. They must outlive the helper's last call, which can
    // come after this object's end.
    IListingBackend& m_listing;
    IFileReaderBackend& m_reader;
    const double m_dGiveUp;
    std::function<bool()> m_stop;
    CDeadlineCalls::CLane m_lane;
    const std::function<void(int)> m_closeFolder;
    const std::function<void(int)> m_closeFile;
    std::shared_ptr<std::vector<unsigned char>> m_pBuffer;
    // Set in Call and not cleared again. Only the caller's side reads or writes it; the functions
    // run on the helper do not touch it.
    bool m_bGaveUp = false;
};

CGuardedCalls::CGuardedCalls(IListingBackend& listing, IFileReaderBackend& reader,
                             double dGiveUpSeconds, std::function<bool()> stopRequested)
    : m_pImpl(std::make_unique<CImpl>(listing, reader, dGiveUpSeconds, std::move(stopRequested)))
{
}

// Defined here because unique_ptr needs the complete CImpl to delete it, and the header only
// declares that class.
CGuardedCalls::~CGuardedCalls() = default;

bool CGuardedCalls::GaveUp() const
{
    return m_pImpl->GaveUp();
}

FolderHandle CGuardedCalls::OpenFolder(const std::string& strDrivePath, int* pErr)
{
    return m_pImpl->OpenFolder(strDrivePath, pErr);
}

FolderHandle CGuardedCalls::OpenSubFolder(FolderHandle hParent, std::string_view strName, int* pErr)
{
    return m_pImpl->OpenSubFolder(hParent, strName, pErr);
}

bool CGuardedCalls::List(FolderHandle h, const EntryVisitor& visit, int* pErr)
{
    return m_pImpl->List(h, visit, pErr);
}

void CGuardedCalls::CloseFolder(FolderHandle h)
{
    m_pImpl->CloseFolder(h);
}

FileHandle CGuardedCalls::OpenFile(FolderHandle hFolder, std::string_view strName, int* pErr)
{
    return m_pImpl->OpenFile(hFolder, strName, pErr);
}

FileHandle CGuardedCalls::OpenPath(const std::string& strNativePath, int* pErr)
{
    return m_pImpl->OpenPath(strNativePath, pErr);
}

bool CGuardedCalls::Read(FileHandle h, void* pBuffer, std::uint32_t nBytes, std::uint32_t* pRead,
                         int* pErr)
{
    return m_pImpl->Read(h, pBuffer, nBytes, pRead, pErr);
}

void CGuardedCalls::Close(FileHandle h)
{
    m_pImpl->Close(h);
}

int GuardedCallsAbandoned()
{
    // The count falls again when a hung call returns, so it can differ from one question to the
    // next.
    return Calls().Stuck();
}

} // namespace platform
