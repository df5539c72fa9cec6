// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/RunContext.h"

#include <cstdlib>
#include <cstring>
#include <new>

// Makes and frees a run's context together with its buffer: Create allocates both, CreateChild
// adds the link to the parent whose flags the child also answers to, and the destructor releases
// the buffer with the last shared_ptr.
std::shared_ptr<CRunContext> CRunContext::Create(int nBlockSize)
{
    if (nBlockSize <= 0)
        return nullptr;
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t nBytes = static_cast<std::size_t>(nBlockSize);
    // Rounds up: 5000 bytes become 8192, while 65536 stays as it is. BlockSize() still reports the
    // size asked for.
    const std::size_t nRounded =
        (nBytes + kReadBufferAlignment - 1) / kReadBufferAlignment * kReadBufferAlignment;
    void* p = std::aligned_alloc(kReadBufferAlignment, nRounded);
    if (!p)
        return nullptr;
    std::memset(p, 0, nRounded);
    CRunContext* pContext =
        new (std::nothrow) CRunContext(static_cast<unsigned char*>(p), nBlockSize);
    if (!pContext)
    {
        // No context owns the buffer yet, so it is freed here.
        std::free(p);
        return nullptr;
    }
    return std::shared_ptr<CRunContext>(pContext);
}

std::shared_ptr<CRunContext> CRunContext::CreateChild(const std::shared_ptr<CRunContext>& pParent)
{
    std::shared_ptr<CRunContext> pChild = pParent ? Create(pParent->BlockSize()) : nullptr;
    if (pChild)
        pChild->m_pParent = pParent;
    return pChild;
}

CRunContext::CRunContext(unsigned char* pBuffer, int nBlockSize)
    : m_pBuffer(pBuffer), m_nBlockSize(nBlockSize)
{
}

CRunContext::~CRunContext()
{
    std::free(m_pBuffer);
}
