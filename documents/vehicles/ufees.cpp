// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/vehicles/ufees.h"

#include "calc/fees/utilfees.h"
#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "data/intf/zrn_recordintf.h"
#include "data/schema/schemasqlnames.h"
#include "declaration/editors/valuechoice.h"
#include "declaration/main/mainservices.h"
#include "declaration/main/windowclasses.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/windows/windowservices.h"
#include "documents/other/scheta.h"
#include "documents/transport/transportdoc.h"
#include "documents/vehicles/cardts.h"
#include "documents/vehicles/tsreference.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/gridlayout.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/tbitem.h"
#include "framework/util/strutils.h"
#include "platform/db/datasource.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "reference/registers/reg_tiintf.h"
#include "services/python/pybridge.h"

#include <QtCore/QEvent>
#include <QtCore/QScopeGuard>
#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>

namespace {

// Shows the recycling fee of a declaration as a payer form over dd->utilhead and a grid of the
// vehicle cards in dd->CardTs, with commands for calculation, box 47 payments, XML and printing.
// PrepareUtilFeesWindow() is the step before opening: it checks that there are fee records and
// fills what the header lacks. Window and helpers share the datasets' current rows, so moving the
// card also moves the goods list, and code that walks the cards has to restore the position. The
// XML and print commands post pending edits first. Showing the window switches to all cards of the
// declaration, and hiding it calls ShowGoodsCards().
constexpr int UFeesCardKind = 41;

// Opens the header table on demand; the result is null when dd or the table is missing.
TcdsTable *UFeesHead()
{
    TcdsTable *head = dd ? dd->utilhead : nullptr;
    if (head && !head->Active())
        head->Open();
    return head;
}

// Unlike UFeesHead(), this does not open the table; the window's constructor does that before it
// reads the field labels.
TcdsTable *UFeesCards()
{
    return dd ? dd->CardTs : nullptr;
}

// A missing or closed table, an unknown field and a null value all give an empty string, so
// callers can test isEmpty() or take toInt(), which is then 0, without further checks.
QString UFeesText(const TDataSet *table, const char *name)
{
    const TField *f = table && table->Active() ? table->FindField(QLatin1String(name)) : nullptr;
    return f && !f->IsNull() ? f->AsString() : QString();
}

// Leaves the change pending, so several fields can be written in one edit; the caller posts.
void UFeesWrite(TDataSet *table, const char *name, const QString &text)
{
    EditIfBrowsing(table);
    UpdateFieldString(table->FieldByName(QLatin1String(name)), text);
}

// The header's record of the declaration, made when missing.
TcdsTable *UFeesEditHead()
{
    TcdsTable *head = UFeesHead();
    if (head->IsEmpty()) {
        head->Append();
        // ND ties the new header record to the current declaration.
        head->FieldByName(QStringLiteral("ND"))->SetAsString(UFeesText(dm->Decl, "ND"));
    }
    // A record just appended is already in insert state; this call is for one that existed before.
    EditIfBrowsing(head);
    return head;
}

// The work for every card of the declaration, each posted; the current card kept.
void UFeesEachCard(const std::function<void()> &work)
{
    TcdsTable *cards = UFeesCards();
    // The current card may hold unposted edits, so they are stored before its bookmark is taken
    // and the walk moves off it.
    PostIfEditing(cards);
    const TBookmark here = cards->GetBookmark();
    cards->DisableControls();
    // Runs on exceptions too. The position is restored while the controls are still disabled, so
    // the grid wakes up on the old card; the bookmark is tested because the work may have made it
    // invalid.
    const auto restore = qScopeGuard([cards, here] {
        if (cards->BookmarkValid(here))
            cards->GotoBookmark(here);
        cards->EnableControls();
    });
    // The work has to leave the cursor on its card, since the post and Next() go on from there.
    for (cards->First(); !cards->Eof(); cards->Next()) {
        work();
        PostIfEditing(cards);
    }
}

// A field and the caption the window gives it (empty: its own label).
struct TUFeesColumn
{
    const char *field;
    const char *title;
};

// The header fields whose dictionary choice opens the organisation register; they are the same
// ones FillUtilHeadPayer() writes. They are compared with an upper-cased field name, so an entry
// must be in upper case.
const char *const s_payerFields[] = {"G092", "G093", "G09821", "G09822", "G094C",
                                     "G097", "G091", "G094B",  "OGRN"};

} // namespace

