// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/unload/spotexport.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/services/zrn_dbtools.h"
#include "declaration/model/dm.h"
#include "exchange/excel/excelimport.h"
#include "exchange/unload/unloadsequence.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/jobs/zrn_log.h"
#include "platform/db/field.h"
#include "reference/currency/dm_val.h"
#include "reference/nomenclature/dm_tnved.h"
#include "services/config/programsettings.h"
#include "services/python/pybridge.h"
#include "services/python/pyunload.h"

namespace {

// The caller gets the query already open and owns it. `sql` must hold the parameter :ND. Quote
// conversion is switched off before the text is set, because the statements here already carry
// identifiers in double quotes and literals in single ones.
std::unique_ptr<TcdsQuery> SpotQuery(TcdsTable *on, const QString &sql, const QString &nd)
{
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(on);
    q->ConvertQuotes = false;
    q->SetSQLText(sql);
    q->ParamByName(QStringLiteral("ND"))->SetValue(nd);
    q->Open();
    return q;
}

// The table name as a quoted identifier, in the same style as the column names the helpers below
// put into the SQL.
QString SpotTable(TcdsTable *t)
{
    return u'"' + t->TableName + u'"';
}

// "alias"."column", or NULL when the table lacks it; named `as`.
QString SpotColumn(TcdsTable *t, const char *alias, const char *column, const char *as)
{
    const QString name = QLatin1String(as);
    // A missing column still yields a column of the result, so the receivers get the same field
    // names from every database, with a null value here.
    if (!UnloadTableHasColumn(t, QLatin1String(column)))
        return QStringLiteral("NULL AS \"%1\"").arg(name);
    // For example alias P8, column G472 and name NDS_BASE give P8."G472" AS "NDS_BASE".
    return QStringLiteral("%1.\"%2\" AS \"%3\"").arg(QLatin1String(alias), QLatin1String(column), name);
}

// A text expression that is not null, for use with ||: in SQL a null operand makes the whole
// concatenation null, so a null G312C would otherwise wipe out a filled G312OUTSIDE.
QString SpotText(TcdsTable *t, const char *alias, const char *column)
{
    if (!UnloadTableHasColumn(t, QLatin1String(column)))
        return QStringLiteral("''");
    return QStringLiteral("COALESCE(%1.\"%2\", '')").arg(QLatin1String(alias), QLatin1String(column));
}

// Starting and ending the record is left to the caller, so the fields of several data sets can go
// into one record, as DBRHEAD does. A null field is sent too, as an invalid variant.
void SpotSendFields(const QString &table, TDataSet *record)
{
    for (int i = 0; i < record->FieldCount(); ++i) {
        TField *f = record->Fields(i);
        UnloadSetField(table, f->FieldName().toUpper(), f->IsNull() ? QVariant() : f->AsVariant());
    }
}

// The units of the currency's rate on the date: 1 for the rouble and when no rate is found.
int SpotRateUnits(const QString &currency, const QDate &date)
{
    if (currency == u"643" || currency.compare(QStringLiteral("RUB"), Qt::CaseInsensitive) == 0)
        return 1;
    TValutaInfo info;
    // A rate with zero or negative units counts as not found, so the caller gets at least 1.
    if (!FindValutaInfo(currency, info, false, QDateToDateTime(date), 0) || info.Units <= 0)
        return 1;
    return info.Units;
}

// Whether the commodity code carries nomenclature sign 2 in the version.
bool SpotHasSign2(int version, const QString &code)
{
    if (code.isEmpty())
        return false;
    if (!dm_tnved || !dm_tnved->TnvedAll) {
        // Static, so the missing nomenclature is logged once per program run and not for every
        // goods item.
        static bool logged = false;
        if (!std::exchange(logged, true))
            LogError(QStringLiteral("Выгрузка ДТ 236: ТН ВЭД не подключена, признак ACKPR выгружается 0"), 0);
        return false;
    }
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dm_tnved->TnvedAll);
    BuildTnvedAllQuery(q.get(), version, 2, code, 0, QString(), QString(), QString(), nullptr);
    q->OpenRows();
    // The existence of a row is the whole answer; no field of it is read.
    return !q->IsEmpty();
}

} // namespace

