// SPDX-License-Identifier: GPL-3.0-or-later
#include "modules/zrnxlimport/xlprofiles.h"

#include "data/client/cdsquery.h"
#include "data/intf/zrn_stream.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "platform/db/safecall.h"

#include <QtGui/QPainter>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QVBoxLayout>

namespace {

// Keeps the import profiles as rows of the "XLProf" table and lets the user choose, create, copy
// and delete them in a dialog. The manager gets each query from the function it was constructed
// with and finds a profile by type and name; the place number only narrows the list. The dialog
// shows the names the manager returns and reads them again after each change it makes. The default
// profile is listed first whether or not it has a row, and SelectProfile adds the rows that are
// lacking once the dialog has closed. New names are asked for in a loop that ends when the
// caller's check accepts one or the user cancels.
constexpr int s_xlsNameLimit = 250;

// The profile list's rows: the picture 3 pixels from the left, the name
// after it and 15 pixels more, one line, centred, bold.
class TXLSProfileItemDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The height is fixed at 30 pixels whatever the font; only the width comes from the base
        // class.
        return {QStyledItemDelegate::sizeHint(option, index).width(), 30};
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem o = option;
        // Fills in the text, font and palette for this row; the option passed in does not carry
        // the item's text yet.
        initStyleOption(&o, index);
        // The view paints its rows with the same painter, so the bold font and the pen set below
        // must not leak into the next one.
        painter->save();
        if (o.state & QStyle::State_Selected)
            painter->fillRect(o.rect, o.palette.highlight());
        const QIcon icon = QIcon::fromTheme(QStringLiteral("x-office-spreadsheet"));
        const int side = 16;
        // Centres the 16-pixel picture: in a row from y = 0 to 29 the centre is 14, so the picture
        // starts at 6 and ends at 21.
        icon.paint(painter, QRect(o.rect.left() + 3, o.rect.center().y() - side / 2, side, side));
        QFont font = o.font;
        font.setBold(true);
        painter->setFont(font);
        painter->setPen(o.state & QStyle::State_Selected ? o.palette.highlightedText().color()
                                                         : o.palette.text().color());
        // The text starts 3 + 16 + 15 = 34 pixels from the row's left edge.
        painter->drawText(o.rect.adjusted(3 + side + 15, 0, 0, 0), Qt::AlignVCenter | Qt::TextSingleLine,
                          o.text);
        painter->restore();
    }
};

} // namespace

QString XLSDefaultProfileName()
{
    // This text is both the caption shown and the NAME stored in the table. If it changed, rows
    // saved under the old text would be listed as ordinary profiles.
    return QStringLiteral("По умолчанию");
}

// On success the caller owns the returned reference; a position outside the list gives
// E_INVALIDARG and a null profile.
HRESULT TZRNXLSBaseProfileList::Item(int index, IZRNXLSBaseProfile **profile)
{
    if (!profile)
        return E_POINTER;
    *profile = nullptr;
    if (index < 0 || index >= m_items.size())
        return E_INVALIDARG;
    *profile = ComPtr<IZRNXLSBaseProfile>(m_items[index]).Detach();
    return S_OK;
}

QStringList TZRNXLSBaseProfileList::Names() const
{
    QStringList names;
    for (const ComPtr<IZRNXLSBaseProfile> &p : m_items)
        names.append(p->GetName());
    return names;
}

// --- the manager -------------------------------------------------------------------------

TZRNXLSProfileManager::TZRNXLSProfileManager(TQueryMaker query) : m_query(std::move(query)) {}

// Binds what the profile statements share. The SQL must contain :type, since its parameter is used
// unchecked, while :name is set only when the lookup returns one. Further parameters such as :data
// are left for the caller to bind before running the query.
std::unique_ptr<TcdsQuery> TZRNXLSProfileManager::statement(const QString &sql, const QString &profileType,
                                                            const QString &name)
{
    std::unique_ptr<TcdsQuery> q = m_query(sql);
    q->ParamByName(QStringLiteral("type"))->SetAsString(profileType);
    if (TParam *p = q->ParamByName(QStringLiteral("name")))
        p->SetAsString(name);
    return q;
}

