// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Compressibility.h"

#include <algorithm>
#include <cstring>
#include <lz4.h>

namespace
{
// One pointer per thread, so reads on other threads do not enter this thread's sample.
thread_local CCompressionSampler* t_pSampler = nullptr;
} // namespace

// Keeps the sampler that was active before, so scopes can nest; they must end in reverse order, on
// the thread that made them.
CScopedCompressionSample::CScopedCompressionSample() : m_pPrevious(t_pSampler)
{
    t_pSampler = &m_sampler;
}

CScopedCompressionSample::~CScopedCompressionSample()
{
    t_pSampler = m_pPrevious;
}

void SampleForCompression(const void* pData, std::uint32_t nBytes)
{
    if (t_pSampler)
        t_pSampler->Offer(pData, nBytes);
}

double CCompressionEstimate::Ratio() const
{
    return Measured() ? static_cast<double>(nSampledBytes) / static_cast<double>(nCompressedBytes)
                      : 0.0;
}

std::uint64_t CompressedSize(const void* pData, std::uint32_t nBytes)
{
    const int nIn = static_cast<int>(nBytes);
    std::vector<char> out(static_cast<std::size_t>(LZ4_compressBound(nIn)));
    const int n = LZ4_compress_default(static_cast<const char*>(pData), out.data(), nIn,
                                       static_cast<int>(out.size()));
    // LZ4 answers 0 on failure; the data then counts as not compressed at all.
    return n > 0 ? static_cast<std::uint64_t>(n) : nBytes;
}

CCompressionSampler::~CCompressionSampler()
{
    // Joins the thread while the members it uses still exist; destroying a joinable std::thread
    // would end the program.
    Finish();
}

// On false, Offer leaves its counter at 1, so the next request is tried at once instead of 64
// requests later.
bool CCompressionSampler::Take(const void* pData, std::uint32_t nBytes)
{
    if (nBytes == 0)
        return false;
    {
        std::lock_guard lock(m_mutex);
        if (m_bFull || m_bEnd)
            return false;
        // The buffers are allocated with the first sample, so a run that takes none does not pay
        // for them.
        if (m_slot.empty())
        {
            m_slot.resize(kCompressionSampleBytes);
            m_out.resize(static_cast<std::size_t>(LZ4_compressBound(kCompressionSampleBytes)));
        }
        m_nSlotBytes = std::min(nBytes, kCompressionSampleBytes);
        std::memcpy(m_slot.data(), pData, m_nSlotBytes);
        m_bFull = true;
    }
    // The first sample starts the thread, which finds m_bFull already set and needs no wake.
    if (!m_thread.joinable())
        m_thread = std::thread([this] { Compress(); });
    else
        m_cv.notify_one();
    return true;
}

void CCompressionSampler::Compress()
{
    std::unique_lock lock(m_mutex);
    for (;;)
    {
        m_cv.wait(lock, [this] { return m_bFull || m_bEnd; });
        // Testing m_bFull rather than m_bEnd lets a sample still waiting at the end be compressed
        // and counted.
        if (!m_bFull)
            return;
        const int nIn = static_cast<int>(m_nSlotBytes);
        // The slot is the reader's again only once it is compressed; the
        // reader skips to a later request meanwhile.
        lock.unlock();
        const int n =
            LZ4_compress_default(m_slot.data(), m_out.data(), nIn, static_cast<int>(m_out.size()));
        lock.lock();
        ++m_estimate.nSamples;
        m_estimate.nSampledBytes += static_cast<std::uint64_t>(nIn);
        m_estimate.nCompressedBytes += n > 0 ? static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(nIn);
        m_bFull = false;
    }
}

CCompressionEstimate CCompressionSampler::Finish()
{
    {
        std::lock_guard lock(m_mutex);
        // From here Take refuses samples, so a repeated Finish gives the same estimate.
        m_bEnd = true;
    }
    m_cv.notify_one();
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard lock(m_mutex);
    return m_estimate;
}
