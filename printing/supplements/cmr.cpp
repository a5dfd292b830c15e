// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/supplements/cmr.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/client/cdstransaction.h"
#include "data/schema/schemasqlnames.h"
#include "declaration/main/mainservices.h"
#include "declaration/main/windowclasses.h"
#include "declaration/model/dd.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/typeconditions.h"
#include "declaration/pickers/countries.h"
#include "declaration/pickers/g44docs.h"
#include "framework/core/windowkind.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/forms/zrn_themes.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/tbitem.h"
#include "framework/util/strutils.h"
#include "platform/db/datasource.h"
#include "platform/db/dberrors.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "printing/texts/xmlparttexts.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QVBoxLayout>

#include <memory>
#include <optional>

namespace {

// Creates CMR consignment notes, fills them from the declaration or from a source document, and
// lists them in a window. CreateCMR appends a record to dd->CMR, applies the field defaults and
// has FillCMRFromDecl write the values through a filler that respects the automatic fill settings.
// The list window shows the same table, so its commands act on the current record, and a note just
// appended is the one opened for editing. InstallCmr has to run before the window class or the
// creation hook can be used elsewhere.
const QString s_cmrLineBreak = QStringLiteral("\r\n");

// The field's text of the current record; empty for a missing table, record or field.
QString CmrText(TDataSet *table, const char *name)
{
    if (!table || !table->Active() || table->IsEmpty())
        return {};
    const TField *field = table->FindField(QLatin1String(name));
    return field ? field->AsString() : QString();
}

// The non-empty texts joined by the separator.
QString CmrJoin(const QStringList &parts, const QString &separator)
{
    QStringList kept;
    for (const QString &part : parts)
        if (!part.isEmpty())
            kept << part;
    return kept.join(separator);
}

// Lines each ended by a line break.
QString CmrLines(const QStringList &lines)
{
    // The last line gets a break too, unlike a join: "A" and "B" give A, break, B, break, and an
    // empty list gives an empty text.
    QString text;
    for (const QString &line : lines)
        text += line + s_cmrLineBreak;
    return text;
}

// The rows of a query on the table's database, the values bound.
std::unique_ptr<TcdsQuery> CmrQuery(TcdsTable *table, const QString &sql, const QStringList &columns,
                                    const QVariantMap &values)
{
    // In the SQL text %0 stands for the table and %1 onwards for the listed columns in their
    // order, so the list and the numbers have to be changed together. Values are bound by
    // parameter name instead of being written into the text.
    const TSchemaSqlNames names(table);
    std::unique_ptr<TcdsQuery> query = TcdsQuery::CreateFromTable(table);
    query->ConvertQuotes = false;
    query->SetSQLText(names.Text(sql, columns));
    for (auto it = values.begin(); it != values.end(); ++it)
        query->ParamByName(it.key())->SetValue(it.value());
    query->Open();
    return query;
}

// Unlike CmrText this does not check for an open table or a current row, so it is meant for use
// inside a loop over rows.
QString CmrRowText(TDataSet *row, const char *name)
{
    const TField *field = row->FindField(QLatin1String(name));
    return field ? field->AsString() : QString();
}

// A comma is accepted as the decimal sign, so "12,5" gives 12.5. Text that is not a number as a
// whole, such as "12 kg", counts as 0.
double CmrRowNumber(TDataSet *row, const char *name)
{
    bool ok = false;
    const double value = CmrRowText(row, name).trimmed().replace(u',', u'.').toDouble(&ok);
    return ok ? value : 0;
}

// The box 18 transport records of the declaration: vehicle and trailers.
struct TCmrTransport
{
    QString number;
    QString trailer1;
    QString trailer2;
};

// Reads the records with a query of its own, so the cursor of Decl_dkd does not move. The fields
// are taken by position and have to keep the order of the SELECT list.
QList<TCmrTransport> CmrBox18Records(const QString &nd)
{
    QList<TCmrTransport> records;
    if (!dm->Decl_dkd)
        return records;
    std::unique_ptr<TcdsQuery> rows = CmrQuery(
        dm->Decl_dkd, QStringLiteral("SELECT %1, %2, %3 FROM %0 WHERE %4 = :ND AND %5 = :NGR ORDER BY %6"),
        {QStringLiteral("NTRANS"), QStringLiteral("NTRANS1"), QStringLiteral("NTRANS2"), QStringLiteral("ND"),
         QStringLiteral("NGR"), QStringLiteral("UNIQ")},
        {{QStringLiteral("ND"), nd}, {QStringLiteral("NGR"), QStringLiteral("18")}});
    for (rows->First(); !rows->Eof(); rows->Next())
        records.append(
            {rows->Fields(0)->AsString(), rows->Fields(1)->AsString(), rows->Fields(2)->AsString()});
    return records;
}

// What the goods of the note give: the gross weight, the packages and the goods lines.
struct TCmrGoods
{
    double gross = 0;
    int packages = 0;
    QStringList lines;
};

TCmrGoods CmrGoods(const QString &nd, TDataSet *source)
{
    TCmrGoods goods;
    std::unique_ptr<TcdsQuery> rows;
    // With a source document the goods are the detail rows whose MainID is its ID; otherwise they
    // are the goods items of the declaration. Both are ordered by G32, which fixes the order of
    // the lines in the note.
    if (source) {
        rows = CmrQuery(dm->ODoc_d, QStringLiteral("SELECT * FROM %0 WHERE %1 = :ID ORDER BY %2"),
                        {QStringLiteral("MainID"), QStringLiteral("G32")},
                        {{QStringLiteral("ID"), CmrText(source, "ID")}});
    } else {
        rows = CmrQuery(dm->Doblist, QStringLiteral("SELECT * FROM %0 WHERE %1 = :ND ORDER BY %2"),
                        {QStringLiteral("ND"), QStringLiteral("G32")}, {{QStringLiteral("ND"), nd}});
    }
    for (rows->First(); !rows->Eof(); rows->Next()) {
        goods.gross += CmrRowNumber(rows.get(), "G35");
        bool ok = false;
        // A package count that is not a plain integer adds 0 to the total, while the row still
        // gives its goods line.
        const int packages = CmrRowText(rows.get(), "G311").trimmed().toInt(&ok);
        goods.packages += ok ? packages : 0;
        goods.lines << CmrRowText(rows.get(), "G33") + u' ' + CmrRowText(rows.get(), "G312");
    }
    return goods;
}

// The short name of the currency of the code (classifier Valname).
QString CmrCurrencyName(const QString &code)
{
    // An empty code skips the lookup, and a code not found also gives an empty name, so callers
    // can join the result without a check.
    if (code.isEmpty())
        return {};
    const TRefValue currency = RefLookup(QStringLiteral("Valname"), QStringLiteral("KOD"), code);
    return currency.found() ? currency.text("KRNAIM") : QString();
}

// The documents of box 44 the note lists: the contract, its supplements, the commercial documents.
QString CmrDocumentsText()
{
    QString text;
    int count = 0;
    // The same count is handed through all three calls, so each continues from what the one before
    // left in it. Their order is the order of the documents in the text.
    GetContractDocsText(count, -1, 3, text);
    QString more;
    G44ContractAddDocsText(count, -1, more);
    if (!more.isEmpty())
        text += QStringLiteral(", ") + more;
    more.clear();
    G44CommercialDocsText(count, -1, 3, true, more);
    if (!more.isEmpty())
        text += QStringLiteral(", ") + more;
    // When there is no contract text, the first of the other parts leaves its separator at the
    // start; it is cut off here.
    if (text.startsWith(QStringLiteral(", ")))
        text.remove(0, 2);
    return text;
}

// Assigns a note's field when its control may be filled automatically.
class TCmrFiller
{
public:
    // The table and the settings type are taken once, so a filler is to be made anew for each
    // fill.
    TCmrFiller() : m_cmr(dd->CMR), m_type(GetCmrSettingsType()) {}
    void set(const char *name, const QString &value)
    {
        const QString field = QLatin1String(name);
        // The automatic fill setting is looked up by a key made of "ctcmr" and the field name, for
        // example "ctcmrG011". A field missing from the table is skipped.
        if (TField *target = m_cmr->FindField(field))
            SetFieldIfAutoFill(target, value, m_type, QStringLiteral("ctcmr") + field);
    }

private:
    TcdsTable *m_cmr;
    int m_type;
};

} // namespace

