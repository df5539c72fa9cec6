// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading back what the program printed to a PDF file, with poppler's tools.

#include <QString>
#include <QStringList>

namespace testsupport
{
// The standard output of a tool (waits up to 30 s).
QString RunTool(const QString& strTool, const QStringList& args);
// The PDF's text with its layout (pdftotext -layout); pages end in a form feed.
QString PdfText(const QString& strPdf);
} // namespace testsupport
