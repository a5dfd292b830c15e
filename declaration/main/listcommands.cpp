// SPDX-License-Identifier: GPL-3.0-or-later
// The list's commands on the current declaration or on every marked row:
// deletion with the scripts' consent, restoring deleted declarations, the
// lock, the PDF exports, the act numbers from Excel, box 7, the comment, the
// release information and the reload of the declaration's tables.
#include "declaration/main/listcommands.h"
#include "declaration/main/lstgtd.h"

#include "data/client/cdstable.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_p.h"
#include "declaration/model/listdata.h"
#include "declaration/main/releasedate.h"
#include "declaration/windows/windowservices.h"
#include "framework/dialogs/dialogservice.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbgrid.h"
#include "framework/util/docnumber.h"
#include "framework/util/strutils.h"
#include "framework/util/waitcursor.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "platform/modulekit/zrn_tlb.h"
#include "report/manager/printcalls.h"
#include "services/dialogs/textdialog.h"
#include "services/python/pybridge.h"
#include "services/python/pyevents.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QScopeGuard>
#include <QtWidgets/QApplication>

namespace {

const QString s_blockedDelete = QStringLiteral("Операция прервана: декларация заблокирована.");
const QString s_lockKey = QStringLiteral("{2017783D-AEFD-4470-AE02-3DC6A3369794}");

// A missing table, a missing field and a NULL value all read as an empty string, so callers need
// only one isEmpty() test.
QString ListCmdText(TDataSet *table, const char *name)
{
    TField *f = table ? table->FindField(QLatin1String(name)) : nullptr;
    return f && !f->IsNull() ? f->AsString() : QString();
}

GUID ListCmdGuid(const char *text)
{
    // Text that is not a valid GUID gives the zero GUID instead of an error.
    return GUIDFromString(QString::fromLatin1(text)).value_or(GUID{});
}

QString ListCmdReportName(const GUID &type)
{
    if (type == ListCmdGuid(ListReportTypes::Package))
        return QStringLiteral("пакет документов (ДТ, ДТС, КДТ)");
    if (type == ListCmdGuid(ListReportTypes::Application))
        return QStringLiteral("заявление");
    // Any type other than the two above is named as a declaration; the name is used in the warning
    // of ListCmdExport.
    return QStringLiteral("декларация");
}

// The progress of the context, when it has one; stopped when it goes.
class TListCmdProgress
{
public:
    TListCmdProgress(IUnknown *context, const QString &text, int maximum)
    {
        // Without the interface m_progress stays null, and Step and the destructor then do
        // nothing.
        if (context && Supports(context, m_progress))
            m_progress->InitProgress(text, maximum);
    }
    ~TListCmdProgress()
    {
        if (m_progress)
            m_progress->DeinitProgress();
    }
    // Copying is forbidden because each copy's destructor would stop the same progress again.
    TListCmdProgress(const TListCmdProgress &) = delete;
    TListCmdProgress &operator=(const TListCmdProgress &) = delete;
    void Step()
    {
        if (m_progress)
            m_progress->StepProgress();
    }

private:
    ComPtr<IZRNProgress> m_progress;
};

QStringList ListCmdScriptNumbers()
{
    QStringList numbers;
    try {
        const TPyObject answer =
            CallScriptFunction(QStringLiteral("gtd.dialogs.nd_select"), QStringLiteral("select"));
        const QVariant value = answer.toVariant();
        // The script may answer with one number as a string or with a list; empty entries of a
        // list are dropped. An answer that converts to neither gives no numbers.
        if (value.typeId() == QMetaType::QString)
            numbers << value.toString();
        else
            for (const QVariant &v : value.toList())
                if (!v.toString().isEmpty())
                    numbers << v.toString();
    } catch (const std::exception &e) {
        // A script error is shown here and leaves the list empty, which RestoreDeletedDecls treats
        // like a cancelled choice.
        ShowErrorMsg(QStringLiteral("Ошибка вызова gtd.dialogs.nd_select: %1").arg(dmsql::ErrorText(e)));
    }
    return numbers;
}

QString ListCmdDeclarationNumber()
{
    if (!dm || !dm->Decl->Active() || dm->Decl->IsEmpty())
        return QString();
    const QString g07 = ListCmdText(dm->Decl, "G07");
    // The customs number is preferred once its length fits a document number; until then the
    // internal ND stands in for it.
    return IsDocNumberLength(g07) ? g07.trimmed() : ListCmdText(dm->Decl, "ND");
}

} // namespace

