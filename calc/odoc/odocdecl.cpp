// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/odoc/odocdecl.h"

#include "calc/dts/dtscalc.h"
#include "data/intf/dbtools.h"
#include "calc/odoc/odoc.h"
#include "data/client/cdstable.h"
#include "data/client/cdstransaction.h"
#include "data/client/zrnalias.h"
#include "declaration/model/cardfill.h"
#include "declaration/model/dd.h"
#include "declaration/model/declhelpers.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/dmhelpers.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/goodsmaintenance.h"
#include "declaration/model/listservices.h"
#include "declaration/model/printtexts.h"
#include "declaration/model/typeconditions.h"
#include "declaration/main/windowclasses.h"
#include "declaration/pickers/g44docs.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/dataset.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "services/config/settingsaccessors.h"
#include "services/python/pybridge.h"

#include <QtCore/QDate>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <span>

namespace {

const QString s_odocDeclLineBreak = QStringLiteral("\r\n");

// The slot is a local static, created at its first use, so a routine can be installed at startup
// whatever the order in which other static objects are built.
TODocBox54Text &ODocDeclBox54Routine()
{
    static TODocBox54Text routine;
    return routine;
}

// The fields found during one piece of work, by table and name: a goods
// item has hundreds of fields and every row asks for the same few.
class TODocDeclFieldCache
{
public:
    // Caches nest: a new one becomes current and its destructor puts the previous one back. They
    // must therefore end in the reverse order of their creation, which local variables do by
    // themselves.
    TODocDeclFieldCache() : m_previous(Current()) { Current() = this; }
    ~TODocDeclFieldCache() { Current() = m_previous; }
    TODocDeclFieldCache(const TODocDeclFieldCache &) = delete;
    TODocDeclFieldCache &operator=(const TODocDeclFieldCache &) = delete;

