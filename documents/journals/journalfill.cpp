// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/journals/journalfill.h"

#include "data/client/cdstable.h"
#include "data/client/cdstransaction.h"
#include "data/client/zrnalias.h"
#include "data/intf/dbtools.h"
#include "declaration/model/dd.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/dmhelpers.h"
#include "declaration/model/goodsmaintenance.h"
#include "declaration/model/goodspreferences.h"
#include "declaration/model/goodsrules.h"
#include "declaration/model/declhelpers.h"
#include "declaration/model/listservices.h"
#include "declaration/model/typeconditions.h"
#include "declaration/pickers/g44docs.h"
#include "documents/journals/dm_deliverylogs.h"
#include "framework/util/docnumber.h"
#include "framework/util/strutils.h"
#include "platform/db/clientdataset.h"
#include "platform/db/datasource.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "services/config/settingsaccessors.h"

#include <QtCore/QScopeGuard>

#include <memory>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

// Copies values both ways between the delivery journals' master and goods tables and the open
// declaration with its goods items, box-40, box-44 and transport rows. A page number from 0 to 6
// selects the journal, its tables and its field mapping. The fill functions work on the current
// records of the shared dm tables, so the cursors decide which document and which item take part.
// ExportJournalToDecl is the complete run: it sets the journal rows apart, removes the old goods,
// fills the header, adds an item for each goods row and commits, within a transaction when the
// goods items are on a database.
struct TJournalPageInfo
{
    // UTF-8 text; JournalPageCaption decodes it with fromUtf8, so the source must stay in that
    // encoding.
    const char *caption;
    // A pointer to member rather than a table pointer: it is applied to dmDeliveryLogs at each
    // call, so this static array does not depend on the data module existing yet.
    TcdsTable *TdmDeliveryLogs::*master;
    TcdsTable *TdmDeliveryLogs::*goods;
};

// The index is the page number that the switches below test and JournalPageOfTable returns: 0
// PRIL6, 1 TIR6, 2 TIR_EK, 3 TIR_IM, 4 TIR_TR, 5 TIR_PR, 6 GTD_OUT. Export stands before import
// here, so moving a row means changing every switch and the settings codes with it.
const TJournalPageInfo s_journalPages[JournalPageCount] = {
    {"Поступление товаров по ТД/МТТ (PRIL6/PMTT6)", &TdmDeliveryLogs::Pril6, &TdmDeliveryLogs::Pril6_D},
    {"Журнал поступления товаров по МДП (TIR6)", &TdmDeliveryLogs::Tir6, &TdmDeliveryLogs::Tir6_D},
    {"Журнал регистрации МДП - экспорт (TIR_EK)", &TdmDeliveryLogs::Tir_ek, &TdmDeliveryLogs::Tir_ek_D},
    {"Журнал регистрации МДП - импорт (TIR_IM)", &TdmDeliveryLogs::Tir_im, &TdmDeliveryLogs::Tir_im_D},
    {"Журнал регистрации МДП - транзит (TIR_TR)", &TdmDeliveryLogs::Tir_tr, &TdmDeliveryLogs::Tir_tr_D},
    {"Журнал регистрации МДП - прочие виды (TIR_PR)", &TdmDeliveryLogs::Tir_pr, &TdmDeliveryLogs::Tir_pr_D},
    {"Журнал учета вывоза товаров по ДТ (GTD_OUT)", &TdmDeliveryLogs::GTD_OUT, &TdmDeliveryLogs::GDS_OUT},
};

// Guards the array access of the three page look-ups; a page such as -1, which JournalPageOfTable
// gives for an unknown table, yields an empty caption or a null table.
bool JfValidPage(int page)
{
    return page >= 0 && page < JournalPageCount;
}

TField *JfField(const TDataSet *ds, const char *name)
{
    return ds ? ds->FindField(QLatin1String(name)) : nullptr;
}

// A missing field and a null value both give an empty string, so callers cannot tell a table
// without the field from an empty entry.
QString JfText(const TField *f)
{
    return f && !f->IsNull() ? f->AsString() : QString();
}

QString JfText(const TDataSet *ds, const char *name)
{
    return JfText(JfField(ds, name));
}

bool JfIsDate(const TField *f)
{
    return f->DataType() == ftDate || f->DataType() == ftDateTime || f->DataType() == ftTimeStamp;
}

// The target field from the source's value when it differs: dates as dates,
// everything else as text (on one line when asked); an empty source clears.
void JfAssign(TField *target, const TField *source, bool oneLine = false)
{
    // A target table without the field is skipped silently, which lets one mapping serve tables of
    // differing structure.
    if (!target)
        return;
    if (JfIsDate(target)) {
        if (!source || source->IsNull()) {
            // The row is put into edit mode only when there is something to clear, so an already
            // empty date does not make the record modified.
            if (!target->IsNull()) {
                EditDataSet(target->DataSet());
                target->Clear();
            }
            return;
        }
        // A source that is not a date field is read as text in day.month.year form, for example
        // "05.03.2024" as 5 March 2024.
        const TDateTime value = JfIsDate(source)
                                    ? source->AsDateTime()
                                    : QDateToDateTime(QDate::fromString(source->AsString().trimmed(),
                                                                        QStringLiteral("dd.MM.yyyy")));
        if (target->IsNull() || target->AsDateTime() != value) {
            EditDataSet(target->DataSet());
            target->SetAsDateTime(value);
        }
        return;
    }
    if (!oneLine && source && !source->IsNull()) {
        UpdateFieldFrom(target, source); // a number as itself where its text brings the same
        return;
    }
    // Reached for a text to be put on one line and for a missing or null source; the latter gives
    // an empty string here, which is how the target gets cleared.
    const QString text = JfText(source);
    UpdateFieldString(target, oneLine ? OneLine(text) : text);
}

void JfCopy(TDataSet *target, const char *name, const TField *source, bool oneLine = false)
{
    JfAssign(JfField(target, name), source, oneLine);
}

void JfCopy(TDataSet *target, const char *name, const TDataSet *source, const char *sourceName,
            bool oneLine = false)
{
    JfAssign(JfField(target, name), JfField(source, sourceName), oneLine);
}

void JfSet(TDataSet *target, const char *name, const QString &text)
{
    UpdateFieldString(JfField(target, name), text);
}

TDataSet *JfDecl()
{
    return dm->Decl;
}
TDataSet *JfReg()
{
    return dm->decl_reg;
}
// The current goods item, not a fixed one: values taken through this follow the cursor of Doblist,
// even where a journal's master record is being filled.
TDataSet *JfItem()
{
    return dm->Doblist;
}

QString JfNd()
{
    return JfText(dm->Decl, "ND");
}

QString JfTransportNumbers()
{
    int count = 0;
    QString text;
    G44TransportDocsText(count, -1, 1, text);
    return text;
}

