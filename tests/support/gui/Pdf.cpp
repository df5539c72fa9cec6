// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/gui/Pdf.h"

#include <QProcess>

namespace testsupport
{

QString RunTool(const QString& strTool, const QStringList& args)
{
    QProcess p;
    p.start(strTool, args);
    p.waitForFinished(30000);
    // Stays empty when the tool could not be started, so a caller sees no text rather than an
    // error.
    return QString::fromUtf8(p.readAllStandardOutput());
}

QString PdfText(const QString& strPdf)
{
    // The closing "-" sends the text to standard output, the stream RunTool returns.
    return RunTool(QStringLiteral("pdftotext"),
                   {QStringLiteral("-layout"), strPdf, QStringLiteral("-")});
}

} // namespace testsupport
