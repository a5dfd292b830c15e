// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/editors/addresses.h"

#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "declaration/editors/editorservices.h"
#include "declaration/model/dm.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/dtssettingstypes.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/typeconditions.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/forms/zrn_themes.h"
#include "framework/grids/dbcontrols.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"

#include <QtGui/QCloseEvent>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QVBoxLayout>

namespace {

// Edits a postal address in a dialog, either as boxes of a declaration form or as rows of an
// address table, and composes the address as one line of text. The part table below drives it: the
// order of its rows gives each part its edit, its table column and its box name. EditAddressFields
// points the edits at the caller's data sources, runs the dialog and then posts or cancels their
// datasets. The descendant dialog keeps several addresses in one dataset and shows one row per
// tab. Both report through the dialog result, where 1 means accept and any other value makes the
// entry functions return false.
struct TAddressPartInfo
{
    const char *tableField;
    const char *pattern; // %1 the box prefix, %2 the suffix
    const char *control;
    const char *caption;
    bool link;
};

// In part order (TAddressPart).
const TAddressPartInfo s_addressParts[apCount] = {
    {"KINDCODE", "{P}{S}KindCode", "ctKindCode", "Код вида адреса", false},
    {"POSTALCODE", "{P}3{S}POST", "ctPostalCode", "Почтовый индекс", true},
    {"COUNTRYCODE", "{P}31{S}", "ctCountryCode", "Код страны", true},
    {"COUNTRYNAME", "{P}31{S}N", "ctCountryName", "", false},
    {"REGION", "{P}3{S}SUBD", "ctRegion", "Регион", true},
    {"DISTRICT", "{P}{S}DISTRICT", "ctDistrict", "Район", false},
    {"TOWN", "{P}{S}TOWN", "ctTown", "Город", false},
    {"CITY", "{P}3{S}CITY", "ctCity", "Населенный пункт", true},
    {"STREETHOUSE", "{P}3{S}STREET", "ctStreetHouse", "Улица", true},
    {"HOUSE", "{P}{S}HOUSE", "ctHouse", "Дом, корпус, строение", true},
    {"ROOM", "{P}{S}ROOM", "ctRoom", "Офис, квартира", false},
    {"AOID", "{P}{S}AOID", "ctAOID", "Уникальный ID адресного объекта по ФИАС", false},
    {"AOGUID", "{P}{S}AOGUID", "ctAOGUID", "Глобальный ID адресного объекта по ФИАС", false},
    {"OKATO", "{P}{S}OKATO", "ctOKATO", "Код OKATO", false},
    {"OKTMO", "{P}{S}OKTMO", "ctOKTMO", "Код OKTMO", false},
    {"POSTOFFICEBOXID", "{P}{S}POSTOFFICEBOXID", "ctPostOfficeBox",
     "Номер абонентского ящика на предприятии почтовой связи", false},
};

// A negative settingsType skips the print check. Otherwise the part is dropped unless its key is
// printed; the key is the upper-cased field name with its prefix, so REGION is looked up as
// CTREGION.
QString AddressPartText(int settingsType, TField *field)
{
    if (!field)
        return QString();
    if (settingsType >= 0 &&
        !IsFieldPrinted(settingsType, (QStringLiteral("ct") + field->FieldName()).toUpper()))
        return QString();
    return field->AsString();
}

// Tells the bound edits from the labels and other child widgets when a whole group is walked.
bool AddressIsDataControl(QWidget *control)
{
    return qobject_cast<TDBEdit *>(control) || qobject_cast<TDBComboBox *>(control);
}

} // namespace

QString AddressTableField(TAddressPart part)
{
    return QLatin1String(s_addressParts[part].tableField);
}

// Fills the two placeholders of the part's pattern. With prefix G2 and suffix A the region pattern
// {P}3{S}SUBD gives G23ASUBD; with an empty suffix it gives G23SUBD.
QString AddressBoxField(TAddressPart part, const QString &prefix, const QString &suffix)
{
    QString name = QLatin1String(s_addressParts[part].pattern);
    return name.replace(QStringLiteral("{P}"), prefix).replace(QStringLiteral("{S}"), suffix);
}

