// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/invoices/invoiceimport.h"

#include "calc/dts/dtscalc.h"
#include "data/client/cdsquery.h"
#include "data/client/cdstransaction.h"
#include "data/intf/dbtools.h"
#include "data/schema/schemasqlnames.h"
#include "declaration/model/dd.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/declhelpers.h"
#include "declaration/model/dm.h"
#include "declaration/model/dmhelpers.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/g36codes.h"
#include "declaration/model/goodsmaintenance.h"
#include "declaration/model/goodsrules.h"
#include "declaration/model/listservices.h"
#include "declaration/model/pendingservices.h"
#include "declaration/model/typeconditions.h"
#include "declaration/pickers/countries.h"
#include "declaration/pickers/g44pref.h"
#include "documents/invoices/invoicejob.h"
#include "documents/invoices/invoiceprops.h"
#include "documents/invoices/unionlist.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/strutils.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "platform/modulekit/zrn_tlb.h"
#include "reference/nomenclature/tnvedintf.h"
#include "services/config/settingsaccessors.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QLocale>
#include <QtCore/QDateTime>
#include <QtCore/QScopeGuard>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <cmath>
#include <cstdint>
#include <optional>

namespace {

// The value a figure's text shows, read with the locale's decimal point (the
// point it was written with); a whole number's text is its own digits.
double InvoiceFigureValue(double x, const QString &text)
{
    // Whole numbers below this bound skip the text: 12 stays 12. A fraction is read back from what
    // was formatted, so 12.3456 shown with two decimals is stored as 12.35, and the stored figure
    // and the printed one agree.
    if (std::fabs(x) < 1e15 && x == std::trunc(x))
        return x;
    bool ok = false;
    const double value = QLocale().toDouble(text, &ok);
    // Text that the locale cannot read gives 0, not the unrounded number.
    return ok ? value : 0;
}

TInvoiceLogFile *&InvoiceLogCurrent()
{
    // Returned by reference, so the constructor and destructor of the log can both assign through
    // it. Being local, the pointer is ready before its first use whatever the order in which
    // static objects are set up.
    static TInvoiceLogFile *s_current = nullptr;
    return s_current;
}

void InvoicePostIfEditing(TDataSet *table)
{
    if (table && table->Active() && IsEditState(table->State()))
        table->Post();
}

void InvoiceEdit(TDataSet *table)
{
    if (!IsEditState(table->State()))
        table->Edit();
}

QString InvoiceFirst100(const QString &text)
{
    return text.left(100);
}

// A query on the table's database, its names quoted as the schema has them.
std::unique_ptr<TcdsQuery> InvoiceQuery(TcdsTable *table, const QString &text, const QStringList &columns)
{
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(table);
    q->ConvertQuotes = false;
    // In the text %0 stands for the table and %1, %2 and so on for the entries of `columns` in
    // order; the values themselves go in as named parameters.
    q->SetSQLText(TSchemaSqlNames(table).Text(text, columns));
    return q;
}

} // namespace

void LeaveNumberToDatabase(TcdsTable *table)
{
    // Without pfInUpdate the column is left out of what is sent to the database, which then gives
    // the row its number. A table without UNIQ is left as it is.
    if (TField *uniq = table->FindField(QStringLiteral("UNIQ")))
        uniq->SetProviderFlags(uniq->ProviderFlags() & ~TProviderFlags(pfInUpdate));
}

// ---- TInvoiceLogFile ---------------------------------------------------------------

TInvoiceLogFile::TInvoiceLogFile()
{
    // Stays off until execute has read the user's choice from the settings. The newest log becomes
    // the current one.
    SetEnabled(false);
    InvoiceLogCurrent() = this;
}

TInvoiceLogFile::~TInvoiceLogFile()
{
    // Cleared only if it still points here, so that destroying an older log does not unregister
    // one made after it.
    if (InvoiceLogCurrent() == this)
        InvoiceLogCurrent() = nullptr;
}

void TInvoiceLogFile::GetLineTag(QString &tag)
{
    tag = QStringLiteral("INVOICE");
}

TInvoiceLogFile *TInvoiceLogFile::Current()
{
    return InvoiceLogCurrent();
}

// ---- TInvoiceImportJob: the job's frame ---------------------------------------------------

TInvoiceImportJob::TInvoiceImportJob(IUnknown *windowContext, QStringList *codes, bool groupIndex)
    : TBusyJob(windowContext), m_codes(codes), m_groupIndex(groupIndex),
      m_log(std::make_unique<TInvoiceLogFile>())
{
    m_service = DeclTnvedManager();
    // A first figure only; execute counts again after posting a row still being edited.
    if (dm->ODoc_d->Active())
        m_rowCount = dm->ODoc_d->RecordCount();
}

TInvoiceImportJob::~TInvoiceImportJob()
{
    // Done has normally called this already. A second call changes nothing that matters, since the
    // pointers are empty by then and the flags for the controls are down.
    releaseModule();
}

// The data module's flags and the controls of its tables, as they were
// before the job; also after a failure.
void TInvoiceImportJob::releaseModule() noexcept
{
    m_referenceRows.reset();
    m_settingsMemo.reset();
    m_ratesOnce.reset();
    m_union.reset();
    m_props.reset(); // stores the settings
    GoodsBulkFlags = 0;
    InvoiceImportRunning = false;
    // The flag is lowered before the call, so a failure is not tried again by the destructor. The
    // exception is written to the log and stops here, because the function is noexcept and leaving
    // it would end the program.
    if (m_g44PrefMode) {
        m_g44PrefMode = false;
        try {
            SetG44PrefMode(false);
        } catch (const std::exception &e) {
            qWarning().noquote() << "invoice transfer:" << e.what();
        }
    }
    // Disabling and enabling are counted by the dataset, so each DisableControls needs exactly one
    // EnableControls. The flag records that one is still owed; complete lowers it when it turns
    // the controls on itself.
    if (m_goodsControlsOff) {
        m_goodsControlsOff = false;
        dm->Doblist->EnableControls();
    }
    if (m_declControlsOff) {
        m_declControlsOff = false;
        dm->Decl->EnableControls();
    }
    if (m_rowsControlsOff) {
        m_rowsControlsOff = false;
        dm->ODoc_d->EnableControls();
    }
}

bool TInvoiceImportJob::Start()
{
    // The base Start is called from within execute, after the settings are accepted, so refusing
    // the dialog ends the job before any busy window appears.
    return execute();
}

void TInvoiceImportJob::StepDone()
{
    // rows for a slice of time at each turn: a turn through the pool thread
    // and the event loop costs more than a row, and the busy window still
    // repaints and answers its button between the slices
    QElapsedTimer slice;
    slice.start();
    do {
        // One row is done even if it alone takes longer than the slice. With rows of 6 ms a turn
        // handles four: after the third 18 ms have passed, which is still below 20, and after the
        // fourth 24.
        processNext();
        TBusyJob::StepDone();
    } while (m_hasNext.load() && slice.elapsed() < 20);
}

