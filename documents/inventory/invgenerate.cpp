// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/inventory/invgenerate.h"

#include "data/intf/dbtools.h"
#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/intf/zrn_variants.h"
#include "data/schema/schemasqlnames.h"
#include "declaration/editors/templlist.h"
#include "declaration/model/dd.h"
#include "declaration/model/declcopy.h"
#include "declaration/model/dm.h"
#include "declaration/model/invtemplates.h"
#include "declaration/model/typeconditions.h"
#include "declaration/pickers/gtdscripts.h"
#include "declaration/pickers/scriptstrings.h"
#include "documents/transport/transportdoc.h"
#include "exchange/unload/unloadfiles.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/docnumber.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QHash>
#include <QtCore/QScopeGuard>
#include <QtCore/QSet>
#include <QtCore/QUuid>

#include <algorithm>
#include <optional>

namespace {

// Given by TDocInfoList::Add to documents that come without a kind code.
const QString InvGenDefaultKind = QStringLiteral("10023");

QString InvGenText(TDataSet *table, const char *name)
{
    return TransportText(table, QLatin1String(name));
}

// A date of a field; null for none or an unreadable one.
QDate InvGenDate(TDataSet *table, const char *name)
{
    // A table can be empty and still have a current record, the one being inserted; its date is
    // read, while an empty table at rest gives none.
    if (!table || !table->Active() || (table->IsEmpty() && table->State() != dsInsert))
        return {};
    const QDate d = TransportFieldDate(table->FindField(QLatin1String(name)));
    // Years up to 1899 count as no date, which covers the zero date 30.12.1899.
    return d.isValid() && d.year() > 1899 ? d : QDate();
}

int InvGenNumber(const QString &text, int otherwise)
{
    // "12" and " 12 " give 12; an empty text or "12a" gives `otherwise`.
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : otherwise;
}

QString InvGenNewId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void InvGenSet(TDataSet *table, const char *name, const QVariant &value)
{
    // A column the table lacks is skipped without an error.
    TField *f = table->FindField(QLatin1String(name));
    if (f)
        SetFieldValueOrClear(f, value);
}

QString InvGenNd()
{
    return InvGenText(dm->Decl, "ND");
}

// The declaration's rows of a table, in the order of `order` (a column).
std::unique_ptr<TcdsQuery> InvGenDeclRows(TcdsTable *table, const QString &order)
{
    return InventoryQuery(table, QStringLiteral("SELECT * FROM %0 WHERE %1 = :ND ORDER BY %2"),
                          {QStringLiteral("ND"), order}, {{QStringLiteral("ND"), InvGenNd()}});
}

// The registration number of the declaration with a two-digit year.
QString InvGenDeclNumber()
{
    return ReformatDocNumberYear(GetDeclarationNumber(), 2);
}

// The documents a keyword finds; `line` is the row being inserted.
void InvGenFindDocuments(const QString &keyword, TDataSet *line, int sheets, TDocInfoList &docs)
{
    // The keyword is tested by the marks it contains and the first match wins, so the order of the
    // branches is part of the result. An unknown keyword adds nothing, and ExpandTemplateLine then
    // returns false. The line's values are read up front, from the row still being inserted.
    TcdsTable *decl = dm->Decl;
    TcdsTable *reg = dm->decl_reg;
    const QString lineKind = InvGenText(line, "G441");
    const QString lineNumber = InvGenText(line, "G442");
    const QString lineId = InvGenText(line, "DOCID");
    const QString lineIdType = InvGenText(line, "DOCIDTYPE");
    // For documents that have no kind or identifier of their own: they take the template line's,
    // and leave the name empty so that the line's text is used.
    const auto add = [&](const QString &number, const QDate &date, int pages) {
        docs.Add({number, date, lineKind, pages, lineId, lineIdType, QString()});
    };
    const auto has = [&keyword](const char *text) { return keyword.contains(QString::fromUtf8(text)); };
    const QDate g542 = InvGenDate(decl, "G542");

    if (has("Г44_")) {
        // What follows the four characters of the mark is the mask: "Г44_02" asks the script about
        // "02" for each kind code met.
        const QString mask = keyword.mid(keyword.indexOf(QString::fromUtf8("Г44_")) + 4);
        const auto rows = InvGenDeclRows(dm->Decl_G44, QStringLiteral("UNIQ"));
        QHash<QString, bool> accepted; // the script asked once a kind code
        for (rows->First(); !rows->Eof(); rows->Next()) {
            const QString kind = InvGenText(rows.get(), "G441");
            auto it = accepted.find(kind);
            if (it == accepted.end())
                it = accepted.insert(kind, ScriptCheckMask(mask, kind));
            if (!*it)
                continue;
            // These rows bring their own kind, identifiers and name, so nothing of the template
            // line's is used except its sheet count, with 1 in place of 0.
            docs.Add({InvGenText(rows.get(), "G442"), InvGenDate(rows.get(), "G443"), kind,
                      sheets ? sheets : 1, InvGenText(rows.get(), "DOCID"),
                      InvGenText(rows.get(), "DOCIDTYPE"), InvGenText(rows.get(), "G444")});
        }
    } else if (has("Г50_")) {
        // the carrier's documents are not listed
    } else if (has("ПАСПОРТ_СДЕЛКИ")) {
        // The table belongs to the second data module, and either of them may be absent; the
        // keyword then finds nothing.
        if (dd && dd->PASP) {
            const auto rows = InvGenDeclRows(dd->PASP, QStringLiteral("ND"));
            for (rows->First(); !rows->Eof(); rows->Next())
                add(InvGenText(rows.get(), "PASP"), QDate(), sheets);
        }
    } else if (has("ДКД/МДП")) {
        // Of these rows only those with NGR 53 are taken.
        const auto rows = InvGenDeclRows(dm->Decl_dkd, QStringLiteral("UNIQ"));
        for (rows->First(); !rows->Eof(); rows->Next())
            if (InvGenText(rows.get(), "NGR").trimmed() == u"53")
                add(InvGenText(rows.get(), "G531"), InvGenDate(rows.get(), "G532D"), 1);
    } else if (has("ДТС")) {
        // only a declaration that has its customs value declaration lists one
        if (dm->dts && dm->dts->Active() && !dm->dts->IsEmpty())
            add(InvGenDeclNumber(), InvGenDate(dm->dts, "D10B2"),
                InvGenNumber(InvGenText(dm->dts, "D10A"), 0) + 2);
    } else if (has("ГТД") && !has("_ГТД")) {
        // Reached for a keyword with "ГТД" but not "_ГТД". The sheets come from G032, or 1 when it
        // holds no number.
        add(InvGenDeclNumber(), g542, InvGenNumber(InvGenText(decl, "G032"), 1));
    } else if (has("ГРАФА7")) {
        add(InvGenText(decl, "G07"), g542, 1);
    } else if (has("ДОГОВОР_БРОКЕРА")) {
        // The registration table is preferred for the date if it has the column; otherwise the
        // declaration's own is read.
        const QDate date = reg && reg->FindField(QStringLiteral("G5411D")) ? InvGenDate(reg, "G5411D")
                                                                           : InvGenDate(decl, "G5411D");
        add(InvGenText(reg, "G5411"), date, sheets);
    } else if (has("ЛИЦЕНЗИЯ_БРОКЕРА")) {
        add(InvGenText(decl, "G541"), InvGenDate(reg, "G541D"), sheets);
    } else if (has("Г52")) {
        if (IsDeclTypeCond7())
            add(InvGenText(decl, "G52NAME"), InvGenDate(decl, "G52DATE"), 1);
    } else if (has("ДОКУМЕНТ_ДЕКЛАРАНТА")) {
        add(InvGenText(decl, "G5444"), InvGenDate(decl, "G5445"), sheets);
    } else if (has("ПАСПОРТ_ДЕКЛАРАНТА")) {
        // The two parts are joined with a space even when one is empty.
        add(InvGenText(reg, "G54521") + u' ' + InvGenText(decl, "G5452"), InvGenDate(decl, "G5453"), sheets);
    } else if (has("ПАСПОРТ_ВОДИТЕЛЯ")) {
        if (IsDeclTypeCond7())
            add(InvGenText(decl, "G541prn"), InvGenDate(decl, "G026D"), sheets);
    } else if (has("ПРЕД_ДОКУМЕНТЫ")) {
        const auto rows = InvGenDeclRows(dm->Decl_g40, QStringLiteral("UNIQ"));
        for (rows->First(); !rows->Eof(); rows->Next()) {
            const QDate date = InvGenDate(rows.get(), "G40_2");
            docs.Add({MakeDocNumber(InvGenText(rows.get(), "G40_1"), InvGenText(rows.get(), "G40_3"), date),
                      date, lineKind, 1, InvGenText(rows.get(), "DOCID"), InvGenText(rows.get(), "DOCIDTYPE"),
                      QString()});
        }
    } else if (has("БЛАНК_")) {
        // "БЛАНК_ТД1" takes the first row alone, "БЛАНК_ТД2" the rows after it, and any other
        // "БЛАНК_" keyword takes them all; "_ДАТАГР54" in the keyword adds the date from G542.
        const bool first = has("БЛАНК_ТД1"), others = has("БЛАНК_ТД2");
        const QDate date = has("_ДАТАГР54") ? g542 : QDate();
        const auto rows = InvGenDeclRows(dm->Doblist, QStringLiteral("G32"));
        QSet<QString> seen;
        int index = 0;
        // The index advances for skipped rows too, so "first" means the first row by G32 even if
        // its blank number is empty.
        for (rows->First(); !rows->Eof(); rows->Next(), ++index) {
            if ((first && index > 0) || (others && index == 0))
                continue;
            const QString blank = InvGenText(rows.get(), "NBLANK").trimmed();
            // A blank number repeated on several rows is listed once.
            if (blank.isEmpty() || seen.contains(blank))
                continue;
            seen.insert(blank);
            docs.Add({blank, date, lineKind, 1, QString(), QString(), QString()});
        }
    } else if (has("ПЛАТ_ПОРУЧ_Б")) {
        // One document for each different pair of number and date; rows without a number are left
        // out by the query.
        const auto rows =
            InventoryQuery(dm->Decl_PP,
                           QStringLiteral("SELECT DISTINCT %2, %3 FROM %0 WHERE %1 = :ND AND %2 IS NOT NULL "
                                          "AND %2 <> '' ORDER BY %2, %3"),
                           {QStringLiteral("ND"), QStringLiteral("NUMPDOK"), QStringLiteral("DATPDOK")},
                           {{QStringLiteral("ND"), InvGenNd()}});
        for (rows->First(); !rows->Eof(); rows->Next())
            add(InvGenText(rows.get(), "NUMPDOK"), InvGenDate(rows.get(), "DATPDOK"), 1);
    } else if (has("НОМЕР_ШАССИ")) {
        if (dd && dd->CardTs) {
            const auto rows = InvGenDeclRows(dd->CardTs, QStringLiteral("ND"));
            for (rows->First(); !rows->Eof(); rows->Next())
                add(InvGenText(rows.get(), "SHASSI"), g542, 1);
        }
    } else if (has("ПТС") || has("КАРТ_ТС")) {
        if (dd && dd->CardTs) {
            const auto rows = InvGenDeclRows(dd->CardTs, QStringLiteral("ND"));
            // All the cards make one document whose sheet count is their number: three cards give
            // one line with 3 sheets, and none give no line.
            if (const int cards = rows->RecordCount(); cards > 0)
                add(lineNumber, g542, cards);
        }
    } else if (has("СЕГОДНЯ")) {
        // The line's own number with today's date, and at least one sheet.
        add(lineNumber, QDate::currentDate(), std::max(sheets, 1));
    }
}

// The current row of the table as field name -> text (the scripts' dictionary).
QVariantMap InvGenRowTexts(TDataSet *table)
{
    QVariantMap row;
    for (int i = 0; i < table->FieldCount(); ++i) {
        // Null fields go in as empty texts, so the scripts find a key for each column.
        const TField *f = table->Fields(i);
        row.insert(f->FieldName(), f->IsNull() ? QString() : f->AsString());
    }
    return row;
}

} // namespace