// Position i in the list is part i, so the result can be indexed by TAddressPart.
QStringList AddressTableFields()
{
    QStringList list;
    for (int i = 0; i < apCount; ++i)
        list.append(AddressTableField(TAddressPart(i)));
    return list;
}

// The order of the list is the order in the text, from postal code down to room; the country is
// not part of it. Null, blank and unprinted parts are skipped before joining, so no doubled commas
// appear: postal code 101000, no region, city Tver and house 5 give "101000, Tver, 5".
QString ComposeAddressText(int settingsType, TField *postalCode, TField *region, TField *district,
                           TField *town, TField *city, TField *street, TField *house, TField *room)
{
    QStringList parts;
    for (TField *field : {postalCode, region, district, town, city, street, house, room}) {
        const QString text = AddressPartText(settingsType, field);
        if (!text.isEmpty())
            parts.append(text);
    }
    return parts.join(QStringLiteral(", "));
}

QString ComposeAddressFromTable(int settingsType, TDataSet *dataset)
{
    if (!dataset)
        return QString();
    // A column the dataset lacks comes back as null and simply drops out of the text.
    auto f = [dataset](const char *name) { return dataset->FindField(QLatin1String(name)); };
    return ComposeAddressText(settingsType, f("POSTALCODE"), f("REGION"), f("DISTRICT"), f("TOWN"), f("CITY"),
                              f("STREETHOUSE"), f("HOUSE"), f("ROOM"));
}

// ---- TfmAddrEdit ----

TfmAddrEdit::TfmAddrEdit(QWidget *owner) : TfmAddrEdit(owner, false, QString(), true) {}

// The order matters: buildForm binds the edits to dsAddress, and PrepareEdit reads the edits that
// buildForm made. The PrepareEdit called here is this class's own even when a descendant is being
// constructed, so a descendant's override has to be called again once construction is complete.
TfmAddrEdit::TfmAddrEdit(QWidget *owner, bool useFieldSettings, const QString &dictName, bool enlarge)
    : TfmGEditor(owner), m_dictName(dictName), m_useFieldSettings(useFieldSettings)
{
    setObjectName(QStringLiteral("fmAddrEdit"));
    setWindowTitle(QStringLiteral("Адрес"));
    dsAddress = new TDataSource(this);
    dsAddress->setObjectName(QStringLiteral("dsAddress"));
    buildForm();
    AfterConstruction();
    if (enlarge)
        ApplySizeEnlargement(this);
    PrepareEdit(!useFieldSettings);
}

// Same dialog without the size enlargement. The caller holds the pointer; EditAddressFields keeps
// it in a unique_ptr.
TfmAddrEdit *TfmAddrEdit::CreateFor(QWidget *owner, bool useFieldSettings, const QString &dictName)
{
    return new TfmAddrEdit(owner, useFieldSettings, dictName, false);
}

TfmAddrEdit::~TfmAddrEdit() = default;

