// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/decl/paymentwindows.h"

#include "data/client/cdstable.h"
#include "data/client/cdstransaction.h"
#include "data/client/zrnalias.h"
#include "data/schema/schemasqlnames.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/windows/windowservices.h"
#include "framework/controls/cald.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/gridlayout.h"
#include "framework/grids/zrn_grid.h"
#include "framework/util/strutils.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "reference/classifiers/dm_nsi.h"

#include <QtCore/QScopeGuard>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace {

// The payment kinds in the form's order: the list's name and its group caption.
const char *const s_payListNames[6] = {"UN", "BUN", "CUN", "DUN", "GUN", "EUN"};
// Runs parallel to s_payListNames by index, so both arrays must keep the same order and length.
const char *const s_payListCaptions[6] = {
    "Там. оформление", "Пошлина", "Акциз", "НДС", "Дополнительная пошлина", "Специальная пошлина"};

// Both modal windows and the temporary import window are run through this function; replacing it
// lets them be driven without the blocking exec.
TPaymentWindowRunner &PayWindowRunner()
{
    static TPaymentWindowRunner runner = [](QDialog &window) { return window.exec(); };
    return runner;
}

// Gives an empty list when the classifier table or its rows cannot be had; the window then offers
// just its two fixed choices.
QList<TfmPL_ADD::TFeature> PayFeaturesFromClassifier(bool box47)
{
    QList<TfmPL_ADD::TFeature> features;
    TcdsTable *sutp = dm_nsi ? dm_nsi->Table(QStringLiteral("SUTP")) : nullptr;
    if (!sutp)
        return features;
    // a fixed statement: the box only picks one of two conditions
    const std::unique_ptr<TcdsTable> rows =
        sutp->RunSQL(QStringLiteral("select code, name, SIGN1 from sutp where ") +
                         (box47 ? QStringLiteral("sign is null") : QStringLiteral("sign = '1'")),
                     true, -1, false);
    if (!rows)
        return features;
    for (rows->First(); !rows->Eof(); rows->Next())
        features.append(
            {rows->Fields(0)->AsString(), rows->Fields(1)->AsString(), rows->Fields(2)->AsString()});
    return features;
}

// Starts with the classifier query; SetPaymentFeatureSource swaps it through the reference.
TPaymentFeatureSource &PayFeatureSource()
{
    static TPaymentFeatureSource source = PayFeaturesFromClassifier;
    return source;
}

// Null also for an open table without rows, so no value is read or written where there is no
// current row.
TField *PayField(TDataSet *table, const QString &name)
{
    return table && table->Active() && !table->IsEmpty() ? table->FindField(name) : nullptr;
}

// The text is not trimmed; callers that compare it with another trim both sides.
QString PayText(TDataSet *table, const QString &name)
{
    const TField *f = PayField(table, name);
    return f && !f->IsNull() ? f->AsString() : QString();
}

// The field takes the text when it differs; the row is put into edit state first.
void PaySetText(TDataSet *table, const QString &name, const QString &text)
{
    TField *f = PayField(table, name);
    // A null field equals an empty text, so clearing an already blank field does not start an
    // edit.
    if (!f || (f->IsNull() ? text.isEmpty() : f->AsString() == text))
        return;
    if (table->State() != dsEdit && table->State() != dsInsert)
        table->Edit();
    // An empty text is stored as null, which is how the comparison above recognises it next time.
    if (text.isEmpty())
        f->Clear();
    else
        f->SetAsString(text);
}

// Posts just a row with an open edit or insert, so it can be called after a window in which
// nothing was changed.
void PayPost(TDataSet *table)
{
    if (table && (table->State() == dsEdit || table->State() == dsInsert))
        table->Post();
}

// The word a deferral row's SIGN shows: 1 penalty, 3 instalment, anything else deferral.
QString PaySignWord(int sign)
{
    switch (sign) {
    case 1:
        return QStringLiteral("Пени");
    case 3:
        return QStringLiteral("Рассрочка");
    default:
        return QStringLiteral("Отсрочка");
    }
}

} // namespace

// ---------------------------------------------------------------------------