QString CopyBeforeSlash(const QString &number)
{
    // "AB12/CD34" gives "AB12", and a number without a slash comes back unchanged.
    const qsizetype slash = number.indexOf(u'/');
    return slash < 0 ? number : number.left(slash);
}

// Works on the current CMR record, which has to be in an edit with FORM already set. With a
// source, the consignee, documents, goods, terms, date and number come from that document; the
// sender and the carrier still come from the declaration. Raises EZRNError when the declaration
// data are not loaded.
void FillCMRFromDecl(TDataSet *source)
{
    if (!dm || !dd || !dd->CMR)
        throw EZRNError(QStringLiteral("Заполнение CMR: нет данных декларации."));
    TcdsTable *decl = dm->Decl;
    TcdsTable *goodsItem = dm->Doblist;
    const QString nd = CmrText(decl, "ND");
    // FORM is read back from the record, so it must be set before the call. Anything other than 1,
    // an empty value included, takes the second layout below.
    const int form = CmrText(dd->CMR, "FORM").toInt();
    TCmrFiller fill;

    fill.set("G011", CmrText(decl, "G022"));
    fill.set("G012", CmrText(decl, "G023"));
    fill.set("G013", CmrText(decl, "G15"));
    fill.set("G021", source ? CmrText(source, "G09")
                            : CmrJoin({CmrText(decl, "G082"), CmrText(decl, "G084C")}, QStringLiteral(" ")));
    // With a source, G022 is not touched and keeps what the defaults gave it.
    if (!source)
        fill.set("G022", CmrText(decl, "G083"));
    fill.set("G023", CmrText(decl, "G17B"));
    fill.set("G032", CmrText(decl, "G17B"));
    fill.set("G042", CmrText(decl, "G15"));
    if (source) {
        fill.set("G031", OneLine(CmrText(source, "G02")));
        fill.set("G041", OneLine(CmrText(source, "G14")));
    }

    // the carrier
    if (IsDeclTypeCond24()) {
        // The carrier's name and address come from the DECL_G50 table or from parts of the outside
        // text, depending on the date rule of the declaration. With an empty DECL_G50 the two
        // fields are left as they are.
        if (dm->IsDeclFrom20250401()) {
            TcdsTable *g50 = dm->DECL_G50;
            if (g50 && g50->Active() && !g50->IsEmpty()) {
                // This moves the shared table to its first record; that record alone supplies the
                // carrier.
                g50->First();
                fill.set("G161", CmrText(g50, "NAME"));
                fill.set("G162", CmrText(g50, "ADDR"));
            }
        } else {
            fill.set("G161", GetOutsideXmlPart(nd, 0, 51, 0));
            fill.set("G162", GetOutsideXmlPart(nd, 0, 52, 0));
        }
        fill.set("G163", GetCountryField(CmrText(decl, "CNTRYDRIVE"), QStringLiteral("KRNAIM"), QString()));
    } else {
        // Without condition 24 the carrier fields are passed empty values instead of being
        // skipped.
        fill.set("G161", QString());
        fill.set("G162", QString());
        fill.set("G163", QString());
    }

    const QList<TCmrTransport> box18 = CmrBox18Records(nd);
    // The goods item's own marks come first; without them the vehicle numbers of box 18 stand in,
    // joined by commas. Values read through goodsItem belong to the current goods record, whereas
    // the totals from CmrGoods cover every row.
    QString marks = CmrText(goodsItem, "G3161");
    if (marks.isEmpty()) {
        QStringList numbers;
        for (const TCmrTransport &t : box18)
            numbers << t.number;
        marks = numbers.join(QStringLiteral(", "));
    }
    fill.set("G06", marks);
    fill.set("G051", source
                         ? CmrJoin({CmrText(source, "G444"), CmrText(source, "G442")}, QStringLiteral(", "))
                         : CmrDocumentsText());

    const TCmrGoods goods = CmrGoods(nd, source);
    const QString goodsText = goods.lines.join(s_cmrLineBreak);
    const QString currency = CmrCurrencyName(CmrText(decl, "G221"));
    // Form 1 has separate fields for packages, packing and goods, while the other layout gathers
    // the goods, packing, document and price into G09.
    if (form == 1) {
        fill.set("G07", source ? QString::number(goods.packages) : CmrText(decl, "G06"));
        fill.set("G08", CmrText(goodsItem, "G313"));
        fill.set("G09", goodsText);
        if (source) {
            fill.set("G251", CmrText(source, "G18"));
        } else {
            // Vehicles and trailers go to separate fields, one per line. Records "A1/B1" and "A2"
            // give the vehicle lines A1 and A2; trailers "T1" and "T2" of one record share the
            // line "T1;T2". A second trailer is used when the first one is filled.
            QStringList vehicles, trailers;
            for (const TCmrTransport &t : box18) {
                if (!t.number.isEmpty())
                    vehicles << CopyBeforeSlash(t.number);
                if (!t.trailer1.isEmpty())
                    trailers << (t.trailer2.isEmpty() ? t.trailer1
                                                      : QStringLiteral("%1;%2").arg(t.trailer1, t.trailer2));
            }
            fill.set("G251", CmrLines(vehicles));
            fill.set("G252", CmrLines(trailers));
        }
    } else {
        const QString g441a = CmrText(goodsItem, "G441A");
        // The document text carries its own line break, so a goods item without a document leaves
        // no empty line in G09.
        const QString document =
            g441a.isEmpty() ? QString()
                            : g441a + QStringLiteral(" от ") + CmrText(goodsItem, "G441B") + s_cmrLineBreak;
        // Trimming removes blanks and breaks at the two ends, such as those left when price and
        // currency are both empty; breaks inside the text stay.
        fill.set("G09", (goodsText + s_cmrLineBreak + CmrText(goodsItem, "G313") + s_cmrLineBreak + document +
                         CmrText(goodsItem, "G42") + u' ' + currency)
                            .trimmed());
        // Here the vehicle numbers are written whole, including any part after a slash, and the
        // trailers are not listed.
        QStringList numbers;
        for (const TCmrTransport &t : box18)
            numbers << t.number;
        fill.set("G251", CmrLines(numbers));
    }
    fill.set("G11", FloatToStr(goods.gross));
    fill.set("G135", CmrJoin({CmrText(decl, "G222"), currency}, QStringLiteral(" ")));
    fill.set("G151", source ? CmrText(source, "UslPost")
                            : CmrJoin({CmrText(decl, "G202"), CmrText(decl, "G2021")}, QStringLiteral(" ")));
    fill.set("DATCMR", source ? CmrText(source, "DAT") : CmrText(decl, "G542"));
    if (source) {
        fill.set("NUMCMR", CmrText(source, "NUM"));
    } else {
        // The date is formatted explicitly as day, month and year, and a null date gives an empty
        // text. This field and the note's number exclude each other: the number is filled with a
        // source, this date without one.
        const TField *date = decl->FindField(QStringLiteral("G542"));
        fill.set("G212", date && !date->IsNull()
                             ? DateTimeToQDate(date->AsDateTime()).toString(QStringLiteral("dd.MM.yyyy"))
                             : QString());
    }
}