TListCommandServices &ListCommandServices()
{
    // Built once, on the first call, and returned by reference, so an entry replaced by a caller
    // takes effect for all the list's commands.
    static TListCommandServices s_services = [] {
        TListCommandServices s;
        s.InputQuery = [](const QString &caption, const QString &prompt, QString &text) {
            // The window services are looked up at each call, not when the table is built, so a
            // later change to them is picked up.
            return DeclWindowServices().InputQuery(caption, prompt, text);
        };
        s.EditFieldText = [](const QString &caption, TField *field) {
            return ::EditFieldText(caption, field);
        };
        s.ExportReport = [](const GUID &type, const QString &file, const QString &nd) {
            return ::ExportReport(type, file, {QStringLiteral("ND")}, {nd});
        };
        s.LoadFromExcel = [](TDataSet *, const QString &) -> int {
            // The default import throws, so LoadActNumbers works only after another function has
            // been put in this entry.
            throw EZRNError(QStringLiteral("Не загружен модуль импорта данных из Excel"));
        };
        s.SelectNumbers = ListCmdScriptNumbers;
        s.GetDeclarationNumber = ListCmdDeclarationNumber;
        s.AskReleaseDate = [](QDate &date) { return AskReleaseDate(date); };
        return s;
    }();
    return s_services;
}

QString SafeDeclFileName(const QString &text)
{
    QString name = text;
    for (QChar &c : name)
        if (!c.isLetterOrNumber() && c != u'_' && c != u'.' && c != u'-')
            c = u'_';
    // A leading dot would make a hidden file or a relative path such as "..", which becomes "_."
    // here.
    if (name.startsWith(u'.'))
        name[0] = u'_';
    return name;
}

QString PdfFileName(const QString &g07, const QString &nd, const QString &pattern)
{
    const int slash = g07.lastIndexOf(u'/');
    // G07 names the file only when something follows its last slash. 10702030/010124/0001234
    // qualifies; 10702030/010124/ or a text without a slash gives way to ND.
    const bool hasTail = slash >= 0 && slash < g07.size() - 1;
    return pattern.arg(SafeDeclFileName(hasTail ? g07 : nd));
}

// Returns 0 for an acceptable text, 1 for a wrong character and 2 for a wrong length. Length is
// tested first, so a short text with letters gives 2. The 23 characters fit 8 + 6 + 7 digits with
// two slashes.
int CheckBox7Input(const QString &text)
{
    if (text.size() != 23)
        return 2;
    for (const QChar c : text)
        if (!(c >= u'0' && c <= u'9') && c != u'/')
            return 1;
    return 0;
}

// --- deletion ---------------------------------------------------------------------------

QStringList TfmListGtd::MarkedNDs() const
{
    QStringList numbers;
    if (!m_list || !m_list->List())
        return numbers;
    TDataSet *list = m_list->List();
    TField *nd = list->FieldByName(QStringLiteral("ND"));
    for (int recNo : MarkedRecNos())
        if (recNo <= list->RecordCount())
            list->ReadRecordAt(recNo, [&] { numbers << nd->AsString(); });
    return numbers;
}

