// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/registers/fmreg_ti.h"

#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "framework/controls/cald.h"
#include "framework/core/hostserver.h"
#include "framework/core/data3ini.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/dialogs/zrn_nsiintf.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/dbgrid.h"
#include "framework/grids/zrn_grid.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "reference/registers/dm_reg_ti.h"
#include "reference/registers/fmreg_bank.h"
#include "services/dialogs/textdialog.h"

#include <QtCore/QEvent>
#include <QtCore/QScopeGuard>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

namespace {

// Implements the organisation register: a list window and a full editor that both work on the
// Reg_ti table of one TdmReg_ti module. The list filters rows by role bits, remembers its sort
// order, and opens the editor on its own data source, so both windows share one current row and
// one edit state. The editor finds its controls by field name, fills codes and dates through
// selection dialogs, and hands the role checks back to the module when it closes. Address text is
// composed from separate part fields after an editor supplied through Reg_tiAddressHooks has
// changed them; without that editor a notice appears.
const char *const s_regTiRoleCaptions[] = {"Отправители", "Получатели", "Перевозчики",
                                           "Плательщики", "Российские", "Иностранные"};
// Captions of the editor's four role checks. The index is the role bit, in the same order as the
// first four list captions, so index 2 is the carrier in both.
const char *const s_regTiEditRoles[] = {"Отправитель", "Получатель", "Перевозчик", "Плательщик"};

struct TRegTiColumn
{
    const char *field;
    const char *title;
    int width;
};

// Column order in the list. The constructor leaves INN, NOMR3 and ZAYV editable and hides DRIVER
// until the carrier filter is on.
const TRegTiColumn s_regTiColumns[] = {
    {"INN", "ИНН", 100},
    {"KPP", "КПП", 85},
    {"NOMR3", "ОКПО", 85},
    {"OGRN", "ОГРН", 115},
    {"COUNTRYCODE", "Код страны", 95},
    {"ZAYV", "Наим. орг-ции ", 220},
    {"ADRESS", "Адрес", 260},
    {"DRIVER", "ФИО водителя", 150},
    {"mailto", "Эл. почта", 150},
    {"Comment", "Комментарий", 150},
};

// The parts of an address, as the editor names them, and the register's fields.
const QStringList &RegTiAddressParts()
{
    // Built on the first call and shared afterwards. RegTiAddressBindings gives its pairs in this
    // order.
    static const QStringList s_parts{
        QStringLiteral("KINDCODE"),       QStringLiteral("POSTALCODE"), QStringLiteral("COUNTRYCODE"),
        QStringLiteral("COUNTRYNAME"),    QStringLiteral("REGION"),     QStringLiteral("DISTRICT"),
        QStringLiteral("TOWN"),           QStringLiteral("CITY"),       QStringLiteral("STREETHOUSE"),
        QStringLiteral("HOUSE"),          QStringLiteral("ROOM"),       QStringLiteral("AOID"),
        QStringLiteral("AOGUID"),         QStringLiteral("OKATO"),      QStringLiteral("OKTMO"),
        QStringLiteral("POSTOFFICEBOXID")};
    return s_parts;
}

// Pairs a part's name in the address editor with the register field that stores it. Three names
// differ: POSTALCODE is POST, REGION is SUBD and STREETHOUSE is STREET. The head organisation's
// fields add "_A", so REGION becomes SUBD_A and CITY becomes CITY_A.
QList<QPair<QString, QString>> RegTiAddressBindings(bool head)
{
    QList<QPair<QString, QString>> bindings;
    const QString suffix = head ? QStringLiteral("_A") : QString();
    for (const QString &part : RegTiAddressParts()) {
        QString field = part;
        if (part == u"POSTALCODE")
            field = QStringLiteral("POST");
        else if (part == u"REGION")
            field = QStringLiteral("SUBD");
        else if (part == u"STREETHOUSE")
            field = QStringLiteral("STREET");
        bindings.append({part, field + suffix});
    }
    return bindings;
}

// Register fields that make up the readable address, in the order they are joined. Country, codes
// and identifiers from the full part list are left out. The "_A" suffix must match the one in
// RegTiAddressBindings, or the text would be composed from fields the editor did not fill.
QStringList RegTiAddressTextFields(bool head)
{
    QStringList fields;
    for (const char *name : {"POST", "SUBD", "DISTRICT", "TOWN", "CITY", "STREET", "HOUSE", "ROOM"})
        fields << QLatin1String(name) + (head ? QStringLiteral("_A") : QString());
    return fields;
}

// Tells the user that a feature has no implementation attached; used where an address hook is
// empty.
void RegTiNotBuilt(const QString &what)
{
    ShowWarningMsg(QStringLiteral("%1 пока не входит в программу.").arg(what));
}

} // namespace

// One instance serves the whole program and is returned by reference, so whoever provides the
// address editors assigns them here. Callers in this code test a hook before using it, and
// ComposeAddress may stay empty even when EditAddress is set.
TReg_tiAddressHooks &Reg_tiAddressHooks()
{
    static TReg_tiAddressHooks s_hooks;
    return s_hooks;
}

// ---- TfmReg_ti ----

