// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/registers/fmbanklist.h"

#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/zrn_grid.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "reference/registers/dm_reg_ti.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// Builds the bank directory dialog and runs it modally for callers that need a bank. The
// constructor adds the grid columns and lays out a detail panel whose editors are bound to
// dsKlass; the panel stays hidden until the full-information view is switched on. SelectBankWindow
// opens the shared Banklist table, attaches it to the window, moves it to the requested bank and
// detaches it after the window closes. The choice travels back as the table's current row, so the
// caller must read that row before something else moves it.
struct TBanklistColumn
{
    const char *field;
    const char *title;
    int width;
};

// Grid columns appear in this order. Titles hold UTF-8 text and are decoded with fromUtf8; field
// names are plain ASCII and go through QLatin1String.
const TBanklistColumn s_banklistColumns[] = {
    {"OKPO", "Код ОКПО", 85},      {"FILIAL", "Филиал", 60}, {"BIC", "БИК", 85},
    {"NAME", "Наименование", 220}, {"ADRES", "Адрес", 240},  {"COMMENT", "Комментарий", 150},
};

// The object name is "ed" plus the field, so BIC gives edBIC. The parent widget owns the editor
// and deletes it.
TDBEdit *BanklistEdit(QWidget *parent, TDataSource *source, const char *field)
{
    auto *edit = new TDBEdit(parent);
    edit->setObjectName(QStringLiteral("ed") + QLatin1String(field));
    edit->SetDataSource(source);
    edit->SetDataField(QLatin1String(field));
    return edit;
}

} // namespace

TfmBanklist::TfmBanklist(QWidget *owner) : TFormKlass(owner)
{
    setObjectName(QStringLiteral("fmBanklist"));
    setWindowTitle(QStringLiteral("Справочник банков"));
    mFullInfo->setVisible(true);
    tbFullInfo->setVisible(true);
    for (const TBanklistColumn &c : s_banklistColumns)
        KlassGrid->AddColumn(QLatin1String(c.field), QString::fromUtf8(c.title), c.width);

    DetailPanel = new QWidget(this);
    DetailPanel->setObjectName(QStringLiteral("DetailPanel"));
    auto *grid = new QGridLayout(DetailPanel);
    // A logical column takes two grid columns, label then control: column 0 fills grid columns 0
    // and 1, which leaves 2 and 3 for the address group.
    const auto row = [&](int r, int column, const char *label, QWidget *control) {
        grid->addWidget(new QLabel(QString::fromUtf8(label), DetailPanel), r, column * 2);
        grid->addWidget(control, r, column * 2 + 1);
    };
    TDBEdit *okpo = BanklistEdit(DetailPanel, dsKlass, "OKPO");
    TDBEdit *filial = BanklistEdit(DetailPanel, dsKlass, "FILIAL");
    TDBEdit *bic = BanklistEdit(DetailPanel, dsKlass, "BIC");
    TDBEdit *kor = BanklistEdit(DetailPanel, dsKlass, "KOR");
    TDBEdit *comment = BanklistEdit(DetailPanel, dsKlass, "COMMENT");
    TDBEdit *swift = BanklistEdit(DetailPanel, dsKlass, "SWIFT");
    row(0, 0, "Код ОКПО:", okpo);
    row(1, 0, "Код (номер) филиала:", filial);
    row(2, 0, "БИК:", bic);
    row(3, 0, "Корр. счет:", kor);
    row(4, 0, "Комментарий:", comment);
    row(5, 0, "SWIFT:", swift);
    auto *name = new TDBMemo(DetailPanel);
    name->setObjectName(QStringLiteral("edNAME"));
    name->SetDataSource(dsKlass);
    name->SetDataField(QStringLiteral("NAME"));
    name->setMaximumHeight(60);
    row(6, 0, "Наименование:", name);
    auto *address = new QGroupBox(DetailPanel);
    auto *form = new QFormLayout(address);
    auto *country = new QWidget(address);
    auto *countryRow = new QHBoxLayout(country);
    countryRow->setContentsMargins(0, 0, 0, 0);
    countryRow->addWidget(BanklistEdit(country, dsKlass, "CNTRYNAME"), 1);
    TDBEdit *countryCode = BanklistEdit(country, dsKlass, "CNTRYCODE");
    countryCode->setMaximumWidth(40);
    countryRow->addWidget(countryCode);
    form->addRow(QStringLiteral("Страна:"), country);
    form->addRow(QStringLiteral("Почтовый индекс:"), BanklistEdit(address, dsKlass, "POST"));
    form->addRow(QStringLiteral("Район, область:"), BanklistEdit(address, dsKlass, "REGION"));
    form->addRow(QStringLiteral("Город:"), BanklistEdit(address, dsKlass, "CITY"));
    form->addRow(QStringLiteral("Улица, номер дома:"), BanklistEdit(address, dsKlass, "STREET"));
    auto *addressLine = new QWidget(address);
    auto *addressRow = new QHBoxLayout(addressLine);
    addressRow->setContentsMargins(0, 0, 0, 0);
    addressRow->addWidget(BanklistEdit(addressLine, dsKlass, "ADRES"), 1);
    btnFillAddress = new QPushButton(QStringLiteral("Заполнить"), addressLine);
    btnFillAddress->setObjectName(QStringLiteral("btnFillAddress"));
    addressRow->addWidget(btnFillAddress);
    form->addRow(QStringLiteral("Адрес"), addressLine);
    // Spans rows 0 to 6, the same seven rows the editors on the left occupy.
    grid->addWidget(address, 0, 2, 7, 2);
    DetailPanel->hide();
    // Puts the panel directly under the grid. Without a vertical box layout the panel remains a
    // child that no layout places.
    if (auto *box = qobject_cast<QVBoxLayout *>(layout()))
        box->insertWidget(box->indexOf(KlassGrid) + 1, DetailPanel);
    // Enter moves the focus from these editors only. The NAME memo and the address editors are
    // left out, so Enter there goes to the base class.
    m_enterMoves = {okpo, filial, bic, kor, comment, swift};
    connect(btnFillAddress, &QPushButton::clicked, this, [this] { btnFillAddressClick(); });
    resize(800, 520);
}

