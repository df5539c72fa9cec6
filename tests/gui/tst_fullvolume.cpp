// SPDX-License-Identifier: GPL-3.0-or-later
// Save As and Print to PDF onto a volume that is full or fills up during the
// write: the old file stays as it was, no new file is left, and the operator
// is told the file and the system's reason.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTest>
#include <unistd.h>

#include "gui/MainFrame.h"
#include "gui/QuorvelView.h"
#include "gui/SharedState.h"
#include "res/ResourceIds.h"
#include "support/core/FullVolume.h"
#include "support/core/LoopVolume.h"
#include "support/core/TempTree.h"
#include "support/gui/PromptHooks.h"
#include "support/gui/SharedStateReset.h"
#include "support/gui/WindowCheck.h"

using namespace testsupport;

namespace
{
// Appends whole lines until the text holds at least nBytes, so it overshoots by less than one line
// and is empty for 0. Asked for 5000 it makes 171 lines, 5022 bytes. A shorter text is a prefix of
// a longer one.
std::string NumberedLog(std::size_t nBytes)
{
    std::string log;
    for (int i = 1; log.size() < nBytes; ++i)
        log += "-> line " + std::to_string(i) + " of the event log\r\n";
    return log;
}

QByteArray Checksum(const std::string& strPath)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(ReadWholeFile(strPath)),
                                    QCryptographicHash::Sha256);
}

// Hidden and system entries count too, so a temporary file with a leading dot would show up.
// Sorting by name lets two lists be compared whatever order the file system returns.
QStringList Entries(const std::string& strFolder)
{
    return QDir(QString::fromStdString(strFolder))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                   QDir::Name);
}
} // namespace

class TestFullVolume : public QObject
{
    Q_OBJECT

private slots:
    void init() { testsupport::ResetSharedState(); }

    void cleanup() { testsupport::VerifyNoWindowLeft(); }

    void failedWriteKeepsTheOldFileAndSaysWhy_data()
    {
        QTest::addColumn<int>("nCommand");
        QTest::addColumn<QString>("strName");
        QTest::addColumn<int>("nOldBytes"); // 0: no file there before
        QTest::addColumn<int>("nRoomKb");   // room left on the volume
        QTest::addColumn<int>("nLogBytes");
        QTest::addColumn<QString>("strBox"); // %1 the file, %2 the reason

        // The test fills both places, so each row carries only the template for its command.
        const QString strSaved = QStringLiteral("The event log could not be saved to %1.\n%2");
        const QString strPrinted = QStringLiteral("The event log could not be printed to %1.\n%2");
        QTest::newRow("save over an old log, volume full")
            << int(res::ID_SAVE_AS) << QStringLiteral("keep.log") << 5000 << 0 << 5000 << strSaved;
        QTest::newRow("save as a new file, volume full")
            << int(res::ID_SAVE_AS) << QStringLiteral("new.log") << 0 << 0 << 5000 << strSaved;
        // Room for the first 8 KB of the log: the write stops there.
        QTest::newRow("save over an old log, volume fills during the write")
            << int(res::ID_SAVE_AS) << QStringLiteral("keep.log") << 5000 << 8 << 12000 << strSaved;
        QTest::newRow("print over an old PDF, volume full")
            << int(res::ID_PRINT_EVENT_LOG) << QStringLiteral("keep.pdf") << 5000 << 0 << 5000
            << strPrinted;
        QTest::newRow("print to a new PDF, volume full")
            << int(res::ID_PRINT_EVENT_LOG) << QStringLiteral("new.pdf") << 0 << 0 << 5000
            << strPrinted;
    }

    void failedWriteKeepsTheOldFileAndSaysWhy()
    {
        QFETCH(int, nCommand);
        QFETCH(QString, strName);
        QFETCH(int, nOldBytes);
        QFETCH(int, nRoomKb);
        QFETCH(int, nLogBytes);
        QFETCH(QString, strBox);
        // Ends the current row as skipped, before any volume is set up.
        QSKIP_UNLESS_LOOP_DEVICES();

        LoopOptions o;
        o.nSizeBytes = 16ull << 20;
        // With nodelalloc, ext4 allocates blocks at the write call instead of at writeback, so the
        // write itself meets the lack of room.
        o.strMountOptions = "nodelalloc";
        CLoopVolume volume(o);
        QVERIFY2(volume.Valid(), volume.Error().c_str());
        const std::string strPath = volume.MountPoint() + "/" + strName.toStdString();
        // The old file must exist before the volume is filled. The braces close the stream, which
        // flushes the bytes to the file before FillVolume runs.
        if (nOldBytes > 0)
        {
            std::ofstream out(strPath, std::ios::binary);
            // Cut to the exact length, 5022 to 5000, because the size is compared with nOldBytes
            // at the end.
            out << NumberedLog(static_cast<std::size_t>(nOldBytes)).substr(0, nOldBytes);
        }
        std::string strError;
        // The room is given in KB and passed in bytes: 8 becomes 8192, less than the 12000-byte
        // log of that row, and 0 leaves none.
        QVERIFY2(FillVolume(volume.MountPoint(), std::uint64_t(nRoomKb) << 10, &strError),
                 strError.c_str());
        // Both are taken after the fill, so whatever it put on the volume belongs to the expected
        // state. The sum is used only when there was an old file.
        const QByteArray oldSum = Checksum(strPath);
        const QStringList entries = Entries(volume.MountPoint());

        CMainFrame frame;
        frame.View()->m_bWizardStarted = true;
        // Both dialogs are prepared with the same target for every row. The command decides which
        // one opens, and the sum of the two counts must be 1.
        CSaveDialogStub saveDialog;
        CPrintDialogStub printDialog;
        CMessageBoxRecorder boxes;
        const QString strTarget = QString::fromStdString(strPath);
        saveDialog.QueueFileName(strTarget);
        printDialog.SetPdfPath(strTarget);
        g_strEventLog = NumberedLog(static_cast<std::size_t>(nLogBytes));
        frame.Command(nCommand)->trigger();

        QCOMPARE(saveDialog.Shown() + printDialog.Shown(), 1);
        // Comparing the whole list also proves there was exactly one box, which the two lookups of
        // Boxes()[0] below rely on.
        QCOMPARE(boxes.Texts(),
                 QStringList{strBox.arg(strTarget, QString::fromLocal8Bit(std::strerror(ENOSPC)))});
        QCOMPARE(boxes.Boxes()[0].strCaption, QStringLiteral("Ulvo"));
        QCOMPARE(boxes.Boxes()[0].nType, unsigned(ui::kMbIconExclamation));
        if (nOldBytes > 0)
        {
            // The old text is a prefix of the new log, so a complete overwrite would show as a
            // longer file: 5022 bytes, not 5000.
            QCOMPARE(QFileInfo(strTarget).size(), qint64(nOldBytes));
            QCOMPARE(Checksum(strPath), oldSum);
        }
        else
            QVERIFY2(!QFileInfo::exists(strTarget), "a new file was left behind");
        // Nothing half-written is left beside it.
        QCOMPARE(Entries(volume.MountPoint()), entries);
    }
};

QTEST_MAIN(TestFullVolume)
#include "tst_fullvolume.moc"
