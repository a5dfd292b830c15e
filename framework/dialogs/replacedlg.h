// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/forms/udform.h"
#include "framework/framework_global.h"

class QComboBox;
class QGroupBox;
class TBitCheckBox;
class TDataSet;
class TField;

// The dialog of the replace and delete commands: "FindEdit", "ReplaceEdit"
// (replace mode only), "cbField" on "pnField" (only with a current field),
// "btnOk", "btnCancel". The combo histories (at most 20 entries) are kept in
// Data3.ini under the dialog's section and stored only when closed with OK.
class FRAMEWORK_EXPORT TfmReplace : public TDForm
{
    Q_OBJECT

public:
    enum TMode { ReplaceMode = 0, DeleteMode = 1 };

    TfmReplace(int mode, bool withField, QWidget *parent = nullptr);

    int Mode() const { return m_mode; }
    QComboBox *FindEdit() const { return m_findEdit; }
    QComboBox *ReplaceEdit() const { return m_replaceEdit; }
    TBitCheckBox *FieldCheck() const { return m_cbField; }
    bool FieldPanelShown() const;

    // "ReplaceDLG" or "DeleteDLG".
    QString GetSectionName() const override;
    void SaveState(const QString &section) override;
    void LoadState(const QString &section) override;

    // Puts the current text of each used combo box at the top of its list.
    void OkClick();

    static constexpr int MaxHistory = 20;

private:
    int m_mode;
    QComboBox *m_findEdit = nullptr;
    QComboBox *m_replaceEdit = nullptr;
    QGroupBox *m_replaceGroup = nullptr;
    QWidget *m_fieldPanel = nullptr;
    TBitCheckBox *m_cbField = nullptr;
    QStringList m_storedFind;
    QStringList m_storedReplace;
};

// True when the user confirmed, the two texts differ and either the find text
// is not empty or a current field was given; then the texts are returned.
FRAMEWORK_EXPORT bool ShowReplaceDialog(int mode, QString &findText, QString &replaceText,
                                        TField *currentField);
// Whether the last confirmed dialog limited the search to the current field.
FRAMEWORK_EXPORT bool ReplaceInCurrentField();

// Replaces text in the records of the dataset after asking for it; true when
// at least one value was replaced. Raises "Не задан набор данных." without a
// dataset; errors while writing propagate (changed records stay changed).
FRAMEWORK_EXPORT bool ReplaceInDataset(TDataSet *dataSet, TField *currentField, bool silent);
// Deletes every record with a field holding the asked text; true when at
// least one record was deleted.
FRAMEWORK_EXPORT bool DeleteInDataset(TDataSet *dataSet, bool silent);
