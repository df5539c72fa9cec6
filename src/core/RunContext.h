// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What one run of a test carries: its read buffer, its block size, and its own
// cancel and abort flags. Whoever starts a run makes its context; the raw
// reads, the survey, the Estimation and the Real test's walk read these and no
// global. A context is held by shared_ptr, and every thread or helper a run
// may leave behind keeps its own copy, so a call that hangs past a Cancel
// still answers to its run's flags (and writes into its run's buffer) when it
// returns, whatever later runs do.

#include <atomic>
#include <cstddef>
#include <memory>

// Block size of every raw and file read, in bytes.
inline constexpr int kBlockSize = 65536;

// Alignment of the read buffer: enough for O_DIRECT on any logical block size we meet.
inline constexpr std::size_t kReadBufferAlignment = 4096;

class CRunContext
{
public:
    // A context with a zeroed buffer of nBlockSize bytes; null when the memory
    // cannot be had.
    static std::shared_ptr<CRunContext> Create(int nBlockSize = kBlockSize);
    // A context with a buffer of its own, of pParent's block size, that is
    // cancelled and aborted whenever pParent is (and on its own too): for one
    // of several readers of a run. Null when the memory cannot be had.
    static std::shared_ptr<CRunContext> CreateChild(const std::shared_ptr<CRunContext>& pParent);
    ~CRunContext();
    CRunContext(const CRunContext&) = delete;
    CRunContext& operator=(const CRunContext&) = delete;

    unsigned char* Buffer() const { return m_pBuffer; }
    int BlockSize() const { return m_nBlockSize; }

    // From any thread, and from a signal handler: each is one lock-free store.
    void Cancel() { m_bCancel.store(true); }
    void Abort() { m_bAbort.store(true); }

    // The wizard is cancelled or closed, or ulvo interrupted: every long loop
    // ends within about a second, without a report.
    bool Cancelled() const { return m_bCancel.load() || (m_pParent && m_pParent->Cancelled()); }
    // The operator's Abort button: the Estimation's series and the Real test stop.
    bool Aborted() const { return m_bAbort.load() || (m_pParent && m_pParent->Aborted()); }
    bool Stopped() const { return Aborted() || Cancelled(); }

private:
    CRunContext(unsigned char* pBuffer, int nBlockSize);

    unsigned char* const m_pBuffer;
    const int m_nBlockSize;
    std::atomic<bool> m_bCancel{false};
    std::atomic<bool> m_bAbort{false};
    std::shared_ptr<CRunContext> m_pParent; // set once, before the context is shared
    static_assert(std::atomic<bool>::is_always_lock_free);
};

using CRunContextPtr = std::shared_ptr<CRunContext>;