    static TODocDeclFieldCache *&Current()
    {
        // There is one current cache for the whole program, not one per thread.
        static TODocDeclFieldCache *s_current = nullptr;
        return s_current;
    }
    TField *Find(TDataSet *table, const char *name)
    {
        // The key holds the address of the name, not its text. The same name at two addresses
        // costs a second entry with the same field, while a name built in a temporary buffer must
        // not be passed, since its address may be reused for another name.
        const auto key = std::make_pair(table, name);
        const auto found = m_fields.find(key);
        if (found != m_fields.end())
            return found->second;
        TField *f = table->FindField(QLatin1String(name));
        // A field that does not exist is stored as a null pointer, so the search for it is not
        // repeated either.
        m_fields.emplace(key, f);
        return f;
    }

private:
    TODocDeclFieldCache *m_previous;
    std::map<std::pair<TDataSet *, const char *>, TField *> m_fields;
};

// The table's state is tested before the cache is asked, so a closed table gives null even when
// its fields were found earlier. With no cache in scope the field is looked up directly.
TField *ODocDeclField(TDataSet *table, const char *name)
{
    if (!table || !table->Active())
        return nullptr;
    if (TODocDeclFieldCache *cache = TODocDeclFieldCache::Current())
        return cache->Find(table, name);
    return table->FindField(QLatin1String(name));
}

QString ODocDeclText(TDataSet *table, const char *name)
{
    const TField *f = ODocDeclField(table, name);
    return f && !f->IsNull() ? f->AsString() : QString();
}

double ODocDeclNumber(TDataSet *table, const char *name)
{
    const TField *f = ODocDeclField(table, name);
    if (!f || f->IsNull())
        return 0;
    // Text fields may hold a number followed by words, so the leading number is taken instead of
    // converting the whole text: "12,5 кг" counts as 12.5.
    if (f->DataType() == ftString || f->DataType() == ftMemo || f->DataType() == ftWideString)
        return ODocLeadingNumber(f->AsString());
    return f->AsFloat();
}

int ODocDeclInteger(TDataSet *table, const char *name)
{
    const TField *f = ODocDeclField(table, name);
    return f && !f->IsNull() ? f->AsInteger() : 0;
}

// A table already in dsEdit or dsInsert is left alone, so several setters can share one edit and
// one Post.
void ODocDeclEdit(TDataSet *table)
{
    if (table->State() != dsEdit && table->State() != dsInsert)
        table->Edit();
}

void ODocDeclPostIfEditing(TDataSet *table)
{
    if (table && table->Active() && (table->State() == dsEdit || table->State() == dsInsert))
        table->Post();
}

void ODocDeclCancelIfEditing(TDataSet *table)
{
    if (table && table->Active() && (table->State() == dsEdit || table->State() == dsInsert))
        table->Cancel();
}

// Writes a field only when its text changes (the header of the document).
void ODocDeclSetIfDiffers(TDataSet *table, const char *name, const QString &value)
{
    TField *f = ODocDeclField(table, name);
    // Equal text returns before Edit is called, so an unchanged header is not put into the edit
    // state and ODocDeclPostIfEditing has nothing to post for it.
    if (!f || f->AsString() == value)
        return;
    ODocDeclEdit(table);
    if (value.isEmpty())
        f->Clear();
    else
        f->SetAsString(value);
}

void ODocDeclSetValue(TDataSet *table, const char *name, const QVariant &value)
{
    TField *f = ODocDeclField(table, name);
    if (f)
        SetFieldValueOrClear(f, value);
}

// A figure written to a goods field: empty for zero when asked.
void ODocDeclSetFigure(TDataSet *table, const char *name, double value, bool blankZero)
{
    TField *f = ODocDeclField(table, name);
    if (!f)
        return;
    // With blankZero a zero clears the field; without it the 0 is written. Text fields receive the
    // formatted amount, the others the number itself.
    if (blankZero && value == 0)
        f->Clear();
    else if (f->DataType() == ftString || f->DataType() == ftMemo || f->DataType() == ftWideString)
        f->SetAsString(FormatAmount(value, 6, false));
    else
        f->SetAsFloat(value);
}

QString ODocDeclJoinLines(const QStringList &parts)
{
    return parts.join(s_odocDeclLineBreak).trimmed();
}

QDate ODocDeclDateOfText(const QString &text)
{
    // The first ten characters are tried against the formats in turn, so text after a full date
    // does no harm: "05.03.2024 г." gives 5 March 2024. Text that fits none of them gives an
    // invalid date, which the caller writes as an empty field.
    for (const char *format : {"dd.MM.yyyy", "yyyy-MM-dd", "d.M.yyyy", "dd.MM.yy"}) {
        const QDate d = QDate::fromString(text.left(10).trimmed(), QLatin1String(format));
        if (d.isValid())
            return d;
    }
    return {};
}

bool ODocDeclOnDatabase(TcdsTable *table)
{
    const auto *alias = table ? qobject_cast<TZRNAlias *>(table->RemoteServer()) : nullptr;
    return alias && alias->Connected();
}

// One write transaction around the work of the window's tables; undone work
// reloads the tables it touched.
class TODocDeclWork
{
public:
    // The first table of the list decides on the transaction: it is started on that table's
    // connection, or not at all when the table has no connected database. Callers must therefore
    // put a table of the right connection first.
    explicit TODocDeclWork(std::initializer_list<TcdsTable *> tables) : m_tables(tables)
    {
        if (ODocDeclOnDatabase(m_tables.value(0)))
            m_transaction = std::make_unique<TcdsTransaction>(m_tables.value(0));
    }
    // The table's posts go to the database together at the commit (on a
    // database only: a table in memory alone has nothing to send).
    void Batch(TcdsTable *table)
    {
        // A table already batched is skipped, so BeginBatchPost is called once for it and has one
        // matching end or cancel.
        if (!m_transaction || m_batches.contains(table))
            return;
        table->BeginBatchPost();
        m_batches.append(table);
    }
    void Commit()
    {
        // The collected posts must reach the database before the transaction commits. The list is
        // cleared after the whole loop, so if one EndBatchPost throws, the destructor still finds
        // the batches and cancels them.
        for (TcdsTable *t : m_batches)
            t->EndBatchPost();
        m_batches.clear();
        if (m_transaction)
            m_transaction->Commit();
        m_done = true;
    }
    // Leaving the scope without Commit, by return or by exception, undoes the work. The batched
    // posts are dropped first, then the rows being edited, and then the transaction is rolled
    // back, so that the reload at the end meets no pending change.
    ~TODocDeclWork()
    {
        if (m_done)
            return;
        for (TcdsTable *t : m_batches)
            t->CancelBatchPost();
        for (TcdsTable *t : m_tables)
            ODocDeclCancelIfEditing(t);
        if (!m_transaction)
            return;
        m_transaction->Rollback();
        // the rows as stored again: the declaration first, found again, then
        // the tables that follow it
        const QString nd = dm && dm->Decl->Active() ? ODocDeclText(dm->Decl, "ND") : QString();
        // The current document's id is read before the declaration is closed and opened again,
        // because that may move or reload the tables that follow it.
        const int doc = dm->ODoc->Active() ? ODocDeclInteger(dm->ODoc, "ID") : 0;
        if (m_tables.contains(dm->Decl)) {
            dm->Decl->Close();
            dm->Decl->Open();
            dm->LocateDecl(nd);
        }
        if (m_tables.contains(dm->ODoc) && dm->ODoc->Active()) {
            dm->ODoc->Close();
            dm->ODoc->Open();
            dm->ODoc->Locate(QStringLiteral("ID"), doc);
        }
        // Decl and ODoc were handled above with their positions; the other tables are reopened
        // without looking for the old row.
        for (TcdsTable *t : m_tables)
            if (t && t != dm->Decl && t != dm->ODoc && t->Active()) {
                t->Close();
                t->Open();
            }
    }

private:
    QList<TcdsTable *> m_tables;
    QList<TcdsTable *> m_batches;
    std::unique_ptr<TcdsTransaction> m_transaction;
    bool m_done = false;
};

// The change lock of the data module held for a scope.
class TODocDeclBulk
{
public:
    // The constructor and destructor pair the push with the pop, so an exception cannot leave the
    // lock held. Copying is forbidden because a copy would pop a second time.
    TODocDeclBulk() { dm->PushChangeLock(true); }
    ~TODocDeclBulk() { dm->PopChangeLock(); }
    TODocDeclBulk(const TODocDeclBulk &) = delete;
    TODocDeclBulk &operator=(const TODocDeclBulk &) = delete;
};

// A question shown as it stands (no question mark added).
bool ODocDeclAsk(const QString &text)
{
    return TaskMessageDlg(text, mtConfirmation, tdbYes | tdbNo) == idYes;
}

// The rate from a currency to the declaration's; 1 for the same currency or
// an empty one. A missing rate raises.
double ODocDeclRate(const QString &from, const QString &to, const QDate &date)
{
    // An empty currency on either side means no conversion here, unlike in ODocRateOrOne, which
    // puts a default code in its place.
    if (from.isEmpty() || to.isEmpty() || RefSameCurrency(from, to))
        return 1;
    const std::optional<double> rate = RefCrossRate(from, to, date);
    if (!rate)
        throw EZRNError(QStringLiteral("Не найден курс пересчета из валюты %1 в валюту %2 на %3")
                            .arg(from, to, date.toString(QStringLiteral("dd.MM.yyyy"))));
    return *rate;
}

// May the rules fill the goods item's field (control "ct" + field)?
bool ODocDeclAutoFill(int type, const char *field)
{
    return IsFieldAutoFill(type, QStringLiteral("ct") + QLatin1String(field));
}

// The answers of ODocDeclAutoFill for one type, asked once per field.
class TODocDeclAutoFill
{
public:
    explicit TODocDeclAutoFill(int type) : m_type(type) {}
    // The answers are remembered for the life of the object, by the address of the name, so a
    // change of the settings is seen by the next object made. A type or setting is thus judged the
    // same way for all rows of one run.
    bool operator()(const char *field)
    {
        const auto found = m_answers.find(field);
        if (found != m_answers.end())
            return found->second;
        const bool answer = ODocDeclAutoFill(m_type, field);
        m_answers.emplace(field, answer);
        return answer;
    }

private:
    int m_type;
    std::map<const char *, bool> m_answers;
};

// The rows are filtered by MainID although the table may already follow the current document, so
// rows of other documents stay. After Delete the cursor is on the following row, which is why Next
// is skipped then.
void ODocDeclDeleteDocumentRows(TcdsTable *lines, int id)
{
    lines->First();
    while (!lines->Eof()) {
        if (ODocDeclInteger(lines, "MainID") == id)
            lines->Delete();
        else
            lines->Next();
    }
}

// The goods items of the declaration by key: the merge's candidates in
// goods-number order, with their currency.
struct TODocDeclItem
{
    // The goods number leads back to the row through gotoItem. The currency is compared just when
    // the items have their own currencies; it may be empty otherwise.
    int g32 = 0;
    QString currency;
};

QString ODocDeclMergeKey(const QString &g33, const QString &g34, bool byCountry)
{
    // The separator keeps the two parts apart: without it "12" with "3" and "1" with "23" would
    // give the same key.
    return byCountry ? g33 + u'\x1f' + g34 : g33;
}

// A document of the declaration is current and the user confirms the
// overwrite: the goods items and the document's rows are then open.
bool ODocDeclStart(const QString &question)
{
    // The conditions run from left to right, so the user is asked after it is known that there is
    // a document to work on, and the tables are opened after a yes.
    if (!dm || !dm->Decl->Active() || !dm->ODoc->Active() || dm->ODoc->IsEmpty() || !AskYesNo(question))
        return false;
    for (TcdsTable *t : {dm->ODoc_d, dm->Doblist})
        if (!t->Active())
            t->Open();
    return true;
}

} // namespace