QString JfItemDocument(const char *field)
{
    // Checked first because the value is asked for by field name, and here the field may be absent
    // from the table.
    if (!JfField(dm->Decl_G44, field))
        return QString(); // a box-44 table of an older structure
    return GetDeclG44Value({TVarRec(QStringLiteral("02"))}, 0, QLatin1String(field));
}

// DOBLIST.G420 under the goods items' own currency, else DECL.G221.
void JfItemCurrency(TDataSet *goods)
{
    if (IsG420AutoFill())
        JfCopy(goods, "G221", JfItem(), "G420");
    else
        JfCopy(goods, "G221", JfDecl(), "G221");
}

// The last argument asks for one line, so texts that take several lines in the declaration are
// joined before they reach the journal.
void JfParties(TDataSet *master)
{
    JfCopy(master, "G022", JfDecl(), "G022", true);
    JfCopy(master, "G023", JfDecl(), "G023", true);
}
void JfReceivers(TDataSet *master)
{
    JfCopy(master, "G082", JfDecl(), "G082", true);
    JfCopy(master, "G083", JfDecl(), "G083", true);
}
void JfTransport(TDataSet *master)
{
    JfCopy(master, "G26", JfDecl(), "G261");
    JfSet(master, "N_TD", JfTransportNumbers());
    JfCopy(master, "N_TR", JfDecl(), "G181");
    JfCopy(master, "TC_COUNTRY", JfDecl(), "G182");
}
// Passes the target fields rather than the table, because the carnet fields are filled together
// from one box-44 row. Without `withDate` the date argument is null and VALID_DATE keeps its
// value; page 2 is the one that asks for it.
void JfCarnet(TDataSet *master, bool withDate)
{
    FillTirCarnetFromDecl(JfField(master, "N_MDP"), withDate ? JfField(master, "VALID_DATE") : nullptr,
                          JfField(master, "MDPLETTERS"));
}
void JfDirection(TDataSet *master)
{
    // An empty mark means that the declaration type meets none of the tested conditions; G011 then
    // keeps what it holds instead of being cleared.
    const QString mark = JournalDirectionMark();
    if (!mark.isEmpty())
        JfSet(master, "G011", mark);
}

// The rows a table shows now (only its current one when asked), in its
// order, as a table of their own that nothing moves: the same data fields
// with the same values, and no events.
std::unique_ptr<TClientDataSet> JfRowsAsShown(TDataSet *source, bool currentOnly)
{
    auto rows = std::make_unique<TClientDataSet>();
    std::vector<TField *> from;
    // Only stored data fields are taken; calculated or look-up fields have no place in a plain
    // copy. `from`, `to` and `kinds` are parallel lists, so index i must mean the same field in
    // all three.
    for (int i = 0; i < source->FieldCount(); ++i)
        if (TField *f = source->Fields(i); f->FieldKind() == fkData) {
            rows->FieldDefs().Add(f->FieldName(), f->DataType(), f->Size());
            from.push_back(f);
        }
    // The definitions have to be complete before this call, and the target fields can be looked up
    // only after it.
    rows->CreateDataSet();
    rows->SetLogChanges(false);
    std::vector<TField *> to;
    for (const TField *f : from)
        to.push_back(rows->FieldByName(f->FieldName()));
    // texts, whole numbers and floats as themselves (what their variants bring)
    enum class TCopyKind { Text, Whole, Float, Date, Other };
    // The kind is settled once for each field, so the row loop does not repeat the type tests.
    // typeid compares the exact class: a class derived from TStringField, for instance, goes to
    // Other and is copied as a variant.
    std::vector<TCopyKind> kinds;
    for (const TField *f : from)
        kinds.push_back(JfIsDate(f)                           ? TCopyKind::Date
                        : typeid(*f) == typeid(TStringField)  ? TCopyKind::Text
                        : typeid(*f) == typeid(TIntegerField) ? TCopyKind::Whole
                        : typeid(*f) == typeid(TFloatField)   ? TCopyKind::Float
                                                              : TCopyKind::Other);
    const auto copy = [&] {
        rows->Append();
        for (std::size_t i = 0; i < from.size(); ++i) {
            const TField *f = from[i];
            // Nothing is written for a null, so the appended row keeps the field null; reading it
            // as text or number would turn it into an empty string or 0.
            if (f->IsNull())
                continue;
            switch (kinds[i]) {
            case TCopyKind::Date:
                to[i]->SetAsDateTime(f->AsDateTime());
                break;
            case TCopyKind::Text:
                to[i]->SetAsString(f->AsString());
                break;
            case TCopyKind::Whole:
                to[i]->SetAsInteger(f->AsInteger());
                break;
            case TCopyKind::Float:
                to[i]->SetAsFloat(f->AsFloat());
                break;
            case TCopyKind::Other:
                to[i]->SetAsVariant(f->AsVariant());
                break;
            }
        }
        rows->Post();
    };
    if (currentOnly) {
        copy();
    } else {
        // Record numbers run from 1 to the count. ReadRecordAt calls `copy` for each record, and
        // `copy` reads through the source's own field objects, so the source needs no First and
        // Next walk.
        const int count = source->RecordCount();
        rows->ReserveRecords(count);
        for (int recNo = 1; recNo <= count; ++recNo)
            source->ReadRecordAt(recNo, copy);
    }
    // Appending leaves the cursor on the last row; callers that read the current record, as the
    // export does with the master copy, need the first.
    rows->First();
    return rows;
}

// Posts just when an edit or insert is open, so it can be called without knowing whether an
// assignment has changed anything.
void JfPostIfEditing(TDataSet *ds)
{
    if (ds && (ds->State() == dsEdit || ds->State() == dsInsert))
        ds->Post();
}

// False for a null table, for a table served by something other than a TZRNAlias and for a closed
// connection. The answer chooses between set-wise deletion and row-by-row deletion, and decides
// whether the export uses a transaction and batch posting.
bool JfOnDatabase(TcdsTable *table)
{
    const auto *alias = table ? qobject_cast<TZRNAlias *>(table->RemoteServer()) : nullptr;
    return alias && alias->Connected();
}