TfmReg_ti::TfmReg_ti(TdmReg_ti *module, QWidget *owner)
    : TFormPreferido(owner ? owner : QApplication::activeWindow()), m_module(module)
{
    setObjectName(QStringLiteral("fmReg_ti"));
    setWindowTitle(QStringLiteral("Справочник организаций"));
    setProperty("HelpContext", 1900);
    SetScalable(true);
    ButtonCancel->setVisible(false);
    mnuInsert->setEnabled(true);
    mnuDelete->setEnabled(true);
    for (const TRegTiColumn &c : s_regTiColumns) {
        TColumnEh *column = KlassGrid->AddColumn(QLatin1String(c.field), QString::fromUtf8(c.title), c.width);
        const QString field = QLatin1String(c.field);
        // The remaining fields are changed in the full editor, and the address through its own
        // dialog.
        column->SetReadOnly(field != u"INN" && field != u"NOMR3" && field != u"ZAYV");
        if (field == u"DRIVER")
            column->SetVisible(false);
    }
    // The window owns the actions made here. Menu and toolbar get separate actions for the same
    // command, each connected below to the same method.
    const auto action = [this](const char *name, const QString &text) {
        auto *a = new QAction(text, this);
        a->setObjectName(QLatin1String(name));
        a->setToolTip(text);
        return a;
    };
    mnuRefresh = action("mnuRefresh", QStringLiteral("Обновить справочник"));
    mnuFullEdit = action("mnuFullEdit", QStringLiteral("Полная информация"));
    mnuAccounts = action("mnuAccounts", QStringLiteral("Справочник счетов"));
    for (QAction *a : {mnuRefresh, mnuFullEdit, mnuAccounts})
        mnuActions->addAction(a);
    tbRefresh = action("tbRefresh", QStringLiteral("Обновить справочник"));
    tbFullEdit = action("tbFullEdit", QStringLiteral("Полная информация"));
    tbAccounts = action("tbAccounts", QStringLiteral("Счета клиента"));
    for (QAction *a : {tbRefresh, tbFullEdit, tbAccounts})
        ToolPanel->addAction(a);
    PopupComment = action("PopupComment", QStringLiteral("Заполнить комментарий"));
    RxPopupMenu1->addAction(PopupComment);

    FilterBar = new QToolBar(QStringLiteral("Отображать:"), this);
    FilterBar->setObjectName(QStringLiteral("FilterBar"));
    FilterBar->addWidget(new QLabel(QStringLiteral("Отображать: "), FilterBar));
    // All six role items are created, since SetRoleFilter indexes all of them, but only bits 2, 4
    // and 5 are offered to the user.
    for (int bit = 0; bit < 6; ++bit) {
        QAction *a = FilterBar->addAction(QString::fromUtf8(s_regTiRoleCaptions[bit]));
        a->setObjectName(QStringLiteral("RoleItem%1").arg(bit));
        a->setCheckable(true);
        a->setVisible(bit == 2 || bit == 4 || bit == 5);
        RoleItems[bit] = a;
        // Connected to triggered and not to toggled: setChecked in SetRoleFilter then updates the
        // button without coming back into RoleItemClick.
        connect(a, &QAction::triggered, this, [this, bit] { RoleItemClick(bit); });
    }
    if (auto *box = qobject_cast<QVBoxLayout *>(layout()))
        box->insertWidget(box->indexOf(ToolPanel) + 1, FilterBar);

    connect(mnuRefresh, &QAction::triggered, this, [this] { RefreshClick(); });
    connect(tbRefresh, &QAction::triggered, this, [this] { RefreshClick(); });
    connect(mnuFullEdit, &QAction::triggered, this, [this] { FullEditClick(); });
    connect(tbFullEdit, &QAction::triggered, this, [this] { FullEditClick(); });
    connect(mnuAccounts, &QAction::triggered, this, [this] { AccountsClick(); });
    connect(tbAccounts, &QAction::triggered, this, [this] { AccountsClick(); });
    connect(PopupComment, &QAction::triggered, this, [this] { CommentClick(); });
    // after the base's own insertion
    connect(mnuInsert, &QAction::triggered, this, [this] { FullEditClick(); });
    // Choosing from the dictionary has a meaning of its own in the ADRESS column; this handler
    // ignores the others.
    SetOnSelectFromDictionary([this](TColumnEh *column) {
        if (column && column->FieldName() == u"ADRESS")
            AddressSelectClick();
    });
    PopupSelectItem->setEnabled(true);
    // the status line names the current column's field
    const auto showLabel = [this] {
        if (TField *f = KlassGrid->SelectedField()) {
            StatusBar->show();
            StatusBar->showMessage(f->DisplayLabel());
        }
    };
    connect(KlassGrid->selectionModel(), &QItemSelectionModel::currentColumnChanged, this, showLabel);

    // An empty main address shows the first additional one in the list.
    if (TField *address = m_module->Reg_ti->FindField(QStringLiteral("ADRESS")))
        address->OnGetText = [this](TField *field, QString &text, bool displayText) {
            // The handler replaces the field's usual text, so it must supply the stored value
            // itself. EXTRAADDR stands in for display only; when the text is asked for editing,
            // the empty address stays empty, and the additional one cannot be saved as the main
            // address by accident.
            text = field->AsString();
            if (displayText && text.isEmpty())
                text = m_module->Reg_ti->FieldByName(QStringLiteral("EXTRAADDR"))->AsString();
        };
    // The table is attached after the columns and the text handler are ready.
    dsKlass->SetDataSet(m_module->Reg_ti);
    resize(900, 560);
}

TfmReg_ti::~TfmReg_ti()
{
    DestroyForm();
    // The text handler captures this window but hangs on a field of the module's table, which
    // lives on after the window, so it has to be removed here.
    if (TField *address = m_module->Reg_ti->FindField(QStringLiteral("ADRESS")))
        address->OnGetText = nullptr;
    dsKlass->SetDataSet(nullptr);
}

// A row passes when it has every bit of the filter, not just one of them. With filter 20 (bits 2
// and 4), roles 21 pass because 21 & 20 is 20, while roles 4 fail because 4 & 20 is 4. The row
// open in the full editor passes regardless, so changing its roles cannot make it vanish from
// under the editor.
bool TfmReg_ti::passes()
{
    if (!m_editedGuid.isEmpty() && m_module->Reg_ti->Fields(0)->AsString() == m_editedGuid)
        return true;
    return (m_module->FilterRoles() & m_roleFilter) == m_roleFilter;
}

