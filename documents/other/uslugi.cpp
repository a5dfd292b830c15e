// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/other/uslugi.h"

#include "data/client/cdstable.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "framework/core/data3ini.h"
#include "framework/core/inifile.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/zrn_grid.h"
#include "platform/db/datasource.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"

#include <QtCore/QMimeData>
#include <QtCore/QScopeGuard>
#include <QtGui/QPainter>
#include <QtGui/QAction>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace {

// Null while the data module or its secondary documents are missing, so code that dereferences the
// result tests it first.
TcdsTable *UslugiTable()
{
    return dm && dm->SecondaryDocs() ? dm->SecondaryDocs()->Uslugi : nullptr;
}

// The variables list: the name in bold, its help text at a fixed indent.
class TUslugaVariableDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Measured from the left edge of the name, so a bold name wider than 130 would run into its
    // help text.
    static constexpr int HelpIndent = 130;

    // Paints in two passes: the style draws the row without text, then the name and the help are
    // drawn over it by hand, because a standard item has only one font for its text.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem item(option);
        initStyleOption(&item, index);
        const QString name = item.text;
        // With the text left in, the style would draw the name a second time under the bold one.
        item.text.clear();
        QStyle *style = item.widget ? item.widget->style() : nullptr;
        if (style)
            style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);
        // The view uses one painter for many rows, so the pen and font set here must be undone
        // before the next row is drawn.
        painter->save();
        const bool selected = option.state & QStyle::State_Selected;
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        QFont bold = option.font;
        bold.setBold(true);
        painter->setFont(bold);
        const QRect r = option.rect.adjusted(2, 0, 0, 0);
        painter->drawText(r, Qt::AlignVCenter | Qt::AlignLeft, name);
        painter->setFont(option.font);
        painter->drawText(r.adjusted(HelpIndent, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                          index.data(Qt::ToolTipRole).toString());
        painter->restore();
    }
};

} // namespace

// --- renumbering -----------------------------------------------------------------------------

void RenumberCatalogueByIncode(TcdsTable *catalogue)
{
    // Works in two passes over the rows in INCODE order. With INCODE A, B and NPP 20, 10 the first
    // pass gives -20, -10 and the second 10, 20. While the second pass runs, rows still waiting
    // hold no positive number, so a new number can't equal one of theirs.
    if (!catalogue || !catalogue->Active())
        return;
    const QString savedOrder = catalogue->IndexFieldNames();
    catalogue->DisableControls();
    // Runs on an exception as well. An edit left open by a failed Post is cancelled first, before
    // the order is switched back, and the controls are enabled last so that they see the restored
    // order.
    const auto restore = qScopeGuard([&] {
        CancelIfEditing(catalogue);
        catalogue->SetIndexFieldNames(savedOrder);
        catalogue->EnableControls();
    });
    catalogue->SetIndexFieldNames(QStringLiteral("INCODE"));
    // the rows in INCODE order, kept while their numbers change under them
    QList<TBookmark> rows;
    for (catalogue->First(); !catalogue->Eof(); catalogue->Next())
        rows << catalogue->GetBookmark();
    TField *npp = catalogue->FieldByName(QStringLiteral("NPP"));
    for (const TBookmark row : rows) {
        catalogue->GotoBookmark(row);
        catalogue->Edit();
        // The absolute value keeps a number that is already negative from turning positive; zero
        // stays zero.
        npp->SetAsInteger(-std::abs(npp->AsInteger()));
        catalogue->Post();
    }
    // Numbers go 10, 20, 30, the same step that AppendUsluga adds to the last row.
    int number = 10;
    for (const TBookmark row : rows) {
        catalogue->GotoBookmark(row);
        catalogue->Edit();
        npp->SetAsInteger(number);
        catalogue->Post();
        number += 10;
    }
}

// Only leaves a mark, because the change arrives while the record is still being edited. RunIfDue
// does the work later. Marks are ignored during a pass, so the pass can't ask for another one.
void TIncodeRenumbering::Touch()
{
    if (!Running)
        Pending = true;
}