// The BDC_OUT rows of the posted goods row replaced by the goods item's box-40 rows.
void JfFillPreviousDocs(TDataSet *goods, TcdsTable *previous)
{
    const TField *stamp = JfField(goods, "TIMESTAMP");
    const QString g32 = JfText(goods, "G32");
    // TIMESTAMP is half of the key that ties the rows to their goods row; without it nothing is
    // deleted and nothing is added.
    if (!stamp || stamp->IsNull())
        return;
    const QVariant stampValue = DateTimeToQDateTime(stamp->AsDateTime());
    // The old rows go first, so filling the same goods row again does not double them. Off the
    // database each deletion ends the match at that row, so Locate is repeated until it finds
    // none.
    if (JfOnDatabase(previous))
        previous->DeleteWhere(QStringLiteral("TIMESTAMP;G32"), {TVarRec(stampValue), TVarRec(g32)}, true);
    else
        while (previous->Locate(QStringLiteral("TIMESTAMP;G32"), QVariantList{stampValue, g32}))
            previous->Delete();
    // Two numbers are in play: this one is the declaration item whose box-40 rows are read, while
    // `g32` is the journal row's number under which they are stored. The two may differ.
    const int item = JfText(JfItem(), "G32").toInt();
    std::unique_ptr<TcdsTable> rows = dm->Decl_g40->CreateSubset(
        QStringLiteral("ND;G32"), {TVarRec(JfNd()), TVarRec(item)}, false, false, -1, false, true);
    if (!rows)
        return;
    for (rows->First(); !rows->Eof(); rows->Next()) {
        previous->Append();
        previous->FieldByName(QStringLiteral("TIMESTAMP"))->SetAsDateTime(stamp->AsDateTime());
        previous->FieldByName(QStringLiteral("G32"))->SetAsString(g32);
        JfCopy(previous, "TPREVIOUS", rows.get(), "G40_0");
        const TField *date = JfField(rows.get(), "G40_2");
        // One text is built from three box-40 fields: G40_1, the date in G40_2 and G40_3.
        // JfFillGoods takes the same text apart again, so the two places must stay in step. A
        // missing date is passed as an invalid QDate.
        JfSet(previous, "NPREVIOUS",
              MakeDocNumber(JfText(rows.get(), "G40_1"), JfText(rows.get(), "G40_3"),
                            date && !date->IsNull() ? DateTimeToQDate(date->AsDateTime()) : QDate()));
        JfCopy(previous, "DOC_DATE", date);
        JfCopy(previous, "G32_PREV", rows.get(), "G40_4");
        previous->Post();
    }
}

} // namespace

QString JournalPageCaption(int page)
{
    return JfValidPage(page) ? QString::fromUtf8(s_journalPages[page].caption) : QString();
}

TcdsTable *JournalMasterTable(int page)
{
    return JfValidPage(page) && dmDeliveryLogs ? dmDeliveryLogs->*s_journalPages[page].master : nullptr;
}

TcdsTable *JournalGoodsTable(int page)
{
    return JfValidPage(page) && dmDeliveryLogs ? dmDeliveryLogs->*s_journalPages[page].goods : nullptr;
}

// Page 0 has 3001 and the others follow from 3003, so 3002 belongs to no page: page 1 gives 3003
// and page 6 gives 3008. The page is not checked here.
int JournalSettingsType(int page)
{
    return page == 0 ? 3001 : 3002 + page;
}

// The inverse of JournalSettingsType, starting from the table's object name. A goods table is
// reduced to its master by dropping "_D", so "Tir_ek_D" becomes "TIR_EK". Code 3004 would give
// page 2; a null table or any other code gives -1.
int JournalPageOfTable(const TDataSet *table)
{
    if (!table)
        return -1;
    QString name = table->objectName().toUpper();
    if (name.endsWith(QStringLiteral("_D")))
        name.chop(2);
    // These two names do not end in "_D", so the shortening above cannot lead them to their
    // master; they are assigned to the GTD_OUT page directly.
    if (name == u"GDS_OUT" || name == u"BDC_OUT")
        return 6;
    const int code = JournalDocumentType(name);
    if (code == 3001)
        return 0;
    if (code >= 3003 && code <= 3008)
        return code - 3002;
    return -1;
}

// The conditions are tested in a fixed order and the first match wins: a type meeting both 4 and 1
// is marked "ТР". None of the three gives an empty string.
QString JournalDirectionMark()
{
    if (DeclTypeHasCond(4))
        return QStringLiteral("ТР");
    if (DeclTypeHasCond(1))
        return QStringLiteral("ИМ");
    if (DeclTypeHasCond(2))
        return QStringLiteral("ЭК");
    return QString();
}

// Reads the first box-44 row of group "02" of the current declaration. The result tells whether a
// number was recognised, not whether the date was written. Without such a row no field is touched.
bool FillTirCarnetFromDecl(TField *number, TField *date, TField *letters)
{
    if (!dm || !dm->Decl_G44)
        return false;
    std::unique_ptr<TcdsTable> rows = dm->Decl_G44->CreateSubset(
        QStringLiteral("ND;GR_DOC"), {TVarRec(JfNd()), TVarRec(QStringLiteral("02"))}, false, false, -1,
        false, true);
    if (!rows || rows->IsEmpty())
        return false;
    rows->First();
    // Spaces are removed before the length is tested, so "AB 12345678" counts as ten characters
    // and is split into letters "AB" and number "12345678". Eight digits alone fill the number and
    // leave the letters as they were. The first two of ten characters are not tested, so ten
    // digits are split in the same way.
    const QString text = JfText(rows.get(), "G442").remove(u' ');
    const auto digits = [](const QString &s) {
        return !s.isEmpty() && std::all_of(s.begin(), s.end(), [](QChar c) { return c.isDigit(); });
    };
    bool taken = false;
    if (text.size() == 8 && digits(text)) {
        UpdateFieldString(number, text);
        taken = true;
    } else if (text.size() == 10 && digits(text.mid(2))) {
        UpdateFieldString(number, text.mid(2));
        UpdateFieldString(letters, text.left(2));
        taken = true;
    }
    // Independent of the number: the date is taken even when the number has another form, and an
    // empty G443 leaves the target date alone.
    if (const TField *g443 = JfField(rows.get(), "G443"); date && g443 && !g443->IsNull())
        JfAssign(date, g443);
    return taken;
}

