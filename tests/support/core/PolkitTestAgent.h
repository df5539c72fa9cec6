// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A polkit authentication agent for tests, registered for this process on a
// stack's bus (support/core/UdisksStack.h): it plays the user at the prompt,
// who dismisses it, or leaves it standing until polkit withdraws it. Like a
// desktop's agent it shows one prompt at a time: one that comes while
// another stands waits behind it.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class QObject;

namespace testsupport
{

class CPolkitTestAgent
{
public:
    enum class EUser
    {
        Dismisses, // answers every prompt with a dismissal
        Waits,     // never answers; the prompt stands until polkit cancels it
    };
    // strBusAddress: the stack's bus ("unix:path=..."). Registers at once.
    CPolkitTestAgent(const std::string& strBusAddress, EUser user);
    ~CPolkitTestAgent();
    CPolkitTestAgent(const CPolkitTestAgent&) = delete;
    CPolkitTestAgent& operator=(const CPolkitTestAgent&) = delete;

    // Empty when registered; otherwise polkit's answer.
    const std::string& Error() const { return m_strError; }
    // Prompts polkit has asked for so far.
    int Prompts() const;
    // Prompts polkit has withdrawn (its CancelAuthentication) so far.
    int Withdrawn() const;
    // Prompts standing or waiting behind the one that stands.
    int Standing() const;
    // The user from now on; a standing prompt is answered as that user would.
    void SetUser(EUser user);

    struct CState;

private:
    std::string m_strError;
    std::string m_strConnection;
    std::shared_ptr<CState> m_pState;
    std::unique_ptr<QObject> m_pObject; // the agent's object on the bus
};

// This process as nobody towards the system (user and group 65534, no
// supplementary groups) while the object lives; root again afterwards. Every
// thread of the process changes with it.
class CActAsNobody
{
public:
    CActAsNobody();
    ~CActAsNobody();
    CActAsNobody(const CActAsNobody&) = delete;
    CActAsNobody& operator=(const CActAsNobody&) = delete;
    bool Acting() const { return m_bActing; }

private:
    bool m_bActing = false;
    std::vector<unsigned> m_groups; // root's supplementary groups, given back
};

} // namespace testsupport