void TfmReg_ti::SetRoleFilter(int roles)
{
    // A negative stored value stands for no filter chosen yet, so a first call with 0 still goes
    // through and sets the buttons.
    if (roles == m_roleFilter)
        return;
    m_roleFilter = roles;
    TcdsTable *reg = m_module->Reg_ti;
    if (reg->Active()) {
        // Changing the filter can move the current row, so its key is kept and looked up again
        // afterwards. An empty table has no key to keep.
        const QVariant key = reg->IsEmpty() ? QVariant() : reg->GetKeyValues();
        if (roles != 0) {
            reg->OnFilterRecord = [this](TDataSet *, bool &accept) { accept = passes(); };
            // Switched off and on again, so rows are tested anew even if a filter with other roles
            // was already active.
            reg->SetFiltered(false);
            reg->SetFiltered(true);
        } else {
            // Filtering stops before its handler is removed, so the table is not left filtering
            // without one.
            reg->SetFiltered(false);
            reg->OnFilterRecord = nullptr;
        }
        if (!key.isNull())
            reg->LocateKey(key);
    }
    // Brings the buttons in line when the filter is set from code as well as by a click.
    for (int bit = 0; bit < 6; ++bit)
        RoleItems[bit]->setChecked(roles & (1 << bit));
    // The driver's name matters for carriers, so the column follows the carrier item, bit 2.
    for (int i = 0; i < KlassGrid->ColumnCount(); ++i)
        if (KlassGrid->Column(i)->FieldName() == u"DRIVER")
            KlassGrid->Column(i)->SetVisible(RoleItems[2]->isVisible() && RoleItems[2]->isChecked());
}

void TfmReg_ti::RoleItemClick(int bit)
{
    // A negative value has its high bits set, and adding a role to it would change nothing useful,
    // so it counts as zero here.
    int roles = qMax(m_roleFilter, 0);
    const bool on = RoleItems[bit]->isChecked();
    // Russian and foreign exclude each other, while the other roles combine freely. With bits 2
    // and 4 set, switching on item 5 clears bit 4 and gives bits 2 and 5, that is 4 + 32 = 36.
    // Switching off item 4 instead leaves just bit 2.
    if (bit == 4 || bit == 5) {
        roles &= ~(rrRussian | rrForeign);
        if (on)
            roles |= 1 << bit;
    } else {
        roles = on ? roles | (1 << bit) : roles & ~(1 << bit);
    }
    SetRoleFilter(roles);
}

void TfmReg_ti::SetEditMode(bool on)
{
    TFormPreferido::SetEditMode(on);
    // ADRESS is locked again after the base has applied the mode: its text is composed from the
    // part fields, and text typed into the cell would be lost at the next composition.
    for (int i = 0; i < KlassGrid->ColumnCount(); ++i)
        if (KlassGrid->Column(i)->FieldName() == u"ADRESS")
            KlassGrid->Column(i)->SetReadOnly(true);
}

void TfmReg_ti::SavePlacement(TZRNIniFile &ini, const QString &section)
{
    TFormPreferido::SavePlacement(ini, section);
    // The sort fields are kept in the same section as the base's own placement data; LoadPlacement
    // reads them under the same key.
    ini.WriteString(section, QStringLiteral("CurrentIndexFields"), SortFields());
}

void TfmReg_ti::LoadPlacement(TZRNIniFile &ini, const QString &section)
{
    TFormPreferido::LoadPlacement(ini, section);
    const QString fields = ini.ReadString(section, QStringLiteral("CurrentIndexFields"), QString());
    // Without a saved order the list is sorted by INN.
    SortBy(fields.isEmpty() ? QStringLiteral("INN") : fields);
}

void TfmReg_ti::FormKeyDown(int &key, Qt::KeyboardModifiers shift)
{
    // The base sees Insert first, then the insert action runs unless a cell is being edited. Going
    // through the action also opens the full editor, which is connected to it. Setting the key to
    // 0 tells the caller that it has been used.
    if (key == Qt::Key_Insert && KlassGrid->hasFocus()) {
        TFormPreferido::FormKeyDown(key, shift);
        if (mnuInsert->isEnabled() && !KlassGrid->Editing())
            mnuInsert->trigger();
        key = 0;
        return;
    }
    TFormPreferido::FormKeyDown(key, shift);
}

void TfmReg_ti::FullEditClick()
{
    TcdsTable *reg = m_module->Reg_ti;
    if (!reg->Active())
        return;
    // Keeps this row visible to passes() while the editor is open. The guard is declared before
    // the editor, so it clears the mark after the editor has been destroyed, also when an
    // exception is thrown.
    m_editedGuid = reg->Fields(0)->AsString();
    const auto clear = qScopeGuard([this] { m_editedGuid.clear(); });
    TfmReg_tiEdit editor(m_module, dsKlass, this);
    // A new row has no roles yet, so it takes those of the current filter; an existing row shows
    // its stored ones. With filter 20 the editor ticks the carrier alone, because its checks cover
    // bits 0 to 3.
    editor.SetRoleChecks(reg->State() == dsInsert ? qMax(m_roleFilter, 0) : m_module->GetRoles());
    editor.exec();
}

// Goes through the action, so the base's insertion and the full editor both run in their connected
// order, and a disabled action does nothing.
void TfmReg_ti::InsertClick()
{
    mnuInsert->trigger();
}

void TfmReg_ti::AccountsClick()
{
    TcdsTable *reg = m_module->Reg_ti;
    if (!reg->Active() || reg->IsEmpty())
        return;
    const auto text = [reg](const char *name) { return reg->FieldByName(QLatin1String(name))->AsString(); };
    // The result is not needed, as the accounts are only viewed and maintained from here.
    // SelectAccountWindow raises if the organisation has neither OKPO nor INN.
    SelectAccountWindow(text("NOMR3"), text("INN"), QStringLiteral("Счета для «%1»").arg(text("ZAYV")));
}

void TfmReg_ti::CommentClick()
{
    TcdsTable *reg = m_module->Reg_ti;
    if (reg->Active() && !reg->IsEmpty())
        EditFieldText(QStringLiteral("Комментарий"), reg->FieldByName(QStringLiteral("Comment")));
}

void TfmReg_ti::RefreshClick()
{
    TcdsTable *reg = m_module->Reg_ti;
    if (!reg->Active())
        return;
    const QVariant key = reg->IsEmpty() ? QVariant() : reg->GetKeyValues();
    // Returns to the row that was current before the refresh, even if Refresh raises.
    const auto back = qScopeGuard([&] {
        if (!key.isNull())
            reg->LocateKey(key);
    });
    reg->Refresh();
}

