// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/transport/loadwindows.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/schema/schemasqlnames.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/typeconditions.h"
#include "documents/transport/cmrwindows.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/gridlayout.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/tbitem.h"
#include "platform/db/datasource.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"

#include <QtCore/QScopeGuard>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QMenu>

namespace {

// Builds two document windows on top of TfmTransportDoc, one editing the load act in dm->ODoc and
// one editing dd->TOVSOPR. Each constructor adds its boxes, then its tool buttons, and calls
// AfterConstruction last. The act window keeps ODoc positioned on its own record through locateAct
// and shows the goods of the declaration with a total, where the grid cells and the total both use
// RowQuantity. Dictionary and phrase picks are handled first by the window for the boxes it knows,
// and other boxes go on to the base class.
double LoadNumber(TDataSet *table, const char *field)
{
    return TransportFieldNumber(table->FindField(QLatin1String(field)));
}

} // namespace

// --- the load act -----------------------------------------------------------------------------

TfmAktZagr::TfmAktZagr(QWidget *owner, IUnknown *context)
    : TfmTransportDoc(owner, context, dm ? dm->ODoc : nullptr,
                      {"fmAktZagr", QStringLiteral("Акт загрузки"), 5003,
                       QStringLiteral("{0C0F84FD-9456-4B0E-9B40-764E4D4BAF6E}"), false})
{
    AddBox("Num", QStringLiteral("Акт загрузки №:"));
    AddBox("Dat", QStringLiteral("от"), bkDate);
    AddBox("G444", QStringLiteral("Контракт №:"));
    AddBox("G02", QStringLiteral("Продавец"), bkMemo);
    AddBox("G08", QStringLiteral("Покупатель"), bkMemo);
    AddBox("G18", QStringLiteral("Вид транспорта, №№ контейнеров"), bkMemo);
    AddBox("Sign1", QStringLiteral("Директор:"));
    AddBox("Sign2", QStringLiteral("Бригадир"));
    AddBox("Proch", QStringLiteral("Дополнительная информация"), bkMemo);
    // The data source belongs to the window and only points at the goods table. Without dm it has
    // a null dataset, which is why the cell callback below checks for one.
    auto *goods = new TDataSource(this);
    goods->SetDataSet(dm ? dm->Doblist : nullptr);
    m_grid = new TZRNGrid(ClientArea());
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    m_grid->SetDataSource(goods);
    m_grid->ClearColumns();
    m_grid->AddColumn(QStringLiteral("G32"), QStringLiteral("№"), 40);
    m_grid->AddColumn(QStringLiteral("G33"), QStringLiteral("Код ТНВЭД"), 100);
    m_grid->AddColumn(QStringLiteral("G312"), QStringLiteral("Наименование"), 300);
    m_grid->AddColumn(QStringLiteral("G315"), QStringLiteral("Ед.изм."), 60);
    m_grid->AddColumn(QStringLiteral("G315A"), QStringLiteral("Кол-во"), 80);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The callback fills two columns with computed values. G315 shows RowUnit and G315A shows
    // RowQuantity, so a row with no G315A still displays a quantity. Returning true means that
    // text was replaced; other columns return false with text untouched.
    m_grid->OnGetCellText = [](TDBGridEh *grid, TColumnEh *column, QString &text) {
        TDataSet *rows = grid->DataSet();
        if (!rows)
            return false;
        if (column->FieldName() == u"G315") {
            text = RowUnit(rows);
            return true;
        }
        if (column->FieldName() == u"G315A") {
            text = FloatToStr(RowQuantity(rows));
            return true;
        }
        return false;
    };
    ClientArea()->layout()->addWidget(m_grid);
    // The saved layout is loaded after the columns are added, since it has to find them in place.
    // The destructor saves under the same objectName(), so a renamed window would no longer find
    // its stored columns.
    LoadGridLayout(objectName(), m_grid, glfDocumentWindow); // the broker's columns, kept per form
    m_totalLabel = new QLabel(ClientArea());
    m_totalLabel->setObjectName(QStringLiteral("lbTotal"));
    ClientArea()->layout()->addWidget(m_totalLabel);
    AddToolItem(QStringLiteral("tbDelete"), QStringLiteral("Удалить акт загрузки"), [this] { DeleteAct(); });
    locateAct();
    // The total needs m_totalLabel, so this call has to stay below the creation of the label.
    computeTotal();
    AfterConstruction();
}