double ODocLeadingNumber(const QString &text)
{
    static const QRegularExpression s_leading(QStringLiteral("^\\s*([-+]?\\d+(?:[.,]\\d+)?)"));
    const QRegularExpressionMatch m = s_leading.match(text);
    if (!m.hasMatch())
        return 0;
    QString number = m.captured(1);
    number.replace(u',', u'.');
    return number.toDouble();
}

double ODocRound(double value, int decimals)
{
    // A negative count lets the size of the value decide: 1.23456 is kept to three decimals as
    // 1.235, while 0.00012345 gets six and becomes 0.000123 instead of vanishing. Halves are
    // rounded away from zero.
    if (decimals < 0)
        decimals = std::fabs(value) < 0.001 ? 6 : 3;
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

double ODocRateOrOne(const QString &from, const QString &to, const QDate &date)
{
    // An empty code is replaced on either side before the comparison, so two empty currencies are
    // the same and give 1 without a lookup.
    const QString a = from.isEmpty() ? QStringLiteral("643") : from;
    const QString b = to.isEmpty() ? QStringLiteral("643") : to;
    if (RefSameCurrency(a, b))
        return 1;
    if (const std::optional<double> rate = RefCrossRate(a, b, date))
        return *rate;
    // The work goes on at a rate of 1, so the warning is what tells the user that the amounts were
    // not converted. Its key keeps it to one showing per session, whichever pair of currencies was
    // missing.
    ShowWarningOncePerSession(QStringLiteral("Не найден курс пересчета из валюты %1 в валюту %2 на %3. "
                                             "Пересчет выполнен по курсу 1.")
                                  .arg(a, b, date.toString(QStringLiteral("dd.MM.yyyy"))),
                              QStringLiteral("VALUTA_NOT_FOUND"));
    return 1;
}

// The routine replaced is handed back, so the caller can install it again later.
TODocBox54Text SetODocBox54TextRoutine(TODocBox54Text routine)
{
    TODocBox54Text previous = std::move(ODocDeclBox54Routine());
    ODocDeclBox54Routine() = std::move(routine);
    return previous;
}

bool LoadODocFromDeclaration()
{
    if (!ODocDeclStart(
            QStringLiteral("Внимание! Существующие данные будут перезаписаны! Загрузить данные из ДТ?")))
        return false;
    TcdsTable *decl = dm->Decl;
    TcdsTable *goods = dm->Doblist;
    TcdsTable *doc = dm->ODoc;
    TcdsTable *lines = dm->ODoc_d;
    const QString nd = ODocDeclText(decl, "ND");
    const int id = ODocDeclInteger(doc, "ID");
    const int type = ODocDeclInteger(doc, "Type");

    goods->DisableControls();
    lines->DisableControls();
    const auto release = qScopeGuard([&] {
        lines->EnableControls();
        goods->EnableControls();
    });
    // The loop below walks through the goods, so the number of the current item is kept to return
    // to it at the end.
    const int current = ODocDeclInteger(goods, "G32");

    TODocDeclWork work({lines, doc});
    // Declared after the work, the cache is destroyed before it. The reload after a rollback then
    // looks the fields up afresh instead of using pointers taken before the tables were closed.
    const TODocDeclFieldCache fields;
    work.Batch(lines);
    ODocDeclDeleteDocumentRows(lines, id);

    // the header, each field written only when it changes
    ODocDeclSetIfDiffers(doc, "G02",
                         ODocDeclJoinLines({ODocDeclText(decl, "G022"), ODocDeclText(decl, "G023")}));
    ODocDeclSetIfDiffers(doc, "G08",
                         ODocDeclJoinLines({ODocDeclText(decl, "G082"), ODocDeclText(decl, "G083")}));
    // the goods schedule's header has no declarant, number of its own or country
    const bool spec = type == 1;
    if (!spec)
        ODocDeclSetIfDiffers(doc, "G09",
                             ODocDeclJoinLines({ODocDeclText(decl, "G094C"), ODocDeclText(decl, "G092"),
                                                ODocDeclText(decl, "G093")}));
    // The goods table has not been moved yet, so G3161 comes from the item that was current when
    // the user started.
    ODocDeclSetIfDiffers(doc, "G18",
                         ODocDeclJoinLines({ODocDeclText(decl, "G181"), ODocDeclText(goods, "G3161")}));
    int count = 0;
    if (spec)
        ODocDeclSetIfDiffers(doc, "G442", ODocDeclText(goods, "G442")); // the current goods item's
    if (type == 4) {
        QString transport;
        G44TransportDocsText(count, -1, 1, transport);
        ODocDeclSetIfDiffers(doc, "G442", transport);
        // With no routine installed, G14 keeps what it has.
        if (ODocDeclBox54Routine()) // installed with the declaration's prints
            ODocDeclSetIfDiffers(doc, "G14", ODocDeclBox54Routine()(nd, 10242));
        ODocDeclSetIfDiffers(doc, "G30", ODocDeclText(decl, "G30"));
    }
    QString contracts;
    GetContractDocsText(count, -1, 3, contracts);
    ODocDeclSetIfDiffers(doc, "G444", contracts);
    if (!spec && goods->RecordCount() > 0) {
        ODocDeclSetIfDiffers(doc, "Num",
                             GetDeclG44Value({TVarRec(QStringLiteral("04"))}, 0, QStringLiteral("G442")));
        const QDate date =
            ODocDeclDateOfText(GetDeclG44Value({TVarRec(QStringLiteral("04"))}, 0, QStringLiteral("G443")));
        // Two invalid dates compare equal, so an empty field and a text without a date cause no
        // edit. If a date was there and the text gives none, the field is cleared.
        TField *dat = ODocDeclField(doc, "Dat");
        const QDate was = dat && !dat->IsNull() ? DateTimeToQDate(dat->AsDateTime()) : QDate();
        if (dat && was != date) {
            ODocDeclEdit(doc);
            if (date.isValid())
                dat->SetAsDateTime(QDateToDateTime(date));
            else
                dat->Clear();
        }
    }
    // A currency already in the document is kept. An empty one is taken from the declaration's
    // G221, except in type 4, where it stays empty.
    if (ODocDeclText(doc, "KodVal").isEmpty())
        ODocDeclSetIfDiffers(doc, "KodVal", type == 4 ? QString() : ODocDeclText(decl, "G221"));
    if (!spec)
        ODocDeclSetIfDiffers(doc, "G15A", ODocDeclText(decl, "G15A"));
    ODocDeclPostIfEditing(doc);

    // one goods row per goods item, in order
    {
        TODocDeclBulk bulk;
        const bool perItem = IsG420AutoFill();
        const QString declCurrency = ODocDeclText(decl, "G221");
        for (goods->First(); !goods->Eof(); goods->Next()) {
            QString description;
            description = GetG312WithoutSupplement(description);
            lines->Append();
            ODocDeclSetValue(lines, "ND", nd);
            ODocDeclSetValue(lines, "MainID", id);
            ODocDeclSetValue(lines, "G32", ODocDeclInteger(goods, "G32"));
            for (const char *f : {"G33", "G35", "G34", "G315A", "G41A", "G38", "G42", "G45", "G40"}) {
                // A null in the goods item is passed on as an empty QVariant, so it does not turn
                // into a zero or an empty text on the way.
                const TField *from = ODocDeclField(goods, f);
                ODocDeclSetValue(lines, f, from && !from->IsNull() ? from->AsVariant() : QVariant());
            }
            ODocDeclSetValue(lines, "G312", description);
            // G311 of the goods is text, so its leading number is taken: "12 мест" gives 12, and a
            // text without a number leaves the row's field empty.
            const double places = ODocLeadingNumber(ODocDeclText(goods, "G311"));
            ODocDeclSetValue(lines, "G311", places == 0 ? QString() : FormatAmount(places, 2, true));
            // When the goods have their own currencies, the row takes the item's G420; otherwise
            // it takes the declaration's, read once before the loop.
            ODocDeclSetValue(lines, "KodVal", perItem ? ODocDeclText(goods, "G420") : declCurrency);
            lines->Post();
        }
    }
    ODocDeclPostIfEditing(lines);
    work.Commit();
    lines->First();
    if (current > 0)
        goods->Locate(QStringLiteral("G32"), current); // a goods item gone is no failure
    return true;
}

bool UnloadODocToDeclaration(TODocDeclWriteKind kind)
{
    if (!ODocDeclStart(
            QStringLiteral("Внимание! Данные по товарам в ДТ будут перезаписаны! Выгрузить данные в ДТ?")))
        return false;
    // The caller's kind chooses the rules here; the Type stored in the document is not consulted.
    const bool spec = kind == odwSpecification;
    TcdsTable *decl = dm->Decl;
    TcdsTable *goods = dm->Doblist;
    TcdsTable *doc = dm->ODoc;
    TcdsTable *lines = dm->ODoc_d;
    TcdsTable *docs44 = dm->Decl_G44;
    // Rows still being edited are posted first, because the scans below move the cursor and must
    // read the user's last input.
    ODocDeclPostIfEditing(lines);
    ODocDeclPostIfEditing(doc);
    lines->DisableControls();
    goods->DisableControls();
    const auto release = qScopeGuard([&] {
        goods->EnableControls();
        lines->EnableControls();
    });

    const int type = GetDeclType();
    const QString nd = ODocDeclText(decl, "ND");
    const int id = ODocDeclInteger(doc, "ID");
    const QString docCurrency = ODocDeclText(doc, "KodVal");
    const QDate declDate = [decl] {
        const TField *f = ODocDeclField(decl, "G542");
        return f && !f->IsNull() ? DateTimeToQDate(f->AsDateTime()) : QDate();
    }();
    // These are two separate conditions: a DTS may exist without goods sheets. hasDts keeps G45
    // from being written, while dtsSheets decides whether amounts can go to sheets.
    const bool hasDts = dm->dts && dm->dts->Active() && !dm->dts->IsEmpty();
    const bool dtsSheets = hasDts && dm->dts_dob && dm->dts_dob->Active() && !dm->dts_dob->IsEmpty();
    const bool perItem = IsG420AutoFill();
    // the goods schedule merges by the code alone
    const bool byCountry = !spec && CfgNoMergeGoods();
    // A negative setting is raised to 0, because ODocRound takes a negative count as a request to
    // choose the precision by the size of the value.
    const int decimals42 = std::max(CfgRoundPrecision42(), 0);
    const QString contract = ODocContractNumber(ODocDeclText(doc, "G444"));
    const QString transportDoc = spec ? ODocDeclText(doc, "G442") : QString();
    // the control that decides whether the description is written
    const char *const descriptionControl = spec ? "G312" : "G312C";
    TODocDeclAutoFill fill(type);

    // the questions first, and every rate the rows need: a refusal or a
    // missing rate leaves the declaration as it was
    QString declCurrency = ODocDeclText(decl, "G221");
    if (declCurrency.isEmpty() && fill("G221"))
        declCurrency = docCurrency;
    // It takes two yes answers to delete the goods; after a no to the first question the second is
    // not shown.
    const bool deleteAll = ODocDeclAsk(QStringLiteral("Предварительно удалить все товары из ДТ?")) &&
                           ODocDeclAsk(QStringLiteral("Вы уверены, что хотите удалить все товары из ДТ?"));
    if (!spec && !declCurrency.isEmpty() && !docCurrency.isEmpty() &&
        !RefSameCurrency(declCurrency, docCurrency) &&
        ODocDeclAsk(
            QStringLiteral("Внимание! Валюта расчета не совпадает с валютой ДТ. Пересчитывать данные в "
                           "валюту ДТ")))
        declCurrency = docCurrency;
    // a row's currency: the goods schedule's rows without one are in the header's
    const auto rowCurrency = [&](const QString &own) { return spec && own.isEmpty() ? docCurrency : own; };
    // the goods schedule counts a missing rate as 1 after the currency warning
    // (once a run); the other documents refuse the work before any change
    QHash<QString, double> rates;
    const auto rateTo = [&](const QString &from, const QString &to) {
        if (!spec)
            return ODocDeclRate(from, to, declDate);
        // The rate is kept per ordered pair, since the rate from one currency to another differs
        // from the rate back.
        const QString key = from + u'>' + to;
        if (const auto found = rates.constFind(key); found != rates.constEnd())
            return *found;
        const double rate = ODocRateOrOne(from, to, declDate);
        rates.insert(key, rate);
        return rate;
    };
    // The results are thrown away: the call is made for its exception, which a missing rate raises
    // while nothing has been changed yet. Per-item currencies need no such check because the rows'
    // amounts are then not converted.
    if (!perItem && !spec)
        for (lines->First(); !lines->Eof(); lines->Next())
            if (ODocDeclInteger(lines, "MainID") == id)
                ODocDeclRate(ODocDeclText(lines, "KodVal"), declCurrency, declDate);

    // Goods stands first, so its connection carries the transaction.
    TODocDeclWork work({goods, decl, docs44, lines});

    // 2. the declaration's currency and its version
    ODocDeclEdit(decl);
    if (ODocDeclText(decl, "G221") != declCurrency)
        ODocDeclSetValue(decl, "G221", declCurrency);
    ODocDeclSetValue(decl, "Version", QStringLiteral("-1"));
    decl->Post();

    // 3. the goods items emptied or deleted
    if (deleteAll) {
        const int count = goods->RecordCount();
        if (count > 0) {
            TODocDeclBulk bulk;
            DeleteGoodsItems(nd, 1, count);
        }
    }
    // from here on the goods' fields stay as they are (the deletion may read
    // the tables again) and their posts go to the database at the commit
    const TODocDeclFieldCache fields;
    work.Batch(goods);
    work.Batch(docs44);
    if (dtsSheets)
        work.Batch(dm->dts_dob);
    if (!deleteAll) {
        TODocDeclBulk bulk;
        // The order matters: G34 must stay last, because the goods schedule takes the first five
        // names and so leaves the country alone.
        static const char *const s_cleared[] = {"G35", "G38", "G42", "G45", "G311", "G34"};
        const auto cleared = std::span(s_cleared).first(spec ? 5 : 6); // the goods schedule keeps the country
        for (goods->First(); !goods->Eof(); goods->Next()) {
            bool edited = false;
            for (const char *f : cleared) {
                TField *field = ODocDeclField(goods, f);
                // Empty fields and those the settings do not let the rules fill are passed over,
                // and an item with nothing to clear is neither edited nor posted.
                if (!field || field->IsNull() || !fill(f))
                    continue;
                if (!edited)
                    goods->Edit();
                edited = true;
                field->Clear();
            }
            if (edited)
                goods->Post();
        }
    }

    // the merge's candidates: the goods items left, by commodity code (and country)
    QHash<QString, QList<TODocDeclItem>> items;
    QHash<QString, int> codes;
    int lastG32 = 0;
    for (goods->First(); !goods->Eof(); goods->Next()) {
        const int g32 = ODocDeclInteger(goods, "G32");
        // New items are numbered from the highest number found, not from the count: with items 1,
        // 2 and 5 left, the next one is 6 and meets no existing number.
        lastG32 = std::max(lastG32, g32);
        items[ODocDeclMergeKey(ODocDeclText(goods, "G33"), ODocDeclText(goods, "G34"), byCountry)].append(
            {g32, ODocDeclText(goods, "G420")});
        // The codes are counted without the country. They decide whether the merge question is
        // worth asking, while the items by key decide what is merged.
        ++codes[ODocDeclText(goods, "G33")];
    }
    const auto gotoItem = [goods, &nd](int g32) {
        // The key search is used when the index fits it; with another index, or when it finds
        // nothing, the slower Locate takes over.
        if (goods->IndexFieldNames().compare(QStringLiteral("ND;G32"), Qt::CaseInsensitive) == 0 &&
            goods->FindKey({nd, g32}))
            return;
        goods->Locate(QStringLiteral("G32"), g32);
    };
    const auto toDeclCurrency = [&](const QString &from, double amount) {
        return amount * rateTo(from, declCurrency);
    };
    // the customs-value sheet of a goods item
    const auto sheetOf = [&](int g32) -> TDataSet * {
        TcdsTable *sheets = dm->dts_dob;
        if (dtsSheets && sheets->Locate(QStringLiteral("ND;D32"), QVariantList{nd, g32}))
            return sheets;
        return nullptr;
    };
    // the amount (in the declaration's currency) handed to the item's sheet:
    // the goods schedule's in the sheet's own currency, the other documents'
    // sheets made or moved to the declaration's; the item's figures follow
    const auto intoSheet = [&](int g32, double amount) {
        // The amount replaces D111, so a merging caller has to add the earlier figure itself. For
        // the goods schedule 100.456 is first rounded to 100.46 and, at a rate of 2, stored as
        // 200.92 in the sheet's currency. The sheet is posted before RecalcGoodsItemDTS is called
        // for the item.
        TDataSet *sheet = sheetOf(g32);
        if (!sheet) {
            dm->dts_dob->Append();
            ODocDeclSetValue(dm->dts_dob, "ND", nd);
            ODocDeclSetValue(dm->dts_dob, "D32", g32);
            sheet = dm->dts_dob;
        } else {
            sheet->Edit();
        }
        const QString sheetCurrency = ODocDeclText(sheet, "D113KV");
        if (spec && !sheetCurrency.isEmpty())
            ODocDeclSetValue(
                sheet, "D111",
                FormatAmount(ODocRound(amount, 2) * rateTo(declCurrency, sheetCurrency), 6, true));
        else {
            ODocDeclSetValue(sheet, "D111", FormatAmount(ODocRound(amount, 2), 2, true));
            ODocDeclSetValue(sheet, "D113KV", declCurrency);
        }
        sheet->Post();
        RecalcGoodsItemDTS(nd, g32, false, true, true);
    };
    const auto appendText = [](TDataSet *table, const QString &text) {
        SetTextWithSupplement(ODocDeclField(table, "G312C"), ODocDeclField(table, "G312OUTSIDE"), text, true,
                              QStringLiteral(" "), true, 250);
    };
    // amounts add as they are: the final pass brings them to their precision
    const auto addFigure = [&](const char *f, double earlier, double amount) {
        ODocDeclSetFigure(goods, f, earlier + amount, true);
    };
    // the supplementary quantity into the unit's quantity, or the physical volume
    const auto addQuantity = [&](double extra, bool merged) {
        // Quantities are added in G315A just when both units are filled and equal: 5 in the item
        // and 3 in the row make 8. A row with another unit, or an item without one, goes to G315C
        // instead. A zero is written to G315A as 0 but leaves G315C empty.
        const QString unit = ODocDeclText(goods, "G41A");
        if (!unit.isEmpty() && unit == ODocDeclText(lines, "G41A")) {
            if (fill("G315A"))
                ODocDeclSetFigure(goods, "G315A", (merged ? ODocDeclNumber(goods, "G315A") : 0) + extra,
                                  false);
        } else if (fill("G315C")) {
            const double sum = (merged ? ODocDeclNumber(goods, "G315C") : 0) + extra;
            ODocDeclSetValue(goods, "G315C", sum == 0 ? QString() : FormatAmount(sum, 6, true));
        }
    };

    // 6. the document's goods rows in order
    std::optional<bool> merge;
    {
        TODocDeclBulk bulk;
        // The positions stay good just as long as nothing in the loop below adds, removes or
        // reorders rows of this table.
        QList<int> rows; // the positions of the document's rows, read as they stand
        for (lines->First(); !lines->Eof(); lines->Next())
            if (ODocDeclInteger(lines, "MainID") == id)
                rows.append(lines->RecNo());
        for (const int recNo : rows) {
            lines->SetRecNo(recNo);
            const QString g33 = ODocDeclText(lines, "G33");
            const QString g34 = ODocDeclText(lines, "G34");
            const QString currency = rowCurrency(ODocDeclText(lines, "KodVal"));
            QString description = ODocDeclText(lines, "G312");
            // Some document types keep the description in G312A, so that field is the fallback
            // when G312 is empty.
            if (description.isEmpty())
                description = ODocDeclText(lines, "G312A");
            const double price = ODocDeclNumber(lines, "G42");
            // With a currency per item the price is kept in the row's own currency; otherwise it
            // is brought to the declaration's before it is added.
            const double amount = perItem ? price : toDeclCurrency(currency, price);
            const double value = ODocDeclNumber(lines, "G45");
            // The question waits for the first row whose code is already among the goods,
            // including items made by earlier rows. With no goods left and rows coded A, B, A, it
            // is asked at the third row.
            if (!merge && codes.value(g33) > 0) {
                QString question = QStringLiteral("Объединять товары с одинаковыми кодами ТН ВЭД?");
                if (byCountry)
                    question +=
                        s_odocDeclLineBreak +
                        QStringLiteral("Позиции с разными странами происхождения объединяться не будут!");
                merge = ODocDeclAsk(question);
            }
            const QString key = ODocDeclMergeKey(g33, g34, byCountry);
            int target = 0;
            if (merge.value_or(false))
                for (const TODocDeclItem &item : items.value(key))
                    if (!perItem || RefSameCurrency(item.currency, currency)) {
                        target = item.g32;
                        break;
                    }

            // Zero means that no item was found, either for want of a match or because the user
            // declined merging.
            if (target == 0) {
                // d. a new goods item
                goods->Append();
                const int g32 = ++lastG32;
                ODocDeclSetValue(goods, "ND", nd);
                ODocDeclSetValue(goods, "G32", g32);
                // The defaults are applied before the row's figures, so that what the row brings
                // is written over them.
                ApplyFieldDefaults(type, {goods}, true, false);
                if (fill("G33")) {
                    ODocDeclSetValue(goods, "G33", g33);
                    if (!description.isEmpty())
                        ODocDeclSetValue(goods, "G312", QVariant());
                }
                // The goods schedule does not write the country, just as it did not clear it
                // above. The country's name is put in while its field is still empty, so a default
                // stays.
                if (!spec && fill("G34")) {
                    ODocDeclSetValue(goods, "G34", g34);
                    if (fill("G317Izg") && ODocDeclText(goods, "G317IZG").isEmpty() && !g34.isEmpty())
                        ODocDeclSetValue(goods, "G317IZG", FindCountry(g34).text("KRNAIM"));
                }
                if (fill(descriptionControl)) {
                    // G312C is emptied first because appendText adds to the text already there,
                    // which may be a default.
                    ODocDeclSetValue(goods, "G312C", QVariant());
                    appendText(goods, description);
                }
                if (fill("G311"))
                    ODocDeclSetValue(goods, "G311",
                                     FormatAmount(ODocRound(ODocDeclNumber(lines, "G311"), 2), 2, true));
                if (fill("G35"))
                    ODocDeclSetFigure(goods, "G35", ODocDeclNumber(lines, "G35"), false);
                if (fill("G38"))
                    ODocDeclSetFigure(goods, "G38", ODocDeclNumber(lines, "G38"), false);
                // The goods schedule uses a sheet if one exists for this number, and otherwise
                // writes G42 itself. For the other documents one sheet in the table is enough, and
                // intoSheet makes the missing one.
                const bool toSheet = spec ? sheetOf(g32) != nullptr : dtsSheets;
                if (!toSheet) {
                    if (fill("G42"))
                        addFigure("G42", 0, amount);
                    if (perItem && fill("G420"))
                        ODocDeclSetValue(goods, "G420", currency);
                }
                if (value > 0 && !hasDts && fill("G45"))
                    addFigure("G45", 0, value);
                if (spec && fill("G442"))
                    ODocDeclSetValue(goods, "G442", transportDoc);
                addQuantity(ODocDeclNumber(lines, "G315A"), false);
                // The item is posted before its sheet is handled, because the recalculation is
                // called by declaration and goods number.
                goods->Post();
                if (toSheet)
                    intoSheet(g32, amount);
                if (!contract.isEmpty()) {
                    // The defaults may have given the item a row of this group already, so it is
                    // looked for before one is added. Merged items do not pass here and keep the
                    // contract they have.
                    if (docs44->Locate(QStringLiteral("ND;G32;GR_DOC"),
                                       QVariantList{nd, g32, QStringLiteral("03")}))
                        docs44->Edit();
                    else {
                        docs44->Append();
                        ODocDeclSetValue(docs44, "ND", nd);
                        ODocDeclSetValue(docs44, "G32", g32);
                        ODocDeclSetValue(docs44, "GR_DOC", QStringLiteral("03"));
                    }
                    ODocDeclSetValue(docs44, "G442", contract);
                    docs44->Post();
                }
                // The new item becomes a candidate at once, so later rows of the same document can
                // merge into it. Its currency is stored just when the items have their own, the
                // one case in which it is compared.
                items[key].append({g32, perItem ? currency : QString()});
                ++codes[g33];
                continue;
            }

            // e. merged into the goods item found
            gotoItem(target);
            goods->Edit();
            if (fill(descriptionControl))
                appendText(goods, description);
            if (fill("G311"))
                ODocDeclSetValue(goods, "G311",
                                 FormatAmount(ODocRound(ODocLeadingNumber(ODocDeclText(goods, "G311")) +
                                                            ODocDeclNumber(lines, "G311"),
                                                        2),
                                              2, true));
            if (fill("G35"))
                ODocDeclSetFigure(goods, "G35", ODocDeclNumber(goods, "G35") + ODocDeclNumber(lines, "G35"),
                                  false);
            if (fill("G38"))
                ODocDeclSetFigure(goods, "G38", ODocDeclNumber(goods, "G38") + ODocDeclNumber(lines, "G38"),
                                  false);
            TDataSet *sheet = sheetOf(target);
            const bool toSheet = spec ? sheet != nullptr : dtsSheets;
            // The sheet's earlier amount is converted to the declaration's currency and added,
            // since intoSheet overwrites D111: 10 in the sheet at a rate of 2 and a row of 50 give
            // 70. Without a sheet the row's amount stands alone.
            double sheetAmount = amount;
            if (!toSheet) {
                if (fill("G42"))
                    addFigure("G42", ODocDeclNumber(goods, "G42"), amount);
            } else if (sheet) {
                sheetAmount += toDeclCurrency(ODocDeclText(sheet, "D113KV"), ODocDeclNumber(sheet, "D111"));
            }
            if (value > 0 && !hasDts && fill("G45"))
                addFigure("G45", ODocDeclNumber(goods, "G45"), value);
            addQuantity(ODocDeclNumber(lines, "G315A"), true);
            goods->Post();
            if (toSheet)
                intoSheet(target, sheetAmount);
        }
    }

    // 7. every goods item at its final precision, once after the last row
    {
        TODocDeclBulk bulk;
        // G35 and G38 get six or three decimals by their size, the other figures the precision set
        // for box 42.
        const auto decimalsOf = [decimals42](const char *f, double value) {
            if (qstrcmp(f, "G35") == 0 || qstrcmp(f, "G38") == 0)
                return ODocRound(value, -1);
            return ODocRound(value, decimals42);
        };
        // The pass covers all goods of the table, also those that no row of the document touched.
        for (goods->First(); !goods->Eof(); goods->Next()) {
            // a figure is written only when its final form differs
            const auto figure = [&](const char *f, double value) {
                TField *field = ODocDeclField(goods, f);
                if (!field || field->IsNull() || !fill(f))
                    return;
                const double final = decimalsOf(f, value);
                // A result of zero is written even if the field already holds 0, because the write
                // turns it into an empty field: 0.004 at two decimals becomes 0 and is cleared.
                if (final != 0 && field->AsFloat() == final)
                    return;
                ODocDeclEdit(goods);
                ODocDeclSetFigure(goods, f, final, true);
            };
            // box 42 of the goods schedule's items without a sheet keeps its precision under a DTS too
            if (!hasDts || spec)
                figure("G42", ODocDeclNumber(goods, "G42"));
            if (!hasDts)
                figure("G45", ODocDeclNumber(goods, "G45"));
            if (fill("G311") && !ODocDeclText(goods, "G311").isEmpty()) {
                const QString places = ODocDeclText(goods, "G311");
                // Halves go up here, so 12.5 places become 13, while anything below 0.5 becomes 0
                // and empties the field. The text is compared before the edit, so a plain whole
                // number is not written again.
                const double whole = std::round(ODocLeadingNumber(places));
                const QString final = whole == 0 ? QString() : QString::number(whole, 'f', 0);
                if (final != places) {
                    ODocDeclEdit(goods);
                    ODocDeclSetValue(goods, "G311", final);
                }
            }
            for (const char *f : {"G35", "G38"})
                figure(f, ODocDeclNumber(goods, f));
            // One post covers all figures changed in the item; an item that needed no change was
            // not put into dsEdit.
            if (goods->State() == dsEdit)
                goods->Post();
        }
        // G05 receives the number of goods items, and the declaration is edited again just when
        // the number differs.
        if (TField *g05 = ODocDeclField(decl, "G05");
            g05 && g05->AsString() != QString::number(goods->RecordCount())) {
            ODocDeclEdit(decl);
            g05->SetAsInteger(goods->RecordCount());
            decl->Post();
        }
    }
    work.Commit();
    goods->First();

    // 8. the supplement texts of box 31 follow the new names
    GenerateAllOutsideTexts(31);
    ShowInfoMsg(
        QStringLiteral("Записано, ОК\r\nНе забудьте уточнить ставки пошлин и налогов по всем товарам и "
                       "сделать перерасчет декларации."));
    return true;
}

bool SplitODocCosts()
{
    if (!dm || !dm->Decl->Active() || !dm->ODoc->Active() || dm->ODoc->IsEmpty())
        return false;
    // With a DTS present the costs belong in the DTS, so the work is refused with an exception and
    // not with a false, which also stands for a cancelled or empty result.
    if (dm->dts && dm->dts->Active() && !dm->dts->IsEmpty())
        throw EZRNError(
            QStringLiteral("Внимание! По данной декларации создана ДТС-%1! Для определения таможенной "
                           "стоимости необходимо раскидывать дополнительные расходы непосредственно в "
                           "ДТС!")
                .arg(ODocDeclText(dm->dts, "Form")));
    // The script is given just the declaration's number and the document's id, so a row still
    // being edited has to be posted before the call.
    ODocDeclPostIfEditing(dm->ODoc_d);
    try {
        const TPyObject module = TPyObject::import(QStringLiteral("gtd.modules.split.split_dt"));
        const TPyObject answer =
            module.callMethod(QStringLiteral("split_costs_invoice"),
                              {ODocDeclText(dm->Decl, "ND"), ODocDeclInteger(dm->ODoc, "ID")});
        // Null and None both count as no answer, and select_result is then not called. True is
        // returned just when that second call gives a value too.
        if (answer.isNull() || answer.isNone())
            return false;
        const TPyObject result = answer.callMethod(QStringLiteral("select_result"));
        return !result.isNull() && !result.isNone();
    } catch (const EPythonError &error) {
        // A Python error is turned into EZRNError with its message, so callers deal with one kind
        // of exception; other exceptions pass through unchanged.
        throw EZRNError(QStringLiteral("Ошибка при вызове функции раскидывания стоимости:%1%2")
                            .arg(s_odocDeclLineBreak, error.message()));
    }
}
