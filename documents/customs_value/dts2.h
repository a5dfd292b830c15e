// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/customs_value/dtsmainsheet.h"

class QCheckBox;

// The main sheet of a DTS of form 2 (imported goods valued by one of the
// methods 2 to 6) or form 4 (the same for exported goods). Box 6 chooses the
// valuation method, stored in the bit set `Method`; a change of the goods
// sheets' kind clears the goods items' DTS amounts. Window kind 149. Main
// thread.
class DOCUMENTS_EXPORT TfmDts2 : public TfmDtsMainSheet
{
    Q_OBJECT

public:
    TfmDts2(QWidget *owner, IUnknown *context);
    ~TfmDts2() override;

    void RefreshView() override;
    void SelectDictValue(QWidget *control, TField *field) override;
    void SelectPhrase(QWidget *control, TField *field) override;
    void AppendToPhrases(QWidget *control, TField *field) override;
    void ApplyControlState(QWidget *control, bool readOnly, bool fillable) override;
    void UpdateControlStates(bool blocked, bool allFields) override;
    QString GetLayoutKey() override { return QStringLiteral("DTS2"); }

    // The method boxes' names in box 6, in order: M2 M3 M4 M5 M6 M61 M7.
    static const QStringList &MethodBoxNames();
    // The bits of a method box.
    static int MethodBoxBits(const QString &name);
    // The boxes checked for the bits.
    static QStringList CheckedForMethod(int method);
    // The boxes left checked after `clicked` was toggled (the exclusivity of
    // box 6); empty means none.
    static QStringList ExclusiveChoice(const QStringList &checked, const QString &clicked);
    // The bits of the checked boxes; method 2 when none.
    static int MethodOfChoice(const QStringList &checked);

    // The handler of all seven method boxes; `clicked` has already toggled.
    void M2Click(const QString &clicked);
    QCheckBox *MethodBox(const QString &name) const;
    // The boxes show the stored `Method`.
    void ShowMethod();

private:
    bool m_showing = false;
};

DOCUMENTS_EXPORT ComPtr<IZRNWindow> CreateDts2Window();

// The goods items' updates of a method change on the current DTS (kept for
// the benchmark): `kindChanged` clears the amounts and re-derives the
// currencies; else, for mixed methods (M7), the base methods from `oldMethod`.
DOCUMENTS_EXPORT void ApplyDtsMethodChange(bool kindChanged, bool mixed, int oldMethod);