// --- the documents of one expansion --------------------------------------------------------

void TDocInfoList::Add(TDocInfo doc)
{
    // Done before the key is built, so a document without a kind and one with the default kind
    // count as the same.
    if (doc.Kind.isEmpty())
        doc.Kind = InvGenDefaultKind;
    // The separator keeps neighbouring parts apart: "1" and "23" do not make the same key as "12"
    // and "3". Sheets and name are not in the key, so of two documents differing just in those the
    // first stays.
    const QString key =
        QStringList{doc.Number, doc.Date.toString(Qt::ISODate), doc.Kind, doc.DocIdType, doc.DocId}.join(
            QChar(0x1f));
    if (m_keys.contains(key))
        return;
    m_keys.insert(key);
    m_items.append(std::move(doc));
}

// --- queries ---------------------------------------------------------------------------

std::unique_ptr<TcdsQuery> InventoryStatement(TcdsTable *table, const QString &text,
                                              const QStringList &columns,
                                              const QList<QPair<QString, QVariant>> &values)
{
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(table);
    q->ConvertQuotes = false;
    // Table and column names are put into the text, values are bound as parameters. The statement
    // is only prepared here: InventoryQuery opens it for rows, DeleteInventoryRecords executes it.
    q->SetSQLText(TSchemaSqlNames(table).Text(text, columns));
    for (const auto &[name, value] : values)
        q->ParamByName(name)->SetValue(value);
    return q;
}

