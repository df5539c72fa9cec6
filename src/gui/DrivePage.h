// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Step 2: the drive tree. Every arrival rebuilds the catalogue and the tree;
// the check box adds mapped network drives from the same catalogue.

#include <cstdint>
#include <memory>
#include <vector>

#include "gui/DriveTree.h"
#include "gui/PropertyPage.h"

class QCheckBox;
class QTreeView;

// 1 while a drive item of the current tree is selected, otherwise 0.
extern std::int32_t g_bDriveSelected;

class CperfPage2 : public CPropertyPage
{
    Q_OBJECT
public:
    explicit CperfPage2(QWidget* pParent = nullptr);
    ~CperfPage2() override;

    void OnInitDialog() override;
    bool OnSetActive() override;
    long OnWizardNext() override;

    void FillDriveTree();
    void OnSelChangedDriveTree();
    void OnNetworkDrivesClicked();
    void OnReScan() {}

    CDriveTree* DriveTree() const { return m_pDriveTree.get(); }

    QTreeView* m_tree = nullptr;
    bool m_bEnumerated = false;
    CImageList m_imageList;
    std::unique_ptr<CDriveTree> m_pDriveTree;

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    QCheckBox* NetworkBox() const;
    void KeepCaretOnSelection();
    bool m_bInitialised = false;
    bool m_bFilling = false;
    bool m_bWaitCancelled = false; // Cancel came while the last fill waited for a share
    // Network drives of the last enumeration whose open did not answer.
    std::vector<char> m_unanswered;
};