// Fills the current master record without posting it. Each case is one page's own mapping, and
// equal field names need not mean equal contents on both sides, so a change for one page should
// not be carried over to another by name. An unknown page does nothing.
void FillJournalFromDecl(int page, TDataSet *master)
{
    TDataSet *decl = JfDecl();
    TDataSet *reg = JfReg();
    const bool cond7 = DeclTypeHasCond(7);
    switch (page) {
    case 0:
        JfDirection(master);
        // Under condition 7 the journal takes G07 from the declaration's own G07 and the customs
        // code is cut out of that number; otherwise G07 comes from G531 and the code from G29. The
        // transport kind likewise switches between G251 and G261.
        if (cond7) {
            JfCopy(master, "G013", decl, "G012");
            JfCopy(master, "G07", decl, "G07");
            JfSet(master, "KODT_OTPR", DocNumberCustomsCode(JfText(decl, "G07")));
            JfCopy(master, "G447C", decl, "G52NAME");
            JfCopy(master, "G52CODE", decl, "G52CODE");
            JfCopy(master, "G26", decl, "G251");
            JfCopy(master, "GA3", decl, "GA1");
            JfCopy(master, "GA1", decl, "GA2A", true);
        } else {
            JfCopy(master, "G07", decl, "G531");
            JfCopy(master, "KODT_OTPR", decl, "G29");
            JfCopy(master, "G26", decl, "G261");
            JfCopy(master, "N_UVED_P", decl, "G141");
        }
        JfCopy(master, "G542", decl, "G542");
        JfParties(master);
        JfCopy(master, "CODEOKPO", decl, "G021");
        JfCopy(master, "OGRN", reg, "G020");
        JfCopy(master, "INN", decl, "G024C");
        JfReceivers(master);
        JfCopy(master, "CODEOKPOR", decl, "G081");
        JfCopy(master, "OGRNR", reg, "G080");
        JfCopy(master, "INNR", decl, "G084C");
        JfCopy(master, "G221", decl, "G221");
        JfCopy(master, "G15C", decl, "G15A");
        JfCopy(master, "G17C", decl, "G17A");
        break;
    case 1:
        JfDirection(master);
        JfParties(master);
        JfCopy(master, "OGRN", reg, "G020");
        JfReceivers(master);
        JfCopy(master, "OGRNR", reg, "G080");
        JfCopy(master, "INNR", decl, "G084C");
        JfCopy(master, "ITN_RECEIV", decl, "G086A");
        JfCarnet(master, false);
        JfCopy(master, "KODT_OTPR", decl, "G29");
        JfTransport(master);
        JfCopy(master, "G15C", decl, "G15A");
        if (!cond7)
            JfCopy(master, "N_UVED_P", decl, "G141");
        break;
    case 2:
        JfCarnet(master, true);
        JfCopy(master, "G531", decl, "G29");
        JfParties(master);
        JfCopy(master, "OGRN", reg, "G020");
        JfReceivers(master);
        JfTransport(master);
        break;
    case 3:
        JfParties(master);
        JfReceivers(master);
        JfCopy(master, "OGRNR", reg, "G080");
        JfCopy(master, "INNR", decl, "G084C");
        JfCopy(master, "KPP_RECEIV", decl, "G087");
        JfCopy(master, "ITN_RECEIV", decl, "G086A");
        JfCarnet(master, false);
        JfTransport(master);
        JfCopy(master, "G15C", decl, "G15A");
        JfCopy(master, "G531", decl, "G29");
        break;
    case 4:
        JfCarnet(master, false);
        JfTransport(master);
        JfParties(master);
        JfReceivers(master);
        JfCopy(master, "OGRNR", reg, "G080");
        JfCopy(master, "G15C", decl, "G15A");
        JfCopy(master, "G17C", decl, "G17A");
        JfCopy(master, "G531", decl, "G29");
        break;
    case 5:
        JfParties(master);
        JfCopy(master, "OGRN", reg, "G020");
        JfReceivers(master);
        JfCopy(master, "OGRNR", reg, "G080");
        JfCopy(master, "INNR", decl, "G084C");
        JfCopy(master, "KPP_RECEIV", decl, "G087");
        JfCarnet(master, false);
        JfTransport(master);
        JfCopy(master, "G531", decl, "G29");
        JfCopy(master, "G3161", JfItem(), "G3161", true);
        break;
    case 6:
        // When the declaration has no G07, its ND stands in, so that the entry still has a number;
        // the journal's documents are matched by this field.
        JfSet(master, "G07", JfText(decl, "G07").isEmpty() ? JfNd() : JfText(decl, "G07"));
        JfCopy(master, "G542", decl, "G542");
        // The names cross over: the journal's G024C takes the declaration's G021, and its G021
        // takes G024C. FillDeclFromJournal crosses them back, so both sides have to change
        // together.
        JfCopy(master, "G024C", decl, "G021");
        JfCopy(master, "G024A", decl, "G024A");
        JfParties(master);
        JfCopy(master, "G021", decl, "G024C");
        JfCopy(master, "KPP", decl, "G027");
        JfReceivers(master);
        JfCopy(master, "G081", decl, "G084C");
        JfCopy(master, "OGRN", reg, "G080");
        JfCopy(master, "G17C", decl, "G17A");
        JfCopy(master, "G17A", decl, "G17A");
        JfCopy(master, "G05", decl, "G05");
        JfCopy(master, "G05_OUT", decl, "G05");
        JfCopy(master, "G222", decl, "G12");
        JfCopy(master, "G222_OUT", decl, "G12");
        JfCopy(master, "N_BLANK", JfItem(), "NBLANK");
        break;
    default:
        break;
    }
}

// Fills the current goods row from the current goods item. It can also write to `master`, on page
// 0, and to `previous`, on page 6. Only page 6 posts the goods row, and only when `previous` is
// given; otherwise posting is left to the caller.
void FillJournalGoodsFromDecl(int page, TDataSet *master, TDataSet *goods, TcdsTable *previous)
{
    TDataSet *item = JfItem();
    TDataSet *decl = JfDecl();
    const auto common = [&] {
        JfCopy(goods, "G33", item, "G33");
        JfCopy(goods, "G312", item, "G312", true);
        JfCopy(goods, "G35", item, "G35");
    };
    switch (page) {
    case 0:
        common();
        JfSet(goods, "G42", GetGoodsPriceInDeclCurrency());
        JfSet(goods, "N_TD", JfTransportNumbers());
        // These two values belong to the document, not to the goods row, so they go to the master
        // record. JfFillGoods reads G181_211 back from there.
        JfCopy(master, "G181_211", decl, "G181");
        JfCopy(master, "G182_212", decl, "G182");
        JfCopy(goods, "G317C", item, "G41A");
        JfCopy(goods, "KODS_PT", item, "G34");
        break;
    case 1:
        common();
        JfCopy(goods, "G42", item, "G42");
        JfItemCurrency(goods);
        JfCopy(goods, "G315", item, "G315A");
        JfCopy(goods, "G317C", item, "G41A");
        JfCopy(goods, "KODS_PT", item, "G34");
        JfSet(goods, "G442REGNU", JfItemDocument("G442R"));
        break;
    case 2:
    case 3:
    case 4:
    case 5:
        common();
        JfCopy(goods, "G42", item, "G42");
        JfItemCurrency(goods);
        if (page == 3 || page == 4)
            JfCopy(goods, "KODS_PT", item, "G34");
        JfCopy(goods, "G311", item, "G311");
        JfCopy(goods, "G318", item, "G313");
        JfCopy(goods, "G315", item, "G315A");
        JfCopy(goods, "G317C", item, "G41A");
        break;
    case 6: {
        JfCopy(goods, "VIDTRANS", decl, "G261");
        JfCopy(goods, "NTRANS", decl, "G181");
        JfCopy(goods, "TC_COUNTRY", decl, "G182");
        JfCopy(goods, "G3161", item, "G3161", true);
        JfSet(goods, "G442", JfItemDocument("G442"));
        common();
        JfCopy(goods, "G38", item, "G38");
        JfCopy(goods, "G41A", item, "G41A");
        JfCopy(goods, "G315A", item, "G315A");
        JfCopy(goods, "G45", item, "G45");
        // The three parts are joined without a separator: "40", "00" and "000" would give
        // "4000000". An empty part simply shortens the result.
        JfSet(goods, "G37", JfText(item, "G37_1") + JfText(item, "G37_2") + JfText(item, "G37_3"));
        JfCopy(goods, "CUSTOM_OUT", decl, "G29");
        if (previous) {
            // the previous documents follow the stored goods row
            JfPostIfEditing(goods);
            JfFillPreviousDocs(goods, previous);
        }
        break;
    }
    default:
        break;
    }
}

