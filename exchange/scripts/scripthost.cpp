// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/scripts/scripthost.h"

#include "data/intf/zrn_dbmanagerintf.h"
#include "data/services/zrn_dbtools.h"
#include "declaration/editors/editorservices.h"
#include "declaration/goods/iporegnums.h"
#include "declaration/pickers/linkobj.h"
#include "declaration/main/listintf.h"
#include "declaration/main/mainintf.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/listdata.h"
#include "declaration/model/typeconditions.h"
#include "exchange/scripts/correcteddata.h"
#include "exchange/scripts/nsiselect.h"
#include "exchange/unload/declexport.h"
#include "framework/core/hostserver.h"
#include "printing/supplements/outsideedit.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/jobs/zrn_log.h"
#include "framework/util/docnumber.h"
#include "platform/db/dataset.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/modulekit/zrn_tlb.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace {

// --- arguments -----------------------------------------------------------------------

// A date argument: datetime.date or datetime.datetime; invalid for None.
// Any other object is a TypeError naming the function.
QDate ScriptHostDate(const TPyArgs &a, qsizetype index, const char *function)
{
    // The bridge's conversion decides the case: a QDate is returned as it is, a QDateTime loses
    // its time of day, and an invalid QVariant gives an invalid QDate. Callers must therefore test
    // isValid() and decide for themselves what a missing date means.
    const QVariant v = a.value(index);
    if (v.typeId() == QMetaType::QDate)
        return v.toDate();
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().date();
    if (!v.isValid())
        return QDate();
    // The index counts from 0 but the message counts from 1, as a script author would: index 1 is
    // reported as "argument 2".
    throw EPyTypeError(QStringLiteral("%1() argument %2 must be a date, not %3")
                           .arg(QLatin1String(function))
                           .arg(index + 1)
                           .arg(a.object(index).typeName()));
}

// An optional flag argument of kind "O": its Python truth; false when absent.
bool ScriptHostFlag(const TPyArgs &a, qsizetype index)
{
    // The presence test comes first, so an optional argument left out by the script is never
    // looked at as an object.
    return a.has(index) && a.object(index).isTrue();
}

// An "O" argument that should be a text: str or None (empty).
QString ScriptHostText(const TPyArgs &a, qsizetype index)
{
    const QVariant v = a.value(index);
    if (!v.isValid())
        return QString();
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    // An object that is neither text nor None is not refused but turned into its string form, so a
    // number 5 arrives as "5".
    return a.object(index).str();
}

// Turns a failed service call into an EZRNError naming the script function in `what`. FAILED tests
// only the sign bit, so success codes other than S_OK, such as S_FALSE, pass. The cast to quint32
// keeps the negative HRESULT from being printed with a minus sign: E_FAIL appears as 0x80004005,
// padded to eight digits.
void ScriptHostCheck(HRESULT hr, const QString &what)
{
    if (FAILED(hr))
        throw EZRNError(
            QStringLiteral("%1: ошибка 0x%2").arg(what).arg(quint32(hr), 8, 16, QLatin1Char('0')));
}

// --- tables --------------------------------------------------------------------------

TDataSet *ScriptHostChild(const QObject *module, const QString &name)
{
    if (!module)
        return nullptr;
    // Looks at direct children only and ignores case. A child with the right name that is not a
    // TDataSet does not end the search, so a data set of the same name further on is still found.
    for (QObject *c : module->children())
        if (c->objectName().compare(name, Qt::CaseInsensitive) == 0)
            if (auto *t = qobject_cast<TDataSet *>(c))
                return t;
    return nullptr;
}

// Text of a field for the scripts. The null test comes before any conversion, so an unset date
// gives an empty text and not a formatted zero date. Date and time types go through DateToStr or
// DateTimeToStr, everything else through the field's own AsString.
QString ScriptHostFieldText(TField *f)
{
    if (f->IsNull())
        return QString();
    switch (f->DataType()) {
    case ftDate:
        return DateToStr(f->AsDateTime());
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
        return DateTimeToStr(f->AsDateTime());
    default:
        return f->AsString();
    }
}

