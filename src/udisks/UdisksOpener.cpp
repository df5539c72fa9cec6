// SPDX-License-Identifier: GPL-3.0-or-later
#include "udisks/UdisksOpener.h"

#include <cstdlib>
#include <fcntl.h>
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

// The connection to the system bus, made on first use from any thread, and
// made afresh should the bus's address have changed (a test moves between
// buses of its own).
QDBusConnection SystemBus()
{
    static std::mutex mutex;
    static QString strAddress;
    static bool bMade = false;
    const char* pszAddress = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const QString strNow = pszAddress ? QString::fromLocal8Bit(pszAddress) : QString();
    const std::lock_guard<std::mutex> lock(mutex);
    const QString strName = "ostrevane-raw " + strNow;
    if (!bMade || strNow != strAddress)
    {
        if (strNow.isEmpty())
            QDBusConnection::connectToBus(QDBusConnection::SystemBus, strName);
        else
            QDBusConnection::connectToBus(strNow, strName);
        strAddress = strNow;
        bMade = true;
    }
    return QDBusConnection(strName);
}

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

// The call, waited for until its answer, the deadline or the run's stop.
CAnswer Call(const QDBusMessage& call, const COpenerSettings& settings,
             const platform::RawOpenPolicy& policy, bool bAsks)
{
    const std::chrono::milliseconds timeout =
        bAsks ? settings.answerTimeout : settings.quickTimeout;
    QDBusPendingCall pending = SystemBus().asyncCall(call, static_cast<int>(timeout.count()));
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
    const char* pszAddress = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (!BusMayListen(pszAddress ? QString::fromLocal8Bit(pszAddress) : QString()) ||
        !SystemBus().isConnected())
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
    const CAnswer resolved = Call(resolve, m_settings, policy, false);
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
    // alone ("r"), never part of the flags.
    const bool bAsk = policy.bMayAsk && m_settings.canAsk &&
                      m_settings.canAsk(SystemBus().baseService().toStdString());
    QDBusMessage open = QDBusMessage::createMethodCall(kService, strObject, kBlock, "OpenDevice");
    QVariantMap options = AuthOptions(bAsk);
    options["flags"] = static_cast<int>(O_DIRECT | O_CLOEXEC);
    open << QString("r") << options;
    CAnswer opened = Call(open, m_settings, policy, bAsk);
    if (!opened.bStopped && UnknownMethod(opened.reply))
    {
        // The older form: read-only, O_DIRECT among its flags. Its "writable"
        // option is never given.
        QDBusMessage older =
            QDBusMessage::createMethodCall(kService, strObject, kBlock, "OpenForBenchmark");
        older << AuthOptions(bAsk);
        opened = Call(older, m_settings, policy, bAsk);
    }
    if (opened.bStopped)
    {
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