// The mark survives when a condition fails: with the switch off or the table in an edit, Pending
// stays set and a later call in browse state serves it.
void TIncodeRenumbering::RunIfDue(TcdsTable *catalogue)
{
    if (!Pending || !Switch || Running || !catalogue || !catalogue->Active() ||
        catalogue->State() != dsBrowse)
        return;
    // Cleared before the work, so a pass that throws isn't repeated on every following state
    // change but waits for a new mark.
    Pending = false;
    // Edit and Post inside the pass change the table's state, and a watching source may call back
    // here. Running turns such a nested call away.
    Running = true;
    const auto done = qScopeGuard([this] { Running = false; });
    RenumberCatalogueByIncode(catalogue);
}

// The switch governs the explicit request too: when it is off nothing is even marked. If the table
// is being edited, the request stays pending until RunIfDue finds it back in browse state.
void TIncodeRenumbering::RequestNow(TcdsTable *catalogue)
{
    if (!Switch)
        return;
    Pending = true;
    RunIfDue(catalogue);
}

// Takes over both handlers of the source, replacing what was set before. They capture this object,
// so it must outlive the source or the handlers must be cleared first.
void TIncodeRenumbering::Watch(TDataSource *source)
{
    source->OnDataChange = [this](TDataSource *, TField *field) {
        // A null field carries no single changed column and is ignored, so moving between records
        // leaves no mark.
        if (field && field->FieldName().compare(QStringLiteral("INCODE"), Qt::CaseInsensitive) == 0)
            Touch();
    };
    // Browse state means the edit is over, the earliest moment when the pass may move the cursor
    // and edit other rows.
    source->OnStateChange = [this](TDataSource *s) {
        if (auto *table = dynamic_cast<TcdsTable *>(s->DataSet()); table && table->State() == dsBrowse) {
            // An error is shown here rather than thrown on into the dataset operation that changed
            // the state.
            try {
                RunIfDue(table);
            } catch (const std::exception &e) {
                ShowErrorMsg(QString::fromUtf8(e.what()));
            }
        }
    };
}

TIncodeRenumbering &SchetaRenumbering()
{
    // Created on first use and kept until the program ends, so handlers that captured it stay
    // valid. Being separate from PriceListRenumbering, its switch and mark don't affect the other.
    static TIncodeRenumbering s_state;
    return s_state;
}

TIncodeRenumbering &PriceListRenumbering()
{
    static TIncodeRenumbering s_state;
    return s_state;
}

// --- the service editor ----------------------------------------------------------------------

const QList<TUslugaVariable> &UslugaVariables()
{
    // The order here is the order in the editor's list. Names are read as Latin-1 and must stay
    // ASCII, while the help texts are read as UTF-8.
    static const QList<TUslugaVariable> s_variables = {
        {"KURS_USD", "курс доллара США на дату счета"},
        {"KURS_ECU", "курс ЭКЮ/ЕВРО на дату счета"},
        {"KURS_USLED", "курс условной единицы на дату счета"},
        {"TOV_GTD", "количество товаров в ГТД/ДКД"},
        {"LIST_GTD", "количество добавочных листов в ГТД/ДКД"},
        {"TOV_DTS", "количество товаров в ДТС"},
        {"LIST_DTS", "количество добавочных листов в ДТС"},
        {"TOV_KTS", "количество товаров в КТС"},
        {"LIST_KTS", "количество добавочных листов КТС"},
        {"KOL_18", "Количество транспортных средств в гр. 18"},
        {"KOL_21", "Количество транспортных средств в гр. 21"},
        {"SUM_35", "суммарный вес брутто в ГТД (графа 35)"},
        {"SUM_38", "суммарный вес нетто в ГТД (графа 38)"},
        {"SUM_42", "сумма фактурных стоимостей товаров в ГТД (графа 42)"},
        {"SUM_45", "сумма таможенных стоимостей товаров в ГТД (графа 45)"},
        {"SUM_311", "сумма количества грузовых мест (графа 31)"},
        {"SUM_3160", "сумма количества контейнеров (графа 31)"},
        {"PLAT_PROC_RUB", "cумма сборов за таможенное оформление в рублях (графа B)"},
        {"PLAT_PROC_VAL", "cумма сборов за таможенное оформление в валюте (графа B)"},
        {"PLAT_POSH", "cумма пошлины (графа B)"},
        {"PLAT_AKCIZ", "cумма акциза (графа B)"},
        {"PLAT_NDS", "cумма НДС (графа B)"},
        {"PLAT_DOPPOSH", "cумма дополнительной (3%) пошлины (графа B)"},
        {"PLAT_SPECPOSH", "cумма специальной временной пошлины (графа B)"},
        {"PLAT_PENI", "cумма пени (графа B)"},
        {"ROUND()", "функция округления"},
        {"TRUNC()", "целая часть числа"},
    };
    return s_variables;
}

