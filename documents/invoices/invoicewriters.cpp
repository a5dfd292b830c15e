// SPDX-License-Identifier: GPL-3.0-or-later
// The records an invoice row writes for its goods item: packages,
// characteristics with serial numbers and group names, intellectual
// property, box 44 and box 40 documents, containers and delivery terms.
#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/goodsrules.h"
#include "declaration/model/outtypes.h"
#include "declaration/model/typeconditions.h"
#include "documents/invoices/invoicejob.h"
#include "documents/invoices/invoiceprops.h"
#include "framework/util/docnumber.h"
#include "framework/util/strutils.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

#include <QtCore/QScopeGuard>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>

namespace {

// Writes the records that hang on one invoice row, taking the current row of dm->ODoc_d and a
// goods item number and appending to one client table for each kind of record. The write methods
// do not move the row cursor, so the caller must already stand on the row. writeCharacteristics
// hands the group name to appendGroupName and numbers its records with the shared m_uniq. Delivery
// terms go in two stages: noteDeliveryTerms gathers them row by row, and finishDeliveryTerms, run
// after the last row, settles whether they belong to the header or to the items.
const QString s_invoiceMixedTerms = QStringLiteral("XXX");

// The characteristics copied from the row: row field, characteristics field.
const char *const s_invoiceTovgCopies[][2] = {
    {"G317IZG", "G31_11"},
    {"IZG_INN", "G31_11INN"},
    {"IZG_KPP", "G31_11KPP"},
    {"IZG_OKATO", "G31_11OKATO"},
    {"G317TVZ", "G31_12"},
    {"G31_14", "G31_14"},
    {"G31_15_MOD", "G31_15_MOD"},
    {"G31_15", "G31_15"},
    {"G31_AW", "G31_AW"},
    {"G31_16", "G31_16"},
    {"G31_17", "G31_17"},
    {"G31_18", "G31_18"},
    {"G31_19", "G31_19"},
    {"G31_20", "G31_20"},
    {"G31_201", "G31_201"},
    {"G31_202", "G31_202"},
    {"G31_203", "G31_203"},
    {"G31_201C", "G31_201C"},
    {"G31_202C", "G31_202C"},
    {"G31_203C", "G31_203C"},
    {"G31_12_NAME", "G31_12NAME"},
    {"ARTICLE_ID", "ARTICLE_ID"},
    {"INFODESCR", "InfoDescr"},
    {"SORTIMENT", "SORTIMENT"},
    {"KIND", "KIND"},
    {"SORTNAME", "SortName"},
    {"LCODE_ALL", "LCODE_ALL"},
    {"WCODE_ALL", "WCODE_ALL"},
    {"HCODE_ALL", "HCODE_ALL"},
    {"LCODE_DEV", "LCODE_DEV"},
    {"WCODE_DEV", "WCODE_DEV"},
    {"HCODE_DEV", "HCODE_DEV"},
    {"MINRANGESIZE", "MINRANGESIZE"},
    {"MINRANGECODE", "MINRANGECODE"},
    {"MAXRANGESIZE", "MAXRANGESIZE"},
    {"MAXRANGECODE", "MAXRANGECODE"},
    {"MINRANGESIZE2", "MINRANGESIZE2"},
    {"MINRANGECODE2", "MINRANGECODE2"},
    {"MAXRANGESIZE2", "MAXRANGESIZE2"},
    {"MAXRANGECODE2", "MAXRANGECODE2"},
    {"CODE_CONT", "CODE_CONT"},
    {"CODE_FACT", "CODE_FACT"},
    {"LSIZE_ALL", "LSIZE_ALL"},
    {"WSIZE_ALL", "WSIZE_ALL"},
    {"HSIZE_ALL", "HSIZE_ALL"},
    {"LSIZE_DEV", "LSIZE_DEV"},
    {"WSIZE_DEV", "WSIZE_DEV"},
    {"HSIZE_DEV", "HSIZE_DEV"},
    {"QTY_CONT", "QTY_CONT"},
    {"QTY_FACT", "QTY_FACT"},
};

// A row has characteristics when one of these is filled.
const char *const s_invoiceTovgMarks[] = {"G317TVZ",    "G317IZG", "G31_14", "G31_15",
                                          "G31_15_MOD", "G31_16",  "G31_17", "G31_20"};

// The pair is replaced before the single characters, so that a Windows line end gives one space
// and not two: "a\r\nb" becomes "a b", and so does "a\nb".
QString InvoiceOneLine(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(u'\n', u' ').replace(u'\r', u' ');
    return text;
}

} // namespace