// Returns 1 when the declaration was deleted and 0 when there was none or the scripts refused; a
// blocked one throws. Deleting means setting the DELETED field and dropping the row from the list,
// so RestoreDeletedDecls can bring the declaration back.
int TfmListGtd::DeleteDecl(TDataSet *dataSet, bool askScripts)
{
    if (!m_list || !dm)
        return 0;
    m_list->LocateDecl(dataSet);
    // The number is copied now because it is needed after the row has left the list.
    const QString nd = ListCmdText(dm->Decl, "ND");
    if (nd.isEmpty())
        return 0;
    // Tested before the scripts are asked, so they are never consulted about a declaration that
    // cannot be deleted.
    if (dm->IsDeclBlocked())
        throw EZRNError(s_blockedDelete);
    // without the scripts' consent (or without an answer) nothing goes
    if (askScripts && !FireScriptEvent(QStringLiteral("CONFIRM_DECLDELETE"), nd))
        return 0;
    TField *deleted = dm->Decl->FieldByName(QStringLiteral("DELETED"));
    // A flag that is already set is not written again, but the post below still saves an edit left
    // open on the record.
    if (!deleted->AsBoolean()) {
        EditIfBrowsing(dm->Decl);
        deleted->SetAsBoolean(true);
    }
    PostIfEditing(dm->Decl);
    // The list is placed on this number first, since DeleteCurrentRow acts on whatever row is
    // current.
    if (m_list->LocateND(nd))
        m_list->DeleteCurrentRow();
    // Sent only after the flag is posted and the row is gone, so a script sees the finished
    // deletion; its answer is not used.
    FireScriptEvent(QStringLiteral("decldeleted"), nd);
    return 1;
}

// Deletes the current row when nothing is marked, else the one marked row or all of them. Silent
// drops the questions and the scripts' consent together. The result is the number of declarations
// actually deleted.
int TfmListGtd::DeleteMarkedDecls(bool silent)
{
    if (!m_list || !dm || m_list->IsEmpty())
        return 0;
    int count = 0;
    // Set up before any question, so the marks are cleared even when the user answers No.
    const auto end = qScopeGuard([this] {
        m_grid->ResetSelection();
        if (m_list)
            m_list->RefreshView();
        m_grid->viewport()->update();
    });
    const QList<int> marked = MarkedRecNos();
    if (marked.isEmpty()) {
        if (silent || AskYesNo(QStringLiteral("Удалить декларацию")))
            count = DeleteDecl(m_list->List(), !silent);
        return count;
    }
    if (marked.size() == 1) {
        if (!silent && !AskYesNo(QStringLiteral("Удалить отмеченную декларацию")))
            return 0;
        // The marked row need not be the current one, so the list is moved to it before DeleteDecl
        // reads its position.
        m_list->List()->SetRecNo(marked.first());
        return DeleteDecl(m_list->List(), !silent);
    }
    if (!silent && !AskYesNo(QStringLiteral("Удалить отмеченные декларации")))
        return 0;
    if (!m_busyState || !m_busyState->IsIdle())
        return 0;
    TListCmdProgress progress(Context(), QStringLiteral("Удаление деклараций..."), int(marked.size()) - 1);
    m_busyState->BeginBusy();
    const auto idle = qScopeGuard([this] { m_busyState->EndBusy(); });
    // The numbers are taken while the marks still exist, before ResetSelection. Record numbers
    // would not do for the loop: with rows 3 and 5 marked, removing row 3 moves the other to 4.
    QStringList numbers = MarkedNDs();
    std::reverse(numbers.begin(), numbers.end());
    m_grid->ResetSelection();
    for (const QString &nd : std::as_const(numbers)) {
        // A number no longer found is passed over. A blocked declaration throws and ends the loop;
        // those deleted before it stay deleted, and the guards still restore the busy state and
        // the view.
        if (dm->LocateDecl(nd))
            count += DeleteDecl(dm->Decl, !silent);
        progress.Step();
    }
    if (!silent)
        ShowInfoMsg(QStringLiteral("Удаление %1 %2 завершено.").arg(count).arg(PluralDeclarations(count)));
    return count;
}

void TfmListGtd::DeleteClick()
{
    DeleteMarkedDecls(false);
}