QStringList TZRNXLSProfileManager::ProfileNames(const QString &profileType, const QString &placeNo)
{
    // Profiles without a place number, null or empty, are listed for every place; the others only
    // for their own.
    std::unique_ptr<TcdsQuery> q = m_query(QStringLiteral(
        "select \"NAME\", \"PLACENO\" from \"XLProf\" where \"TYPE\" = :type and (\"PLACENO\" is null or "
        "\"PLACENO\" = '' or \"PLACENO\" = :placeno) order by \"PLACENO\", \"NAME\""));
    q->ParamByName(QStringLiteral("type"))->SetAsString(profileType);
    q->ParamByName(QStringLiteral("placeno"))->SetAsString(placeNo);
    q->Open();
    // The default name is put in first and a stored row of that name is skipped below, so it
    // appears exactly once: rows A, default, B give default, A, B. SelectName relies on it being
    // row 0.
    QStringList names{XLSDefaultProfileName()};
    for (q->First(); !q->Eof(); q->Next()) {
        const QString name = q->Fields(0)->AsString();
        if (name != XLSDefaultProfileName())
            names.append(name);
    }
    return names;
}

HRESULT TZRNXLSProfileManager::GetProfiles(const QString &profileType, const QString &placeNo,
                                           IUnknown **list)
{
    if (!list)
        return E_POINTER;
    *list = nullptr;
    QList<ComPtr<IZRNXLSBaseProfile>> items;
    const QStringList names = ProfileNames(profileType, placeNo);
    // The default profile is made with an empty place number because it belongs to no single
    // place; the others get the place that was asked for.
    for (const QString &name : names)
        items.append(TZRNXLSBaseProfile::Create(this, profileType, name,
                                                name == XLSDefaultProfileName() ? QString() : placeNo));
    const ComPtr<IZRNXLSBaseProfileList> made = MakeCom<TZRNXLSBaseProfileList>(items);
    *list = ComPtr<IUnknown>(made.get()).Detach();
    return S_OK;
}

HRESULT TZRNXLSProfileManager::LoadData(const QString &profileType, const QString &name, const QString &,
                                        IStream **stream)
{
    if (!stream)
        return E_POINTER;
    std::unique_ptr<TcdsQuery> q = statement(
        QStringLiteral("select \"DATA\" from \"XLProf\" where \"TYPE\" = :type and \"NAME\" = :name"),
        profileType, name);
    q->Open();
    QByteArray bytes;
    // A profile without a row gives an empty stream and S_OK, just like a row with empty data, so
    // the result does not tell whether the profile exists. ProfileExists answers that.
    if (!q->Eof())
        bytes = q->Fields(0)->AsBytes();
    *stream = NewMemoryStream(bytes).Detach();
    return S_OK;
}

HRESULT TZRNXLSProfileManager::SaveData(const QString &profileType, const QString &name, const QString &,
                                        IStream *stream)
{
    // A null stream is stored as empty data; the row is still written.
    const QByteArray bytes = stream ? ReadWholeStream(stream) : QByteArray();
    std::unique_ptr<TcdsQuery> update = statement(
        QStringLiteral("update \"XLProf\" set \"DATA\" = :data where \"TYPE\" = :type and \"NAME\" = :name"),
        profileType, name);
    update->ParamByName(QStringLiteral("data"))->SetAsBlob(bytes);
    // Update first, insert only when no row was touched: saving works for a profile that has no
    // row yet, such as the default one, and does not add a second row for an existing name.
    if (update->ExecSQL() > 0)
        return S_OK;
    std::unique_ptr<TcdsQuery> insert = statement(
        QStringLiteral("insert into \"XLProf\" (\"TYPE\", \"NAME\", \"DATA\") values (:type, :name, :data)"),
        profileType, name);
    insert->ParamByName(QStringLiteral("data"))->SetAsBlob(bytes);
    return insert->ExecSQL() > 0 ? S_OK : E_FAIL;
}