// Two cases without a sum are told apart: no matching box 47 row gives an empty string, while a
// row with a null sum gives "0". Among several matching rows the one with the lowest NPP is taken;
// sums are not added up.
QString GetG47PaymentValue(int g32, const QString &letter)
{
    TcdsTable *g47 = dm->decl_G47;
    const TSchemaSqlNames names(g47);
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(g47);
    q->ConvertQuotes = false;
    // %0 stands for the table itself, while %1 to %5 take the listed fields in order, so %1 is
    // G474 and %5 is NPP. The values go in as parameters.
    q->SetSQLText(
        names.Text(QStringLiteral("SELECT %1 FROM %0 WHERE %2 = :ND AND %3 = :G32 AND %4 = :L ORDER BY %5"),
                   {QStringLiteral("G474"), QStringLiteral("ND"), QStringLiteral("G32"),
                    QStringLiteral("Letter"), QStringLiteral("NPP")}));
    q->ParamByName(QStringLiteral("ND"))->SetValue(UFeesText(dm->Decl, "ND"));
    q->ParamByName(QStringLiteral("G32"))->SetValue(g32);
    q->ParamByName(QStringLiteral("L"))->SetValue(letter);
    q->Open();
    if (q->IsEmpty())
        return QString();
    const TField *sum = q->Fields(0);
    // Fifteen significant digits keep large amounts exact: 1500000.25 stays "1500000.25", where
    // the default of six would give "1.5e+06".
    return sum->IsNull() ? QStringLiteral("0") : QString::number(sum->AsFloat(), 'g', 15);
}

// Replaces the payer as a whole: an empty argument overwrites the old value too, so nothing of a
// previous payer is left over. FEESDATE and REGDATE are not written, but an edit already pending
// on them is posted along with the rest.
void FillUtilHeadPayer(const QString &name, const QString &inn, const QString &kpp, const QString &postalCode,
                       const QString &district, const QString &city, const QString &street,
                       const QString &house, const QString &passport1, const QString &passport2,
                       const QString &okpo, const QString &okato, const QString &ogrn)
{
    TcdsTable *head = UFeesEditHead();
    // Street and house are joined by a space first, so that they make one part of the comma list.
    // Empty parts drop out: code "123456", no district, city "C", street "S" and house "5" give
    // "123456, C, S 5".
    const QString streetPart = JoinNonEmptyArray(QStringLiteral(" "), {street, house});
    UFeesWrite(head, "G092", name);
    UFeesWrite(head, "G094C", inn);
    UFeesWrite(head, "G097", kpp);
    UFeesWrite(head, "G093",
               JoinNonEmptyArray(QStringLiteral(", "), {postalCode, district, city, streetPart}));
    UFeesWrite(head, "G09821", passport1);
    UFeesWrite(head, "G09822", passport2);
    UFeesWrite(head, "G091", okpo);
    UFeesWrite(head, "G094B", okato);
    UFeesWrite(head, "OGRN", ogrn);
    head->Post();
}

