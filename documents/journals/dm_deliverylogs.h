// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "documents/documents_global.h"
#include "platform/com/comptr.h"
#include "platform/db/dbtypes.h"

#include <QtCore/QDate>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>

class TcdsTable;
class TDataSet;
class TfrxReport;
class TDataSource;
class TField;
class TZRNAlias;
struct IZRNTnvedManager3;

// What the journals read of the nomenclature and the currency rates. The
// program's answers are installed by default (the nomenclature manager of
// the host, the version valid on a day, the units of measure, the rate
// archive); tests put their own in place.
struct DOCUMENTS_EXPORT TDeliveryLogServices
{
    // The host's nomenclature manager; null when the host offers none.
    std::function<ComPtr<IZRNTnvedManager3>()> Manager;
    // The nomenclature version valid on the day.
    std::function<int(const QDate &date)> TnvedVersion;
    // Units of `to` per unit of `from` on the day; nothing when a rate is missing.
    std::function<std::optional<double>(const QString &from, const QString &to, const QDate &date)> CrossRate;
    // The letter code of a currency code (a letter code comes back as it is).
    std::function<QString(const QString &code)> LetterCode;
    // The digital code of a currency code (a digital code comes back as it is).
    std::function<QString(const QString &code)> DigitalCode;
    // The short name of a unit of measure; empty when unknown.
    std::function<QString(const QString &code)> UnitShortName;
};
DOCUMENTS_EXPORT TDeliveryLogServices &DeliveryLogServices();

// The data module of the delivery journals: the entries of PRIL6, PRIL8, TIR6,
// TIR_EK, TIR_IM, TIR_TR, TIR_PR and GTD_OUT with their goods (and the
// previous documents of the GTD_OUT goods) on the database "Данные", linked
// by TIMESTAMP, with the defaults, the goods numbering, the delivered twins,
// the commodity lookup and the totals. One instance, `dmDeliveryLogs`, made
// with the declaration module. Main thread.
class DOCUMENTS_EXPORT TdmDeliveryLogs : public QObject
{
    Q_OBJECT
public:
    explicit TdmDeliveryLogs(QObject *owner = nullptr);
    ~TdmDeliveryLogs() override;

    TZRNAlias *data_conn = nullptr;
    TcdsTable *Pril6 = nullptr;
    TcdsTable *Pril6_D = nullptr;
    TcdsTable *Pril8 = nullptr;
    TcdsTable *Pril8_D = nullptr;
    TcdsTable *Tir6 = nullptr;
    TcdsTable *Tir6_D = nullptr;
    TcdsTable *Tir_ek = nullptr;
    TcdsTable *Tir_ek_D = nullptr;
    TcdsTable *Tir_im = nullptr;
    TcdsTable *Tir_im_D = nullptr;
    TcdsTable *Tir_tr = nullptr;
    TcdsTable *Tir_tr_D = nullptr;
    TcdsTable *Tir_pr = nullptr;
    TcdsTable *Tir_pr_D = nullptr;
    TcdsTable *GTD_OUT = nullptr;
    TcdsTable *GDS_OUT = nullptr;
    TcdsTable *BDC_OUT = nullptr;
    TDataSource *dsPril6 = nullptr;
    TDataSource *dsPril8 = nullptr;
    TDataSource *dsTir6 = nullptr;
    TDataSource *dsTir_ek = nullptr;
    TDataSource *dsTir_im = nullptr;
    TDataSource *dsTir_tr = nullptr;
    TDataSource *dsTir_pr = nullptr;
    TDataSource *dsGTD_OUT = nullptr;
    TDataSource *dsGDS_OUT = nullptr;

    // Raised by the windows around bulk changes: every rule of the module rests.
    bool SuppressEvents = false;
    // Set while a command posts many goods rows whose entry totals it recounts
    // once at its end: a goods row's post then leaves the count and the sums.
    bool DeferGoodsTotals = false;
    // Raised with it by a command that writes many goods rows at once: the
    // fill settings of the delivered twin fields are read once while it stays.
    bool HoldTwinSettings = false;

    // The goods list of a journal entry over the data set "Tir_Detail" (the
    // title, the columns: number, code, description, weight, value, and the
    // totals) with the weight total of the goods' current entry, for printing
    // it. The functions of its texts come from the journal report class. The
    // template is read at the first print.
    TfrxReport *JournalTemplate(TDataSet *goods);

    // The 17 tables, each master before its goods.
    QList<TcdsTable *> JournalTables() const;
    // The entry table of a goods table (GDS_OUT's for BDC_OUT); null for a master.
    TcdsTable *MasterOf(const TcdsTable *goods) const;
    // The journal code of a table of the module (its goods tables share it).
    int CodeOf(const TcdsTable *table) const;