bool TZRNXLSProfileManager::ProfileExists(const QString &profileType, const QString &name)
{
    std::unique_ptr<TcdsQuery> q = statement(
        QStringLiteral("select \"NAME\" from \"XLProf\" where \"TYPE\" = :type and \"NAME\" = :name"),
        profileType, name);
    q->Open();
    return !q->Eof();
}

// Returns false both when the name is taken and when the insert adds no row. An existing profile's
// data is never touched, which lets SelectProfile call this for every listed name.
bool TZRNXLSProfileManager::CreateProfile(const QString &profileType, const QString &name, const QString &)
{
    if (ProfileExists(profileType, name))
        return false;
    std::unique_ptr<TcdsQuery> insert = statement(
        QStringLiteral("insert into \"XLProf\" (\"TYPE\", \"NAME\", \"DATA\") values (:type, :name, :data)"),
        profileType, name);
    TParam *data = insert->ParamByName(QStringLiteral("data"));
    // The new row holds a null, which has no value to take a type from, so the parameter is told
    // that it is a blob.
    data->SetDataType(ftBlob);
    data->Clear();
    return insert->ExecSQL() > 0;
}

HRESULT TZRNXLSProfileManager::DeleteProfile(const QString &profileType, const QString &name, const QString &)
{
    std::unique_ptr<TcdsQuery> q =
        statement(QStringLiteral("delete from \"XLProf\" where \"TYPE\" = :type and \"NAME\" = :name"),
                  profileType, name);
    // Deleting a profile that has no row counts as a failure, which can happen to a name that is
    // listed but not stored.
    return q->ExecSQL() > 0 ? S_OK : E_FAIL;
}

// `name` goes both ways: it chooses the row selected at the start, the default one when empty, and
// receives the choice. On cancel it keeps its value and the result is E_FAIL.
HRESULT TZRNXLSProfileManager::SelectProfile(const QString &profileType, const QString &placeNo,
                                             QString *name)
{
    if (!name)
        return E_POINTER;
    return SafeCall([&] {
        TfmXLprofiles dialog(this, profileType, placeNo);
        // The list has to be filled before SelectName, which searches the rows.
        dialog.RefreshList();
        dialog.SelectName(name->isEmpty() ? XLSDefaultProfileName() : *name);
        const bool chosen = dialog.exec() == QDialog::Accepted;
        if (chosen)
            *name = dialog.SelectedName();
        // every listed profile has its row, "По умолчанию" included
        for (const QString &listed : dialog.Names())
            CreateProfile(profileType, listed, placeNo);
        return chosen ? S_OK : E_FAIL;
    });
}

// Copies the stored data, not changes that the open profile has yet to save. Afterwards the object
// passed in carries the new name, so the caller goes on with the copy and not with the original. A
// cancelled question and a profile that cannot be renamed both give E_FAIL.
HRESULT TZRNXLSProfileManager::CopyProfile(IZRNXLSProfile *profile)
{
    ComPtr<IZRNXLSProfileRename> rename;
    if (!profile || !Supports(profile, rename))
        return E_FAIL;
    const QString type = profile->GetProfileType();
    QString newName;
    // A name already in use for this type is turned down without a message, and the question
    // simply appears again.
    if (!AskXLSProfileName(newName, [&](const QString &name) { return !ProfileExists(type, name); }))
        return E_FAIL;
    ComPtr<IStream> stored;
    LoadData(type, profile->GetName(), rename->GetPlaceNo(), stored.put());
    SaveData(type, newName, rename->GetPlaceNo(), stored.get());
    rename->SetName(newName);
    return S_OK;
}

// --- the name question -------------------------------------------------------------------

TXLSProfileNameQuery &XLSProfileNameQuery()
{
    // Returned by reference, so assigning to it replaces the question for the whole process. A
    // replacement must return false for a cancel and put the answer in `name` when it returns
    // true.
    static TXLSProfileNameQuery s_query = [](QString &name) {
        bool ok = false;
        const QString answer =
            QInputDialog::getText(nullptr, QStringLiteral("Создания профиля"),
                                  QStringLiteral("Введите имя профиля"), QLineEdit::Normal, QString(), &ok);
        if (ok)
            name = answer;
        return ok;
    };
    return s_query;
}