void TfmAddrEdit::buildForm()
{
    auto *layout = new QVBoxLayout(this);
    // The groups sit in their own area inside the outer layout, which lets a descendant insert a
    // row above them.
    m_addressArea = new QWidget(this);
    auto *area = new QVBoxLayout(m_addressArea);
    area->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_addressArea);

    auto *required = new QGroupBox(QStringLiteral(" Обязательная информация "), m_addressArea);
    required->setObjectName(QStringLiteral("gbRequired"));
    auto *requiredGrid = new QGridLayout(required);
    OptionalGroup = new QGroupBox(QStringLiteral("Необязательные сведения"), m_addressArea);
    OptionalGroup->setObjectName(QStringLiteral("gbOptional"));
    OptionalGroup->setCheckable(true);
    OptionalGroup->setChecked(false);
    auto *optionalGrid = new QGridLayout(OptionalGroup);
    area->addWidget(required);
    area->addWidget(OptionalGroup);

    // Every edit starts out bound to its table column through dsAddress. EditAddressFields rebinds
    // them to box fields, while the tabbed dialog keeps this binding and only gives dsAddress a
    // dataset.
    for (int i = 0; i < apCount; ++i) {
        const TAddressPartInfo &info = s_addressParts[i];
        auto *edit = new TDBEdit(this);
        edit->setObjectName(QLatin1String(info.control));
        edit->SetDataSource(dsAddress);
        edit->SetDataField(QLatin1String(info.tableField));
        const QString caption = QString::fromUtf8(info.caption);
        // The country name has an empty caption because it shares a row with the code, so its hint
        // is supplied here.
        edit->setToolTip(caption.isEmpty() ? QStringLiteral("Наименование страны") : caption);
        m_parts[i] = edit;
        BindPickOnDoubleClick(edit);
    }
    // Makes the label for a part. Link parts get a clickable caption that leads to PartLinkClick,
    // the others plain text.
    auto label = [this](TAddressPart part, QWidget *parent) -> QWidget * {
        const TAddressPartInfo &info = s_addressParts[part];
        auto *l = new QLabel(parent);
        if (info.link) {
            l->setText(QStringLiteral("<a href=\"#\">%1</a>").arg(QString::fromUtf8(info.caption)));
            // The first two characters of the control name are cut off, so ctRegion becomes
            // URLRegion.
            l->setObjectName(QStringLiteral("URL") + QLatin1String(info.control).mid(2));
            connect(l, &QLabel::linkActivated, this, [this, part] { PartLinkClick(part); });
        } else {
            l->setText(QString::fromUtf8(info.caption));
        }
        // The edits must already exist when a label is made, which is why the loop above fills
        // m_parts first.
        l->setBuddy(m_parts[part]);
        return l;
    };
    // required: country code and name on one row, then region, settlement, street, house, postal code
    int row = 0;
    requiredGrid->addWidget(label(apCountryCode, required), row, 0);
    auto *country = new QHBoxLayout;
    m_parts[apCountryCode]->setParent(required);
    m_parts[apCountryCode]->setMaximumWidth(48);
    m_parts[apCountryName]->setParent(required);
    country->addWidget(m_parts[apCountryCode]);
    country->addWidget(m_parts[apCountryName], 1);
    requiredGrid->addLayout(country, row++, 1);
    for (TAddressPart part : {apRegion, apCity, apStreetHouse, apHouse, apPostalCode}) {
        m_parts[part]->setParent(required);
        requiredGrid->addWidget(label(part, required), row, 0);
        requiredGrid->addWidget(m_parts[part], row++, 1);
    }
    // Tab skips the country name; it can take focus only by a click.
    m_parts[apCountryName]->setFocusPolicy(Qt::ClickFocus);
    row = 0;
    for (TAddressPart part :
         {apDistrict, apTown, apRoom, apOktmo, apOkato, apAoid, apAoguid, apPostOfficeBox, apKindCode}) {
        // OptionalGroupClick finds these edits as children of the group, so an optional part has
        // to be parented here to follow the tick.
        m_parts[part]->setParent(OptionalGroup);
        auto *l = qobject_cast<QLabel *>(label(part, OptionalGroup));
        optionalGrid->addWidget(l, row, 0);
        optionalGrid->addWidget(m_parts[part], row++, 1);
    }
    requiredGrid->setColumnMinimumWidth(1, 320);
    optionalGrid->setColumnMinimumWidth(1, 320);
    // The clicked signal comes from the user's action and not from setChecked, so code that
    // changes the tick must call OptionalGroupClick itself, as PrepareEdit does.
    connect(OptionalGroup, &QGroupBox::clicked, this, [this] { OptionalGroupClick(); });

    auto *buttons = new QHBoxLayout;
    btnClear = new QPushButton(QStringLiteral("Очистить"), this);
    btnClear->setObjectName(QStringLiteral("btnClear"));
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addWidget(btnClear);
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    connect(btnClear, &QPushButton::clicked, this, [this] { btnClearClick(); });
    // Only 1 saves. The other results, 2 for a plain close and 3 for abort, both end in
    // cancelling.
    connect(btnOK, &QPushButton::clicked, this, [this] { done(1); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(3); });
}

