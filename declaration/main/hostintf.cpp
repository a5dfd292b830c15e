// SPDX-License-Identifier: GPL-3.0-or-later
// The host interfaces of the main window: small facades over the declaration
// data module, the declaration list and the dispatcher.
#include "declaration/main/mainform.h"

#include "declaration/main/mainservices.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/typeconditions.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/core/windowkind.h"
#include "platform/db/field.h"
#include "services/config/programsettings.h"

#include <QtCore/QDebug>
#include <QtCore/QRegularExpression>

namespace {

// Gives an empty string when there is no data module, the table is closed or empty, or the field
// does not exist. Callers cannot tell these cases from an empty value, and the getters below still
// answer S_OK.
QString hiDeclField(const char *name)
{
    const TField *field = dm && dm->Decl && dm->Decl->Active() && !dm->Decl->IsEmpty()
                              ? dm->Decl->FindField(QString::fromLatin1(name))
                              : nullptr;
    return field ? field->AsString() : QString();
}

// An error inside an interface method is shown and answered as a failure.
template <typename Body> HRESULT hiGuard(Body &&body)
{
    return ComGuard(std::forward<Body>(body), [](const QString &message) { ShowErrorMsg(message); });
}

// No window, or one that does not offer IZRNWindowKind, counts as wkDefault.
int hiActiveKind(IZRNWindow *window)
{
    ComPtr<IZRNWindowKind> kind;
    return window && Supports(window, kind) ? kind->GetWindowKind() : int(wkDefault);
}

// Each open table of the data module named in the lines has its pending edit
// posted (cancelled when the post fails) and, when asked, is refreshed.
void hiPostTables(const QString &names, bool refresh)
{
    // Any run of CR and LF separates two names, so both line-ending styles work and blank lines
    // vanish. Names that are unknown or belong to closed tables are skipped without an error.
    for (const QString &name :
         names.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts)) {
        TcdsTable *table = dm ? dm->FindTable(name.trimmed()) : nullptr;
        if (!table || !table->Active())
            continue;
        if (table->State() == dsEdit || table->State() == dsInsert) {
            try {
                table->Post();
            } catch (const EZRNError &) {
                // The error ends here, so the remaining tables are still handled and the caller
                // gets S_OK.
                table->Cancel();
            }
        }
        // Comes after the post, so the table is no longer in an edit when it is read again.
        if (refresh)
            table->Refresh();
    }
}

} // namespace

HRESULT TfmMain::GetWorkplace(QString *code)
{
    if (!code)
        return E_POINTER;
    *code = WorkPlaceNumber();
    return S_OK;
}

HRESULT TfmMain::GetDeclarationNumber(QString *number)
{
    if (!number)
        return E_POINTER;
    *number = hiDeclField("ND");
    return S_OK;
}

HRESULT TfmMain::GetDeclarationAbbreviation(QString *abbreviation)
{
    if (!abbreviation)
        return E_POINTER;
    *abbreviation = hiDeclField("Abbr");
    return S_OK;
}

HRESULT TfmMain::GetDeclarationTypeName(QString *name)
{
    if (!name)
        return E_POINTER;
    *name = MainServices().DeclTypeText(GetDeclType());
    return S_OK;
}

bool TfmMain::GetDeclBlocked(const QString &key)
{
    return dm && dm->IsDeclBlocked(key);
}

HRESULT TfmMain::SetDeclBlocked(bool lock, const QString &key)
{
    return hiGuard([&]() -> HRESULT {
        if (!dm)
            return E_FAIL;
        // A refusal by the data module becomes a plain E_FAIL without a message; only a raised
        // error is shown, by hiGuard.
        return (lock ? dm->LockDecl(key) : dm->UnlockDecl(key)) ? S_OK : E_FAIL;
    });
}

// Switches only the read-only state of the declaration's tables and those of its secondary
// documents. The lock itself is taken and released in SetDeclBlocked.
HRESULT TfmMain::ApplyDeclBlocked(bool locked)
{
    if (!dm)
        return E_FAIL;
    dm->SetTablesReadOnly(dm->GetDeclTables(), locked);
    dm->SetTablesReadOnly(dm->SecondaryDocs()->GetDeclTables(), locked);
    return S_OK;
}