// --- progress ------------------------------------------------------------------------

ComPtr<IZRNProgress> ScriptHostProgress(bool second)
{
    // Both indicators are handed out as IZRNProgress, so the callers use one set of calls for
    // either. The result is null when the host has no such service, and each caller tests for
    // that.
    if (second)
        return ComPtr<IZRNProgress>(HostService<IZRNProgress2>().get());
    return HostService<IZRNProgress>();
}

// The declaration's deletion hands the procedures the database's parameters
// as a dict; a failing script leaves the deletion to go on and is logged.
void ScriptHostDeletionProcs(const QStringList &source, const QString &table, const QString &nd)
{
    if (!PythonAvailable())
        return;
    QVariantMap database;
    for (const QString &line : source) {
        // Splits at the first equals sign only, so "A=b=c" gives the name "A" and the value "b=c".
        // A line without the sign (-1) or with nothing before it (0) is skipped, and a name that
        // occurs twice keeps its last value.
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0)
            database.insert(line.left(eq), line.mid(eq + 1));
    }
    try {
        // The list of procedures gets the table name and, as its last argument, the text ND
        // followed by the number of the declaration being deleted.
        RunDataImportProcs(database, QVariant(), table, 1, 4, {}, {QStringLiteral("ND"), nd});
    } catch (const EZRNError &e) {
        // Swallowing the error here is what lets the deletion go on. Only EZRNError and classes
        // derived from it are caught; any other exception would still reach the caller.
        LogError(QStringLiteral("gtd.db.DATA_IMPORT_PROC_LIST: %1").arg(e.message()), 0);
    }
}

void ScriptHostRegisterNumbers()
{
    // Shared by splitnd and get_nd, which differ only in how they treat None as the date. `name`
    // goes into the error texts so that the script sees the function it really called.
    const auto number = [](const TPyArgs &a, bool noneIsEmpty, const char *name) -> QVariant {
        const QDate date = ScriptHostDate(a, 1, name);
        if (!date.isValid()) {
            // With `noneIsEmpty` a missing date gives an empty number instead of an error; splitnd
            // asks for this, get_nd does not.
            if (noneIsEmpty)
                return QString();
            throw EPyTypeError(
                QStringLiteral("%1() argument 2 must be a date, not None").arg(QLatin1String(name)));
        }
        // The scripts pass code, date, number, while MakeDocNumber wants the date last, hence the
        // indexes 0, 2 and then the date.
        return MakeDocNumber(a.text(0), a.text(2), date);
    };
    // The date is declared "O" so that None and datetime objects get as far as ScriptHostDate,
    // which does the type check. `number` is captured by copy because the registered function
    // outlives this one, and a reference would dangle.
    AddSystemFunction(
        QStringLiteral("splitnd"), QStringLiteral("sOs"),
        [number](const TPyArgs &a) { return number(a, true, "splitnd"); },
        QStringLiteral("splitnd(customs_code, date, number) -> nd"));
    AddSystemFunction(
        QStringLiteral("get_nd"), QStringLiteral("sOs"),
        [number](const TPyArgs &a) { return number(a, false, "get_nd"); },
        QStringLiteral("get_nd(customs_code, date, number) -> nd"));
    AddSystemFunction(
        QStringLiteral("translatend"), QStringLiteral("si"),
        [](const TPyArgs &a) -> QVariant { return ReformatDocNumberYear(a.text(0), int(a.integer(1))); },
        QStringLiteral("translatend(nd, year_digits) -> nd"));
    AddSystemFunction(
        QStringLiteral("get_g071"), QStringLiteral("s"),
        [](const TPyArgs &a) -> QVariant { return DocNumberCustomsCode(a.text(0)); },
        QStringLiteral("get_g071(nd) -> customs code"));
    AddSystemFunction(
        QStringLiteral("get_g072"), QStringLiteral("s"),
        [](const TPyArgs &a) -> QVariant {
            const QDate date = DocNumberDate(a.text(0));
            // An empty QVariant stands for "no date", so the script can test for a missing result
            // and never receives an invalid date.
            return date.isValid() ? QVariant(date) : QVariant();
        },
        QStringLiteral("get_g072(nd) -> date"));
    AddSystemFunction(
        QStringLiteral("get_g073"), QStringLiteral("s"),
        [](const TPyArgs &a) -> QVariant {
            const QString nd = a.text(0);
            // A text without any slash is not taken for a document number and gives an empty
            // string, without calling DocNumberTail.
            return nd.contains(u'/') ? DocNumberTail(nd, false) : QString();
        },
        QStringLiteral("get_g073(nd) -> number"));
    AddSystemFunction(
        QStringLiteral("datetimetopython"), QStringLiteral("d"),
        [](const TPyArgs &a) -> QVariant { return DateTimeToQDateTime(a.number(0)); },
        QStringLiteral("datetimetopython(days) -> datetime"));
}