void TfmListGtd::RestoreDeletedDecls()
{
    if (!m_list || !dm)
        return;
    TcdsTable *decl = dm->Decl;
    // Counts the flagged declarations first, so the selection script is not started when there is
    // nothing to restore.
    const QVariant deleted = dmsql::Scalar(
        decl,
        dmsql::Text(decl, QStringLiteral("SELECT COUNT(*) FROM %0 WHERE CAST(%1 AS INTEGER) = 1"),
                    {"DELETED"}),
        {});
    if (deleted.isNull() || deleted.toInt() == 0) {
        ShowInfoMsg(QStringLiteral("В БД нет удаленных ДТ."));
        return;
    }
    const QStringList numbers = ListCommandServices().SelectNumbers();
    if (numbers.isEmpty())
        return;
    // Cleared only after a choice was made; cancelling keeps the earlier highlights.
    DeclListRedList().clear();
    QString first;
    for (const QString &nd : numbers) {
        // Numbers come from a script and may not exist in the database; such a number is skipped
        // and is not highlighted.
        if (!dm->LocateDecl(nd))
            continue;
        TField *f = decl->FieldByName(QStringLiteral("DELETED"));
        // Only a set flag is rewritten, but a chosen declaration that was not deleted is still
        // highlighted with the rest.
        if (f->AsBoolean()) {
            EditIfBrowsing(decl);
            f->SetAsBoolean(false);
        }
        PostIfEditing(decl);
        AddHighlight(nd);
        if (first.isEmpty())
            first = nd;
    }
    // The restored rows enter the list with this reload, so the search for the first of them has
    // to follow it.
    m_list->ReloadList();
    if (!first.isEmpty() && m_list->LocateND(first))
        m_list->LocateDecl(m_list->List());
}

// --- lock -------------------------------------------------------------------------------

HRESULT TfmListGtd::Lock(QObject *)
{
    RunGuarded([this] { LockDecls(); });
    // S_OK is returned whenever RunGuarded comes back, so the caller does not learn that the lock
    // was refused or cancelled.
    return S_OK;
}

void TfmListGtd::LockDecls()
{
    ComPtr<IZRNDeclBlock> block(DeclBlock());
    // The list's own lock service comes first and the context is asked only when there is none;
    // with neither, the command does nothing.
    if (!block && (!Context() || !Supports(Context(), block)))
        return;
    if (!m_list || m_list->IsEmpty())
        return;
    const QList<int> marked = MarkedRecNos();
    if (marked.size() > 1) {
        const int choice =
            ChooseCommandLink(QStringLiteral("Изменить блокировку выделенных деклараций?"),
                              {QStringLiteral("Заблокировать"), QStringLiteral("Разблокировать")});
        // Closing the question without a choice leaves here, before the guard below exists, so the
        // marks are kept.
        if (choice != 1 && choice != 2)
            return;
        TListCmdProgress progress(Context(), QStringLiteral("Блокировка деклараций..."),
                                  int(marked.size()) - 1);
        // Declared before the guards of the busy state and the controls, so it runs after them:
        // controls on, busy off, then the marks are cleared and the list and the declaration
        // reread.
        const auto closing = qScopeGuard([this] {
            m_grid->ResetSelection();
            if (m_list)
                m_list->ReloadList();
            if (dm && dm->Decl->Active())
                dm->Decl->Refresh();
        });
        if (!m_busyState || !m_busyState->IsIdle())
            return;
        m_busyState->BeginBusy();
        const auto idle = qScopeGuard([this] { m_busyState->EndBusy(); });
        TDataSet *list = m_list->List();
        list->DisableControls();
        const auto enable = qScopeGuard([list] { list->EnableControls(); });
        // The loop uses record numbers directly, so the reload, which could renumber the rows, has
        // to wait until it is over.
        for (int recNo : marked) {
            if (recNo > list->RecordCount())
                continue;
            list->SetRecNo(recNo);
            // Every marked declaration gets the same chosen state; unlike the single case below,
            // nothing is toggled row by row.
            block->SetDeclBlocked(choice == 1, m_list->CurrentND());
            progress.Step();
        }
        return;
    }
    if (!marked.isEmpty())
        m_list->List()->SetRecNo(marked.first());
    // The data module is moved to the row before its lock state is read.
    m_list->LocateDecl(m_list->List());
    const bool locked = block->GetDeclBlocked(QString());
    if (!AskYesNoRemembered(
            QStringLiteral("%1 декларацию")
                .arg(locked ? QStringLiteral("Разблокировать") : QStringLiteral("Заблокировать")),
            s_lockKey))
        return;
    // A single declaration is switched to the opposite of the state just read, which is also what
    // the question offered.
    block->SetDeclBlocked(!locked, QString());
    m_list->RefreshView();
    m_grid->viewport()->update();
}

// --- PDF --------------------------------------------------------------------------------