// Splits at commas, trims and drops empty parts, so "A1, ,B2," gives "A1" and "B2". Repeats are
// kept; the two functions that add rows deal with them.
QStringList JournalListParts(const QString &numbers)
{
    QStringList parts;
    for (const QString &part : numbers.split(u','))
        if (const QString p = part.trimmed(); !p.isEmpty())
            parts << p;
    return parts;
}

// Adds a transport row for each listed number that the declaration's group does not have yet. Each
// row is posted before the next look-up, so "A1, B2, A1" adds two rows, and goods items naming the
// same vehicle share one. A row already present keeps its VIDTRANS, whatever `kind` says.
void AddDeclTransportRows(const QString &group, const QString &numbers, const QString &kind)
{
    TcdsTable *rows = dm->Decl_dkd;
    const QString nd = JfNd();
    for (const QString &number : JournalListParts(numbers)) {
        if (rows->Locate(QStringLiteral("ND;NGR;NTRANS"), QVariantList{nd, group, number}))
            continue;
        rows->Append();
        rows->FieldByName(QStringLiteral("ND"))->SetAsString(nd);
        rows->FieldByName(QStringLiteral("NGR"))->SetAsString(group);
        rows->FieldByName(QStringLiteral("NTRANS"))->SetAsString(number);
        UpdateFieldString(rows->FieldByName(QStringLiteral("VIDTRANS")), kind);
        rows->Post();
    }
}

// Gives the goods item `goodsNumber` a box-44 row of group "02" for each listed number it lacks.
// The item number is part of the look-up, so two items may each have a row with the same document
// number.
void AddGoodsTransportDocs(const QString &numbers, int goodsNumber)
{
    TcdsTable *rows = dm->Decl_G44;
    const QString nd = JfNd();
    for (const QString &number : JournalListParts(numbers)) {
        // one row a number: the group rule of the box-44 rows would clear the
        // group of a row without a document kind
        if (rows->Locate(QStringLiteral("ND;G32;GR_DOC;G442"),
                         QVariantList{nd, goodsNumber, QStringLiteral("02"), number}))
            continue;
        // The lock spans the whole insertion up to Post. The guard is made directly after the
        // push, so an exception while writing or posting still releases it, and each row takes and
        // releases its own lock.
        dm->PushChangeLock(true);
        const auto unlock = qScopeGuard([] { dm->PopChangeLock(); });
        rows->Append();
        rows->FieldByName(QStringLiteral("ND"))->SetAsString(nd);
        rows->FieldByName(QStringLiteral("G32"))->SetAsInteger(goodsNumber);
        rows->FieldByName(QStringLiteral("GR_DOC"))->SetAsString(QStringLiteral("02"));
        rows->FieldByName(QStringLiteral("G442"))->SetAsString(number);
        rows->Post();
    }
}

// Works from a table of field pairs instead of a mapping for each page. False means that the
// declaration type lacks condition 7 and nothing was copied; callers then use their own shorter
// mapping.
bool FillDeclFromJournalByName(TDataSet *master)
{
    if (!DeclTypeHasCond(7))
        return false;
    struct TByName
    {
        const char *journal;
        // True sends the value to decl_reg, false to Decl; `second` goes to the same one of the
        // two.
        bool reg;
        const char *target;
        const char *second; // a second target of the same table, or null
        bool mustExist;
    };
    static const TByName s_fields[] = {
        {"Driver_fio", false, "G541FIO", nullptr, true},
        {"DriverPass", false, "G541prn", nullptr, true},
        {"FAGENTNAME", true, "FAGENTNAME", nullptr, true},
        {"FAGENTADDR", true, "FAGENTADDR", nullptr, true},
        {"G17C", false, "G17A", nullptr, false},
        {"INN_DRIVER", false, "INN_DRIVER", nullptr, true},
        {"CNTRYDRIVE", false, "CNTRYDRIVE", nullptr, true},
        {"DRIVERITN", true, "G14_ITN", nullptr, true},
        {"DRIVEROGRN", true, "G500", "G140", true},
        {"DRIVERTYPE", true, "DRIVERTYPE", nullptr, true},
        {"G501", false, "GD501", "G142", true},
        {"G502", false, "GD502", "G143", true},
        {"G022", false, "G022", nullptr, true},
        {"G023", false, "G023", nullptr, true},
        {"OGRN", true, "G020", nullptr, false},
        {"ITN", true, "G02_ITN", nullptr, false},
        {"G082", false, "G082", nullptr, true},
        {"G083", false, "G083", nullptr, true},
        {"INNR", false, "G084C", nullptr, false},
        {"OGRNR", true, "G080", nullptr, false},
        {"ITN_RECEIV", false, "G086A", nullptr, false},
        {"KPP_RECEIV", false, "G087", nullptr, false},
        {"GA3", false, "GA1", nullptr, true},
        {"GA1", false, "GA2", nullptr, true},
        {"A_NLIC", false, "GA1A", nullptr, false},
        {"A_DLIC", false, "GA_DLIC", nullptr, false},
        {"G531", false, "G533", nullptr, false},
        {"SPECIF_GDS", true, "SPECIF_GDS", nullptr, false},
        {"G26", false, "G251", nullptr, true},
        {"G447C", false, "G52NAME", nullptr, false},
        {"G52Code", false, "G52CODE", nullptr, false},
        {"G52Date", false, "G52DATE", nullptr, false},
    };
    for (const TByName &f : s_fields) {
        const QString name = QLatin1String(f.journal);
        // An optional field is looked up with FindField, and a journal that lacks it leaves the
        // target as it was. That differs from a field that exists but is empty, which clears the
        // target through JfCopy.
        const TField *source = f.mustExist ? master->FieldByName(name) : master->FindField(name);
        if (!source)
            continue;
        TDataSet *target = f.reg ? JfReg() : JfDecl();
        JfCopy(target, f.target, source);
        if (f.second)
            JfCopy(target, f.second, source);
    }
    return true;
}