void ScriptHostRegisterData()
{
    AddSystemFunction(
        QStringLiteral("getfieldvalue"), QStringLiteral("ss"),
        [](const TPyArgs &a) -> QVariant { return ScriptFieldValue(a.text(0), a.text(1)); },
        QStringLiteral("obtaining field value from main program"));
    AddSystemFunction(
        QStringLiteral("checkrowcondition"), QStringLiteral("ii"),
        [](const TPyArgs &a) -> QVariant { return TypeHasCond(int(a.integer(0)), int(a.integer(1))); },
        QStringLiteral("checking ondition for decl type"));
    AddSystemFunction(
        QStringLiteral("lookup"), QStringLiteral("OOOO"),
        [](const TPyArgs &a) -> QVariant {
            // Three different outcomes look alike to the script: no database manager, a failed
            // lookup, and a lookup that succeeded but left `value` empty.
            const ComPtr<IDBManager2> manager = HostService<IDBManager2>();
            if (!manager)
                return QVariant();
            QVariant value;
            // The first three arguments are taken as texts, None becoming an empty one, while the
            // fourth, the value to look for, keeps the type it was converted to.
            if (FAILED(manager->LookupValue(ScriptHostText(a, 0), ScriptHostText(a, 1), ScriptHostText(a, 2),
                                            a.value(3), &value)))
                return QVariant();
            return value;
        },
        QStringLiteral("find data in tables by index"));
    // Does nothing and answers None; registering it keeps scripts that call it from failing on an
    // unknown name.
    AddSystemFunction(
        QStringLiteral("closetables"), QString(), [](const TPyArgs &) -> QVariant { return QVariant(); },
        QStringLiteral("closetables()"));
    AddSystemFunction(
        QStringLiteral("calc_val"), QStringLiteral("ssO"),
        [](const TPyArgs &a) -> QVariant {
            const QDate date = ScriptHostDate(a, 2, "calc_val");
            // Without a date there is no rate to look up, so the answer is the neutral factor 1,
            // and an amount multiplied by it stays unchanged.
            if (!date.isValid())
                return 1;
            // Rates are asked for at midnight: a datetime of 14:30 has already lost its time in
            // ScriptHostDate and gives the same rate as the plain date.
            return GetCrossRate(a.text(0), a.text(1), QDateTimeToDateTime(date.startOfDay()));
        },
        QStringLiteral("calculates valuta rates"));
    AddSystemFunction(
        QStringLiteral("get_next_nd"), QString(),
        [](const TPyArgs &) -> QVariant { return GenerateNextND(); },
        QStringLiteral("get_next_nd() -> fresh nd"));
}

