// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/forms/udform.h"
#include "services/services_global.h"

class QPlainTextEdit;
class QPushButton;
class TField;

// A long text of one record in a resizable memo window. Each edited field
// keeps its own placement in Data3.ini (section "TextForm_" and the section
// name). Main thread.
class SERVICES_EXPORT TfmTextDialog : public TDForm
{
    Q_OBJECT

public:
    TfmTextDialog(QWidget *owner, const QString &sectionName);
    ~TfmTextDialog() override;

    QPlainTextEdit *Memo = nullptr;
    QPushButton *btnOK = nullptr, *btnCancel = nullptr;

    // 0: no limit.
    void SetMaxLength(int length);
    int MaxLength() const { return m_maxLength; }
    QString GetSectionName() const override;

private:
    QString m_section;
    int m_maxLength = 0;
};

// Edits `text` in the dialog; true on OK, with the memo's text in `text`.
SERVICES_EXPORT bool ShowTextDialog(const QString &caption, const QString &sectionName, QString &text,
                                    int maxLength);
// The field's text in the dialog (the field's size as the limit, none for a
// memo); on OK written back when it differs. True on OK.
SERVICES_EXPORT bool EditFieldText(const QString &caption, TField *field);