void TfmReg_ti::AddressSelectClick()
{
    TcdsTable *reg = m_module->Reg_ti;
    if (!reg->Active() || reg->IsEmpty())
        return;
    const TReg_tiAddressHooks &hooks = Reg_tiAddressHooks();
    // The address can be changed only through the hook, so without one the user gets a notice and
    // the row stays untouched.
    if (!hooks.EditAddress) {
        RegTiNotBuilt(QStringLiteral("Редактор адреса"));
        return;
    }
    // Earlier edits are stored before the address editor starts. If the user then refuses, the
    // Cancel below drops just what the address editor changed.
    PostIfEditing(reg);
    if (!hooks.EditAddress(this, dsKlass, QStringLiteral("REG_TIADDR"), RegTiAddressBindings(false))) {
        if (IsEditState(reg->State()))
            reg->Cancel();
        return;
    }
    const QStringList parts = RegTiAddressTextFields(false);
    // A supplied composer decides the form of the address; otherwise the part fields are joined in
    // their listed order.
    const QString text =
        hooks.ComposeAddress ? hooks.ComposeAddress(dsKlass, parts) : TdmReg_ti::JoinFields(reg, parts);
    UpdateFieldString(reg->FieldByName(QStringLiteral("ADRESS")), text);
    PostIfEditing(reg);
}

void TfmReg_ti::done(int result)
{
    TcdsTable *reg = m_module->Reg_ti;
    // An open edit is settled whatever the result, so accepting the window asks as well. The row
    // is no longer being edited when the base closes.
    if (reg->Active() && IsEditState(reg->State())) {
        if (AskYesNo(QStringLiteral("Записать изменения")))
            reg->Post();
        else
            reg->Cancel();
    }
    TFormPreferido::done(result);
}

// ---- TfmReg_tiEdit ----

TDBEdit *TfmReg_tiEdit::edit(QWidget *parent, const QString &field, bool readOnly)
{
    auto *e = new TDBEdit(parent);
    e->setObjectName(QStringLiteral("ed") + field);
    e->SetDataSource(m_source);
    e->SetDataField(field);
    e->setReadOnly(readOnly);
    // Registered under the upper-case name, so lookups do not depend on case: the field "contract"
    // is found as CONTRACT.
    m_controls.insert(field.toUpper(), e);
    return e;
}

void TfmReg_tiEdit::bindDoubleClick(const QString &field, std::function<void()> action)
{
    // The control must already exist, so this comes after the layout is built. A field without a
    // registered control is skipped. The filter is needed to see the double click before the
    // control handles it.
    if (QWidget *control = m_controls.value(field.toUpper())) {
        control->installEventFilter(this);
        m_doubleClicks.insert(control, std::move(action));
    }
}