// Fills gaps only: a date or a payer name already in the header is kept, so what the user typed
// survives the next opening of the window.
void InitUtilHead()
{
    TcdsTable *head = UFeesHead();
    TcdsTable *reg = dm->decl_reg;
    TcdsTable *decl = dm->Decl;
    if (UFeesText(head, "FEESDATE").isEmpty()) {
        // FEESDATE of dm->decl_reg comes first, then G542 of the declaration. When both are
        // missing the date stays empty, but the header record is made all the same.
        const TField *date = reg && reg->Active() ? reg->FindField(QStringLiteral("FEESDATE")) : nullptr;
        if (!date || date->IsNull())
            date = decl->FindField(QStringLiteral("G542"));
        TcdsTable *edit = UFeesEditHead();
        if (date && !date->IsNull())
            edit->FieldByName(QStringLiteral("FEESDATE"))->SetAsDateTime(date->AsDateTime());
    }
    // G092 decides for the whole payer: while it is empty, all payer fields are refilled. Name and
    // registration codes come mostly from the declaration, address parts, passport and OGRN from
    // dm->decl_reg.
    if (UFeesText(head, "G092").isEmpty() || head->IsEmpty())
        FillUtilHeadPayer(UFeesText(decl, "G092"), UFeesText(decl, "G094C"), UFeesText(decl, "G097"),
                          UFeesText(reg, "G093POST"), UFeesText(reg, "G093SUBD"), UFeesText(reg, "G093CITY"),
                          UFeesText(reg, "G093STREET"), UFeesText(reg, "G09House"), UFeesText(reg, "G09821"),
                          UFeesText(reg, "G09822"), UFeesText(decl, "G091"), UFeesText(decl, "G094B"),
                          UFeesText(reg, "G090"));
    // When the payer was already there, the date set above is still pending and is stored here.
    PostIfEditing(head);
}

// The check goes first, so a declaration that fails it gets no header record.
bool PrepareUtilFeesWindow()
{
    if (!HasUtilFeeRecords(true))
        return false;
    InitUtilHead();
    return true;
}

// --- the window -------------------------------------------------------------------------------

