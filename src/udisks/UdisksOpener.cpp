// SPDX-License-Identifier: GPL-3.0-or-later
#include "udisks/UdisksOpener.h"

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusPendingCall>
#include <QtDBus/QDBusUnixFileDescriptor>
#include <QtDBus/QDBusArgument>

namespace udisks
{
namespace
{

constexpr char kService[] = "org.freedesktop.UDisks2";
constexpr char kManagerPath[] = "/org/freedesktop/UDisks2/Manager";
constexpr char kManager[] = "org.freedesktop.UDisks2.Manager";
constexpr char kBlock[] = "org.freedesktop.UDisks2.Block";
constexpr char kBlockPrefix[] = "/org/freedesktop/UDisks2/block_devices/";

using platform::OpenRefusal;
using platform::OpenRefusalInfo;

// Whether a system bus may be listening: a socket path the address names (the
// standard one when none is set) must exist. Most machines without a desktop
// have no bus at all, and then no connection is even tried.
bool BusMayListen(const QString& strAddress)
{
    const QString strPath = strAddress.isEmpty()
                                ? QStringLiteral("/run/dbus/system_bus_socket")
                                : strAddress.startsWith(QLatin1String("unix:path="))
                                      ? strAddress.mid(10).section(',', 0, 0)
                                      : QString();
    return strPath.isEmpty() || ::access(strPath.toLocal8Bit().constData(), F_OK) == 0;
}

// The address the opener uses: its own setting, else the environment's.
QString BusAddress(const COpenerSettings& settings)
{
    if (!settings.strBusAddress.empty())
        return QString::fromStdString(settings.strBusAddress);
    const char* pszAddress = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    return pszAddress ? QString::fromLocal8Bit(pszAddress) : QString();
}

QDBusConnection Connect(const QString& strAddress, const QString& strName)
{
    return strAddress.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, strName)
                                : QDBusConnection::connectToBus(strAddress, strName);
}

// The connection of the calls that ask nobody, one per bus address, made on
// first use from any thread, and made afresh once it has lost the bus (the
// bus was restarted).
QDBusConnection SharedBus(const QString& strAddress)
{
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock(mutex);
    const QString strName = "ostrevane-raw " + strAddress;
    QDBusConnection bus = Connect(strAddress, strName);
    if (bus.isConnected())
        return bus;
    QDBusConnection::disconnectFromBus(strName);
    return Connect(strAddress, strName);
}

// The connection of one call that may prompt, closed when the object goes.
// polkit's session for the call belongs to this connection's name: closing
// it withdraws the prompt, whether or not the call has been answered.
class COwnConnection
{
public:
    explicit COwnConnection(const QString& strAddress)
        : m_strName(QStringLiteral("ostrevane-raw-ask %1").arg(s_nNext.fetch_add(1)))
    {
        Connect(strAddress, m_strName);
    }
    ~COwnConnection() { QDBusConnection::disconnectFromBus(m_strName); }
    COwnConnection(const COwnConnection&) = delete;
    COwnConnection& operator=(const COwnConnection&) = delete;
    QDBusConnection Bus() const { return QDBusConnection(m_strName); }

private:
    static inline std::atomic<unsigned> s_nNext{0};
    QString m_strName;
};

OpenRefusalInfo RefusalOf(const QDBusMessage& error)
{
    const QString strName = error.errorName();
    if (strName == "org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain")
        return {OpenRefusal::NeedsAuthorization, {}};
    if (strName == "org.freedesktop.UDisks2.Error.NotAuthorizedDismissed")
        return {OpenRefusal::Dismissed, {}};
    if (strName == "org.freedesktop.UDisks2.Error.NotAuthorized")
        return {OpenRefusal::Refused, {}};
    if (strName == "org.freedesktop.DBus.Error.ServiceUnknown" ||
        strName == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
        strName == "org.freedesktop.DBus.Error.NoReply" ||
        strName == "org.freedesktop.DBus.Error.Disconnected")
        return {OpenRefusal::NoService, {}};
    const QString strText = error.errorMessage().isEmpty() ? strName : error.errorMessage();
    return {OpenRefusal::ServiceError, strText.toStdString()};
}

bool UnknownMethod(const QDBusMessage& reply)
{
    return reply.type() == QDBusMessage::ErrorMessage &&
           reply.errorName() == "org.freedesktop.DBus.Error.UnknownMethod";
}

struct CAnswer
{
    QDBusMessage reply;
    bool bStopped = false;
};

// The call, waited for until its answer, the deadline or the run's stop. On
// the stop the call is dropped here; the caller closes its connection.
CAnswer Call(const QDBusConnection& bus, const QDBusMessage& call,
             const COpenerSettings& settings, const platform::RawOpenPolicy& policy, bool bAsks)
{
    const std::chrono::milliseconds timeout =
        bAsks ? settings.answerTimeout : settings.quickTimeout;
    QDBusPendingCall pending = bus.asyncCall(call, static_cast<int>(timeout.count()));
    while (!pending.isFinished())
    {
        if (policy.stop && policy.stop())
            return {{}, true};
        std::this_thread::sleep_for(settings.pollInterval);
    }
    return {pending.reply(), false};
}

QVariantMap AuthOptions(bool bAsk)
{
    QVariantMap options;
    options["auth.no_user_interaction"] = !bAsk;
    return options;
}

} // namespace