std::unique_ptr<TcdsQuery> InventoryQuery(TcdsTable *table, const QString &text, const QStringList &columns,
                                          const QList<QPair<QString, QVariant>> &values)
{
    std::unique_ptr<TcdsQuery> q = InventoryStatement(table, text, columns, values);
    q->OpenRows();
    return q;
}

void DeleteInventoryRecords(const QString &nd)
{
    // Rows go before their headers. The open datasets are not refreshed and no transaction is
    // started here; both are left to the caller.
    for (TcdsTable *table : {dm->Opis, dm->opis_h})
        InventoryStatement(table, QStringLiteral("DELETE FROM %0 WHERE %1 = :ND"), {QStringLiteral("ND")},
                           {{QStringLiteral("ND"), nd}})
            ->ExecSQL();
}

// --- the script substitutions -----------------------------------------------------------

TPySubst::TPySubst(int kind)
    : m_subst(GtdCall(QStringLiteral("gtd.templsubst"), QStringLiteral("subst"), {kind}))
{}

QString TPySubst::MakePy(const QString &text) const
{
    const TPyObject answer =
        GtdCallMethod(m_subst, QStringLiteral("gtd.templsubst.subst"), QStringLiteral("makepy"), {text});
    // Anything but a string from the script raises, so a wrong answer never reaches a document's
    // name.
    if (answer.typeName() != u"str")
        throw EGtdAnswerError(QStringLiteral("gtd.templsubst.makepy"), answer.typeName(),
                              QStringLiteral("str"));
    return answer.str();
}

