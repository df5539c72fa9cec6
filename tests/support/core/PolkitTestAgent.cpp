// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/core/PolkitTestAgent.h"

#include <algorithm>
#include <cstdlib>
#include <grp.h>
#include <mutex>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVirtualObject>

namespace testsupport
{

constexpr char kAgentPath[] = "/org/ostrevane/TestAgent";
constexpr char kCancelled[] = "org.freedesktop.PolicyKit1.Error.Cancelled";

// Shared by the agent and its bus object, which handles calls on another thread. The mutex covers
// user and queue; the counters are atomic, so they can be read without it.
struct CPolkitTestAgent::CState
{
    struct CPrompt
    {
        QString strCookie;
        // Kept because the late reply has to be made from the very call it answers.
        QDBusMessage message;
    };
    std::mutex mutex;
    EUser user = EUser::Dismisses;
    std::atomic<int> nPrompts{0};
    std::atomic<int> nWithdrawn{0};
    std::vector<CPrompt> queue; // the first stands, the others wait behind it
    QString strConnection;

    // While the user dismisses prompts, answers the standing one and each
    // behind it. Called with the mutex held.
    void Serve()
    {
        const QDBusConnection bus(strConnection);
        // Under Waits this does nothing and the queue keeps growing. Under Dismisses it empties
        // the queue, oldest prompt first.
        while (user == EUser::Dismisses && !queue.empty())
        {
            bus.send(queue.front().message.createErrorReply(kCancelled, "dismissed by the user"));
            queue.erase(queue.begin());
        }
    }
};

namespace
{

// The agent's object: its two methods, answered on the connection's own thread.
class CAgentObject final : public QDBusVirtualObject
{
public:
    explicit CAgentObject(std::shared_ptr<CPolkitTestAgent::CState> pState)
        : m_pState(std::move(pState))
    {
    }
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // BeginAuthentication(action, message, icon, details, cookie, identities);
        // CancelAuthentication(cookie).
        const QList<QVariant> args = message.arguments();
        // The cookie is the fifth argument, args[4], hence the size check before it is read.
        if (message.member() == "BeginAuthentication" && args.size() >= 5)
        {
            ++m_pState->nPrompts;
            // Tells Qt not to reply when this handler returns. The reply is sent later, by Serve
            // or by a CancelAuthentication with the same cookie.
            message.setDelayedReply(true);
            const std::lock_guard<std::mutex> lock(m_pState->mutex);
            m_pState->queue.push_back({args[4].toString(), message});
            m_pState->Serve();
            return true;
        }
        if (message.member() == "CancelAuthentication" && !args.isEmpty())
        {
            {
                // The inner block frees the mutex before the cancel call itself is acknowledged.
                const std::lock_guard<std::mutex> lock(m_pState->mutex);
                auto& queue = m_pState->queue;
                // A cookie that is not queued, such as one already dismissed, changes nothing and
                // is not counted, but the cancel call still gets its reply.
                for (auto it = queue.begin(); it != queue.end(); ++it)
                    if (it->strCookie == args[0].toString())
                    {
                        ++m_pState->nWithdrawn;
                        connection.send(it->message.createErrorReply(kCancelled, "withdrawn"));
                        // Erasing invalidates the iterator, so the loop must be left at once.
                        queue.erase(it);
                        break;
                    }
                m_pState->Serve();
            }
            connection.send(message.createReply());
            return true;
        }
        // Leaves the call unhandled, and Qt then sends the caller an error.
        return false;
    }

private:
    std::shared_ptr<CPolkitTestAgent::CState> m_pState;
};

QDBusMessage AgentCall(const char* pszMethod)
{
    return QDBusMessage::createMethodCall("org.freedesktop.PolicyKit1",
                                          "/org/freedesktop/PolicyKit1/Authority",
                                          "org.freedesktop.PolicyKit1.Authority", pszMethod);
}

// This process as polkit names it: ("unix-process", {pid, start-time}).
QVariant ThisProcess()
{
    QDBusArgument subject;
    // The structure makes the kind and its details one D-Bus argument; streamed without it they
    // would be two.
    subject.beginStructure();
    QVariantMap details;
    details["pid"] = QVariant::fromValue<quint32>(static_cast<quint32>(::getpid()));
    details["start-time"] = QVariant::fromValue<quint64>(0); // polkitd looks it up
    subject << QStringLiteral("unix-process") << details;
    subject.endStructure();
    return QVariant::fromValue(subject);
}

} // namespace