// Writes `name` only when an answer is accepted; after a cancel it is unchanged. `accept` may do
// work of its own, as CreateClick does by inserting the row, and it has to tell the user why it
// refuses, since nothing is shown here for that.
bool AskXLSProfileName(QString &name, const std::function<bool(const QString &)> &accept)
{
    for (;;) {
        QString answer;
        if (!XLSProfileNameQuery()(answer))
            return false;
        // Checked before `accept`, so an overlong name never reaches the database: 250 characters
        // pass, 251 bring the warning and a new question.
        if (answer.size() > s_xlsNameLimit) {
            ShowWarningMsg(QStringLiteral("Длина наименования не может превышать 250 символов"));
            continue;
        }
        if (accept(answer)) {
            name = answer;
            return true;
        }
    }
}

// --- the dialog ------------------------------------------------------------------------------

TfmXLprofiles::TfmXLprofiles(TZRNXLSProfileManager *manager, const QString &profileType,
                             const QString &placeNo, QWidget *parent)
    : TDForm(parent), m_manager(manager), m_type(profileType), m_placeNo(placeNo)
{
    setObjectName(QStringLiteral("fmXLprofiles"));
    setWindowTitle(QStringLiteral("Выбор профиля загрузки"));
    auto *layout = new QVBoxLayout(this);
    auto *header = new QLabel(QStringLiteral("Выберите профиль загрузки данных из Excel"), this);
    QFont bold = header->font();
    bold.setBold(true);
    header->setFont(bold);
    layout->addWidget(header);
    auto *body = new QHBoxLayout;
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("lbProfiles"));
    m_list->setItemDelegate(new TXLSProfileItemDelegate(m_list));
    body->addWidget(m_list, 1);
    auto *buttons = new QVBoxLayout;
    // Makes one button of the right-hand column. The handler is passed as a member pointer so that
    // the error handling around the call is written once for all four.
    const auto button = [&](const char *name, const QString &caption, void (TfmXLprofiles::*click)()) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        // Buttons in a dialog are auto-default unless told otherwise, and a focused one would then
        // take the Enter key from btnSelect.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, click] {
            // Exceptions must not travel through Qt's event dispatch, so an EZRNError from a
            // handler is shown here and the dialog stays open.
            try {
                (this->*click)();
            } catch (const EZRNError &e) {
                ShowErrorMsg(e.message());
            }
        });
        buttons->addWidget(b);
        return b;
    };
    button("btnCreate", QStringLiteral("Создать"), &TfmXLprofiles::CreateClick);
    m_delete = button("btnDelete", QStringLiteral("Удалить"), &TfmXLprofiles::DeleteClick);
    button("btnCopy", QStringLiteral("Копировать"), &TfmXLprofiles::CopyClick);
    button("btnRefresh", QStringLiteral("Обновить"), &TfmXLprofiles::RefreshClick);
    buttons->addStretch();
    body->addLayout(buttons);
    layout->addLayout(body, 1);
    auto *note =
        new QLabel(QStringLiteral("Профили загрузки позволяют сохранять различные настройки соответствия "
                                  "полей для загружаемых данных. Для создания нового профиля нажмите на "
                                  "кнопку СОЗДАТЬ"),
                   this);
    note->setWordWrap(true);
    layout->addWidget(note);
    auto *box = new QDialogButtonBox(this);
    QPushButton *ok = box->addButton(QStringLiteral("Выбор"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnSelect"));
    ok->setDefault(true);
    box->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("btnCancel"));
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);
    // A double click counts as pressing btnSelect: it accepts the dialog with the clicked row as
    // the current one.
    connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    // Connected after m_delete has been set, because updateButtons uses it. This keeps the button
    // in step however the row changes, by mouse, keyboard or code.
    connect(m_list, &QListWidget::currentRowChanged, this, [this] { updateButtons(); });
    resize(460, 360);
}