bool TfmMain::GetNoValid()
{
    return dm && dm->ChangeLock();
}

HRESULT TfmMain::SetNoValid(bool flag)
{
    if (!dm)
        return E_FAIL;
    // the lock is a stack; a setter pushes the value asked for
    dm->PushChangeLock(flag);
    return S_OK;
}

// The second argument has no effect.
HRESULT TfmMain::RegenerateTexts(const QString &nd, int)
{
    return hiGuard([&] {
        RegenerateDeclTexts(nd);
        return S_OK;
    });
}

HRESULT TfmMain::RefreshTables(const QString &names)
{
    return hiGuard([&] {
        hiPostTables(names, true);
        return S_OK;
    });
}

HRESULT TfmMain::PostTables(const QString &names)
{
    return hiGuard([&] {
        hiPostTables(names, false);
        return S_OK;
    });
}

// S_FALSE is a success code in COM, so the caller must compare with S_OK; SUCCEEDED() holds for
// both answers.
HRESULT TfmMain::TypeHasCondition(int type, int condition)
{
    return TypeHasCond(type, condition) ? S_OK : S_FALSE;
}

// Unlike TypeHasCondition, a missing condition is E_FAIL here, and E_NOTIMPL means that the list
// gave no type for this number.
HRESULT TfmMain::DeclHasCondition(const QString &nd, int condition)
{
    int type = 0;
    if (!MainServices().ListFindDeclType(nd, &type))
        return E_NOTIMPL;
    return TypeHasCond(type, condition) ? S_OK : E_FAIL;
}

HRESULT TfmMain::MarkTable(const QString &name)
{
    // Marks are kept in upper case, which makes all three mark methods ignore case. A name is held
    // once however often it is marked, so a single UnmarkTable removes it.
    const QString upper = name.toUpper();
    if (!m_tableMarks.contains(upper))
        m_tableMarks.append(upper);
    return S_OK;
}

bool TfmMain::IsTableMarked(const QString &name)
{
    return m_tableMarks.contains(name.toUpper());
}

HRESULT TfmMain::UnmarkTable(const QString &name)
{
    return m_tableMarks.removeAll(name.toUpper()) > 0 ? S_OK : E_FAIL;
}

HRESULT TfmMain::DeleteDecl(const QString &nd)
{
    return hiGuard([&]() -> HRESULT {
        // LocateDecl must succeed before the deletion below, because Delete() acts on the row the
        // table stands on.
        if (!dm || !dm->Decl || !dm->Decl->Active() || !dm->LocateDecl(nd))
            return E_FAIL;
        TMainServices &list = MainServices();
        const QString before = list.ListCurrentND();
        dm->Decl->Delete();
        // The list keeps its own row, which is removed only if the list can find it.
        if (list.ListLocateND(nd))
            list.ListDeleteCurrentRow();
        // Takes the list back to where the user was, unless that was the deleted declaration.
        if (!before.isEmpty() && before != nd)
            list.ListLocateND(before);
        return S_OK;
    });
}

// Calls do not nest: a second one keeps the existing binding and one EndCheck releases it. A
// failed binding is tried again at the next call.
bool TfmMain::BeginCheck()
{
    if (!m_declCheckerBound)
        m_declCheckerBound = MainServices().BindDeclNumberChecker();
    return m_declCheckerBound;
}

HRESULT TfmMain::EndCheck()
{
    if (m_declCheckerBound)
        MainServices().FreeDeclNumberChecker();
    m_declCheckerBound = false;
    return S_OK;
}

bool TfmMain::CheckNumber(const QString &nd)
{
    TMainServices &services = MainServices();
    // Between BeginCheck and EndCheck the existing binding is used and left alone; otherwise this
    // call binds and frees the checker itself. Checking 100 numbers thus binds once inside such a
    // pair and 100 times outside it.
    const bool bindsNow = !m_declCheckerBound;
    try {
        if (bindsNow && !services.BindDeclNumberChecker())
            return true; // nothing to check against
        const int answer = services.CheckDeclNumber(nd);
        if (bindsNow)
            services.FreeDeclNumberChecker();
        // Only the answer 1 rejects the number.
        return answer != 1;
    } catch (const EZRNError &e) {
        if (bindsNow)
            services.FreeDeclNumberChecker();
        // a check that could not run never vouches for a number
        ShowErrorMsg(e.message());
        return false;
    }
}

