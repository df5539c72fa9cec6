// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How compressible the data a test read was: a bounded sample of its read
// requests (one in kCompressionSampleEvery) is compressed with LZ4 at its
// fast default on a thread of its own, so the reads never wait for it. The
// ratio estimates what a tape drive's own compression could reach on the
// same data; it is not the drive's figure (drives use other compressors, and
// a backup program may compress or encrypt first).

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// What the sample gave.
struct CCompressionEstimate
{
    std::uint64_t nSamples = 0;         // read requests compressed
    std::uint64_t nSampledBytes = 0;    // their bytes
    std::uint64_t nCompressedBytes = 0; // what LZ4 made of them

    bool Measured() const { return nSampledBytes > 0 && nCompressedBytes > 0; }
    // Sampled over compressed bytes (about 1.0 for data that does not
    // compress, a little under it as LZ4 adds its framing); 0 when not measured.
    double Ratio() const;
};

// One read request in this many is sampled.
inline constexpr std::uint32_t kCompressionSampleEvery = 64;
// The most bytes of one request that are sampled.
inline constexpr std::uint32_t kCompressionSampleBytes = 32768;

// The sampler of one run. Offer() is called by the reading thread after each
// read request that delivered data; Finish() ends the compressing thread and
// gives the estimate. A sample that comes while the thread is still busy with
// the previous one waits for the next request instead, so a read is never
// held up by more than a copy of one request.
class CCompressionSampler
{
public:
    CCompressionSampler() = default;
    ~CCompressionSampler();
    CCompressionSampler(const CCompressionSampler&) = delete;
    CCompressionSampler& operator=(const CCompressionSampler&) = delete;

    void Offer(const void* pData, std::uint32_t nBytes)
    {
        if (m_nUntilNext > 1)
        {
            --m_nUntilNext;
            return;
        }
        if (Take(pData, nBytes))
            m_nUntilNext = kCompressionSampleEvery;
    }

    CCompressionEstimate Finish();

private:
    bool Take(const void* pData, std::uint32_t nBytes);
    void Compress();

    std::uint32_t m_nUntilNext = kCompressionSampleEvery; // the reading thread's own
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bFull = false; // m_slot holds a sample not yet compressed
    bool m_bEnd = false;
    std::vector<char> m_slot;
    std::uint32_t m_nSlotBytes = 0;
    std::vector<char> m_out;
    CCompressionEstimate m_estimate;
    std::thread m_thread;
};

// A sampler for the reads this thread makes while the object lives, for
// reads that lie below the call that wants the estimate (the Image test's
// block reads): they offer their data with SampleForCompression.
class CScopedCompressionSample
{
public:
    CScopedCompressionSample();
    ~CScopedCompressionSample();
    CScopedCompressionSample(const CScopedCompressionSample&) = delete;
    CScopedCompressionSample& operator=(const CScopedCompressionSample&) = delete;

    CCompressionEstimate Finish() { return m_sampler.Finish(); }

private:
    CCompressionSampler m_sampler;
    CCompressionSampler* m_pPrevious;
};

// Offers what a read delivered to this thread's scoped sample; nothing
// without one.
void SampleForCompression(const void* pData, std::uint32_t nBytes);

// Compresses one buffer as the sampler does: the bytes LZ4 makes of it.
std::uint64_t CompressedSize(const void* pData, std::uint32_t nBytes);
