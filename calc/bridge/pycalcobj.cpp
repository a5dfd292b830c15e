// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/bridge/pycalcobj.h"

#include "calc/bridge/calclog.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "data/client/cdstable.h"
#include "data/intf/zrn_recordintf.h"
#include "declaration/model/declrefdata.h"
#include "reference/nomenclature/tnvedintf.h"
#include "reference/nomenclature/dm_tnved.h"

namespace {

// Drives a payment calculation kept in a Python script object. StartCalc obtains the object and
// runs pre_calc, CalcItem sends one item to calc_g32 and passes the answer to StoreItemResult or
// ReportStop, and FinishCalc runs post_calc and shows the protocol. Dataset rows reach the script
// as dicts set as attributes on that object. The update bracket is opened in the constructor and
// closed in the destructor, so it spans the whole run. How the protocol window is run is held in
// one replaceable function shared by all calculations.
TCalcLogRunner &PyCalcLogRunner()
{
    static TCalcLogRunner runner = [](TfmLog &window) { return window.exec(); };
    return runner;
}

QVariant PyCalcFieldValue(const TField *field)
{
    // A null becomes an empty QVariant, so the script can tell a missing value from a zero or an
    // empty text.
    if (field->IsNull())
        return {};
    return field->AsVariant();
}

// The dict is built in one call from (name, value) pairs: a later pair of the
// same name replaces an earlier one, and the fields keep their order.
void PyCalcAppendPairs(QVariantList &pairs, TDataSet *dataset)
{
    for (int i = 0; i < dataset->FieldCount(); ++i) {
        const TField *field = dataset->Fields(i);
        // The QVariant around the pair matters: appending a bare QVariantList would splice its
        // name and value into the list as two separate elements.
        pairs.append(QVariant(QVariantList{field->FieldName().toUpper(), PyCalcFieldValue(field)}));
    }
}

TPyObject PyCalcDictOf(const QVariantList &pairs)
{
    // Imported on the first use and then kept for the life of the process.
    static const TPyObject dict = TPyObject::import(QStringLiteral("builtins")).attr(QStringLiteral("dict"));
    // Wrapped in a QVariant so that dict gets the whole list as its single argument.
    return dict.call({QVariant(pairs)});
}

// A tariff row by (version, code), else by (version, first two characters).
bool PyCalcLocateTariff(TDataSet *table, int version, const QString &code)
{
    if (!table->Active())
        table->Open();
    const QString keys = QStringLiteral("VERSION;CODE");
    if (table->Locate(keys, QVariantList{version, code}))
        return true;
    // A code of one or two characters was already tried whole, so only longer ones are shortened:
    // "8703" falls back to "87".
    return code.size() > 2 && table->Locate(keys, QVariantList{version, code.left(2)});
}

} // namespace

TPyCalcObj::TPyCalcObj(int kind, const QString &nd, const QDateTime &date, bool showLog, bool passRecords,
                       int data)
    : CalcKind(kind), ND(nd), Data(data), ShowLog(showLog), PassRecords(passRecords), CalcDate(date)
{
    Updatable = HostService<IZRNUpdatable>();
    // A bracket already open elsewhere leaves BracketOpen false; StartCalc then refuses, and the
    // destructor doesn't end a bracket this object never began.
    if (Updatable && Updatable->IsUpdating() != S_OK && SUCCEEDED(Updatable->BeginUpdate()))
        BracketOpen = true;
}

TPyCalcObj::~TPyCalcObj()
{
    // Members are destroyed only after this body, so the script object is let go here by hand,
    // while the bracket is still open.
    CalcObject = TPyObject();
    if (BracketOpen)
        Updatable->EndUpdate();
}

bool TPyCalcObj::StartCalc()
{
    if (!BracketOpen || !CanCalculate())
        return false;
    CalcObject = GetCalcObject(CalcKind, ND, Data);
    // The records must be on the object before pre_calc runs, or that call would not find them.
    if (PassRecords)
        PassDeclarationRecords(CalcObject);
    CalcObject.callMethod(QStringLiteral("pre_calc"));
    return true;
}

bool TPyCalcObj::PassDeclarationRecords(const TPyObject &object)
{
    // The base version sets only this flag and passes no rows.
    SetAttribute(object, QStringLiteral("outside_datasets"), QVariant(true));
    return true;
}

bool TPyCalcObj::PassTnvedRecords(const TPyObject &object, const QString &code)
{
    // Without the tariff module the object gets neither attribute, and the answer is still true.
    if (!dm_tnved)
        return true;
    const int version = VersionForDate(QDateTimeToDateTime(CalcDate));
    if (PyCalcLocateTariff(dm_tnved->Tnved4, version, code))
        SetAttribute(object, QStringLiteral("tnved4"), RecordToDict(dm_tnved->Tnved4));
    // The nomenclature is asked only when the loaded rows hold neither the code nor its first two
    // characters.
    if (PyCalcLocateTariff(dm_tnved->Tnved, version, code)) {
        SetAttribute(object, QStringLiteral("tnved"), RecordToDict(dm_tnved->Tnved));
    } else if (const ComPtr<IZRNTnvedManager3> manager = DeclTnvedManager()) {
        // the loaded tariff rows hold only part of the tariff: the code's row
        // comes from the nomenclature, or the item would go without its rates
        ComPtr<IZRNDataRecord> record;
        if (manager->GetTnvedRecord(version, code, record.put()) == S_OK && record) {
            const QVariantMap values = RecordValues(record.get());
            // An empty record leaves `tnved` unset instead of handing the script a dict without
            // fields.
            if (!values.isEmpty())
                SetAttribute(object, QStringLiteral("tnved"), QVariant(values));
        }
    }
    return true;
}