// The KDT mode wins. After it the name of the field bound to the kind code decides: a box prefix
// starting with D gives a name starting with D and the DTS settings, whereas the table column
// KINDCODE falls through to the declaration type.
int TfmAddrEdit::GetDocumentType()
{
    if (GetKdtMode())
        return GetKdtSettingsType();
    if (m_parts[apKindCode]->DataSource() && m_parts[apKindCode]->DataField().startsWith(u'D'))
        return GetDtsSettingsType();
    return GetDeclType();
}

// With no open declaration, or an empty one, the address counts as editable; blocking is asked
// about only when there is a current declaration.
bool TfmAddrEdit::IsReadOnly()
{
    return dm && dm->Decl && dm->Decl->Active() && !dm->Decl->IsEmpty() && dm->IsDeclBlocked();
}

void TfmAddrEdit::UpdateControlStates(bool readOnly, bool allFields)
{
    TfmGEditor::UpdateControlStates(readOnly, allFields);
    // Runs after the base class has set every control, so that the group's tick has the last word
    // on the optional edits.
    OptionalGroupClick();
}

void TfmAddrEdit::OptionalGroupClick()
{
    if (!OptionalGroup)
        return;
    const bool on = OptionalGroup->isChecked();
    const bool readOnly = IsReadOnly();
    for (QWidget *control : OptionalGroup->findChildren<QWidget *>())
        if (AddressIsDataControl(control)) {
            // An optional edit is fillable only while the group is ticked and, when field settings
            // are in use, only if they allow that control.
            ApplyControlState(control, readOnly, on && (!UseFieldSettings() || IsControlFillable(control)));
            // Comes after ApplyControlState so that the enabled state depends on the tick alone;
            // being read-only is passed separately above.
            control->setEnabled(on);
        }
}

bool TfmAddrEdit::PrepareEdit(bool allFields)
{
    const bool result = TfmGEditor::PrepareEdit(allFields);
    // The country name takes its state from allFields directly, whatever the base class decided
    // for it.
    ApplyControlState(m_parts[apCountryName], IsReadOnly(), allFields);
    // an address with optional parts filled opens with its group open
    for (TAddressPart part :
         {apDistrict, apTown, apRoom, apOktmo, apOkato, apAoid, apAoguid, apPostOfficeBox})
        if (TField *field = m_parts[part]->Field(); field && !field->AsString().isEmpty()) {
            OptionalGroup->setChecked(true);
            break;
        }
    // Needed even when no part was filled, because the base call has just reset the control
    // states.
    OptionalGroupClick();
    return result;
}

// The key follows the bound field and not the control: the same edit gives CTREGION on the table
// column and CTG23SUBD on a box named G23SUBD. Only an unbound control falls back to its object
// name.
QString TfmAddrEdit::GetControlKey(QWidget *control, TField *field)
{
    if (field)
        return QStringLiteral("CT") + field->FieldName();
    return control ? control->objectName() : QString();
}

// Used when no dictionary name was passed in. It is the name of the table behind the kind code
// edit, or empty if there is no source or its dataset is not a TcdsTable.
QString TfmAddrEdit::DefaultDictName()
{
    TDataSource *source = m_parts[apKindCode]->DataSource();
    auto *table = source ? qobject_cast<TcdsTable *>(source->DataSet()) : nullptr;
    return table ? table->TableName : QString();
}

void TfmAddrEdit::SelectAddressCountry(QWidget *)
{
    TField *code = m_parts[apCountryCode]->Field();
    if (!code || IsReadOnly())
        return;
    QString chosen, name;
    // Declining the choice leaves both code and name as they were.
    if (!BoxEditorServices().SelectCountry(QStringLiteral("Выбор страны"), m_parts[apCountryCode]->text(),
                                           GetDeclCalcDate(), chosen, name))
        return;
    UpdateFieldString(code, chosen);
    // The name is written along with the code so that the two stay in step; a form without a name
    // field gets the code alone.
    if (TField *nameField = m_parts[apCountryName]->Field())
        UpdateFieldString(nameField, name);
}

