// SPDX-License-Identifier: GPL-3.0-or-later
// The list command "Копировать текущий документ": the copy manager's dialog,
// the copy of the declaration under the cursor and what follows it.
#include "declaration/main/copymanager.h"
#include "declaration/main/lstgtd.h"
#include "declaration/main/newdecl.h"
#include "declaration/main/windowclasses.h"
#include "declaration/model/declcopy.h"
#include "declaration/model/dm.h"
#include "declaration/model/listdata.h"
#include "declaration/model/listservices.h"
#include "declaration/model/pendingservices.h"
#include "declaration/model/xmlcheck.h"
#include "framework/core/windowkind.h"
#include "framework/dialogs/dialogservice.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/waitcursor.h"
#include "platform/db/field.h"
#include "platform/modulekit/zrn_tlb.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "services/python/pybridge.h"

#include <QtCore/QScopeGuard>
#include <QtWidgets/QApplication>

namespace {

// Carries out two commands on the row under the list's cursor: copying the declaration and
// checking it. CopyClick lets the copy manager's dialog collect the choices, then hands TDeclCopy
// a set of hooks through which the copy asks back for selections, the client, box 7 and the
// transit format. The helpers here serve as those hooks. The copy runs between BeginBusy and
// EndBusy with the goods timer silent; the text steps follow inside the same busy span, and
// messages come after it. CheckClick chooses between the built-in view and the full XML check.
void ListCopyFireEvent(const QString &name)
{
    ComPtr<IZRNServer> server;
    // Without a server, or with one that lacks IZRNServer, the event is dropped silently.
    if (dm->Server() && Supports(dm->Server(), server))
        server->FireEvent(name);
}

// The transit declaration stored in an older format: 1 convert, 2 keep, 0 cancelled.
int ListCopyAskTransitFormat()
{
    TTaskMessage m;
    m.text = QStringLiteral("Транзитная декларация содержит сведения, сохраненные в предыдущем альбоме "
                            "форматов. Выберите действие:");
    m.type = mtConfirmation;
    m.buttons = tdbCancel;
    m.customButtons = {{QStringLiteral("Преобразовать ТД в новый формат EEС"), 101},
                       {QStringLiteral("Скопировать ТД в прежнем формате"), 102}};
    // The custom buttons answer with their own ids, 101 and 102; whatever else comes back, Cancel
    // included, counts as cancelled.
    const int answer = RunTaskMessage(m);
    return answer == 101 ? 1 : answer == 102 ? 2 : 0;
}

int ListCopyXmlMapVersion()
{
    const QVariant v =
        EvalScriptText(QStringLiteral("__import__('gtd.xmlmap.vers').xmlmap.vers.getversion()"));
    bool ok = false;
    // A script result that is not a whole number gives version 0 instead of an error.
    const int version = v.toInt(&ok);
    return ok ? version : 0;
}

} // namespace