TfmUFees::TfmUFees(QWidget *owner, IUnknown *context) : TfmTSDocument(owner, context)
{
    setObjectName(QStringLiteral("fmUFees"));
    setWindowTitle(DocumentName());
    QWidget *area = ClientPanel() ? ClientPanel() : ClientArea();
    // Both the payer box and the grid are added through this layout, so it has to exist by then.
    if (!area->layout())
        new QVBoxLayout(area);
    m_head = new TDataSource(this);
    m_head->SetDataSet(UFeesHead());
    auto *box = new QGroupBox(QStringLiteral("Плательщик"), area);
    box->setObjectName(QStringLiteral("gbHead"));
    auto *form = new QFormLayout(box);
    const TUFeesColumn headRows[] = {{"FEESDATE", "Дата"},
                                     {"G092", "Ф.И.О. (название плательщика)"},
                                     {"G094C", "ИНН"},
                                     {"G097", "КПП"},
                                     {"G093", "Адрес проживания (гос. регистрации)"},
                                     {"G09821", "Номер и серия паспорта плательщика"},
                                     {"G09822", ""},
                                     {"G091", "ОКПО"},
                                     {"G094B", "ОКАТО"},
                                     {"OGRN", "ОГРН"},
                                     {"REGDATE", "Дата регистрации"}};
    // An empty title leaves the form label blank, so G09822 stands as an unlabelled second line
    // under the passport caption. In the grid below, an empty title falls back to the field's
    // label instead.
    for (const auto &r : headRows) {
        auto *edit = new TDBEdit(box);
        edit->SetDataSource(m_head);
        edit->SetDataField(QLatin1String(r.field));
        edit->setObjectName(QStringLiteral("ct") + QLatin1String(r.field));
        // The filter lets eventFilter() post the header when the focus leaves one of these edits;
        // it recognises them by their presence in m_controls.
        edit->installEventFilter(this);
        m_controls.insert(QString::fromLatin1(r.field).toUpper(), edit);
        form->addRow(QString::fromUtf8(r.title), edit);
    }
    area->layout()->addWidget(box);

    m_cards = new TDataSource(this);
    m_cards->SetDataSet(UFeesCards());
    m_grid = new TZRNGrid(area);
    m_grid->setObjectName(QStringLiteral("grFees"));
    m_grid->SetDataSource(m_cards);
    m_grid->ClearColumns();
    const TUFeesColumn columns[] = {{"G32", "№ товара"},
                                    {"NPP", "№ по товару"},
                                    {"VIN", ""},
                                    {"FEESBASE", "Утилизационный сбор|Баз. ставка"},
                                    {"FEESCOEF", ""},
                                    {"FEESSUM", ""},
                                    {"FEESCATEG", "Категория колесных ТС"},
                                    {"NAMEMRKCAR", "Марка"},
                                    {"MODEL", "Модель"},
                                    {"MAXMASS", "Полная масса (кг)"},
                                    {"MAXMASS_PSM", ""},
                                    {"GOD", "Выпуск ТС|Год"},
                                    {"RELEASEDATE", "Выпуск ТС|Дата"},
                                    {"CH2017", "Выпуск ТС|Год выпуска шасси 2017"},
                                    {"MODDVIG", "Двигатель|Модель"},
                                    {"NUMDVIG", "Двигатель|Номер"},
                                    {"OBDVIG", "Двигатель|Объем"},
                                    {"POWERLS", "Двигатель|Мощность (ЛС)"},
                                    {"POWERKW", "Двигатель|Мощность (кВт)"},
                                    {"TIPDV", "Двигатель|Тип"},
                                    {"TIPTS", "Тип ТС|Код"},
                                    {"KATEGG", "Тип ТС|Повыш. проходимость"},
                                    {"FEESPPNUM", ""},
                                    {"FEESPPDATE", ""},
                                    {"FEESPPSUM", ""},
                                    {"FEESTPO", ""},
                                    {"BlankNo", ""},
                                    {"G14", ""},
                                    {"PENI", ""},
                                    {"G45MIN", ""},
                                    {"G45MINCODE", ""},
                                    {"G47B", ""},
                                    {"G47D", ""},
                                    {"G47C", ""}};
    // The table is opened before the columns are made, because the captions of columns without a
    // title, such as FEESCOEF, are taken from its fields.
    TcdsTable *cards = UFeesCards();
    if (cards && !cards->Active())
        cards->Open();
    for (const auto &c : columns) {
        QString title = QString::fromUtf8(c.title);
        if (title.isEmpty())
            if (const TField *f = cards ? cards->FindField(QLatin1String(c.field)) : nullptr)
                title = f->DisplayLabel();
        m_grid->AddColumn(QLatin1String(c.field), title, 80);
    }
    m_grid->installEventFilter(this);
    connect(m_grid, &QAbstractItemView::doubleClicked, this, [this] {
        TField *field = m_grid->SelectedField();
        const QString name = field ? field->FieldName().toUpper() : QString();
        // G32 and NPP identify the card, so a double-click there opens it, as Enter does in
        // eventFilter(); elsewhere it starts the dictionary choice.
        if (name == u"G32" || name == u"NPP")
            openCard();
        else
            RunTransportCommand([&] { SelectDictValue(m_grid, field); });
    });
    area->layout()->addWidget(m_grid);
    // the goods list follows the card, so the goods item's rules see its own item
    m_cards->OnDataChange = [](TDataSource *, TField *field) {
        TcdsTable *c = UFeesCards();
        // A non-null field means that one value changed, not that the row did, so the goods list
        // need not move.
        if (field || !c || !c->Active() || c->IsEmpty() || !dm)
            return;
        const int g32 = UFeesText(c, "G32").toInt();
        // Searches only on a real change of item: going between two cards of item 3 leaves the
        // goods list where it is. A card without a goods number gives 0 and is passed over.
        if (g32 > 0 && UFeesText(dm->Doblist, "G32").toInt() != g32)
            dm->Doblist->Locate(QStringLiteral("G32"), g32);
    };

    TTBCustomItem *root = MainMenuRootItem();
    root->SetCaption(QStringLiteral("Утилиз. сбор"));
    command(
        ToolbarItems(), "tbCalc", QStringLiteral("Расчет"), [] { RunUtilFeesCommand(false); },
        QStringLiteral("F5"));
    command(
        root, "miCalc", QStringLiteral("Расчет"), [] { RunUtilFeesCommand(true); }, QStringLiteral("F5"));
    command(root, "miG47", QStringLiteral("Загрузить платежи из 47 графы"), [this] { CopyBox47Payments(); });
    command(root, "miClear", QStringLiteral("Очистить"), [] { ClearFeeRatesCommand(); });
    command(root, "miXml", QStringLiteral("Создать XML-документ"), [this] { CreateXmlDocument(); });
    // Starts hidden; the context menu of the grid offers the same command on the columns it
    // applies to.
    command(root, "miContinue", QStringLiteral("Продолжить нумерацию"), [this] {
        ContinueNumbering();
    })->SetVisible(false);
    OnPrint = [this](QObject *) { RunTransportCommand([this] { PrintDocument(); }); };
    OnOutput = [this](QObject *) { RunTransportCommand([this] { WriteXml(); }); };
    AfterConstruction();
}