TfmAktZagr::~TfmAktZagr()
{
    // The grid is a child widget and outlives this destructor body, so the callback is detached
    // first and no cell is computed by it during the teardown.
    m_grid->OnGetCellText = {};
    // An exception that left a destructor would end the program, so a failure to save the layout
    // or post the record is shown as a message here.
    try {
        SaveGridLayout(objectName(), m_grid);
        PostChanges();
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what()));
    }
}

// Must test the same fields in the same order as RowQuantity, or a row would show the quantity of
// one unit beside the name of another. With G315A = 0 and G315C = 12 the unit comes from G315CN;
// with both at 0 it is "КГ".
QString TfmAktZagr::RowUnit(TDataSet *goods)
{
    if (LoadNumber(goods, "G315A") > 0)
        return TransportText(goods, QStringLiteral("G315"));
    if (LoadNumber(goods, "G315C") > 0)
        return TransportText(goods, QStringLiteral("G315CN"));
    return QStringLiteral("КГ");
}

double TfmAktZagr::RowQuantity(TDataSet *goods)
{
    if (const double a = LoadNumber(goods, "G315A"); a > 0)
        return a;
    if (const double c = LoadNumber(goods, "G315C"); c > 0)
        return c;
    return LoadNumber(goods, "G38");
}

void TfmAktZagr::computeTotal()
{
    m_total = 0;
    if (dm && dm->Doblist->Active()) {
        TcdsTable *goods = dm->Doblist;
        // The rows are summed through a separate query, so the cursor of the goods table, which
        // the grid displays, is not moved. The three selected fields are exactly those RowQuantity
        // reads; a new field used there must be added to this SELECT too.
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(goods);
        q->ConvertQuotes = false;
        q->SetSQLText(QStringLiteral("SELECT %1, %2, %3 FROM %4 WHERE %5 = :ND")
                          .arg(QuotedSqlName(QStringLiteral("G315A")), QuotedSqlName(QStringLiteral("G315C")),
                               QuotedSqlName(QStringLiteral("G38")), QuotedSqlName(goods->TableName),
                               QuotedSqlName(QStringLiteral("ND"))));
        // The declaration number is passed as a parameter and not placed in the SQL text, so
        // quotes in it cannot break the statement.
        q->ParamByName(QStringLiteral("ND"))->SetValue(TransportText(dm->Decl, QStringLiteral("ND")));
        q->OpenRows();
        for (q->First(); !q->Eof(); q->Next())
            m_total += RowQuantity(q.get());
    }
    m_totalLabel->setText(QStringLiteral("ИТОГО: %1").arg(FloatToStr(m_total)));
}

void TfmAktZagr::locateAct()
{
    // While a record is being edited the cursor stays where it is, so that unsaved input is not
    // left behind by a move to another record.
    if (!dm || !dm->ODoc->Active() || IsEditState(dm->ODoc->State()))
        return;
    // ODoc is searched by both declaration number and Type, because the number alone does not tell
    // the act, Type 3, from other records of the same declaration.
    dm->ODoc->Locate(QStringLiteral("ND;Type"),
                     QVariantList{TransportText(dm->Decl, QStringLiteral("ND")), 3});
}

void TfmAktZagr::PostDeferredUpdate()
{
    // The base update runs first and may leave ODoc on another record, so the act is located again
    // afterwards.
    TfmTransportDoc::PostDeferredUpdate();
    locateAct();
}

void TfmAktZagr::UpdateContextMenu(QMenu *popup, QWidget *control, TField *field)
{
    TfmTransportDoc::UpdateContextMenu(popup, control, field);
    DisableContextEntry(popup, QStringLiteral("MDISelPhrase"));
    DisableContextEntry(popup, QStringLiteral("MDIAppPhrase"));
}