namespace {

// The export of one report; false (with the message naming the report type)
// when the program has no report of that type yet.
bool ListCmdExport(const GUID &type, const QString &file, const QString &nd)
{
    // Any failure code becomes a warning and false, which lets the caller stop asking for further
    // reports.
    const HRESULT hr = ListCommandServices().ExportReport(type, file, nd);
    if (SUCCEEDED(hr))
        return true;
    ShowWarningMsg(QStringLiteral("Отчет \"%1\" (%2) пока не входит в программу.")
                       .arg(ListCmdReportName(type), GUIDToString(type)));
    return false;
}

bool ListCmdPrintApplication()
{
    TField *f = dm->decl_reg->FindField(QStringLiteral("Print_ZV"));
    // Reads the registration row that is current now, so the declaration must be located first. A
    // closed or empty table, or one without the field, counts as no application.
    return dm->decl_reg->Active() && !dm->decl_reg->IsEmpty() && f && f->AsBoolean();
}

} // namespace

// Exports several marked rows into a chosen folder under generated names, or a single row under a
// name the user picks. With applications set, only declarations whose Print_ZV is on take part.
void TfmListGtd::ExportPdf(const GUID &type, bool applications)
{
    if (!m_list || !dm || m_list->IsEmpty())
        return;
    const auto status = qScopeGuard([this] { RefreshStatus(); });
    const QString pattern = applications ? QStringLiteral("Заявление %1.pdf") : QStringLiteral("%1.pdf");
    TDataSet *list = m_list->List();
    // Reads the list's current row at the moment of the call, so the list must already stand on
    // the wanted record.
    const auto rowFile = [&] {
        return PdfFileName(ListCmdText(list, "G07"), ListCmdText(list, "ND"), pattern);
    };
    const QList<int> marked = MarkedRecNos();
    if (marked.size() > 1) {
        QString folder;
        if (!SelectFolderDlg(folder, QStringLiteral("Выберите каталог")))
            return;
        if (!m_busyState || !m_busyState->IsIdle())
            return;
        m_busyState->BeginBusy();
        const auto idle = qScopeGuard([this] { m_busyState->EndBusy(); });
        TListCmdProgress progress(Context(), QStringLiteral("Экпорт в PDF"), int(marked.size()));
        const QString current = m_list->CurrentND();
        list->DisableControls();
        // Returns to the starting row while the controls are still disabled, so the grid does not
        // show the jumps.
        const auto back = qScopeGuard([this, list, current] {
            if (m_list)
                m_list->LocateND(current);
            list->EnableControls();
        });
        int exported = 0;
        bool available = true;
        const QDir dir(folder);
        for (int recNo : marked) {
            if (recNo > list->RecordCount())
                continue;
            list->SetRecNo(recNo);
            // Once a report proves unavailable, the remaining rows are only stepped through, so
            // its warning appears once and not for each row. LocateDecl must come first because
            // the Print_ZV test reads the located declaration.
            if (m_list->LocateDecl(list) && available && (!applications || ListCmdPrintApplication())) {
                const QString file = dir.filePath(QFileInfo(rowFile()).fileName());
                available = ListCmdExport(type, file, ListCmdText(dm->Decl, "ND"));
                exported += available ? 1 : 0;
            }
            progress.Step();
        }
        // Nothing was exported although the report exists, so no marked declaration asked for an
        // application. With an unavailable report the user has already seen the warning.
        if (applications && exported == 0 && available)
            throw EZRNError(QStringLiteral("Не выбрано ни одного заявления"));
        if (available)
            ShowInfoMsg(QStringLiteral("Выгрузка в PDF завершена."));
        return;
    }
    if (!marked.isEmpty())
        list->SetRecNo(marked.first());
    if (!m_list->LocateDecl(list))
        return;
    if (applications && !ListCmdPrintApplication())
        throw EZRNError(QStringLiteral("Не выбрано ни одного заявления"));
    QString file = rowFile();
    if (!SelectFileDlg(file, QStringLiteral("Adobe Acrobat Document (*.pdf)|*.pdf"), QStringLiteral("pdf"),
                       QStringLiteral("Выберите имя файла для выгрузки в PDF"), QString(), true))
        return;
    // The test ignores case, so "a.PDF" is kept while "a.doc" becomes "a.doc.pdf". It precedes the
    // existence check, which must see the final name.
    if (QFileInfo(file).suffix().compare(u"pdf", Qt::CaseInsensitive) != 0)
        file += QStringLiteral(".pdf");
    if (QFileInfo::exists(file)) {
        if (!AskYesNo(QStringLiteral("Внимание! Файл %1 уже существует. Перезаписать")
                          .arg(QFileInfo(file).fileName())))
            return;
        QFile::remove(file);
    }
    if (!m_busyState || !m_busyState->IsIdle())
        return;
    m_busyState->BeginBusy();
    const auto idle = qScopeGuard([this] { m_busyState->EndBusy(); });
    if (ListCmdExport(type, file, ListCmdText(dm->Decl, "ND")))
        ShowInfoMsg(QStringLiteral("Выгрузка в PDF завершена."));
}