void ScriptHostRegisterDialogs()
{
    // In the format, arguments after the bar are optional, so defext, save and multiselect may be
    // left out; the two flags then count as false.
    AddSystemFunction(
        QStringLiteral("get_filename"), QStringLiteral("ssO|sOO"),
        [](const TPyArgs &a) -> QVariant {
            const QString given = ScriptHostText(a, 2);
            QString folder;
            QString file;
            // The given name is split because the dialog takes the folder and the file separately:
            // "C:/out/a.xml" becomes "C:/out" and "a.xml". A bare "a.xml" gives the folder ".",
            // the current directory. An empty name is skipped, so the folder stays empty as well.
            if (!given.isEmpty()) {
                const QFileInfo info(given);
                folder = info.path();
                file = info.fileName();
            }
            const bool save = ScriptHostFlag(a, 4);
            // The dialog's parameter order differs from the script's: filter is argument 1,
            // extension 3 and title 0. `file` goes in as the suggestion and is returned as the
            // dialog leaves it; a refused dialog gives None.
            if (!SelectFileDlg(file, a.text(1), a.text(3), a.text(0), folder, save, ScriptHostFlag(a, 5)))
                return QVariant();
            return file;
        },
        QStringLiteral("get_filename(title, filter, filename[, defext, save, multiselect]) -> string"));
    AddSystemFunction(
        QStringLiteral("get_directory"), QStringLiteral("|O"),
        [](const TPyArgs &a) -> QVariant {
            QString folder = ScriptHostText(a, 0);
            // a folder on a disk that is not there would leave the dialog nowhere
            if (!folder.isEmpty() && !QFileInfo(folder).isDir())
                folder.clear();
            // `folder` is both the starting point and the result, so it is returned only after the
            // dialog reports success.
            if (!SelectFolderDlg(folder, QStringLiteral("Выберите каталог")))
                return QVariant();
            return folder;
        },
        QStringLiteral("get_directory([start]) -> string"));
    AddSystemFunction(
        QStringLiteral("select_output_path"), QStringLiteral("ssO"),
        [](const TPyArgs &a) -> QVariant {
            const QString folder = SelectOutFolder(a.text(0), a.text(1));
            // An empty path is turned into None, which matches how the other two path functions
            // report that nothing was chosen.
            return folder.isEmpty() ? QVariant() : QVariant(folder);
        },
        QStringLiteral("select_output_path(caption, pathname, showform) -> string"));
}

void ScriptHostRegisterProgress()
{
    // The three progress functions keep no state of their own. The `second` flag selects the
    // service anew on each call, so a script must pass the same value to init, step and deinit or
    // the calls go to different indicators. Without the service they do nothing, so scripts also
    // run in a host that shows no progress.
    AddSystemFunction(
        QStringLiteral("progress_init"), QStringLiteral("si|O"),
        [](const TPyArgs &a) -> QVariant {
            if (const ComPtr<IZRNProgress> p = ScriptHostProgress(ScriptHostFlag(a, 2)))
                ScriptHostCheck(p->InitProgress(a.text(0), int(a.integer(1))),
                                QStringLiteral("progress_init"));
            return QVariant();
        },
        QStringLiteral("progress_init(caption, maximum[, second])"));
    AddSystemFunction(
        QStringLiteral("progress_step"), QStringLiteral("|O"),
        [](const TPyArgs &a) -> QVariant {
            if (const ComPtr<IZRNProgress> p = ScriptHostProgress(ScriptHostFlag(a, 0)))
                ScriptHostCheck(p->StepProgress(), QStringLiteral("progress_step"));
            return QVariant();
        },
        QStringLiteral("progress_step([second])"));
    AddSystemFunction(
        QStringLiteral("progress_deinit"), QStringLiteral("|O"),
        [](const TPyArgs &a) -> QVariant {
            if (const ComPtr<IZRNProgress> p = ScriptHostProgress(ScriptHostFlag(a, 0)))
                ScriptHostCheck(p->DeinitProgress(), QStringLiteral("progress_deinit"));
            return QVariant();
        },
        QStringLiteral("progress_deinit([second])"));
}

