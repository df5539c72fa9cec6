// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one way an interface of this layer is made replaceable. Each interface
// has a slot: the backend in use, which is its Linux backend unless a test has
// put another in place for a scope. A stand-in that changes only some calls
// derives from CForwarder and passes the rest on.
//
// An interface I takes part by naming its default once, beside its declaration:
//   template <> inline constexpr BackendGetter<I> kDefaultBackend<I> = &LinuxIBackend;
// and then Backend<I>() is the one in use, CScopedBackend<I> installs another.

#include <atomic>
#include <cerrno>
#include <cstdint>

namespace platform
{

template <class Interface> using BackendGetter = Interface& (*)();
// The backend used while no other is installed; an interface that names none
// does not link.
template <class Interface> extern const BackendGetter<Interface> kDefaultBackend;

namespace detail
{
template <class Interface> std::atomic<Interface*>& InstalledBackend()
{
    static std::atomic<Interface*> pInstalled{nullptr};
    return pInstalled;
}
template <class Interface> std::atomic<std::uint64_t>& Installations()
{
    static std::atomic<std::uint64_t> nInstallations{0};
    return nInstallations;
}
} // namespace detail

// The backend in use.
template <class Interface> Interface& Backend()
{
    Interface* p = detail::InstalledBackend<Interface>().load();
    return p ? *p : kDefaultBackend<Interface>();
}

// Changes whenever a backend is put in place or taken away, so that what is
// kept from an earlier answer (the volume table) knows to ask again.
template <class Interface> std::uint64_t BackendInstallations()
{
    return detail::Installations<Interface>().load();
}

// Puts a backend in place for as long as the scope lives, then puts back the
// one that was there before, so stand-ins nest: a counting wrapper over a
// test's memory device leaves the memory device in place when it ends.
template <class Interface> class CScopedBackend
{
public:
    explicit CScopedBackend(Interface& backend)
        : m_pBefore(detail::InstalledBackend<Interface>().exchange(&backend))
    {
        ++detail::Installations<Interface>();
    }
    ~CScopedBackend()
    {
        detail::InstalledBackend<Interface>().store(m_pBefore);
        ++detail::Installations<Interface>();
    }
    CScopedBackend(const CScopedBackend&) = delete;
    CScopedBackend& operator=(const CScopedBackend&) = delete;

private:
    Interface* const m_pBefore;
};

// The base of a stand-in: it holds the backend it passes calls to (by default
// the one in place when it was made).
template <class Interface> class CForwarder : public Interface
{
public:
    explicit CForwarder(Interface& inner = Backend<Interface>()) : m_inner(inner) {}

protected:
    Interface& Inner() const { return m_inner; }

private:
    Interface& m_inner;
};

// What a backend's call answers when it fails: the error in *pErr (when
// asked) and in errno, as the system call it stands for leaves it.
template <class T> T Failed(int nErr, int* pErr, T invalid)
{
    if (pErr)
        *pErr = nErr;
    errno = nErr;
    return invalid;
}

} // namespace platform