void TfmListGtd::ExportDeclsToPdf(const GUID &reportType)
{
    ExportPdf(reportType, false);
}

void TfmListGtd::ExportApplicationsToPdf()
{
    ExportPdf(ListCmdGuid(ListReportTypes::Application), true);
}

// --- act numbers ------------------------------------------------------------------------

namespace {

// Copies a value only when it is filled and differs. An empty cell therefore never clears stored
// data, and equal values leave the target out of edit mode, which is how LoadActNumbers recognises
// a change.
void ListCmdWrite(TDataSet *target, const char *name, TField *source)
{
    TField *f = target->FindField(QLatin1String(name));
    if (!f || !source || source->IsNull() || source->AsString().isEmpty())
        return;
    if (!f->IsNull() && f->AsVariant() == source->AsVariant())
        return;
    EditIfBrowsing(target);
    f->SetAsVariant(source->AsVariant());
}

bool ListCmdFindByG07(const QString &g07)
{
    TcdsTable *decl = dm->Decl;
    // The customs number goes in as a query parameter. The query yields the ND by which the data
    // module is then positioned; no match gives NULL and false.
    const QVariant nd = dmsql::Scalar(
        decl, dmsql::Text(decl, QStringLiteral("SELECT %1 FROM %0 WHERE %2 = :G07"), {"ND", "G07"}),
        {{QStringLiteral("G07"), g07}});
    return !nd.isNull() && dm->LocateDecl(nd.toString());
}

} // namespace