void TInvoiceImportJob::Finish()
{
    complete();
}

void TInvoiceImportJob::Done()
{
    TBusyJob::Done();
    // Prepared but not completed means that the job ended between the start of the transaction and
    // its commit. The restoring comes before releaseModule, so the tables are read again while
    // their controls are still off.
    if (m_prepared && !m_completed)
        restoreAfterFailure();
    releaseModule();
}

// A step failed: the batches are dropped, the transaction rolled back and
// the declaration's tables read again as stored.
void TInvoiceImportJob::restoreAfterFailure() noexcept
{
    // The order matters: batches and open edits are dropped first so that nothing more is sent,
    // then the transaction is rolled back, and just then are the tables read. An exception on the
    // way is logged and not passed on, as the function is noexcept.
    try {
        for (TcdsTable *t : std::as_const(m_batched))
            if (t->BatchMode())
                t->CancelBatchPost();
        for (TcdsTable *t : {dm->Doblist, dm->Decl})
            if (t->BatchMode())
                t->CancelBatchPost();
        for (TcdsTable *t : {dm->Doblist, dm->Decl, dm->ODoc_d})
            if (t->Active() && IsEditState(t->State()))
                t->Cancel();
        if (m_transaction)
            m_transaction->Rollback();
        m_transaction.reset();
        if (m_indexSaved)
            dm->ODoc_d->RestoreIndex(m_savedIndex);
        // Raised just before the first change to the declaration's data; while it is down the
        // tables still match the database and need not be read again.
        if (!m_modified)
            return;
        const QString nd = m_nd;
        // Closing the table loses its place, so the declaration is found again by its number
        // before the detail tables are refreshed.
        dm->Decl->Close();
        dm->Decl->Open();
        dm->LocateDecl(nd);
        for (TcdsTable *t : {dm->Doblist, dm->Decl_G44, dm->Decl_g40, dm->PK, dm->TOVG, dm->tovg_sn,
                             dm->IPODT, dm->DCLDINFO})
            if (t->Active()) {
                // Changes not yet sent belong to the transfer that failed. They are discarded
                // first, so that the refresh shows what is stored.
                if (t->ChangeCount() > 0)
                    t->CancelUpdates();
                t->Refresh();
            }
    } catch (const std::exception &e) {
        qWarning().noquote() << "invoice transfer: the declaration not read again:" << e.what();
    }
}

// ---- field helpers ------------------------------------------------------------------

TField *TInvoiceImportJob::field(TDataSet *table, const char *name)
{
    // the rules of a new goods item may read the invoice's rows again: the
    // row of the step is found again by its place
    if (m_rowAt > 0 && table == dm->ODoc_d && table->RecNo() != m_rowAt)
        table->SetRecNo(m_rowAt);
    // the addresses mixed: literals lie a few bytes apart
    const std::uint64_t mixed = std::uint64_t(reinterpret_cast<std::uintptr_t>(name)) * 0x9E3779B97F4A7C15u ^
                                std::uint64_t(reinterpret_cast<std::uintptr_t>(table)) * 0xC2B2AE3D27D4EB4Fu;
    // A shift by 54 leaves the top 10 bits, an index from 0 to 1023. A slot holds one entry, and a
    // clash merely overwrites it, since the table and the name are both compared before the entry
    // is used; the slower map below still has the displaced field.
    TFieldSlot &slot = m_fieldSlots[std::size_t(mixed >> 54)]; // 1 024 slots
    if (slot.table == table && slot.name == name)
        return slot.field;
    const auto key = std::make_pair(table, name);
    auto found = m_fields.find(key);
    // A column the table does not have is remembered as null as well, so it is searched for once.
    // `text`, `number`, `date` and the setters all accept that null.
    if (found == m_fields.end())
        found = m_fields.emplace(key, table->FindField(QLatin1String(name))).first;
    slot = {table, name, found->second};
    return found->second;
}

QString TInvoiceImportJob::text(TDataSet *table, const char *name)
{
    const TField *f = field(table, name);
    return f && !f->IsNull() ? f->AsString() : QString();
}

double TInvoiceImportJob::number(TDataSet *table, const char *name)
{
    const TField *f = field(table, name);
    if (!f || f->IsNull())
        return 0;
    if (f->DataType() == ftString || f->DataType() == ftMemo || f->DataType() == ftWideString) {
        QString t = f->AsString().trimmed();
        // A comma is taken as a decimal point, so "12,5" is read as 12.5 whatever the locale. Text
        // that neither reading accepts counts as 0.
        t.replace(u',', u'.');
        if (const std::optional<double> plain = PlainDecimalValue(t))
            return *plain;
        bool ok = false;
        const double v = t.toDouble(&ok);
        return ok ? v : 0;
    }
    return f->AsFloat();
}

QDate TInvoiceImportJob::date(TDataSet *table, const char *name)
{
    const TField *f = field(table, name);
    return f && !f->IsNull() ? DateTimeToQDate(f->AsDateTime()) : QDate();
}

void TInvoiceImportJob::set(TDataSet *table, const char *name, const QVariant &value)
{
    // A table without the field is passed over in silence, which lets the same code run on tables
    // that lack some of the columns.
    TField *f = field(table, name);
    if (f)
        SetFieldValueOrClear(f, value);
}

void TInvoiceImportJob::copy(TDataSet *table, const char *name, TDataSet *from)
{
    // A null or absent source is passed on as an empty value, so the target is cleared and does
    // not keep what its defaults had put there.
    const TField *f = field(from, name);
    set(table, name, f && !f->IsNull() ? f->AsVariant() : QVariant());
}

void TInvoiceImportJob::setFigure(TDataSet *table, const char *name, double value, bool blankZero)
{
    TField *f = field(table, name);
    if (!f)
        return;
    // `blankZero` decides between "no amount" and "an amount of zero": a sum of 0 is cleared with
    // it and written as 0 without it. Text columns receive up to six decimals.
    if (blankZero && value == 0)
        f->Clear();
    else if (f->DataType() == ftString || f->DataType() == ftMemo || f->DataType() == ftWideString)
        f->SetAsString(FormatFloatUpTo(value, 6));
    else
        f->SetAsFloat(value);
}

bool TInvoiceImportJob::mayFill(const char *control)
{
    // Each control is asked about once in the job, because this is called many times for every
    // row. The answer depends on m_type, so execute must have set that before the first call.
    const auto found = m_fill.find(control);
    if (found != m_fill.end())
        return found->second;
    const bool answer = IsFieldAutoFill(m_type, QLatin1String(control));
    m_fill.emplace(control, answer);
    return answer;
}

void TInvoiceImportJob::log(const QString &line)
{
    if (m_log->Enabled())
        m_log->WriteFmt(line);
}