void ScriptHostRegisterWindows()
{
    AddSystemFunction(
        QStringLiteral("select_current_nd"), QStringLiteral("O"),
        [](const TPyArgs &a) -> QVariant {
            const QVariant nd = a.value(0);
            // Anything but a text, None included, is ignored without an error and the selection in
            // the list stays as it was.
            if (nd.typeId() != QMetaType::QString)
                return QVariant();
            if (const ComPtr<IZRNSelectND> select = HostService<IZRNSelectND>())
                ScriptHostCheck(select->SelectND(nd.toString()), QStringLiteral("select_current_nd"));
            return QVariant();
        },
        QStringLiteral("select nd in decl list"));
    AddSystemFunction(
        QStringLiteral("refreshdecllist"), QString(),
        [](const TPyArgs &) -> QVariant {
            if (const ComPtr<IZRNDeclListView> list = HostService<IZRNDeclListView>())
                ScriptHostCheck(list->Reload(), QStringLiteral("refreshdecllist"));
            // True is returned even when there is no list to reload; only a failing Reload() is
            // reported, as an error.
            return true;
        },
        QStringLiteral("refresh decl list dataset"));
    AddSystemFunction(
        QStringLiteral("check_nd"), QStringLiteral("s|i"),
        [](const TPyArgs &a) -> QVariant {
            const ComPtr<IZRNDeclNumberCheck> check = HostService<IZRNDeclNumberCheck>();
            // None means that nothing could be checked. It is false in a Python condition just
            // like "not in use", so a script that must tell them apart has to compare with None.
            if (!check)
                return QVariant();
            // the check answers whether a number is still free
            return !check->CheckNumber(a.text(0));
        },
        QStringLiteral("check_nd(nd, g32) -> boolean"));
    AddSystemFunction(
        QStringLiteral("check_begin"), QString(),
        [](const TPyArgs &) -> QVariant {
            if (const ComPtr<IZRNDeclNumberCheck> check = HostService<IZRNDeclNumberCheck>())
                check->BeginCheck();
            return QVariant();
        },
        QStringLiteral("check_begin"));
    AddSystemFunction(
        QStringLiteral("check_end"), QString(),
        [](const TPyArgs &) -> QVariant {
            if (const ComPtr<IZRNDeclNumberCheck> check = HostService<IZRNDeclNumberCheck>())
                ScriptHostCheck(check->EndCheck(), QStringLiteral("check_end"));
            return QVariant();
        },
        QStringLiteral("check_end"));
    AddSystemFunction(
        QStringLiteral("delete_nd"), QStringLiteral("s"),
        [](const TPyArgs &a) -> QVariant {
            // A failed deletion is raised as an error carrying the declaration's number, so the
            // script cannot run on as if it were gone. Where the host has no deletion service
            // nothing is deleted and the answer is None all the same.
            if (const ComPtr<IZRNDeclDelete> del = HostService<IZRNDeclDelete>())
                if (FAILED(del->DeleteDecl(a.text(0))))
                    throw EZRNError(QStringLiteral("Декларация %1 не удалена").arg(a.text(0)));
            return QVariant();
        },
        QStringLiteral("delete_nd(nd)"));
    AddSystemFunction(
        QStringLiteral("nowindow"), QString(),
        [](const TPyArgs &) -> QVariant {
            const ComPtr<IZRNNoWindow> none = HostService<IZRNNoWindow>();
            // The boolean tells the script whether the request was passed on at all: False means
            // that the host has no such service.
            if (!none)
                return false;
            none->NoWindow();
            return true;
        },
        QStringLiteral("nowindow() -> boolean"));
}

} // namespace