// Runs ten steps in a fixed order. The head record is taken from the current records of dm, while
// the other tables are queried by `nd`, so both must mean the same declaration.
void ExportSpotDeclaration(const QString &nd)
{
    if (!dm)
        return;
    Tdm &m = *dm;
    // 1
    QString folder;
    // The dialog starts at the user's last OUTPATH setting, or at the working directory when there
    // is none. Nothing has been started yet, so Cancel needs no clean-up.
    if (!SelectFolderDlgFrom(
            ReadUserSettingText(QStringLiteral("GTD"), QStringLiteral("OUTPATH"), SettingsWorkDirectory()),
            folder, QStringLiteral("Выберите путь для выгрузки декларации")))
        return;
    // 2
    const TPyObject object = TPyObject::import(QStringLiteral("gtd.xmlmap.spot_mapping"))
                                 .attr(QStringLiteral("SPOTMapInfo"))
                                 .call();
    const ComPtr<TPyUnloadMap> map = MakeCom<TPyUnloadMap>(object);
    // Must stand before the first Unload call, which goes to the current map. Declared after
    // `map`, it is destroyed first, while the map is still held.
    TCurrentUnloadMapScope current(map.get());
    // 3
    UnloadSetInfo(QStringLiteral("dopp"));
    UnloadStart(folder, 1);
    // 4
    const QString head = QStringLiteral("DBRHEAD");
    UnloadStartTable(head);
    UnloadStartRecord(head);
    SpotSendFields(head, m.Decl);
    TField *g221 = m.Decl->FindField(QStringLiteral("G221"));
    TField *g542 = m.Decl->FindField(QStringLiteral("G542"));
    // G22KOL goes out only when the declaration has both a currency (G221) and a date (G542),
    // since the rate is looked up by the two.
    if (g221 && !g221->AsString().isEmpty() && g542 && !g542->IsNull())
        UnloadSetField(head, QStringLiteral("G22KOL"),
                       QString::number(SpotRateUnits(g221->AsString(), g542->AsVariant().toDate())));
    // The same record goes on with the registration fields; a name that both tables have is sent
    // twice, this value last.
    SpotSendFields(head, m.decl_reg);
    UnloadEndRecord(head);
    UnloadEndTable(head);
    // 5
    {
        TcdsTable *goods = m.Doblist;
        TcdsTable *pay = m.decl_G47;
        // Without the column, the join conditions compare NULL with '8' and '7' and match nothing:
        // the goods items still come, with empty payment columns.
        const QString letter = UnloadTableHasColumn(pay, QStringLiteral("Letter"))
                                   ? QStringLiteral("\"Letter\"")
                                   : QStringLiteral("NULL");
        // The first arg call fills %1 to %9 with its nine texts, the second %10 to %16 with its
        // seven. A new column shifts the numbers after it, and the arguments must move with them.
        const QString sql =
            QStringLiteral(
                "SELECT D.\"G32\", %1 || %2 AS \"G312C\", %3, %4, %5, %6, %7, %8, %9, %10, %11, %12, %13 "
                "FROM %14 D "
                "LEFT JOIN %15 P8 ON P8.\"ND\" = D.\"ND\" AND P8.\"G32\" = D.\"G32\" AND P8.%16 = '8' "
                "LEFT JOIN %15 P7 ON P7.\"ND\" = D.\"ND\" AND P7.\"G32\" = D.\"G32\" AND P7.%16 = '7' "
                "WHERE D.\"ND\" = :ND ORDER BY D.\"G32\"")
                .arg(SpotText(goods, "D", "G312C"), SpotText(goods, "D", "G312OUTSIDE"),
                     SpotColumn(goods, "D", "G315A", "G315A"), SpotColumn(goods, "D", "G33", "G33"),
                     SpotColumn(goods, "D", "G34", "G34"), SpotColumn(goods, "D", "G41A", "G41A"),
                     SpotColumn(goods, "D", "G45", "G45"), SpotColumn(pay, "P8", "G472", "NDS_BASE"),
                     SpotColumn(pay, "P8", "G473_ARM", "NDS_RATE"))
                .arg(SpotColumn(pay, "P8", "G474", "NDS_SUMM"), SpotColumn(pay, "P7", "G472", "ACK_BASE"),
                     SpotColumn(pay, "P7", "G473_ARM", "ACK_RATE"), SpotColumn(pay, "P7", "G474", "ACK_SUMM"),
                     SpotTable(goods), SpotTable(pay), letter);
        std::unique_ptr<TcdsQuery> rows = SpotQuery(goods, sql, nd);
        // Read once before the loop, so all goods items are looked up in the same version.
        const int version = m.GetRateDate().toInt();
        const QString t = QStringLiteral("DBRTOVAR");
        UnloadStartTable(t);
        for (rows->First(); !rows->Eof(); rows->Next()) {
            UnloadStartRecord(t);
            SpotSendFields(t, rows.get());
            // Sent as a number for every item, 0 included, inside the record that already holds
            // the query's columns.
            UnloadSetField(t, QStringLiteral("ACKPR"),
                           SpotHasSign2(version, rows->FieldByName(QStringLiteral("G33"))->AsString()) ? 1
                                                                                                       : 0);
            UnloadEndRecord(t);
        }
        UnloadEndTable(t);
    }
    // 6
    {
        TcdsTable *g50 = m.DECL_G50;
        // The 'G50' condition stands in the join and not in WHERE, so a record without such an
        // address still comes, with a null COUNTRYCODE.
        const QString sql = QStringLiteral("SELECT DISTINCT %1, %2, A.\"COUNTRYCODE\" FROM %3 G "
                                           "LEFT JOIN %4 A ON G.\"ND\" = A.\"ND\" AND A.\"NGR\" = 'G50' "
                                           "AND NOT (A.\"NGR\" IS NULL OR A.\"NGR\" = '') "
                                           "WHERE G.\"ND\" = :ND LIMIT 1")
                                .arg(SpotColumn(g50, "G", "NAME", "NAME"), SpotColumn(g50, "G", "INN", "INN"),
                                     SpotTable(g50), SpotTable(m.DeclAddr));
        std::unique_ptr<TcdsQuery> row = SpotQuery(g50, sql, nd);
        if (!row->IsEmpty())
            SendUnloadReceiverTable(QStringLiteral("DECL_G50"), row.get());
    }
    // 7
    {
        std::unique_ptr<TcdsQuery> rows = SpotQuery(
            m.Decl_dkd,
            QStringLiteral("SELECT * FROM %1 WHERE \"ND\" = :ND AND \"NGR\" = '18' ORDER BY \"UNIQ\"")
                .arg(SpotTable(m.Decl_dkd)),
            nd);
        const QString trailers = QStringLiteral("DBRTRAILERS");
        // Started even when there are no rows, so the table goes out empty then.
        UnloadStartTable(trailers);
        if (!rows->IsEmpty()) {
            rows->First();
            // Only the first row is asked: each of its two filled numbers becomes a record of its
            // own, so one transport row gives zero, one or two trailers.
            for (const char *name : {"NTRANS1", "NTRANS2"}) {
                TField *f = rows->FindField(QLatin1String(name));
                if (f && !f->AsString().isEmpty()) {
                    UnloadStartRecord(trailers);
                    UnloadSetField(trailers, QStringLiteral("NTRANS"), f->AsString());
                    UnloadEndRecord(trailers);
                }
            }
            SendUnloadReceiverTable(QStringLiteral("DBRTRANS"), rows.get());
        }
        UnloadEndTable(trailers);
    }
    // 8
    {
        std::unique_ptr<TcdsQuery> rows =
            SpotQuery(m.Decl_G44,
                      QStringLiteral("SELECT * FROM %1 WHERE \"ND\" = :ND ORDER BY \"ND\", \"G32\", "
                                     "\"GR_DOC\", \"G441\", \"UNIQ\"")
                          .arg(SpotTable(m.Decl_G44)),
                      nd);
        if (!rows->IsEmpty())
            SendUnloadReceiverTable(QStringLiteral("DBRTECHD"), rows.get());
    }
    // 9
    {
        std::unique_ptr<TcdsQuery> row = SpotQuery(
            m.Decl_G44,
            QStringLiteral(
                "SELECT \"G442\", \"G443\" FROM %1 WHERE \"ND\" = :ND AND \"G441\" = '03011' LIMIT 1")
                .arg(SpotTable(m.Decl_G44)),
            nd);
        if (!row->IsEmpty())
            SendUnloadReceiverTable(QStringLiteral("DBR03011"), row.get());
    }
    // 10
    UnloadEnd(folder, 1);
    // Reached only after the unload was ended; an exception from a query or the script leaves the
    // function before the message.
    ShowInfoMsg(QStringLiteral("Выгрузка завершена."));
}