bool TInvoiceImportJob::logging() const
{
    return m_log->Enabled();
}

void TInvoiceImportJob::status(const QString &line)
{
    SetBusyText(line);
}

bool TInvoiceImportJob::locateGoods(int g32)
{
    TcdsTable *goods = dm->Doblist;
    // When the goods table is ordered by declaration and number the item is found through that
    // order; with another order it is searched for by its number.
    if (goods->IndexFieldNames().compare(QStringLiteral("ND;G32"), Qt::CaseInsensitive) == 0)
        return goods->FindKey({m_nd, g32});
    return goods->Locate(QStringLiteral("G32"), g32);
}

// The row's invoice value in the declaration's currency (the row's own when
// the goods items keep their currency).
double TInvoiceImportJob::rowValue()
{
    TDataSet *row = dm->ODoc_d;
    const double value = number(row, "G42");
    if (m_perItemCurrency || value == 0)
        return value;
    // A row without a currency takes the header's. If a currency is still missing, or both are the
    // same, the value is carried over as it is; otherwise it is multiplied by the cross rate, so
    // 200 at a rate of 0.5 becomes 100.
    QString from = text(row, "KodVal");
    if (from.isEmpty())
        from = m_headerCurrency;
    if (from.isEmpty() || m_declCurrency.isEmpty() || from == m_declCurrency ||
        RefSameCurrency(from, m_declCurrency))
        return value;
    const TField *g542 = field(dm->Decl, "G542");
    const QDate declDate = g542 && !g542->IsNull() ? DateTimeToQDate(g542->AsDateTime()) : QDate();
    const double rate = RefCrossRate(from, m_declCurrency, declDate).value_or(0);
    // A missing rate does not stop the transfer: the amount goes over unconverted, and the text
    // for the first such pair is kept until `complete` shows it, so the user gets one message and
    // not one per row.
    if (rate <= 0) {
        if (m_rateWarning.isEmpty())
            m_rateWarning =
                QStringLiteral("Не найден курс пересчета из валюты %1 в валюту %2 на дату декларации: "
                               "фактурная стоимость перенесена без пересчета.")
                    .arg(from, m_declCurrency);
        return value;
    }
    return value * rate;
}

// ---- the preparation ------------------------------------------------------------------