bool TPyCalcObj::CalcItem(int item)
{
    // A refused item returns false without ReportStop, so nothing is shown for it here.
    if (!CanCalcItem(item))
        return false;
    if (PassRecords)
        PassItemRecords(CalcObject, item);
    const TPyObject answer = CalcObject.callMethod(QStringLiteral("calc_g32"), {item});
    const bool result = answer.attr(QStringLiteral("result")).isTrue();
    if (result)
        StoreItemResult(item, answer);
    else
        ReportStop(item);
    return result;
}

void TPyCalcObj::ReportStop(int item)
{
    // a stop the script explains in its protocol shows the protocol; any
    // other stop is said, never left as a calculation that just ended
    const TPyObject log = CalcObject.callMethod(QStringLiteral("get_log_object"));
    if (log.callMethod(QStringLiteral("keyscount")).toVariant().toInt() > 0)
        ShowCalcLogWindow(log);
    else
        ShowWarningMsg(QStringLiteral("Расчет прерван на товаре №%1").arg(item));
}

void TPyCalcObj::ShowCalcLog()
{
    if (ShowLog)
        ShowCalcLogWindow(CalcObject.callMethod(QStringLiteral("get_log_object")));
    else
        ShowInfoMsg(QStringLiteral("Расчет окончен"));
}

bool TPyCalcObj::FinishCalc()
{
    CalcObject.callMethod(QStringLiteral("post_calc"));
    AfterCalc();
    ShowCalcLog();
    return true;
}

void TPyCalcObj::SetAttribute(const TPyObject &object, const QString &name, const QVariant &value)
{
    object.setAttr(name, value);
}

void TPyCalcObj::SetAttribute(const TPyObject &object, const QString &name, const TPyObject &value)
{
    // fromValue carries the Python object itself inside the QVariant.
    object.setAttr(name, QVariant::fromValue(value));
}

TPyObject TPyCalcObj::RecordToDict(TDataSet *first, TDataSet *second)
{
    QVariantList pairs;
    PyCalcAppendPairs(pairs, first);
    // Going last is what lets the second dataset win where names coincide.
    if (second)
        PyCalcAppendPairs(pairs, second);
    return PyCalcDictOf(pairs);
}

TPyObject TPyCalcObj::DataSetToList(TDataSet *dataset)
{
    QVariantList rows;
    dataset->First();
    while (!dataset->Eof()) {
        rows.append(QVariant::fromValue(RecordToDict(dataset)));
        dataset->Next();
    }
    return TPyObject::fromVariant(rows);
}

void TPyCalcObj::PassQueryRecords(const TPyObject &object, const QString &name, TDataSet *table,
                                  const QString &keyFields, const QVariant &keyValues, bool single)
{
    // A single value becomes a list of one, so the loop below handles both forms alike.
    const QVariantList values =
        keyValues.typeId() == QMetaType::QVariantList ? keyValues.toList() : QVariantList{keyValues};
    QVariantList rows;
    // A closed table is not opened; it ends as None, just like a table without matching rows.
    if (table->Active()) {
        const QList<TField *> fields = table->GetFieldList(keyFields);
        // Keeps attached controls from following the cursor during the scan; each way out of it
        // has to enable them again.
        table->DisableControls();
        const TBookmark mark = table->GetBookmark();
        try {
            for (table->First(); !table->Eof(); table->Next()) {
                bool match = true;
                // Values are compared as text. A key field beyond the end of the values compares
                // with an empty string: fields "A;B" with the one value 5 match rows where A reads
                // "5" and B is empty.
                for (qsizetype i = 0; i < fields.size() && match; ++i)
                    match = fields.at(i)->AsString() == values.value(i).toString();
                if (!match)
                    continue;
                rows.append(QVariant::fromValue(RecordToDict(table)));
                if (single)
                    break;
            }
        } catch (...) {
            // A failure while a row is converted must not leave the table moved or its controls
            // disabled, so both are put back before the error goes on.
            table->GotoBookmark(mark);
            table->EnableControls();
            throw;
        }
        if (table->BookmarkValid(mark))
            table->GotoBookmark(mark);
        table->EnableControls();
    }
    if (rows.isEmpty())
        SetAttribute(object, name, QVariant());
    else if (single)
        SetAttribute(object, name, rows.first());
    else
        SetAttribute(object, name, QVariant(rows));
}

TPyObject GetCalcObject(int kind, const QString &nd, int data)
{
    return CallScriptFunction(QStringLiteral("gtd.calc"), QStringLiteral("get_calc_object"),
                              {kind, nd, data});
}

bool ShowCalcLogWindow(const TPyObject &log)
{
    TfmLog window(log);
    window.Fill();
    return PyCalcLogRunner()(window) == QDialog::Accepted;
}

TCalcLogRunner SetCalcLogRunner(TCalcLogRunner runner)
{
    TCalcLogRunner previous = std::move(PyCalcLogRunner());
    // A null runner brings back the modal exec, so the stored function can always be called.
    PyCalcLogRunner() = runner ? std::move(runner) : [](TfmLog &window) { return window.exec(); };
    return previous;
}