void TfmListGtd::CopyClick()
{
    if (!m_list || m_list->IsEmpty() || !dm)
        return;
    m_list->LocateDecl(nullptr);
    ComPtr<IZRNCopyManager> manager;
    if (!dm->Server() || !Supports(dm->Server(), manager)) {
        ShowWarningMsg(QStringLiteral("Менеджер копирования декларации не загружен."));
        return;
    }
    const QString source = dm->Decl->FieldByName(QStringLiteral("ND"))->AsString();
    // Nothing has been changed yet, so a nonzero answer from the dialog can simply leave.
    if (manager->SelectDocuments(source) != 0)
        return;
    const auto chosen = [&manager](const char *id) { return manager->IsSelected(QLatin1String(id)); };
    const bool asIs = chosen(DeclCopyIds::CopyAsIs);

    // a busy context skips the copy; the end steps still run on the current declaration
    bool began = false;
    // began records that BeginBusy was really called: without a busy state the copy still runs,
    // but there is nothing to end.
    bool copied = false;
    const bool idle = !m_busyState || m_busyState->IsIdle();
    if (idle && m_busyState) {
        m_busyState->BeginBusy();
        began = true;
    }
    QString warning;
    QString failure;
    {
        // The guard also ends the busy state when an exception other than EDeclCopyError leaves
        // this block.
        const auto end = qScopeGuard([&] {
            if (began)
                m_busyState->EndBusy();
        });
        // Pending events run after BeginBusy, so a command they start can already see the busy
        // state taken.
        if (idle)
            QCoreApplication::processEvents();
        if (idle && CheckDeclNumberRequisites()) {
            TWaitCursor wait;
            m_goodsTimer.stop();
            const QSignalBlocker still(&m_goodsTimer); // the goods grid waits for the copy
            // Located again because the events processed above may have moved the list's cursor.
            m_list->LocateDecl(nullptr);
            TDeclCopyHooks hooks;
            hooks.IsSelected = [&manager](const QString &id) { return manager->IsSelected(id); };
            hooks.FireEvent = ListCopyFireEvent;
            hooks.FillBox7Prefix = [] { FillBox7Prefix(); };
            hooks.ChooseClient = [] {
                if (!ClientRegisterAvailable())
                    return;
                // Without a chosen client the copy goes on and the client's data is not filled in.
                if (const std::optional<TClientRecord> client =
                        ChooseClient(QStringLiteral("Выберите клиента")))
                    FillNewDeclFromClient(&*client);
            };
            hooks.AskTransitFormat = ListCopyAskTransitFormat;
            hooks.XmlMapVersion = ListCopyXmlMapVersion;
            hooks.ConvertTransitToEEC = [](const QString &nd) {
                if (!ConvertTransitToEEC(nd))
                    ShowWarningMsg(
                        QStringLiteral("Преобразование транзитной декларации в новый формат недоступно: "
                                       "копия сохранена в прежнем формате."));
            };
            TDeclCopy copy(hooks);
            try {
                const QString made = copy.Run();
                // Set before the list is refreshed, so an EDeclCopyError from the refresh does not
                // cancel the box 44 step below.
                copied = true;
                warning = copy.Warning();
                m_list->ReloadList();
                m_list->AddToFilter(made);
                try {
                    m_list->LocateDecl(dm->Decl);
                } catch (const std::exception &) {
                    // the list finds it at its next reading
                }
                // Fired after the reload, so handlers meet a list that was already read again; a
                // failed copy jumps past it.
                if (chosen(DeclCopyIds::XmlDocs))
                    ListCopyFireEvent(QStringLiteral("AFTER_DECLCOPY"));
            } catch (const EDeclCopyError &e) {
                failure = e.message();
            }
        }
        // the end steps
        if (copied && !asIs && chosen(DeclCopyIds::Box44))
            GenerateAllOutsideTexts(44);
        // Needs neither a choice nor a successful copy, unlike the box 44 texts above; the
        // transport texts below depend on the choice alone.
        UpdatePartyPrintTexts(99);
        if (chosen(DeclCopyIds::Vehicles))
            GenerateTransportTexts(99);
    }
    // Restarted on the skipped and failed paths too, since the copy may have stopped the timer.
    m_goodsTimer.start();
    // Messages wait until the guard has ended the busy state, so it is not held while the user
    // reads them.
    if (!warning.isEmpty())
        ShowWarningMsg(warning);
    if (!failure.isEmpty())
        ShowErrorMsg(failure);
    TfrToolFrame::ShowWindowDeferred(this, wkDeclMain);
}

void TfmListGtd::CheckClick()
{
    if (!m_list || m_list->IsEmpty())
        return;
    m_list->LocateDecl(nullptr);
    // without an outside checking system the document is shown through the customs' stylesheet
    if (ListValue(ProgramSettings(), XmlCheckLibrarySetting()).trimmed().isEmpty() && HasXmlCheckView()) {
        // A library setting of blanks counts as empty because of the trim; a filled one leads to
        // RunXmlCheck even when the view exists.
        ShowXmlCheckView();
        return;
    }
    // the declaration export's unload (XmlCheckUnloadRoutine)
    RunXmlCheck(XmlCheckBusyHooks(m_busyState.get()));
}