bool TInvoiceImportJob::execute()
{
    // Up to the acceptance of the settings the declaration is not changed, and the method can
    // simply return false or throw. Once m_prepared is set, a failure leads to
    // restoreAfterFailure, so anything that has to be undone belongs after that point.
    TcdsTable *decl = dm->Decl;
    TcdsTable *header = dm->ODoc;
    TcdsTable *rows = dm->ODoc_d;
    if (!decl->Active() || decl->IsEmpty() || !header->Active() || header->IsEmpty())
        throw EZRNError(QStringLiteral("Нет инвойса для выгрузки в ДТ"));
    if (!rows->Active())
        rows->Open();
    m_nd = text(decl, "ND");
    m_type = GetDeclType();
    m_headerCurrency = text(header, "KodVal");
    // 1. the goods date and its nomenclature
    m_goodsDate = dm->GetGoodsBorderDate();
    m_tnvedVersion = GetTnvedVersionForDate(true, m_goodsDate);
    // Posted first, so that the row count and the check of the group indexes below take in the row
    // being typed.
    InvoicePostIfEditing(rows);
    m_rowCount = rows->RecordCount();

    // 2. every row has its group index
    if (m_groupIndex) {
        status(QStringLiteral("Проверка заполнения группировочного индекса"));
        std::unique_ptr<TcdsQuery> q = InvoiceQuery(
            rows, QStringLiteral("SELECT %1 FROM %0 WHERE %2 = :MAINID AND (%3 IS NULL OR %3 = '')"),
            {QStringLiteral("ND"), QStringLiteral("MainID"), QStringLiteral("GroupID")});
        q->ParamByName(QStringLiteral("MAINID"))->SetValue(int(number(header, "ID")));
        q->Open();
        // One row without an index is enough to refuse the transfer, and this happens before the
        // settings are shown and before the transaction exists.
        if (!q->IsEmpty())
            throw EZRNError(QStringLiteral("Внимание! Заполните ВСЕ группировочные индексы!"));
    }

    // 3. the settings
    m_props = std::make_unique<TfmInvoiceProps>(nullptr, true);
    m_props->setWindowTitle(QStringLiteral("Настройки выгрузки данных в ДТ"));
    m_props->btnOK->setText(QStringLiteral("Выгрузить"));
    const QString declCurrency = text(decl, "G221");
    // Whether to keep the declaration's currency is a question only when both currencies are
    // filled in and really differ. Step 13 looks at the enabled state too, so a tick left on a
    // disabled box has no effect.
    m_props->cbValuta->setEnabled(!declCurrency.isEmpty() && !m_headerCurrency.isEmpty() &&
                                  declCurrency != m_headerCurrency &&
                                  !RefSameCurrency(declCurrency, m_headerCurrency));
    // Refusing leaves here with m_prepared still false, so Done has nothing to roll back.
    if (m_props->exec() != QDialog::Accepted)
        return false;
    TfmInvoiceProps &p = *m_props;

    // 4. quiet rows; the log
    rows->DisableControls();
    m_rowsControlsOff = true;
    // Saved before step 9 may reorder the rows by group, and put back by `complete` or after a
    // failure.
    m_savedIndex = rows->SaveIndex();
    m_indexSaved = true;
    m_log->SetEnabled(p.IsLoggingOn());

    // 5. the busy window
    if (const ComPtr<IZRNServer> server = HostService<IZRNServer>())
        server->FireEvent(QStringLiteral("BEFORE_INVOICEIMPORT"));
    TBusyJob::Start();
    SetBusyTitle(QStringLiteral("Выгрузка информации из инвойса в ДТ..."));
    status(QStringLiteral("Подготовка выгрузки."));

    // 6. the rules rest
    InvoiceImportRunning = true;
    GoodsBulkFlags = 1 | 2 | 4 | 8;
    // the rules of every new goods item look up the same classifier rows (the
    // country, the preference codes): while the job runs they are read once,
    // and so are the field settings they ask (nothing changes them meanwhile)
    m_referenceRows.emplace();
    m_settingsMemo.emplace();

    // everything from here on goes to the database together
    m_transaction = std::make_unique<TcdsTransaction>(dm->Doblist);
    // From here on Done undoes the work unless `complete` has committed it.
    m_prepared = true;

    // 7. the log's head
    log(QStringLiteral("----------------------------------------------"));
    log(QStringLiteral("Invoice Import Start: %1")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))));
    log(QStringLiteral("Use GroupID: %1").arg(m_groupIndex ? QStringLiteral("Да") : QStringLiteral("Нет")));

    // 8. the grouping
    if (m_groupIndex) {
        // Both lists answer the same question in processNext, to which goods item a row belongs:
        // one by the group index typed into the rows, the other by the fields ticked in the
        // settings.
        m_union = std::make_unique<TGroupIDUnionList>(QString::number(m_type), m_service.get());
    } else {
        QStringList ticked;
        p.GetTickedGroupingFields(ticked);
        log(QStringLiteral("Список полей: "));
        for (const QString &name : std::as_const(ticked))
            log(QStringLiteral("   %1").arg(name));
        if (ticked.isEmpty())
            log(QStringLiteral("   Empty"));
        m_union = std::make_unique<TExportUnionList>(dm->GetRateDate(), ticked, m_service.get());
    }

    // 9. the counters, the value declaration's box 15, the row order
    m_counters.fill(0);
    // Raised before the first change and not after it, so a failure inside that very call still
    // has the tables read again.
    m_modified = true;
    DeleteDTSGoodsDetails(QStringLiteral("15"), 1);
    if (!dm->TOVG->Active())
        dm->TOVG->Open();
    // Brings the rows of one group next to each other, in the order of their numbers within it.
    if (m_groupIndex)
        rows->SetIndexFieldNames(QStringLiteral("MainID;GroupID;G32"));

    // 10. the declaration's currency and version
    InvoiceEdit(decl);
    if (text(decl, "G221").isEmpty() && mayFill("ctG221"))
        set(decl, "G221", m_headerCurrency);
    set(decl, "Version", QStringLiteral("-1"));
    decl->Post();
    SetG44PrefMode(true);
    m_g44PrefMode = true;

    // 11. the goods items deleted first
    const auto subset = [this](TcdsTable *table, const QString &keys, const TVarRecArray &values) {
        // CreateSubset gives null for a table that has no database connection. The transfer cannot
        // write without one, so this ends the preparation.
        std::unique_ptr<TcdsTable> t = table->CreateSubset(keys, values, false, false, -1, false, true);
        if (!t)
            throw EZRNError(
                QStringLiteral("Таблица \"%1\" не связана с менеджером баз данных").arg(table->TableName));
        return t;
    };
    const TVarRecArray byNd{TVarRec(m_nd)};
    if (p.cbDelete->isChecked()) {
        // Deleting the goods items would take their documents along, so these are copied into
        // memory first. processNext puts a document back when it makes a goods item with the same
        // number: one of item 3 returns with the new item 3, and not at all if just two items are
        // made.
        if (p.cbDoNotDeleteFromG44->isChecked()) {
            const std::unique_ptr<TcdsTable> kept = subset(dm->Decl_G44, QStringLiteral("ND"), byNd);
            for (kept->First(); !kept->Eof(); kept->Next()) {
                TKeptDocument doc;
                doc.g32 = int(number(kept.get(), "G32"));
                for (int i = 0; i < kept->FieldCount(); ++i) {
                    TField *f = kept->Fields(i);
                    // Nulls, automatic numbers and UNIQ are left out, so that a restored document
                    // does not bring its old row number with it.
                    if (f->FieldKind() == fkData && !IsAutoIncField(f) && !f->IsNull() &&
                        f->FieldName().compare(u"UNIQ", Qt::CaseInsensitive) != 0)
                        doc.values.insert(f->FieldName(), f->AsVariant());
                }
                m_kept.append(doc);
            }
        }
        log(QStringLiteral("Удаляем товары:"));
        status(QStringLiteral("Удаляем товары"));
        if (!dm->Doblist->Active())
            dm->Doblist->Open();
        const int count = dm->Doblist->RecordCount();
        if (count > 0) {
            // Held by a guard, so the lock is released even if a deletion throws; it would
            // otherwise stay on the shared data module after the job.
            dm->PushChangeLock(true);
            const auto unlock = qScopeGuard([] { dm->PopChangeLock(); });
            DeleteGoodsItems(m_nd, 1, count);
        }
    }
    // box 36 reads the country rates once, after the deletions
    m_ratesOnce.emplace();

    // 12. the records' tables and the characteristics' row numbers
    {
        std::unique_ptr<TcdsQuery> q =
            InvoiceQuery(dm->TOVG, QStringLiteral("SELECT MAX(%1) FROM %0"), {QStringLiteral("UNIQ")});
        q->Open();
        // The next free row number: 42 when the highest stored is 41, and 1 for an empty table,
        // where MAX gives null.
        m_uniq = (q->IsEmpty() || q->Fields(0)->IsNull() ? 0 : q->Fields(0)->AsInteger()) + 1;
    }
    // each in the order its look-ups go, so that they find their rows by the order
    m_g44 = subset(dm->Decl_G44, QStringLiteral("ND"), byNd);
    m_g44->SetIndexFieldNames(QStringLiteral("ND;G32;G441;G442"));
    m_g40 = subset(dm->Decl_g40, QStringLiteral("ND"), byNd);
    m_pk = subset(dm->PK, QStringLiteral("ND"), byNd);
    m_pk->SetIndexFieldNames(QStringLiteral("ND;G32;PKSIGN;PKVID"));
    m_tovg = subset(dm->TOVG, QStringLiteral("ND"), byNd);
    m_tovgCopies.clear();
    m_tovgCopiesKnown = false;
    m_tovgSn = subset(dm->tovg_sn, QStringLiteral("ND"), byNd);
    m_ipo = subset(dm->IPODT, QStringLiteral("ND"), byNd);
    m_texts = subset(dm->DCLDINFO, QStringLiteral("ND;NGR;TYP_NGR"),
                     {TVarRec(m_nd), TVarRec(QStringLiteral("31")), TVarRec(QStringLiteral("G1"))});
    m_texts->SetIndexFieldNames(QStringLiteral("G32;G32G"));
    m_containers = subset(dm->DCLDINFO, QStringLiteral("ND;NGR;TYP_NGR"),
                          {TVarRec(m_nd), TVarRec(QStringLiteral("31")), TVarRec(QStringLiteral("03"))});
    m_containers->SetIndexFieldNames(QStringLiteral("G32;TEXT1"));
    m_batched = {m_g44.get(),    m_g40.get(), m_pk.get(),    m_tovg.get(),
                 m_tovgSn.get(), m_ipo.get(), m_texts.get(), m_containers.get()};
    // The characteristics, m_tovg, are not in this list because the transfer numbers them itself,
    // starting from m_uniq.
    for (TcdsTable *t : {m_g44.get(), m_g40.get(), m_pk.get(), m_texts.get(), m_containers.get()})
        LeaveNumberToDatabase(t);
    for (TcdsTable *t : std::as_const(m_batched))
        t->BeginBatchPost();
    rows->First();

    // 13. the declaration's currency
    m_declCurrency = text(decl, "G221");
    // Unless the user chose to keep the declaration's currency, the declaration takes the
    // invoice's. With USD in the declaration and EUR in the invoice, a tick keeps USD and rowValue
    // converts; without it the declaration becomes EUR, and rows in EUR go over unchanged.
    if (!(p.cbValuta->isEnabled() && p.cbValuta->isChecked()) && m_declCurrency != m_headerCurrency) {
        InvoiceEdit(decl);
        set(decl, "G221", m_headerCurrency);
        decl->Post();
        m_declCurrency = text(decl, "G221");
    }
    m_perItemCurrency = IsG420AutoFill();
    m_decimals42 = CfgRoundPrecision42();
    m_dtsDetails = dm->dts && dm->dts->Active() && !dm->dts->IsEmpty() && IsCurDtsMethod1(QString()) &&
                   (int(number(dm->dts, "Form")) == 1 || int(number(dm->dts, "Form")) == 2);

    // 14. the goods items quiet and batched, the header too (each new goods
    // item recounts it); the delivery terms of the first row
    if (!dm->Doblist->Active())
        dm->Doblist->Open();
    // Disabled before the batch begins, and the flag is raised right after, so releaseModule can
    // turn the controls on again if a later step throws.
    dm->Doblist->DisableControls();
    m_goodsControlsOff = true;
    dm->Doblist->BeginBatchPost();
    decl->DisableControls(); // its details are not read again for each goods item's count
    m_declControlsOff = true;
    decl->BeginBatchPost();
    m_termCode = text(rows, "G202");
    m_termPlace = text(rows, "G2021");
    m_hasNext = !rows->Eof();
    return true;
}

