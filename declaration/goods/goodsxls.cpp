// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/goods/goodsxls.h"

#include "declaration/goods/g312services.h"
#include "declaration/goods/g312store_p.h"
#include "declaration/goods/serials.h"
#include "declaration/goods/woodinfo.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_p.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/client/zrnalias.h"
#include "data/intf/zrn_dbparams.h"
#include "data/intf/zrn_record.h"
#include "data/intf/zrn_recordintf.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/jobs/busyintf.h"
#include "framework/util/docnumber.h"
#include "framework/util/strutils.h"
#include "platform/db/dberrors.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/db/safecall.h"
#include "platform/encoding/codepage.h"
#include "platform/modulekit/zrn_tlb.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QScopeGuard>
#include <QtWidgets/QApplication>

// Turns the rows of an Excel import into rows of the goods tables. The import module behind
// GoodsLoadFromExcel drives one customisation object: PrepareImport comes first, then field values
// and PostRecord for each row, and FinishImport where a class has work to close. The simpler
// classes only filter rows by goods item or fill in fields, while those for characteristics write
// the rows themselves, merge equal ones by a digest of their text and pass serial numbers to
// TGoodsXlsSerials. Counters, key tables and the merge answer belong to one import and are reset
// in PrepareImport.
const QString GoodsXlsMergeQuestion = QStringLiteral("Объединять строки с одинаковыми характеристиками");
const QString GoodsXlsMergeKey = QStringLiteral("{B12E9861-6A28-49A2-B922-F440EA6351E8}");