// Passes three sets of row fields to AddPackageRow, told apart by the number before g32 (0, 1 and
// 3). Nothing is tested here, so the calls are made for blank fields too.
void TInvoiceImportJob::writePackages(int g32)
{
    TDataSet *row = dm->ODoc_d;
    TcdsTable *pk = m_pk.get();
    dd->AddPackageRow(pk, m_nd, false, number(row, "G311"), QString(), text(row, "G313"), 0, g32);
    dd->AddPackageRow(pk, m_nd, false, number(row, "G314"), QString(), text(row, "G314_Typ"), 1, g32);
    dd->AddPackageRow(pk, m_nd, false, number(row, "G31_22"), text(row, "G31_23"), text(row, "G31_24"), 3,
                      g32);
}

// Writes up to three kinds of record for the row: the characteristics, a serial number and the
// group name. The first two carry the same G32, G32G and UNIQ, which ties the serial number to its
// characteristics, so m_uniq must not change before the end of the method.
void TInvoiceImportJob::writeCharacteristics(int g32, int group)
{
    TDataSet *row = dm->ODoc_d;
    bool written = false;
    bool marked = false;
    // One filled mark is enough. The marks are fewer than the copied fields: a row with only
    // G31_18 filled gets no record, although G31_18 is copied when a record is made.
    for (const char *name : s_invoiceTovgMarks)
        marked = marked || !text(row, name).isEmpty();
    if (marked) {
        if (logging())
            log(QStringLiteral("Append TOVG, G32: %1, G32G: %2").arg(g32).arg(group));
        dm->PushChangeLock(true);
        // The guard pairs the push with a pop even when one of the sets or the Post below throws.
        const auto unlock = qScopeGuard([] { dm->PopChangeLock(); });
        TcdsTable *tovg = m_tovg.get();
        tovg->Append();
        set(tovg, "ND", m_nd);
        set(tovg, "G32", g32);
        set(tovg, "G32G", group);
        set(tovg, "UNIQ", m_uniq);
        // The field pairs are looked up by name for the first such row only and kept as pointers
        // for the rest of the job, so both tables have to keep their field objects until it ends.
        // A pair is left out when either table lacks its field.
        if (!m_tovgCopiesKnown) {
            for (const auto &pair : s_invoiceTovgCopies)
                if (TField *from = field(row, pair[0]))
                    if (TField *to = field(tovg, pair[1]))
                        m_tovgCopies.append(qMakePair(from, to));
            m_tovgCopiesKnown = true;
        } else {
            field(row, s_invoiceTovgCopies[0][0]); // the row of the step again, as every look-up does
        }
        // A null source is passed over, so its target keeps what Append gave it.
        for (const auto &[from, to] : std::as_const(m_tovgCopies))
            if (!from->IsNull())
                SetFieldValueOrClear(to, from->AsVariant());
        if (m_props->cbG42->isChecked())
            setFigure(tovg, "G42", number(row, "G42"), true);
        // Quantity, unit code and unit name are written together or not at all. A quantity of 0
        // leaves all three untouched, as does a KOLVO setting that forbids filling.
        if (number(row, "G315A") > 0 &&
            IsFieldAutoFill(GetDatasetSettingsType(dm->TOVG), MakeTovgFieldKey(QStringLiteral("KOLVO")))) {
            set(tovg, "KOLVO", number(row, "G315A"));
            set(tovg, "CODE_EDI", text(row, "G41A"));
            set(tovg, "NAME_EDI", text(row, "G315"));
        }
        tovg->Post();
        if (logging())
            log(QStringLiteral("G32G: %1").arg(group));
        written = true;
    }
    if (const QString sn = text(row, "SN"); !sn.isEmpty()) {
        TcdsTable *serials = m_tovgSn.get();
        // A serial number that cannot be stored does not stop the import. Cancel takes the table
        // out of its edit state, so that the next row can append again, and the group name below
        // is still written.
        try {
            serials->Append();
            set(serials, "ND", m_nd);
            set(serials, "G32", g32);
            set(serials, "G32G", group);
            set(serials, "UNIQ", m_uniq);
            set(serials, "UNIQSN", 1);
            set(serials, "SN", sn);
            serials->Post();
        } catch (const std::exception &) {
            if (IsEditState(serials->State()))
                serials->Cancel();
        }
    }
    if (const QString name = text(row, "G312"); !name.isEmpty()) {
        appendGroupName(g32, group, name);
        written = true;
    }
    // The number moves on at most once for a row, after both the characteristics and the group
    // name have had their turn.
    if (written)
        ++m_uniq;
}