// Fills an in-memory table from Excel and copies the act and certificate data to the matching
// declarations. Returns the number changed, or -1 when there is no data module or the import was
// not confirmed.
int TfmListGtd::LoadActNumbers()
{
    if (!dm)
        return -1;
    TDataSet acts;
    // A row can identify its declaration by the whole number in ND or by its parts G071, G072 and
    // G073. The size matters for the string columns only; dates have 0.
    const struct
    {
        const char *name;
        TFieldType type;
        int size;
        const char *label;
    } columns[] = {
        {"ND", ftString, 23, "Таможенный номер"},
        {"G071", ftString, 8, "Таможенный номер|Код поста"},
        {"G072", ftDate, 0, "Таможенный номер|Дата"},
        {"G073", ftString, 7, "Таможенный номер|Номер"},
        {"NAKT", ftString, 20, "Акт|Номер"},
        {"DAKT", ftDate, 0, "Акт|Дата"},
        {"CERTNUMBER", ftString, 50, "Квалификационный аттестат|Номер"},
        {"CERTDATE", ftDate, 0, "Квалификационный аттестат|Дата"},
    };
    for (const auto &c : columns)
        acts.FieldDefs().Add(QLatin1String(c.name), c.type, c.size);
    acts.CreateDataSet();
    // The labels are Cyrillic literals and are read as UTF-8, while the field names are plain
    // Latin.
    for (const auto &c : columns)
        acts.FieldByName(QLatin1String(c.name))->SetDisplayLabel(QString::fromUtf8(c.label));
    const int answer = ListCommandServices().LoadFromExcel(&acts, QStringLiteral("lstgtd_akt"));
    // the import window's append, update and overwrite (All)
    constexpr int idAll = 8;
    // The three accepted answers are treated alike from here on: every row of the table is gone
    // through.
    if (answer != idOk && answer != idYes && answer != idAll)
        return -1;
    int count = 0;
    for (acts.First(); !acts.Eof(); acts.Next()) {
        const QString nd = ListCmdText(&acts, "ND").trimmed();
        bool found = false;
        // A filled ND decides alone; the parts are used only when it is empty, and then all three
        // must be present.
        if (!nd.isEmpty()) {
            found = ListCmdFindByG07(nd);
        } else {
            const QString code = ListCmdText(&acts, "G071"), number = ListCmdText(&acts, "G073");
            const QDate date = acts.FieldByName(QStringLiteral("G072"))->AsVariant().toDate();
            if (!code.isEmpty() && !number.isEmpty() && date.isValid())
                found = ListCmdFindByG07(FormatDocNumberNoPrefix(code, number, 0, date)) ||
                        ListCmdFindByG07(FormatDocNumberNoPrefix(code, number, 1, date));
        }
        if (!found)
            continue;
        // Stops the whole import at the first blocked declaration; rows handled before it are
        // already posted and stay changed.
        if (dm->IsDeclBlocked())
            throw EZRNError(QStringLiteral("Операция прервана: декларация заблокирована"));
        ListCmdWrite(dm->Decl, "NAKT", acts.FieldByName(QStringLiteral("NAKT")));
        ListCmdWrite(dm->Decl, "DAKT", acts.FieldByName(QStringLiteral("DAKT")));
        TcdsTable *reg = dm->decl_reg;
        // The certificate is written only if the registration table stands on a row of this same
        // declaration, else it would land on another one.
        if (reg->Active() && !reg->IsEmpty() && ListCmdText(reg, "ND") == ListCmdText(dm->Decl, "ND")) {
            ListCmdWrite(reg, "CERTNUMBER", acts.FieldByName(QStringLiteral("CERTNUMBER")));
            ListCmdWrite(reg, "CERTDATE", acts.FieldByName(QStringLiteral("CERTDATE")));
        }
        // Has to precede the posts, which end the edit. A declaration counts once, even if both
        // tables changed, and a row whose values were all equal does not count.
        if (dm->Decl->State() != dsBrowse || reg->State() != dsBrowse)
            ++count;
        PostIfEditing(dm->Decl);
        PostIfEditing(reg);
    }
    return count;
}

void TfmListGtd::LoadActNumbersClick()
{
    const int count = LoadActNumbers();
    // Both 0 and -1 lead to the error message, so a file that changed nothing is reported like an
    // import that was cancelled.
    if (count > 0)
        ShowInfoMsg(QStringLiteral("Информация для отчета изменена в %1 ДТ").arg(count));
    else
        ShowErrorMsg(QStringLiteral("Загрузка не выполнена"));
    if (m_list)
        m_list->ReloadList();
}

// --- box 7, comment, release information -------------------------------------------------

bool TfmListGtd::LocateRowDecl()
{
    // Puts the data module on the declaration of the list's current row. Commands that then read
    // dm->Decl must stop on false, or they would act on whatever record it held before.
    if (!m_list || !dm || m_list->IsEmpty())
        return false;
    return m_list->LocateDecl(m_list->List());
}

void TfmListGtd::FillBox7Cmd()
{
    if (!LocateRowDecl())
        return;
    if (dm->IsDeclBlocked())
        throw EZRNError(QStringLiteral("Декларация заблокирована"));
    // Starts from the stored number; the variable lives outside the loop, so a rejected entry
    // comes back for correction and need not be typed again.
    QString text = ListCmdText(dm->Decl, "G07");
    for (;;) {
        if (!ListCommandServices().InputQuery(QStringLiteral("Заполнение гр.7 декларации"),
                                              QStringLiteral("Введите номер, присвоенный таможней:"), text))
            return;
        const int check = CheckBox7Input(text);
        if (check == 0) {
            // The field is touched only when the number differs, and the grid is redrawn because
            // its row shows the old value until then.
            SetFieldValueIfChanged(dm->Decl->FieldByName(QStringLiteral("G07")), text);
            PostIfEditing(dm->Decl);
            m_list->RefreshView();
            m_grid->viewport()->update();
            return;
        }
        // Check 1 names the permitted characters, while 2 also tells how many were entered, for
        // example 22 instead of 23.
        const QString question =
            check == 1 ? QStringLiteral("Таможенный номер должен содержать только цифры и символ \"/\". "
                                        "Повторить ввод номера?")
                       : QStringLiteral("Таможенный номер должен содержать ровно 23 знака (введено %1). "
                                        "Повторить ввод номера?")
                             .arg(text.size());
        if (!AskYesNo(question))
            return;
    }
}