// The result tells what was found and what was made: 1 when there was no note, 3 when there was
// one, plus 4 for a new note of form 1 or 8 for another form. A first note of form 1 gives 5, and
// a forced form 2 beside existing notes gives 11. A result of 1 or 3 means nothing was created.
int CreateCMR(bool forced, int form, TDataSet *source)
{
    if (!dm || !dd || !dd->CMR)
        throw EZRNError(QStringLiteral("Невозможно создать CMR: нет данных декларации."));
    TcdsTable *cmr = dd->CMR;
    if (!cmr->Active())
        cmr->Open();
    int result = cmr->IsEmpty() ? 1 : 3;
    // This comes before the check for a blocked declaration, so the existing notes of a blocked
    // one can still be reached.
    if (!forced && !cmr->IsEmpty())
        return result;
    if (dm->IsDeclBlocked())
        throw EZRNError(QStringLiteral("Невозможно создать CMR: декларация заблокирована."));
    // Without force the answer to the second question replaces the form passed in. Refusing the
    // first question or cancelling the second returns before any record is added.
    if (!forced) {
        if (!AskYesNo(QStringLiteral("CMR не найдена! Сделать новую?")))
            return result;
        switch (AskYesNoCancel(QStringLiteral("Создать CMR по форме № 1 ?"))) {
        case idYes:
            form = 1;
            break;
        case idNo:
            form = 2;
            break;
        default:
            return result;
        }
    }
    // one transaction: a failure leaves no half-filled note behind
    std::optional<TcdsTransaction> transaction;
    // A table without a remote server gets no transaction, which is why commit and rollback below
    // are conditional.
    if (cmr->RemoteServer())
        transaction.emplace(cmr);
    try {
        // The record is stored with its form first and then reopened, so the defaults and the fill
        // work on an existing row that already knows its layout.
        cmr->Append();
        cmr->FieldByName(QStringLiteral("FORM"))->SetAsInteger(form);
        cmr->Post();
        cmr->Edit();
        // The settings type follows from the form: 2040 for form 1 and 2041 for form 2. Defaults
        // go in before the declaration values, so the fill works on top of them.
        ApplyFieldDefaults(2039 + form, {cmr}, false, false);
        // Applying the defaults may end the edit, and the fill needs one open.
        if (!IsEditState(cmr->State()))
            cmr->Edit();
        FillCMRFromDecl(source);
        cmr->Post();
        if (transaction)
            transaction->Commit();
    } catch (...) {
        // The open edit is dropped first, then the rollback undoes what was already posted, and
        // the reload brings the local rows back in line with the database. The exception is passed
        // on so that the caller can report it.
        if (IsEditState(cmr->State()))
            cmr->Cancel();
        if (transaction) {
            transaction->Rollback();
            cmr->Reload();
        }
        throw;
    }
    return result + (form == 1 ? 4 : 8);
}