namespace {

// parse_string of gtd.template: a text of makepy filled from the table's current row.
QString InvGenParseString(const QString &converted, TDataSet *table)
{
    // The whole current row is handed over, so the result depends on the values set in it before
    // the call.
    const TPyObject answer = GtdCall(QStringLiteral("gtd.template"), QStringLiteral("parse_string"),
                                     {converted, InvGenRowTexts(table)});
    if (answer.typeName() != u"str")
        throw EGtdAnswerError(QStringLiteral("gtd.template.parse_string"), answer.typeName(),
                              QStringLiteral("str"));
    return answer.str();
}

} // namespace

QString SubstituteTemplateText(const QString &text, TDataSet *table)
{
    // Without Python the text is returned as it stands, placeholders included.
    if (!PythonAvailable())
        return text;
    return InvGenParseString(TPySubst(2).MakePy(text), table);
}

// --- expansion ----------------------------------------------------------------------------

bool ExpandTemplateLine(TcdsTable *rows, const QString &keyword, int &counter, int copies, int sheets)
{
    // The caller must have `rows` in an insert with the template line's values set. On false that
    // insert is still open and the caller cancels it; on true it has been replaced by posted rows,
    // one per document.
    const QString word = keyword.trimmed();
    if (word.isEmpty())
        return false;
    // the copy of the template line
    QList<QPair<TField *, QVariant>> line;
    // Taken now because Cancel below discards the inserted row. Null fields are left out, so in
    // the new rows they keep what Append gives them.
    for (int i = 0; i < rows->FieldCount(); ++i)
        if (TField *f = rows->Fields(i); IsCopyableField(f) && !f->ReadOnly() && !f->IsNull())
            line.append({f, f->AsVariant()});
    TDocInfoList docs;
    InvGenFindDocuments(word, rows, sheets, docs);
    if (docs.IsEmpty())
        return false;
    // the line's name converted once; each row fills it with its own values
    const QString name = InvGenText(rows, "Docs");
    // Also read before Cancel. Without Python it stays empty, and each new row keeps the
    // template's name unchanged.
    const std::optional<QString> converted =
        PythonAvailable() ? std::optional<QString>(TPySubst(2).MakePy(name)) : std::nullopt;
    rows->Cancel();
    for (const TDocInfo &doc : docs.Items()) {
        rows->Append();
        // The template's values go in first and the document's over them; in the other order the
        // copy would wipe out the document's number and kind.
        for (const auto &[field, value] : line)
            field->SetAsVariant(value);
        InvGenSet(rows, "Npp", counter);
        // Each row gets an identifier of its own, since the copied one would be shared by all the
        // rows of the line.
        InvGenSet(rows, "InvLineId", InvGenNewId());
        InvGenSet(rows, "G441", doc.Kind);
        InvGenSet(rows, "G442", doc.Number);
        InvGenSet(rows, "Nums", doc.Sheets);
        InvGenSet(rows, "DOCID", doc.DocId);
        InvGenSet(rows, "DOCIDTYPE", doc.DocIdType);
        // Zero copies and a missing document date do not overwrite the values copied from the
        // template line.
        if (copies > 0)
            InvGenSet(rows, "LKOL", copies);
        if (doc.Date.isValid())
            InvGenSet(rows, "G443", doc.Date);
        // A name of the document's own wins over the template text. That text is filled last,
        // because it may refer to the kind, number and date set just above.
        if (!doc.Name.isEmpty())
            InvGenSet(rows, "Docs", doc.Name);
        else if (converted)
            InvGenSet(rows, "Docs", InvGenParseString(*converted, rows));
        rows->Post();
        // The caller's counter moves on with the rows: entering with 5 and finding three documents
        // writes 5, 6, 7 and leaves 8.
        ++counter;
    }
    return true;
}

