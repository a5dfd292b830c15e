// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/main/releasedate.h"

#include "data/client/cdstable.h"
#include "declaration/main/listcommands.h"
#include "declaration/model/dm.h"
#include "declaration/model/listdata.h"
#include "framework/dialogs/dialogservice.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbgrid.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "reference/classifiers/dm_nsi.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// Writes one release date into the registration records of several declarations, and shows the
// customs contacts in a read-only grid. SetReleaseDate goes row by row: it moves the list, has the
// list data module locate the same declaration, then calls ReleaseDateWrite, which relies on
// dm->Decl already standing there. For a blocked declaration the answer from ReleaseDateAskBlocked
// steers the loop. The contacts window works directly on the dataset it is given, so that must
// outlive the window.
constexpr int s_skip = 101;
constexpr int s_skipAll = 102;

// The question for a blocked declaration: s_skip, s_skipAll or cancel.
int ReleaseDateAskBlocked(const QString &nd)
{
    TTaskMessage m;
    m.text = QStringLiteral("Невозможно выполнить операцию, поскольку декларация %1 заблокирована.").arg(nd);
    m.windowTitle = QStringLiteral("Информация о дате выпуска");
    m.type = mtWarning;
    // No standard buttons, so the choice is between the three custom ones; SetReleaseDate takes
    // any answer other than the two skip codes as cancel.
    m.buttons = 0;
    m.customButtons = {{QStringLiteral("Пропустить"), s_skip},
                       {QStringLiteral("Пропустить все"), s_skipAll},
                       {QStringLiteral("Отмена"), idCancel}};
    return RunTaskMessage(m);
}

// The target is not passed in: ND is read from dm->Decl, so the caller must have located the
// declaration first.
void ReleaseDateWrite(const QDate &date)
{
    TcdsTable *reg = dm->decl_reg;
    const QString nd = dm->Decl->FieldByName(QStringLiteral("ND"))->AsString();
    if (!reg->Active())
        reg->Open();
    // An open decl_reg may be empty or stand on another declaration's row; comparing ND keeps the
    // date from landing in the wrong record.
    if (reg->IsEmpty() || reg->FieldByName(QStringLiteral("ND"))->AsString() != nd) {
        reg->Append(); // a declaration without its registration record gets one
        reg->FieldByName(QStringLiteral("ND"))->SetAsString(nd);
    }
    TField *f = reg->FieldByName(QStringLiteral("G07_DATE"));
    // A record that already holds the picked date is not put into editing. A null field is always
    // written, which covers a row just appended without a date.
    if (f->IsNull() || f->AsVariant().toDate() != date) {
        EditIfBrowsing(reg);
        f->SetAsVariant(date);
    }
    // Posting comes last, so an appended row is saved with its ND and its date together.
    PostIfEditing(reg);
}

} // namespace