// ---- the list window ----------------------------------------------------------------------

TfmCMRList::TfmCMRList(QWidget *owner, IUnknown *context) : TfrToolFrame(owner, context)
{
    setObjectName(QStringLiteral("fmCMRList"));
    setWindowTitle(DocumentName());
    setMinimumSize(300, 200);
    m_source = new TDataSource(this);
    m_source->setObjectName(QStringLiteral("dsCMR"));
    // Without declaration data the source stays unconnected, and the edit, delete and copy
    // commands then return at once.
    if (dd)
        m_source->SetDataSet(dd->CMR);
    if (!ClientArea()->layout()) {
        auto *layout = new QVBoxLayout(ClientArea());
        layout->setContentsMargins(0, 0, 0, 0);
    }
    m_grid = new TZRNGrid(ClientArea());
    m_grid->setObjectName(QStringLiteral("grCMR"));
    ClientArea()->layout()->addWidget(m_grid);
    m_grid->SetDataSource(m_source);
    m_grid->SetGridReadOnly(true);
    m_grid->SetRowSelect(true);
    m_grid->SetConfirmDelete(true);
    m_grid->SetColor(GetLightYellowShade());
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    m_grid->setFont(font);
    m_grid->ClearColumns();
    // Each entry holds the field name, the column title and the width; the order here is the order
    // on screen.
    for (const auto &[field, title, width] : {std::tuple{"FORM", "Тип", 56},
                                              {"NPP", "Номер п/п", 55},
                                              {"NUMCMR", "Номер", 91},
                                              {"DATCMR", "Дата", 116},
                                              {"G011", "Отправитель", 121},
                                              {"G021", "Получатель", 138},
                                              {"G051", "Документы", 94},
                                              {"G06", "Знаки и номера", 86},
                                              {"G09", "Наименование груза", 144},
                                              {"G161", "Перевозчик", 85}}) {
        TColumnEh *column = m_grid->AddColumn(QLatin1String(field), QString::fromUtf8(title), width);
        column->SetTitleFont(QColor(Qt::darkBlue), 0);
    }
    // Returning true means the text was replaced, false leaves it as the grid made it. Form 2
    // shows as "CMR-2", and fields that may hold several lines are flattened to fit one row.
    m_grid->OnGetCellText = [](TDBGridEh *, TColumnEh *column, QString &text) {
        const QString name = column->FieldName();
        if (name == u"FORM") {
            text = QStringLiteral("CMR-%1").arg(text.trimmed().toInt());
            return true;
        }
        if (name == u"G011" || name == u"G021" || name == u"G051" || name == u"G06" || name == u"G09" ||
            name == u"G161") {
            text = OneLine(text);
            return true;
        }
        return false;
    };
    m_grid->OnGetCellFont = [](TDBGridEh *, TColumnEh *column, QFont &cellFont) {
        if (column->FieldName() != u"FORM")
            return false;
        cellFont.setBold(true);
        return true;
    };
    // The filter catches Enter before the grid handles it, so the key opens the note just as a
    // double click does.
    m_grid->installEventFilter(this);
    connect(m_grid, &QAbstractItemView::doubleClicked, this, [this] { guarded(&TfmCMRList::EditCMR); });

    MainMenuRootItem()->SetCaption(QStringLiteral("Список CMR"));
    addAction(QStringLiteral("NewCMR"), QStringLiteral("Добавить "), 19, &TfmCMRList::NewCMR);
    addAction(QStringLiteral("DelCMR"), QStringLiteral("Удалить"), 20, &TfmCMRList::DelCMR);
    addAction(QStringLiteral("EditCMR"), QStringLiteral("Редактировать"), 25, &TfmCMRList::EditCMR);
    addAction(QStringLiteral("CopyCMR"), QStringLiteral("Копировать"), 18, &TfmCMRList::CopyCMR);
}