void RenumberInventoryBySection(TcdsTable *rows)
{
    if (!rows->Active() || rows->IsEmpty())
        return;
    // The walk moves the table's cursor, so bound controls are held still; the guard releases them
    // on an exception too.
    rows->DisableControls();
    const auto enable = qScopeGuard([rows] { rows->EnableControls(); });
    rows->BeginBatchPost();
    // Drops the whole batch if a row fails; dismissed once the loop is through, so that the batch
    // is ended instead.
    auto cancel = qScopeGuard([rows] { rows->CancelBatchPost(); });
    int number = 0, section = -1;
    for (rows->First(); !rows->Eof(); rows->Next()) {
        const int typ = InvGenNumber(InvGenText(rows, "typ"), 0);
        // The number restarts when typ changes, so it relies on the rows of a section standing
        // together: typ 1, 1, 2, 2, 2 gives 1, 2, 1, 2, 3. A blank typ counts as 0.
        number = typ == section ? number + 1 : 1;
        section = typ;
        // Rows already numbered correctly are not edited, so a second run writes nothing.
        if (InvGenNumber(InvGenText(rows, "Npp"), 0) == number)
            continue;
        rows->Edit();
        InvGenSet(rows, "Npp", number);
        rows->Post();
    }
    cancel.dismiss();
    rows->EndBatchPost();
}

// --- the inventory ----------------------------------------------------------------------------