void TfmXLprofiles::RefreshList()
{
    // Clearing also loses the current row, so a caller that wants one selected has to choose it
    // again after the refresh.
    m_list->clear();
    m_list->addItems(m_manager->ProfileNames(m_type, m_placeNo));
    updateButtons();
}

void TfmXLprofiles::SelectName(const QString &name)
{
    const QList<QListWidgetItem *> found = m_list->findItems(name, Qt::MatchExactly);
    // A name that is not listed falls back to row 0, which is the default profile.
    m_list->setCurrentRow(found.isEmpty() ? 0 : m_list->row(found.first()));
    // Called directly too, because currentRowChanged is not emitted when the row stays the same.
    updateButtons();
}

QString TfmXLprofiles::SelectedName() const
{
    const QListWidgetItem *item = m_list->currentItem();
    // An empty result means that no row is current; the handlers below test for that.
    return item ? item->text() : QString();
}

QStringList TfmXLprofiles::Names() const
{
    QStringList names;
    for (int i = 0; i < m_list->count(); ++i)
        names.append(m_list->item(i)->text());
    return names;
}

void TfmXLprofiles::updateButtons()
{
    const QString selected = SelectedName();
    // The default profile cannot be deleted, and with no row selected there is nothing to delete.
    m_delete->setEnabled(!selected.isEmpty() && selected != XLSDefaultProfileName());
}

void TfmXLprofiles::CreateClick()
{
    QString name;
    // The profile is created inside the check itself, so a name that is already taken leads back
    // to the question and not out of the handler. An empty answer is asked again without a
    // message.
    const bool made = AskXLSProfileName(name, [this](const QString &candidate) {
        if (candidate.isEmpty())
            return false;
        if (m_manager->CreateProfile(m_type, candidate, m_placeNo))
            return true;
        ShowWarningMsg(QStringLiteral("Профиль %1 уже существует.").arg(candidate));
        return false;
    });
    if (!made)
        return;
    RefreshList();
    SelectName(name);
}

void TfmXLprofiles::DeleteClick()
{
    const QString name = SelectedName();
    // Repeats the condition of updateButtons, so that the default profile stays protected even if
    // the handler is reached with the button enabled.
    if (name.isEmpty() || name == XLSDefaultProfileName())
        return;
    if (!AskYesNo(QStringLiteral("Вы действительно хотите удалить профиль \"%1\"?").arg(name)))
        return;
    m_manager->DeleteProfile(m_type, name, m_placeNo);
    RefreshList();
    if (m_list->count() > 0)
        m_list->setCurrentRow(m_list->count() - 1);
    updateButtons();
    // The delete button may just have been disabled, as when only the default profile is left, so
    // the keyboard focus goes back to the list.
    m_list->setFocus();
}

void TfmXLprofiles::CopyClick()
{
    const QString name = SelectedName();
    if (name.isEmpty()) {
        ShowWarningMsg(QStringLiteral("Не выбран профиль"));
        return;
    }
    ComPtr<IZRNXLSProfile> profile;
    SafeCallCheck(
        TZRNXLSBaseProfile::Create(m_manager.get(), m_type, name, m_placeNo)->OpenProfile(profile.put()));
    if (m_manager->CopyProfile(profile.get()) != S_OK) {
        ShowWarningMsg(QStringLiteral("Операция прервана пользователем"));
        return;
    }
    // CopyProfile has renamed the open object, so this is the copy's name. It must be read before
    // the object is released and is needed to select the new row.
    const QString copied = profile->GetName();
    profile.reset();
    RefreshList();
    SelectName(copied);
    ShowInfoMsg(QStringLiteral("Копирование профиля соответствия завершено."));
}

void TfmXLprofiles::RefreshClick()
{
    // Remembered before the list is cleared. If the profile has been deleted elsewhere in the
    // meantime, SelectName moves to the first row.
    const QString selected = SelectedName();
    RefreshList();
    SelectName(selected);
}