    // The sum of the detail field over the entry's goods into the master
    // field, without decimals, when "mzG222" of the journal allows.
    void SumDetailToMaster(TField *detail, TField *master, int code);

    // The previous-document rows of the GDS_OUT goods of an entry move from
    // one goods number to another (bound values). Two phases keep numbers
    // that are swapped apart: Move sends them to a free negative number,
    // Settle makes every negative number of the entry positive again.
    void MoveBdcRows(TDateTime timestamp, int from, int to);
    void SettleBdcRows(TDateTime timestamp);

    // The totals of the current entry of a journal (none while SuppressEvents).
    void RecalcTotals(int code);

    // The last answer to "Перенумеровать список товаров?" (none before the first).
    std::optional<bool> RenumberAnswer;

private:
    void BuildTables();
    void BindRules();
    void BindGoodsRules(TcdsTable *goods);
    void EntryNewRecord(TDataSet *ds);
    void GoodsNewRecord(TDataSet *ds);
    void GoodsBeforeEdit(TDataSet *ds);
    void GoodsAfterPost(TDataSet *ds);
    void GoodsAfterDelete(TDataSet *ds);
    void EntryBeforeDelete(TDataSet *ds);
    void GoodsTotals(TcdsTable *goods);
    // Copies the field's text into its delivered twin when the setting allows.
    void CopyTwin(TField *field, const char *twin, const char *setting, int code);
    void GoodsNumberChanged(TField *field);
    void RenumberAll(TcdsTable *goods);
    void SetGoodsNumber(TcdsTable *goods, int number);
    void CommodityChanged(TField *field, bool delivered);
    void NumberToLongForm(TField *field);
    void HolderIdnChanged(TField *field);
    void OnlyOneGoodsChanged(TField *field);

    QHash<const TcdsTable *, int> m_codes;
    QHash<const TcdsTable *, TcdsTable *> m_masters;
    std::unique_ptr<TfrxReport> m_journalTemplate;
    int m_rememberedG32 = 0;
    bool m_inNumber = false;
    bool m_inCurrency = false;
    bool m_inHolder = false;
    bool m_inGoodsNumber = false;
    bool m_inSingle = false;
    bool m_deletingEntry = false;
    // the twin fill settings read while HoldTwinSettings stays raised
    QHash<std::pair<int, const char *>, bool> m_twinFill;
    // each goods table's twin fields, as of its fields stamp
    struct TTwinPlace
    {
        TField *field = nullptr;
        quint64 stamp = 0;
    };
    QHash<std::pair<const TDataSet *, const char *>, TTwinPlace> m_twinPlaces;
};

// The one journal module (null until made). Borrowed: its maker owns it.
DOCUMENTS_EXPORT extern TdmDeliveryLogs *dmDeliveryLogs;

// The journal code of an upper-case table name: "PRIL6" 3001, "PRIL8" 3002,
// "TIR6" 3003, "TIR_EK" 3004, "TIR_IM" 3005, "TIR_TR" 3006, "TIR_PR" 3007,
// any other name containing "OUT" 3008, anything else 0.
DOCUMENTS_EXPORT int JournalDocumentType(const QString &tableName);
// "2" gives 2, "3" gives 3, anything else 1.
DOCUMENTS_EXPORT int ReceiverNumber(const QString &text);
DOCUMENTS_EXPORT void RecalcTirImTotals();
DOCUMENTS_EXPORT void RecalcTir6Totals();
DOCUMENTS_EXPORT void RecalcTirEkTotals();
DOCUMENTS_EXPORT void RecalcTirPrTotals();
DOCUMENTS_EXPORT void RecalcPril6Totals();

// The typed text of a date field: day, month and year in the order of the
// short date format (two numbers: day and month of this year), a two-digit
// year 0-29 in 2000-2029, 30-99 in 1930-1999. A text that gives no date from
// 1900 on shows "%s - неверный формат даты" and keeps the value; a second
// separator without a number keeps it silently; an empty text clears it.
DOCUMENTS_EXPORT void DateFieldSetText(TField *field, const QString &text);
// The date a typed text gives under the short date format (`today` supplies
// the year of a day and month); nothing for a refused text, `silent` set when
// the refusal shows no message.
DOCUMENTS_EXPORT std::optional<QDate> ParseTypedDate(const QString &text, const QString &shortDateFormat,
                                                     const QDate &today, bool *silent = nullptr);
// G07 in the long form "code/yyyymmdd/number"; nothing when the date part is
// not 5, 6 or 8 characters long or no date.
DOCUMENTS_EXPORT std::optional<QString> LongDeclarationNumber(const QString &number);
// "???/???/*": three characters, "/", three characters, "/", any rest.
DOCUMENTS_EXPORT bool HolderIdnMatches(const QString &text);

// Makes the journal module with every declaration module (a companion maker).
DOCUMENTS_EXPORT void InstallDeliveryLogs();
