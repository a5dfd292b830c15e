// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/customs_value/dts2.h"

#include "calc/dts/dtskinds.h"
#include "data/intf/dbtools.h"
#include "declaration/model/dm.h"
#include "declaration/windows/windowservices.h"
#include "documents/customs_value/dtsgoodsrules.h"
#include "framework/util/waitcursor.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"

#include <QtCore/QScopeGuard>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>

// Runs the main sheet of forms 2 and 4, built around a set of method boxes that mirrors a bit set
// in the DTS record. A click goes to M2Click, where ExclusiveChoice removes the boxes that cannot
// stand beside the clicked one, MethodOfChoice turns the rest into bits, and the bits are stored
// together with their effects on the goods items. ShowMethod works the other way, from the stored
// bits to the boxes, with m_showing set so that the click handlers stay idle. The text field D07C
// has a phrase list of its own, handled before the base class gets its turn.
TfmDts2::TfmDts2(QWidget *owner, IUnknown *context) : TfmDtsMainSheet(owner, context)
{
    setObjectName(QStringLiteral("fmDts2"));
    m_inheritedDictAppend = false;
    LoadSheet(QStringLiteral("TfmDts2"));
    SheetLoaded();
    BindMemoTwin(QStringLiteral("ctD07C"), QStringLiteral("D07C"));
    for (const QString &name : MethodBoxNames())
        if (QCheckBox *box = MethodBox(name))
            connect(box, &QCheckBox::clicked, this, [this, name] {
                if (!m_showing)
                    run([this, name] { M2Click(name); });
            });
    AfterConstruction();
    RefreshView();
}

TfmDts2::~TfmDts2() = default;

const QStringList &TfmDts2::MethodBoxNames()
{
    static const QStringList names = {QStringLiteral("M2"), QStringLiteral("M3"), QStringLiteral("M4"),
                                      QStringLiteral("M5"), QStringLiteral("M6"), QStringLiteral("M61"),
                                      QStringLiteral("M7")};
    return names;
}

// M61 is the bit of M6 plus 0x01, so 0x20 alone cannot tell the two apart. An unknown name gives
// 0, which adds nothing in MethodOfChoice.
int TfmDts2::MethodBoxBits(const QString &name)
{
    static const QHash<QString, int> bits = {{QStringLiteral("M2"), 0x02}, {QStringLiteral("M3"), 0x04},
                                             {QStringLiteral("M4"), 0x08}, {QStringLiteral("M5"), 0x10},
                                             {QStringLiteral("M6"), 0x20}, {QStringLiteral("M61"), 0x21},
                                             {QStringLiteral("M7"), 0x40}};
    return bits.value(name);
}

// The inverse of MethodOfChoice for a valid choice: 0x12 gives M2 and M5, 0x21 gives M61 without
// M6, and 0x01 by itself checks nothing.
QStringList TfmDts2::CheckedForMethod(int m)
{
    QStringList checked;
    for (const auto &[name, bit] :
         {std::pair{"M2", 0x02}, std::pair{"M3", 0x04}, std::pair{"M4", 0x08}, std::pair{"M5", 0x10}})
        if (m & bit)
            checked.append(QLatin1String(name));
    if ((m & 0x20) && !(m & 0x01))
        checked.append(QStringLiteral("M6"));
    if ((m & 0x20) && (m & 0x01))
        checked.append(QStringLiteral("M61"));
    if (m & 0x40)
        checked.append(QStringLiteral("M7"));
    return checked;
}