TfmPL_ADD::TfmPL_ADD(bool box47, const QList<TFeature> &features, QWidget *parent)
    : TDForm(parent), m_box47(box47)
{
    setObjectName(QStringLiteral("fmPL_ADD"));
    setWindowTitle(box47 ? QStringLiteral("Настройка \"Особенность уплаты гр. 47\"")
                         : QStringLiteral("Настройка \"Способ платежа гр. B\""));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    layout->addLayout(form);
    TDataSet *decl = dm->Decl;
    for (int i = 0; i < 6; ++i) {
        auto *list = new QComboBox(this);
        list->setObjectName(QLatin1String(s_payListNames[i]));
        // The item's data, not its caption, goes into the field: "S" for automatic calculation,
        // "N" for not counting.
        list->addItem(QStringLiteral("Автоматический расчет"), QStringLiteral("S"));
        for (const TFeature &f : features)
            list->addItem(QStringLiteral("%1 (%2)").arg(f.Name, f.Code), f.Sign1);
        list->addItem(QStringLiteral("Не считать"), QStringLiteral("N"));
        Lists.append(list);
        // a stored code no longer in the classifier shows no item and stays until another is picked
        list->setCurrentIndex(list->findData(PayText(decl, FieldOf(list))));
        // Qt emits activated for a choice by the user, not for setCurrentIndex, so filling the
        // list does not write to the declaration.
        connect(list, &QComboBox::activated, this, [this, list] { ListChanged(list); });
        form->addRow(QString::fromUtf8(s_payListCaptions[i]), list);
    }
    Akckoef = new QDoubleSpinBox(this);
    Akckoef->setObjectName(QStringLiteral("AKCKOEF"));
    Akckoef->setRange(1.0, 1.3);
    Akckoef->setSingleStep(0.1);
    Akckoef->setDecimals(3);
    // The value is set before the signal is connected, so opening the window writes nothing. A
    // stored 1.5 is shown as 1.3 and stays 1.5 in the table until the user changes the number.
    if (const TField *k = PayField(decl, QStringLiteral("AKCKOEF")); k && !k->IsNull())
        Akckoef->setValue(k->AsFloat());
    // Writes at each change of the number and looks up the declaration's row anew. A null field is
    // always written; otherwise a difference below 1e-9 is ignored.
    connect(Akckoef, &QDoubleSpinBox::valueChanged, this, [](double value) {
        TDataSet *d = dm->Decl;
        TField *k = PayField(d, QStringLiteral("AKCKOEF"));
        if (!k || (!k->IsNull() && std::fabs(k->AsFloat() - value) < 1e-9))
            return;
        if (d->State() != dsEdit && d->State() != dsInsert)
            d->Edit();
        k->SetAsFloat(value);
    });
    form->addRow(QStringLiteral("Коэффициент для расчета акциза"), Akckoef);
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    // OK just closes the window. The choices are in the declaration's row by then, and closing it
    // another way does not take them back.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignRight);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Builds the field name from box and list: "CUN" gives "_47CUN" for box 47 and "_BCUN" for box B.
// The lists' object names are therefore part of the field names and cannot be changed freely.
QString TfmPL_ADD::FieldOf(const QComboBox *list) const
{
    return QStringLiteral("_%1%2").arg(m_box47 ? QStringLiteral("47") : QStringLiteral("B"),
                                       list->objectName());
}

// Stores the choice first and then offers to copy it to the other five lists, so answering no
// still keeps the choice itself.
void TfmPL_ADD::ListChanged(QComboBox *list)
{
    TDataSet *decl = dm->Decl;
    const QString value = list->currentData().toString();
    PaySetText(decl, FieldOf(list), value);
    if (m_propagating || !AskYesNo(QStringLiteral("Заменить способ уплаты для остальных платежей")))
        return;
    m_propagating = true;
    // The flag is reset even if writing one of the fields throws; otherwise the question would not
    // be asked again in this window.
    const auto done = qScopeGuard([this] { m_propagating = false; });
    for (QComboBox *other : std::as_const(Lists)) {
        if (other == list)
            continue;
        // The field is written directly because setCurrentIndex does not emit the signal that
        // leads here.
        PaySetText(decl, FieldOf(other), value);
        other->setCurrentIndex(other->findData(value));
    }
}

// An empty source brings back the classifier query, so the stored source is callable after this.
// Returns the previous one for restoring.
TPaymentFeatureSource SetPaymentFeatureSource(TPaymentFeatureSource source)
{
    return std::exchange(PayFeatureSource(), source ? std::move(source) : PayFeaturesFromClassifier);
}

// The runner must be callable: unlike the feature source, an empty one is not replaced by the
// default, and the windows call it without a test.
TPaymentWindowRunner SetPaymentWindowRunner(TPaymentWindowRunner runner)
{
    return std::exchange(PayWindowRunner(), std::move(runner));
}

// The features are read before the window is built. The result tells whether it was closed with
// OK; the declaration's row is not posted here.
bool ShowPaymentMethodSettings(bool box47)
{
    TfmPL_ADD window(box47, PayFeatureSource()(box47));
    return PayWindowRunner()(window) == QDialog::Accepted;
}

bool G42NotPrinted()
{
    const TField *config = PayField(dm->decl_reg, QStringLiteral("config"));
    // Bit 0 of config is the flag. No row, no field or a null value reads as false.
    return config && !config->IsNull() && (config->AsInteger() & 1);
}

void SetG42NotPrinted(bool value)
{
    TDataSet *reg = dm->decl_reg;
    TField *config = PayField(reg, QStringLiteral("config"));
    if (!config)
        return;
    const int old = config->IsNull() ? 0 : config->AsInteger();
    // Changes bit 0 and keeps the others: 6 becomes 7 when set and 6 again when cleared.
    const int now = value ? (old | 1) : (old & ~1);
    // A null config is written even when the result is 0, so the field then holds a real number.
    if (!config->IsNull() && now == old)
        return;
    if (reg->State() != dsEdit && reg->State() != dsInsert)
        reg->Edit();
    // The row stays in edit state; posting it is left to the caller.
    config->SetAsInteger(now);
}

// ---------------------------------------------------------------------------

TfmG47Repay::TfmG47Repay(bool readOnly, QWidget *parent) : TDForm(parent), m_kdt(GetKdtMode())
{
    setObjectName(QStringLiteral("fmG47Repay"));
    setWindowTitle(CaptionText());
    resize(620, 300);
    Tdd *docs = dm->SecondaryDocs();
    // The mode is read once at construction, so the window keeps the same table until it closes.
    // SecondaryDocs must have both tables.
    TcdsTable *table = m_kdt ? docs->kdt_g47_repay : docs->g47_repay;
    if (!table->Active())
        table->Open();
    // The handler is set on the shared table's field, not on the grid, so it would outlive the
    // window. The destructor removes it.
    if (TField *sign = table->FindField(QStringLiteral("SIGN")))
        sign->OnGetText = [](TField *f, QString &text, bool) { text = PaySignWord(f->AsInteger()); };
    Source = new TDataSource(this);
    Source->SetDataSet(table);
    // With AutoEdit off, typing in the grid does not start an edit.
    Source->SetAutoEdit(!readOnly);
    auto *layout = new QVBoxLayout(this);
    Grid = new TZRNGrid(this);
    Grid->setObjectName(QStringLiteral("grG47Repay"));
    Grid->SetDataSource(Source);
    Grid->ClearColumns(); // the columns below, not one per field
    Grid->AddColumn(QStringLiteral("LETTER"), QStringLiteral("Вид платежа"), 90);
    Grid->AddColumn(QStringLiteral("SIGN"), QStringLiteral("Признак"), 90);
    Grid->AddColumn(QStringLiteral("SUMMA_PAY"), QStringLiteral("Оплачено/Основа пени"), 150);
    Grid->AddColumn(QStringLiteral("DAYS"), QStringLiteral("Кол. дней"), 80);
    layout->addWidget(Grid);
    auto *exit = new QPushButton(QStringLiteral("Выход"), this);
    exit->setObjectName(QStringLiteral("btnExit"));
    // Escape goes through the same accept as the button, so both ways end with the same result.
    exit->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(exit, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(exit, 0, Qt::AlignRight);
    // The menu and its two actions exist in this mode alone; UpdateActions checks the same flag
    // before it uses them.
    if (m_kdt) {
        Popup = new QMenu(this);
        FillFromKdt =
            Popup->addAction(QStringLiteral("Заполнить из КДТ"), this, [this] { FillFromKdtClick(); });
        FillFromKdt->setToolTip(QStringLiteral("Заполнить сумму из гр.47 КДТ (изменения)"));
        CopyPrevious = Popup->addAction(QStringLiteral("Скопировать из предыдущей КДТ/ДТ"), this,
                                        [this] { CopyPreviousClick(); });
        Grid->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(Grid, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
            // The actions are updated just before the menu opens because their state depends on
            // the current row.
            UpdateActions();
            Popup->popup(Grid->viewport()->mapToGlobal(at));
        });
    }
}

TfmG47Repay::~TfmG47Repay()
{
    // Takes the SIGN handler off the table, which stays in the data module after the window is
    // gone.
    if (TDataSet *table = Source->DataSet())
        if (TField *sign = table->FindField(QStringLiteral("SIGN")))
            sign->OnGetText = {};
}

QString TfmG47Repay::CaptionText()
{
    const TField *date = PayField(dm->decl_reg, QStringLiteral("G07_DATE"));
    // A date value of 0 counts as not set, as do a null value and a missing field.
    if (!date || date->IsNull() || date->AsFloat() == 0)
        return QStringLiteral("Отсрочка/рассрочка уплаты платежей гр. 47 (дата выпуска ДТ не задана)");
    return QStringLiteral("Отсрочка/рассрочка уплаты платежей гр. 47 (дата выпуска ДТ: %1)")
        .arg(DateTimeToQDateTime(date->AsDateTime()).date().toString(QStringLiteral("dd.MM.yyyy")));
}

void TfmG47Repay::UpdateActions()
{
    if (!m_kdt)
        return;
    TDataSet *table = Source->DataSet();
    const TField *sign = PayField(table, QStringLiteral("SIGN"));
    // Filling from box 47 is offered on penalty rows alone, the ones with SIGN 1.
    FillFromKdt->setEnabled(sign && !sign->IsNull() && sign->AsInteger() == 1);
    CopyPrevious->setEnabled(true);
}

// Adds up the change of G474 against G474_OLD over the box 47 rows whose four keys match the
// current row, and puts the total into SUMMA_PAY. Without a match the total is 0, and that is
// written too.
void TfmG47Repay::FillFromKdtClick()
{
    TDataSet *table = Source->DataSet();
    TcdsTable *g47 = dm->kdt_g47;
    double sum = 0;
    if (g47) {
        if (!g47->Active())
            g47->Open();
        const QStringList keys{QStringLiteral("ND"), QStringLiteral("NPP"), QStringLiteral("G32"),
                               QStringLiteral("LETTER")};
        QStringList wanted;
        // The keys are compared as trimmed text, so padded values still match.
        for (const QString &k : keys)
            wanted.append(PayText(table, k).trimmed());
        // box 47's table spells its payment kind "Letter"
        const QStringList g47Keys{keys[0], keys[1], keys[2], QStringLiteral("Letter")};
        for (g47->First(); !g47->Eof(); g47->Next()) {
            bool same = true;
            for (int i = 0; i < keys.size() && same; ++i)
                same = PayText(g47, g47Keys[i]).trimmed() == wanted[i];
            if (!same)
                continue;
            const TField *now = g47->FindField(QStringLiteral("G474"));
            const TField *old = g47->FindField(QStringLiteral("G474_OLD"));
            const double a = now && !now->IsNull() ? now->AsFloat() : 0;
            const double b = old && !old->IsNull() ? old->AsFloat() : 0;
            // Each difference is rounded to two decimals before it is added, so binary remainders
            // do not pile up: 150.00 against 120.50 adds 29.50, and a decrease adds a negative
            // amount.
            sum += std::round((a - b) * 100) / 100;
        }
    }
    const QString text = FormatFloatUpTo(sum, 2, false);
    TField *pay = PayField(table, QStringLiteral("SUMMA_PAY"));
    // A row that already holds the total is not put into edit state.
    if (pay && (pay->IsNull() || std::fabs(pay->AsFloat() - sum) > 1e-9)) {
        if (table->State() != dsEdit && table->State() != dsInsert)
            table->Edit();
        pay->SetAsString(text);
    }
}

// Replaces the current item's rows by those of the preceding document. The source is opened first,
// and the old rows are deleted after that.
void TfmG47Repay::CopyPreviousClick()
{
    auto *table = qobject_cast<TcdsTable *>(Source->DataSet());
    if (!table)
        return;
    Tdd *docs = dm->SecondaryDocs();
    const QString nd = PayText(dm->Decl, QStringLiteral("ND"));
    const int npp = dm->kdt ? PayText(dm->kdt, QStringLiteral("NPP")).toInt() : 0;
    const int g32 = PayText(dm->kdt_dob, QStringLiteral("G32")).toInt();
    // For correction 1, or when there is no number, the predecessor is the declaration itself;
    // correction 3 reads the rows of number 2.
    std::unique_ptr<TcdsTable> source =
        npp <= 1 ? docs->g47_repay->CreateSubset(QStringLiteral("ND"), {TVarRec(QVariant(nd))}, false, false,
                                                 -1, false, true)
                 : docs->kdt_g47_repay->CreateSubset(QStringLiteral("ND;NPP"),
                                                     {TVarRec(QVariant(nd)), TVarRec(QVariant(npp - 1))},
                                                     false, false, -1, false, true);
    // Thrown before the transaction begins, so nothing has been deleted at this point.
    if (!source)
        throw EZRNError(
            QStringLiteral("Таблица \"%1\" не связана с менеджером баз данных").arg(table->TableName));
    // the current goods item's rows and the copy go together or not at all
    TcdsTransaction transaction(table);
    table->DisableControls();
    // Controls come back on even if the delete or the copy throws.
    const auto enable = qScopeGuard([table] { table->EnableControls(); });
    table->DeleteWhere(QStringLiteral("ND;NPP;G32"),
                       {TVarRec(QVariant(nd)), TVarRec(QVariant(npp)), TVarRec(QVariant(g32))}, false);
    // NPP is given the current number, since the source rows carry the number of the preceding
    // document or none.
    table->AppendFrom(source.get(), {QStringLiteral("NPP")}, {QString::number(npp)}, false);
    transaction.Commit();
    table->Refresh();
}

void TfmG47Repay::SaveState(const QString &section)
{
    TDForm::SaveState(section);
    // The layout is stored under the object name, so renaming the window would lose the saved
    // columns. LoadState must use the same key.
    SaveGridLayout(objectName(), Grid);
}

void TfmG47Repay::LoadState(const QString &section)
{
    TDForm::LoadState(section);
    LoadGridLayout(objectName(), Grid, 0);
}

// Posts the edited row after the window closes, however it was closed. This must happen while
// `window` still exists, because Source belongs to it.
void ShowG47Repay(bool readOnly)
{
    TfmG47Repay window(readOnly);
    PayWindowRunner()(window);
    PayPost(window.Source->DataSet());
}

// ---------------------------------------------------------------------------

TfmVVCalc::TfmVVCalc(QWidget *parent) : TDForm(parent)
{
    setObjectName(QStringLiteral("fmVVCalc"));
    setWindowTitle(QStringLiteral("Расчет уплаты там. платежей при временном ввозе"));
    resize(760, 420);
    Tdd *docs = dm->SecondaryDocs();
    // Both tables are opened before the grids are attached to them.
    for (TcdsTable *t : {docs->VVMain, docs->VVDobl})
        if (!t->Active())
            t->Open();
    auto *layout = new QVBoxLayout(this);
    auto *bar = new QToolBar(QStringLiteral("Действия"), this);
    DeleteInfo = bar->addAction(QStringLiteral("Удалить информацию"), this, [this] { DeleteClick(); });
    layout->addWidget(bar);
    auto *mainSource = new TDataSource(this);
    mainSource->SetDataSet(docs->VVMain);
    MainGrid = new TZRNGrid(this);
    MainGrid->setObjectName(QStringLiteral("grVVMain"));
    MainGrid->SetDataSource(mainSource);
    MainGrid->ClearColumns(); // the columns below, not one per field
    for (const auto &[field, title] : {std::pair{"G542", "Срок уплаты ТП"}, std::pair{"G12", "Общая ТС"},
                                       std::pair{"UN", "Сумма условно начисленных платежей"},
                                       std::pair{"UR", "Сумма условно расчитанных платежей"},
                                       std::pair{"DBEGIN", "Дата с"}, std::pair{"DEND", "Дата по"}})
        MainGrid->AddColumn(QLatin1String(field), QString::fromUtf8(title), 110);
    // A double click opens the date dialog for columns of a date type and does nothing here for
    // the others.
    connect(MainGrid, &QAbstractItemView::doubleClicked, this, [this] {
        if (const TField *f = MainGrid->SelectedField();
            f && (f->DataType() == ftDate || f->DataType() == ftDateTime))
            PickDate(f->FieldName());
    });
    layout->addWidget(MainGrid);
    auto *rowsSource = new TDataSource(this);
    rowsSource->SetDataSet(docs->VVDobl);
    RowsGrid = new TZRNGrid(this);
    RowsGrid->setObjectName(QStringLiteral("grVVDobl"));
    RowsGrid->SetDataSource(rowsSource);
    RowsGrid->ClearColumns(); // the columns below, not one per field
    for (const auto &[field, title] :
         {std::pair{"G32", "№ п.п."}, std::pair{"G474", "Сумма"}, std::pair{"DBEGIN", "Дата с"},
          std::pair{"DEND", "Дата по"}, std::pair{"NUMPP", "ПП №"}, std::pair{"DATPP", "Дата ПП"}})
        RowsGrid->AddColumn(QLatin1String(field), QString::fromUtf8(title), 100);
    layout->addWidget(RowsGrid);
}

// Leaves the row untouched when the dialog is cancelled or the same date is chosen. A changed row
// stays in edit state until ShowVVCalc posts it.
void TfmVVCalc::PickDate(const QString &fieldName)
{
    TDataSet *main = dm->SecondaryDocs()->VVMain;
    TField *f = PayField(main, fieldName);
    // A null field opens the dialog with the zero date. The choice is fetched afterwards through
    // SelectedDate.
    if (!f || SelectDateDlg(f->IsNull() ? TDateTime(0) : f->AsDateTime()) != QDialog::Accepted)
        return;
    const TDateTime chosen = SelectedDate();
    if (!f->IsNull() && f->AsDateTime() == chosen)
        return;
    if (main->State() != dsEdit && main->State() != dsInsert)
        main->Edit();
    f->SetAsDateTime(chosen);
}

// Deletes the current VVMain row and closes the window once none is left. With VVMain empty, the
// next RunTemporaryImportCalculation computes the figures again.
void TfmVVCalc::DeleteClick()
{
    TDataSet *main = dm->SecondaryDocs()->VVMain;
    if (main->Active() && !main->IsEmpty())
        main->Delete();
    if (!main->Active() || main->IsEmpty())
        accept();
}

void ShowVVCalc()
{
    TfmVVCalc window;
    PayWindowRunner()(window);
    // The heading row is posted before the lines, which carry its ID.
    for (TDataSet *t : {static_cast<TDataSet *>(dm->SecondaryDocs()->VVMain),
                        static_cast<TDataSet *>(dm->SecondaryDocs()->VVDobl)})
        PayPost(t);
}

// An amount as the tables give it as text; blank or unreadable is 0.
static double PayAmount(QString text)
{
    // A decimal comma is accepted: "1234,56" gives 1234.56. A text with a space between the digits
    // is unreadable and gives 0.
    text.replace(u',', u'.');
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok ? v : 0.0;
}

// The rows of the declaration's table with the given columns: by a query
// when the table stands in a database, else over the client table's rows.
static void PayDeclarationRows(TcdsTable *table, const QString &nd, const QStringList &columns,
                               const std::function<void(const QStringList &)> &visit)
{
    if (!table)
        return;
    // A column the table lacks keeps its place as an empty name, so the positions in `visit` still
    // match the requested order.
    QStringList present;
    for (const QString &c : columns)
        present << (table->FindField(c) ? c : QString());
    const auto read = [&present](TDataSet *rows) {
        QStringList values;
        for (const QString &c : std::as_const(present))
            values << (c.isEmpty() ? QString() : PayText(rows, c));
        return values;
    };
    // The query reads through its own cursor and leaves the row of the client table alone.
    if (table->GetDBManager() && qobject_cast<TZRNAlias *>(table->RemoteServer())) {
        const TSchemaSqlNames names(table);
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(table);
        q->ConvertQuotes = false;
        q->SetSQLText(names.Text(QStringLiteral("SELECT * FROM %0 WHERE %1 = :ND"), {QStringLiteral("ND")}));
        q->ParamByName(QStringLiteral("ND"))->SetAsString(nd);
        q->Open();
        for (q->First(); !q->Eof(); q->Next())
            visit(read(q.get()));
        return;
    }
    if (!table->Active())
        table->Open();
    TBookmark mark = table->GetBookmark();
    // Puts the table back on its row even when `visit` throws. The bookmark is checked first
    // because it may not be valid, as in an empty table.
    const auto back = qScopeGuard([table, &mark] {
        if (table->BookmarkValid(mark))
            table->GotoBookmark(mark);
    });
    for (table->First(); !table->Eof(); table->Next())
        if (PayText(table, QStringLiteral("ND")) == nd)
            visit(read(table));
}

// Fills VVMain and VVDobl from the current declaration the first time and then shows them. Does
// nothing without an open declaration that has a row.
void RunTemporaryImportCalculation()
{
    TcdsTable *decl = dm ? dm->Decl : nullptr;
    Tdd *docs = dm ? dm->SecondaryDocs() : nullptr;
    if (!decl || !docs || !decl->Active() || decl->IsEmpty())
        return;
    // An empty total customs value suggests that the declaration has not been calculated, so the
    // user must confirm before figures are taken from it.
    if (PayText(decl, QStringLiteral("G12")).isEmpty() &&
        !AskYesNo(QStringLiteral("Внимание! В декларации не заполнено поле \"Общая таможенная стоимость\". "
                                 "Вероятно вы не рассчитали декларацию. Продолжаем")))
        return;
    TcdsTable *head = docs->VVMain;
    TcdsTable *lines = docs->VVDobl;
    for (TcdsTable *t : {head, lines})
        if (!t->Active())
            t->Open();
    // Figures already there are shown as they are, which keeps the user's corrections; deleting
    // the row in the window makes room for a new calculation.
    if (head->IsEmpty()) {
        const QString nd = PayText(decl, QStringLiteral("ND"));
        const QDate start = PayText(decl, QStringLiteral("G542")).isEmpty()
                                ? QDate()
                                : DateTimeToQDate(decl->FieldByName(QStringLiteral("G542"))->AsDateTime());
        bool ok = false;
        int months = PayText(decl, QStringLiteral("_srokvv")).trimmed().toInt(&ok);
        // A missing, unreadable or non-positive term counts as one month.
        if (!ok || months <= 0)
            months = 1;
        const QDate end = start.isValid() ? IncMonthClamped(months, start) : QDate();
        // box 47 and box B without the payments of codes 10 to 13
        const auto excluded = [](const QString &code) {
            const QString c = code.trimmed();
            return c == u"10" || c == u"11" || c == u"12" || c == u"13";
        };
        double ur = 0, un = 0;
        PayDeclarationRows(dm->decl_G47, nd,
                           {QStringLiteral("G471"), QStringLiteral("G474"), QStringLiteral("G475")},
                           [&](const QStringList &row) {
                               if (excluded(row[0]))
                                   return;
                               // The mark in G475 sorts the amounts into two sums, whatever its
                               // letter case. Rows with another mark are in neither.
                               const QString sign = row[2].trimmed().toUpper();
                               if (sign == u"УР")
                                   ur += PayAmount(row[1]);
                               else if (sign == u"УН")
                                   un += PayAmount(row[1]);
                           });
        double paid = 0;
        QString printText;
        // the payment order's text, where the table keeps one
        PayDeclarationRows(dm->decl_GB, nd,
                           {QStringLiteral("GB1"), QStringLiteral("GBrub"), QStringLiteral("PrintText")},
                           [&](const QStringList &row) {
                               if (excluded(row[0]))
                                   return;
                               paid += PayAmount(row[1]);
                               // The first payment row with a non-blank text supplies the order's
                               // number and date, while the amounts of all the rows not excluded
                               // are added up.
                               if (printText.isEmpty() && !row[2].trimmed().isEmpty())
                                   printText = row[2];
                           });
        head->Append();
        PaySetText(head, QStringLiteral("ND"), nd);
        // Without a start date the three date fields stay unset.
        if (start.isValid()) {
            head->FieldByName(QStringLiteral("G542"))->SetAsDateTime(QDateToDateTime(start));
            head->FieldByName(QStringLiteral("DBEGIN"))->SetAsDateTime(QDateToDateTime(start));
            head->FieldByName(QStringLiteral("DEND"))->SetAsDateTime(QDateToDateTime(end));
        }
        PaySetText(head, QStringLiteral("G12"), PayText(decl, QStringLiteral("G12")));
        // UR takes 0.03 of its sum, so 100000 is stored as 3000.00, while UN is stored in full.
        PaySetText(head, QStringLiteral("UR"), FormatFloat2(ur * 0.03));
        PaySetText(head, QStringLiteral("UN"), FormatFloat2(un));
        // The heading is posted before the line is added, because the line copies its ID.
        head->Post();
        // "№ 123 ОТ 01.02.2025": the number before "ОТ", the date after it
        const QString upper = printText.toUpper();
        const qsizetype from = upper.indexOf(QStringLiteral("ОТ"));
        // The text is in upper case, so "от" is found as well. The example gives "№ 123" and
        // 01.02.2025; without "ОТ" the whole text is the number and there is no date.
        const QString number = (from < 0 ? upper : upper.left(from)).trimmed();
        const QDate paidOn = from < 0 ? QDate()
                                      : QDate::fromString(upper.mid(from + 2).trimmed().left(10),
                                                          QStringLiteral("dd.MM.yyyy"));
        lines->Append();
        lines->FieldByName(QStringLiteral("ID"))
            ->SetAsVariant(head->FieldByName(QStringLiteral("ID"))->AsVariant());
        PaySetText(lines, QStringLiteral("ND"), nd);
        lines->FieldByName(QStringLiteral("G32"))->SetAsInteger(1);
        PaySetText(lines, QStringLiteral("NUMPP"), number);
        // A date that does not parse as dd.MM.yyyy leaves DATPP unset.
        if (paidOn.isValid())
            lines->FieldByName(QStringLiteral("DATPP"))->SetAsDateTime(QDateToDateTime(paidOn));
        // A single line with number 1 takes the whole amount paid.
        PaySetText(lines, QStringLiteral("G474"), FormatFloat2(paid));
        if (start.isValid()) {
            lines->FieldByName(QStringLiteral("DBEGIN"))->SetAsDateTime(QDateToDateTime(start));
            lines->FieldByName(QStringLiteral("DEND"))->SetAsDateTime(QDateToDateTime(end));
        }
        lines->Post();
    }
    // Reached with new and with existing figures alike; ShowVVCalc posts what the user changes.
    ShowVVCalc();
}

// Ties three commands of the declaration sheet to this module's functions. Nothing opens here: the
// lambdas look at the data module when a command runs. The first command covers box 47, and the
// second opens the deferral window for editing.
void InstallPaymentWindows()
{
    SetDeclSheetCommand(QStringLiteral("Настройка способов уплаты платежей"),
                        [] { ShowPaymentMethodSettings(true); });
    SetDeclSheetCommand(QStringLiteral("Возврат"), [] { ShowG47Repay(false); });
    SetDeclSheetCommand(QStringLiteral("Расчет для продления временного ввоза"),
                        [] { RunTemporaryImportCalculation(); });
}