// Three routes: either country edit opens the country choice, the kind code and OKATO use a code
// list, and the remaining parts go to the address dictionary.
void TfmAddrEdit::SelectDictValue(QWidget *control, TField *field)
{
    if (!control || IsReadOnly())
        return;
    if (control == m_parts[apCountryCode] || control == m_parts[apCountryName]) {
        SelectAddressCountry(control);
        return;
    }
    if (control == m_parts[apKindCode] || control == m_parts[apOkato]) {
        if (!field)
            return;
        const bool kind = control == m_parts[apKindCode];
        // A kind code is looked up as two digits, so a stored 7 starts the search at 07. A null
        // field skips the padding and would not be turned into 00.
        const QString start = kind && !field->IsNull()
                                  ? QStringLiteral("%1").arg(field->AsInteger(), 2, 10, QLatin1Char('0'))
                                  : field->AsString();
        QString code, name;
        if (BoxEditorServices().SelectCode(kind ? 5034 : 5001, start, code, name))
            UpdateFieldString(field, code);
        return;
    }
    const QString dict = m_dictName.isEmpty() ? DefaultDictName() : m_dictName;
    BoxEditorServices().SelectFromDictionary(dict, control->objectName(), GetDeclType(),
                                             m_parts[apCountryCode]->Field());
}

// The country link shares its chooser with SelectDictValue, and that chooser checks for read-only
// itself; the other links are checked here.
void TfmAddrEdit::PartLinkClick(TAddressPart part)
{
    if (part == apCountryCode) {
        SelectAddressCountry(m_parts[apCountryCode]);
        return;
    }
    if (IsReadOnly())
        return;
    const QString dict = m_dictName.isEmpty() ? DefaultDictName() : m_dictName;
    BoxEditorServices().SelectFromDictionary(dict, m_parts[apCountryCode]->objectName(), GetDeclType(),
                                             m_parts[apCountryCode]->Field());
}

void TfmAddrEdit::btnClearClick()
{
    if (IsReadOnly())
        return;
    // Parts that are already null are passed over, so clearing a blank address does not put its
    // dataset into edit state. Nothing is posted here, which leaves the clearing open to a later
    // cancel.
    for (TDBEdit *edit : m_parts)
        if (TField *field = edit->Field(); field && !field->IsNull()) {
            // The dataset has to be in edit state before a field may change; the parts can belong
            // to different datasets, so each field asks its own.
            field->DataSet()->Edit();
            field->Clear();
        }
}

// The parts may be spread over several sources, so one active dataset in an edit state is enough.
// It looks at the dataset state and does not compare values.
bool TfmAddrEdit::HasPendingEdits()
{
    for (TDBEdit *edit : m_parts)
        if (TDataSource *source = edit->DataSource())
            if (TDataSet *data = source->DataSet(); data && data->Active() && IsEditState(data->State()))
                return true;
    return false;
}

void TfmAddrEdit::FormKeyDown(int &key, Qt::KeyboardModifiers shift)
{
    if (key == Qt::Key_Escape && shift == Qt::NoModifier) {
        // A zero key marks the key press as handled.
        key = 0;
        done(3); // Abort: the caller cancels, without a question
        return;
    }
    TfmGEditor::FormKeyDown(key, shift);
}

// Replaces the stock QDialog rejection, whose result would be 0, with the abort code used by the
// Cancel button.
void TfmAddrEdit::reject()
{
    done(3); // Esc: Abort, the caller cancels
}

