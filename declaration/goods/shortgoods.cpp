// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/goods/shortgoods.h"

#include "declaration/goods/g312services.h"
#include "declaration/goods/g312store_p.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_p.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/zrn_grid.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "reference/nomenclature/tnvedversions.h"

#include <QtCore/QScopeGuard>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QVBoxLayout>

namespace {

// Keeps a user-maintained reference of goods codes, names and supplement texts, carries a picked
// record into the declaration, and links box 44 documents to one row of a goods item. A pick
// travels through one shared choice record: SelectShortGoods fills it, and ApplyShortGoodsText
// later takes its text and clears it, so the selection has to come first. The document part is
// separate: it queries the candidate documents, lets the dialog hold the check marks, then writes
// the marks back as link rows. Both windows can be answered by an installed function instead of
// being shown. Those functions sit in function-local statics, created on first use and empty until
// set.
TShortGoodsRunner &ShortGoodsRunner()
{
    static TShortGoodsRunner s_runner;
    return s_runner;
}

TG44TovgRunner &ShortGoodsPermitRunner()
{
    static TG44TovgRunner s_runner;
    return s_runner;
}

// Every caller gets an open table or an exception, never null, so none of them checks the result.
// The table is opened only when first needed.
TcdsTable *ShortGoodsTable()
{
    TcdsTable *t = dd ? dd->G33 : nullptr;
    if (!t)
        throw EZRNError(QStringLiteral("Краткий справочник товаров недоступен"));
    if (!t->Active())
        t->Open();
    return t;
}

} // namespace

// Building the window already needs the reference table: ShortGoodsTable throws here when it is
// unavailable, so the window never appears without data.
TfmG33::TfmG33(QWidget *owner) : TFormKlass(owner)
{
    setObjectName(QStringLiteral("fmG33"));
    setWindowTitle(QStringLiteral("Краткий справочник товаров"));
    SetRememberModes(true);
    KlassGrid->AddColumn(QStringLiteral("COMMENT"), QStringLiteral("Комментарий"), 150);
    KlassGrid->AddColumn(QStringLiteral("G33"), QStringLiteral("Код товара"), 100);
    KlassGrid->AddColumn(QStringLiteral("G312"), QStringLiteral("Описание"), 400);
    auto *box = new QGroupBox(QStringLiteral("Текст дополнения"), this);
    auto *boxLayout = new QVBoxLayout(box);
    auto *text = new TDBMemo(box);
    text->setObjectName(QStringLiteral("edTEXT"));
    // The memo shares the grid's data source, so it follows the current record and edits the TEXT
    // of that same record.
    text->SetDataSource(dsKlass);
    text->SetDataField(QStringLiteral("TEXT"));
    boxLayout->addWidget(text);
    if (auto *layout = qobject_cast<QVBoxLayout *>(this->layout()))
        layout->addWidget(box);
    dsKlass->SetDataSet(ShortGoodsTable());
    // Only the G33 column has a dictionary behind it; a request from another column is ignored.
    SetOnSelectFromDictionary([this](TColumnEh *column) {
        if (!column || column->FieldName() != u"G33" || !DataSet())
            return;
        QString code = DataSet()->FieldByName(QStringLiteral("G33"))->AsString();
        if (!SelectTnvedCode(code))
            return;
        // Editing starts only after a code was confirmed, so a cancelled selection does not put
        // the record into edit mode.
        EditIfBrowsing(DataSet());
        DataSet()->FieldByName(QStringLiteral("G33"))->SetAsString(code);
    });
}

TShortGoodsChoice &ShortGoodsChoice()
{
    static TShortGoodsChoice s_choice;
    return s_choice;
}

// Hands back the runner that was installed before, so a caller can restore it afterwards. An empty
// function brings the real window back.
TShortGoodsRunner SetShortGoodsRunner(TShortGoodsRunner runner)
{
    return std::exchange(ShortGoodsRunner(), std::move(runner));
}