// M6 may stand beside one or more of M2 to M5, while M61 and M7 stand alone. Clicking M3 with M2,
// M3 and M6 checked leaves M3 and M6; clicking M61 with M2, M6 and M61 checked leaves M61.
QStringList TfmDts2::ExclusiveChoice(const QStringList &checked, const QString &clicked)
{
    QStringList left = checked;
    const auto drop = [&left](const char *name) { left.removeAll(QLatin1String(name)); };
    if (clicked != u"M7")
        drop("M7");
    // True only if M7 is the clicked box and has just been checked, since a click elsewhere has
    // dropped it above.
    const bool m7 = left.contains(QStringLiteral("M7"));
    for (const char *name : {"M2", "M3", "M4", "M5"})
        if (m7 || (clicked != QLatin1String(name) && clicked != u"M6"))
            drop(name);
    if (m7 || clicked != u"M61")
        drop("M61");
    // Tested after M61 had its chance to be dropped. In the reverse order, clicking M6 while M61
    // is checked would remove both.
    if (m7 || left.contains(QStringLiteral("M61")))
        drop("M6");
    return left;
}

// M3 and M6 give 0x04 | 0x20 = 0x24. Unchecking the last box does not store an empty set: 0
// becomes 0x02, and ShowMethod then checks M2 again.
int TfmDts2::MethodOfChoice(const QStringList &checked)
{
    int bits = 0;
    for (const QString &name : checked)
        bits |= MethodBoxBits(name);
    return bits == 0 ? 0x02 : bits;
}

void TfmDts2::ShowMethod()
{
    m_showing = true;
    const QStringList checked = CheckedForMethod(DtsMethod());
    for (const QString &name : MethodBoxNames())
        if (QCheckBox *box = MethodBox(name))
            box->setChecked(checked.contains(name));
    m_showing = false;
}

QCheckBox *TfmDts2::MethodBox(const QString &name) const
{
    return findChild<QCheckBox *>(name);
}

void TfmDts2::RefreshView()
{
    TfmDtsMainSheet::RefreshView();
    const int form = DtsForm();
    ShowMethod();
    if (auto *label = findChild<QLabel *>(QStringLiteral("lblAddListCount")))
        label->setText(
            QStringLiteral("9. Число дополнительных листов, приложенных к форме ДТС-%1:").arg(form));
    // Hidden boxes are still found by MethodBox, so M2Click and ShowMethod go on treating them
    // like the others.
    for (const char *name : {"M4", "M61"})
        if (QCheckBox *box = MethodBox(QLatin1String(name)))
            box->setVisible(form == 2);
    SetBoxPointCodes({{QStringLiteral("G3"), QStringLiteral("3")},
                      {QStringLiteral("g4"), QStringLiteral("4")},
                      {QStringLiteral("G5"), QStringLiteral("5")},
                      {QStringLiteral("G8"), QStringLiteral("8")}});
    if (auto *methods = findChild<QLabel *>(QStringLiteral("lblMethods")))
        methods->setText(form == 4 ? QStringLiteral("метод 2,3,5,6") : QStringLiteral("метод 2,3,4,5,6(1)"));
    FillDtsDocLinks();
}

void TfmDts2::M2Click(const QString &clicked)
{
    // The clicked box has toggled before the handler runs. The guard sets the boxes back to the
    // stored method on every way out, including an early return or an exception that leaves the
    // record unchanged.
    const auto reshow = qScopeGuard([this] { ShowMethod(); });
    CheckEditable();
    if (!dm || !dm->dts->Active() || dm->dts->IsEmpty())
        return;
    QStringList checked;
    for (const QString &name : MethodBoxNames())
        if (QCheckBox *box = MethodBox(name); box && box->isChecked())
            checked.append(name);
    checked = ExclusiveChoice(checked, clicked);
    const int bits = MethodOfChoice(checked);
    // Both old values must be read before StoreDtsMethod, as they are derived from the record it
    // overwrites.
    const int oldKind = CurrentDtsKind();
    const int oldMethod = DtsMethod();
    TWaitCursor wait;
    // the method and what it changes in the goods items are written together
    InDtsTransaction([&] {
        StoreDtsMethod(bits);
        PostChanges();
        // M7 is kept out of kindChanged, so a switch to mixed methods hands the old method down to
        // the goods items instead of clearing their amounts. The kind is read again after the new
        // bits are posted.
        const bool mixed = (bits & 0x40) != 0;
        const bool kindChanged = !mixed && CurrentDtsKind() != oldKind;
        ApplyDtsMethodChange(kindChanged, mixed, oldMethod);
    });
}