// m_cards is a child object and outlives this body, so its handler is removed first. Data changes
// that arrive while the base classes are torn down then no longer move the goods list.
TfmUFees::~TfmUFees()
{
    m_cards->OnDataChange = {};
}

QString TfmUFees::DocumentName()
{
    return QStringLiteral("Расчет утилизационного сбора");
}

// Wraps the work in RunTransportCommand() and files the item in m_items under its name, so names
// must differ: a repeated one would replace the earlier entry. The item is returned for further
// settings, as miContinue needs.
TTBItem *TfmUFees::command(TTBCustomItem *parent, const char *name, const QString &caption,
                           const std::function<void()> &work, const QString &shortCut)
{
    auto *item = new TTBItem(parent, caption);
    item->setObjectName(QLatin1String(name));
    item->OnClick = [work](QObject *) { RunTransportCommand(work); };
    if (!shortCut.isEmpty())
        item->SetShortCut(TextToShortCut(shortCut));
    parent->Add(item);
    m_items.insert(QLatin1String(name), item);
    return item;
}

void TfmUFees::showEvent(QShowEvent *event)
{
    TfmTSDocument::showEvent(event);
    // Qt can send a show event again without BeforeHide() in between, for instance after
    // minimising. The flag keeps the layout and the card set from being reset then.
    if (m_shown)
        return;
    m_shown = true;
    SetCenteringEnabled(false);
    LoadGridLayout(QStringLiteral("UTIL_FEES"), m_grid, glfDocumentWindow);
    // The set of cards is changed first, and the grid is then synchronised with the result.
    RunTransportCommand([] { ShowAllDeclCards(); });
    m_grid->SyncToDataSet();
}

// Posts the header on leaving a payer edit, without consuming the event. Enter on G32 or NPP opens
// the card and is consumed, so the grid does not act on it as well; other keys go on to the base
// class.
bool TfmUFees::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut && m_controls.values().contains(qobject_cast<QWidget *>(watched)))
        RunTransportCommand([] { PostIfEditing(UFeesHead()); });
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        const TField *field = m_grid->SelectedField();
        const QString name = field ? field->FieldName().toUpper() : QString();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && (name == u"G32" || name == u"NPP")) {
            openCard();
            return true;
        }
    }
    return TfmTSDocument::eventFilter(watched, event);
}

void TfmUFees::openCard()
{
    RunTransportCommand([this] {
        // The edits are stored before the other window is asked for, so it does not start on a
        // half-edited card.
        PostIfEditing(UFeesCards());
        ShowWindowDeferred(this, UFeesCardKind);
    });
}

// Both tables are posted before ShowGoodsCards(), while the edited card is still current. Clearing
// m_shown makes the next show load the layout and the full card list again.
void TfmUFees::BeforeHide()
{
    TfmTSDocument::BeforeHide();
    PostIfEditing(UFeesCards());
    PostIfEditing(UFeesHead());
    SaveGridLayout(QStringLiteral("UTIL_FEES"), m_grid);
    ShowGoodsCards();
    m_shown = false;
}

