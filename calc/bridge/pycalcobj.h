// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calc/calc_global.h"
#include "platform/com/comptr.h"
#include "platform/modulekit/zrn_tlb.h"
#include "services/python/pybridge.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <functional>

class TDataSet;

// The host side of a calculation by the payment scripts: it asks gtd.calc for
// a calculation object of a kind, hands it the document's records as named
// attributes, asks it to calculate item by item and at the end shows the
// protocol the script kept. Subclasses walk their own items (CalcAllItems).
//
// The calling order of every caller: construct; when StartCalc and then
// CalcAllItems answer true, FinishCalc; destroy (which closes the busy
// bracket). Errors of the scripts arrive as EPythonError and are not caught
// here: results stored for earlier items stay stored. Main thread only.
class CALC_EXPORT TPyCalcObj
{
public:
    TPyCalcObj(int kind, const QString &nd, const QDateTime &date, bool showLog, bool passRecords, int data);
    virtual ~TPyCalcObj();
    TPyCalcObj(const TPyCalcObj &) = delete;
    TPyCalcObj &operator=(const TPyCalcObj &) = delete;

    int CalcKind = 0;
    QString ND;
    int Data = 0;
    ComPtr<IZRNUpdatable> Updatable;
    bool BracketOpen = false;
    bool ShowLog = false;
    bool PassRecords = true;
    TPyObject CalcObject;
    QDateTime CalcDate;

    // False without doing anything while another busy bracket is open (or the
    // host offers none) or when CanCalculate refuses; else the script's
    // object is made, handed the document's records and pre_calc runs.
    bool StartCalc();

    virtual bool CanCalculate() { return true; }
    virtual bool PassDeclarationRecords(const TPyObject &object);
    virtual bool PassItemRecords(const TPyObject &, int) { return true; }
    // Sets `tnved4` and `tnved` from the tariff rows of the code (else of its
    // first two characters) in the version valid on CalcDate.
    virtual bool PassTnvedRecords(const TPyObject &object, const QString &code);
    virtual bool AfterCalc() { return true; }
    virtual bool CanCalcItem(int) { return true; }
    // One item: calc_g32(item); a false `result` is reported and stops the caller's loop.
    virtual bool CalcItem(int item);
    virtual bool StoreItemResult(int, const TPyObject &) { return true; }
    // A false result: the protocol when the script wrote one, else "Расчет прерван на товаре №%d".
    virtual void ReportStop(int item);
    virtual void ShowCalcLog();
    virtual bool CalcAllItems() = 0;
    // post_calc, AfterCalc, ShowCalcLog.
    virtual bool FinishCalc();

    static void SetAttribute(const TPyObject &object, const QString &name, const QVariant &value);
    static void SetAttribute(const TPyObject &object, const QString &name, const TPyObject &value);
    // The current row as a dict keyed by the upper-cased field names, in
    // field order: dates as datetime.date, null as None. A field of `second`
    // replaces one of the same name of `first`.
    static TPyObject RecordToDict(TDataSet *first, TDataSet *second = nullptr);
    // Every row from the first as a list of dicts; the dataset is left after its last row.
    static TPyObject DataSetToList(TDataSet *dataset);
    // Attribute `name`: the rows of `table` whose key fields (";"-separated)
    // equal `keyValues` (a list, or one value): None when none, the first
    // row's dict when `single`, else the list. The table's position is kept.
    static void PassQueryRecords(const TPyObject &object, const QString &name, TDataSet *table,
                                 const QString &keyFields, const QVariant &keyValues, bool single);
};

// gtd.calc.get_calc_object(kind, nd, data).
CALC_EXPORT TPyObject GetCalcObject(int kind, const QString &nd, int data);

// Shows the protocol of the log object modally; true when closed with Esc.
CALC_EXPORT bool ShowCalcLogWindow(const TPyObject &log);

class TfmLog;
// How the protocol window is run (tests look at it instead of waiting on a
// user); answers the dialog's result. Returns the previous one.
using TCalcLogRunner = std::function<int(TfmLog &window)>;
CALC_EXPORT TCalcLogRunner SetCalcLogRunner(TCalcLogRunner runner);

// The fixed calling order; the object is freed whatever happens.
template <typename T, typename... A> bool RunPyCalc(A &&...args)
{
    T calc(std::forward<A>(args)...);
    if (calc.StartCalc() && calc.CalcAllItems())
        return calc.FinishCalc();
    return false;
}