TfmReg_tiEdit::TfmReg_tiEdit(TdmReg_ti *module, TDataSource *source, QWidget *owner)
    : TDForm(owner ? owner : QApplication::activeWindow()), m_module(module), m_source(source)
{
    setObjectName(QStringLiteral("fmReg_tiEdit"));
    setWindowTitle(QStringLiteral("Редактирование реквизитов участника ВЭД"));
    SetScalable(true);
    TDataSet *reg = source->DataSet();

    auto *tools = new QToolBar(this);
    tools->setObjectName(QStringLiteral("RoleBar"));
    for (int bit = 0; bit < 4; ++bit) {
        RoleChecks[bit] = tools->addAction(QString::fromUtf8(s_regTiEditRoles[bit]));
        RoleChecks[bit]->setObjectName(QStringLiteral("RoleCheck%1").arg(bit));
        RoleChecks[bit]->setCheckable(true);
    }
    // The carrier role is also kept in the TR field and is written at once; the other checks wait
    // until the window closes.
    connect(RoleChecks[2], &QAction::triggered, this, [this] { CarrierClick(); });

    Pages = new QTabWidget(this);
    Pages->setObjectName(QStringLiteral("Pages"));
    Pages->setDocumentMode(true); // no frame around the pages
    auto *page1 = new QWidget(Pages);
    page1->setObjectName(QStringLiteral("tsOrganisation"));
    auto *page1Layout = new QVBoxLayout(page1);
    auto *general = new QFormLayout();
    general->addRow(QStringLiteral("Наименование"), edit(page1, QStringLiteral("ZAYV")));
    // Adds a row whose caption is a link that opens the matching dialog. The label's name comes
    // from the control's name without its first two letters, so edADRESS gives lnkADRESS; the
    // control must carry the "ed" prefix. The caption is escaped because the label shows rich
    // text.
    const auto linkRow = [this](QWidget *parent, QFormLayout *form, const QString &caption, QWidget *control,
                                std::function<void()> click) {
        auto *link = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(caption.toHtmlEscaped()), parent);
        link->setObjectName(QStringLiteral("lnk") + control->objectName().mid(2));
        connect(link, &QLabel::linkActivated, this, [click] { click(); });
        form->addRow(link, control);
    };
    // Read-only, since the text is composed from the address parts and changes through the address
    // dialog.
    linkRow(page1, general, QStringLiteral("Адрес"), edit(page1, QStringLiteral("ADRESS"), true),
            [this] { AddressClick(false); });
    edExtraAddr = edit(page1, QStringLiteral("EXTRAADDR"), true);
    QPalette shaded = edExtraAddr->palette();
    shaded.setColor(QPalette::Base, palette().color(QPalette::Dark).lighter(150));
    edExtraAddr->setPalette(shaded);
    linkRow(page1, general, QStringLiteral("Дополнительные адреса"), edExtraAddr,
            [this] { ExtraAddressesClick(); });
    general->addRow(QStringLiteral("Эл. почта"), edit(page1, QStringLiteral("MAILTO")));
    general->addRow(QStringLiteral("Телефон"), edit(page1, QStringLiteral("TEL")));
    page1Layout->addLayout(general);

    cbPerson = new QCheckBox(QStringLiteral("Физическое лицо"), page1);
    cbPerson->setObjectName(QStringLiteral("cbPerson"));
    page1Layout->addWidget(cbPerson);
    gbOrganisation = new QGroupBox(QStringLiteral(" Реквизиты "), page1);
    gbOrganisation->setObjectName(QStringLiteral("gbOrganisation"));
    auto *org = new QFormLayout(gbOrganisation);
    org->addRow(QStringLiteral("ОГРН"), edit(gbOrganisation, QStringLiteral("OGRN")));
    org->addRow(QStringLiteral("ИНН"), edit(gbOrganisation, QStringLiteral("INN")));
    org->addRow(QStringLiteral("КПП"), edit(gbOrganisation, QStringLiteral("KPP")));
    org->addRow(QStringLiteral("ОКПО"), edit(gbOrganisation, QStringLiteral("NOMR3")));
    org->addRow(QStringLiteral("Код УИТН"), edit(gbOrganisation, QStringLiteral("UITNCODE")));
    linkRow(gbOrganisation, org, QStringLiteral("Страна УИТН"),
            edit(gbOrganisation, QStringLiteral("UITNCC")),
            [this] { SelectCodeFor(QStringLiteral("UITNCC")); });
    linkRow(gbOrganisation, org, QStringLiteral("Тип пред-я"), edit(gbOrganisation, QStringLiteral("NOMR1")),
            [this] { SelectCodeFor(QStringLiteral("NOMR1")); });
    linkRow(gbOrganisation, org, QStringLiteral("ОКАТО"), edit(gbOrganisation, QStringLiteral("NOMR2")),
            [this] { SelectCodeFor(QStringLiteral("NOMR2")); });
    org->addRow(QStringLiteral("Код ОКОНХ"), edit(gbOrganisation, QStringLiteral("OKONH")));
    gbPerson = new QGroupBox(QStringLiteral(" Реквизиты  ФЛ"), page1);
    gbPerson->setObjectName(QStringLiteral("gbPerson"));
    auto *person = new QGridLayout(gbPerson);
    int row = 0;
    // Places a label and an editor in the left pair (0) or the right pair (1) of the current row.
    // The row advances after the right pair, so calls must alternate 0 and 1.
    const auto personRow = [&](const QString &caption, const QString &field, int column) {
        person->addWidget(new QLabel(caption, gbPerson), row, column * 2);
        person->addWidget(edit(gbPerson, field), row, column * 2 + 1);
        if (column == 1)
            ++row;
    };
    personRow(QStringLiteral("Вид документа"), QStringLiteral("G0881"), 0);
    // This editor has no label and stands alone at the right, so it moves to the next row itself.
    person->addWidget(edit(gbPerson, QStringLiteral("G0881A"), true), row++, 3);
    personRow(QStringLiteral("Серия"), QStringLiteral("G08821"), 0);
    personRow(QStringLiteral("Номер"), QStringLiteral("PASSP"), 1);
    personRow(QStringLiteral("Выдан"), QStringLiteral("G08823"), 0);
    personRow(QStringLiteral("Код подразделения"), QStringLiteral("ISSUERCODE"), 1);
    personRow(QStringLiteral("Дата выдачи"), QStringLiteral("PASSPD"), 0);
    personRow(QStringLiteral("Действителен до"), QStringLiteral("PASSPVALDATE"), 1);
    personRow(QStringLiteral("Ид.органа"), QStringLiteral("AUTHORITYID"), 0);
    personRow(QStringLiteral("СНИЛС"), QStringLiteral("PERSONID"), 1);
    personRow(QStringLiteral("Страна выдачи"), QStringLiteral("G0881CC"), 0);
    // G0881CC fills just the left pair, so the row has to be advanced by hand.
    ++row;
    // the person's INN and OGRN are the organisation's fields, shown again
    for (const char *name : {"INN", "OGRN"}) {
        // These copies stay out of m_controls, where their keys would replace the organisation's
        // own INN and OGRN editors.
        auto *copy = new TDBEdit(gbPerson);
        copy->setObjectName(QStringLiteral("edFL") + QLatin1String(name));
        copy->SetDataSource(m_source);
        copy->SetDataField(QLatin1String(name));
        // INN goes to grid columns 0 and 1, OGRN to 2 and 3, on the same row.
        person->addWidget(new QLabel(QLatin1String(name) == QLatin1String("INN") ? QStringLiteral("ИНН")
                                                                                 : QStringLiteral("ОГРН"),
                                     gbPerson),
                          row, name[0] == 'I' ? 0 : 2);
        person->addWidget(copy, row, name[0] == 'I' ? 1 : 3);
    }
    auto *groups = new QHBoxLayout();
    groups->addWidget(gbOrganisation);
    groups->addWidget(gbPerson);
    page1Layout->addLayout(groups);

    gbOperator =
        new QGroupBox(QStringLiteral(" Орг-ция является уполномоченным экономическим оператором "), page1);
    gbOperator->setObjectName(QStringLiteral("gbOperator"));
    gbOperator->setCheckable(true);
    auto *aeo = new QFormLayout(gbOperator);
    aeo->addRow(QStringLiteral("Код типа реестра УЭО"), edit(gbOperator, QStringLiteral("AEOOWNERCODE")));
    aeo->addRow(QStringLiteral("Код страны УЭО"), edit(gbOperator, QStringLiteral("AEOCOUNTRYCODE")));
    aeo->addRow(QStringLiteral("Номер свидетельства УЭО"), edit(gbOperator, QStringLiteral("AEODOCID")));
    aeo->addRow(QStringLiteral("Код типа св-ва УЭО"), edit(gbOperator, QStringLiteral("AEOKINDCODE")));
    aeo->addRow(QStringLiteral("Признак перерегистрации УЭО"),
                edit(gbOperator, QStringLiteral("AEOREREGCODE")));
    aeo->addRow(QStringLiteral("Код вида документа"), edit(gbOperator, QStringLiteral("AEODOCKINDCODE")));
    page1Layout->addWidget(gbOperator);

    auto *pay = new QGroupBox(QStringLiteral(" Оплата таможенных платежей"), page1);
    auto *payForm = new QFormLayout(pay);
    auto *epay = new QComboBox(pay);
    epay->setObjectName(QStringLiteral("cbEPAY"));
    // The stored value is the item's data, not its position: index 1 stores 2 and index 2 stores
    // 3.
    epay->addItem(QString(), 0);
    epay->addItem(QStringLiteral("Таможенная карта"), 2);
    epay->addItem(QStringLiteral("Мультисервисная платежная система (РАУНД)"), 3);
    // A plain combo box that is not bound to the data source, so the code below copies the value
    // both ways. It is registered so that FieldControl and the hints can find it.
    m_controls.insert(QStringLiteral("EPAY"), epay);
    payForm->addRow(QStringLiteral("Платежная система"), epay);
    auto *els = new TDBCheckBox(pay);
    els->setObjectName(QStringLiteral("cbELS"));
    els->setText(QStringLiteral("Оплата по ЕЛС (Единому лицевому счету)"));
    els->SetDataSource(m_source);
    els->SetDataField(QStringLiteral("ELS"));
    m_controls.insert(QStringLiteral("ELS"), els);
    payForm->addRow(els);
    auto *broker = new QGroupBox(QStringLiteral(" Сведения о брокере "), page1);
    auto *brokerForm = new QFormLayout(broker);
    brokerForm->addRow(QStringLiteral("Наим. док."), edit(broker, QStringLiteral("CONTRACTDOCNAME")));
    brokerForm->addRow(QStringLiteral("Номер договора с брокером"), edit(broker, QStringLiteral("contract")));
    brokerForm->addRow(QStringLiteral("Дата"), edit(broker, QStringLiteral("DLIC")));
    auto *extra = new QGroupBox(QStringLiteral(" Дополнительные сведения "), page1);
    auto *extraForm = new QFormLayout(extra);
    auto *note = new TDBMemo(extra);
    note->setObjectName(QStringLiteral("edNOTE"));
    note->SetDataSource(m_source);
    note->SetDataField(QStringLiteral("NOTE"));
    note->setMaximumHeight(50);
    m_controls.insert(QStringLiteral("NOTE"), note);
    extraForm->addRow(QStringLiteral("Прочие данные"), note);
    auto *merge = new TDBCheckBox(extra);
    merge->setObjectName(QStringLiteral("cbMERGEPDFS"));
    merge->setText(QStringLiteral("Объединять печатный вид ДТ, ДТС, КДТ в один PDF-файл"));
    merge->SetDataSource(m_source);
    merge->SetDataField(QStringLiteral("MERGEPDFS"));
    extraForm->addRow(merge);
    auto *carrier =
        new QGroupBox(QStringLiteral(" Сведения об уполномоченном представителе перевозчика "), page1);
    auto *carrierForm = new QFormLayout(carrier);
    auto *driver = new TDBMemo(carrier);
    driver->setObjectName(QStringLiteral("edDRIVER"));
    driver->SetDataSource(m_source);
    driver->SetDataField(QStringLiteral("DRIVER"));
    driver->setMaximumHeight(40);
    m_controls.insert(QStringLiteral("DRIVER"), driver);
    carrierForm->addRow(QStringLiteral("ФИО водителя"), driver);
    auto *lower = new QGridLayout();
    lower->addWidget(pay, 0, 0);
    lower->addWidget(broker, 0, 1);
    lower->addWidget(extra, 1, 0);
    lower->addWidget(carrier, 1, 1);
    page1Layout->addLayout(lower);
    page1Layout->addStretch(1);
    Pages->addTab(page1, QStringLiteral("Организация/физ лицо"));

    auto *page2 = new QWidget(Pages);
    page2->setObjectName(QStringLiteral("tsHead"));
    auto *head = new QFormLayout(page2);
    head->addRow(QStringLiteral("Наименование организации"), edit(page2, QStringLiteral("ZAYV_A")));
    linkRow(page2, head, QStringLiteral("Адрес"), edit(page2, QStringLiteral("ADRESS_A"), true),
            [this] { AddressClick(true); });
    head->addRow(QStringLiteral("Код УИТН"), edit(page2, QStringLiteral("UITNCODE_A")));
    linkRow(page2, head, QStringLiteral("Страна УИТН"), edit(page2, QStringLiteral("UITNCC_A")),
            [this] { SelectCodeFor(QStringLiteral("UITNCC_A")); });
    head->addRow(QStringLiteral("КПП головной организации/крупнейшего налогоплательщика"),
                 edit(page2, QStringLiteral("KPP1")));
    Pages->addTab(page2, QStringLiteral("Головная организация"));

    auto *popup = new QMenu(this);
    QAction *select = popup->addAction(QStringLiteral("Выбрать из справочника"));
    select->setObjectName(QStringLiteral("PopupSelect"));
    // Runs the same action as a double click, for the control that has the focus.
    connect(select, &QAction::triggered, this, [this] { SelectFromDictionaryClick(); });
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this, popup](const QPoint &pos) { popup->popup(mapToGlobal(pos)); });

    auto *layout = new QVBoxLayout(this);
    layout->setMenuBar(tools);
    layout->addWidget(Pages, 1);
    resize(860, 720);

    // codes and dates chosen by a double click
    for (const char *f : {"UITNCC", "G0881CC", "UITNCC_A", "NOMR1", "NOMR2", "AEODOCKINDCODE", "G0881"}) {
        const QString field = QLatin1String(f);
        // The name is captured by value, because the loop's variable is gone by the time of the
        // click. A field listed here needs an entry in SelectCodeFor, or its double click does
        // nothing.
        bindDoubleClick(field, [this, field] { SelectCodeFor(field); });
    }
    for (const char *f : {"PASSPD", "PASSPVALDATE", "DLIC"}) {
        const QString field = QLatin1String(f);
        bindDoubleClick(field, [this, field] { SelectDateFor(field); });
    }
    bindDoubleClick(QStringLiteral("ADRESS"), [this] { AddressClick(false); });
    bindDoubleClick(QStringLiteral("ADRESS_A"), [this] { AddressClick(true); });

    // each bound control carries its field's label as the hint
    for (auto it = m_controls.cbegin(); it != m_controls.cend(); ++it) {
        // A missing dataset or field gives no hint. A label equal to the field's name would tell
        // the user nothing and is skipped, and a hint already set is kept.
        TField *f = reg ? reg->FindField(it.key()) : nullptr;
        if (f && it.value()->toolTip().isEmpty() && f->DisplayLabel() != f->FieldName())
            it.value()->setToolTip(f->DisplayLabel());
    }
    // the payment system's combo follows the field
    if (reg && reg->Active()) {
        // findData gives -1 for a value not in the list, and the combo then shows its blank first
        // item.
        const int index = epay->findData(reg->FieldByName(QStringLiteral("EPAY"))->AsInteger());
        epay->setCurrentIndex(qMax(index, 0));
    }
    // Connected after the first selection, so opening the window does not write to EPAY; an
    // unlisted value stays stored until the user picks an item.
    connect(epay, &QComboBox::currentIndexChanged, this, [this, epay](int) {
        TDataSet *ds = m_source->DataSet();
        if (!ds || !ds->Active())
            return;
        const int value = epay->currentData().toInt();
        // An equal value is not written, so the row is not put into edit state for nothing.
        if (ds->FieldByName(QStringLiteral("EPAY"))->AsInteger() != value) {
            EditIfBrowsing(ds);
            ds->FieldByName(QStringLiteral("EPAY"))->SetAsInteger(value);
        }
    });

    // a person is one with an identity document
    bool isPerson = false;
    bool isOperator = false;
    if (reg && reg->Active() && !reg->IsEmpty()) {
        // One filled field is enough, for the person as for the economic operator below.
        for (const char *name : {"G0881", "G08821", "PASSP"})
            isPerson = isPerson || !reg->FieldByName(QLatin1String(name))->AsString().isEmpty();
        for (const char *name : {"AEOOWNERCODE", "AEOCOUNTRYCODE", "AEODOCID", "AEOKINDCODE", "AEOREREGCODE"})
            isOperator = isOperator || !reg->FieldByName(QLatin1String(name))->AsString().isEmpty();
        TField *fl = reg->FieldByName(QStringLiteral("FL"));
        // Brings FL in line with the document fields and gives a value to rows that had none. If
        // PASSP is filled and FL is null, FL becomes true and the row is already in edit state
        // when the window appears. A matching value is left alone.
        if (fl->AsBoolean() != isPerson || fl->IsNull()) {
            EditIfBrowsing(reg);
            fl->SetAsBoolean(isPerson);
        }
    }
    // setChecked does not emit clicked, so both follow-up methods are called by hand to show the
    // right groups from the start.
    cbPerson->setChecked(isPerson);
    gbOperator->setChecked(isOperator);
    PersonClick();
    OperatorClick();
    // The user's own choice is written to FL at once. The fields of the group that gets hidden
    // keep their values.
    connect(cbPerson, &QCheckBox::clicked, this, [this] {
        TDataSet *ds = m_source->DataSet();
        if (ds && ds->Active()) {
            EditIfBrowsing(ds);
            ds->FieldByName(QStringLiteral("FL"))->SetAsBoolean(cbPerson->isChecked());
        }
        PersonClick();
    });
    connect(gbOperator, &QGroupBox::clicked, this, [this] { OperatorClick(); });
    Pages->setCurrentIndex(0);
}