// With neither flag set, as in a change within one kind, the goods items are left as they are.
void ApplyDtsMethodChange(bool kindChanged, bool mixed, int oldMethod)
{
    if (!dm)
        return;
    if (kindChanged) {
        const TField *nd = dm->dts->FindField(QStringLiteral("ND"));
        ClearDtsAmounts(nd ? nd->AsString() : QString(), 0, false); // the next step reads the sheets
        ResetAllGoodsDtsCurrency();
    } else if (mixed) {
        SetAllGoodsBaseMethod(oldMethod);
    }
}

// For D07C the value list is the phrase list, so the call is handed to SelectPhrase.
void TfmDts2::SelectDictValue(QWidget *control, TField *field)
{
    if (field && field->FieldName().compare(u"D07C", Qt::CaseInsensitive) == 0) {
        SelectPhrase(control, field);
        return;
    }
    TfmDtsMainSheet::SelectDictValue(control, field);
}

// D07C_PRINT is taken as another name for the same text: the phrase goes into D07C in both cases.
// A zero result from the list leaves the field alone.
void TfmDts2::SelectPhrase(QWidget *control, TField *field)
{
    if (field && (field->FieldName().compare(u"D07C", Qt::CaseInsensitive) == 0 ||
                  field->FieldName().compare(u"D07C_PRINT", Qt::CaseInsensitive) == 0)) {
        CheckEditable();
        QString phrase;
        if (DeclWindowServices().ShowPhrases(QStringLiteral("Текст"), QStringLiteral("CTD07C"), phrase) != 0)
            UpdateFieldString(dm->dts->FieldByName(QStringLiteral("D07C")), phrase);
        return;
    }
    TfmDtsMainSheet::SelectPhrase(control, field);
}

// Posting first brings text still being typed into the field, from which the new phrase is read.
void TfmDts2::AppendToPhrases(QWidget *control, TField *field)
{
    PostChanges();
    if (field && (field->FieldName().compare(u"D07C", Qt::CaseInsensitive) == 0 ||
                  field->FieldName().compare(u"D07C_PRINT", Qt::CaseInsensitive) == 0)) {
        DeclWindowServices().AddPhrase(QStringLiteral("CTD07C"),
                                       dm->dts->FieldByName(QStringLiteral("D07C"))->AsString());
        return;
    }
    TfmDtsMainSheet::AppendToPhrases(control, field);
}

// A QCheckBox has no read-only mode, so a read-only method box is disabled instead.
void TfmDts2::ApplyControlState(QWidget *control, bool readOnly, bool fillable)
{
    TfmDtsMainSheet::ApplyControlState(control, readOnly, fillable);
    if (auto *box = qobject_cast<QCheckBox *>(control); box && MethodBoxNames().contains(box->objectName()))
        box->setEnabled(fillable && !readOnly);
}

// Sets the method boxes after the base call and so overrides it for them: they follow the block
// and the viewer mode, whatever allFields says.
void TfmDts2::UpdateControlStates(bool blocked, bool allFields)
{
    TfmDtsMainSheet::UpdateControlStates(blocked, allFields);
    const bool editable = !blocked && !IsViewerReadOnly();
    for (const QString &name : MethodBoxNames())
        if (QCheckBox *box = MethodBox(name))
            box->setEnabled(editable);
}

// The first pointer holds the window until the returned interface pointer has been made from it.
ComPtr<IZRNWindow> CreateDts2Window()
{
    ComPtr<TfmDts2> window(new TfmDts2(nullptr, nullptr));
    return ComPtr<IZRNWindow>(static_cast<IZRNWindow *>(window.get()));
}