TFormulaPartsList::TFormulaPartsList(QWidget *parent) : QListWidget(parent)
{
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
}

// Offering plain text instead of the item view's own format lets an ordinary text memo accept the
// drop.
QStringList TFormulaPartsList::mimeTypes() const
{
    return {QStringLiteral("text/plain")};
}

// Hands over the text of the first item only. For a variable that is the bare name, since its help
// sits in the tooltip. The caller owns the returned object.
QMimeData *TFormulaPartsList::mimeData(const QList<QListWidgetItem *> &items) const
{
    auto *data = new QMimeData;
    data->setText(items.isEmpty() ? QString() : items.first()->text());
    return data;
}

TfmUsluga::TfmUsluga(QWidget *parent) : TDForm(parent)
{
    setObjectName(QStringLiteral("fmUsluga"));
    setWindowTitle(QStringLiteral("Описание расчета стоимости услуги"));
    m_source = new TDataSource(this);
    // The form works directly on the table's current record, with no copy, so moving the table's
    // cursor changes what is being edited.
    m_source->SetDataSet(UslugiTable());
    auto *layout = new QVBoxLayout(this);
    auto *form = new QGridLayout;
    layout->addLayout(form);
    const auto edit = [&](const char *field, const char *caption, int row) {
        auto *e = new TDBEdit(this);
        e->setObjectName(QStringLiteral("ed") + QLatin1String(field));
        e->SetDataSource(m_source);
        e->SetDataField(QLatin1String(field));
        form->addWidget(new QLabel(QString::fromUtf8(caption), this), row, 0);
        form->addWidget(e, row, 1, 1, 2);
        return e;
    };
    edit("USLUGA", "Наименование:", 0);
    edit("INCODE", "Код (внутренний)", 1);
    // Takes two grid rows, the caption in `row` and the memo with its button in `row + 1`. That is
    // why the calls use 2 and 4 and the next plain field starts at 6.
    const auto formula = [&](const char *field, const char *caption, int row, bool quantity) {
        auto *memo = new TDBMemo(this);
        memo->setObjectName(QStringLiteral("ed") + QLatin1String(field));
        memo->SetDataSource(m_source);
        memo->SetDataField(QLatin1String(field));
        memo->setAcceptDrops(true);
        memo->setMaximumHeight(60);
        auto *check = new QPushButton(QStringLiteral("Проверить"), this);
        check->setObjectName(quantity ? QStringLiteral("btnCheckKol") : QStringLiteral("btnCheckCena"));
        connect(check, &QPushButton::clicked, this, [this, quantity] { CheckFormula(quantity); });
        form->addWidget(new QLabel(QString::fromUtf8(caption), this), row, 0, 1, 3);
        form->addWidget(memo, row + 1, 0, 1, 2);
        form->addWidget(check, row + 1, 2);
        return memo;
    };
    m_kol = formula("FORMULAKOL", "Формула для расчета количества услуг:", 2, true);
    m_price = formula("FORMULA", "Формула для расчета цены:", 4, false);
    edit("NDS", "Облагается НДС в размере (%):", 6);
    auto *isNds = new TDBCheckBox(this);
    isNds->setObjectName(QStringLiteral("cbISNDS"));
    isNds->setText(QStringLiteral("Цена включает НДС"));
    isNds->SetDataSource(m_source);
    isNds->SetDataField(QStringLiteral("ISNDS"));
    form->addWidget(isNds, 7, 1);
    edit("OKDP", "Код по ОКДП:", 8);
    edit("EDIZM", "Ед.измерения:", 9);
    edit("CENAName", "Наименование цены (для у.е., USD):", 10);

    auto *parts = new QHBoxLayout;
    layout->addLayout(parts, 1);
    m_variables = new TFormulaPartsList(this);
    m_variables->setObjectName(QStringLiteral("lbVariables"));
    m_variables->setItemDelegate(new TUslugaVariableDelegate(m_variables));
    for (const TUslugaVariable &v : UslugaVariables()) {
        auto *item = new QListWidgetItem(QLatin1String(v.Name), m_variables);
        // The tooltip role also feeds the delegate, which draws this text beside the name.
        item->setToolTip(QString::fromUtf8(v.Help));
    }
    parts->addWidget(m_variables, 4);
    m_operators = new TFormulaPartsList(this);
    m_operators->setObjectName(QStringLiteral("lbOperators"));
    m_operators->addItems({QStringLiteral("+"), QStringLiteral("-"), QStringLiteral("*"), QStringLiteral("/"),
                           QStringLiteral("("), QStringLiteral(")"), QStringLiteral("( )"),
                           QStringLiteral("ROUND()"), QStringLiteral("TRUNC()")});
    // A double click appends to the end of the price formula, whichever memo was used last; the
    // quantity formula takes its parts by dragging.
    connect(m_operators, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) {
        QTextCursor cursor = m_price->textCursor();
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(item->text());
        // textCursor() returns a copy, so the memo's own cursor moves only when the copy is set
        // back.
        m_price->setTextCursor(cursor);
    });
    parts->addWidget(m_operators, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(640, 600);
}