TfmBanklist::~TfmBanklist()
{
    // Called while the object is still a TfmBanklist, so virtual calls made from it reach the
    // overrides here; from the base destructor they would not.
    DestroyForm();
}

void TfmBanklist::SetEditMode(bool on)
{
    TFormKlass::SetEditMode(on);
    // The detail editors write through dsKlass and not through the grid, so the source has to
    // follow the edit mode too.
    dsKlass->SetAutoEdit(on);
}

void TfmBanklist::SetFullInfo(bool on)
{
    TFormKlass::SetFullInfo(on);
    // The pointer is null until the constructor has built the panel.
    if (DetailPanel)
        DetailPanel->setVisible(on);
}

void TfmBanklist::btnFillAddressClick()
{
    TDataSet *ds = DataSet();
    if (!ds || !ds->Active() || ds->IsEmpty())
        return;
    UpdateFieldString(ds->FieldByName(QStringLiteral("ADRES")),
                      TdmReg_ti::JoinFields(ds, {QStringLiteral("CNTRYNAME"), QStringLiteral("POST"),
                                                 QStringLiteral("REGION"), QStringLiteral("CITY"),
                                                 QStringLiteral("STREET")}));
    // Posting saves the whole row, so other pending edits of this bank are stored together with
    // the new address.
    PostIfEditing(ds);
}

bool TfmBanklist::ChildKey(QKeyEvent *event, QWidget *control)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_enterMoves.contains(control)) {
        focusNextChild();
        return true;
    }
    return TFormKlass::ChildKey(event, control);
}

bool SelectBankWindow(const QString &okpo, const QString &filial, const QString &bic, const QString &caption)
{
    // The table belongs to the data module, so without the module there is nothing to show and the
    // call raises.
    if (!dmReg_ti)
        throw EZRNError(QStringLiteral("Справочник юридических лиц не подключен"));
    TcdsTable *banks = dmReg_ti->Banklist;
    TfmBanklist window(QApplication::activeWindow());
    if (!caption.isEmpty())
        window.setWindowTitle(caption);
    if (!banks->Active())
        banks->Open();
    window.dsKlass->SetDataSet(banks);
    // With all three parts empty the table stays on the row it already had.
    if (!okpo.isEmpty() || !filial.isEmpty() || !bic.isEmpty()) {
        // The search needs the key's own order, so the index is switched for a moment. The key of
        // the row found is kept, the previous order comes back, and LocateKey returns to that same
        // row within it.
        const TIndexData index = banks->SaveIndex();
        banks->SetTableIndexFields(QStringLiteral("OKPO;FILIAL;BIC"));
        banks->FindNearest({okpo, filial, bic});
        const QVariant key = banks->GetKeyValues();
        banks->RestoreIndex(index);
        banks->LocateKey(key);
    }
    const bool ok = window.exec() == QDialog::Accepted;
    // The table outlives this local window, so the link is cut before the window is destroyed.
    window.dsKlass->SetDataSet(nullptr);
    // OK on an empty table gives false, because there is no current row for the caller to read.
    return ok && !banks->IsEmpty();
}