TfmReg_tiEdit::~TfmReg_tiEdit()
{
    storeState();
}

bool TfmReg_tiEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        // The lookup works by widget, so double clicks on unregistered objects go on to the base.
        // Returning true keeps the control from also handling the click, such as by selecting a
        // word. Read-only address fields respond too, because the filter sees the event before
        // they do.
        const auto it = m_doubleClicks.constFind(qobject_cast<QWidget *>(watched));
        if (it != m_doubleClicks.constEnd()) {
            (*it)();
            return true;
        }
    }
    return TDForm::eventFilter(watched, event);
}

// Finds a control by field name in any case; gives null when the field has no registered control.
QWidget *TfmReg_tiEdit::FieldControl(const QString &field) const
{
    return m_controls.value(field.toUpper());
}

// Looks at bits 0 to 3, so the Russian and foreign bits of a list filter have no effect: 36 ticks
// only check 2. setChecked does not emit triggered, so CarrierClick does not run and TR is not
// changed.
void TfmReg_tiEdit::SetRoleChecks(int roles)
{
    for (int bit = 0; bit < 4; ++bit)
        RoleChecks[bit]->setChecked(roles & (1 << bit));
}

// The reverse of SetRoleChecks, limited to the same four bits: checks 0 and 2 give 1 + 4 = 5.
int TfmReg_tiEdit::RoleChecksValue() const
{
    int roles = 0;
    for (int bit = 0; bit < 4; ++bit)
        if (RoleChecks[bit]->isChecked())
            roles |= 1 << bit;
    return roles;
}