void TfmUFees::UpdateContextMenu(QMenu *popup, QWidget *control, TField *field)
{
    TfmTSDocument::UpdateContextMenu(popup, control, field);
    if (!popup)
        return;
    // The entry is created at the first popup and from then on just shown or hidden for the
    // selected column.
    if (!m_continue) {
        m_continue = popup->addAction(QStringLiteral("Продолжить нумерацию"));
        m_continue->setObjectName(QStringLiteral("miContinueNumbering"));
        connect(m_continue, &QAction::triggered, this,
                [this] { RunTransportCommand([this] { ContinueNumbering(); }); });
    }
    const TField *current = control == m_grid ? m_grid->SelectedField() : nullptr;
    const QString name = current ? current->FieldName().toUpper() : QString();
    const bool numbered = name == u"FEESTPO" || name == u"FEESPPNUM";
    TcdsTable *cards = UFeesCards();
    m_continue->setVisible(numbered);
    // Numbering continues from the current value, so an empty one disables the entry. `numbered`
    // is tested first: it is true only for a real field, which makes the later use of `current`
    // valid.
    m_continue->setEnabled(numbered && cards && !cards->IsEmpty() && !current->IsNull() &&
                           !current->AsString().isEmpty());
}

void TfmUFees::ContinueNumbering()
{
    if (TField *field = m_grid->SelectedField())
        NumberDown(field);
}

// The payment order's number and date travel together, whichever of the two columns was selected;
// other fields are left to the base class.
void TfmUFees::CopyValueToGoods(QWidget *control, TDataSet *table, QStringList *keys, TField *keyField,
                                TField *field)
{
    TcdsTable *cards = UFeesCards();
    const QString name = field ? field->FieldName().toUpper() : QString();
    if (name != u"FEESPPNUM" && name != u"FEESPPDATE") {
        TfmTSDocument::CopyValueToGoods(control, table, keys, keyField, field);
        return;
    }
    // every card of a chosen goods item takes the order, not only its first one
    const QString number = UFeesText(cards, "FEESPPNUM");
    // Both values are read before the walk, because UFeesText() takes them from the current card
    // and the walk changes which one that is.
    const QString date = UFeesText(cards, "FEESPPDATE");
    UFeesEachCard([&] {
        // Null keys mean all cards. With keys "2" and "5", the cards of those two items take the
        // order and those of item 3 are left as they are.
        if (keys && !keys->contains(UFeesText(cards, "G32")))
            return;
        UFeesWrite(cards, "FEESPPNUM", number);
        UFeesWrite(cards, "FEESPPDATE", date);
    });
}