CUdisksOpener::CUdisksOpener(COpenerSettings settings) : m_settings(std::move(settings)) {}

platform::Handle CUdisksOpener::OpenForReading(const std::string& strBlockDevice,
                                               const platform::RawOpenPolicy& policy,
                                               OpenRefusalInfo* pWhy)
{
    const QString strAddress = BusAddress(m_settings);
    if (!BusMayListen(strAddress) || !SharedBus(strAddress).isConnected())
    {
        *pWhy = {OpenRefusal::NoService, {}};
        return platform::kInvalidHandle;
    }

    // The block object of the device.
    QDBusMessage resolve = QDBusMessage::createMethodCall(kService, kManagerPath, kManager,
                                                          "ResolveDevice");
    QVariantMap lookup;
    lookup["path"] = QString::fromStdString(strBlockDevice);
    resolve << lookup << AuthOptions(false);
    const CAnswer resolved = Call(SharedBus(strAddress), resolve, m_settings, policy, false);
    if (resolved.bStopped)
    {
        *pWhy = {OpenRefusal::Cancelled, {}};
        return platform::kInvalidHandle;
    }
    QString strObject;
    if (UnknownMethod(resolved.reply)) // before udisks 2.7.3: the object is named after the device
        strObject = kBlockPrefix + QString::fromStdString(strBlockDevice).section('/', -1);
    else if (resolved.reply.type() == QDBusMessage::ErrorMessage)
    {
        *pWhy = RefusalOf(resolved.reply);
        return platform::kInvalidHandle;
    }
    else
    {
        const QList<QVariant> args = resolved.reply.arguments();
        QList<QDBusObjectPath> objects;
        if (!args.isEmpty())
            args.first().value<QDBusArgument>() >> objects;
        if (objects.isEmpty())
        {
            *pWhy = {OpenRefusal::ServiceError, "it does not manage the device"};
            return platform::kInvalidHandle;
        }
        strObject = objects.first().path();
    }

    // Read-only, and O_DIRECT from the start; the access mode is the mode's
    // alone ("r"), never part of the flags. An open that may prompt calls on
    // a connection of its own, which goes when this function returns: after
    // a stop that withdraws the prompt (see the header).
    std::unique_ptr<COwnConnection> pOwn;
    if (policy.bMayAsk && m_settings.canAsk)
        pOwn = std::make_unique<COwnConnection>(strAddress);
    const QDBusConnection bus = pOwn ? pOwn->Bus() : SharedBus(strAddress);
    const bool bAsk = pOwn && bus.isConnected() &&
                      m_settings.canAsk(bus.baseService().toStdString());
    QDBusMessage open = QDBusMessage::createMethodCall(kService, strObject, kBlock, "OpenDevice");
    QVariantMap options = AuthOptions(bAsk);
    options["flags"] = static_cast<int>(O_DIRECT | O_CLOEXEC);
    open << QString("r") << options;
    CAnswer opened = Call(bus, open, m_settings, policy, bAsk);
    if (!opened.bStopped && UnknownMethod(opened.reply))
    {
        // The older form: read-only, O_DIRECT among its flags. Its "writable"
        // option is never given.
        QDBusMessage older =
            QDBusMessage::createMethodCall(kService, strObject, kBlock, "OpenForBenchmark");
        older << AuthOptions(bAsk);
        opened = Call(bus, older, m_settings, policy, bAsk);
    }
    if (opened.bStopped)
    {
        pOwn.reset(); // the request withdrawn
        if (bAsk && m_settings.withdrawn)
            m_settings.withdrawn();
        *pWhy = {OpenRefusal::Cancelled, {}};
        return platform::kInvalidHandle;
    }
    if (opened.reply.type() == QDBusMessage::ErrorMessage)
    {
        *pWhy = RefusalOf(opened.reply);
        return platform::kInvalidHandle;
    }
    const QList<QVariant> args = opened.reply.arguments();
    const QDBusUnixFileDescriptor fd =
        args.isEmpty() ? QDBusUnixFileDescriptor() : args.first().value<QDBusUnixFileDescriptor>();
    // The message owns its descriptor; ours is a copy of it.
    const int h = fd.isValid() ? ::fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 3) : -1;
    if (h < 0)
    {
        *pWhy = {OpenRefusal::ServiceError, "its answer carried no descriptor"};
        return platform::kInvalidHandle;
    }
    return h;
}

void InstallUdisksOpener(COpenerSettings settings)
{
    static CUdisksOpener* pOpener = nullptr; // lives to the end of the process
    if (pOpener)
        return;
    pOpener = new CUdisksOpener(std::move(settings));
    platform::InstallRawOpenFallback(pOpener);
}

} // namespace udisks