// Fills the header part of the declaration and, for pages 1 to 5, its group "18" transport rows.
// Pages 0 and 6 get those rows from JfFillGoods instead, since their numbers are added along with
// the goods items. Decl is left unposted; the export posts it at the end.
void FillDeclFromJournal(int page, TDataSet *master)
{
    TDataSet *decl = JfDecl();
    const bool cond1 = DeclTypeHasCond(1);
    const auto parties = [&] {
        // Condition 1 chooses the side that is copied: G022 and G023 when it holds, G082 and G083
        // otherwise. The other pair is left as it stands.
        if (cond1) {
            JfCopy(decl, "G022", master, "G022");
            JfCopy(decl, "G023", master, "G023");
        } else {
            JfCopy(decl, "G082", master, "G082");
            JfCopy(decl, "G083", master, "G083");
        }
    };
    const auto transport = [&] {
        AddDeclTransportRows(QStringLiteral("18"), JfText(master, "N_TR"), JfText(master, "G26"));
    };
    switch (page) {
    case 0:
        if (!FillDeclFromJournalByName(master)) {
            JfCopy(decl, "G29", master, "KODT_OTPR");
            JfCopy(decl, "G261", master, "G26");
            JfCopy(decl, "G30", master, "A_NLIC");
        }
        parties();
        JfCopy(decl, "G221", master, "G221");
        JfCopy(decl, "G15A", master, "G15C");
        JfCopy(decl, "G17A", master, "G17C");
        break;
    case 1:
        transport();
        JfCopy(decl, "G29", master, "KODT_OTPR");
        JfCopy(decl, "G15A", master, "G15C");
        if (!FillDeclFromJournalByName(master))
            parties();
        break;
    case 2:
        transport();
        JfCopy(decl, "G29", master, "G531");
        if (!FillDeclFromJournalByName(master))
            parties();
        break;
    case 3:
    case 5:
        transport();
        JfCopy(decl, "G29", master, "G531");
        if (page == 3) {
            JfCopy(decl, "G181", master, "N_TR");
            JfCopy(decl, "G15A", master, "G15C");
        }
        if (!FillDeclFromJournalByName(master)) {
            if (cond1) {
                JfCopy(decl, "G022", master, "G022");
                JfCopy(decl, "G023", master, "G023");
            } else {
                JfCopy(decl, "G082", master, "G082");
                JfCopy(decl, "G083", master, "G083");
                JfCopy(decl, "G084C", master, "INNR");
                JfCopy(decl, "G087", master, "KPP_RECEIV");
                if (page == 3)
                    JfCopy(decl, "G086A", master, "ITN_RECEIV");
            }
        }
        break;
    case 4:
        transport();
        JfCopy(decl, "G15A", master, "G15C");
        JfCopy(decl, "G17A", master, "G17C");
        JfCopy(decl, "G29", master, "G531");
        if (!FillDeclFromJournalByName(master))
            parties();
        break;
    case 6: {
        if (cond1) {
            JfCopy(decl, "G021", master, "G024C");
            JfCopy(decl, "G024A", master, "G024A");
            JfCopy(decl, "G022", master, "G022", true);
            JfCopy(decl, "G023", master, "G023", true);
            JfCopy(decl, "G024C", master, "G021");
            JfCopy(decl, "G027", master, "KPP");
        } else {
            JfCopy(decl, "G082", master, "G082", true);
            JfCopy(decl, "G083", master, "G083", true);
            JfCopy(decl, "G084C", master, "G081");
        }
        // the second value decides only when it is there
        const auto firstThenSecond = [&](const char *target, const char *first, const char *second) {
            JfCopy(decl, target, master, first);
            if (!JfText(master, second).isEmpty())
                JfCopy(decl, target, master, second);
        };
        // With G222 "10" and G222_OUT "40", G12 ends as "40"; with G222_OUT empty or absent it
        // stays "10". When both are empty, the first copy clears the target.
        firstThenSecond("G17A", "G17C", "G17A");
        firstThenSecond("G05", "G05", "G05_OUT");
        firstThenSecond("G12", "G222", "G222_OUT");
        break;
    }
    default:
        break;
    }
}