void TfmAktZagr::DeleteAct()
{
    if (!AskYesNo(QStringLiteral("Удалить акт загрузки")))
        return;
    locateAct();
    // An edit in progress is cancelled, so its values are dropped instead of being posted before
    // the deletion.
    if (IsEditState(Table()->State()))
        Table()->Cancel();
    if (!Table()->IsEmpty())
        Table()->Delete();
    close();
}

void TfmAktZagr::SelectDictValue(QWidget *control, TField *field)
{
    const QString name = BoxFieldName(control, field);
    const bool seller = name == u"G02";
    if (seller || name == u"G08") {
        // The register is open to the seller only under IsDeclTypeCond2 and to the buyer only
        // under IsDeclTypeCond1. When the condition fails the method ends without a dialog, and
        // the base class is not asked either.
        if (!(seller ? IsDeclTypeCond2() : IsDeclTypeCond1()))
            return;
        QHash<QString, QString> chosen;
        if (PickParticipant(
                seller ? 16 : 32,
                seller ? QStringLiteral("Выбор отправителя") : QStringLiteral("Выбор получателя"),
                TransportText(dm->Decl, seller ? QStringLiteral("G024C") : QStringLiteral("G084C")), chosen))
            Write(name,
                  JoinLines({chosen.value(QStringLiteral("ZAYV")), chosen.value(QStringLiteral("ADRESS"))}));
        return;
    }
    TfmTransportDoc::SelectDictValue(control, field);
}

void TfmAktZagr::SelectPhrase(QWidget *control, TField *field)
{
    const QString name = BoxFieldName(control, field);
    // Unlike in SelectDictValue, a seller or buyer box whose condition fails is passed to the base
    // class here. A picked row goes into the one memo as two lines, the name and then the address.
    if ((name == u"G02" && IsDeclTypeCond2()) || (name == u"G08" && IsDeclTypeCond1())) {
        QStringList values;
        if (PickPhraseRow(QStringLiteral("CTG02"), QStringLiteral("Отправитель/получатель"),
                          {QStringLiteral("F1=Наименование"), QStringLiteral("F2=Адрес")}, values))
            Write(name, values.value(0) + QStringLiteral("\r\n") + values.value(1));
        return;
    }
    TfmTransportDoc::SelectPhrase(control, field);
}

// --- the goods-accompanying note ----------------------------------------------------------------

TfmTovSopr::TfmTovSopr(QWidget *owner, IUnknown *context)
    : TfmTransportDoc(owner, context, dd ? dd->TOVSOPR : nullptr,
                      {"fmTovSopr", QStringLiteral("Товаротранспортная накладная"), 2077,
                       QStringLiteral("{EB42B972-5EBC-44B4-BC0F-961EF2448C50}"), false})
{
    AddSection(QStringLiteral("1 Экспортер"));
    AddBox("G022", QStringLiteral("Наименование"));
    AddBox("G023", QStringLiteral("Адрес"));
    AddSection(QStringLiteral("2 Грузополучатель, адрес"));
    AddBox("G082", QStringLiteral("Наименование"));
    AddBox("G083", QStringLiteral("Адрес"));
    AddBox("G032", QStringLiteral("3 Страна"));
    AddBox("Exp", QStringLiteral("4 Экспедитор"));
    AddBox("Tr_doc", QStringLiteral("5 Транспортный документ"));
    AddBox("Data_otgr", QStringLiteral("6 Дата отгрузки"), bkDate);
    AddBox("N_vag", QStringLiteral("7 Вагон №"));
    AddBox("N_kont", QStringLiteral("8 Контейнер №"));
    AddBox("N9", QStringLiteral("9 Товаросопроводительный документ"));
    AddBox("N10", QStringLiteral("10 Сертификат качества"));
    AddBox("N11", QStringLiteral("11 Отгрузочная спецификация №"));
    const char *numbered[] = {"12 Отгрузочный лист №", "13 Контракт №", "14 Дополнения к контракту",
                              "15 Договор", "16 Лицензия"};
    // Each pass adds a number box and its date box, so i = 13 gives N13 with the label numbered[1]
    // and then Data_13. The byte array behind constData() lives only until the end of its
    // statement.
    for (int i = 12; i <= 16; ++i) {
        AddBox(QStringLiteral("N%1").arg(i).toLatin1().constData(), QString::fromUtf8(numbered[i - 12]));
        AddBox(QStringLiteral("Data_%1").arg(i).toLatin1().constData(), QStringLiteral("от"), bkDate);
    }
    SetColumn(1);
    AddBox("N17_1", QStringLiteral("17 Лист"));
    AddBox("N17_2", QStringLiteral("листов"));
    AddBox("Marka", QStringLiteral("18. Марка и номер; Наименование и код товара"), bkMemo);
    AddBox("Vid_mesta", QStringLiteral("19. Вид груз. места"));
    AddBox("N_mesta", QStringLiteral("20. Номер места"));
    AddBox("Ed_ism", QStringLiteral("21. Ед. измерения"));
    AddBox("Kol", QStringLiteral("22. Кол-во"));
    AddBox("Brutto", QStringLiteral("23. Масса Брутто/Нетто"));
    AddBox("Gabar", QStringLiteral("24. Габариты, М. обьем, куб. м"));
    AddSection(QStringLiteral("25 Товар соответствует условиям контракта"));
    AddBox("N26", QStringLiteral("26 Примечание"));
    AddBox("N27", QStringLiteral("27 Дополнительная маркировка покупателя"));
    AddBox("N28", QStringLiteral("28 Документация находится в месте №"));
    AddToolItem(QStringLiteral("tbDelete"), QStringLiteral("Удалить документ"), [this] { DeleteDocument(); });
    AddToolItem(QStringLiteral("tbExit"), QStringLiteral("Выход"), [this] { close(); });
    AfterConstruction();
}