TfmUsluga::~TfmUsluga() = default;

void TfmUsluga::CheckFormula(bool quantity)
{
    QPlainTextEdit *edit = quantity ? m_kol : m_price;
    // leaving the formula stores what was typed
    m_variables->setFocus();
    // Writes the memo's text to its field at once, without relying on the focus change to do it.
    if (auto *control = dynamic_cast<TDBMemo *>(edit))
        control->DataLink()->UpdateDataNow();
    // The parser is shared through `dd` and can be absent, in which case nothing is checked and
    // only the message appears.
    IFormulaParser *parser = dd ? dd->FctParser() : nullptr;
    if (!parser) {
        ShowErrorMsg(QStringLiteral("Формулы не могут быть проверены: калькулятор формул не установлен."));
        return;
    }
    QString text = edit->toPlainText();
    // Each line break becomes exactly one space, so the length is unchanged and a position
    // reported by the parser still fits the text in the memo.
    text.replace(u'\r', u' ').replace(u'\n', u' ');
    parser->SetParseString(text);
    const bool parsed = parser->Parse() && !parser->ParseError();
    QTextCursor cursor = edit->textCursor();
    if (!parsed) {
        const int position = parser->Position();
        ShowErrorMsg(QStringLiteral("Ошибка в позиции %1").arg(position));
        edit->setFocus();
        // The parser's position is taken as counting from 1 and the cursor's from 0: position 5
        // puts the cursor at 4, just before the fifth character. The bounds keep 0 or a position
        // past the end inside the text.
        cursor.setPosition(qBound(0, position - 1, int(edit->toPlainText().size())));
    } else {
        ShowInfoMsg(QStringLiteral("Ошибок нет, результат = %1").arg(parser->ParseValue(), 0, 'g', 15));
        edit->setFocus();
        cursor.movePosition(QTextCursor::End);
    }
    edit->setTextCursor(cursor);
}