// The group name into the description texts of the goods item's group, in
// records of 250 characters; a further name of the same group only when the
// names are to be joined, after the separator.
void TInvoiceImportJob::appendGroupName(int g32, int group, const QString &name)
{
    TcdsTable *texts = m_texts.get();
    // The key values stand in the order item, then group, and must match the index m_texts is
    // using. The first name of a group is stored whatever the check box says, since nothing is
    // found yet.
    const bool found = texts->FindKey({g32, group});
    if (found && !m_props->cbDescription->isChecked())
        return;
    // The separator opens a further name and never the first. With "; " as separator, "Bolts" and
    // then "Nuts" are stored as "Bolts" and "; Nuts", in records of their own.
    const QString line = (found ? m_props->DelimEdit->text() : QString()) + InvoiceOneLine(name);
    // A line of 600 characters gives three records of 250, 250 and 100. They are joined by nothing
    // but their order, so they must be appended from the start of the line to its end.
    for (qsizetype at = 0; at < line.size(); at += 250) {
        texts->Append();
        set(texts, "ND", m_nd);
        set(texts, "G32", g32);
        set(texts, "NGR", QStringLiteral("31"));
        set(texts, "TYP_NGR", QStringLiteral("G1"));
        set(texts, "G32G", group);
        set(texts, "TEXT1", line.mid(at, 250));
        texts->Post();
    }
}

// Stores the property record and then brings the sign G332 of the goods item into line with it.
// dm->Doblist is not positioned here, so it must already stand on item g32.
void TInvoiceImportJob::writeIntellectualProperty(int g32)
{
    TDataSet *row = dm->ODoc_d;
    if (g32 == 0 || text(row, "IPONUM").isEmpty())
        return;
    TcdsTable *ipo = m_ipo.get();
    // A failed record is cancelled and the method goes on, so the sign of the goods item is set
    // all the same.
    try {
        ipo->Append();
        set(ipo, "ND", m_nd);
        set(ipo, "G32", g32);
        set(ipo, "TRADEMARK", text(row, "G317TVZ"));
        set(ipo, "IPOMode", text(row, "IPOMODE"));
        set(ipo, "IPOCC", text(row, "IPOCC"));
        set(ipo, "IPONum", text(row, "IPONUM"));
        set(ipo, "SIGN", text(row, "IPOFLAG"));
        ipo->Post();
    } catch (const std::exception &) {
        if (IsEditState(ipo->State()))
            ipo->Cancel();
    }
    QString sign = text(row, "IPOFLAG");
    // An empty flag is replaced by a sign that depends on the calculation date. The replacement
    // goes only to the goods item; the record above keeps the flag as the row has it.
    if (sign.isEmpty())
        sign = IsCalcDateFrom(QDate(2025, 4, 1)) ? QStringLiteral("W") : QStringLiteral("И");
    TcdsTable *goods = dm->Doblist;
    // The comparison keeps the goods item out of edit state when the sign is already right. A
    // change is left unposted for the caller.
    if (text(goods, "G332") != sign) {
        if (!IsEditState(goods->State()))
            goods->Edit();
        set(goods, "G332", sign);
    }
}

// Every box 44 document of this class's writers passes here, so the rule that a document without a
// number is not written stands in one place. AddG44Document takes `to` before `from`, the reverse
// of this parameter order.
void TInvoiceImportJob::addG44(int g32, const QString &code, const QString &number, const QDate &date,
                               const QString &name, const QString &issuer, const QDate &from, const QDate &to)
{
    if (number.isEmpty())
        return;
    dd->AddG44Document(g32, number, date, code, false, to, from, name, issuer, m_g44.get());
}