void TfmAddrEdit::closeEvent(QCloseEvent *event)
{
    // Closing the window asks only when something is pending. Yes gives 1 and saves; No, or
    // nothing to save, gives 2.
    int result = 2;
    if (HasPendingEdits() && AskYesNo(QStringLiteral("Сохранить изменения?")))
        result = 1;
    // The event is ignored because done() ends the dialog with the chosen result.
    event->ignore();
    done(result);
}

bool EditParticipantAddress(QWidget *owner, const QString &prefix, const QString &suffix,
                            bool useFieldSettings, const QList<TDataSource *> &sources)
{
    // Prefix G2 gives the dictionary name G2_ADDR, and with suffix A it becomes G2_ADDR_A.
    const QString dictName = suffix.isEmpty() ? QStringLiteral("%1_ADDR").arg(prefix)
                                              : QStringLiteral("%1_ADDR_%2").arg(prefix, suffix);
    QStringList fields;
    for (int i = 0; i < apCount; ++i)
        fields.append(AddressBoxField(TAddressPart(i), prefix, suffix));
    return EditAddressFields(owner, dictName, useFieldSettings, fields, sources);
}

bool EditAddressFields(QWidget *owner, const QString &dictName, bool useFieldSettings,
                       const QStringList &fields, const QList<TDataSource *> &sources)
{
    std::unique_ptr<TfmAddrEdit> dialog(TfmAddrEdit::CreateFor(owner, useFieldSettings, dictName));
    for (int i = 0; i < apCount; ++i) {
        TDBEdit *edit = dialog->PartControl(TAddressPart(i));
        // The list is read in part order. A list that is too short yields an empty name for the
        // rest, not an error.
        const QString name = fields.value(i);
        TDataSource *bound = nullptr;
        // The first source whose dataset has the field wins, so the order of sources matters when
        // two of them share a field name. A part found in none stays unbound.
        for (TDataSource *source : sources)
            if (source && source->DataSet() && source->DataSet()->FindField(name)) {
                bound = source;
                break;
            }
        edit->SetDataSource(bound);
        edit->SetDataField(name);
    }
    // The constructor set the states while the edits still pointed at dsAddress, so they are
    // worked out again for the new fields.
    dialog->UpdateControlStates(dialog->IsReadOnly(), !useFieldSettings);
    dialog->PrepareEdit(!useFieldSettings);
    const int result = dialog->exec();
    QList<TDataSet *> seen; // posted while the controls still hold what was typed
    for (TDataSource *source : sources) {
        TDataSet *data = source ? source->DataSet() : nullptr;
        // Several sources can share one dataset; the seen list makes sure it is posted or
        // cancelled once.
        if (!data || seen.contains(data) || !data->Active())
            continue;
        seen.append(data);
        if (result == 1)
            PostOrCancel(data);
        else if (IsEditState(data->State()))
            data->Cancel();
    }
    dialog.reset();
    return result == 1;
}

// ---- TfmAddressEnum ----

TfmAddressEnum::TfmAddressEnum(QWidget *owner, const QString &nd, const QString &ngr, const QString &guid)
    : TfmAddrEdit(owner, false, QString(), false), m_nd(nd), m_ngr(ngr), m_guid(guid)
{
    setObjectName(QStringLiteral("fmAddressEnum"));
    auto *top = new QHBoxLayout;
    auto *caption = new QLabel(QStringLiteral("Список адресов"), this);
    Tabs = new QTabBar(this);
    Tabs->setObjectName(QStringLiteral("Tabs"));
    Tabs->setTabsClosable(true);
    Tabs->setExpanding(false);
    btnAdd = new QPushButton(QStringLiteral("Добавить"), this);
    btnAdd->setObjectName(QStringLiteral("btnAdd"));
    top->addWidget(caption);
    top->addWidget(Tabs, 1);
    top->addWidget(btnAdd);
    // Index 0 puts the tab row above the address area that the base constructor laid out.
    if (auto *box = qobject_cast<QBoxLayout *>(layout()))
        box->insertLayout(0, top);
    connect(btnAdd, &QPushButton::clicked, this, [this] { btnAddClick(); });
    connect(Tabs, &QTabBar::currentChanged, this, [this](int index) { TabChanged(index); });
    connect(Tabs, &QTabBar::tabCloseRequested, this, [this](int index) { CloseTab(index); });

    if (dm && dm->DeclAddr) {
        // If there is no address table m_subset stays null, and the methods below test for that
        // before using it.
        m_subset = dm->DeclAddr->CreateSubset(QStringLiteral("GUID;UNIQ"), TVarRecArray{QVariant(guid)}, true,
                                              false, -1, false, true);
        if (m_subset) {
            // Each new row receives the keys that tie it to this address list. UNIQ is not set
            // here; the tabs read it from the row after posting.
            m_subset->OnNewRecord = [this](TDataSet *data) {
                data->FieldByName(QStringLiteral("ND"))->SetAsString(m_nd);
                data->FieldByName(QStringLiteral("NGR"))->SetAsString(m_ngr);
                data->FieldByName(QStringLiteral("GUID"))->SetAsString(m_guid);
            };
        }
    }
}