// Reads one field of the current row of a table, found by name, for getfieldvalue. Each obstacle
// on the way (no data module, unknown table, closed or empty table, unknown field) gives an empty
// text, the same as a null field, so callers cannot tell these cases apart.
QString ScriptFieldValue(const QString &tableName, const QString &fieldName)
{
    if (!dm)
        return QString();
    // One leading underscore is dropped, so "_memdecl" and "memdecl" name the same table; a second
    // underscore would stay part of the name.
    const QString name = tableName.startsWith(u'_') ? tableName.mid(1) : tableName;
    TDataSet *table = nullptr;
    // This table is not searched for among the module's children but taken from the declaration
    // list. The list is first positioned on the declaration open in dm->Decl, since its own
    // current row may be another one. With no active declaration the row it already stands on is
    // read. Note that the call can thus move the list's cursor.
    if (name.compare(QLatin1String("memdecl"), Qt::CaseInsensitive) == 0) {
        TdmList *list = ExistingListData();
        if (list && dm->Decl && dm->Decl->Active())
            list->LocateDecl(dm->Decl);
        table = list ? list->List() : nullptr;
    } else {
        // dm is searched before dd, so a table present in both is taken from dm.
        table = ScriptHostChild(dm, name);
        if (!table)
            table = ScriptHostChild(dd, name);
    }
    // The tests run in this order because a closed table must not be asked for its rows.
    if (!table || !table->Active() || table->IsEmpty())
        return QString();
    TField *f = table->FindField(fieldName);
    return f ? ScriptHostFieldText(f) : QString();
}

void RegisterScriptHostFunctions()
{
    // The hooks from here down to the guard are set on each call and simply replace the previous
    // ones; only the script functions below need protection against a second registration.
    Tdm::SetDataImportProcs(ScriptHostDeletionProcs);
    // F4 in the additional-information editor asks the scripts' dispatchers first
    OutsideEditServices().SelectFromDictionary = [](const QString &table, const QString &control,
                                                    int declType, TField *field) {
        // The field is tested before field->DataSet() is evaluated. False tells the editor that no
        // dispatcher took the request; true also covers a handler that answered None, so it does
        // not prove that a value was written.
        return field && SelectFromDictionary(table, control, declType, field->DataSet(), field, true);
    };
    // "Выбор адреса из справочника" of the participants' address editors
    BoxAddressDictionary() = [](const QString &dict, const QString &control, int declType, TField *field) {
        return field && SelectFromDictionary(dict, control, declType, field->DataSet(), field, true);
    };
    // the document a grid row is linked to: the dispatchers' selection of the
    // link kind and its document field, with the window's text and option
    SetLinkDocumentSelection([](const QString &kind, const QString &fieldName, const QString &text,
                                int option, TDataSet *dataset) {
        // A null data set and an unknown field both end as a null field, which skips the scripts
        // and leads to the message below.
        TField *field = dataset ? dataset->FindField(fieldName) : nullptr;
        // The -1 lets the handler fill any field of the record, not just the linked one. The
        // window's state travels as extra lines of the record's dict, always as text: option 2
        // arrives as OPTION with the value "2". The empty braces mean that no table finder is
        // supplied.
        if (field && SelectFromDictionary(kind, fieldName, -1, dataset, field, true, {},
                                          {QStringLiteral("TEXT=") + text,
                                           QStringLiteral("OPTION=") + QString::number(option)}))
            return true;
        ShowInfoMsg(QStringLiteral("Для документов \"%1\" скрипты программы не задают выбор.").arg(kind));
        return false;
    });
    // the register numbers of intellectual property: the table's dictionary with the goods item's code
    SetIpoDictionaryChoice([](TcdsTable *table, TField *field, const QString &g33, int declType) {
        // The goods code is passed as the extra entry G33, so the handler can use it whatever
        // fields the table's own record has. Unlike the link selection, the caller's declType is
        // kept, so the field settings may limit what is filled.
        return table && field &&
               SelectFromDictionary(table->TableName, field->FieldName(), declType, table, field, true, {},
                                    {QStringLiteral("G33=") + g33});
    });
    // a function added again would become a second overload of the first
    static bool registered = false;
    if (registered)
        return;
    // Set before the functions are added: should one of the calls below throw, a later call would
    // not add the earlier ones a second time, though the rest would then stay unregistered.
    registered = true;
    ScriptHostRegisterNumbers();
    ScriptHostRegisterData();
    ScriptHostRegisterDialogs();
    ScriptHostRegisterProgress();
    ScriptHostRegisterWindows();
    RegisterNsiFunctions();
    RegisterCorrectedDataFunctions();
}