bool TfmTovSopr::CanClose()
{
    PostChanges();
    return true;
}

void TfmTovSopr::SelectDictValue(QWidget *control, TField *field)
{
    const QString name = BoxFieldName(control, field);
    // Either box of the pair opens the same list, and a pick overwrites both, so the name and the
    // address stay from one row.
    if (name == u"G022" || name == u"G023") {
        QStringList values;
        if (PickPhraseRow(QStringLiteral("CTG02"), QStringLiteral("Отправитель/получатель"),
                          {QStringLiteral("F1=Наименование"), QStringLiteral("F2=Адрес")}, values)) {
            Write(QStringLiteral("G022"), values.value(0));
            Write(QStringLiteral("G023"), values.value(1));
        }
        return;
    }
    if (name == u"G082" || name == u"G083") {
        QStringList values;
        if (PickPhraseRow(
                QStringLiteral("CTG02"), QStringLiteral("Получатель"),
                {QStringLiteral("F1=Наименование"), QStringLiteral("F2=Адрес"), QStringLiteral("F3=Страна")},
                values)) {
            Write(QStringLiteral("G082"), values.value(0));
            Write(QStringLiteral("G083"), values.value(1));
            // The receiver and the country are posted at once, while a picked exporter stays in
            // the record until a later post.
            PostChanges();
        }
        return;
    }
    if (name == u"G032") {
        QString country;
        if (PickCountryName(Text(QStringLiteral("G032")), country)) {
            Write(QStringLiteral("G032"), country);
            PostChanges();
        }
        return;
    }
    TfmTransportDoc::SelectDictValue(control, field);
}

void TfmTovSopr::DeleteDocument()
{
    if (!AskYesNo(QStringLiteral("Внимание! Вы действительно хотите удалить товаротранспортную накладную?")))
        return;
    TcdsTable *doc = Table();
    // The window is disabled so the user cannot start another action on the table during the
    // deletion. The two guards also run when a delete throws, in reverse order: the table's
    // controls are enabled first, then the window.
    setEnabled(false);
    const auto enable = qScopeGuard([this] { setEnabled(true); });
    if (IsEditState(doc->State()))
        doc->Cancel();
    doc->DisableControls();
    const auto controls = qScopeGuard([doc] { doc->EnableControls(); });
    // The cursor returns to the first row before each deletion, so the loop does not depend on
    // where the previous one left it. It ends only when the table is empty.
    while (!doc->IsEmpty()) {
        doc->First();
        doc->Delete();
    }
    close();
}