// The field's dataset decides first: payer fields of the header open the organisation register,
// its other fields go to the base class. On the cards, currency and average price are handled here
// and the rest by the base class. Card values chosen here stay unposted.
void TfmUFees::SelectDictValue(QWidget *control, TField *field)
{
    const QString name = field ? field->FieldName().toUpper() : QString();
    TcdsTable *head = UFeesHead();
    TcdsTable *cards = UFeesCards();
    if (field && field->DataSet() == head) {
        bool payer = false;
        for (const char *f : s_payerFields)
            payer = payer || name == QLatin1String(f);
        if (!payer) {
            TfmTSDocument::SelectDictValue(control, field);
            return;
        }
        const ComPtr<IZRNReg_ti> reg = HostService<IZRNReg_ti>();
        if (!reg)
            return;
        // The search starts from the INN in the header and falls back to that of the declaration.
        QString inn = UFeesText(head, "G094C");
        if (inn.isEmpty())
            inn = UFeesText(dm->Decl, "G094C");
        ComPtr<IZRNDataRecord> record;
        // A choice counts only with both S_OK and a record; otherwise the payer stays as it was.
        if (reg->SelectOrganisation(inn, QString(), 0, record.put(), QStringLiteral("Выбор организации")) !=
                S_OK ||
            !record)
            return;
        const auto t = [&record](const char *n) { return RegisterRecordText(record.get(), n); };
        // All thirteen arguments are strings, so a swapped pair would still compile; the order
        // must follow the parameters of FillUtilHeadPayer().
        FillUtilHeadPayer(t("ZAYV"), t("INN"), t("KPP"), t("POST"), t("SUBD"), t("CITY"), t("STREET"),
                          t("HOUSE"), t("G08821"), t("PASSP"), t("NOMR3"), t("NOMR2"), t("OGRN"));
        return;
    }
    // These columns open the card instead and have no dictionary.
    if (name == u"G32" || name == u"NPP")
        return;
    if (name == u"G45MINCODE") {
        QString code;
        if (ValueChoicePickers().SelectValutaLetterCode(UFeesText(cards, "G45MINCODE"), QDate::currentDate(),
                                                        code))
            UFeesWrite(cards, "G45MINCODE", code);
        return;
    }
    if (name == u"G45MIN") {
        double price = 0;
        QString currency;
        // The price list opens near the card's make and model. Price and currency are then written
        // together, since the amount means nothing without its currency.
        if (!SelectAvtoPrice(UFeesText(cards, "NAMEMRKCAR"), UFeesText(cards, "MODEL"), price, currency))
            return;
        EditIfBrowsing(cards);
        cards->FieldByName(QStringLiteral("G45MIN"))->SetAsFloat(price);
        UpdateFieldString(cards->FieldByName(QStringLiteral("G45MINCODE")), currency);
        return;
    }
    TfmTSDocument::SelectDictValue(control, field);
}

// Letter 2 goes to G47B, 7 to G47C and 8 to G47D. The lookup is by goods number, so the amount is
// not divided: two cards of an item with a payment of 1000 both receive 1000. An item without such
// a payment passes on empty text, which replaces the card's old value.
void TfmUFees::CopyBox47Payments()
{
    TcdsTable *cards = UFeesCards();
    UFeesEachCard([cards] {
        const int g32 = UFeesText(cards, "G32").toInt();
        for (const auto &[target, letter] :
             {std::pair{"G47B", "2"}, std::pair{"G47C", "7"}, std::pair{"G47D", "8"}})
            UFeesWrite(cards, target, GetG47PaymentValue(g32, QLatin1String(letter)));
    });
    ShowInfoMsg(QStringLiteral("Платежи скопированы из 47 графы ДТ."));
}

// No window data is handed to the Python call, so pending edits are posted beforehand; WriteXml()
// does the same.
void TfmUFees::CreateXmlDocument()
{
    PostIfEditing(UFeesCards());
    PostIfEditing(UFeesHead());
    TPyObject::import(QStringLiteral("gtd.modules.xmldocs.manager"))
        .callMethod(QStringLiteral("create_uteel_fee"), {QVariant()});
}

void TfmUFees::WriteXml()
{
    PostIfEditing(UFeesCards());
    PostIfEditing(UFeesHead());
    TPyObject::import(QStringLiteral("gtd.xmlmap.gtddocs"))
        .callMethod(QStringLiteral("write_xml"), {QStringLiteral("RecyclingDetails")});
}

// The report is given just the declaration's ND, hence the posts before it.
void TfmUFees::PrintDocument()
{
    PostIfEditing(UFeesCards());
    PostIfEditing(UFeesHead());
    DeclWindowServices().PrintReport(QStringLiteral("{1912135F-CC83-474A-9845-D1FF95D55055}"),
                                     UFeesText(dm->Decl, "ND"));
}

// Registers a factory, not a window: an instance is made when one is asked for, and its int
// argument is ignored. The preparer is installed separately, so the check and the header fill can
// run before any window exists.
void InstallUtilFeesWindow()
{
    RegisterWindowClass(QStringLiteral("TfmUFees"), [](int) {
        ComPtr<TfmUFees> window(new TfmUFees(nullptr, nullptr));
        return ComPtr<IZRNWindow>(static_cast<IZRNWindow *>(window.get()));
    });
    UtilFeesWindowPreparer() = [] { return PrepareUtilFeesWindow(); };
}
