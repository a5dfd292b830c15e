// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/unload/declexport.h"

#include "data/client/cdstable.h"
#include "declaration/model/dm.h"
#include "declaration/model/listdata.h"
#include "declaration/model/typeconditions.h"
#include "exchange/excel/excelimport.h"
#include "exchange/unload/spotexport.h"
#include "exchange/unload/unloadfiles.h"
#include "exchange/unload/unloadsequence.h"
#include "exchange/unload/xsltview.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/dialogservice.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/docnumber.h"
#include "framework/util/strutils.h"
#include "framework/util/waitcursor.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "platform/modulekit/zrn_tlb.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "services/config/settingsaccessors.h"
#include "services/python/pybridge.h"
#include "services/python/pyhost.h"
#include "services/python/pyunload.h"
#include "services/python/scripthostintf.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QScopeGuard>

namespace {

// The settings section under which both the last output folder and the view tick are kept, so
// declarations with condition 41 remember theirs apart from the others.
QString DeclExportSection()
{
    return DeclTypeHasCond(41) ? QStringLiteral("DU") : QStringLiteral("Gtd");
}

// Folders are joined to file names by plain concatenation later, so the text must end in exactly
// one slash. On Windows "C:\out" becomes "C:/out/", and "C:/out/" stays as it is. Empty text would
// become the root "/", so callers pass a folder that is already resolved.
QString DeclExportWithSlash(const QString &folder)
{
    QString f = QDir::fromNativeSeparators(folder);
    if (!f.endsWith(u'/'))
        f += u'/';
    return f;
}

QString DeclExportTempFolder()
{
    const QString temp = SettingsTempDirectory();
    return temp.isEmpty() ? QDir::tempPath() : temp;
}

// Empty text stands for "no current declaration"; ExportDeclarations then skips both the refresh
// and the return to the starting record.
QString DeclExportCurrentND()
{
    return dm && dm->Decl->Active() && !dm->Decl->IsEmpty()
               ? dm->Decl->FieldByName(QStringLiteral("ND"))->AsString()
               : QString();
}

// Positions the list on the current declaration; the list's own messages when it cannot.
void DeclExportEnsureList(const QString &nd)
{
    TdmList *list = GetListData();
    if (!list || !list->List())
        throw EZRNError(QStringLiteral("Не создан список деклараций"));
    if (!list->LocateND(nd))
        throw EZRNError(QStringLiteral("В таблице деклараций не найдена запись с номером %1").arg(nd));
}

// Decl is left out of the loop and refreshed last, then positioned by number, so the reload ends
// on the same declaration. Decl is refreshed without an Active check: the caller must pass the
// number of a current declaration, which implies an open table.
void DeclExportReloadTables(const QString &nd)
{
    for (TcdsTable *t : dm->GetDeclTables())
        if (t != dm->Decl && t->Active())
            t->RefreshTable(false);
    dm->Decl->RefreshTable(false);
    dm->LocateDecl(nd);
}

// A g32 of 0 means there was no goods item to return to, and the position is left alone.
void DeclExportLocateGoods(int g32)
{
    if (g32 > 0 && dm->Doblist->Active())
        dm->Doblist->Locate(QStringLiteral("G32"), g32);
}

// Writes the outgoing number (a one-digit year) and, unless silent, the unloaded mark.
void DeclExportMarkDone(bool silent)
{
    // A table without the OutND field is accepted: the number is then not stored, but the list
    // mark below is still set.
    TField *out = dm->Decl->FindField(QStringLiteral("OutND"));
    if (out) {
        EditIfBrowsing(dm->Decl);
        out->SetAsString(ReformatDocNumberYear(UnloadDeclNumber(), 1));
        PostIfEditing(dm->Decl);
    }
    if (!silent)
        if (TdmList *list = GetListData())
            list->MarkUnloaded();
}

} // namespace

// --- the provider objects ---------------------------------------------------------