// ---- one row ------------------------------------------------------------------------

void TInvoiceImportJob::processNext()
{
    TfmInvoiceProps &p = *m_props;
    TcdsTable *row = dm->ODoc_d;
    TcdsTable *goods = dm->Doblist;
    // the row by its place: writing a goods item may read the rows again
    const int at = m_rowsDone + 1;
    // While this is set, `field` brings the invoice table back to the row before reading from it.
    // Helpers called in this method may move the cursor, and values of another row would otherwise
    // be mixed in.
    m_rowAt = at;
    if (row->RecNo() != at)
        row->SetRecNo(at);
    if (logging()) { // the lines are made only for a log that is written
        log(QStringLiteral("Process Record: %1").arg(int(number(row, "G32"))));
        log(QStringLiteral("TNVED Code:     %1").arg(text(row, "G33")));
        if (m_groupIndex)
            log(QStringLiteral("GROUPID:        %1").arg(text(row, "GroupID")));
    }
    const int n = m_rowsDone + 1;
    // The status changes for the first 49 rows, the last 50 and every tenth between them. With
    // 1000 rows that is 1 to 49, then 50, 60 and so on up to 950, then each one from 951.
    if (n < 50 || m_rowCount - n < 50 || n % 10 == 0)
        status(QStringLiteral("Товар %1 из %2.").arg(n).arg(m_rowCount));

    const double value = rowValue();
    const QString key = m_union->CurrentKey();
    const int found = m_union->FindGroup(key);
    // The group must be known and its goods item must still be there. If the item cannot be found,
    // the row is treated as the first of a new one.
    const bool merge = found > 0 && locateGoods(found);
    const QString separator = p.DelimEdit->text();
    int g32 = 0;
    int group = 0;

    if (merge) {
        g32 = found;
        // The row's place within the goods item: a new item starts its counter at 1, so the first
        // row merged into it gets 2.
        group = ++m_counters[size_t(g32)];
        if (logging()) {
            log(QStringLiteral("G32 Exists: %1").arg(g32));
            log(QStringLiteral("G32G:       %1").arg(group));
            log(QStringLiteral("G312C:      %1").arg(InvoiceFirst100(text(row, "G312A"))));
        }
        goods->Edit();
        // the traditional names joined
        if (p.IsCopyTraditionalName() && (p.IsJoinTraditionalNames() || text(goods, "G312C").isEmpty()) &&
            mayFill("ctG312")) {
            SetTextWithSupplement(field(goods, "G312C"), field(goods, "G312OUTSIDE"), text(row, "G312A"),
                                  true, separator, true, 0);
            log(QStringLiteral("При объединении традиционное наименование складывается:"));
            log(InvoiceFirst100(text(goods, "G312C")));
        }
    } else {
        // a new goods item; its number is the next one of the declaration
        g32 = goods->RecordCount() + 1;
        // Tested before the number is used as an index into m_counters. The exception abandons the
        // transfer as a whole, including the items already made.
        if (g32 > 999)
            throw EZRNError(QStringLiteral("В декларации не может быть больше 999 товаров: товар %1 инвойса "
                                           "не выгружен, выгрузка отменена.")
                                .arg(int(number(row, "G32"))));
        goods->Append();
        InvoiceEdit(goods); // the goods rules post a new goods item at once
        set(goods, "ND", m_nd);
        set(goods, "G32", g32);
        m_union->AddGroup(key, g32);
        m_counters[size_t(g32)] = 1;
        group = 1;
        // Noted as "number=code", for example "3=" followed by the code of the row that opened
        // item 3. CheckInvoiceImportCodes compares this list with what was stored.
        if (m_codes)
            m_codes->append(QStringLiteral("%1=%2").arg(g32).arg(text(row, "G33")));
        if (logging()) {
            log(QStringLiteral("G32 Append: %1").arg(g32));
            log(QStringLiteral("G32G:       %1").arg(1));
            log(QStringLiteral("G312C:      %1").arg(InvoiceFirst100(text(row, "G312A"))));
        }
        // the name: the row's, else the nomenclature's
        QString name = text(row, "G312A");
        if (name.isEmpty() && m_service) {
            QString found;
            // A negative answer and an empty name both count as not found; the goods item is then
            // made without a name and the fact goes into the log.
            if (m_service->CheckCodeName(m_tnvedVersion.toInt(), text(row, "G33"),
                                         QDateToDateTime(m_goodsDate), &found, false) < 0 ||
                found.isEmpty())
                log(QStringLiteral("Не удалось подобрать наименование в ТНВЭД по коду %1")
                        .arg(text(row, "G33")));
            else
                name = found;
        }
        // The defaults come before the row's own values, which may then replace them. The goods
        // rules can leave the item posted, hence the new call of InvoiceEdit before anything else
        // is written.
        ApplyFieldDefaults(m_type, {goods}, true, false);
        fillG36Defaults();
        InvoiceEdit(goods);
        if (mayFill("ctG33")) {
            set(goods, "G33", text(row, "G33"));
            if (!name.isEmpty()) {
                set(goods, "G312", name);
                log(QStringLiteral("Заполняем G312: %1").arg(InvoiceFirst100(name)));
            }
        }
        if (mayFill("ctG334"))
            set(goods, "G334", text(row, "G334"));
        if (mayFill("ctG34"))
            set(goods, "G34", CountryCodeToAbc2(text(row, "G34")));
        if (!name.isEmpty() && p.IsCopyTraditionalName() && mayFill("ctG312")) {
            set(goods, "G312C", QVariant());
            set(goods, "G312OUTSIDE", QVariant());
            SetTextWithSupplement(field(goods, "G312C"), field(goods, "G312OUTSIDE"), name, true, separator,
                                  true, 0);
        }
    }
    // A number given in the invoice row wins over the counter; the counter itself is not changed
    // by it.
    const int rowGroup = int(number(row, "G32G"));
    if (rowGroup > 0)
        group = rowGroup;

    // 2.6 to 2.9: packages, the places part, characteristics, intellectual property
    writePackages(g32);
    if (mayFill("ctG311_PART") && !text(row, "G311_PART").isEmpty())
        setFigure(goods, "G311_PART", number(goods, "G311_PART") + number(row, "G311_PART"), false);
    writeCharacteristics(g32, group);
    writeIntellectualProperty(g32);

    // the weights under the change lock
    {
        dm->PushChangeLock(true);
        // The scope ends the lock right after the weights, so the units and quantities below are
        // written without it.
        const auto unlock = qScopeGuard([] { dm->PopChangeLock(); });
        for (const char *f : {"G35", "G38", "G38_2"})
            if (mayFill((QByteArrayLiteral("ct") + f).constData())) {
                // A further row of the same item is added to what is there, while the first row
                // replaces it, so a default weight does not enter the sum.
                if (merge)
                    setFigure(goods, f, number(goods, f) + number(row, f), false);
                else
                    copy(goods, f, row);
            }
    }

    // the units and quantities
    const QString rowUnit = text(row, "G41A");
    // With the box ticked, a row whose unit differs from the item's leaves both unit and quantity
    // alone, so that unlike units are not added up: an item of 10 kg stays at 10 kg when a row of
    // 5 pieces joins it.
    if (!(p.cbG41A->isChecked() && text(goods, "G41A") != rowUnit)) {
        if (mayFill("ctG41A"))
            set(goods, "G41A", rowUnit);
        if (mayFill("ctG315A") && text(goods, "G41A") == rowUnit) {
            if (merge) {
                const double sum = number(goods, "G315A") + number(row, "G315A");
                setFigure(goods, "G315A", sum, true);
            } else {
                copy(goods, "G315A", row);
            }
        }
    }
    // Filled just while empty, so the first row of the item that has a value decides it.
    if (mayFill("ctG315CN") && text(goods, "G315CN").isEmpty())
        set(goods, "G315CN", text(row, "G315CN"));
    if (mayFill("ctG315C")) {
        if (merge)
            setFigure(goods, "G315C", number(goods, "G315C") + number(row, "G315C"), true);
        else
            copy(goods, "G315C", row);
    }

    // 2.10: the invoice value
    {
        const double sum = value + number(goods, "G42");
        // The running sum is rounded at every row and not once at the end: with two decimals, 10 +
        // 3.333 is stored as 13.33, and the next row is added to that. A sum of 0 clears the
        // field.
        if (TField *g42 = field(goods, "G42")) {
            if (sum == 0)
                g42->Clear();
            else if (g42->DataType() == ftFloat)
                g42->SetAsFloat(InvoiceFigureValue(sum, FormatFloatUpTo(sum, m_decimals42)));
            else
                g42->SetAsString(FormatFloatUpTo(sum, m_decimals42));
        }
    }
    // Done for a new goods item only; merged rows would otherwise add the same documents again.
    if (!merge && !m_kept.isEmpty())
        for (const TKeptDocument &doc : std::as_const(m_kept))
            if (doc.g32 == g32) {
                m_g44->Append();
                for (auto it = doc.values.cbegin(); it != doc.values.cend(); ++it)
                    if (TField *f = m_g44->FindField(it.key()))
                        f->SetAsVariant(it.value());
                m_g44->Post();
            }
    // 2.12: the places by pallets
    if (!p.cbG311->isHidden() && p.cbG311->isChecked()) {
        // A row that states pallets counts by them, otherwise by its places. An item at 4 with a
        // row of 2 pallets and 10 places becomes 6, and with no pallets given it becomes 14.
        const int pallets = text(row, "G31_22").toInt();
        const int places = text(goods, "G311").toInt() +
                           (text(row, "G31_22").isEmpty() ? text(row, "G311").toInt() : pallets);
        set(goods, "G311", QString::number(places));
    }
    goods->Post();

    // the customs value declaration's goods details
    if (m_dtsDetails) {
        const struct
        {
            const char *amount, *currency, *box;
        } details[] = {{"D15", "D15KV", "15"},
                       {"D17AS", "D17AKV", "17"},
                       {"D17BS", "D17BKV", "18"},
                       {"D17CS", "D17CKV", "19"}};
        // An amount is passed on with its own currency, and an empty one is skipped, so it makes
        // no entry in its box.
        for (const auto &d : details)
            if (!text(row, d.amount).isEmpty())
                FillDTSGoodsDetails(QLatin1String(d.box), text(row, d.currency), number(row, d.amount));
    }
    writeDocuments(g32, !merge);
    writeContainers(g32);
    noteDeliveryTerms(g32);

    // The cursor is put back on this row before moving on, and m_rowAt is dropped first so that
    // `field` does not pull it back. Otherwise a row could be taken twice or missed.
    if (row->RecNo() != at)
        row->SetRecNo(at);
    m_rowAt = 0;
    row->Next();
    ++m_rowsDone;
    log(QString());
    log(QString());
    // The count is checked besides the end of the table, so the loop also ends if reading the rows
    // again has changed what Eof reports.
    m_hasNext = !row->Eof() && m_rowsDone < row->RecordCount();
}