namespace {

// Group texts are stored in slices of this many characters.
constexpr int GoodsXlsSlice = 250;

// Serial number and amount take no part in comparing rows. Two rows that differ in these alone
// therefore get the same key and can be merged into one characteristic with a summed amount.
bool GoodsXlsLeftOut(const QString &name)
{
    return name.compare(QLatin1String("SN"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("KOLVO"), Qt::CaseInsensitive) == 0;
}

// Accepts a decimal comma or point: "1,5" gives 1.5. Text that is not one number as a whole, such
// as "1.234,5", which becomes "1.234.5", gives 0, and callers take 0 as no amount.
double GoodsXlsNumber(const QString &text)
{
    bool ok = false;
    const double v = QString(text).replace(u',', u'.').trimmed().toDouble(&ok);
    return ok ? v : 0;
}

// Gives 0 for empty text and for anything but a whole number, so "12.0" is 0 too. Item numbers
// start at 1, which lets a range check refuse such text without a separate error path.
long long GoodsXlsInteger(const QString &text)
{
    bool ok = false;
    const long long v = text.trimmed().toLongLong(&ok);
    return ok ? v : 0;
}

// Empty text is stored as null and not as an empty string; a missing field is passed over.
void GoodsXlsSetText(IZRNDataField *field, const QString &text)
{
    if (!field)
        return;
    if (text.isEmpty())
        field->Clear();
    else
        field->SetAsString(text);
}

// A null that still carries the string type, so that a parameter bound to it has a type even
// without a value.
QVariant GoodsXlsNullText()
{
    return QVariant(QMetaType::fromType<QString>());
}

// The validation switch of the host, off around positioning the table.
void GoodsXlsValidationOff()
{
    if (ComPtr<IZRNNoValid> noValid = HostService<IZRNNoValid>())
        noValid->SetNoValid(false);
}

// Largest UNIQSN of the declaration, narrowed to one NPP when it is given. MAX over no rows is
// null and becomes 0, so the caller's first number is 1.
int GoodsXlsMaxSerial(TcdsTable *serials, const QString &nd, std::optional<int> npp)
{
    const QString where =
        npp ? QStringLiteral(" WHERE %1 = :ND AND %3 = :NPP") : QStringLiteral(" WHERE %1 = :ND");
    dmsql::TValues values{{QStringLiteral("ND"), nd}};
    if (npp)
        values.append({QStringLiteral("NPP"), *npp});
    const QVariant v =
        dmsql::Scalar(serials,
                      dmsql::Text(serials, QStringLiteral("SELECT MAX(%2) FROM %0") + where,
                                  {QStringLiteral("ND"), QStringLiteral("UNIQSN"), QStringLiteral("NPP")}),
                      values);
    return v.isNull() ? 0 : v.toInt();
}

// Next group and position of an item: largest + 1 of each.
void GoodsXlsNextPlace(TcdsTable *rows, const dmsql::TValues &itemValues, int &group, int &position)
{
    QStringList columns{QStringLiteral("G32G"), QStringLiteral("UNIQ")};
    QStringList where;
    // Places 1 and 2 belong to the two aggregated columns, so the first key column gets place 3.
    // The column is appended before its place is computed; swapping the two lines would shift
    // every condition by one.
    for (const auto &v : itemValues) {
        columns << v.first;
        where << G312Place(int(columns.size())) + QStringLiteral(" = :") + v.first;
    }
    const std::unique_ptr<TcdsQuery> q =
        dmsql::Open(rows,
                    G312Sql(rows,
                            QStringLiteral("SELECT MAX(%1) AS G32G, MAX(%2) AS UNIQ FROM %0 WHERE ") +
                                where.join(QLatin1String(" AND ")),
                            columns),
                    itemValues);
    group = 1;
    position = 1;
    if (!q->IsEmpty()) {
        const TField *g = q->Fields(0);
        const TField *u = q->Fields(1);
        group = (g->IsNull() ? 0 : g->AsInteger()) + 1;
        position = (u->IsNull() ? 0 : u->AsInteger()) + 1;
    }
    // UNIQ is the table's auto-increment key, unique over the whole table:
    // the next position of the item must not be one another row holds.
    const QVariant top = dmsql::Scalar(
        rows, dmsql::Text(rows, QStringLiteral("SELECT MAX(%1) FROM %0"), {QStringLiteral("UNIQ")}), {});
    // Example: the item's largest group is 4 and its largest UNIQ 17, while the whole table
    // reaches 52. The group becomes 5, and the position first 18 and then 53.
    if (!top.isNull())
        position = std::max(position, top.toInt() + 1);
}

// IZRNImportMode of a customisation that answers it beside its base's interfaces.
bool GoodsXlsQueryMode(IZRNImportMode *self, REFIID iid, void **object)
{
    if (!object || iid != IID_IZRNImportMode)
        return false;
    self->AddRef();
    *object = self;
    return true;
}

} // namespace

// A statement of an import run row after row: its parameters are made once
// and take each row's values in the order of `names`, and the driver finds
// the statement prepared and its markers placed from the first row on.
class TGoodsXlsStatement
{
public:
    TGoodsXlsStatement(TcdsTable *table, const QString &sql, const QStringList &names)
        : m_table(table), m_sql(sql), m_names(names)
    {
        // a table without a database runs its statements as before: that raises
        if (!qobject_cast<TZRNAlias *>(table->RemoteServer()) || !table->GetDBManager())
            return;
        m_query = TcdsQuery::CreateFromTable(table);
        // the names are quoted by the schema: the quotes stay as they are
        m_query->ConvertQuotes = false;
        m_query->SetSQLText(sql);
        // The parameters are looked up once the SQL text is set, in the order of `names`. Exec
        // fills them by position, so every value list must keep that same order.
        for (const QString &name : names)
            m_params.push_back(m_query->ParamByName(name));
    }
    // The row's values, in the order of the names.
    int Exec(const QVariantList &values)
    {
        // Without a prepared query the names are paired with the values again and the statement
        // goes through dmsql::Exec row by row.
        if (!m_query) {
            dmsql::TValues named;
            for (qsizetype i = 0; i < m_names.size(); ++i)
                named.append({m_names[i], values.value(i)});
            return dmsql::Exec(m_table, m_sql, named);
        }
        // A list shorter than the names yields invalid variants for the rest, since QList::value
        // does not read past the end.
        for (std::size_t i = 0; i < m_params.size(); ++i)
            SetParamFromVariant(m_params[i], values.value(qsizetype(i)));
        return m_query->ExecSQL();
    }

private:
    // Not owned: the table must outlive the statement.
    TcdsTable *m_table;
    QString m_sql;
    QStringList m_names;
    // Null means that the table has no usable database connection, and Exec takes its fallback
    // path.
    std::unique_ptr<TcdsQuery> m_query;
    // Points at parameters of m_query and is of use only as long as that query lives.
    std::vector<TParam *> m_params;
};
// One set of hooks for the process, made on the first call. It is returned by reference so that
// the module providing the import can enter its function.
TGoodsExcelServices &GoodsExcelServices()
{
    static TGoodsExcelServices s_services;
    return s_services;
}

// Raises when no import function has been entered; otherwise the function's result goes back to
// the caller unchanged.
int GoodsLoadFromExcel(const QString &kind, IZRNDataRecord *target, IZRNXLSCustomize *customize, int flag)
{
    const auto &load = GoodsExcelServices().LoadFromExcel;
    if (!load)
        throw EZRNError(QStringLiteral("Не загружен модуль импорта данных из Excel"));
    return load(kind, target, customize, flag);
}

// Joins the values with a bar after each. A missing field and an empty one both give " |" and so
// compare equal. Example: A is "x", B is empty, KOLVO is 5 and C does not exist; the text is "x| |
// |". Both sides of a comparison must use the same field list in the same order.
QString GoodsXlsRowText(const QStringList &fields,
                        const std::function<std::optional<QString>(const QString &)> &value)
{
    QString text;
    for (const QString &name : fields) {
        if (GoodsXlsLeftOut(name))
            continue;
        const std::optional<QString> v = value(name);
        if (v && !v->isEmpty())
            text += *v + u'|';
        else
            text += QStringLiteral(" |");
    }
    return text;
}

QString GoodsXlsRowKey(const QString &rowText)
{
    // the digest of the text's ANSI bytes, as the hash routines give it, by
    // Qt's own MD5: a row of a large file costs no library look-up per digest
    return QString::fromLatin1(
        QCryptographicHash::hash(WideTextToAnsi(rowText), QCryptographicHash::Md5).toHex());
}

// An `npp` of 0 counts the goods of the declaration itself, any other value those of that NPP in
// kdt_dob. Without the data module the result is 0, and then no item number passes a check against
// the count.
int GoodsXlsGoodsCount(const QString &nd, int npp)
{
    if (!dm)
        return 0;
    TcdsTable *goods = npp ? dm->kdt_dob : dm->Doblist;
    dmsql::TValues values{{QStringLiteral("ND"), nd}};
    QString sql = QStringLiteral("SELECT COUNT(*) FROM %0 WHERE %1 = :ND");
    if (npp) {
        sql += QStringLiteral(" AND %2 = :NPP");
        values.append({QStringLiteral("NPP"), npp});
    }
    return dmsql::Scalar(goods, dmsql::Text(goods, sql, {QStringLiteral("ND"), QStringLiteral("NPP")}),
                         values)
        .toInt();
}

// Gives null for a null record and for a field that is not found, so callers can test the pointer
// and need no result code. GoodsXlsText takes that null as empty text.
ComPtr<IZRNDataField> GoodsXlsField(IZRNDataRecord *record, const QString &name)
{
    ComPtr<IZRNDataField> field;
    if (record && record->FindField(name, field.put()) != S_OK)
        field.reset();
    return field;
}

QString GoodsXlsText(IZRNDataField *field)
{
    QString text;
    if (field && !field->IsNull())
        field->GetAsString(&text);
    return text;
}

// --- progress ----------------------------------------------------------------------------------

TZRNBusyXLSCustomize::TZRNBusyXLSCustomize(IZRNBusy *busy) : m_busy(busy)
{
    // A service passed in stays the caller's affair. One fetched from the host is marked as owned,
    // and the destructor ends the busy window only in that case.
    if (!m_busy) {
        m_busy = HostService<IZRNBusy>();
        m_ownsBusy = bool(m_busy);
    }
}

TZRNBusyXLSCustomize::~TZRNBusyXLSCustomize()
{
    if (m_ownsBusy && m_window) {
        // The window is closed and its reference dropped before EndBusyWindow ends what
        // BeginBusyWindow started.
        m_window->Close();
        m_window.reset();
        m_busy->EndBusyWindow();
    }
}

HRESULT TZRNBusyXLSCustomize::PrepareImport(IZRNDataRecord *, const QStringList &, int rowCount, int)
{
    // The window is begun once and kept if the same object prepares another import; the counters
    // below start again each time.
    if (m_busy && !m_window && m_busy->BeginBusyWindow(m_window.put()) == S_OK && m_window) {
        m_window->SetTitle(QStringLiteral("Импорт из Excel"));
        m_window->SetText(QStringLiteral("Подготовка к загрузке"));
        m_window->SetMaximum(100);
        m_window->Show();
        // Lets the window paint before the long work begins. Other pending events are handled here
        // as well, so code they trigger can run before the counters are reset.
        QCoreApplication::processEvents();
    }
    Done = 0;
    Percent = 0;
    Total = rowCount;
    return S_OK;
}

HRESULT TZRNBusyXLSCustomize::PostRecord(IZRNDataRecord *)
{
    ++Done;
    // The product is taken in 64 bits, because an int would overflow above some 21 million rows.
    // With 300 rows, the first two give 0 percent and the third 1. A total of 0 counts as 100
    // percent and avoids the division.
    const int p = Total > 0 ? int(qint64(Done) * 100 / Total) : 100;
    // The window is touched only when the whole percentage changes, which spares most rows of a
    // large sheet the cost of a redraw.
    if (p != Percent) {
        Percent = p;
        if (m_window) {
            m_window->StepIt();
            m_window->SetText(QStringLiteral("Процесс загрузки: %1%").arg(p));
        }
    }
    return S_OK;
}

// --- goods filter ------------------------------------------------------------------------------

HRESULT TGoodsXlsFilter::Check(IZRNDataRecord *record) const
{
    // S_OK lets the row through and S_FALSE refuses it. A row with no G32 field or with a blank
    // one passes, as it names no item that could be wrong.
    const ComPtr<IZRNDataField> field = GoodsXlsField(record, QStringLiteral("G32"));
    if (!field)
        return S_OK;
    const QString text = GoodsXlsText(field.get()).trimmed();
    if (text.isEmpty())
        return S_OK;
    const long long item = GoodsXlsInteger(text);
    // In the single item case the row must name exactly that item, and the database is not asked
    // at all.
    if (oneItemOnly)
        return item == g32 ? S_OK : S_FALSE;
    // Text that is no whole number has become 0 and fails the lower bound. The upper bound is
    // queried for each row that gets here, so it follows the goods list as it stands at that
    // moment.
    return item >= 1 && item <= GoodsXlsGoodsCount(nd, npp) ? S_OK : S_FALSE;
}

// --- supplement tables -------------------------------------------------------------------------

TOUTXLSCustomize::TOUTXLSCustomize(IZRNBusy *busy, TcdsTable *table, bool oneItemOnly, const QString &nd,
                                   std::optional<int> npp, int g32)
    : TZRNBusyXLSCustomize(busy), ND(nd), NPP(npp), G32(g32), Table(table), OneItemOnly(oneItemOnly)
{}

HRESULT TOUTXLSCustomize::QueryInterface(REFIID iid, void **object)
{
    return GoodsXlsQueryMode(this, iid, object) ? S_OK : TZRNBusyXLSCustomize::QueryInterface(iid, object);
}

int TOUTXLSCustomize::GetImportOptions()
{
    return xlsImportOverwrite | xlsImportAppend;
}

HRESULT TOUTXLSCustomize::PrepareImport(IZRNDataRecord *record, const QStringList &fields, int rowCount,
                                        int mode)
{
    // The base opens the busy window and resets the counters; its result is always S_OK and needs
    // no test.
    TZRNBusyXLSCustomize::PrepareImport(record, fields, rowCount, mode);
    Mode = mode;
    return S_OK;
}

HRESULT TOUTXLSCustomize::PostRecord(IZRNDataRecord *record)
{
    // Progress is counted before the filter runs, so refused rows move the percentage too and it
    // can reach 100.
    TZRNBusyXLSCustomize::PostRecord(record);
    return TGoodsXlsFilter{OneItemOnly, ND, NPP.value_or(0), G32}.Check(record);
}

HRESULT TDCLMarksXLSCustomize::ClearTarget(IZRNDataRecord *)
{
    // Without a table there is nothing to clear, and the failure is reported instead of passing as
    // success. Otherwise the scope follows OneItemOnly, as the row filter does, so a single item
    // import leaves the rows of other goods items alone.
    if (!Table)
        return E_FAIL;
    if (OneItemOnly)
        Table->DeleteWhere(QStringLiteral("ND;G32"), {TVarRec(ND), TVarRec(G32)}, true);
    else
        Table->DeleteWhere(QStringLiteral("ND"), {TVarRec(ND)}, true);
    return S_OK;
}

TOUTXLSCustomizeBack::TOUTXLSCustomizeBack(TcdsTable *table, bool oneItemOnly, const QString &nd, int g32)
    : Table(table), OneItemOnly(oneItemOnly), ND(nd), G32(g32)
{}

HRESULT TOUTXLSCustomizeBack::QueryInterface(REFIID iid, void **object)
{
    return GoodsXlsQueryMode(this, iid, object) ? S_OK : TZRNXLSCustomize::QueryInterface(iid, object);
}

int TOUTXLSCustomizeBack::GetImportOptions()
{
    return xlsImportOverwrite | xlsImportAppend;
}

HRESULT TOUTXLSCustomizeBack::PrepareImport(IZRNDataRecord *, const QStringList &, int, int mode)
{
    Mode = mode;
    // An import without a table is allowed: only the mode is kept, and PostRecord still filters
    // the rows.
    if (!Table)
        return S_OK;
    GoodsXlsValidationOff();
    const auto restore = qScopeGuard([] { GoodsXlsValidationOff(); });
    if (!Table->Active())
        Table->Open();
    if (mode == xlsImportOverwrite) {
        // Rows are removed through the table's own Delete, one at a time, until it reports empty.
        // The loop does not call Next, since after a delete the cursor stands on a remaining row.
        Table->First();
        while (!Table->IsEmpty())
            Table->Delete();
    } else if (mode == xlsImportUpdate) {
        Table->First();
    } else if (mode == xlsImportAppend) {
        Table->Last();
    }
    return S_OK;
}

HRESULT TOUTXLSCustomizeBack::PostRecord(IZRNDataRecord *record)
{
    // AdjustmentNumber() decides which goods list limits the item numbers: 0 stands for the
    // declaration's own list.
    return TGoodsXlsFilter{OneItemOnly, ND, AdjustmentNumber(), G32}.Check(record);
}

// --- box 40 ------------------------------------------------------------------------------------

HRESULT TG40XLSCustomize::PrepareImport(IZRNDataRecord *record, const QStringList &fields, int rowCount,
                                        int mode)
{
    // The three fields are fetched for each import, because SetFieldValue fills all of them when a
    // single cell holds the complete number. If one is missing, the splitting stays off.
    m_code = GoodsXlsField(record, QStringLiteral("G40_1"));
    m_date = GoodsXlsField(record, QStringLiteral("G40_2"));
    m_number = GoodsXlsField(record, QStringLiteral("G40_3"));
    return TOUTXLSCustomizeBack::PrepareImport(record, fields, rowCount, mode);
}

HRESULT TG40XLSCustomize::SetFieldValue(IZRNDataField *field, const QString &text)
{
    // The cell is stored the ordinary way first. That result stands unless the text proves to be a
    // full document number below.
    const HRESULT inherited = TOUTXLSCustomizeBack::SetFieldValue(field, text);
    if (!field || !m_code || !m_date || !m_number)
        return inherited;
    const QString name = field->GetFieldName();
    if (name != QLatin1String("G40_1") && name != QLatin1String("G40_2") && name != QLatin1String("G40_3"))
        return inherited;
    const QString code = DocNumberCustomsCode(text);
    const QDate date = DocNumberDate(text);
    const QString tail = DocNumberTail(text, false);
    // Splitting needs a slash, a valid date, a code and a tail together. If any part is missing,
    // for example when the cell holds just one of the three values, the cell keeps the text stored
    // above.
    if (!text.contains(u'/') || !date.isValid() || code.isEmpty() || tail.isEmpty())
        return inherited;
    m_code->SetAsString(code);
    // The date is passed as days since 30 December 1899, the zero of the date-time format; 1
    // January 1900 gives 2.
    m_date->SetAsDateTime(double(QDate(1899, 12, 30).daysTo(date)));
    m_number->SetAsString(tail);
    // the parts stand: the whole cell text must not overwrite them
    return S_OK;
}

// --- excise stamps -----------------------------------------------------------------------------

HRESULT TAKCXLSCustomize::PrepareImport(IZRNDataRecord *record, const QStringList &fields, int rowCount,
                                        int mode)
{
    m_first = GoodsXlsField(record, QStringLiteral("G31_401"));
    m_last = GoodsXlsField(record, QStringLiteral("G31_402"));
    m_amount = GoodsXlsField(record, QStringLiteral("KOLVO"));
    return TOUTXLSCustomizeBack::PrepareImport(record, fields, rowCount, mode);
}

HRESULT TAKCXLSCustomize::PostRecord(IZRNDataRecord *record)
{
    // The amount is derived from the range and replaces whatever the sheet had in KOLVO: both ends
    // count, so 100 to 149 gives 50. It is set before the base decides on the row, so that the
    // record is complete when it is let through.
    if (m_first && m_last && m_amount) {
        const long long n =
            GoodsXlsInteger(GoodsXlsText(m_last.get())) - GoodsXlsInteger(GoodsXlsText(m_first.get())) + 1;
        m_amount->SetAsString(QString::number(n));
    }
    return TOUTXLSCustomizeBack::PostRecord(record);
}

// --- serial numbers of an import ---------------------------------------------------------------

void TGoodsXlsSerials::Start(TcdsTable *serials, const QString &nd, std::optional<int> npp)
{
    // Must run before the first Add of an import. A null table is accepted here, and Add then
    // refuses every serial.
    m_table = serials;
    m_nd = nd;
    m_npp = npp;
    m_skipped = 0;
    m_added.clear();
    // Both the prepared insert and the query text depend on the table and on whether NPP takes
    // part, so neither may survive into another import.
    m_insert.reset();
    m_findSql.clear();
    m_counter = serials ? GoodsXlsMaxSerial(serials, nd, npp) + 1 : 1;
}

// Returns true only when a row was written; a repeated serial is counted and skipped. With
// `stored` the database is asked as well. Callers whose characteristic was made in this same
// import pass false, since m_added already knows each serial it got.
bool TGoodsXlsSerials::Add(const TGoodsXlsKey &key, const QString &sn, bool stored)
{
    if (!m_table)
        return false;
    // The serial is joined to its characteristic, as in "3/1/17/ABC", so the same serial under
    // another characteristic is no repeat. It stands last, so a slash inside it cannot be taken
    // for one of the numbers.
    const QString added = QString::number(key.g32) + u'/' + QString::number(key.g32g) + u'/' +
                          QString::number(key.uniq) + u'/' + sn;
    if (m_added.contains(added)) {
        ++m_skipped;
        return false;
    }
    static const QStringList s_columns{
        QStringLiteral("ND"), QStringLiteral("G32"),    QStringLiteral("G32G"), QStringLiteral("UNIQ"),
        QStringLiteral("SN"), QStringLiteral("UNIQSN"), QStringLiteral("NPP")};
    // Drops the last name, NPP. That column must therefore stay at the end here and in `row`,
    // which is matched to the names by index.
    static const QStringList s_itemColumns = s_columns.mid(0, 6);
    const QStringList &columns = m_npp ? s_columns : s_itemColumns;
    QVariantList row{m_nd, key.g32, key.g32g, key.uniq, sn, m_counter};
    if (m_npp)
        row.append(*m_npp);
    // A serial the characteristic has already is a duplicate key: asked
    // first, so that no failed statement spoils an open transaction.
    if (stored) {
        if (m_findSql.isEmpty())
            m_findSql = dmsql::Text(
                m_table,
                QStringLiteral("SELECT COUNT(*) FROM %0 WHERE %1 = :ND AND %2 = :G32 AND %3 = :G32G AND "
                               "%4 = :UNIQ AND (%5 = :SN OR %6 = :UNIQSN)") +
                    (m_npp ? QStringLiteral(" AND %7 = :NPP") : QString()),
                columns);
        dmsql::TValues values;
        for (qsizetype i = 0; i < row.size(); ++i)
            values.append({columns[i], row[i]});
        if (dmsql::Scalar(m_table, m_findSql, values).toInt() > 0) {
            ++m_skipped;
            return false;
        }
    }
    // Made for the first serial that gets this far, so an import without serials prepares nothing.
    // Places and markers are built in one loop and stay paired with `columns`.
    if (!m_insert) {
        QStringList places, marks;
        for (int i = 0; i < columns.size(); ++i) {
            places << G312Place(i + 1);
            marks << u':' + columns[i];
        }
        m_insert = std::make_shared<TGoodsXlsStatement>(
            m_table,
            dmsql::Text(m_table,
                        QStringLiteral("INSERT INTO %0 (") + places.join(QLatin1String(", ")) +
                            QStringLiteral(") VALUES (") + marks.join(QLatin1String(", ")) + u')',
                        columns),
            columns);
    }
    try {
        m_insert->Exec(row);
    } catch (const EDatabaseError &e) {
        // A duplicate key that the checks above did not catch is counted like the others. Any
        // other database error goes on to the caller.
        if (e.Kind() != TDbErrorKind::DuplicateKey)
            throw;
        ++m_skipped;
        return false;
    }
    // The number advances and the serial is remembered only after a successful insert, so skipped
    // serials leave no gaps in UNIQSN.
    ++m_counter;
    m_added.insert(added);
    return true;
}

void TGoodsXlsSerials::Report()
{
    // One message for the whole import instead of one per serial. Clearing the count keeps a
    // second call silent.
    if (m_skipped > 0)
        ShowWarningMsg(QStringLiteral("Повторяющиеся серийные номера не загружены: %1.").arg(m_skipped));
    m_skipped = 0;
}

// --- characteristics of the supplement sheet ---------------------------------------------------

TTOVGXLSCustomize::TTOVGXLSCustomize(TcdsTable *table, bool oneItemOnly, const QString &nd, int g32)
    : TOUTXLSCustomizeBack(table, oneItemOnly, nd, g32)
{}

TcdsTable *TTOVGXLSCustomize::SerialsTable() const
{
    // Null without the data module; TGoodsXlsSerials accepts that and stores nothing.
    return dm ? dm->tovg_sn : nullptr;
}

void TTOVGXLSCustomize::NextPlace(int g32, int &group, int &position)
{
    GoodsXlsNextPlace(dm->TOVG, {{QStringLiteral("ND"), ND}, {QStringLiteral("G32"), g32}}, group, position);
}

void TTOVGXLSCustomize::SetRowKeys(TcdsTable *table)
{
    // PostRecord calls this right after Append, before the sheet's values are copied; the copying
    // skips the columns set here.
    table->FieldByName(QStringLiteral("ND"))->SetAsString(ND);
}

bool TTOVGXLSCustomize::WantsMerge()
{
    // The question comes up at the first repeated row and its answer holds for the rest of the
    // import. PrepareImport resets it, and an import without repeats never asks.
    if (!m_merge)
        m_merge = AskYesNoRemembered(GoodsXlsMergeQuestion, GoodsXlsMergeKey);
    return *m_merge;
}

HRESULT TTOVGXLSCustomize::PrepareImport(IZRNDataRecord *record, const QStringList &fields, int rowCount,
                                         int mode)
{
    // The base comes first: it opens the table and, when overwriting, empties it, so the scan
    // below sees only rows that remain.
    TOUTXLSCustomizeBack::PrepareImport(record, fields, rowCount, mode);
    m_fields = fields;
    m_keys.clear();
    m_merge.reset();
    m_serials.Start(SerialsTable(), ND, SerialsNpp());
    if (!Table)
        return S_OK;
    m_savedIndex = Table->IndexFieldNames();
    // The current row's key is taken before the index changes, because a new order can leave the
    // cursor elsewhere; the row is found again by it afterwards.
    const QVariant at = Table->IsEmpty() ? QVariant() : Table->GetKeyValues();
    // FindKey in PostRecord passes item, group and position in just this order, so the index must
    // stay set until FinishImport restores the saved one.
    Table->SetIndexFieldNames(QStringLiteral("G32;G32G;UNIQ"));
    if (mode == xlsImportUpdate)
        Table->First();
    else if (at.isValid())
        Table->LocateKey(at);
    for (; !Table->IsEmpty() && !Table->Eof(); Table->Next()) {
        // Stored rows go through the same text function and field list as the sheet's rows;
        // otherwise equal rows would get different keys. A column the table lacks counts as empty.
        const QString text = GoodsXlsRowText(m_fields, [this](const QString &name) -> std::optional<QString> {
            const TField *f = Table->FindField(name);
            if (!f)
                return std::nullopt;
            return f->IsNull() ? QString() : f->AsString();
        });
        m_keys.insert(GoodsXlsRowKey(text), {Table->FieldByName(QStringLiteral("G32"))->AsInteger(),
                                             Table->FieldByName(QStringLiteral("G32G"))->AsInteger(),
                                             Table->FieldByName(QStringLiteral("UNIQ"))->AsInteger()});
    }
    return S_OK;
}

HRESULT TTOVGXLSCustomize::PostRecord(IZRNDataRecord *record)
{
    // Every path of this method returns S_FALSE, because the row is either refused or written into
    // Table right here.
    if (TOUTXLSCustomizeBack::PostRecord(record) == S_FALSE)
        return S_FALSE;
    if (!Table)
        return S_FALSE;
    const ComPtr<IZRNDataField> g32 = GoodsXlsField(record, QStringLiteral("G32"));
    // A blank item number is filled in before the key is built, so such a row equals one that
    // names the item outright.
    if (g32 && GoodsXlsText(g32.get()).trimmed().isEmpty())
        g32->SetAsInteger(G32);
    const QString text = GoodsXlsRowText(m_fields, [record](const QString &name) -> std::optional<QString> {
        const ComPtr<IZRNDataField> f = GoodsXlsField(record, name);
        if (!f)
            return std::nullopt;
        return GoodsXlsText(f.get());
    });
    const QString key = GoodsXlsRowKey(text);
    const QString sn = GoodsXlsText(GoodsXlsField(record, QStringLiteral("SN")).get()).trimmed();
    const double amount = GoodsXlsNumber(GoodsXlsText(GoodsXlsField(record, QStringLiteral("KOLVO")).get()));
    const auto found = m_keys.constFind(key);
    // The lookup stands before the question, so the user is asked only when a repeat really
    // exists. After a refusal the row goes on below as a new characteristic.
    if (found != m_keys.constEnd() && WantsMerge()) {
        if (!sn.isEmpty())
            m_serials.Add(*found, sn);
        // The amount is added to the stored one: 10 and 2.5 give 12.5, and a null counts as 0. A
        // zero, negative or unreadable amount leaves the row unedited, though its serial has
        // already been added.
        if (amount > 0 && Table->FindKey({found->g32, found->g32g, found->uniq})) {
            TField *kolvo = Table->FieldByName(QStringLiteral("KOLVO"));
            Table->Edit();
            kolvo->SetAsFloat((kolvo->IsNull() ? 0 : kolvo->AsFloat()) + amount);
            Table->Post();
        }
        return S_FALSE;
    }
    Table->Append();
    SetRowKeys(Table);
    // Defaults go in first and the sheet's values over them, so a G32 or G32G from the sheet wins.
    Table->FieldByName(QStringLiteral("G32"))->SetAsInteger(G32);
    Table->FieldByName(QStringLiteral("G32G"))->SetAsInteger(0);
    Table->FieldByName(QStringLiteral("UNIQ"))->SetAsInteger(0);
    for (int i = 0; i < record->GetFieldCount(); ++i) {
        ComPtr<IZRNDataField> f;
        if (record->GetFieldByIndex(i, f.put()) != S_OK || !f)
            continue;
        const QString name = f->GetFieldName();
        const QString value = GoodsXlsText(f.get());
        TField *target = Table->FindField(name);
        // Serials go to a table of their own, and ND and NPP must stay as SetRowKeys set them.
        // Empty cells are passed over so that they do not wipe out the defaults.
        if (value.isEmpty() || name == QLatin1String("SN") || !target || name == QLatin1String("ND") ||
            name == QLatin1String("NPP"))
            continue;
        target->SetAsString(value);
    }
    // The item is read back from the table, as the sheet may have replaced the default, and the
    // numbering must follow the item actually stored.
    const int item = Table->FieldByName(QStringLiteral("G32"))->AsInteger();
    int group = 0, position = 0;
    NextPlace(item, group, position);
    TField *g32g = Table->FieldByName(QStringLiteral("G32G"));
    // A group given by the sheet is kept and only 0 or null takes the next free one. The position
    // is always replaced, because UNIQ must be unique over the whole table.
    if (g32g->IsNull() || g32g->AsInteger() == 0)
        g32g->SetAsInteger(group);
    Table->FieldByName(QStringLiteral("UNIQ"))->SetAsInteger(position);
    if (TField *id = Table->FindField(QStringLiteral("RECORDID")); id && id->IsNull())
        id->SetAsString(NewGUIDString());
    const TGoodsXlsKey added{item, g32g->AsInteger(), position};
    Table->Post();
    // Registered after Post, so a row that fails to post leaves neither a key nor a serial behind.
    // From here on an equal sheet row can be merged with this one.
    m_keys.insert(key, added);
    if (!sn.isEmpty())
        m_serials.Add(added, sn);
    return S_FALSE;
}

HRESULT TTOVGXLSCustomize::FinishImport(IZRNDataRecord *, int)
{
    // The index is restored only on an open table, since the table may have been closed during the
    // import.
    if (Table && Table->Active())
        Table->SetIndexFieldNames(m_savedIndex);
    m_serials.Report();
    return S_OK;
}

TKDTTOVGXLSCustomize::TKDTTOVGXLSCustomize(TcdsTable *table, bool oneItemOnly, const QString &nd, int npp,
                                           int g32)
    : TTOVGXLSCustomize(table, oneItemOnly, nd, g32), m_npp(npp)
{}

TcdsTable *TKDTTOVGXLSCustomize::SerialsTable() const
{
    return dm ? dm->kdt_tovg_sn : nullptr;
}

void TKDTTOVGXLSCustomize::NextPlace(int g32, int &group, int &position)
{
    // NPP joins the condition, so groups are counted within this NPP of the declaration. The
    // position still rises above every UNIQ in the table.
    GoodsXlsNextPlace(
        dm->kdt_tovg,
        {{QStringLiteral("ND"), ND}, {QStringLiteral("NPP"), m_npp}, {QStringLiteral("G32"), g32}}, group,
        position);
}

void TKDTTOVGXLSCustomize::SetRowKeys(TcdsTable *table)
{
    // The base sets ND and this adds NPP; a posted row needs both to belong to the right set.
    TTOVGXLSCustomize::SetRowKeys(table);
    table->FieldByName(QStringLiteral("NPP"))->SetAsInteger(m_npp);
}

// --- additional information --------------------------------------------------------------------

TDInfoXLSCustomize::TDInfoXLSCustomize(QWidget *window, int g32) : TTempXLSCustomize(window, g32), m_g32(g32)
{}

HRESULT TDInfoXLSCustomize::SetFieldValue(IZRNDataField *field, const QString &text)
{
    // The values are only collected in members here; PostRecord writes them once the row is
    // complete. For that reason the base class is not called.
    if (!field)
        return S_OK;
    const QString name = field->GetFieldName();
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (name == QLatin1String("G32")) {
        // Text that is no number falls back to the default item.
        m_g32 = ok ? n : DefaultG32();
    } else if (name == QLatin1String("G32G")) {
        // A given group is taken and remembered; a blank, unreadable or zero one continues from
        // the last. Cells "5", "", "" give the groups 5, 6 and 7. This works because m_lastGroup
        // is kept from row to row while m_group is reset.
        if (ok && n != 0) {
            m_group = n;
            m_lastGroup = n;
        } else {
            m_group = m_lastGroup + 1;
            m_lastGroup = m_group;
        }
    } else if (name == QLatin1String("TEXT1")) {
        m_text = text;
    } else if (name == QLatin1String("OBJECTORDINAL")) {
        m_objectOrdinal = text;
    } else if (name == QLatin1String("COMPONENTNUMBER")) {
        m_componentNumber = text;
    }
    return S_OK;
}

HRESULT TDInfoXLSCustomize::PostRecord(IZRNDataRecord *record)
{
    // The guard clears the row's values on every way out, an exception included, so a column left
    // blank in the next row cannot inherit them.
    const auto reset = qScopeGuard([this] {
        m_g32 = DefaultG32();
        m_group = 0;
        m_text.clear();
        m_objectOrdinal.clear();
        m_componentNumber.clear();
    });
    qsizetype at = 0;
    bool first = true;
    // The loop runs at least once, so a row without text still gives a record. A text of 600
    // characters gives three records of 250, 250 and 100, while one of exactly 250 gives a single
    // record.
    do {
        if (!first)
            record->Append();
        GoodsXlsSetText(GoodsXlsField(record, QStringLiteral("G32")).get(), QString::number(m_g32));
        GoodsXlsSetText(GoodsXlsField(record, QStringLiteral("G32G")).get(), QString::number(m_group));
        GoodsXlsSetText(GoodsXlsField(record, QStringLiteral("TEXT1")).get(), m_text.mid(at, GoodsXlsSlice));
        // The ordinal and the component number go into the first record only; the following slices
        // carry nothing but item, group and text.
        if (first) {
            if (!m_objectOrdinal.isEmpty())
                GoodsXlsSetText(GoodsXlsField(record, QStringLiteral("OBJECTORDINAL")).get(),
                                m_objectOrdinal);
            if (!m_componentNumber.isEmpty())
                GoodsXlsSetText(GoodsXlsField(record, QStringLiteral("COMPONENTNUMBER")).get(),
                                m_componentNumber);
        }
        SafeCallCheck(record->Post());
        first = false;
        at += GoodsXlsSlice;
    } while (at < m_text.size());
    // All records have been posted above, so the row itself must not be stored once more.
    return S_FALSE;
}

// --- characteristics of the box 31 editor ------------------------------------------------------

struct TG31XLSCustomize::TWrites
{
    // Declared before the statement on purpose of order: members are destroyed in reverse, so the
    // prepared statement is gone before the transactions are.
    dmsql::TWriteTransactions transactions;
    std::optional<TGoodsXlsStatement> insert; // a characteristic
};

// The goods count is read once here and serves every row, so the goods list is expected not to
// change while this object is in use. The progress service may be null, and m_progressOn guards
// each use of it.
TG31XLSCustomize::TG31XLSCustomize(QWidget *window, const QString &nd, int npp, int g32)
    : TDataXLSCustomize(window), m_nd(nd), m_npp(npp), m_g32(g32), m_goodsCount(GoodsXlsGoodsCount(nd, npp)),
      m_progress(HostService<IZRNProgress2>())
{}

// Defined here because the member holding TWrites needs the complete type to delete it, and
// TWrites is complete only in this source.
TG31XLSCustomize::~TG31XLSCustomize() = default;

int TG31XLSCustomize::GetImportOptions()
{
    return xlsImportOverwrite | xlsImportAppend;
}

HRESULT TG31XLSCustomize::ClearTarget(IZRNDataRecord *)
{
    return S_OK; // each goods item is cleared when its first row comes
}

bool TG31XLSCustomize::WantsMerge()
{
    // Question and key are the same as for the supplement sheet, so a remembered answer serves
    // both imports.
    if (!m_merge)
        m_merge = AskYesNoRemembered(GoodsXlsMergeQuestion, GoodsXlsMergeKey);
    return *m_merge;
}

HRESULT TG31XLSCustomize::PrepareImport(IZRNDataRecord *, const QStringList &fields, int rowCount, int mode)
{
    // Columns that the import numbers itself, or stores through another path as with SERIALS and
    // TEXT1. They must not enter the mapped columns, or the insert would name some of them twice.
    static const QStringList s_own{QStringLiteral("ND"),    QStringLiteral("NPP"),
                                   QStringLiteral("G32"),   QStringLiteral("G32G"),
                                   QStringLiteral("UNIQ"),  QStringLiteral("SERIALS"),
                                   QStringLiteral("TEXT1"), QStringLiteral("RECORDID")};
    m_mode = mode;
    m_columns.clear();
    m_keys.clear();
    m_cleared.clear();
    m_nextGroup.clear();
    m_nextPosition = 0;
    m_fields.clear();
    m_keys.reserve(rowCount);
    m_merge.reset();
    m_hasSerials = false;
    m_hasText = false;
    TcdsTable *rows = dm->TOVG;
    for (const QString &field : fields) {
        const QString name = field.toUpper();
        if (name == QLatin1String("SERIALS"))
            m_hasSerials = true;
        if (name == QLatin1String("TEXT1"))
            m_hasText = true;
        // names come from the user's mapping: only the table's own columns, quoted by the schema
        if (s_own.contains(name) || m_columns.contains(name) || !dmsql::HasColumn(rows, name))
            continue;
        m_columns << name;
    }
    // NPP is left out here: the characteristics go to TOVG, and their serials to the matching
    // table.
    if (m_hasSerials)
        m_serials.Start(dm->tovg_sn, m_nd, std::nullopt);
    // Five fixed columns followed by the mapped ones. PostRecord lists its values in this same
    // order, so a change here needs the same change there.
    QStringList columns{QStringLiteral("ND"), QStringLiteral("G32"), QStringLiteral("G32G"),
                        QStringLiteral("UNIQ"), QStringLiteral("RECORDID")};
    columns << m_columns;
    QStringList places, marks;
    for (int i = 0; i < columns.size(); ++i) {
        places << G312Place(i + 1);
        marks << u':' + columns[i];
    }
    m_insertSql = G312Sql(rows,
                          QStringLiteral("INSERT INTO %0 (") + places.join(QLatin1String(", ")) +
                              QStringLiteral(") VALUES (") + marks.join(QLatin1String(", ")) + u')',
                          columns);
    // the whole import in one write transaction per database: committed at its end
    m_writes = std::make_unique<TWrites>();
    m_writes->transactions.Touch(rows);
    m_writes->insert.emplace(rows, m_insertSql, columns);
    if (m_progress) {
        m_progress->InitProgress(QStringLiteral("Импорт из Excel"), rowCount);
        // Remembers that progress was started, so that FinishImport ends it exactly once.
        m_progressOn = true;
    }
    return S_OK;
}

ComPtr<IZRNDataField> TG31XLSCustomize::Field(IZRNDataRecord *record, const QString &name)
{
    // the destination's fields stay the same through one import
    auto found = m_fields.find(name);
    // A field that is not found is cached as null, so a missing column costs only one search per
    // import.
    if (found == m_fields.end())
        found = m_fields.insert(name, GoodsXlsField(record, name));
    return *found;
}

QVariant TG31XLSCustomize::ColumnValue(IZRNDataRecord *record, const QString &column)
{
    const ComPtr<IZRNDataField> f = Field(record, column);
    // A column without a field in the record is treated as text and gives a null string.
    const int type = f ? f->GetDataType() : int(ftString);
    const bool empty = !f || f->IsNull() || GoodsXlsText(f.get()).isEmpty();
    switch (TFieldType(type)) {
    case ftFloat:
    case ftCurrency:
    case ftBCD: {
        // The null keeps the column's type, so the parameter of the prepared insert does not
        // change type from row to row.
        if (empty)
            return QVariant(QMetaType::fromType<double>());
        double v = 0;
        f->GetAsFloat(&v);
        return v;
    }
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp: {
        if (empty)
            return QVariant(QMetaType::fromType<QDateTime>());
        double days = 0;
        f->GetAsDateTime(&days);
        // Days with a fraction become milliseconds from 30 December 1899: 1.5 gives noon on 31
        // December 1899.
        return QDateTime(QDate(1899, 12, 30), QTime(0, 0)).addMSecs(qint64(days * 86400000.0));
    }
    default:
        return empty ? GoodsXlsNullText() : QVariant(GoodsXlsText(f.get()));
    }
}

void TG31XLSCustomize::ClearGoodsItem(int g32)
{
    const dmsql::TValues item{{QStringLiteral("ND"), m_nd}, {QStringLiteral("G32"), g32}};
    const QStringList columns{QStringLiteral("ND"), QStringLiteral("G32"), QStringLiteral("NGR"),
                              QStringLiteral("TYP_NGR")};
    // one transaction for the three tables of the item: none or all go
    dmsql::TWriteTransactions clear;
    // All three tables are entered before the first delete, so no statement runs outside the
    // transaction.
    for (TcdsTable *t : {dm->DCLDINFO, dm->TOVG, dm->tovg_sn})
        clear.Touch(t);
    // DCLDINFO is narrowed by NGR and TYP_NGR as well, so that the item's other rows there
    // survive; the two tables below lose all rows of the item.
    dmsql::Exec(
        dm->DCLDINFO,
        dmsql::Text(dm->DCLDINFO,
                    QStringLiteral("DELETE FROM %0 WHERE %1 = :ND AND %2 = :G32 AND %3 = '31' AND %4 = 'G1'"),
                    columns),
        item);
    for (TcdsTable *t : {dm->TOVG, dm->tovg_sn})
        dmsql::Exec(t, dmsql::Text(t, QStringLiteral("DELETE FROM %0 WHERE %1 = :ND AND %2 = :G32"), columns),
                    item);
    clear.Commit();
}

HRESULT TG31XLSCustomize::PostRecord(IZRNDataRecord *record)
{
    // Refused and merged rows step the progress too, because its maximum is the number of sheet
    // rows.
    const auto step = qScopeGuard([this] {
        if (m_progressOn)
            m_progress->StepProgress();
    });
    if (!m_writes)
        return E_UNEXPECTED; // no import was prepared
    const QString g32Text = GoodsXlsText(Field(record, QStringLiteral("G32")).get()).trimmed();
    bool ok = true;
    // A blank cell means the item the editor was opened for. Unreadable text clears `ok`, and the
    // row is refused just like a number outside 1 to m_goodsCount.
    const int g = g32Text.isEmpty() ? m_g32 : g32Text.toInt(&ok);
    if (!ok || g < 1 || g > m_goodsCount)
        return S_FALSE; // no such goods item in the declaration
    // Built from the mapped columns alone, so differing SERIALS or TEXT1 cells do not make two
    // rows different.
    const QString key = GoodsXlsRowKey(GoodsXlsRowText(m_columns, [this, record](const QString &name) {
        const ComPtr<IZRNDataField> f = Field(record, name);
        return f ? std::optional<QString>(GoodsXlsText(f.get())) : std::nullopt;
    }));
    const QString serial =
        m_hasSerials ? GoodsXlsText(Field(record, QStringLiteral("SERIALS")).get()).trimmed() : QString();
    // The item is part of the key, so equal rows of two goods items are never merged. The table
    // holds only rows made by this import; stored ones are not compared.
    const auto found = m_keys.constFind({g, key});
    if (found != m_keys.constEnd() && WantsMerge()) {
        if (!serial.isEmpty())
            m_serials.Add(*found, serial, false);
        const double amount = GoodsXlsNumber(GoodsXlsText(Field(record, QStringLiteral("KOLVO")).get()));
        // The sum is formed in the database, where COALESCE turns a null amount into 0: null plus
        // 3 gives 3. Amounts of 0 or less run no statement.
        if (amount > 0)
            dmsql::Exec(
                dm->TOVG,
                dmsql::Text(dm->TOVG,
                            QStringLiteral("UPDATE %0 SET %1 = COALESCE(%1, 0) + :AMOUNT WHERE %2 = :ND AND "
                                           "%3 = :G32 AND %4 = :G32G AND %5 = :UNIQ"),
                            {QStringLiteral("KOLVO"), QStringLiteral("ND"), QStringLiteral("G32"),
                             QStringLiteral("G32G"), QStringLiteral("UNIQ")}),
                {{QStringLiteral("AMOUNT"), amount},
                 {QStringLiteral("ND"), m_nd},
                 {QStringLiteral("G32"), found->g32},
                 {QStringLiteral("G32G"), found->g32g},
                 {QStringLiteral("UNIQ"), found->uniq}});
        return S_FALSE;
    }
    // An item is cleared once, when its first new row arrives; clearing it again would delete rows
    // just imported. It happens before the group is read, so groups start at 1 again, and items
    // absent from the sheet keep their rows.
    if (m_mode == xlsImportOverwrite && !m_cleared.contains(g)) {
        m_cleared.insert(g);
        ClearGoodsItem(g);
    }
    // Only this import writes the item's rows now: its next group is read
    // once and counted on, positions count on over the table.
    auto next = m_nextGroup.find(g);
    if (next == m_nextGroup.end()) {
        int group = 0, position = 0;
        GoodsXlsNextPlace(dm->TOVG, {{QStringLiteral("ND"), m_nd}, {QStringLiteral("G32"), g}}, group,
                          position);
        next = m_nextGroup.insert(g, group);
        // The larger value is kept, so a later item can never take back a position that was
        // already handed out.
        m_nextPosition = std::max(m_nextPosition, position);
    }
    // Example: with group 1 and position 53 free, this row takes 1 and 53, and the item's next one
    // 2 and 54. For another item the group starts from its own value while the position runs on.
    const int group = (*next)++;
    const int position = m_nextPosition++;
    const TGoodsXlsKey added{g, group, position};
    m_keys.insert({g, key}, added);
    QVariantList values;
    values.reserve(5 + m_columns.size());
    // Same order as the column list in PrepareImport: ND, G32, G32G, UNIQ, RECORDID, then the
    // mapped columns.
    values << m_nd << g << group << position << NewGUIDString();
    for (const QString &column : std::as_const(m_columns))
        values.append(ColumnValue(record, column));
    m_writes->insert->Exec(values);
    if (!serial.isEmpty())
        m_serials.Add(added, serial, false);
    if (m_hasText) {
        const QString text = GoodsXlsText(Field(record, QStringLiteral("TEXT1")).get());
        // The text goes to DCLDINFO under the same group as the characteristic, which is what ties
        // the two together.
        if (!text.isEmpty())
            G312WriteGroupRows(dm->DCLDINFO, {QStringLiteral("ND"), QStringLiteral("G32")},
                               {{QStringLiteral("ND"), m_nd}, {QStringLiteral("G32"), g}}, text, group,
                               QString(), QString());
    }
    return S_FALSE;
}

HRESULT TG31XLSCustomize::FinishImport(IZRNDataRecord *, int)
{
    if (m_writes) {
        // Until this commit the inserts of the import are pending. Dropping m_writes afterwards
        // prevents a second commit and makes a late PostRecord answer E_UNEXPECTED.
        m_writes->transactions.Commit();
        m_writes.reset();
    }
    if (m_progressOn) {
        m_progressOn = false;
        m_progress->DeinitProgress();
    }
    // The message comes after the commit, so the write transaction is not held open while the user
    // reads it.
    m_serials.Report();
    return S_OK;
}

// --- the choice by supplement kind -------------------------------------------------------------

ComPtr<IZRNXLSCustomize> CreateOutsideXLSCustomize(int kind, TcdsTable *table, bool oneItemOnly,
                                                   const QString &nd, int npp, int g32, bool amountFillable,
                                                   QWidget *window, IZRNBusy *busy)
{
    // Kinds 120 and 207 share one class and differ in whether NPP is passed. Kinds 54 and 163
    // compute the amount only if it can be filled; otherwise they leave the switch and get the
    // plain customisation, like every kind not listed.
    switch (kind) {
    case 43:
        return MakeCom<TG40XLSCustomize>(table, oneItemOnly, nd, g32);
    case 56:
    case 166:
        return MakeCom<TDInfoXLSCustomize>(window, g32);
    case 81:
        return MakeCom<TTOVGXLSCustomize>(table, oneItemOnly, nd, g32);
    case 120:
        return MakeCom<TDCLMarksXLSCustomize>(busy, table, oneItemOnly, nd, std::nullopt, g32);
    case 207:
        return MakeCom<TDCLMarksXLSCustomize>(busy, table, oneItemOnly, nd, npp, g32);
    case 167:
        return MakeCom<TKDTTOVGXLSCustomize>(table, oneItemOnly, nd, npp, g32);
    case 54:
    case 163:
        if (amountFillable)
            return MakeCom<TAKCXLSCustomize>(table, oneItemOnly, nd, g32);
        break;
    default:
        break;
    }
    return MakeCom<TOUTXLSCustomizeBack>(table, oneItemOnly, nd, g32);
}

// --- the box 31 editor's entries ---------------------------------------------------------------

std::unique_ptr<TDataSet> CreateG31ImportTarget(TDataSet *rows)
{
    auto target = std::make_unique<TDataSet>();
    for (int i = 0; i < rows->FieldCount(); ++i) {
        const TField *f = rows->Fields(i);
        // Only stored columns are copied, not calculated or lookup ones. An auto-increment column
        // becomes a plain integer, so the copy takes values and generates none.
        if (f->FieldKind() == fkData)
            target->FieldDefs().Add(f->FieldName(), f->DataType() == ftAutoInc ? ftInteger : f->DataType(),
                                    f->Size());
    }
    // The two columns that exist only for the import are added unless the source already has them,
    // since a second definition of the same name would clash.
    for (const auto &[name, size] : {std::pair{"SERIALS", 250}, std::pair{"TEXT1", 4000}})
        if (!rows->FindField(QLatin1String(name)))
            target->FieldDefs().Add(QLatin1String(name), ftString, size);
    target->CreateDataSet();
    // The table is scratch space whose changes are never sent to a database, so keeping a change
    // log would only cost memory.
    target->SetLogChanges(false);
    return target;
}

static int LoadG31CharacteristicsFromExcel(TcdsTable *rows, const QString &nd, int npp, int g32)
{
    const ComPtr<IZRNXLSCustomize> customize =
        MakeCom<TG31XLSCustomize>(QApplication::activeWindow(), nd, npp, g32);
    // every row is written by the customisation: the module's copies go
    // into a table of their own, which has the two shown columns as fields
    const ComPtr<IZRNDataRecord> record =
        MakeCom<TZRNDataRecord>(CreateG31ImportTarget(rows).release(), true);
    return GoodsLoadFromExcel(QStringLiteral("TOVG"), record.get(), customize.get(), 0);
}

void InstallGoodsCellEditors()
{
    // Fills the hooks of the shared service table, so this must run before the editors are called
    // through it. Running it again merely sets the same functions.
    TG312Services &s = G312Services();
    s.EditSerialNumbers = [](QWidget *owner, const QString &nd, int npp, int g32, int g32g, int uniq) {
        EditSerialNumbers(owner, nd, npp, g32, g32g, uniq);
    };
    s.EditWoodInfo = [](QWidget *owner, TcdsTable *rows) { EditWoodInfo(owner, rows); };
    s.LoadCharacteristicsFromExcel = LoadG31CharacteristicsFromExcel;
}

QString TGoodsRowNumbers::Number(TDataSet *rows, const QString &keyField, const QString &value)
{
    // The table of numbers is built at the first request and reused until m_valid is cleared, so
    // whoever changes the order or set of rows must see to that. If the third record has the key
    // "17", asking for "17" gives "3".
    if (!m_valid) {
        m_numbers.clear();
        TField *key = rows->FindField(keyField);
        const int count = rows->RecordCount();
        for (int i = 1; key && i <= count; ++i)
            rows->ReadRecordAt(i, [&] { m_numbers.insert(key->AsString(), i); });
        m_valid = true;
    }
    // A key that is not found yields 0, which no row has because counting starts at 1, and the
    // cell stays empty. The same happens when the key field does not exist.
    const int n = m_numbers.value(value);
    return n > 0 ? QString::number(n) : QString();
}
