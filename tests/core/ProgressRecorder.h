// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Records every call the raw reads make on their progress bar.

#include <mutex>
#include <vector>

#include "core/Progress.h"

// Keeps the calls in one list in the order they came, so a test can compare both their order and
// their arguments. Writers and readers take the same mutex, and readers get a copy.
class CProgressRecorder : public IProgress
{
public:
    enum Kind
    {
        kRange,
        kPos,
        kDelta
    };
    struct Call
    {
        Kind nKind;
        // Both bounds for kRange; the other kinds put their value in a and leave b at 0, so that
        // whole calls compare equal.
        int a;
        int b;
        bool operator==(const Call&) const = default;
    };

    void SetRange(int nLower, int nUpper) override { Add({kRange, nLower, nUpper}); }
    void SetPos(int nPos) override { Add({kPos, nPos, 0}); }
    void DeltaPos(int nDelta) override { Add({kDelta, nDelta, 0}); }

    std::vector<Call> Calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    // The DeltaPos calls only.
    std::vector<int> Deltas() const
    {
        std::vector<int> d;
        for (const Call& c : Calls())
            if (c.nKind == kDelta)
                d.push_back(c.a);
        return d;
    }

private:
    void Add(const Call& c)
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(c);
    }
    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
};
