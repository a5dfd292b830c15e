// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/registers/fmreg_bank.h"

#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/zrn_grid.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "reference/registers/dm_reg_ti.h"
#include "reference/registers/fmbanklist.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

namespace {

// Shows the bank accounts of one holder in a modal window where they can be chosen, added, deleted
// or moved to another bank. SelectAccountWindow narrows the shared Reg_bank table to the holder's
// range, attaches it to dsBank, runs the window, and finally removes the range and restores the
// index. Inside the window dsBank drives the rest: a row change refills the account type combo,
// and an insertion fills in the holder. SetHolder must therefore run before a row is added. The
// chosen account is handed back as the table's current row.
TDBEdit *RegBankEdit(QWidget *parent, TDataSource *source, const char *field, bool readOnly = false)
{
    auto *edit = new TDBEdit(parent);
    edit->setObjectName(QStringLiteral("ed") + QLatin1String(field));
    edit->SetDataSource(source);
    edit->SetDataField(QLatin1String(field));
    edit->setReadOnly(readOnly);
    return edit;
}

} // namespace

TfmReg_Bank::TfmReg_Bank(QWidget *owner) : TDForm(owner)
{
    setObjectName(QStringLiteral("fmReg_Bank"));
    setWindowTitle(QStringLiteral("Выбор счета"));
    dsBank = new TDataSource(this);
    dsBank->setObjectName(QStringLiteral("dsBank"));

    auto *tools = new QToolBar(this);
    actOK = tools->addAction(QStringLiteral("OK"));
    actSelectBank = tools->addAction(QStringLiteral("Выбрать банк"));
    actAdd = tools->addAction(QStringLiteral("Добавить новый счет"));
    actDelete = tools->addAction(QStringLiteral("Удалить счет"));
    actOK->setObjectName(QStringLiteral("actOK"));
    actSelectBank->setObjectName(QStringLiteral("actSelectBank"));
    actAdd->setObjectName(QStringLiteral("actAdd"));
    actDelete->setObjectName(QStringLiteral("actDelete"));

    auto *top = new QWidget(this);
    auto *form = new QFormLayout(top);
    edSchet = RegBankEdit(top, dsBank, "SCHET");
    form->addRow(QStringLiteral("Счет №"), edSchet);
    cbKind = new QComboBox(top);
    cbKind->setObjectName(QStringLiteral("cbKODVAL"));
    cbKind->addItems({QStringLiteral("Рублевый"), QStringLiteral("Валютный")});
    // Editable, so a stored type outside the two listed can still be shown through setEditText.
    cbKind->setEditable(true);
    form->addRow(QStringLiteral("Тип счета:"), cbKind);
    auto *bank = new QGroupBox(QStringLiteral("Банк"), top);
    auto *bankForm = new QFormLayout(bank);
    bankForm->addRow(QStringLiteral("ОКПО:"), RegBankEdit(bank, dsBank, "OKPO_BNK"));
    bankForm->addRow(QStringLiteral("Код филиала:"), RegBankEdit(bank, dsBank, "FIL_BNK"));
    // NAME, ADDR and KOR are read-only here; choosing a bank writes OKPO_BNK, FIL_BNK and BIC.
    bankForm->addRow(QStringLiteral("Банк:"), RegBankEdit(bank, dsBank, "NAME", true));
    bankForm->addRow(QStringLiteral("Адрес:"), RegBankEdit(bank, dsBank, "ADDR", true));
    bankForm->addRow(QStringLiteral("БИК:"), RegBankEdit(bank, dsBank, "BIC"));
    bankForm->addRow(QStringLiteral("Корр. счет:"), RegBankEdit(bank, dsBank, "KOR", true));
    btnSelectBank = new QPushButton(QStringLiteral("Выбрать банк"), bank);
    btnSelectBank->setObjectName(QStringLiteral("btnSelectBank"));
    bankForm->addRow(QString(), btnSelectBank);
    form->addRow(bank);

    Grid = new TZRNGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    // Rows are edited through the fields above, and the grid serves for moving and choosing.
    Grid->SetGridReadOnly(true);
    Grid->SetDataSource(dsBank);
    Grid->AddColumn(QStringLiteral("KODVAL"), QStringLiteral("Тип"), 50);
    Grid->AddColumn(QStringLiteral("SCHET"), QStringLiteral("Счет №"), 200);
    Grid->AddColumn(QStringLiteral("OKPO_BNK"), QStringLiteral("ОКПО банка"), 90);
    Grid->AddColumn(QStringLiteral("FIL_BNK"), QStringLiteral("№ фил-ла"), 70);
    Grid->AddColumn(QStringLiteral("BIC"), QStringLiteral("BIC"), 85);
    Grid->AddColumn(QStringLiteral("NAME"), QStringLiteral("Наименование банка"), 220);
    Grid->installEventFilter(this);

    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    auto *layout = new QVBoxLayout(this);
    // As the layout's menu bar the toolbar sits above the content without taking a place in the
    // box.
    layout->setMenuBar(tools);
    layout->addWidget(top);
    layout->addWidget(Grid, 1);
    layout->addWidget(btnOK, 0, Qt::AlignRight);
    resize(720, 540);

    // the three-letter field keeps the first letters of the kind chosen
    connect(cbKind, &QComboBox::currentTextChanged, this, [this](const QString &text) {
        // The comparison keeps an equal value from starting an edit: with "Руб" stored, the text
        // "Рублевый" shortens to "Руб" and nothing is written.
        if (TDataSet *ds = dsBank->DataSet();
            ds && ds->Active() && !ds->IsEmpty() &&
            ds->FieldByName(QStringLiteral("KODVAL"))->AsString() != text.left(3))
            UpdateFieldStringEdit(ds->FieldByName(QStringLiteral("KODVAL")), text.left(3));
    });
    dsBank->OnDataChange = [this](TDataSource *, TField *field) {
        // A non-null field means a single field changed, perhaps by the combo itself. Refilling
        // the combo then would replace the text while the user is typing, so only changes of the
        // whole row go on.
        TDataSet *ds = dsBank->DataSet();
        if (field || !ds || !ds->Active())
            return;
        const QString kind =
            ds->IsEmpty() ? QString() : ds->FieldByName(QStringLiteral("KODVAL"))->AsString();
        // Filling the combo from the row must not run the handler above, which writes from the
        // combo to the row.
        const QSignalBlocker quiet(cbKind);
        cbKind->setEditText(kind == u"Руб"   ? QStringLiteral("Рублевый")
                            : kind == u"Вал" ? QStringLiteral("Валютный")
                                             : kind);
    };
    dsBank->OnStateChange = [this](TDataSource *) {
        TDataSet *ds = dsBank->DataSet();
        // A new row needs the holder's OKPO and INN to fall inside the range that
        // SelectAccountWindow has set; without them it would not belong to the accounts shown. The
        // type starts as "Руб".
        if (ds && ds->State() == dsInsert) {
            ds->FieldByName(QStringLiteral("OKPO_UCH"))->SetAsString(m_okpo);
            ds->FieldByName(QStringLiteral("INN_UCH"))->SetAsString(m_inn);
            ds->FieldByName(QStringLiteral("KODVAL"))->SetAsString(QStringLiteral("Руб"));
        }
    };
    connect(btnSelectBank, &QPushButton::clicked, this, [this] { SelectBankClick(); });
    connect(actSelectBank, &QAction::triggered, this, [this] { SelectBankClick(); });
    connect(actAdd, &QAction::triggered, this, [this] { AddAccountClick(); });
    connect(actDelete, &QAction::triggered, this, [this] { DeleteAccountClick(); });
    connect(actOK, &QAction::triggered, this, [this] { done(QDialog::Accepted); });
    connect(btnOK, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    connect(Grid, &QAbstractItemView::doubleClicked, this, [this] { done(QDialog::Accepted); });
}

TfmReg_Bank::~TfmReg_Bank()
{
    // The handlers capture this window, so they are removed first; otherwise detaching the table
    // could call them during destruction.
    dsBank->OnDataChange = nullptr;
    dsBank->OnStateChange = nullptr;
    dsBank->SetDataSet(nullptr);
}

// Stores the values for rows added later. Existing rows and the table's range are not touched.
void TfmReg_Bank::SetHolder(const QString &okpo, const QString &inn)
{
    m_okpo = okpo;
    m_inn = inn;
}

void TfmReg_Bank::SelectBankClick()
{
    TDataSet *ds = dsBank->DataSet();
    if (!ds || !ds->Active() || ds->IsEmpty() || !dmReg_ti)
        return;
    const auto text = [ds](const char *name) { return ds->FieldByName(QLatin1String(name))->AsString(); };
    // A true result also means that the bank table is not empty, so its current row can be read
    // below.
    if (!SelectBankWindow(text("OKPO_BNK"), text("FIL_BNK"), text("BIC"),
                          QStringLiteral("Справочник банков")))
        return;
    TDataSet *banks = dmReg_ti->Banklist;
    UpdateFieldStringEdit(ds->FieldByName(QStringLiteral("OKPO_BNK")),
                          banks->FieldByName(QStringLiteral("OKPO"))->AsString());
    UpdateFieldStringEdit(ds->FieldByName(QStringLiteral("FIL_BNK")),
                          banks->FieldByName(QStringLiteral("FILIAL"))->AsString());
    UpdateFieldStringEdit(ds->FieldByName(QStringLiteral("BIC")),
                          banks->FieldByName(QStringLiteral("BIC"))->AsString());
    // The three bank fields are stored in one post, so the row is not saved with half of the new
    // key.
    PostIfEditing(ds);
    Grid->setFocus();
}

void TfmReg_Bank::AddAccountClick()
{
    TDataSet *ds = dsBank->DataSet();
    if (!ds || !ds->Active())
        return;
    // Focus moves first, so an editor that commits its text on losing focus does so while the old
    // row is still current. That row is then posted, and Append begins the new one, whose holder
    // fields come from OnStateChange.
    edSchet->setFocus();
    PostIfEditing(ds);
    ds->Append();
}

void TfmReg_Bank::DeleteAccountClick()
{
    TDataSet *ds = dsBank->DataSet();
    if (!ds || !ds->Active() || ds->IsEmpty())
        return;
    if (AskYesNo(QStringLiteral("Удалить счет")))
        ds->Delete();
}

// In the grid Ctrl+Enter accepts, Escape rejects, Insert adds and Ctrl+Delete deletes; plain Enter
// there goes to the base class. In a TDBEdit Enter moves to the next control. Returning true marks
// the key as used.
bool TfmReg_Bank::ChildKey(QKeyEvent *event, QWidget *control)
{
    const int key = event->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (control == Grid) {
        if (enter && (event->modifiers() & Qt::ControlModifier)) {
            done(QDialog::Accepted);
            return true;
        }
        if (key == Qt::Key_Escape) {
            done(QDialog::Rejected);
            return true;
        }
        if (key == Qt::Key_Insert) {
            AddAccountClick();
            return true;
        }
        if (key == Qt::Key_Delete && (event->modifiers() & Qt::ControlModifier)) {
            DeleteAccountClick();
            return true;
        }
    } else if (enter && qobject_cast<TDBEdit *>(control)) {
        focusNextChild();
        return true;
    }
    return TDForm::ChildKey(event, control);
}

void TfmReg_Bank::closeEvent(QCloseEvent *event)
{
    TDataSet *ds = dsBank->DataSet();
    // Post or Cancel ends the edit state here, so the same test in done() finds nothing to ask
    // about if closing goes through it.
    if (ds && ds->Active() && IsEditState(ds->State())) {
        if (AskYesNo(QStringLiteral("Записать изменения")))
            ds->Post();
        else
            ds->Cancel();
    }
    TDForm::closeEvent(event);
}

void TfmReg_Bank::done(int result)
{
    TDataSet *ds = dsBank->DataSet();
    // Accepting skips the question, because SelectAccountWindow posts the pending edit once exec
    // returns. Other results let the user save or drop it.
    if (result != QDialog::Accepted && ds && ds->Active() && IsEditState(ds->State())) {
        if (AskYesNo(QStringLiteral("Записать изменения")))
            ds->Post();
        else
            ds->Cancel();
    }
    TDForm::done(result);
}

bool SelectAccountWindow(const QString &okpo, const QString &inn, const QString &caption)
{
    // One of the two values is enough, but with neither the range could not be tied to a holder.
    if (okpo.isEmpty() && inn.isEmpty())
        throw EZRNError(
            QStringLiteral("Справочник счетов недоступен, т.к. не указан код ОКПО и ИНН организации..."));
    if (!dmReg_ti)
        throw EZRNError(QStringLiteral("Справочник юридических лиц не подключен"));
    TcdsTable *accounts = dmReg_ti->Reg_bank;
    TfmReg_Bank window(QApplication::activeWindow());
    if (!caption.isEmpty())
        window.setWindowTitle(caption);
    window.SetHolder(okpo, inn);
    if (!accounts->Active())
        accounts->Open();
    const TIndexData index = accounts->SaveIndex();
    // The guard also runs when an exception leaves the function. It detaches the window first, so
    // the window does not follow the range and index changes, and it runs before the window is
    // destroyed because the window was declared earlier.
    const auto back = qScopeGuard([&] {
        window.dsBank->SetDataSet(nullptr);
        accounts->CancelRange();
        accounts->RestoreIndex(index);
    });
    if (!okpo.isEmpty()) {
        // A range limits the leading fields of the current index, so the index is set first. With
        // OKPO 111 and INN 222 only rows holding both values remain; the INN takes part in the
        // bounds even when it is empty.
        accounts->SetTableIndexFields(QStringLiteral("OKPO_UCH;INN_UCH;OKPO_BNK;FIL_BNK;BIC;KODVAL;SCHET"));
        accounts->SetRange({okpo, inn}, {okpo, inn});
    } else {
        // Without an OKPO the holder is found by INN alone, which needs an index that starts with
        // INN_UCH.
        accounts->SetTableIndexFields(QStringLiteral("INN_UCH;KODVAL"));
        accounts->SetRange({inn}, {inn});
    }
    // Attached after the range is set, so the window starts with the holder's rows and not the
    // whole table.
    window.dsBank->SetDataSet(accounts);
    const bool ok = window.exec() == QDialog::Accepted;
    // Stores the edit that an accepted close left open, while the range is still in force.
    PostIfEditing(accounts);
    // The result is worked out before the guard lifts the range, so IsEmpty speaks of this
    // holder's accounts.
    return ok && !accounts->IsEmpty();
}