TfmAddressEnum::~TfmAddressEnum()
{
    if (!m_subset)
        return;
    // The edits are detached first so that they do not follow the cursor through the clean-up
    // below.
    dsAddress->SetDataSet(nullptr);
    // Anything but an accepted result cancels the row being edited. The next test therefore finds
    // an edit state only after an accept. Rows already posted by switching tabs are kept in both
    // cases.
    if (result() != 1 && IsEditState(m_subset->State()))
        m_subset->Cancel();
    if (IsEditState(m_subset->State()))
        PostOrCancel(m_subset.get());
    // rows left without any address part go
    const QStringList keys = {QStringLiteral("ND"), QStringLiteral("NGR"), QStringLiteral("UNIQ"),
                              QStringLiteral("GUID")};
    // The blank rows are collected first and deleted afterwards, since deleting during the walk
    // would move the cursor under the loop. The key fields are excluded from the test because
    // newRow fills them even in an untouched address.
    QList<QVariant> empty;
    for (m_subset->Last(); !m_subset->Bof() && !m_subset->IsEmpty(); m_subset->Prior()) {
        if (m_subset->IsRecordEmpty(keys))
            empty.append(m_subset->FieldByName(QStringLiteral("UNIQ"))->AsVariant());
        if (m_subset->RecordCount() == 1)
            break;
    }
    for (const QVariant &uniq : std::as_const(empty))
        if (m_subset->Locate(QStringLiteral("UNIQ"), uniq))
            m_subset->Delete();
    // Runs whatever the dialog result was, so that posted rows and the removal of blank ones are
    // both passed on.
    if (m_subset->CachedUpdates())
        m_subset->ApplyUpdates(0);
}

int TfmAddressEnum::GetDocumentType()
{
    return GetDeclType();
}

// The key includes the box number text: with m_ngr 8 the region column gives ct8REGION.
QString TfmAddressEnum::GetControlKey(QWidget *control, TField *field)
{
    if (field)
        return QStringLiteral("ct") + m_ngr + field->FieldName();
    return control ? control->objectName() : QString();
}

QString TfmAddressEnum::DefaultDictName()
{
    return dm && dm->DeclAddr ? dm->DeclAddr->TableName : QString();
}

// All tabs share one dataset, so its state speaks for every address.
bool TfmAddressEnum::HasPendingEdits()
{
    return m_subset && IsEditState(m_subset->State());
}

// Posted at once so that the row exists, with its UNIQ readable, before a tab is made for it.
// Callers check m_subset first.
void TfmAddressEnum::newRow()
{
    m_subset->Append();
    m_subset->Post();
}

bool TfmAddressEnum::PrepareEdit(bool allFields)
{
    const bool result = TfmAddrEdit::PrepareEdit(allFields);
    if (!m_subset)
        return result;
    rebuildTabs();
    // Attached after the tabs are built, so on the first call the edits do not flicker through
    // each row of the walk.
    dsAddress->SetDataSet(m_subset.get());
    return result;
}