void TfmListGtd::EditCommentCmd()
{
    if (!LocateRowDecl())
        return;
    if (dm->IsDeclBlocked())
        throw EZRNError(QStringLiteral("Декларация заблокирована"));
    TField *comment = dm->Decl->FieldByName(QStringLiteral("Comment"));
    if (!ListCommandServices().EditFieldText(QStringLiteral("Комментарий"), comment)) {
        // The dialog works on the field itself, so leaving it without confirming can leave the
        // record in edit mode; that edit is dropped here.
        CancelIfEditing(dm->Decl);
        return;
    }
    PostIfEditing(dm->Decl);
    m_list->RefreshView();
    m_grid->viewport()->update();
}

void TfmListGtd::EditReleaseInfoCmd()
{
    if (!m_list || !dm || m_list->IsEmpty())
        return;
    // The lock is asked for by the list's number, as this command does not move the data module to
    // the row first.
    if (dm->IsDeclBlocked(m_list->CurrentND()))
        throw EZRNError(QStringLiteral("Невозможно выполнить операцию. Декларация заблокирована."));
    // The marks go along with the list, so the release date can be set for several rows at once.
    SetReleaseDate(m_list->List(), MarkedRecNos());
}

// --- reload -----------------------------------------------------------------------------

bool TfmListGtd::ReloadDeclTables()
{
    if (!dm)
        return true;
    // NPP of the current kdt row is kept because refreshing the table can move its position; 0
    // means there is no row to return to.
    int npp = 0;
    if (dm->kdt->Active() && !dm->kdt->IsEmpty())
        npp = dm->kdt->FieldByName(QStringLiteral("NPP"))->AsInteger();
    Tdd *dd = dm->SecondaryDocs();
    // The tables are refreshed in this order, with Decl first. The entries taken from the
    // secondary documents are null when that module is absent, and the loop skips them.
    const QList<TcdsTable *> tables = {dm->Decl,
                                       dm->decl_reg,
                                       dm->DeclAddr,
                                       dm->Doblist,
                                       dm->Decl_dkd,
                                       dd ? dd->PASP : nullptr,
                                       dm->Decl_G44,
                                       dm->Decl_g40,
                                       dm->DCLDINFO,
                                       dm->decl_G47,
                                       dm->decl_GB,
                                       dm->Decl_avt,
                                       dm->TOVG,
                                       dm->tovg_sn,
                                       dm->TOVG_G44,
                                       dm->PK,
                                       dd ? dd->KMP : nullptr,
                                       dm->dts,
                                       dm->DtsAddr,
                                       dm->dts_dob,
                                       dm->DTS_GG,
                                       dm->DtsDInfo,
                                       dm->DtsGInfo,
                                       dm->Archive,
                                       dd ? dd->CardTs : nullptr,
                                       dd ? dd->Pasport : nullptr,
                                       dm->opis_h,
                                       dm->Opis,
                                       dm->correct,
                                       dm->kdt,
                                       dm->kdt_reg,
                                       dm->KdtAddr,
                                       dm->kdt_dob,
                                       dm->kdt_g47,
                                       dm->kdt_gb};
    for (TcdsTable *t : tables) {
        // Closed tables are passed over, and so is one being edited or inserted into, as a refresh
        // could lose the unsaved record.
        if (!t || !t->Active() || t->State() != dsBrowse)
            continue;
        t->DisableControls();
        // The guard belongs to one pass of the loop, so each table gets its controls back before
        // the next is refreshed, even if Refresh throws.
        const auto enable = qScopeGuard([t] { t->EnableControls(); });
        t->Refresh();
    }
    // Returns to the remembered correction row; if it no longer exists, the result of Locate is
    // ignored and the table stays where it is.
    if (npp > 0 && dm->kdt->Active())
        dm->kdt->Locate(QStringLiteral("NPP"), npp);
    return true;
}
