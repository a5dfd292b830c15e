// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/nomenclature/paymenttype.h"

#include "data/client/cdsquery.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/zrn_grid.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "reference/classifiers/classform.h"
#include "reference/nomenclature/dm_tnved.h"

#include <QtCore/QStringList>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// Finds the payment type code for an export duty or an excise, and asks the user only when there
// is a real choice. SelectTamPlat screens the kind and the code, opens a query on the tables of
// dm_tnved and, for several rows, puts that query behind the data source of TfmSelTamPlat. The
// grid and the memo share this source, so the row left current on accepting is the answer, read
// from the query after the dialog has finished.
bool PaymentTypeIsExportFuel(const QString &code)
{
    static const QStringList headings{"2707", "2708", "2709", "2710", "2711",
                                      "2712", "2713", "2714", "2715", "2902"};
    // The first four characters must equal a heading: "2710194210" gives "2710" and passes, while
    // a code shorter than four characters cannot match.
    return headings.contains(code.left(4));
}

} // namespace

// Builds the controls without data: the caller attaches a dataset with CODE and NAME fields to
// DataSource1 before running the dialog, and replaces the excise title set here when the choice is
// about something else.
TfmSelTamPlat::TfmSelTamPlat(QWidget *owner) : TDForm(owner)
{
    setObjectName(QStringLiteral("fmSelTamPlat"));
    setWindowTitle(QStringLiteral("Выбор типа платежа по акцизам"));
    SetScalable(true);
    QFont f = font();
    f.setPixelSize(11);
    setFont(f);
    DataSource1 = new TDataSource(this);
    DataSource1->setObjectName(QStringLiteral("DataSource1"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    DBGridEh1 = new TZRNGrid(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->SetGridReadOnly(true);
    DBGridEh1->SetRowSelect(true);
    DBGridEh1->SetDataSource(DataSource1);
    DBGridEh1->AddColumn(QStringLiteral("CODE"), QStringLiteral("Код"), 38);
    DBGridEh1->AddColumn(QStringLiteral("NAME"), QStringLiteral("Наименование платежа"), 343);
    DBGridEh1->setMinimumSize(409, 145);
    layout->addWidget(DBGridEh1, 1);
    DBMemo1 = new TDBMemo(this);
    DBMemo1->setObjectName(QStringLiteral("DBMemo1"));
    DBMemo1->setFrameShape(QFrame::NoFrame);
    DBMemo1->setReadOnly(true);
    DBMemo1->setFixedHeight(50);
    DBMemo1->SetDataSource(DataSource1);
    DBMemo1->SetDataField(QStringLiteral("NAME"));
    layout->addWidget(DBMemo1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    ButtonSelect = new QPushButton(QStringLiteral("Выбрать"), this);
    ButtonSelect->setObjectName(QStringLiteral("ButtonSelect"));
    ButtonSelect->setDefault(true);
    ButtonCancel = new QPushButton(QStringLiteral("Отмена"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    buttons->addWidget(ButtonSelect);
    buttons->addWidget(ButtonCancel);
    layout->addLayout(buttons);
    connect(ButtonSelect, &QPushButton::clicked, this, &QDialog::accept);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    DBGridEh1->setFocus();
}

bool SelectTamPlat(int version, int kind, const QString &code, QString &tamPlat)
{
    if ((kind != 0 && kind != 3) || !dm_tnved)
        return false;
    if (kind == 0 && !PaymentTypeIsExportFuel(code))
        return false;
    std::unique_ptr<TcdsQuery> q;
    QString caption;
    if (kind == 0) {
        q = TcdsQuery::CreateFromTable(dm_tnved->Tnvlook);
        // Neither the version nor the goods code restricts this list, so each fuel code is offered
        // the same rows; the code only appears in the caption.
        q->SetSQLText(QStringLiteral("SELECT CODE, NAME FROM TNVLOOK\nWHERE PRIZNAK = 50"));
        caption = QStringLiteral("Выбор типа платежа по экспортной пошлине [ТН ВЭД код - %1]").arg(code);
    } else {
        q = TcdsQuery::CreateFromTable(dm_tnved->tp_prim);
        // The PRIZNAK condition belongs to the join. Moved to WHERE, it would drop payment types
        // that have no name in TNVLOOK, which now stay in the list with an empty NAME.
        q->SetSQLText(
            QStringLiteral("SELECT TP_PRIM.TAMPLAT AS CODE, TNVLOOK.NAME FROM TP_PRIM\n"
                           "LEFT JOIN TNVLOOK ON TP_PRIM.TAMPLAT = TNVLOOK.CODE AND TNVLOOK.PRIZNAK = 53\n"
                           "WHERE TP_PRIM.VERSION = :VERSION AND TP_PRIM.CODE = :CODE"));
        q->ParamByName(QStringLiteral("VERSION"))->SetAsInteger(version);
        q->ParamByName(QStringLiteral("CODE"))->SetAsString(code);
        caption = QStringLiteral("Выбор типа платежа по акцизу [ТН ВЭД код - %1]").arg(code);
    }
    q->Open();
    // One row or none skips the dialog and goes straight to the assignment below.
    if (q->RecordCount() > 1) {
        TfmSelTamPlat dialog;
        dialog.setWindowTitle(caption);
        dialog.DataSource1->SetDataSet(q.get());
        const int result = RunReferenceDialog(&dialog);
        // The source lets go of the query before the dialog is destroyed. The query itself stays
        // open on the chosen row, from which CODE is read below.
        dialog.DataSource1->SetDataSet(nullptr);
        if (result != QDialog::Accepted)
            return false;
    }
    // No candidate still counts as an answer: tamPlat is emptied and the result is true, so a
    // caller has to test the text as well.
    tamPlat = q->IsEmpty() ? QString() : q->FieldByName(QStringLiteral("CODE"))->AsString();
    return true;
}