QString TfmCMRList::DocumentName()
{
    return QStringLiteral("Список CMR");
}

// Makes two items for each command, one on the toolbar and one in the main menu, both running the
// same method through guarded. For "NewCMR" the toolbar item is named "tbNewCMR"; the menu item
// keeps the plain name and is the one entered in m_items.
void TfmCMRList::addAction(const QString &name, const QString &caption, int image,
                           void (TfmCMRList::*click)())
{
    for (TTBCustomItem *parent : {ToolbarItems(), MainMenuRootItem()}) {
        auto *item = new TTBItem(parent, caption);
        item->setObjectName(parent == ToolbarItems() ? QStringLiteral("tb") + name : name);
        item->SetImageIndex(image);
        item->OnClick = [this, click](QObject *) { guarded(click); };
        parent->Add(item);
        if (parent != ToolbarItems())
            m_items.insert(name, item);
    }
}

// Runs a command so that its errors end in a message instead of passing through Qt's event
// handling, which does not support exceptions. EAbort is caught ahead of the general case because
// it signals a silent stop.
void TfmCMRList::guarded(void (TfmCMRList::*work)())
{
    try {
        (this->*work)();
    } catch (const EAbort &) {
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what()));
    }
}

bool TfmCMRList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            guarded(&TfmCMRList::EditCMR);
            // Returning true keeps the grid from also acting on the key.
            return true; // consumed
        }
    }
    return TfrToolFrame::eventFilter(watched, event);
}