void TInvoiceImportJob::writeDocuments(int g32, bool withContract)
{
    TDataSet *row = dm->ODoc_d;
    TDataSet *header = dm->ODoc;
    TfmInvoiceProps &p = *m_props;
    // A code typed in the import form wins over the fixed one: with kod41 blank the invoice gets
    // 04021, otherwise the text of kod41.
    const auto codeOr = [](const QString &code, const char *fallback) {
        return code.isEmpty() ? QString::fromLatin1(fallback) : code;
    };
    // the contract, for a new goods item
    if (withContract && !text(header, "G444").isEmpty())
        addG44(g32, QStringLiteral("03011"), text(header, "G444"), date(header, "G444D"), QString(),
               QString(), {}, {});
    // the invoice
    const QString invoiceCode = codeOr(p.kod41->text(), "04021");
    // Number and date come from the same place, either both from the row or both from the header,
    // so a row's own invoice is never paired with the header's date.
    if (!text(row, "G4441").isEmpty())
        addG44(g32, invoiceCode, text(row, "G4441"), date(row, "G4441D"), QString(), QString(), {}, {});
    else
        addG44(g32, invoiceCode, text(header, "Num"), date(header, "Dat"), QString(), QString(), {}, {});
    // the certificate
    if (!text(row, "G4460").isEmpty()) {
        // Three sources in falling order: the code of the row, the code of the form, then 01191.
        QString code = text(row, "G441");
        if (code.isEmpty())
            code = codeOr(p.kod60->text(), "01191");
        addG44(g32, code, text(row, "G4460"), date(row, "G4460D"), text(row, "G444"), text(row, "G445"),
               date(row, "G446"), date(row, "G447"));
    }
    // the transport document
    if (!text(row, "G4420").isEmpty())
        addG44(g32, codeOr(p.kod20->text(), "02015"), text(row, "G4420"), date(row, "G4420D"), QString(),
               QString(), {}, {});
    // document No. 1: box 40 or box 44
    if (!text(row, "G441_1").isEmpty()) {
        // With the box checked, document No. 1 goes to box 40 instead of box 44, never to both.
        // Its number is taken apart there into customs code, date and tail, and a number without a
        // valid date leaves G40_2 null.
        if (p.cbLoadDocToG40->isChecked()) {
            const QString number = text(row, "G442_1");
            if (!number.isEmpty()) {
                TcdsTable *g40 = m_g40.get();
                g40->Append();
                set(g40, "ND", m_nd);
                set(g40, "G32", g32);
                set(g40, "G40_DOCTYP", text(row, "G441_1"));
                set(g40, "G40_NAIM", text(row, "G444_1"));
                set(g40, "G40_1", DocNumberCustomsCode(number));
                const QDate d = DocNumberDate(number);
                set(g40, "G40_2", d.isValid() ? QVariant(QDateToDateTime(d)) : QVariant());
                set(g40, "G40_3", DocNumberTail(number, false));
                if (const TField *f = field(row, "G40_G32"); f && !f->IsNull())
                    set(g40, "G40_4", f->AsInteger());
                g40->Post();
            }
        } else {
            addG44(g32, text(row, "G441_1"), text(row, "G442_1"), date(row, "G443_1"), text(row, "G444_1"),
                   QString(), date(row, "G446_1"), date(row, "G447_1"));
        }
    }
    // document No. 2
    if (!text(row, "G441_2").isEmpty())
        addG44(g32, text(row, "G441_2"), text(row, "G442_2"), date(row, "G443_2"), text(row, "G444_2"),
               QString(), date(row, "G446_2"), date(row, "G447_2"));
}

void TInvoiceImportJob::writeContainers(int g32)
{
    TDataSet *row = dm->ODoc_d;
    const QString all = text(row, "G3161").trimmed();
    if (all.isEmpty())
        return;
    QStringList numbers;
    SplitToStringsAny(all, QStringLiteral(",;"), numbers);
    TcdsTable *containers = m_containers.get();
    // Locate also sees the records posted by earlier turns of the loop, so "AAA, BBB;AAA" gives
    // two records, AAA and BBB. The item number is part of the search: the same container is
    // written again for another goods item.
    for (QString number : std::as_const(numbers)) {
        number = number.trimmed();
        if (number.isEmpty() || containers->Locate(QStringLiteral("G32;TEXT1"), QVariantList{g32, number}))
            continue;
        containers->Append();
        set(containers, "ND", m_nd);
        set(containers, "G32", g32);
        set(containers, "NGR", QStringLiteral("31"));
        set(containers, "TYP_NGR", QStringLiteral("03"));
        set(containers, "TEXT1", number);
        set(containers, "IND_TEXT", text(row, "G3161_CODE").trimmed());
        set(containers, "TYP_IZM", text(row, "G3161_typ"));
        containers->Post();
    }
}