bool RepairInventoryRows()
{
    if (!dm || !dm->Opis)
        return false;
    const QString nd = InvGenNd();
    if (nd.isEmpty())
        return false;
    // The repair walks a separate subset of the declaration's rows, so the cursor of the main
    // table does not move.
    std::unique_ptr<TcdsTable> copy = dm->Opis->CreateSubset(QStringLiteral("ND"), TVarRecArray{QVariant(nd)},
                                                             false, false, -1, false, true);
    if (!copy)
        return false;
    bool fromEdit = false;
    for (copy->First(); !copy->Eof(); copy->Next()) {
        const bool noList = InvGenText(copy.get(), "TLIST").trimmed().isEmpty();
        const bool noId = InvGenText(copy.get(), "InvLineId").trimmed().isEmpty();
        if (!noList && !noId)
            continue;
        copy->Edit();
        // A row without an inventory number is put into inventory "1", the number EnsureInventory
        // gives to the first header it makes.
        if (noList)
            InvGenSet(copy.get(), "TLIST", QStringLiteral("1"));
        if (noId)
            InvGenSet(copy.get(), "InvLineId", InvGenNewId());
        // Read before Post, which ends the edit state.
        fromEdit = copy->State() == dsEdit;
        copy->Post();
    }
    // The changes were made through the subset, so the open main table has to be read again to
    // show them.
    if (fromEdit && dm->Opis->Active())
        dm->Opis->RefreshTable(true);
    return fromEdit;
}

bool InventoryIsEmpty()
{
    // No data module or no current declaration counts as an empty inventory.
    if (!dm || !dm->Opis || InvGenNd().isEmpty())
        return true;
    const auto q = InventoryQuery(dm->Opis, QStringLiteral("SELECT COUNT(*) FROM %0 WHERE %1 = :ND"),
                                  {QStringLiteral("ND")}, {{QStringLiteral("ND"), InvGenNd()}});
    return q->IsEmpty() || q->Fields(0)->AsInteger() == 0;
}