// Box 36 of a new goods item from its defaults. They are made before the
// goods item has a code or a country, from the declaration alone, so every
// goods item of the run gets the same: the first asks the rules, the others
// take what they wrote.
void TInvoiceImportJob::fillG36Defaults()
{
    TcdsTable *goods = dm->Doblist;
    // From the second goods item on the recorded values are written straight in, under the change
    // lock. The lock's guard releases it on return, before the caller goes on.
    if (m_g36Known) {
        dm->PushChangeLock(true);
        const auto unlock = qScopeGuard([] { dm->PopChangeLock(); });
        InvoiceEdit(goods);
        for (const auto &[f, value] : std::as_const(m_g36Defaults))
            f->SetAsVariant(value);
        return;
    }
    QVariantList before;
    // A picture of all the fields before the rules run, kept in field order so that the comparison
    // below can match by index. What differs afterwards is what the rules wrote.
    for (int i = 0; i < goods->FieldCount(); ++i)
        before.append(goods->Fields(i)->AsVariant());
    FillG36Defaults();
    for (int i = 0; i < goods->FieldCount(); ++i) {
        TField *f = goods->Fields(i);
        const QVariant now = f->AsVariant();
        // Calculated and look-up fields follow from the others and must not be written, so just
        // the stored ones are recorded.
        if (f->FieldKind() == fkData && now != before.at(i))
            m_g36Defaults.append({f, now});
    }
    m_g36Known = true;
}