bool SelectShortGoods()
{
    TShortGoodsChoice &choice = ShortGoodsChoice();
    // Cleared before the window opens, so a cancel, an empty table or an exception cannot leave
    // the texts of an earlier choice behind.
    choice = {};
    TfmG33 window;
    const int result = ShortGoodsRunner() ? ShortGoodsRunner()(window) : window.exec();
    TcdsTable *t = ShortGoodsTable();
    // Runs before the result is checked: a record still being edited in the window is posted even
    // when the user cancels the choice.
    PostIfEditing(t);
    if (result != QDialog::Accepted || t->IsEmpty())
        return false;
    choice.Code = t->FieldByName(QStringLiteral("G33"))->AsString();
    choice.Name = t->FieldByName(QStringLiteral("G312"))->AsString();
    choice.Text = t->FieldByName(QStringLiteral("TEXT"))->AsString();
    return true;
}

void AddToShortGoods(const QString &code, const QString &name, const QString &text)
{
    TcdsTable *t = ShortGoodsTable();
    // A duplicate means the same code together with the same name. The same code under another
    // name is accepted, and a differing supplement text alone does not make a new record.
    if (t->Locate(QStringLiteral("G33;G312"), QVariantList{code, name}))
        throw EZRNError(QStringLiteral("Внимание! Товар уже находится в списке!"));
    t->Append();
    t->FieldByName(QStringLiteral("G33"))->SetAsString(code);
    t->FieldByName(QStringLiteral("G312"))->SetAsString(name);
    t->FieldByName(QStringLiteral("TEXT"))->SetAsString(text);
    t->Post();
    ShowInfoMsg(QStringLiteral("Товар добавлен в справочник"));
}

void ApplyShortGoodsText()
{
    TShortGoodsChoice &choice = ShortGoodsChoice();
    // Without an open, non-empty goods table nothing happens, and the chosen text stays in the
    // shared choice.
    if (!dm || !dm->Doblist->Active() || dm->Doblist->IsEmpty())
        return;
    TcdsTable *goods = dm->Doblist;
    // An empty supplement leaves G312OUTSIDE as it is; the description is rebuilt in either case.
    if (!choice.Text.isEmpty()) {
        EditIfBrowsing(goods);
        goods->FieldByName(QStringLiteral("G312OUTSIDE"))->SetAsString(choice.Text);
    }
    RebuildGoodsDescriptionText(dm->Decl->FieldByName(QStringLiteral("ND"))->AsString(), 0, goods);
    // Used up once applied, so a second call without a new choice rebuilds the description but
    // does not write the supplement again. Code and Name stay readable.
    choice.Text.clear();
}

// --- the permit documents of a row -------------------------------------------------------------

TfmG44tovg::TfmG44tovg(QWidget *owner) : TDForm(owner)
{
    setObjectName(QStringLiteral("fmG44tovg"));
    setWindowTitle(QStringLiteral("Привязка разрешительных документов"));
    // A widget can hold only one layout, so one already installed by the base form is reused.
    auto *layout = qobject_cast<QVBoxLayout *>(this->layout());
    if (!layout)
        layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Выделите галочками необходимые документы"), this));
    Grid = new QTableWidget(this);
    Grid->setColumnCount(6);
    Grid->setHorizontalHeaderLabels({QStringLiteral("Отметка"), QStringLiteral("Код вида"),
                                     QStringLiteral("Номер документа"), QStringLiteral("Дата документа"),
                                     QStringLiteral("Название документа"),
                                     QStringLiteral("Номер товара в документе")});
    Grid->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(Grid);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(800, 400);
}

// The position in DocumentIds is also the grid row, so both must be filled in step and the rows
// must not be reordered. An unknown id gives index -1 and changes nothing.
bool TfmG44tovg::SetMarked(const QString &recordId, bool marked)
{
    const int row = int(DocumentIds.indexOf(recordId));
    if (row < 0)
        return false;
    Grid->item(row, 0)->setCheckState(marked ? Qt::Checked : Qt::Unchecked);
    return true;
}