// Exactly one of the two groups is meant to show, so both are set from the same check.
void TfmReg_tiEdit::PersonClick()
{
    gbPerson->setVisible(cbPerson->isChecked());
    gbOrganisation->setVisible(!cbPerson->isChecked());
}

void TfmReg_tiEdit::OperatorClick()
{
    // the group's own check keeps working: only its fields follow it
    const bool on = gbOperator->isChecked();
    // Switching the group off locks its editors but does not clear their values.
    for (TDBEdit *e : gbOperator->findChildren<TDBEdit *>())
        e->setReadOnly(!on);
    // Qt disables the children of an unchecked group box. Enabling them again keeps the values
    // readable and lets the double click on AEODOCKINDCODE arrive, which a disabled control would
    // not receive.
    for (QWidget *w : gbOperator->findChildren<QWidget *>())
        w->setEnabled(true);
}

void TfmReg_tiEdit::CarrierClick()
{
    TDataSet *ds = m_source->DataSet();
    if (!ds || !ds->Active())
        return;
    // Switching the role off writes "-" and not an empty value.
    UpdateFieldStringEdit(ds->FieldByName(QStringLiteral("TR")),
                          RoleChecks[2]->isChecked() ? QStringLiteral("*") : QStringLiteral("-"));
}

// Serves both addresses: head selects the "_A" fields and ADRESS_A, otherwise the main ones are
// used. Unlike the list window, it joins the part fields directly and does not ask the
// ComposeAddress hook.
void TfmReg_tiEdit::AddressClick(bool head)
{
    TDataSet *ds = m_source->DataSet();
    if (!ds || !ds->Active())
        return;
    const TReg_tiAddressHooks &hooks = Reg_tiAddressHooks();
    if (!hooks.EditAddress) {
        RegTiNotBuilt(QStringLiteral("Редактор адреса"));
        return;
    }
    // Stores the earlier edits first, so that the Cancel after a refused dialog undoes no more
    // than the dialog's own changes.
    PostIfEditing(ds);
    if (!hooks.EditAddress(this, m_source,
                           head ? QStringLiteral("REG_TIADDR_A") : QStringLiteral("REG_TIADDR"),
                           RegTiAddressBindings(head))) {
        if (IsEditState(ds->State()))
            ds->Cancel();
        return;
    }
    UpdateFieldString(ds->FieldByName(head ? QStringLiteral("ADRESS_A") : QStringLiteral("ADRESS")),
                      TdmReg_ti::JoinFields(ds, RegTiAddressTextFields(head)));
    PostIfEditing(ds);
}