// ---- the end --------------------------------------------------------------------------

void TInvoiceImportJob::complete()
{
    TcdsTable *goods = dm->Doblist;
    TcdsTable *rows = dm->ODoc_d;
    TcdsTable *decl = dm->Decl;
    m_ratesOnce.reset(); // the rows are all written
    status(QStringLiteral("Обработка результатов."));
    rows->RestoreIndex(m_savedIndex);
    // Lowered so that a failure further down does not restore the order a second time.
    m_indexSaved = false;
    rows->First();

    // the package counts as whole numbers
    const bool zero = CfgZeroForEmptyValues();
    const bool aggregated = IsDeclAggrOrPk121();
    const auto keepZero = [&](TDataSet *row) {
        // Zeros are kept when the settings ask for them, with one exception: the first goods item
        // of an aggregated declaration, where they stay blank. The same exception returns for
        // G311_PART below.
        return zero && !(aggregated && int(number(row, "G32")) == 1);
    };
    // the package rows are all in the transfer's own set of them (every row of
    // the declaration): written there with the rest, the table is read once, below
    dd->FormatPackageRows(m_pk.get(), keepZero);
    // Sends the collected rows of the transfer's own sets, still inside the transaction, so a
    // failure here is rolled back with the rest.
    for (TcdsTable *t : std::as_const(m_batched))
        t->EndBatchPost();

    // every goods item at its final form, with the weight warnings
    QStringList warnings;
    {
        dm->PushChangeLock(true);
        const auto unlock = qScopeGuard([] { dm->PopChangeLock(); });
        for (goods->First(); !goods->Eof(); goods->Next()) {
            const int g32 = int(number(goods, "G32"));
            goods->Edit();
            if (g32 == 1 && aggregated)
                set(goods, "G330", GetDefaultSignLetter());
            if (mayFill("ctG311_PART") && text(goods, "G311_PART").isEmpty() && zero &&
                !(aggregated && g32 == 1))
                set(goods, "G311_PART", QStringLiteral("0"));
            // A zero quantity without a unit says nothing, so it is stored as blank.
            if (mayFill("ctG315A") && text(goods, "G41A").isEmpty() && number(goods, "G315A") == 0)
                set(goods, "G315A", QVariant());
            for (const char *f : {"G35", "G38", "G38_2"})
                if (mayFill((QByteArrayLiteral("ct") + f).constData())) {
                    const double amount = number(goods, f);
                    const QString q = FormatQuantity(amount);
                    TField *weight = field(goods, f);
                    if (!weight)
                        continue;
                    // An empty text from FormatQuantity clears the weight. Otherwise a numeric
                    // column gets the value of the formatted text and a text column gets the text
                    // itself, so both kinds hold the same figure.
                    if (q.isEmpty())
                        weight->Clear();
                    else if (weight->DataType() == ftFloat)
                        weight->SetAsFloat(InvoiceFigureValue(amount, q));
                    else
                        weight->SetAsString(q);
                }
            goods->Post();
            const double g35 = number(goods, "G35"), g38 = number(goods, "G38"),
                         g38b = number(goods, "G38_2");
            const QString what = QStringLiteral("Внимание! Товар № %1. %2 - %3. \r\n")
                                     .arg(g32)
                                     .arg(text(goods, "G33"), text(goods, "G315"));
            // A weight of 0 counts as not given and raises no warning: gross 10 with net 12 is
            // reported, gross 0 with net 12 is not. The texts are collected and shown after the
            // commit.
            if (g35 != 0 && g38 != 0 && g38 > g35)
                warnings.append(what + QStringLiteral("ВЕС БРУТТО МЕНЬШЕ ВЕСА НЕТТО!"));
            if (g38 != 0 && g38b != 0 && g38b > g38)
                warnings.append(what + QStringLiteral("ВЕС НЕТТО МЕНЬШЕ ВЕСА НЕТТО БЕЗ УПАКОВКМ!"));
        }
    }
    // The goods items are sent before the declaration's counts are taken from them, and the
    // declaration's own batch is closed last, because the counts and the delivery terms still
    // change its record.
    goods->EndBatchPost();
    dm->UpdateDeclGoodsCounts(); // box 5 and the sheets, once for all new goods items
    SetG44PrefMode(false);
    m_g44PrefMode = false;

    // the delivery terms of the declaration
    finishDeliveryTerms();
    InvoicePostIfEditing(decl);
    decl->EndBatchPost();
    m_transaction->Commit();
    // Set directly after the commit. A failure in the refreshing or the messages below must not
    // lead Done to restore tables whose changes are already stored.
    m_completed = true;
    m_transaction.reset();

    // the tables as stored, read while the goods table's controls are still
    // off: turning them on finds the rows here instead of reading them twice
    for (TcdsTable *t : {dm->Decl_G44, dm->Decl_g40, dm->PK, dm->TOVG, dm->tovg_sn, dm->IPODT, dm->DCLDINFO})
        if (t->Active()) {
            // When the transfer's set is complete, the table takes its rows from memory; in any
            // other case it is read from the database like the rest.
            if (t == dm->TOVG && writtenAsStored(t, m_tovg.get())) {
                // in the order of the table's key, as a read of the declaration's rows brings them
                m_tovg->SetIndexFieldNames(QStringLiteral("ND;G32;G32G;UNIQ"));
                t->RefreshWithRows(*m_tovg, QStringLiteral("ND"), m_nd);
            } else
                t->Refresh();
        }
    decl->EnableControls();
    // Lowered together with the call, so releaseModule does not enable the same controls a second
    // time.
    m_declControlsOff = false;
    goods->EnableControls();
    m_goodsControlsOff = false;
    rows->EnableControls();
    m_rowsControlsOff = false;

    // what the user is told
    for (const QString &w : std::as_const(warnings))
        ShowWarningMsg(w);
    // The messages come after the commit, so no transaction is held open while the user reads
    // them.
    if (!m_rateWarning.isEmpty())
        ShowWarningMsg(m_rateWarning);
    {
        // Both parts of the name count together, and COALESCE keeps a null part from making the
        // sum null: 700 and 350 characters give 1050, and the item is listed.
        std::unique_ptr<TcdsQuery> q =
            InvoiceQuery(goods,
                         QStringLiteral("SELECT %1 FROM %0 WHERE %2 = :ND AND (COALESCE(LENGTH(%3), 0) + "
                                        "COALESCE(LENGTH(%4), 0) > 1000) ORDER BY %1"),
                         {QStringLiteral("G32"), QStringLiteral("ND"), QStringLiteral("G312C"),
                          QStringLiteral("G312OUTSIDE")});
        q->ParamByName(QStringLiteral("ND"))->SetValue(m_nd);
        q->Open();
        QStringList numbers;
        for (q->First(); !q->Eof(); q->Next())
            numbers.append(q->Fields(0)->AsString());
        if (!numbers.isEmpty())
            ShowInfoDetails(QStringLiteral("Формат xml-файлов накладывает ограничение на длину традиционного "
                                           "наименования, максимальная длина текста не должна превышать 1000 "
                                           "символов. Текст будет напечатан полностью, но выгрузится только "
                                           "первые 1000 символов."),
                            QStringLiteral("Номера товаров: %1").arg(numbers.join(QStringLiteral(", "))),
                            QStringLiteral("Внимание!"));
    }

    // the print texts, the events
    GenerateAllOutsideTexts(31);
    GenerateAllOutsideTexts(44);
    if (m_props->cbLoadDocToG40->isChecked())
        GenerateAllOutsideTexts(40);
    goods->Refresh();
    goods->First();
    InvoicePostIfEditing(decl);
    if (const ComPtr<IZRNServer> server = HostService<IZRNServer>())
        server->FireEvent(QStringLiteral("AFTER_INVOICEIMPORT"));
    ShowInfoMsg(QStringLiteral("Не забудьте уточнить ставки пошлин и налогов по всем товарам и сделать "
                               "перерасчет декларации."),
                QStringLiteral("Выгрузка данных завершена"));
    // Holds plain pointers to the sets freed below, so it is emptied before them.
    m_batched.clear();
    m_g44.reset();
    m_g40.reset();
    m_pk.reset();
    m_tovg.reset();
    m_tovgSn.reset();
    m_ipo.reset();
    m_texts.reset();
    m_containers.reset();
    m_fields.clear(); // the fields of the tables just freed
    m_tovgCopies.clear();
    m_tovgCopiesKnown = false;
    // The slots are found by table address. A table made later could get the address of a freed
    // one and would then be handed a field that no longer exists.
    m_fieldSlots.fill({});
    CalcRefreshDTSAfterChange();
    if (dm->kdt && dm->kdt->Active() && !dm->kdt->IsEmpty())
        RecountKdtGoods(dm->kdt);
}