namespace {

// The fields of the copies one goods item makes, found at the first item: the
// n-th look-up of an item takes the n-th slot when it names the same table
// and name (a literal: one place, one text) and the table's fields are those
// of then (stamps are never given twice). Any other look-up finds its field
// and takes the slot.
class TJfItemFields
{
public:
    void BeginItem() { m_next = 0; }
    TField *Field(const TDataSet *ds, const char *name)
    {
        if (!ds)
            return nullptr;
        // Read at each look-up because a rebuilt field list would leave the remembered pointers
        // dangling; a changed stamp forces a new search.
        const quint64 stamp = ds->FieldsStamp();
        if (m_next == m_slots.size())
            m_slots.push_back({});
        TSlot &slot = m_slots[m_next++];
        // The names are compared as pointers, not as text, so callers should pass literals. A miss
        // costs just one search: a skipped look-up shifts the later slots, and they correct
        // themselves here. A field that was not found is remembered as null too.
        if (slot.table != ds || slot.name != name || slot.stamp != stamp)
            slot = {ds, name, stamp, JfField(ds, name)};
        return slot.field;
    }

private:
    struct TSlot
    {
        const TDataSet *table = nullptr;
        const char *name = nullptr;
        quint64 stamp = 0;
        TField *field = nullptr;
    };
    std::vector<TSlot> m_slots;
    std::size_t m_next = 0;
};

// Fills the current goods item from the goods row, posts it and then adds the rows of other tables
// that need its number. `fields` may be kept across items to save look-ups. `previous`, used on
// page 6, must hold just the previous documents of this goods row, as every row in it is added to
// the item.
void JfFillGoods(int page, TDataSet *master, TDataSet *goods, TDataSet *previous, TJfItemFields &fields)
{
    fields.BeginItem();
    const auto field = [&fields](const TDataSet *ds, const char *name) { return fields.Field(ds, name); };
    const auto text = [&field](const TDataSet *ds, const char *name) { return JfText(field(ds, name)); };
    const auto copy = [&field](TDataSet *target, const char *name, const TDataSet *source,
                               const char *sourceName, bool oneLine = false) {
        // Two separate statements on purpose: as arguments of one call, the look-ups could run in
        // either order, and the slots of TJfItemFields depend on the order.
        TField *to = field(target, name); // in this order at every item
        const TField *from = field(source, sourceName);
        JfAssign(to, from, oneLine);
    };
    TDataSet *item = JfItem();
    TDataSet *decl = JfDecl();
    const bool ownCurrency = IsG420AutoFill();
    // the rows of other tables follow the stored goods item
    QList<std::function<void(int g32)>> after;
    const auto tirCommon = [&] {
        copy(item, "G33", goods, "G33");
        copy(item, "G312", goods, "G312");
        copy(item, "G35", goods, "G35");
        copy(item, "G42", goods, "G42");
        if (ownCurrency)
            copy(item, "G420", goods, "G221");
        // This writes the header from every goods row, so after a run over several rows the last
        // row's currency is the one that stays.
        copy(decl, "G221", goods, "G221");
    };
    switch (page) {
    case 0: {
        copy(item, "G33", goods, "G33");
        copy(item, "G312", goods, "G312");
        copy(item, "G35", goods, "G35");
        const TField *g315 = field(goods, "G315");
        // Country and preference fields aside, G315A and G41A are set as a pair: with an empty or
        // zero quantity neither is touched, and the item keeps the values it already had, such as
        // defaults.
        if (g315 && !g315->IsNull() && g315->AsFloat() != 0) {
            JfAssign(field(item, "G315A"), g315);
            copy(item, "G41A", goods, "G317C");
        }
        copy(item, "G42", goods, "G42");
        if (ownCurrency)
            copy(item, "G420", master, "G221");
        // The texts are read now and captured by value, so the later steps do not depend on where
        // the cursors stand when they run.
        const QString documents = text(goods, "N_TD");
        const QString numbers = text(master, "G181_211");
        const QString kind = text(master, "G26");
        after << [documents](int g32) { AddGoodsTransportDocs(documents, g32); };
        after << [numbers, kind](int) { AddDeclTransportRows(QStringLiteral("18"), numbers, kind); };
        copy(item, "G34", goods, "KODS_PT");
        break;
    }
    case 1:
        tirCommon();
        copy(item, "G315A", goods, "G315");
        copy(item, "G41A", goods, "G317C");
        copy(item, "G34", goods, "KODS_PT");
        break;
    case 2:
    case 3:
    case 4:
    case 5:
        tirCommon();
        if (page == 3 || page == 4)
            copy(item, "G34", goods, "KODS_PT");
        copy(item, "G311", goods, "G311");
        copy(item, "G313", goods, "G318");
        copy(item, "G315A", goods, "G315");
        copy(item, "G41A", goods, "G317C");
        copy(item, "VIN", master, "VIN");
        break;
    case 6: {
        const QString numbers = text(goods, "NTRANS");
        const QString kind = text(goods, "VIDTRANS");
        after << [numbers, kind](int) { AddDeclTransportRows(QStringLiteral("18"), numbers, kind); };
        copy(item, "G33", goods, "G33");
        copy(item, "G312", goods, "G312", true);
        copy(item, "G35", goods, "G35");
        copy(item, "G38", goods, "G38");
        copy(item, "G41A", goods, "G41A");
        copy(item, "G315A", goods, "G315A");
        copy(item, "G45", goods, "G45");
        copy(decl, "G29", goods, "CUSTOM_OUT");
        // A raw pointer is enough here, because the step runs before JfFillGoods returns and the
        // caller keeps the table until then.
        if (previous)
            after << [previous](int g32) {
                const QString nd = JfNd();
                for (previous->First(); !previous->Eof(); previous->Next()) {
                    TcdsTable *rows = dm->Decl_g40;
                    rows->Append();
                    rows->FieldByName(QStringLiteral("ND"))->SetAsString(nd);
                    rows->FieldByName(QStringLiteral("G32"))->SetAsInteger(g32);
                    JfCopy(rows, "G40_0", previous, "TPREVIOUS");
                    const QString number = JfText(previous, "NPREVIOUS");
                    // The stored number is split into customs code, date and tail, the counterpart
                    // of the text made in JfFillPreviousDocs. When no valid date can be read from
                    // it, G40_2 is left unset.
                    JfSet(rows, "G40_1", DocNumberCustomsCode(number));
                    const QDate date = DocNumberDate(number);
                    if (date.isValid())
                        rows->FieldByName(QStringLiteral("G40_2"))->SetAsDateTime(QDateToDateTime(date));
                    JfSet(rows, "G40_3", DocNumberTail(number, false));
                    JfCopy(rows, "G40_4", previous, "G32_PREV");
                    rows->Post();
                }
            };
        break;
    }
    default:
        break;
    }
    // Post first, then read G32: the steps store this number as the key of their rows, so it has
    // to be that of the stored item.
    JfPostIfEditing(item);
    const int g32 = text(item, "G32").toInt();
    for (const auto &step : after)
        step(g32);
}

} // namespace

// For a single goods row: the field cache lives for this call only. A loop over many rows should
// share one cache, as ExportJournalToDecl does.
void FillGoodsFromJournal(int page, TDataSet *master, TDataSet *goods, TDataSet *previous)
{
    TJfItemFields fields;
    JfFillGoods(page, master, goods, previous, fields);
}

namespace {

// The tables the export writes, given back as stored when it fails.
class TJfExportWork
{
public:
    TJfExportWork()
    {
        // Without a connected database there is no transaction, and Commit merely marks the work
        // as done.
        if (JfOnDatabase(dm->Doblist))
            m_transaction = std::make_unique<TcdsTransaction>(dm->Doblist);
    }
    ~TJfExportWork()
    {
        // Runs on every exit; unless Commit has finished, it is taken as a failure.
        if (m_done)
            return;
        QList<TcdsTable *> tables = dm->GoodsTables();
        for (TcdsTable *t : {dm->Decl, dm->decl_reg, dm->Decl_dkd, dm->Decl_G44, dm->Decl_g40, dm->Doblist})
            if (!tables.contains(t))
                tables << t;
        // Open edits are cancelled before anything else, so that no half-filled row is still
        // pending when the tables are rolled back, closed and reopened. Without a transaction the
        // clean-up ends after this.
        for (TcdsTable *t : tables)
            if (t && t->Active() && (t->State() == dsEdit || t->State() == dsInsert))
                t->Cancel();
        if (!m_transaction)
            return;
        m_transaction->Rollback();
        // The number is taken before Decl is closed, since closing loses the current record and
        // LocateDecl needs it to return to the same declaration.
        const QString nd = JfNd();
        dm->Decl->Close();
        dm->Decl->Open();
        dm->LocateDecl(nd);
        // The tables still hold the rows from before the rollback, so they are read again. Decl is
        // left out because it has just been reopened and positioned; a second reopening would lose
        // that position.
        for (TcdsTable *t : tables)
            if (t && t != dm->Decl && t->Active()) {
                t->Close();
                t->Open();
            }
    }
    TJfExportWork(const TJfExportWork &) = delete;
    TJfExportWork &operator=(const TJfExportWork &) = delete;
    void Commit()
    {
        if (m_transaction)
            m_transaction->Commit();
        // Set last, so that an exception from the transaction's Commit still leads to the rollback
        // in the destructor.
        m_done = true;
    }

private:
    std::unique_ptr<TcdsTransaction> m_transaction;
    bool m_done = false;
};

} // namespace