// Both buttons end here, and the record is posted whatever the result.
void TfmUsluga::done(int result)
{
    // Closing by keyboard need not move the focus out of a memo, so the last typed text is stored
    // explicitly, and before the post, or it would be missing from the record.
    for (QPlainTextEdit *e : {m_kol, m_price})
        if (auto *control = dynamic_cast<TDBMemo *>(e))
            control->DataLink()->UpdateDataNow();
    if (TcdsTable *table = UslugiTable()) {
        try {
            PostIfEditing(table);
        } catch (const std::exception &e) {
            ShowErrorMsg(QString::fromUtf8(e.what()));
            // Skipping the base call keeps the dialog open after a failed post, so the user can
            // correct the record and try again.
            return;
        }
    }
    TDForm::done(result);
}

void EditUsluga(QWidget *parent)
{
    TcdsTable *table = UslugiTable();
    // An empty table is accepted only in insert state, when the row to edit has been appended but
    // not yet posted.
    if (!table || !table->Active() || (table->IsEmpty() && table->State() != dsInsert))
        return;
    TfmUsluga editor(parent);
    editor.exec();
}

void AppendUsluga()
{
    TcdsTable *table = UslugiTable();
    if (!table)
        return;
    if (!table->Active())
        table->Open();
    // An edit in progress is saved before the cursor moves, so the number read below comes from
    // stored rows.
    PostIfEditing(table);
    int last = 0;
    if (!table->IsEmpty()) {
        // Last follows the table's current order, so the new number builds on the row shown last:
        // 30 there gives 40, and an empty table gives 10.
        table->Last();
        last = table->FieldByName(QStringLiteral("NPP"))->AsInteger();
    }
    // The new row is left in insert state with its defaults filled in; posting it is up to the
    // caller or the editor.
    table->Append();
    table->FieldByName(QStringLiteral("NPP"))->SetAsInteger(last + 10);
    table->FieldByName(QStringLiteral("NDS"))->SetAsFloat(18);
}

// --- the price list --------------------------------------------------------------------------