void TfmReg_tiEdit::ExtraAddressesClick()
{
    TDataSet *ds = m_source->DataSet();
    if (!ds || !ds->Active() || ds->IsEmpty())
        return;
    const TReg_tiAddressHooks &hooks = Reg_tiAddressHooks();
    if (!hooks.EditAddressList) {
        RegTiNotBuilt(QStringLiteral("Список дополнительных адресов"));
        return;
    }
    // The organisation is stored before address rows refer to its GUID.
    PostIfEditing(ds);
    const QString guid = ds->Fields(0)->AsString();
    TcdsTable *addresses = m_module->Reg_tiAddr;
    {
        // The hook works on a subset holding the addresses of this GUID alone. The block ends its
        // life before the table is read again below.
        std::unique_ptr<TcdsTable> subset = addresses->CreateSubset(
            QStringLiteral("GUID;UNIQ"), {TVarRec(guid)}, true, false, -1, false, true);
        if (!subset)
            return;
        // Links a row added in the list to this organisation. The GUID is captured by value, so it
        // does not depend on the register's current row.
        subset->OnNewRecord = [guid](TDataSet *t) {
            t->FieldByName(QStringLiteral("GUID"))->SetAsString(guid);
        };
        hooks.EditAddressList(this, subset.get());
    }
    // Read anew after the list closes, to take the addresses as they now stand. The first one in
    // GUID;UNIQ order supplies the text of EXTRAADDR.
    std::unique_ptr<TcdsTable> again =
        addresses->CreateSubset(QStringLiteral("GUID;UNIQ"), {TVarRec(guid)}, false, false, -1, false, true);
    if (!again || again->IsEmpty())
        return; // no addresses: the old text stays
    again->First();
    UpdateFieldString(ds->FieldByName(QStringLiteral("EXTRAADDR")),
                      TdmReg_ti::JoinFields(again.get(), TdmReg_ti::AddressTableTextFields()));
    // The changes went through a subset, so the open address table is refreshed to show them.
    if (addresses->Active())
        addresses->Refresh();
}

void TfmReg_tiEdit::SelectCodeFor(const QString &field)
{
    TDataSet *ds = m_source->DataSet();
    if (!ds || !ds->Active())
        return;
    static const QHash<QString, int> kinds{
        {QStringLiteral("UITNCC"), 2021},   {QStringLiteral("G0881CC"), 2021},
        {QStringLiteral("UITNCC_A"), 2021}, {QStringLiteral("NOMR1"), 5002},
        {QStringLiteral("NOMR2"), 5001},    {QStringLiteral("AEODOCKINDCODE"), 2009},
        {QStringLiteral("G0881"), 2053}};
    // A field missing from the table gives 0, and the method then leaves quietly, as it does when
    // the host offers no selector service.
    const int kind = kinds.value(field.toUpper());
    const ComPtr<IZRNNSISelector> selector = HostService<IZRNNSISelector>();
    if (!kind || !selector)
        return;
    TField *f = ds->FieldByName(field);
    QString code, name;
    // The current code is passed in as the starting point. Any result other than S_OK leaves the
    // field as it was, and of the two values returned only the code is stored.
    if (selector->Select(kind, f->AsString(), &code, &name, QString()) == S_OK)
        UpdateFieldStringEdit(f, code);
}

void TfmReg_tiEdit::SelectDateFor(const QString &field)
{
    TDataSet *ds = m_source->DataSet();
    if (!ds || !ds->Active())
        return;
    TField *f = ds->FieldByName(field);
    if (SelectDateDlg(f->AsDateTime()) != QDialog::Accepted)
        return;
    // Reads the date left by the dialog, so it makes sense only after the dialog was accepted.
    const TDateTime chosen = SelectedDate();
    // Null is tested on its own, because a null field still yields some date value that could
    // happen to equal the chosen one.
    if (f->IsNull() || f->AsDateTime() != chosen) {
        EditIfBrowsing(ds);
        f->SetAsDateTime(chosen);
    }
}

void TfmReg_tiEdit::SelectFromDictionaryClick()
{
    // With no focused control, or one without a registered action, nothing happens.
    const auto it = m_doubleClicks.constFind(focusWidget());
    if (it != m_doubleClicks.constEnd())
        (*it)();
}

bool TfmReg_tiEdit::ChildKey(QKeyEvent *event, QWidget *control)
{
    // Enter moves to the next control, except in a multi-line text editor, where it has to start a
    // new line.
    if (event->type() == QEvent::KeyPress &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !qobject_cast<QPlainTextEdit *>(control)) {
        focusNextChild();
        return true;
    }
    return TDForm::ChildKey(event, control);
}

void TfmReg_tiEdit::done(int result)
{
    // Roles are handed to the module once, even if done() runs again. This happens for any result,
    // and before the base closes the window.
    if (!m_rolesWritten) {
        m_rolesWritten = true;
        TDataSet *ds = m_source->DataSet();
        // Roles need a row to belong to: either a stored one, or a new one still being inserted
        // into an otherwise empty table.
        if (ds && ds->Active() && (IsEditState(ds->State()) || !ds->IsEmpty()))
            m_module->SetRoles(RoleChecksValue());
    }
    TDForm::done(result);
}