void TInvoiceImportJob::noteDeliveryTerms(int g32)
{
    TDataSet *row = dm->ODoc_d;
    const QString code = text(row, "G202");
    const QString place = text(row, "G2021");
    // This comparison comes before the test for empty terms, so a row without terms also counts as
    // different from rows that have them. Both members must hold the expected terms before the
    // first call. Once they hold the mixed mark, ordinary terms no longer match and the mark
    // stays.
    if (code != m_termCode || place != m_termPlace)
        m_termCode = m_termPlace = s_invoiceMixedTerms;
    if (code.isEmpty() && place.isEmpty())
        return;
    // The list holds indexes into m_terms for this goods item alone, so a repeated pair is found
    // without searching the other items, and equal terms of two items are both kept.
    QList<qsizetype> &ofItem = m_termsOf[g32];
    for (const qsizetype i : std::as_const(ofItem))
        if (m_terms[i].code == code && m_terms[i].place == place)
            return;
    // The size is read before the append, which makes it the index of the entry added next.
    ofItem.append(m_terms.size());
    m_terms.append({g32, code, place});
}

// The terms of all rows alike go into the declaration's header; different
// ones stay with each goods item.
void TInvoiceImportJob::finishDeliveryTerms()
{
    TcdsTable *decl = dm->Decl;
    const TVarRecArray key{TVarRec(m_nd), TVarRec(QStringLiteral("31")), TVarRec(QStringLiteral("05"))};
    // All rows agreed. Each header field is written only when it is filled, allowed and different,
    // so that an unchanged declaration is not put into edit state; a change stays unposted.
    if (m_termCode != s_invoiceMixedTerms) {
        if (!m_termCode.isEmpty() && mayFill("ctG202") && text(decl, "G202") != m_termCode) {
            if (!IsEditState(decl->State()))
                decl->Edit();
            set(decl, "G202", m_termCode);
        }
        if (!m_termPlace.isEmpty() && mayFill("ctG2021") && text(decl, "G2021") != m_termPlace) {
            if (!IsEditState(decl->State()))
                decl->Edit();
            set(decl, "G2021", m_termPlace);
        }
        // With common terms in the header, the records of the single goods items would say the
        // same twice, so they are removed. When no row had terms, they are left alone.
        if (!(m_termCode + m_termPlace).isEmpty())
            dm->DCLDINFO->DeleteWhere(QStringLiteral("ND;NGR;TYP_NGR"), key, false);
        m_terms.clear();
        m_termsOf.clear();
        return;
    }
    if (!m_terms.isEmpty()) {
        std::unique_ptr<TcdsTable> terms =
            dm->DCLDINFO->CreateSubset(QStringLiteral("ND;NGR;TYP_NGR"), key, false, false, -1, false, true);
        LeaveNumberToDatabase(terms.get());
        terms->BeginBatchPost();
        const auto put = [&terms](const char *name, const QVariant &value) {
            terms->FieldByName(QLatin1String(name))->SetAsVariant(value);
        };
        for (const TTerms &t : std::as_const(m_terms)) {
            terms->Append();
            put("ND", m_nd);
            put("G32", t.g32);
            put("NGR", QStringLiteral("31"));
            put("TYP_NGR", QStringLiteral("05"));
            // An empty part is not written, so a record with only a place has no code of its own.
            if (!t.code.isEmpty())
                put("IND_TEXT", t.code);
            if (!t.place.isEmpty())
                put("TEXT2", t.place);
            terms->Post();
        }
        terms->EndBatchPost();
        m_terms.clear();
        m_termsOf.clear();
    }
    // The items now carry the terms, so the header must not show one of them for all. This stands
    // outside the test above and also runs when nothing was gathered for the items.
    const char *const boxes[][2] = {{"G202", "ctG202"}, {"G2021", "ctG2021"}};
    for (const auto &[name, control] : boxes)
        if (mayFill(control) && !text(decl, name).isEmpty()) {
            if (!IsEditState(decl->State()))
                decl->Edit();
            set(decl, name, QVariant());
        }
}