void TfmAddressEnum::rebuildTabs()
{
    // Adding and removing tabs changes the current one, and TabChanged would then move the cursor
    // in the middle of the loop.
    const QSignalBlocker block(Tabs);
    while (Tabs->count() > 0)
        Tabs->removeTab(0);
    // An empty list gets one blank row, so there is always an address to type into; the destructor
    // removes it if it stays blank.
    if (m_subset->IsEmpty())
        newRow();
    int number = 0;
    for (m_subset->First(); !m_subset->Eof(); m_subset->Next()) {
        const int tab = Tabs->addTab(QStringLiteral("Адрес %1").arg(++number));
        // The tab carries the row's UNIQ, because its position and caption change when other tabs
        // are closed.
        Tabs->setTabData(tab, m_subset->FieldByName(QStringLiteral("UNIQ"))->AsVariant());
    }
    // The cursor and the current tab are set to the first address together, since the blocked
    // signal will not align them.
    m_subset->First();
    Tabs->setCurrentIndex(0);
}

void TfmAddressEnum::renumberTabs()
{
    for (int i = 0; i < Tabs->count(); ++i)
        Tabs->setTabText(i, QStringLiteral("Адрес %1").arg(i + 1));
}

void TfmAddressEnum::TabChanged(int index)
{
    // QTabBar reports -1 when no tab is left.
    if (!m_subset || index < 0)
        return;
    // The row being left is posted before the cursor moves to the one named by the new tab.
    if (IsEditState(m_subset->State()))
        PostOrCancel(m_subset.get());
    m_subset->Locate(QStringLiteral("UNIQ"), Tabs->tabData(index));
}

void TfmAddressEnum::btnAddClick()
{
    if (!m_subset || IsReadOnly())
        return;
    if (IsEditState(m_subset->State()))
        PostOrCancel(m_subset.get());
    newRow();
    // The cursor already stands on the new row, so the change of tab needs no TabChanged.
    const QSignalBlocker block(Tabs);
    const int tab = Tabs->addTab(QStringLiteral("Адрес %1").arg(m_subset->RecordCount()));
    Tabs->setTabData(tab, m_subset->FieldByName(QStringLiteral("UNIQ"))->AsVariant());
    Tabs->setCurrentIndex(tab);
}

void TfmAddressEnum::CloseTab(int index)
{
    if (!m_subset || index < 0 || IsReadOnly() || !AskYesNo(QStringLiteral("Удалить адрес?")))
        return;
    if (IsEditState(m_subset->State()))
        m_subset->Cancel();
    if (m_subset->Locate(QStringLiteral("UNIQ"), Tabs->tabData(index)))
        m_subset->Delete();
    {
        // Blocked so that the cursor is moved once, by the explicit call below, after the captions
        // are in order: closing the second of three tabs leaves numbers 1 and 2.
        const QSignalBlocker block(Tabs);
        Tabs->removeTab(index);
        renumberTabs();
    }
    // Closing the last tab counts as accepting, so EditAddressEnum sees no rows and returns an
    // empty text.
    if (Tabs->count() == 0) {
        done(1);
        return;
    }
    TabChanged(Tabs->currentIndex());
}

bool EditAddressEnum(QWidget *owner, const QString &nd, const QString &ngr, const QString &guid,
                     QString &text)
{
    auto dialog = std::make_unique<TfmAddressEnum>(owner, nd, ngr, guid);
    // The base constructor could not reach the override, so the tabs are built and the data
    // attached by this call.
    dialog->PrepareEdit(true);
    const int result = dialog->exec();
    if (result != 1)
        return false;
    // The text comes from the first row alone, however many addresses there are. It is taken while
    // the dialog still exists, because its destructor cleans up the rows. After a cancel the
    // caller's text is left untouched.
    if (TcdsTable *rows = dialog->Addresses()) {
        if (IsEditState(rows->State()))
            PostOrCancel(rows);
        rows->First();
        text = rows->IsEmpty() ? QString() : ComposeAddressFromTable(GetDeclType(), rows);
    }
    return true;
}