QStringList TfmG44tovg::Marked() const
{
    QStringList ids;
    for (int row = 0; row < DocumentIds.size(); ++row)
        if (Grid->item(row, 0)->checkState() == Qt::Checked)
            ids << DocumentIds[row];
    return ids;
}

TG44TovgRunner SetG44TovgRunner(TG44TovgRunner runner)
{
    return std::exchange(ShortGoodsPermitRunner(), std::move(runner));
}

// The list and the field name belong together: the codes returned here match only values of the
// field set in the same call. Both possible names are ones EditRowPermitDocuments accepts.
QStringList PermitDocumentCodes(bool transit, QString &fieldName)
{
    if (transit) {
        fieldName = QStringLiteral("G441");
        return {QStringLiteral("02014"), QStringLiteral("02015"), QStringLiteral("02016"),
                QStringLiteral("02017"), QStringLiteral("02099")};
    }
    fieldName = QStringLiteral("GR_DOC");
    return {QStringLiteral("01"), QStringLiteral("06"), QStringLiteral("09")};
}

QString EditRowPermitDocuments(const QString &nd, int npp, int g32, const QString &fieldName,
                               const QStringList &codes, const QString &rowRecordId)
{
    // only these two fields are compared; the codes go in as values
    if (fieldName != u"G441" && fieldName != u"GR_DOC")
        throw EZRNError(QStringLiteral("Недопустимое поле документов графы 44: %1").arg(fieldName));
    // One flag picks the pair of tables and, further down, adds NPP to the conditions and the
    // insert; the two modes must not be mixed.
    const bool adjustment = npp > 0;
    TcdsTable *docs = adjustment ? dm->kdt_g44 : dm->Decl_G44;
    TcdsTable *links = adjustment ? dm->KDT_TOVG_G44 : dm->TOVG_G44;
    QList<QPair<QString, QVariant>> values{{QStringLiteral("ND"), nd}, {QStringLiteral("G32"), g32}};
    QStringList columns{QStringLiteral("ND"),       QStringLiteral("G32"),  fieldName,
                        QStringLiteral("RECORDID"), QStringLiteral("G441"), QStringLiteral("G442"),
                        QStringLiteral("G443"),     QStringLiteral("G444"), QStringLiteral("G44MDP2")};
    QString where = QStringLiteral("%1 = :ND AND %2 = :G32");
    if (adjustment) {
        // NPP goes last, as %10, so the numbers of the other columns are the same in both modes.
        columns << QStringLiteral("NPP");
        where += QStringLiteral(" AND %10 = :NPP");
        values.append({QStringLiteral("NPP"), npp});
    }
    QStringList marks;
    for (int i = 0; i < codes.size(); ++i) {
        marks << QStringLiteral(":C%1").arg(i);
        // Codes may arrive padded or in double quotes: a quoted "02014" has 7 characters, and
        // mid(1, 5) leaves 02014. The size check keeps a lone quote mark from counting as both the
        // opening and the closing one.
        QString code = codes[i].trimmed();
        if (code.startsWith(u'"') && code.endsWith(u'"') && code.size() >= 2)
            code = code.mid(1, code.size() - 2);
        values.append({QStringLiteral("C%1").arg(i), code});
    }
    // With no codes the condition becomes IN (NULL), which is valid SQL and matches no row, so the
    // dialog opens empty and no link changes. Three codes give ":C0, :C1, :C2".
    if (marks.isEmpty())
        marks << QStringLiteral("NULL");
    const std::unique_ptr<TcdsQuery> q =
        dmsql::Open(docs,
                    G312Sql(docs,
                            QStringLiteral("SELECT %4, %5, %6, %7, %8, %9 FROM %0 WHERE ") + where +
                                QStringLiteral(" AND %3 IN (") + marks.join(QLatin1String(", ")) +
                                QStringLiteral(") ORDER BY %5"),
                            columns),
                    values);
    // the row's links as they stand
    QList<QPair<QString, QVariant>> linkValues{
        {QStringLiteral("ND"), nd}, {QStringLiteral("G32"), g32}, {QStringLiteral("REC"), rowRecordId}};
    // These columns have a numbering of their own: %3 is the row's record, %4 the document and %5
    // the adjustment number. The select, delete and insert below all rely on this order.
    QStringList linkColumns{QStringLiteral("ND"), QStringLiteral("G32"), QStringLiteral("TOVGRECORDID"),
                            QStringLiteral("G44RECORDID")};
    QString linkWhere = QStringLiteral("%1 = :ND AND %2 = :G32 AND %3 = :REC");
    if (adjustment) {
        linkColumns << QStringLiteral("NPP");
        linkWhere += QStringLiteral(" AND %5 = :NPP");
        linkValues.append({QStringLiteral("NPP"), npp});
    }
    QSet<QString> linked;
    {
        const std::unique_ptr<TcdsQuery> l = dmsql::Open(
            links, G312Sql(links, QStringLiteral("SELECT %4 FROM %0 WHERE ") + linkWhere, linkColumns),
            linkValues);
        for (l->First(); !l->Eof(); l->Next())
            linked.insert(l->Fields(0)->AsString());
    }
    TfmG44tovg dialog;
    for (q->First(); !q->Eof(); q->Next()) {
        const int row = dialog.Grid->rowCount();
        dialog.Grid->insertRow(row);
        const QString id = q->Fields(0)->AsString();
        // Appended in the same step as the grid row, which keeps index and row equal for SetMarked
        // and Marked.
        dialog.DocumentIds << id;
        auto *mark = new QTableWidgetItem;
        mark->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        mark->setCheckState(linked.contains(id) ? Qt::Checked : Qt::Unchecked);
        dialog.Grid->setItem(row, 0, mark);
        // Query field 0 is the RECORDID, kept out of the grid; fields 1 to 5 land in the columns
        // of the same number, since column 0 holds the check mark.
        for (int c = 1; c < 6; ++c) {
            auto *item = new QTableWidgetItem(q->Fields(c)->AsString());
            item->setFlags(Qt::ItemIsEnabled);
            dialog.Grid->setItem(row, c, item);
        }
    }
    if (ShortGoodsPermitRunner())
        ShortGoodsPermitRunner()(dialog);
    else
        dialog.exec();
    // the marks of the shown documents become their links, together; a link
    // to a document the dialog did not show is kept
    const QStringList marked = dialog.Marked();
    // Created after the dialog has closed, so no write transaction waits on the user.
    dmsql::TWriteTransactions writes;
    writes.Touch(links);
    // Links of all shown documents go first, marked or not, so the inserts below cannot double an
    // existing one. With A, B and C shown, A and B linked before, and B and C marked now, all
    // three are deleted and B and C inserted.
    for (const QString &id : std::as_const(dialog.DocumentIds)) {
        QList<QPair<QString, QVariant>> v = linkValues;
        v.append({QStringLiteral("DOC"), id});
        dmsql::Exec(
            links,
            G312Sql(links,
                    QStringLiteral("DELETE FROM %0 WHERE ") + linkWhere + QStringLiteral(" AND %4 = :DOC"),
                    linkColumns),
            v);
    }
    for (const QString &id : marked) {
        QList<QPair<QString, QVariant>> v = linkValues;
        v.append({QStringLiteral("DOC"), id});
        dmsql::Exec(
            links,
            G312Sql(links,
                    adjustment
                        ? QStringLiteral(
                              "INSERT INTO %0 (%1, %5, %2, %3, %4) VALUES (:ND, :NPP, :G32, :REC, :DOC)")
                        : QStringLiteral("INSERT INTO %0 (%1, %2, %3, %4) VALUES (:ND, :G32, :REC, :DOC)"),
                    linkColumns),
            v);
    }
    writes.Commit();
    // The links were changed by SQL, past the table object, so an open table has to be read again
    // to show them.
    if (links->Active())
        links->Reload();
    // The ids come in grid order, that is by G441; with nothing marked the result is an empty
    // string.
    return marked.join(u';');
}