// Replaces all goods items of the open declaration with the journal document's rows. Both checks
// come before the first change, so a refused export leaves journal and declaration as they were.
// Any later exception reaches the caller after the guards have cleaned up.
void ExportJournalToDecl(int page, TDataSet *master, TDataSet *goods)
{
    if (!goods || !goods->Active() || goods->IsEmpty())
        throw EZRNError(QStringLiteral("Внимание! В выбранном Вами документе отсутствуют товары."));
    if (!dm || !dm->Decl->Active() || dm->Decl->IsEmpty())
        throw EZRNError(QStringLiteral("Не открыта декларация для экспорта данных."));
    TcdsTable *items = dm->Doblist;
    TcdsTable *previous = page == 6 && dmDeliveryLogs ? dmDeliveryLogs->BDC_OUT : nullptr;
    // The document as posted, apart: a journal shown "По текущей декларации"
    // follows the declaration, whose changes below would move its cursors.
    // The goods table shows the document's rows (its link to the entry), so
    // they are taken as it holds them; a filtered one is read again.
    std::unique_ptr<TDataSet> masterRows, goodsRows;
    // A dataset of another class gives null here, which JfOnDatabase answers with false; the
    // export then reads the given tables directly.
    auto *masterTable = dynamic_cast<TcdsTable *>(master);
    auto *goodsTable = dynamic_cast<TcdsTable *>(goods);
    if (JfOnDatabase(masterTable) && JfOnDatabase(goodsTable)) {
        // Unsaved entries are posted first because the rows are copied or read again from the
        // database below, and the export should include what the user has just typed.
        JfPostIfEditing(goods);
        JfPostIfEditing(master);
        if (!goods->Filtered() && !goods->HasRange() && goods->MasterSource() &&
            goods->MasterSource()->DataSet() == master) {
            masterRows = JfRowsAsShown(master, true);
            goodsRows = JfRowsAsShown(goods, false);
        } else {
            const TVarRecArray stamp{
                TVarRec(DateTimeToQDateTime(master->FieldByName(QStringLiteral("TIMESTAMP"))->AsDateTime()))};
            masterRows =
                masterTable->CreateSubset(QStringLiteral("TIMESTAMP"), stamp, false, false, -1, false, true);
            goodsRows =
                goodsTable->CreateSubset(QStringLiteral("TIMESTAMP"), stamp, false, false, -1, false, true);
        }
        // From here on both names mean the detached rows, including in the guards below. They
        // replace the live tables together or not at all. The owners stand outside the inner
        // block, so the rows outlive everything that uses them.
        if (masterRows && goodsRows && !masterRows->IsEmpty()) {
            master = masterRows.get();
            goods = goodsRows.get();
        }
    }
    {
        // each new goods item's rules look up the same country and unit rows
        const TDeclRefRowsCache referenceRows;
        items->DisableControls();
        goods->DisableControls();
        // Declared before `work`, so it runs after it: on failure the tables are rolled back and
        // reopened first, and only then are the index set and the controls switched on again.
        const auto restore = qScopeGuard([items, goods] {
            items->SetIndexFieldNames(QStringLiteral("ND;G32"));
            goods->EnableControls();
            items->EnableControls();
        });
        TJfExportWork work;
        const QString nd = JfNd();
        dm->Decl_dkd->DeleteWhere(QStringLiteral("ND"), {TVarRec(nd)}, true);
        // every goods item with its rows in the other goods tables at once;
        // one by one each deletion would renumber the rest
        if (const int count = items->RecordCount(); count > 0) {
            DeleteGoodsItems(nd, 1, count);
            items->RefreshTable(false);
        }
        // Takes away whatever items remain after the joint deletion, so the new ones start from an
        // empty table.
        while (!items->IsEmpty()) {
            items->First();
            items->Delete();
        }
        items->ReserveRecords(goods->RecordCount());
        JfSet(dm->Decl, "Version", QStringLiteral("-1"));
        FillDeclFromJournal(page, master);
        // Read after the header has been filled, and once for all items, since the same type is
        // used for the defaults of each.
        const int type = GetDeclType();
        const TFieldSettingsMemo settings;          // every item asks the same ones
        const TProgramSettingsMemo programSettings; // its rounding settings too
        // the items go to the database together, before the transaction ends
        const bool batch = JfOnDatabase(items);
        if (batch)
            items->BeginBatchPost();
        // Acts only when an exception leaves the batch open; after EndBatchPost the mode test
        // turns it into a no-op. Being declared after `work`, it drops the waiting rows before the
        // transaction is rolled back.
        const auto unbatch = qScopeGuard([items, batch] {
            if (batch && items->BatchMode())
                items->CancelBatchPost();
        });
        // the header counts its goods items and sheets once, after the last;
        // box 36 reads the country rates once, after the deletions
        const TCountryRatesReadOnce ratesOnce;
        // Adds bit 8 and keeps the flags already set: 2 becomes 10, and 8 stays 8. The earlier
        // value is returned so that exactly that can be put back.
        const int bulk = std::exchange(GoodsBulkFlags, GoodsBulkFlags | 8);
        const auto unbulk = qScopeGuard([bulk] { GoodsBulkFlags = bulk; });
        TJfItemFields itemFields; // every item copies the same fields
        for (goods->First(); !goods->Eof(); goods->Next()) {
            // Belongs to one pass of the loop: each goods row gets its own subset, found by its
            // stamp and number, and JfFillGoods is finished with it before it is freed.
            std::unique_ptr<TcdsTable> documents;
            if (previous) {
                const TField *stamp = JfField(goods, "TIMESTAMP");
                documents = previous->CreateSubset(
                    QStringLiteral("TIMESTAMP;G32"),
                    {TVarRec(DateTimeToQDateTime(stamp->AsDateTime())), TVarRec(JfText(goods, "G32"))}, false,
                    false, -1, false, true);
            }
            items->Append();
            // Defaults go in before the journal's values, so that a copied value replaces the
            // default and not the reverse.
            ApplyFieldDefaults(type, {items}, false, false);
            JfFillGoods(page, master, goods, documents.get(), itemFields);
        }
        // JfFillGoods posts each item before its follow-up steps; this catches an edit left open
        // after them, so that it still goes out with the batch.
        JfPostIfEditing(items);
        if (batch)
            items->EndBatchPost();
        // Put back before the count is asked for, so the summing up runs under the caller's own
        // flags. The guard repeats the same assignment harmlessly and matters when an exception
        // skips this line.
        GoodsBulkFlags = bulk;
        dm->UpdateDeclGoodsCounts();
        // The header edits opened by FillDeclFromJournal and by the items have to be stored before
        // the commit to be part of the same transaction.
        JfPostIfEditing(dm->Decl);
        JfPostIfEditing(dm->decl_reg);
        work.Commit();
    }
    // Runs after the block has closed, with the data committed and the controls back on; an
    // exception here no longer undoes the export.
    GenerateAllOutsideTexts(99);
}
