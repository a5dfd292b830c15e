// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/customs_value/dtsmainsheet.h"

// The main sheet of a DTS of form 1 (imported goods valued by method 1) or
// form 3 (the same for exported goods): the participants, the delivery terms
// and documents (boxes 3 to 6), the yes/no questions of boxes 7 to 9 with
// their explanations and box 10. Window kind 148. Main thread.
class DOCUMENTS_EXPORT TfmDts1 : public TfmDtsMainSheet
{
    Q_OBJECT

public:
    TfmDts1(QWidget *owner, IUnknown *context);
    ~TfmDts1() override;

    void RefreshView() override;
    void DeferredUpdate() override;
    void UpdateControlStates(bool blocked, bool allFields) override;
    QString GetLayoutKey() override { return QStringLiteral("DTS1"); }

    // The explanation memos' editability under "АвтоподсветкаПолей" (see dts1.cpp).
    void ApplyMemoEditability();
    // isEQ changed: the DTS records are evaluated again.
    void DBBitCheckBox3Click();
    TDtsYesNoPair *Pair(const QString &field) const;

    // The question texts of forms 1 and 3 ("7a", "7b", "7c", "8a", "9b", "note").
    static QString QuestionText(int form, const QString &question);

private:
    QList<TDtsYesNoPair *> m_pairs;
    QHash<QString, QString> m_form1Texts;
};

DOCUMENTS_EXPORT ComPtr<IZRNWindow> CreateDts1Window();