TfmPriceList::TfmPriceList(QWidget *parent) : TDForm(parent)
{
    setObjectName(QStringLiteral("fmPriceList"));
    setWindowTitle(QStringLiteral("Список услуг"));
    SetSavePosition(true);
    m_source = new TDataSource(this);
    m_source->SetDataSet(UslugiTable());
    // The handlers tie this form's source to a state shared by all price list dialogs; the
    // destructor unties them.
    PriceListRenumbering().Watch(m_source);
    auto *layout = new QVBoxLayout(this);
    m_grid = new TZRNGrid(this);
    m_grid->setObjectName(QStringLiteral("grUslugi"));
    m_grid->SetDataSource(m_source);
    m_grid->ClearColumns();
    m_grid->AddColumn(QStringLiteral("NPP"), QStringLiteral("№ пп"), 50);
    m_grid->AddColumn(QStringLiteral("INCODE"), QStringLiteral("Вн. код"), 70);
    m_grid->AddColumn(QStringLiteral("USLUGA"), QStringLiteral("Наименование"), 300);
    m_grid->AddColumn(QStringLiteral("FORMULA"), QStringLiteral("Цена"), 150);
    m_grid->SetGridReadOnly(true);
    layout->addWidget(m_grid, 1);
    m_popup = new QMenu(this);
    const auto action = [this](const char *name, const QString &caption, const QKeySequence &key,
                               const std::function<void()> &run) {
        QAction *a = m_popup->addAction(caption);
        a->setObjectName(QLatin1String(name));
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            // Adding the action to the form as well makes its key work while the menu is closed;
            // the shortcut context limits it to this form and its children.
            addAction(a);
        }
        connect(a, &QAction::triggered, this, [run] {
            // Qt slots must not let exceptions escape into the event loop, so every command's
            // error ends as a message here.
            try {
                run();
            } catch (const std::exception &e) {
                ShowErrorMsg(QString::fromUtf8(e.what()));
            }
        });
        return a;
    };
    // the catalogue is edited in the invoices window: here these answer no
    action("miAdd", QStringLiteral("Добавить услугу"), QKeySequence(Qt::Key_Insert), [this] {
        if (CanEdit())
            AppendUsluga();
    });
    action("miEdit", QStringLiteral("Редактировать услугу"), QKeySequence(Qt::Key_F5), [this] {
        if (CanEdit())
            EditUsluga(this);
    });
    action("miDelete", QStringLiteral("Удалить услугу"), QKeySequence(Qt::CTRL | Qt::Key_Delete), [this] {
        if (CanEdit() && UslugiTable() && !UslugiTable()->IsEmpty())
            UslugiTable()->Delete();
    });
    m_popup->addSeparator();
    // The lambda reads m_switchAction only when triggered, after the assignment is done. Qt flips
    // the check mark before it emits triggered, so isChecked() already gives the new state.
    m_switchAction = action("miAutoRenumber", QStringLiteral("Автоматическая перенумерация по вн. коду"), {},
                            [this] { setSwitch(m_switchAction->isChecked()); });
    m_switchAction->setCheckable(true);
    m_switchAction->setChecked(PriceListRenumbering().Switch);
    action("miRenumberNow", QStringLiteral("Перенумеровать сейчас"), {},
           [] { PriceListRenumbering().RequestNow(UslugiTable()); });
    m_popup->addSeparator();
    action("miExit", QStringLiteral("Выход"), {}, [this] { reject(); });
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_grid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { m_popup->popup(m_grid->viewport()->mapToGlobal(at)); });
    // Going through the action gives a double click the same CanEdit test and error handling as
    // the menu and F5.
    connect(m_grid, &QAbstractItemView::doubleClicked, this,
            [this] { Action(QStringLiteral("miEdit"))->trigger(); });
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(600, 450);
}

TfmPriceList::~TfmPriceList()
{
    // The source is a child object and is deleted only later, by the base class. Without its
    // handlers, a late change can't start a renumbering while the form is going away.
    m_source->OnDataChange = {};
    m_source->OnStateChange = {};
}

// The menu is searched first because it owns the actions created by addAction; an unknown name
// gives null.
QAction *TfmPriceList::Action(const QString &name) const
{
    return m_popup->findChild<QAction *>(name) ? m_popup->findChild<QAction *>(name)
                                               : findChild<QAction *>(name);
}

// Keeps the shared switch and the menu's check mark equal. setChecked doesn't emit triggered, so
// this can't call itself. Turning the switch on starts no pass by itself.
void TfmPriceList::setSwitch(bool on)
{
    PriceListRenumbering().Switch = on;
    m_switchAction->setChecked(on);
}

void TfmPriceList::LoadPlacement(TZRNIniFile &ini, const QString &section)
{
    TDForm::LoadPlacement(ini, section);
    // Only a stored 1 turns the switch on. A missing entry reads as 0 and turns it off, even if an
    // earlier dialog had left it on.
    setSwitch(ini.ReadInteger(section, QStringLiteral("incodeItem"), 0) == 1);
}

void TfmPriceList::SavePlacement(TZRNIniFile &ini, const QString &section)
{
    TDForm::SavePlacement(ini, section);
    ini.WriteInteger(section, QStringLiteral("incodeItem"), PriceListRenumbering().Switch ? 1 : 0);
}

bool ShowPriceList()
{
    TcdsTable *table = UslugiTable();
    if (!table) {
        ShowErrorMsg(QStringLiteral("Справочник услуг брокера недоступен: база данных не открыта."));
        return false;
    }
    // Opened before the dialog is built; an exception from Open goes to the caller.
    if (!table->Active())
        table->Open();
    TfmPriceList dialog;
    // True only for OK. The dialog has no cursor of its own, so the table stays on the row the
    // user left.
    return dialog.exec() == QDialog::Accepted;
}
