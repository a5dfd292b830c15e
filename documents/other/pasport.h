// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/windows/gtddocument.h"
#include "documents/documents_global.h"

#include <QtCore/QHash>

class QButtonGroup;
class QGroupBox;
class QLabel;
class TDataSource;

// "Паспорт сделки" (window kind 42): the one deal passport of the current
// declaration, its labels and fields laid out by the passport type (export,
// import, barter), printed for the types 1 to 3 and unloaded into
// "Pasport.Dbf" or "Bart_pc.Dbf" of the customs workstation's unload set.
// Main thread only.
class DOCUMENTS_EXPORT TfmPasport : public TfmGtdDocument
{
    Q_OBJECT
public:
    TfmPasport(QWidget *owner, IUnknown *context);
    ~TfmPasport() override;

    QString DocumentName() override;
    // The field-settings type by PASP_TYPE: 2030 export, 2032 barter, 2031 any other.
    int GetDocumentType() override;
    void UpdateContextMenu(QMenu *popup, QWidget *control, TField *field) override;
    void SelectDictValue(QWidget *control, TField *field) override;
    // The two-column lists of the Russian party, the foreign partner and the contract.
    void SelectPhrase(QWidget *control, TField *field) override;
    void AppendToPhrases(QWidget *control, TField *field) override;

    // Labels, groups and rows of the passport's type.
    void LayoutByType();
    void DeleteClick();
    void PrintClick();
    // The passport alone into the chosen folder, or the whole declaration.
    void UnloadClick();
    void SetPassportType(int type);

    QLabel *Label(const QString &name) const { return m_labels.value(name); }
    QGroupBox *Group(const QString &name) const { return m_groups.value(name); }
    QWidget *Control(const QString &name) const { return m_controls.value(name.toUpper()); }

protected:
    void ControlReplaced(QWidget *replaced, QWidget *replacement) override
    {
        ReplaceKeptControl(m_controls, replaced, replacement);
    }
    void showEvent(QShowEvent *event) override;

private:
    TDataSource *m_source = nullptr;
    QButtonGroup *m_type = nullptr;
    QHash<QString, QLabel *> m_labels;
    QHash<QString, QGroupBox *> m_groups;
    QHash<QString, QWidget *> m_controls;
    bool m_layingOut = false;
};

// Registers TfmPasport for window kind 42.
DOCUMENTS_EXPORT void InstallPasportWindow();