// True means the inventory has rows to show, found or generated. False means the user declined, or
// that `addNew` just added a header, whose rows are not made in this call.
bool EnsureInventory(bool silent, bool addNew, bool regenerate, bool chooseTemplate)
{
    TcdsTable *headers = dm->opis_h;
    TcdsTable *rows = dm->Opis;
    if (!headers->Active())
        headers->Open();
    std::optional<QVariant> mark;
    // The current header is remembered before First moves away, so that a regeneration returns to
    // it.
    if (!headers->IsEmpty() && regenerate)
        mark = headers->GetKeyValues();
    headers->First();
    const QString nd = InvGenNd();
    // Without a header one is created and the work goes on to the rows; `addNew` then adds no
    // second one.
    if (headers->IsEmpty()) {
        CreateOpisHeader(nd, QStringLiteral("1"), GetDeclCalcDate());
    } else if (addNew) {
        // The new header starts as a copy of the first one, then gets its own key, number and
        // date. Its number follows the last header: after "3" comes "4", and after a text that is
        // no number, "1".
        const TFieldLines first = GetFieldValues(headers);
        headers->Last();
        const int last = InvGenNumber(InvGenText(headers, "TLIST"), 0);
        headers->Append();
        SetFieldValues(headers, first.lines, true);
        InvGenSet(headers, "ND", nd);
        InvGenSet(headers, "TLIST", QString::number(last + 1));
        InvGenSet(headers, "DLIST", QDate::currentDate());
        headers->Post();
        return false;
    }
    if (!regenerate)
        RepairInventoryRows();
    if (!rows->Active())
        rows->Open();
    // Existing rows are enough. This comes before the check for a blocked declaration, so such a
    // declaration can still show the inventory it has.
    if (!regenerate && !rows->IsEmpty())
        return true;
    if (dm->IsDeclBlocked())
        throw EZRNError(QStringLiteral("Невозможно создать Опись: декларация заблокирована."));
    if (!silent && !AskYesNo(QStringLiteral("Опись по данной ДТ не найдена. Сделать новую?")))
        return false;
    // The template chosen earlier is used, or the marked one if there is none; with
    // `chooseTemplate` the user decides, and declining ends the call.
    QString name = ChosenTemplateName();
    if (chooseTemplate) {
        if (!ChooseInventoryTemplate(name))
            return false;
    } else if (name.isEmpty()) {
        name = MarkedTemplateName();
    }
    if (!TemplateExists(InvTemplateUserEx, name))
        throw EZRNError(QStringLiteral("Внимание! Не найден шаблон описи!"));
    const auto lines = InventoryQuery(
        dd->opis_d, QStringLiteral("SELECT * FROM %0 WHERE %1 = :EX AND %2 = :NAME ORDER BY %3, %4"),
        {QStringLiteral("Ex"), QStringLiteral("Name"), QStringLiteral("LRazdel"), QStringLiteral("LRec")},
        {{QStringLiteral("EX"), InvTemplateUserEx}, {QStringLiteral("NAME"), name}});

    const bool wasLoading = dm->Copying();
    // The flag is switched several times below; the guard restores the value at entry on every way
    // out.
    const auto loaded = qScopeGuard([wasLoading] { dm->SetCopying(wasLoading); });
    dm->SetCopying(true);
    if (mark)
        headers->LocateKey(*mark);
    // New rows are numbered on from those present; regenerating does not delete the old ones in
    // this function.
    int counter = rows->RecordCount() + 1;
    for (lines->First(); !lines->Eof(); lines->Next()) {
        TcdsQuery *l = lines.get();
        // Copying is off for Append and STATUS and on again while the template's values go in; the
        // two have to stay on their sides of the switch.
        dm->SetCopying(false);
        rows->BeginBatchPost();
        // A batch covers one template line with all the rows its keyword expands to. An exception
        // that leaves the loop cancels the open row and that batch.
        auto cancelBatch = qScopeGuard([rows] {
            CancelIfEditing(rows);
            rows->CancelBatchPost();
        });
        rows->Append();
        InvGenSet(rows, "STATUS", 2);
        dm->SetCopying(true);
        InvGenSet(rows, "typ", InvGenNumber(InvGenText(l, "LRazdel"), 1));
        InvGenSet(rows, "Npp", counter);
        // Pairs of target and source column; they differ for Docs, which comes from G444. An empty
        // source clears the target, including anything Append put there.
        const std::pair<const char *, const char *> copied[] = {
            {"G441", "G441"},   {"Docs", "G444"},          {"G442", "G442"},         {"G443", "G443"},
            {"G40", "G40"},     {"LPRIM", "LPRIM"},        {"LSTATDOC", "LSTATDOC"}, {"LFRMPRED", "LFRMPRED"},
            {"DOCID", "DOCID"}, {"DOCIDTYPE", "DOCIDTYPE"}};
        for (const auto &[to, from] : copied) {
            const TField *f = l->FindField(QLatin1String(from));
            InvGenSet(rows, to, f && !f->IsNull() ? f->AsVariant() : QVariant());
        }
        const int nums = InvGenNumber(InvGenText(l, "Nums"), 0);
        const int copies = InvGenNumber(InvGenText(l, "LKOL"), 0);
        if (nums > 0)
            InvGenSet(rows, "Nums", nums);
        if (copies > 0)
            InvGenSet(rows, "LKOL", copies);
        const QString keyword = InvGenText(l, "SHABLON");
        // A line without a keyword becomes one row as it stands; with a keyword the row serves as
        // the pattern for ExpandTemplateLine.
        if (keyword.trimmed().isEmpty()) {
            rows->Post();
            ++counter;
        } else {
            try {
                // A keyword that finds no documents leaves no row, and the counter stays where it
                // was.
                if (!ExpandTemplateLine(rows, keyword, counter, copies, nums))
                    rows->Cancel();
            } catch (const std::exception &) {
                // A line that fails is reported by its keyword and the loop carries on with the
                // next one.
                CancelIfEditing(rows);
                ShowWarningMsg(QStringLiteral("Внимание! Ошибка в данных шаблона \"%1\"").arg(keyword));
            }
        }
        cancelBatch.dismiss();
        rows->EndBatchPost();
    }
    // The counter ran through the sections without a break; here each section is numbered from 1,
    // so 1, 2, 3 for typ 1, 1, 2 becomes 1, 2, 1.
    RenumberInventoryBySection(rows);
    dm->SetCopying(false);
    // If the template gave nothing, one new row is posted so that the inventory is not left empty.
    if (rows->IsEmpty()) {
        rows->Append();
        rows->Post();
    }
    rows->First();
    return true;
}
