#pragma once
// Puts a backend in place for as long as the scope lives, then puts back the
// one that was there before, so stand-ins nest: a counting wrapper over a
// test's memory device leaves the memory device in place when it ends.

namespace platform
{

template <class Backend, Backend* (*Install)(Backend*)> class CScopedBackend
{
public:
    explicit CScopedBackend(Backend& backend) : m_pBefore(Install(&backend)) {}
    ~CScopedBackend() { Install(m_pBefore); }
    CScopedBackend(const CScopedBackend&) = delete;
    CScopedBackend& operator=(const CScopedBackend&) = delete;

private:
    Backend* const m_pBefore;
};

} // namespace platform
