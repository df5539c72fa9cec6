// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The History view: the recorded runs with the filters of 'ulvo history',
// the comparison of two of them, the HTML report, and the setting of where
// (and whether) the window records its runs. Opened from the History button
// at the right of the menu bar, or Ctrl+H.

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

class CHistoryDialog : public QDialog
{
    Q_OBJECT
public:
    explicit CHistoryDialog(QWidget* pParent = nullptr);

    // How the written report is shown: the desktop's browser, unless a test
    // puts its own here.
    static std::function<void(const QString& strFile)>& OpenReport();

    QTreeWidget* Runs() const { return m_pRuns; }
    // The text of the last comparison, for the tests.
    const QString& LastComparison() const { return m_strComparison; }

public slots:
    void Refresh();
    void CompareSelected();
    void WriteReport();
    void ApplyStore();

private:
    void UpdateButtons();

    QLineEdit* m_pHost;
    QLineEdit* m_pDrive;
    QComboBox* m_pTest;
    QLineEdit* m_pSince;
    QLineEdit* m_pUntil;
    QTreeWidget* m_pRuns;
    QLabel* m_pStatus;
    QPushButton* m_pCompare;
    QPushButton* m_pReport;
    QLineEdit* m_pStorePath;
    QCheckBox* m_pRecord;
    QString m_strComparison;
};