// Whether `written`, the transfer's set of the declaration's rows of the
// table, holds every row of it as stored, so that the table, a detail asking
// for the declaration's rows, takes them instead of reading them again. Only
// the characteristics: nothing but the transfer writes them meanwhile and
// their row numbers are the transfer's own (the database numbers the other
// sets' rows). The count stored is checked all the same.
bool TInvoiceImportJob::writtenAsStored(TcdsTable *table, TcdsTable *written)
{
    if (!written || !written->Active())
        return false;
    std::unique_ptr<TcdsQuery> q =
        InvoiceQuery(table, QStringLiteral("SELECT COUNT(*) FROM %0 WHERE %1 = :ND"), {QStringLiteral("ND")});
    q->ParamByName(QStringLiteral("ND"))->SetValue(m_nd);
    q->Open();
    // Compares the number of rows only; equal counts are enough because of the conditions given
    // above for this table. An unequal count makes the caller refresh from the database.
    return !q->IsEmpty() && q->Fields(0)->AsInteger() == written->RecordCount();
}

// ---- the routines ------------------------------------------------------------------------

bool RunInvoiceImport(IUnknown *windowContext, bool groupIndex, QStringList &codes)
{
    if (!dm)
        throw EZRNError(QStringLiteral("Нет модуля данных декларации"));
    // The job fills `codes` through a pointer while it runs, so the caller's list must live as
    // long as the job. A false result tells TransferInvoiceToDeclaration that nothing was
    // transferred.
    const ComPtr<TInvoiceImportJob> job = MakeJob<TInvoiceImportJob>(windowContext, &codes, groupIndex);
    job->RunAsync();
    return job->Prepared();
}

void CheckInvoiceImportCodes(QStringList &codes)
{
    TcdsTable *goods = dm->Doblist;
    std::unique_ptr<TcdsQuery> q =
        InvoiceQuery(goods, QStringLiteral("SELECT %1, %2 FROM %0 WHERE %3 = :ND"),
                     {QStringLiteral("G32"), QStringLiteral("G33"), QStringLiteral("ND")});
    q->ParamByName(QStringLiteral("ND"))->SetValue(dm->Decl->FieldByName(QStringLiteral("ND"))->AsString());
    q->Open();
    for (q->First(); !q->Eof(); q->Next()) {
        const QString number = q->Fields(0)->AsString();
        const QString code = q->Fields(1)->AsString();
        // The equals sign belongs to the prefix: "1=" finds the entry of item 1 and not that of
        // item 12.
        const QString prefix = number + u'=';
        qsizetype at = 0;
        while (at < codes.size() && !codes.at(at).startsWith(prefix))
            ++at;
        // Goods items that were in the declaration before the transfer have no entry in the list
        // and are passed over.
        if (at == codes.size())
            continue;
        const QString listed = codes.at(at).section(u'=', 1);
        // A matched entry is struck off, so what remains after the loop are codes whose goods
        // items are not in the database; that is the second error below.
        codes.removeAt(at);
        if (code != listed)
            throw EZRNError(
                QStringLiteral("Код ТН ВЭД в списке товаров не соответствует коду в инвойсе!\r\n\r\n"
                               "Товар: %1\r\nКод ТН ВЭД: %2\r\nКод в инвойсе: %3.\r\n\r\n"
                               "Рукомендуется повторить выгрузку.")
                    .arg(number, code, listed));
    }
    if (!codes.isEmpty())
        throw EZRNError(
            QStringLiteral("Не удалось выгрузить все коды ТН ВЭД. Рукомендуется повторить выгрузку."));
}

bool TransferInvoiceToDeclaration(IUnknown *windowContext, bool groupIndex)
{
    ComPtr<IZRNUpdatable> updatable;
    if (windowContext)
        windowContext->QueryInterface(IID_IZRNUpdatable, updatable.putVoid());
    // The update is begun here only if the window is not already updating, and the guard ends it
    // only if it was begun here, so an update opened by the caller is left to the caller.
    const bool bracket = updatable && updatable->IsUpdating() != S_OK && updatable->BeginUpdate() == S_OK;
    const auto close = qScopeGuard([&] {
        if (bracket)
            updatable->EndUpdate();
    });
    // Posted before the transfer so that an unfinished goods item is neither lost nor mixed up
    // with the new ones, and again after it so that the check reads posted codes.
    InvoicePostIfEditing(dm->Doblist);
    QStringList codes;
    if (!RunInvoiceImport(windowContext, groupIndex, codes))
        return false;
    InvoicePostIfEditing(dm->Doblist);
    // If the settings keep the transfer from filling the code, the goods items do not carry the
    // invoice's codes, and the comparison would report an error for a correct transfer.
    if (IsFieldAutoFill(GetDeclType(), QStringLiteral("ctG33")))
        CheckInvoiceImportCodes(codes);
    return true;
}