HRESULT TfmMain::SelectND(const QString &nd)
{
    return hiGuard([&] {
        TMainServices &list = MainServices();
        // The list may fail to find a declaration that the data module has, because its filter
        // hides the row; the filter is then switched off and the search repeated. A number the
        // data module does not know leaves list and filter untouched, yet is still remembered as
        // the last one.
        if (dm && dm->Decl && dm->Decl->Active() && dm->LocateDecl(nd) && !list.ListLocateND(nd)) {
            list.ListSwitchFilterOff();
            list.ListLocateND(nd);
        }
        m_lastDecl = nd;
        return S_OK;
    });
}

HRESULT TfmMain::ShowWindowByClass(const QString &className, IUnknown **window)
{
    if (!window)
        return E_POINTER;
    *window = nullptr;
    // Class names are compared without regard to case.
    const QString name = className.toUpper();
    int kind = wkDefault;
    if (name == QLatin1String("TFMLISTGTD")) {
        kind = wkDeclList;
    } else if (name.startsWith(QLatin1String("TFMMAGAZ_"))) {
        bool number = false;
        // The page number follows the nine characters of the prefix: "TfmMagaz_3" gives
        // wkDeliveryJournalFirst + 3. A suffix that is not a number opens the first journal.
        const int page = name.mid(9).toInt(&number);
        kind = wkDeliveryJournalFirst + (number ? page : 0);
    } else {
        return E_FAIL;
    }
    return ShowWindow(kind, window);
}

HRESULT TfmMain::GetSessionValue(const QString &name, QString *value)
{
    if (!value)
        return E_POINTER;
    // Names must match exactly, case included. LASTDECL is also written by SelectND. For an
    // unknown name the output stays unchanged.
    if (name == QLatin1String("LASTDECL"))
        *value = m_lastDecl;
    else if (name == QLatin1String("LASTCLIENT"))
        *value = m_lastClient;
    else
        return E_FAIL;
    return S_OK;
}

HRESULT TfmMain::SetSessionValue(const QString &name, const QString &value)
{
    if (name == QLatin1String("LASTDECL"))
        m_lastDecl = value;
    else if (name == QLatin1String("LASTCLIENT"))
        m_lastClient = value;
    else
        return E_FAIL;
    return S_OK;
}

HRESULT TfmMain::ShowSystemSettings(int section, int tab)
{
    if (hiActiveKind(CurrentWindow()) == wkDeclSupplement)
        CloseCurrentWindow();
    ComPtr<IZRNSettingsDialog> dialog;
    if (!Config() || !Supports(Config(), dialog))
        return E_FAIL;
    // Section and tab travel in one number: section 3, tab 2 gives 302. Tabs must stay below 100
    // to keep sections apart.
    return dialog->ShowSettings(QString(), section * 100 + tab);
}

HRESULT TfmMain::ShowWindow(int kind, IUnknown **window)
{
    // Cleared first, so the caller holds no stale pointer if opening fails. A null argument is
    // allowed here, unlike in ShowWindowByClass.
    if (window)
        *window = nullptr;
    return hiGuard([&]() -> HRESULT {
        const ComPtr<IZRNWindow> shown = OpenDocumentWindow(kind);
        // QueryInterface adds a reference that belongs to the caller, who must release it; the
        // ComPtr gives up only its own.
        if (window && shown)
            shown->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(window));
        return shown ? S_OK : S_FALSE;
    });
}

// An identifier offered by the current window takes precedence over the number of the current
// declaration.
QString TfmMain::GetCurrentId()
{
    if (ComPtr<IZRNCurrentId> current; CurrentWindow() && Supports(CurrentWindow(), current))
        return current->GetCurrentId();
    return hiDeclField("ND");
}

HRESULT TfmMain::Notify(IUnknown *parameter)
{
    // The menu state is refreshed for every notification; only one with a parameter goes on to the
    // base class.
    UpdateMainMenuState();
    return parameter ? TfmMainWindow::Notify(parameter) : S_OK;
}