void TfmCMRList::EditCMR()
{
    TDataSet *cmr = m_source->DataSet();
    if (!cmr || !cmr->Active() || cmr->IsEmpty())
        return;
    // Form 2 has its own window kind; any other value opens the window of form 1.
    m_requested = CmrText(cmr, "FORM").toInt() == 2 ? wkCmrNote2 : wkCmrNote;
    ShowWindowDeferred(this, m_requested);
}

void TfmCMRList::NewCMR()
{
    // The new note takes the form of the current one, or form 1 when there is none. Passing force
    // skips both questions, so a note is added even if others exist. A blocked declaration raises
    // an error, which guarded shows.
    const int form = dd && dd->CMR ? CmrText(dd->CMR, "FORM").toInt() : 0;
    CreateCMR(true, form == 2 ? 2 : 1, nullptr);
    // The grid has to follow the appended record before the editor opens on it.
    m_grid->SyncToDataSet();
    EditCMR();
}

void TfmCMRList::DelCMR()
{
    TDataSet *cmr = m_source->DataSet();
    if (!cmr || !cmr->Active() || cmr->IsEmpty())
        return;
    if (!AskYesNo(QStringLiteral("Вы действительно желаете удалить текущий документ")))
        return;
    cmr->Delete();
    // Deleting the last note leaves nothing to list, so the window closes itself.
    if (cmr->IsEmpty())
        close();
}

void TfmCMRList::CopyCMR()
{
    // The cast gives null for a missing data set as well as for one of another class, so one check
    // covers both.
    auto *cmr = qobject_cast<TcdsTable *>(m_source->DataSet());
    if (!cmr || !cmr->Active() || cmr->IsEmpty())
        return;
    // A pending edit is posted first, so that the copy is made from stored values and the edit is
    // not mixed up with the new record.
    if (IsEditState(cmr->State()))
        cmr->Post();
    AppendRecordCopy(cmr, false, cmr);
    // The copy may be left in an edit; it is stored before the grid is synchronised and the editor
    // opens.
    if (IsEditState(cmr->State()))
        cmr->Post();
    m_grid->SyncToDataSet();
    EditCMR();
}

void InstallCmr()
{
    RegisterWindowClass(QStringLiteral("TfmCMRList"), [](int) {
        ComPtr<TfmCMRList> window(new TfmCMRList(nullptr, nullptr));
        return ComPtr<IZRNWindow>(static_cast<IZRNWindow *>(window.get()));
    });
    // The hook lets other modules create a note without calling CreateCMR by name; its arguments
    // and result are passed through unchanged.
    CmrCreator() = [](bool forced, int form, TDataSet *source) { return CreateCMR(forced, form, source); };
}
