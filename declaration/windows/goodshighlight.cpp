// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/windows/goodshighlight.h"

#include "declaration/model/declhelpers.h"
#include "declaration/model/dm.h"
#include "declaration/model/dmhelpers.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/typeconditions.h"
#include "declaration/pickers/tnaddinfo.h"
#include "declaration/windows/mdichild.h"
#include "declaration/windows/windowservices.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbcontrols.h"
#include "platform/db/field.h"
#include "services/config/settingsaccessors.h"

#include <QtCore/QScopeGuard>
#include <QtWidgets/QAbstractButton>

namespace {

// The name is matched without regard to letter case, so "ctG315cn" and "ctG315CN" find the same
// control. The search goes through nested children too, and the first match wins. The result is
// null when the sheet has no such box, which callers treat as nothing to do.
QWidget *HighlightControl(TMDIChildForm *window, const QString &name)
{
    for (QWidget *w : window->findChildren<QWidget *>())
        if (w->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return w;
    return nullptr;
}

// Reads the current row of Doblist. A missing module, a closed table, an unknown field and a blank
// value all give the same empty string, so callers need no checks of their own but cannot tell
// these cases apart.
QString HighlightGoods(const char *name)
{
    const TField *f = dm && dm->Doblist->Active() ? dm->Doblist->FindField(QLatin1String(name)) : nullptr;
    return f ? f->AsString().trimmed() : QString();
}

// The state set without the settings test.
void HighlightDirect(TMDIChildForm *window, const QStringList &names, bool fillable, bool readOnly)
{
    // SetControlEditable takes read-only before fillable, the reverse of the order here; swapping
    // the two would compile silently.
    for (const QString &name : names)
        if (QWidget *control = HighlightControl(window, name))
            TMDIChildForm::SetControlEditable(control, readOnly, fillable);
}

// The additional unit is needed (the rates name a unit of their own).
bool HighlightNeedsUnit()
{
    // The item's own unit from G41A counts as neutral, bare or with the suffix "Р". With G41A
    // "796", a rate in "796" or "796Р" asks for nothing more, while one in "112" does.
    const QString g41a = HighlightGoods("G41A");
    const QStringList neutral{QStringLiteral("1"),
                              QString(),
                              QStringLiteral("166"),
                              QStringLiteral("166Р"),
                              QStringLiteral("168"),
                              QStringLiteral("168Р"),
                              g41a,
                              g41a + u'Р'};
    if (IsDeclTypeCond1()) {
        const QStringList deposit{QStringLiteral("1"),    QString(), QStringLiteral("166"),
                                  QStringLiteral("999Р"), g41a,      g41a + u'Р'};
        // AKCEDI alone may also be "999Р", which the shared neutral list does not hold.
        const QString akc = HighlightGoods("AKCEDI");
        const bool neutralRates =
            deposit.contains(HighlightGoods("DEPOSITEDI")) && neutral.contains(HighlightGoods("IMPEDI")) &&
            neutral.contains(HighlightGoods("IMPEDI2")) && neutral.contains(HighlightGoods("ImpEdi3")) &&
            (neutral.contains(akc) || akc == u"999Р");
        if (!neutralRates)
            return true;
        // Reached with neutral rates only: an AKCEDI beginning with "168" still needs the unit
        // when the commodity code is in the 2710 group.
        if (akc.startsWith(QLatin1String("168")) && IsCodeIn2710Group(HighlightGoods("G33")))
            return true;
        // The second excise unit has its own list: "1" is taken out and "999Р" added, so "1" is
        // neutral in AKCEDI but not in AKCEDI2.
        QStringList second = neutral;
        second.removeAll(QStringLiteral("1"));
        second << QStringLiteral("999Р");
        return !second.contains(HighlightGoods("AKCEDI2"));
    }
    if (IsDeclTypeCond2()) {
        QStringList exportNeutral = neutral;
        exportNeutral << QStringLiteral("2");
        // Both export units have to be neutral, with "2" accepted here as well; one foreign unit
        // is enough to need the additional box.
        return !(exportNeutral.contains(HighlightGoods("EXPEDI")) &&
                 exportNeutral.contains(HighlightGoods("EXPEDI2")));
    }
    return false;
}

// A missing edit or one without a field counts as read-only, so callers that get false may use the
// field.
bool HighlightIsFieldReadOnly(TDBEdit *edit)
{
    const TField *field = edit ? edit->Field() : nullptr;
    return !field || field->ReadOnly() || edit->isReadOnly();
}

} // namespace

// Unlike HighlightDirect, this asks the field settings first, so a box hidden for the declaration
// type keeps its state.
void SetFieldsEditableByName(TMDIChildForm *window, const QStringList &names, bool includePanels,
                             bool fillable, bool readOnly)
{
    const int type = GetDeclType();
    for (const QString &name : names) {
        if (!IsFieldEditable(type, name))
            continue;
        QWidget *control = HighlightControl(window, name);
        if (!control || (control->property("boxPanel").toBool() && !includePanels))
            continue;
        TMDIChildForm::SetControlEditable(control, readOnly, fillable);
    }
}

void HighlightGoodsFields(TMDIChildForm *window, bool mainSheet)
{
    if (!window || !dm || !CfgAutoHighlightFields() || window->IsAllFieldsMode())
        return;
    // Repainting is held while many boxes change; the guard turns it on again on every way out, an
    // exception included.
    window->setUpdatesEnabled(false);
    const auto resume = qScopeGuard([window] { window->setUpdatesEnabled(true); });
    const bool ro = window->IsDeclBlocked();
    // Every box set through this lambda takes the blocked state of the declaration as its
    // read-only state.
    const auto set = [&](const QStringList &names, bool fillable, bool panels = false) {
        SetFieldsEditableByName(window, names, panels, fillable, ro);
    };
    // Goods item 1 is special on the main sheet of such a declaration: most boxes below are then
    // not marked fillable.
    const bool first = IsDeclAggrOrPk121() && HighlightGoods("G32") == u"1" && mainSheet;
    // ctG070 stops being fillable when bit 128 is set in Status; a missing Status leaves it
    // fillable.
    const TField *status = dm->Decl->Active() ? dm->Decl->FindField(QStringLiteral("Status")) : nullptr;
    set({QStringLiteral("ctG070")}, !(status && (status->AsInteger() & 128)), true);
    const QString code = HighlightGoods("G33");
    set({QStringLiteral("ctG334")}, GoodsTnAddInfExists(dm->GetRateDate().toInt(), code));
    set({QStringLiteral("ctG42"), QStringLiteral("ctG45")}, !first);
    // Without a commodity code the unit boxes are locked outright. The special first item takes
    // the other branch even with an empty code.
    if (code.isEmpty() && !first) {
        HighlightDirect(window,
                        {QStringLiteral("ctG315C2"), QStringLiteral("ctG315CN2"), QStringLiteral("ctG315C"),
                         QStringLiteral("ctG315cn")},
                        false, true);
    } else {
        HighlightDirect(window, {QStringLiteral("ctG315C2")}, !first && !HighlightGoods("G315CN2").isEmpty(),
                        ro);
        HighlightDirect(window, {QStringLiteral("ctG315CN2")}, false, true);
        // The import test is switched off for the special first item, but the export and KLASS
        // tests are not, so KLASS "1" alone marks the licence boxes.
        const bool lic = (!first && IsDeclTypeCond1() &&
                          (HighlightGoods("LICIMP") == u"1" || HighlightGoods("KVOTAIMP") == u"1")) ||
                         (IsDeclTypeCond2() && HighlightGoods("LICEXP") == u"1") ||
                         HighlightGoods("KLASS") == u"1";
        set({QStringLiteral("G39"), QStringLiteral("ctG39"), QStringLiteral("ctG3911"),
             QStringLiteral("ctG3912"), QStringLiteral("ctG392"), QStringLiteral("ctG331")},
            lic, true);
        const bool unit = !first && HighlightNeedsUnit();
        set({QStringLiteral("ctG315C"), QStringLiteral("ctG315CN")}, unit);
        set({QStringLiteral("ctG3181"), QStringLiteral("ctG3182")},
            (HighlightGoods("MARKIROVKA").toInt() & 1) != 0);
    }
    set({QStringLiteral("ctG315"), QStringLiteral("ctG315A")}, !HighlightGoods("G41A").isEmpty());
    HighlightDirect(window, {QStringLiteral("ctG45MAX")}, !HighlightGoods("AKCSIGN2").isEmpty(), ro);
}

// The code is applied even if the text was not changed, which is what sets this apart from
// TnvedEditExit.
void TnvedEditDblClick(TDBEdit *edit, const std::function<void()> &ownDoubleClick)
{
    if (!edit || !dm)
        return;
    if (HighlightIsFieldReadOnly(edit)) {
        if (ownDoubleClick)
            ownDoubleClick();
        return;
    }
    DeclWindowServices().ApplyCommodityCode(dm->GetRateDate(), edit, 6);
}

void ConnectRatesButton(TMDIChildForm *window, bool mainSheet)
{
    auto *button = window->findChild<QAbstractButton *>(QStringLiteral("SpeedButton0"));
    if (!button)
        return;
    button->setToolTip(QStringLiteral("Показать все ставки, признаки и примечания по текущему товару"));
    // The window is the connection's context object, so the lambda cannot run after the window is
    // destroyed. ctG33 is looked up at click time, and a missing edit is simply ignored by
    // TnvedEditDblClick.
    QObject::connect(button, &QAbstractButton::clicked, window, [window, mainSheet] {
        // Exceptions must not leave a Qt slot, so they end here as a message; the boxes are marked
        // afterwards in either case.
        try {
            TnvedEditDblClick(window->findChild<TDBEdit *>(QStringLiteral("ctG33")));
        } catch (const std::exception &e) {
            ShowErrorMsg(QString::fromUtf8(e.what()));
        }
        HighlightGoodsFields(window, mainSheet);
    });
}

void TnvedEditExit(TDBEdit *edit)
{
    if (!edit || !dm || HighlightIsFieldReadOnly(edit) || !edit->isModified())
        return;
    DeclWindowServices().ApplyCommodityCode(dm->GetRateDate(), edit, 6);
    // Cleared only after the code was applied: if that throws, the edit stays modified and the
    // next exit tries again.
    edit->setModified(false);
}

void G361EditExit(TDBEdit *edit)
{
    if (!edit)
        return;
    // Here the flag is cleared on every way out, even when the text is blank or the write throws.
    // A blank text is never spread over the goods items.
    const auto clear = qScopeGuard([edit] { edit->setModified(false); });
    if (!edit->text().trimmed().isEmpty() && edit->isModified() && edit->Field())
        SetG361ForAllGoods(edit->Field(), edit->text());
}