HRESULT TZRNGtdExportManager::ExportDeclaration(const QString &nd, const QString &fileName, int param,
                                                IUnknown *exporter)
{
    // Export takes no declaration number, so nd reaches the exporter only through the current
    // position. The list has to be moved before Export is called.
    TdmList *list = GetListData();
    if (!list || !list->LocateND(nd))
        return E_FAIL;
    list->LocateDecl(nullptr);
    ComPtr<IZRNDocumentExport> target;
    if (exporter) {
        // the object must say it exports; another kind of object is refused
        if (exporter->QueryInterface(IID_IZRNDocumentExport, target.putVoid()) != S_OK || !target)
            return E_NOINTERFACE;
    } else {
        target = MakeCom<TZRNGtdDostExport>();
    }
    return target->Export(fileName, param);
}

// The identifier is tested before the base class is asked, because every exporter class inherits
// the same IZRNGtdDostExport base. A refused identifier also clears the caller's pointer.
HRESULT TZRNDocumentExport::QueryInterface(REFIID iid, void **object)
{
    if (!object)
        return E_POINTER;
    if (!Answers(iid)) {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    return TInterfacedObject::QueryInterface(iid, object);
}

// Each derived class adds its own identifier and hands the rest to its parent. TZRNGtdDostExport
// therefore answers four: its own, IZRNGtdExport, IZRNDocumentExport and IUnknown.
bool TZRNDocumentExport::Answers(REFIID iid) const
{
    return iid == IID_IUnknown || iid == IID_IZRNDocumentExport;
}

HRESULT TZRNDocumentExport::Export(const QString &fileName, int param)
{
    return CanExport() && DoExport(fileName, param) ? S_OK : E_FAIL;
}

// The base class exports nothing, so Export on it gives E_FAIL until a derived class overrides
// this.
bool TZRNDocumentExport::DoExport(const QString &, int)
{
    return false;
}

bool TZRNGtdExport::Answers(REFIID iid) const
{
    return iid == IID_IZRNGtdExport || TZRNDocumentExport::Answers(iid);
}

// The map object comes from the Python mapping module, called with the file name. No declarations
// are marked in the parameters, so exactly one, the current one, is exported; an empty folder in
// the answer becomes false.
bool TZRNGtdExport::DoExport(const QString &fileName, int param)
{
    const TPyObject object = TPyObject::import(QStringLiteral("gtd.xmlmap.mapping"))
                                 .attr(QStringLiteral("get_mapping_object"))
                                 .call({fileName});
    const ComPtr<TPyUnloadMap> map = MakeCom<TPyUnloadMap>(object);
    // The scope object must live until ExportDeclarations returns, since the map is current only
    // during its lifetime.
    TCurrentUnloadMapScope current(map.get());
    TDeclExportParams p;
    p.silent = IsDelivery();
    // modeValue is honoured because the folder below is never empty: absolutePath resolves a
    // relative file name against the current directory.
    p.modeValue = 1;
    p.folder = QFileInfo(fileName).absolutePath();
    p.positionList = true;
    p.param = param;
    return !ExportDeclarations(p).isEmpty();
}

bool TZRNGtdDostExport::Answers(REFIID iid) const
{
    return iid == IID_IZRNGtdDostExport || TZRNGtdExport::Answers(iid);
}

void RegisterDeclExportProviders(IUnknown *server)
{
    // A null server, or one that does not support IZRNServer, is passed over quietly and nothing
    // is registered.
    ComPtr<IZRNServer> s;
    if (!server || !Supports(server, s))
        return;
    const ComPtr<TZRNGtdExportManager> manager = MakeCom<TZRNGtdExportManager>();
    s->AddInterfaceProvider(static_cast<IZRNGtdExportManager *>(manager.get()));
    const ComPtr<TZRNGtdDostExport> delivery = MakeCom<TZRNGtdDostExport>();
    s->AddInterfaceProvider(static_cast<IZRNGtdDostExport *>(delivery.get()));
}

// --- the export ---------------------------------------------------------------

int BuildUnloadParam(int countLess1, bool electronicCopy, bool silent, int param)
{
    // The lowest flag is always set, so the result is never below 10000 for a valid count.
    int bits = 1;
    if (electronicCopy)
        bits |= 2;
    if (CfgUnloadDocInventoryED())
        bits |= 0x10;
    if (silent)
        bits |= 8;
    // The compatibility settings are read only for ordinary exports; an electronic copy ignores
    // them. A setting counts only when its text is exactly "Да".
    if (!electronicCopy) {
        const std::pair<const char *, int> compatibility[] = {{"СовместимостьПривязанные", 0x80},
                                                              {"СовместимостьНомерДекларации", 0x100},
                                                              {"СовместимостьНеПроверятьАрхивы", 0x200},
                                                              {"СовместимостьВОднойВерсии", 0x400},
                                                              {"СовместимостьОтметкиОВыпуске", 0x800}};
        for (const auto &[key, bit] : compatibility)
            if (ListValue(ProgramSettings(), QString::fromUtf8(key)) == u"Да")
                bits |= bit;
    }
    if (CfgUnloadOptionalNumericElements())
        bits |= 0x1000;
    // The caller's param is merged as flags, before the multiplication. With param 4 and no other
    // flags, bits is 5 and one declaration gives 50001.
    bits |= param;
    // The count takes the lower four decimal digits and must stay below 10000, or it would carry
    // into the flags. A silent electronic copy of one declaration, with no settings on, has bits 1
    // + 2 + 8 = 11 and gives 110001.
    return countLess1 + 1 + 10000 * bits;
}

QString GetExportMapName()
{
    return DeclTypeHasCond(7) && dm && dm->IsDeclFrom20250401() ? QStringLiteral("eds_eec_transit")
                                                                : QStringLiteral("all");
}

QString GetOutPathSetting(const QString &section, const QString &defaultValue)
{
    return ReadUserSettingText(section, QStringLiteral("OutPath"), defaultValue);
}

// The dialog opens at the remembered folder, or at the work directory when none is stored. The
// choice is not saved here; ExportDeclarations stores it after the run has gone through without an
// exception.
QString SelectOutFolder(const QString &caption, const QString &section)
{
    QString folder;
    if (!SelectFolderDlgFrom(GetOutPathSetting(section, SettingsWorkDirectory()), folder, caption))
        return QString();
    return folder;
}

// The message of one declaration exported; when the XML writer wrote its document, a tick offers
// it through the customs' stylesheet (the tick remembered for the next export).
static void DeclExportDoneOffersTheView(const QString &text, qsizetype writtenBefore)
{
    // The caller took the number of written files before the export. A longer list now means this
    // run added a document, and the last entry is the one to show.
    const QStringList written = WrittenXmlFiles();
    if (written.size() <= writtenBefore) {
        ShowInfoMsg(text);
        return;
    }
    TTaskMessage done;
    done.text = text;
    done.type = mtInformation;
    done.buttons = tdbOk;
    done.verificationText = QStringLiteral("Показать документ так, как его увидит таможенный инспектор");
    // With nothing stored yet the default is empty text, so the tick starts off.
    done.verificationChecked =
        ReadUserSettingText(DeclExportSection(), QStringLiteral("ПоказыватьXML"), QString()) == u"Да";
    RunTaskMessage(done);
    WriteUserSettingText(DeclExportSection(), QStringLiteral("ПоказыватьXML"),
                         done.verificationChecked ? QStringLiteral("Да") : QStringLiteral("Нет"));
    if (done.verificationChecked)
        ShowXmlFileView(written.last());
}

// Exports one declaration after another into a shared DBF set, then puts the user back where they
// were. Exceptions inside the try block become a warning and an empty answer, while those from the
// preparation before it, such as a failed list positioning, go on to the caller.
QString ExportDeclarations(const TDeclExportParams &p)
{
    if (!dm)
        return QString();
    QString result;
    const ComPtr<IZRNProgress> progress = HostService<IZRNProgress>();
    // The guard resets the status to 0 on every way out, including a cancelled question and an
    // exception.
    const auto statusBack = qScopeGuard([] { SetScriptAppStatusCode(0); });
    if (p.silent) {
        SetScriptAppStatusCode(1);
    } else if (!p.marked.isEmpty()) {
        const int n = int(p.marked.size());
        if (!AskYesNo(QStringLiteral("Внимание! Выгрузить %1 %2 ДТ?")
                          .arg(n)
                          .arg(PluralForm(n, QStringLiteral("отмеченную"), QStringLiteral("отмеченные"),
                                          QStringLiteral("отмеченных")))))
            return QString();
    }
    // the broker's own export may show the document it writes
    const bool interactive = !p.silent && p.folder.isEmpty();
    // Must be taken before anything is written, as the final message compares against it.
    const qsizetype writtenBefore = interactive ? WrittenXmlFiles().size() : 0;
    // 3
    for (TDataSet *t : {static_cast<TDataSet *>(dm->Doblist), static_cast<TDataSet *>(dm->decl_reg),
                        static_cast<TDataSet *>(dm->Decl)})
        PostIfEditing(t);
    // The loop below may move to other declarations, so the declaration number and goods item are
    // remembered here, after pending edits are posted and before a refresh can shift the position.
    const QString startND = DeclExportCurrentND();
    const int startGoods = dm->Doblist->Active() && !dm->Doblist->IsEmpty()
                               ? dm->Doblist->FieldByName(QStringLiteral("G32"))->AsInteger()
                               : 0;
    if (CfgRefreshTablesBeforeUnload() && !startND.isEmpty()) {
        DeclExportReloadTables(startND);
        DeclExportLocateGoods(startGoods);
    }
    // 4
    QString chosen;
    // Silent is tested first and so wins over a given folder: a delivery export passes both, and
    // its output goes to the temporary folder. Only an interactive run without a folder asks the
    // user, and cancelling ends the export before any file is opened.
    if (p.silent)
        chosen = DeclExportTempFolder();
    else if (!p.folder.isEmpty())
        chosen = p.folder;
    else if (chosen = SelectOutFolder(QStringLiteral("Выберите путь для выгрузки декларации"),
                                      DeclExportSection());
             chosen.isEmpty())
        return QString();
    // 5, 6
    const QString xmlFolder = DeclExportWithSlash(chosen);
    // The DBF set goes to the temporary folder whatever folder was chosen for the XML; in a silent
    // run the two are the same.
    const QString dbfFolder = DeclExportWithSlash(DeclExportTempFolder());
    // The answer is assumed good here and cleared later on an exception or when nothing was
    // exported.
    result = xmlFolder;
    // The caller's mode counts only together with a folder; otherwise the set is recreated.
    int mode = p.folder.isEmpty() ? int(ucmRecreate) : p.modeValue;
    // 7
    const int count = p.marked.isEmpty() ? 1 : int(p.marked.size());
    // For marked declarations positionList is not consulted, because the loop positions the list
    // itself.
    if (p.marked.isEmpty() && p.positionList)
        DeclExportEnsureList(startND);
    int exported = 0;
    QString failure;
    ComPtr<IZRNUpdatable> updatable;
    {
        TWaitCursor cursor;
        // no screen updates while the sequence walks the goods items; enabled again below, after the files
        // are closed (a caller's own disabling stays in force)
        dm->Doblist->DisableControls();
        try {
            // 8
            QDir().mkpath(dbfFolder);
            // The folder has to exist before the set is opened in it.
            OpenUnloadFileSet(dbfFolder, mode);
            // 9
            if (progress)
                progress->InitProgress(QStringLiteral("Выгрузка ДТ:"), count);
            // 10
            UnloadSetInfo(p.mapName != u"all" ? p.mapName : GetExportMapName());
            // 11
            updatable = HostService<IZRNUpdatable>();
            // Only an update begun here may be ended here. If one is already running, the pointer
            // is dropped, which turns both EndUpdate calls below into no-ops and leaves the outer
            // update to its owner.
            if (updatable && updatable->IsUpdating() != S_OK)
                updatable->BeginUpdate();
            else
                updatable = nullptr;
            const ComPtr<IZRNServer> server = HostService<IZRNServer>();
            // 12
            for (int k = 1; k <= count; ++k) {
                // The data tables and the list are both moved to the marked declaration. One that
                // cannot be found throws and stops the whole run, so the answer is empty even if
                // earlier ones were written.
                if (!p.marked.isEmpty()) {
                    const QString nd = p.marked.at(k - 1);
                    if (!dm->LocateDecl(nd))
                        throw EZRNError(
                            QStringLiteral("В таблице деклараций не найдена запись с номером %1").arg(nd));
                    if (TdmList *list = GetListData())
                        list->LocateND(nd);
                    // "all" leaves the map to be chosen by declaration type, and marked
                    // declarations may differ in type, so it is chosen again for each. An explicit
                    // map name stays for the whole run.
                    if (p.mapName == u"all")
                        UnloadSetInfo(GetExportMapName());
                }
                // Set before the export starts, because OutND and the closing messages read this
                // number back through UnloadDeclNumber.
                SetUnloadDeclNumber(GetDeclarationNumber());
                // The callback gets a zero-based index, while k counts from 1. It runs before the
                // event and the writing, so it does not depend on their outcome.
                if (!p.marked.isEmpty() && p.unmark)
                    p.unmark(k - 1);
                // Handlers of the event can hold a declaration back by any answer other than S_OK.
                // The event is not fired for silent exports that are not electronic copies, and
                // without a server the export goes ahead.
                const bool handled = (p.silent && !p.electronicCopy) || !server ||
                                     server->FireEvent(QStringLiteral("BEFORE_DECL2XML")) == S_OK;
                // A declaration held back is not counted in exported, so the final message reports
                // it as missing.
                if (!handled)
                    continue;
                // Every declaration of a run gets the same total: for three marked, 2 is passed
                // and BuildUnloadParam adds the 1 back.
                const int parameter = BuildUnloadParam(count - 1, p.electronicCopy, p.silent, p.param);
                if (UnloadStart(xmlFolder, parameter)) {
                    // The sequence walks the goods items, so it has to begin at the first one.
                    dm->Doblist->First();
                    if (progress)
                        progress->StepProgress();
                    TUnloadSequenceParams sequence;
                    sequence.folder = dbfFolder;
                    sequence.mode = mode;
                    sequence.selective = p.selective;
                    sequence.acceptFile = p.acceptFile;
                    sequence.electronicCopy = p.electronicCopy;
                    sequence.kdt = p.kdt;
                    sequence.silent = p.silent;
                    UnloadDeclarationSequence(sequence);
                    DeclExportMarkDone(p.silent);
                }
                // The files are inactive while UnloadEnd runs and active again for the next
                // declaration. This and UnloadEnd are reached even when UnloadStart refused, and
                // only UnloadEnd decides whether the declaration counts as exported.
                SetUnloadFilesActive(false);
                if (UnloadEnd(xmlFolder, k))
                    ++exported;
                SetUnloadFilesActive(true);
            }
            // 13
            if (updatable)
                updatable->EndUpdate();
            // Cleared so that an exception from the settings write below cannot make the handler
            // end the update a second time.
            updatable = nullptr;
            if (!p.silent && !p.electronicCopy)
                WriteUserSettingText(DeclExportSection(), QStringLiteral("OutPath"), xmlFolder);
        } catch (const std::exception &e) {
            // EZRNError carries its own Unicode text; the text of other exceptions is read as
            // UTF-8.
            const auto *z = dynamic_cast<const EZRNError *>(&e);
            failure = z ? z->message() : QString::fromUtf8(e.what());
            result.clear();
            if (updatable)
                updatable->EndUpdate();
        }
        // 14, 16
        if (progress)
            progress->DeinitProgress();
        // From here on the steps run after success and failure alike. The files are closed first,
        // then the declaration is restored, then the goods item within it, and the controls are
        // enabled last so the screen does not follow the moves.
        CloseUnloadFiles();
        if (!startND.isEmpty() && DeclExportCurrentND() != startND)
            dm->LocateDecl(startND);
        if (TdmList *list = ExistingListData(); list && !startND.isEmpty())
            list->LocateND(startND);
        DeclExportLocateGoods(startGoods);
        dm->Doblist->EnableControls();
    }
    // The failure is reported only now, when the wait cursor is gone and the tables are back in
    // place.
    if (!failure.isEmpty()) {
        ShowWarningMsg(QStringLiteral("Декларации не выгружены!\r\n") + failure);
        return QString();
    }
    // Without an exception the run may still have exported nothing, for instance when the event
    // held everything back; empty text lets callers see that.
    if (exported == 0)
        result.clear();
    // 15
    if (!p.silent && p.folder.isEmpty()) {
        // The summary compares exported with count: 3 of 3 gives the plain success text, 2 of 3
        // the partial one with both numbers, and 0 of 3 the refusal. A single declaration is named
        // by its number.
        const QString folderText = xmlFolder.toUpper();
        if (exported == count && count == 1)
            DeclExportDoneOffersTheView(QStringLiteral("Декларация выгружена, номер %1 в оглавление \"%2\"")
                                            .arg(UnloadDeclNumber(), folderText),
                                        writtenBefore);
        else if (exported == count)
            ShowInfoMsg(
                QStringLiteral("Отмеченные декларации выгружены в оглавление \"%1\"").arg(folderText));
        else if (count == 1)
            ShowWarningMsg(QStringLiteral("Декларация номер %1 не выгружена").arg(UnloadDeclNumber()));
        else if (exported == 0)
            ShowWarningMsg(QStringLiteral("Отмеченные декларации не выгружены"));
        else
            ShowWarningMsg(QStringLiteral("Выгружено %1 деклараций из %2 отмеченных в оглавление \"%3\"")
                               .arg(exported)
                               .arg(count)
                               .arg(folderText));
    }
    return result;
}

void ExportCurrentDeclaration()
{
    // Type 236 has its own exporter and never reaches ExportDeclarations from here.
    if (GetDeclType() == 236) {
        ExportSpotDeclaration(DeclExportCurrentND());
        return;
    }
    TDeclExportParams p;
    p.mapName = GetExportMapName();
    p.positionList = true;
    ExportDeclarations(p);
}

void ExportDeclarationOrKdt(bool adjustmentWindow)
{
    // The question is asked only from the adjustment window; answering no continues with the
    // ordinary export. The map name "ktd" is explicit, so the choice by declaration type does not
    // replace it.
    if (adjustmentWindow && AskYesNo(QStringLiteral("Выгрузить КДТ без выгрузки ДТ?"))) {
        TDeclExportParams p;
        p.mapName = QStringLiteral("ktd");
        p.kdt = true;
        p.positionList = true;
        ExportDeclarations(p);
        return;
    }
    ExportCurrentDeclaration();
}

void ExportListCommand(const QStringList &marked, const std::function<void(int)> &unmark)
{
    const int type = GetDeclType();
    // Tested before the marks, so for this type only the current declaration is exported, whatever
    // is marked.
    if (type == 236) {
        ExportSpotDeclaration(DeclExportCurrentND());
        return;
    }
    if (type == 252)
        return;
    if (marked.isEmpty()) {
        ExportCurrentDeclaration();
        return;
    }
    // The map name stays at its default "all", which lets each marked declaration get the map of
    // its own type.
    TDeclExportParams p;
    p.marked = marked;
    p.unmark = unmark;
    p.positionList = true;
    ExportDeclarations(p);
}

bool UnlogtdExport(const QString &nd, const QString &folder, int mode, const QString &mapName)
{
    if (!dm || !dm->LocateDecl(nd))
        return false;
    // positionList stays false, so the list need not contain nd. An empty folder would make this
    // an interactive export: the folder dialog opens and the mode is ignored.
    TDeclExportParams p;
    p.folder = folder;
    p.modeValue = mode;
    p.mapName = mapName.isEmpty() ? QStringLiteral("all") : mapName;
    return !ExportDeclarations(p).isEmpty();
}

bool ExunlogtdExport(const QString &nd, const QString &mapName, bool electronicCopy, bool selective,
                     IZRNExportFileFilter *filter)
{
    // Both the list and the data tables must find nd. The list is moved first and the tables are
    // then positioned explicitly, since the export takes its number from them.
    TdmList *list = GetListData();
    if (!dm || !list || !list->LocateND(nd))
        return false;
    list->LocateDecl(nullptr);
    if (!dm->LocateDecl(nd))
        return false;
    TDeclExportParams p;
    p.silent = true;
    p.mapName = mapName.isEmpty() ? QStringLiteral("all") : mapName;
    p.electronicCopy = electronicCopy;
    p.selective = selective;
    p.positionList = true;
    // The lambda copies this pointer, so the filter stays referenced for as long as the parameters
    // hold the callback.
    const ComPtr<IZRNExportFileFilter> keep(filter);
    // A null filter turns every file down, and so does any answer other than S_OK.
    p.acceptFile = [keep](const QString &file) { return keep && keep->AcceptFile(file, 0) == S_OK; };
    return !ExportDeclarations(p).isEmpty();
}