// The order matters: state first, then the exported object, then the registration, since polkit
// may call the object as soon as it knows the agent. A step that fails leaves its reason in
// m_strError and ends the construction.
CPolkitTestAgent::CPolkitTestAgent(const std::string& strBusAddress, EUser user)
    : m_strConnection("ostrevane-test-agent " + strBusAddress),
      m_pState(std::make_shared<CState>())
{
    // No lock is needed yet, as no other thread can reach the state before the object is exported.
    m_pState->user = user;
    m_pState->strConnection = QString::fromStdString(m_strConnection);
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(strBusAddress),
                                                        QString::fromStdString(m_strConnection));
    if (!bus.isConnected())
    {
        m_strError = "no connection to " + strBusAddress;
        return;
    }
    auto pObject = std::make_unique<CAgentObject>(m_pState);
    const bool bExported = bus.registerVirtualObject(kAgentPath, pObject.get());
    // The bus holds only a plain pointer, so the agent keeps the object alive until its destructor
    // has unregistered it.
    m_pObject = std::move(pObject);
    if (!bExported)
    {
        m_strError = "cannot export the agent's object";
        return;
    }
    QDBusMessage call = AgentCall("RegisterAuthenticationAgent");
    call << ThisProcess() << QStringLiteral("C") << QStringLiteral("/org/ostrevane/TestAgent");
    const QDBusMessage reply = bus.call(call);
    if (reply.type() == QDBusMessage::ErrorMessage)
        m_strError = reply.errorMessage().toStdString();
}

CPolkitTestAgent::~CPolkitTestAgent()
{
    QDBusConnection bus(QString::fromStdString(m_strConnection));
    // An error means that polkit never accepted the agent, so there is nothing to take back there.
    if (m_strError.empty())
    {
        QDBusMessage call = AgentCall("UnregisterAuthenticationAgent");
        call << ThisProcess() << QStringLiteral("/org/ostrevane/TestAgent");
        bus.call(call);
    }
    // Must come before m_pObject is destroyed, which happens after this body, or the bus could
    // call a dead object.
    bus.unregisterObject(kAgentPath);
    QDBusConnection::disconnectFromBus(QString::fromStdString(m_strConnection));
}

int CPolkitTestAgent::Prompts() const
{
    return m_pState->nPrompts.load();
}

int CPolkitTestAgent::Withdrawn() const
{
    return m_pState->nWithdrawn.load();
}

int CPolkitTestAgent::Standing() const
{
    // Unlike the two counters, the queue is a plain vector that the connection's thread changes,
    // so its size is read under the lock.
    const std::lock_guard<std::mutex> lock(m_pState->mutex);
    return static_cast<int>(m_pState->queue.size());
}

void CPolkitTestAgent::SetUser(EUser user)
{
    const std::lock_guard<std::mutex> lock(m_pState->mutex);
    m_pState->user = user;
    // A change to Dismisses answers all queued prompts before this returns; a change to Waits only
    // affects prompts still to come.
    m_pState->Serve();
}

// Groups go first, then the group id, then the user id: once the effective user is no longer root,
// the other two calls would be refused. If a step fails the later ones are skipped and Acting() is
// false. The destructor restores everything in either case.
CActAsNobody::CActAsNobody()
{
    const gid_t nGroup = 65534;
    const uid_t nUser = 65534;
    // Asked with size 0, getgroups only returns the count; a failure (-1) is taken as no groups.
    // The second call fills the list and trims it to what was really returned.
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
    groups.resize(static_cast<std::size_t>(std::max(::getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
    m_groups.assign(groups.begin(), groups.end());
    // The saved ids stay root's, so the way back is open.
    m_bActing = ::setgroups(0, nullptr) == 0 && ::setresgid(nGroup, nGroup, 0) == 0 &&
                ::setresuid(nUser, nUser, 0) == 0;
    // polkitd reads this process's /proc entries as it would a user's.
    ::prctl(PR_SET_DUMPABLE, 1);
}

// The user id comes back first, because being root again is what permits the group calls. If any
// step fails the process is aborted, since later tests would otherwise run under the wrong
// identity.
CActAsNobody::~CActAsNobody()
{
    const std::vector<gid_t> groups(m_groups.begin(), m_groups.end());
    if (::setresuid(0, 0, 0) != 0 || ::setresgid(0, 0, 0) != 0 ||
        ::setgroups(groups.size(), groups.data()) != 0)
        std::abort();
    ::prctl(PR_SET_DUMPABLE, 1);
}

} // namespace testsupport