TfmGtdG07Edit::TfmGtdG07Edit(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fmGtdG07Edit"));
    setWindowTitle(QStringLiteral("Информация о выпуске ГТД"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Введите дату выпуска ГТД"), this));
    m_date = new QDateEdit(this);
    m_date->setObjectName(QStringLiteral("dtpDate"));
    m_date->setCalendarPopup(true);
    m_date->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    layout->addWidget(m_date);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *go = buttons->addButton(QStringLiteral("Продолжить"), QDialogButtonBox::AcceptRole);
    go->setObjectName(QStringLiteral("btnOk"));
    go->setDefault(true);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

bool AskReleaseDate(QDate &date)
{
    TfmGtdG07Edit dialog(QApplication::activeWindow());
    dialog.DatePicker()->setDate(date.isValid() ? date : QDate::currentDate());
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Written only after acceptance; on cancel the caller's date keeps its value.
    date = dialog.DatePicker()->date();
    return true;
}

void SetReleaseDate(TDataSet *list, const QList<int> &selected)
{
    TdmList *data = GetListData();
    if (!list || !data || !dm || list->IsEmpty())
        return;
    // Moves to the first selected row before the question, so the date suggested comes from that
    // declaration. With rows 4 and 7 selected, the dialog starts from the date of row 4.
    if (!selected.isEmpty() && selected.first() <= list->RecordCount())
        list->SetRecNo(selected.first());
    data->LocateDecl(list);
    // Stays invalid when there is no registration record or no stored date; AskReleaseDate then
    // starts at today.
    QDate date;
    if (dm->decl_reg->Active() && !dm->decl_reg->IsEmpty())
        date = dm->decl_reg->FieldByName(QStringLiteral("G07_DATE"))->AsVariant().toDate();
    // 30.12.1899 is day zero of TDateTime, so that date and earlier ones count as no date and
    // nothing is written; 31.12.1899 would be the first accepted.
    if (!ListCommandServices().AskReleaseDate(date) || !date.isValid() || date <= QDate(1899, 12, 30))
        return;
    // A copy, because the current row is added when nothing is selected.
    QList<int> rows = selected;
    if (rows.isEmpty())
        rows << list->RecNo();
    bool skipAll = false;
    for (int recNo : std::as_const(rows)) {
        // Record numbers past the end are passed over: with 6 records, selected rows 2, 5 and 9
        // handle only 2 and 5.
        if (recNo > list->RecordCount())
            continue;
        list->SetRecNo(recNo);
        // Without a located declaration dm->Decl could still stand on another one, and the date
        // would go there.
        if (!data->LocateDecl(list))
            continue;
        if (dm->IsDeclBlocked()) {
            // After "Пропустить все" later blocked rows pass without a question, while unblocked
            // ones still get the date. If rows 3 and 5 of 3, 4, 5 are blocked, that answer at row
            // 3 leaves only row 4 written.
            if (skipAll)
                continue;
            const int answer = ReleaseDateAskBlocked(data->CurrentND());
            if (answer == s_skipAll)
                skipAll = true;
            else if (answer != s_skip)
                return; // cancelled: the dates written so far stay
            continue;
        }
        ReleaseDateWrite(date);
    }
    dm->decl_reg->Refresh();
    dm->Decl->Refresh();
}

// --- hot-line contacts --------------------------------------------------------------

TfmContacts::TfmContacts(TDataSet *contacts, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fmContacts"));
    setWindowTitle(QStringLiteral("Контакты «горячих линий» ФТС"));
    resize(900, 480);
    auto *layout = new QVBoxLayout(this);
    // The data source belongs to the dialog and is deleted with it; the dataset stays the
    // caller's.
    m_source = new TDataSource(this);
    m_source->SetDataSet(contacts);
    m_grid = new TDBGridEh(this);
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    m_grid->SetGridReadOnly(true);
    m_grid->SetRowSelect(true);
    m_grid->SetDataSource(m_source);
    m_grid->ClearColumns(); // the columns named below, not one per field
    const struct
    {
        const char *field, *title;
        int width;
    } columns[] = {{"CODE", "Код ТО", 70},
                   {"CONTACT", "Телефон, email", 160},
                   {"NAME_ALL", "Полное наименование ТО", 250},
                   {"CODE_DEPART", "Код вышестоящего ТО", 90},
                   {"DEPART", "Полное наименование вышестоящего ТО", 250},
                   {"COMMENT", "Комментарий", 200}};
    for (const auto &c : columns)
        m_grid->AddColumn(QLatin1String(c.field), QString::fromUtf8(c.title), c.width);
    layout->addWidget(m_grid, 1);
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)
        ->setObjectName(QStringLiteral("btnOk"));
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

bool ShowHotlineContacts(const QString &customsOffice)
{
    // No data module, no reference module and no table all end in the same message below.
    Tdm_nsi *nsi = dm ? dm->ReferenceData() : nullptr;
    TcdsTable *contacts = nsi ? nsi->Table(QStringLiteral("KTAM_CONTACTS")) : nullptr;
    if (!contacts) {
        ShowWarningMsg(QStringLiteral("Справочник контактов \"горячих линий\" ФТС не подключен."));
        return false;
    }
    if (!contacts->Active())
        contacts->Open();
    return ShowContactsOn(contacts, customsOffice);
}

bool ShowContactsOn(TDataSet *contacts, const QString &customsOffice)
{
    // Positioned before the window is built. An empty office code skips the search, and a code
    // that is not found falls back to the first contact too.
    if (customsOffice.isEmpty() || !contacts->Locate(QStringLiteral("CODE"), customsOffice))
        contacts->First();
    TfmContacts window(contacts, QApplication::activeWindow());
    return window.exec() == QDialog::Accepted;
}
