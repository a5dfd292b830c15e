// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/editors/g50edit.h"

#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "declaration/editors/addresses.h"
#include "declaration/editors/editorservices.h"
#include "declaration/editors/kl54.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_p.h"
#include "declaration/model/typeconditions.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbcontrols.h"
#include "framework/util/strutils.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "services/config/fieldutils.h"
#include "services/config/namevaluelist.h"

#include <QtCore/QScopeGuard>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QVBoxLayout>

namespace {

// Lets the user edit a declaration's carriers: a tab stands for one row of dm->DECL_G50, found
// again by the UNIQ kept as tab data, and the controls show the current row through dsG50. The
// constructor builds the form and calls prepare, which fills the tabs and shows the first carrier;
// TabChanged then posts pending edits and moves the row. Addresses live apart in dm->DeclAddr,
// tied by ND, NGR and GUID, while ADDR keeps only their composed text. The pickers write into the
// current row. closeEditor, reached from done or the destructor, drops blank carriers and rebuilds
// the G502 print text.
const QString G50Ngr = QStringLiteral("G50");

// A missing or closed Decl gives an empty string, so callers build keys and new rows without
// testing dm first.
QString G50Nd()
{
    return dm && dm->Decl && dm->Decl->Active() ? dm->Decl->FieldByName(QStringLiteral("ND"))->AsString()
                                                : QString();
}

// The carrier's address rows: DeclAddr by ND, NGR "G50" and GUID.
TBoxAddressKey G50AddressKey(const QString &guid)
{
    TBoxAddressKey key;
    key.Table = dm ? dm->DeclAddr : nullptr;
    // Fields and Values pair up by position, so a change to one list needs the same change in the
    // other.
    key.Fields = {QStringLiteral("ND"), QStringLiteral("NGR"), QStringLiteral("GUID")};
    key.Values = {G50Nd(), G50Ngr, guid};
    return key;
}

// A field from a register value: dates as dates, a missing value clears.
void G50SetFromVariant(TField *field, const QVariant &value)
{
    // The callers look columns up with FindField, so a mapped column the table lacks arrives here
    // as null and is skipped.
    if (!field)
        return;
    const int type = value.typeId();
    if (type == QMetaType::QDate || type == QMetaType::QDateTime) {
        const QDate date = type == QMetaType::QDate ? value.toDate() : value.toDateTime().date();
        if (!date.isValid()) {
            SetFieldValueIfChanged(field, QString());
        } else if (field->IsNull() || DateTimeToQDate(field->AsDateTime()) != date) {
            // Reached only when the day differs, so an equal date does not put the row into edit.
            // Just the day is compared: a stored 5 March 14:30 equals an incoming 5 March and
            // stays as it is.
            if (!IsEditState(field->DataSet()->State()))
                field->DataSet()->Edit();
            field->SetAsDateTime(QDateToDateTime(date));
        }
        return;
    }
    SetFieldValueIfChanged(field, value.isValid() ? value.toString() : QString());
}

// Whether a register address row has any part of the composed text.
bool G50AddressHasText(const TRegisterRecord &row)
{
    // Only parts a reader would see in the address count. A row with nothing but a country, a kind
    // code or spaces is taken as having no address.
    for (const char *name :
         {"POSTALCODE", "REGION", "DISTRICT", "TOWN", "CITY", "STREETHOUSE", "HOUSE", "ROOM"})
        if (!row.Value(QLatin1String(name)).toString().trimmed().isEmpty())
            return true;
    return false;
}

} // namespace

// Pairs of a participant register name and a DECL_G50 column, such as ZAYV with NAME or NOMR3 with
// OKPO. The list is read both ways: SelectFromRegister copies the register into the carrier,
// AppendToDict sends the carrier to the register. DOCVALID and ADDR are not listed, so neither
// direction carries them through this map.
const QList<TReg_tiMapItem> &G50CarrierMap()
{
    static const QList<TReg_tiMapItem> map = {{"ZAYV", "NAME"},
                                              {"TEL", "PHONE"},
                                              {"MAILTO", "EMAIL"},
                                              {"OGRN", "OGRN"},
                                              {"INN", "INN"},
                                              {"KPP", "KPP"},
                                              {"NOMR3", "OKPO"},
                                              {"NOMR2", "OKATO"},
                                              {"NOMR1", "ETCODE"},
                                              {"UITNCODE", "UITNCODE"},
                                              {"UITNCC", "UITNCC"},
                                              {"G0881", "DOCCODE"},
                                              {"G0881A", "DOCNAME"},
                                              {"G0881CC", "DOC_CC"},
                                              {"G08821", "DOCSER"},
                                              {"PASSP", "DOCNUM"},
                                              {"ISSUERCODE", "DOCISS"},
                                              {"G08823", "DOCORG"},
                                              {"PASSPD", "DOCDATE"},
                                              {"AUTHORITYID", "AUTHORITYID"},
                                              {"PERSONID", "PERSONID"},
                                              {"AEOCOUNTRYCODE", "AEOCOUNTRYCODE"},
                                              {"AEODOCID", "AEODOCID"},
                                              {"AEOKINDCODE", "AEOKINDCODE"},
                                              {"AEOREREGCODE", "AEOREREGCODE"},
                                              {"AEODOCKINDCODE", "AEODOCKINDCODE"},
                                              {"DRIVER", "DRIVER"}};
    return map;
}

// The same kind of pairs for DeclAddr rows, used by AppendToDict. The opposite direction is the
// asAddress lambda in SelectFromRegister, which renames POST, SUBD and STREET by hand; another
// pair with differing names needs a line there as well.
const QList<TReg_tiMapItem> &G50AddressMap()
{
    static const QList<TReg_tiMapItem> map = {{"KINDCODE", "KINDCODE"},
                                              {"POST", "POSTALCODE"},
                                              {"COUNTRYCODE", "COUNTRYCODE"},
                                              {"COUNTRYNAME", "COUNTRYNAME"},
                                              {"SUBD", "REGION"},
                                              {"DISTRICT", "DISTRICT"},
                                              {"TOWN", "TOWN"},
                                              {"CITY", "CITY"},
                                              {"STREET", "STREETHOUSE"},
                                              {"HOUSE", "HOUSE"},
                                              {"ROOM", "ROOM"},
                                              {"AOID", "AOID"},
                                              {"AOGUID", "AOGUID"},
                                              {"OKATO", "OKATO"},
                                              {"OKTMO", "OKTMO"},
                                              {"POSTOFFICEBOXID", "POSTOFFICEBOXID"}};
    return map;
}

// Cuts the driver's text into exactly three parts, the third taking all remaining words: "A B C D"
// gives "A", "B", "C D", and "A" gives "A" and two empty strings. Since value() yields an empty
// string past the end, callers may index 0 to 2 without checking.
QStringList G50DriverParts(const QString &driver)
{
    const QStringList words = driver.simplified().split(u' ', Qt::SkipEmptyParts);
    return {words.value(0), words.value(1), words.mid(2).join(u' ')};
}

// ---- TfmG50Edit ----

TfmG50Edit::TfmG50Edit(QWidget *owner) : TfmGEditor(owner)
{
    setObjectName(QStringLiteral("fmG50Edit"));
    setWindowTitle(QStringLiteral("Сведения о перевозчике товаров"));
    dsG50 = new TDataSource(this);
    dsG50->setObjectName(QStringLiteral("dsG50"));
    // Needs dsG50 to exist already, because the controls are bound to it as they are created.
    // prepare comes after it, as it fills the tabs, groups and menu actions made here.
    buildForm();
    AfterConstruction();
    prepare();
}

TfmG50Edit::~TfmG50Edit()
{
    // Covers an editor destroyed without passing through done; after done this call returns at
    // once. It must precede the detaching below, since the table is posted and cleaned up while
    // still bound.
    closeEditor();
    dsG50->SetDataSet(nullptr);
}

// Zero stands for no open declaration. The value goes to ComposeAddressFromTable, so it affects
// how the address text is composed.
int TfmG50Edit::GetDocumentType()
{
    return dm && dm->Decl && dm->Decl->Active() ? GetDeclType() : 0;
}

// Asked anew on each call, so a lock set while the form is open takes effect at the next action.
// Without an open declaration, or with an empty one, the answer is false.
bool TfmG50Edit::IsReadOnly()
{
    // a locked declaration keeps its carriers as they are
    return dm && dm->Decl && dm->Decl->Active() && !dm->Decl->IsEmpty() && dm->IsDeclBlocked();
}

QWidget *TfmG50Edit::Control(const QString &name) const
{
    return findChild<QWidget *>(name);
}

// The object names given here are more than labels: Control finds widgets by them and
// SelectDictValue chooses the picker by them, so renaming a control changes what it opens.
void TfmG50Edit::buildForm()
{
    auto *layout = new QVBoxLayout(this);
    ctHint = new QLabel(this);
    ctHint->setObjectName(QStringLiteral("ctHint"));
    ctHint->setFrameShape(QFrame::StyledPanel);
    layout->addWidget(ctHint);
    Tabs = new QTabBar(this);
    Tabs->setObjectName(QStringLiteral("Tabs"));
    Tabs->setTabsClosable(true);
    Tabs->setExpanding(false);
    layout->addWidget(Tabs);
    connect(Tabs, &QTabBar::currentChanged, this, [this](int index) { TabChanged(index); });
    connect(Tabs, &QTabBar::tabCloseRequested, this, [this](int index) { CloseTab(index); });

    const auto edit = [this](QWidget *parent, const char *name, const char *field) {
        auto *e = new TDBEdit(parent);
        e->setObjectName(QLatin1String(name));
        e->SetDataSource(dsG50);
        e->SetDataField(QLatin1String(field));
        BindPickOnDoubleClick(e);
        return e;
    };
    const auto memo = [this](QWidget *parent, const char *name, const char *field, bool click) {
        auto *m = new TDBMemo(parent);
        m->setObjectName(QLatin1String(name));
        m->SetDataSource(dsG50);
        m->SetDataField(QLatin1String(field));
        // Room for about three lines of text plus a margin: a font height of 16 pixels gives 16 *
        // 3 + 10 = 58.
        m->setFixedHeight(m->fontMetrics().height() * 3 + 10);
        BindPickOnDoubleClick(m, click);
        return m;
    };
    auto *caption =
        new QLabel(QStringLiteral("<u>Наименование организации или ФИО физического лица (ИП)</u>"), this);
    layout->addWidget(caption);
    layout->addWidget(memo(this, "ctName", "NAME", false));
    auto *url = CreateEditorLink(this, "URLAddress", QStringLiteral("Адрес"));
    connect(url, &QLabel::linkActivated, this, [this] { EditAddress(); });
    layout->addWidget(url);
    auto *address = memo(this, "ctAddr", "ADDR", true);
    address->setReadOnly(true); // composed by the address dialog
    layout->addWidget(address);
    auto *contacts = new QGridLayout;
    contacts->addWidget(new QLabel(QStringLiteral("Телефон"), this), 0, 0);
    contacts->addWidget(edit(this, "ctPhone", "PHONE"), 0, 1);
    contacts->addWidget(new QLabel(QStringLiteral("E-mail"), this), 0, 2);
    contacts->addWidget(edit(this, "ctEMail", "EMAIL"), 0, 3);
    layout->addLayout(contacts);

    FLBox = new QCheckBox(QStringLiteral("Физическое лицо/паспортные данные"), this);
    FLBox->setObjectName(QStringLiteral("FLBox"));
    connect(FLBox, &QCheckBox::clicked, this, [this] { FLBoxClick(); });
    layout->addWidget(FLBox);
    const auto grid = [&](QGroupBox *group,
                          const QList<std::tuple<const char *, const char *, const char *>> &rows) {
        auto *g = new QGridLayout(group);
        int i = 0;
        for (const auto &[title, name, field] : rows) {
            // Three label and edit pairs fit in a grid row. For i = 4 the label goes to row 1,
            // column 2, and its edit to column 3.
            g->addWidget(new QLabel(QString::fromUtf8(title), group), i / 3, (i % 3) * 2);
            g->addWidget(edit(group, name, field), i / 3, (i % 3) * 2 + 1);
            ++i;
        }
    };
    LEGroup = new QGroupBox(QStringLiteral(" Реквизиты "), this);
    LEGroup->setObjectName(QStringLiteral("LEGroup"));
    grid(LEGroup, {{"ОГРН", "ctOGRN", "OGRN"},
                   {"ИНН", "ctINN", "INN"},
                   {"КПП", "ctKPP", "KPP"},
                   {"ОКПО", "ctOKPO", "OKPO"},
                   {"Тип пред-я", "ctETCode", "ETCODE"},
                   {"ОКАТО", "ctOKATO", "OKATO"},
                   {"Код УИТН", "ctUITNCODE", "UITNCODE"},
                   {"Страна УИТН", "ctUITNCC", "UITNCC"}});
    layout->addWidget(LEGroup);
    FLGroup = new QGroupBox(QStringLiteral(" Реквизиты ФЛ  "), this);
    FLGroup->setObjectName(QStringLiteral("FLGroup"));
    // ctOGRN_FL and ctINN_FL are bound to the same OGRN and INN columns as ctOGRN and ctINN in
    // LEGroup, so a value typed in one group appears in the other.
    grid(FLGroup, {{"Код документа", "ctDocCode", "DOCCODE"},
                   {"Документ", "ctDocName", "DOCNAME"},
                   {"Серия", "ctDocSer", "DOCSER"},
                   {"Номер", "ctDocNum", "DOCNUM"},
                   {"Код органа", "ctDocIss", "DOCISS"},
                   {"Выдан", "ctDocOrg", "DOCORG"},
                   {"Дата выдачи", "ctDocDate", "DOCDATE"},
                   {"Действителен до", "ctDocValid", "DOCVALID"},
                   {"Ид.органа", "ctAuthorityID", "AUTHORITYID"},
                   {"СНИЛС", "ctPersonID", "PERSONID"},
                   {"Код ОГРН ИП", "ctOGRN_FL", "OGRN"},
                   {"ИНН ИП", "ctINN_FL", "INN"},
                   {"Страна", "ctDoc_CC", "DOC_CC"}});
    layout->addWidget(FLGroup);
    AEOBox = new QGroupBox(QStringLiteral(" Св-во о включении в реестр таможенных перевозчиков "), this);
    AEOBox->setObjectName(QStringLiteral("AEOBox"));
    AEOBox->setCheckable(true);
    grid(AEOBox, {{"Код страны УЭО", "ctAEOCOUNTRYCODE", "AEOCOUNTRYCODE"},
                  {"Номер свидетельства УЭО", "ctAEODOCID", "AEODOCID"},
                  {"Код типа св-ва УЭО", "ctAEOKINDCODE", "AEOKINDCODE"},
                  {"Признак перерегистрации УЭО", "ctAEOREREGCODE", "AEOREREGCODE"},
                  {"Код вида документа", "ctAEODOCKINDCODE", "AEODOCKINDCODE"}});
    // clicked comes from the user and not from setChecked, so updateGroups has to apply the same
    // states itself. Unticking changes only the controls; the AEO columns keep their values.
    connect(AEOBox, &QGroupBox::clicked, this, [this](bool on) {
        for (QWidget *control : AEOBox->findChildren<TDBEdit *>())
            ApplyControlState(control, IsReadOnly(), on);
    });
    layout->addWidget(AEOBox);
    auto *driverBox =
        new QGroupBox(QStringLiteral(" Сведения о сотруднике или представителе перевозчика "), this);
    driverBox->setObjectName(QStringLiteral("gbDriver"));
    auto *driverLayout = new QVBoxLayout(driverBox);
    driverLayout->addWidget(memo(driverBox, "ctDriver", "DRIVER", true));
    layout->addWidget(driverBox);

    // the carrier commands come before the base's
    QAction *first = ContextMenu->actions().value(0);
    miAddCarrier = new QAction(QStringLiteral("Добавить перевозчика"), this);
    miAddCarrier->setObjectName(QStringLiteral("miAddCarrier"));
    miDeleteCarrier = new QAction(QStringLiteral("Удалить перевозчика"), this);
    miDeleteCarrier->setObjectName(QStringLiteral("miDeleteCarrier"));
    // Each insertion lands directly before the base's first action, which gives the order add,
    // delete, separator, base commands. If the base menu is empty, first is null and Qt appends
    // instead, keeping that order.
    ContextMenu->insertAction(first, miAddCarrier);
    ContextMenu->insertAction(first, miDeleteCarrier);
    ContextMenu->insertSeparator(first);
    connect(miAddCarrier, &QAction::triggered, this, [this] { AddCarrier(); });
    connect(miDeleteCarrier, &QAction::triggered, this, [this] { CloseTab(Tabs->currentIndex()); });
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        ContextMenuPopup();
        ContextMenu->popup(mapToGlobal(at));
    });
    // the field's title as the hint of its control, shown in the line on top
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // The signal is application-wide, so focus changes in other windows are filtered out. When
        // focus leaves the application, now is null and the last hint stays.
        if (now && isAncestorOf(now))
            ctHint->setText(now->toolTip());
    });
}

// The caption uses the count before the insertion: with two tabs present the new one is number 3.
// Captions change on renumbering, so the UNIQ in the tab data is the only reliable link to the
// row.
int TfmG50Edit::addTab(int uniq)
{
    const int index = Tabs->addTab(QStringLiteral("Перевозчик %1").arg(Tabs->count() + 1));
    Tabs->setTabData(index, uniq);
    return index;
}

// Returns before binding when dm or DECL_G50 is missing; dsG50 then has no dataset, which is why
// the other methods test it for null.
void TfmG50Edit::prepare()
{
    if (!dm || !dm->DECL_G50)
        return;
    TcdsTable *carriers = dm->DECL_G50;
    if (!carriers->Active())
        carriers->Open();
    dsG50->SetDataSet(carriers);
    // Removing tabs and adding the first one emit currentChanged, and addTab stores the UNIQ only
    // after the tab exists. Without the blocker TabChanged would run on a half-built bar and move
    // the row during the loop below.
    const QSignalBlocker blocker(Tabs);
    while (Tabs->count() > 0)
        Tabs->removeTab(0);
    const bool readOnly = IsReadOnly();
    if (carriers->IsEmpty()) {
        // An empty table gets one carrier, so there is a row to type into. If nobody fills it in,
        // closeEditor removes it again. A locked declaration gets neither a row nor a tab.
        if (!readOnly) {
            carriers->Append();
            carriers->FieldByName(QStringLiteral("ND"))->SetAsString(G50Nd());
            carriers->FieldByName(QStringLiteral("GUID"))->SetAsString(NewGUIDString());
            carriers->Post();
            // UNIQ is not assigned by this code, so it is read back only after the Post.
            addTab(carriers->FieldByName(QStringLiteral("UNIQ"))->AsInteger());
        }
    } else {
        carriers->DisableControls();
        // The guard turns the controls back on even when composing the address or posting throws.
        const auto release = qScopeGuard([carriers] { carriers->EnableControls(); });
        carriers->First();
        TField *address = carriers->FieldByName(QStringLiteral("ADDR"));
        // ADDR is a copy of what the address rows say, so an empty one can be rebuilt from the
        // first of them.
        if (address->AsString().isEmpty() && !readOnly) {
            QString text;
            bool first = true;
            // The callback returns nothing and so cannot end the walk; the flag makes it use the
            // first row and ignore the others.
            ForEachBoxAddress(G50AddressKey(carrierText("GUID")), [&](TDataSet *row) {
                if (first)
                    text = ComposeAddressFromTable(GetDocumentType(), row);
                first = false;
            });
            if (!text.isEmpty()) {
                carriers->Edit();
                address->SetAsString(text);
                carriers->Post();
            }
        }
        for (; !carriers->Eof(); carriers->Next())
            addTab(carriers->FieldByName(QStringLiteral("UNIQ"))->AsInteger());
        // The loop has left the cursor at the end; it returns to the row that belongs to tab 0.
        carriers->First();
    }
    for (QWidget *control : findChildren<QWidget *>())
        if (TField *field = ControlField(control))
            control->setToolTip(field->DisplayLabel());
    UpdateControlStates(readOnly, false);
    miAddCarrier->setEnabled(!readOnly);
    miDeleteCarrier->setEnabled(!readOnly);
    Tabs->setTabsClosable(!readOnly);
    if (Tabs->count() > 0) {
        Tabs->setCurrentIndex(0);
        // The signals of Tabs are still blocked at this point, so selecting the tab does not load
        // its carrier by itself.
        TabChanged(0);
    }
}

// Reads the current row, so the caller must be on the right carrier first. A closed table or an
// unknown column gives an empty string.
QString TfmG50Edit::carrierText(const char *field) const
{
    const TDataSet *carriers = dsG50->DataSet();
    const TField *f = carriers && carriers->Active() ? carriers->FindField(QLatin1String(field)) : nullptr;
    return f ? f->AsString() : QString();
}

// The ticks are not stored anywhere; they are worked out from the row's data. A carrier with only
// DOCNUM filled is shown as an individual, and one with only AEODOCID filled has the AEO box
// ticked. It must run whenever another row becomes current.
void TfmG50Edit::updateGroups()
{
    const auto any = [this](std::initializer_list<const char *> names) {
        for (const char *name : names)
            if (!carrierText(name).isEmpty())
                return true;
        return false;
    };
    FLBox->setChecked(any({"DOCCODE", "DOCSER", "DOCNUM"}));
    // setChecked does not emit clicked, so the groups would stay as they were for the previous
    // carrier without this call.
    FLBoxClick();
    const bool aeo = any({"AEOREREGCODE", "AEOKINDCODE", "AEODOCID"});
    AEOBox->setChecked(aeo);
    for (QWidget *control : AEOBox->findChildren<TDBEdit *>())
        ApplyControlState(control, IsReadOnly(), aeo);
}

// Shows exactly one of the two groups. No column is cleared, so ticking the box by mistake loses
// nothing.
void TfmG50Edit::FLBoxClick()
{
    FLGroup->setVisible(FLBox->isChecked());
    LEGroup->setVisible(!FLBox->isChecked());
}

void TfmG50Edit::TabChanged(int index)
{
    TDataSet *carriers = dsG50->DataSet();
    // QTabBar reports -1 when its last tab goes.
    if (index < 0 || !carriers || !carriers->Active())
        return;
    // Typing not yet posted belongs to the carrier being left, so it is stored before the cursor
    // moves. The row is then found by UNIQ, so tab order need not match row order.
    if (IsEditState(carriers->State()))
        carriers->Post();
    carriers->Locate(QStringLiteral("UNIQ"), Tabs->tabData(index).toInt());
    // the data links give their controls the field's state on a move: the lock comes back on
    if (IsReadOnly())
        UpdateControlStates(true, false);
    updateGroups();
}

void TfmG50Edit::AddCarrier()
{
    TDataSet *carriers = dsG50->DataSet();
    if (IsReadOnly() || !carriers || !carriers->Active())
        return;
    if (IsEditState(carriers->State()))
        carriers->Post();
    carriers->Append();
    carriers->FieldByName(QStringLiteral("ND"))->SetAsString(G50Nd());
    // The GUID ties address rows to this carrier, and deletion relies on it, so each carrier needs
    // its own.
    carriers->FieldByName(QStringLiteral("GUID"))->SetAsString(NewGUIDString());
    carriers->Post();
    const int index = addTab(carriers->FieldByName(QStringLiteral("UNIQ"))->AsInteger());
    Tabs->setCurrentIndex(index);
    // Into an empty bar, addTab makes the tab current before its UNIQ is stored, and
    // setCurrentIndex then has nothing to report; this call finds the right row. Otherwise it
    // merely locates the same row again.
    TabChanged(index);
}

// Deletes a carrier with its addresses, through SQL when both tables have a database and through
// the datasets otherwise. Callers must have checked dm. Failures are thrown on, and both CloseTab
// and closeEditor catch and show them.
void TfmG50Edit::deleteCarrier(int uniq, const QString &guid)
{
    TcdsTable *carriers = dm->DECL_G50;
    TcdsTable *addresses = dm->DeclAddr;
    if (IsEditState(carriers->State()))
        carriers->Post();
    if (dmsql::HasDatabase(carriers) && dmsql::HasDatabase(addresses)) {
        // the carrier and its addresses go together or not at all
        {
            // The inner block ends the transaction before the refreshes below read the tables
            // again. If either statement throws, the scope is left without reaching Commit.
            TBoxWriteTransaction transaction(addresses);
            // Matches by ND and GUID without NGR, so a carrier's GUID must not be shared with
            // address rows of another box.
            dmsql::Exec(addresses,
                        dmsql::Text(addresses, QStringLiteral("DELETE FROM %0 WHERE %1 = :ND AND %2 = :GUID"),
                                    {QStringLiteral("ND"), QStringLiteral("GUID")}),
                        {{QStringLiteral("ND"), G50Nd()}, {QStringLiteral("GUID"), guid}});
            dmsql::Exec(carriers,
                        dmsql::Text(carriers, QStringLiteral("DELETE FROM %0 WHERE %1 = :ND AND %2 = :UNIQ"),
                                    {QStringLiteral("ND"), QStringLiteral("UNIQ")}),
                        {{QStringLiteral("ND"), G50Nd()}, {QStringLiteral("UNIQ"), uniq}});
            transaction.Commit();
        }
        // The statements bypassed the datasets, which still hold the deleted rows until they are
        // refreshed.
        if (addresses->Active())
            addresses->Refresh();
        carriers->Refresh();
        return;
    }
    // An empty list replaces the carrier's addresses with nothing; the carrier row follows if it
    // is still found.
    ReplaceBoxAddresses(G50AddressKey(guid), {});
    if (carriers->Locate(QStringLiteral("UNIQ"), uniq))
        carriers->Delete();
}

void TfmG50Edit::renumberTabs()
{
    // After the second of three tabs is removed, the former third is captioned 2. The tab data is
    // left alone, so its row is still found.
    for (int i = 0; i < Tabs->count(); ++i)
        Tabs->setTabText(i, QStringLiteral("Перевозчик %1").arg(i + 1));
}

void TfmG50Edit::CloseTab(int index)
{
    if (IsReadOnly() || index < 0 || index >= Tabs->count() || !dm)
        return;
    if (!AskYesNo(QStringLiteral("Удалить перевозчика?")))
        return;
    const int uniq = Tabs->tabData(index).toInt();
    TDataSet *carriers = dsG50->DataSet();
    // The tab being closed need not be the current one, and carrierText reads the current row, so
    // the cursor moves there first. The GUID is taken before the deletion, while the row still
    // exists.
    if (!carriers->Locate(QStringLiteral("UNIQ"), uniq))
        return;
    const QString guid = carrierText("GUID");
    try {
        deleteCarrier(uniq, guid);
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what()));
        // The tab stays when the deletion fails, so the carrier can still be reached.
        return;
    }
    {
        // Removing the current tab would emit currentChanged before the captions are renumbered;
        // TabChanged is called once at the end instead.
        const QSignalBlocker blocker(Tabs);
        Tabs->removeTab(index);
    }
    renumberTabs();
    if (Tabs->count() == 0) {
        // With no carrier left there is nothing to edit, so the dialog closes; closeEditor then
        // rebuilds the print text without the carrier.
        done(QDialog::Accepted);
        return;
    }
    // Needed even when another tab was closed, because the Locate above took the cursor away from
    // the current tab's row.
    TabChanged(Tabs->currentIndex());
}

void TfmG50Edit::EditAddress()
{
    TDataSet *carriers = dsG50->DataSet();
    if (!carriers || !carriers->Active() || carriers->IsEmpty())
        return;
    if (IsEditState(carriers->State()))
        carriers->Post();
    QString text;
    // The address dialog opens for a locked declaration too, but its text is then not written to
    // ADDR.
    if (!EditAddressEnum(this, G50Nd(), G50Ngr, carrierText("GUID"), text) || IsReadOnly())
        return;
    SetFieldValueIfChanged(carriers->FieldByName(QStringLiteral("ADDR")), text);
    carriers->Post();
}

void TfmG50Edit::SelectFromRegister()
{
    TDataSet *carriers = dsG50->DataSet();
    if (IsReadOnly() || !carriers || !carriers->Active() || carriers->IsEmpty() ||
        !BoxEditorServices().RegisterAvailable())
        return;
    TRegisterRecord record;
    // The carrier's own INN and name are handed to the selection. When nothing is chosen, the row
    // and its addresses stay untouched.
    if (!BoxEditorServices().SelectParticipant(carrierText("INN"), carrierText("NAME"), 4,
                                               QStringLiteral("Выбор участника ВЭД"), record))
        return;
    // A name the record lacks yields an invalid value, which clears the column, so no mapped
    // column keeps data of the previous participant.
    for (const TReg_tiMapItem &item : G50CarrierMap())
        G50SetFromVariant(carriers->FindField(QLatin1String(item.Pattern)),
                          record.Value(QLatin1String(item.RegisterName)));
    carriers->Post();
    // the chosen participant's address and its additional ones replace the carrier's
    const auto asAddress = [](const TRegisterRecord &source, bool main) {
        TRegisterRecord row;
        // UNIQ and GUID identify rows of the register, not of the declaration. The carrier's own
        // GUID comes from the key given to ReplaceBoxAddresses.
        for (const auto &[name, value] : source.Values)
            if (name.compare(u"UNIQ", Qt::CaseInsensitive) != 0 &&
                name.compare(u"GUID", Qt::CaseInsensitive) != 0)
                row.Set(name, value);
        // The participant record names these three parts differently from an address row; the
        // additional addresses are used under the names they come with.
        if (main) {
            row.Set(QStringLiteral("POSTALCODE"), source.Value(QStringLiteral("POST")));
            row.Set(QStringLiteral("REGION"), source.Value(QStringLiteral("SUBD")));
            row.Set(QStringLiteral("STREETHOUSE"), source.Value(QStringLiteral("STREET")));
        }
        return row;
    };
    QList<TRegisterRecord> rows;
    const TRegisterRecord main = asAddress(record, true);
    // A main address without any visible part is left out, so the first additional one, if there
    // is any, takes its place at the head of the list.
    if (G50AddressHasText(main))
        rows << main;
    const QString participant = record.Value(QStringLiteral("GUID")).toString();
    if (!participant.isEmpty())
        for (const TRegisterRecord &extra : BoxEditorServices().RegisterAddresses(participant))
            rows << asAddress(extra, false);
    const TBoxAddressKey key = G50AddressKey(carrierText("GUID"));
    try {
        ReplaceBoxAddresses(key, rows);
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what()));
        return;
    }
    QString text;
    ForEachBoxAddress(key, [&](TDataSet *row) {
        // The first row that composes to some text supplies ADDR; rows giving an empty text are
        // passed over.
        if (text.isEmpty())
            text = ComposeAddressFromTable(GetDocumentType(), row);
    });
    if (!text.isEmpty()) {
        SetFieldValueIfChanged(carriers->FieldByName(QStringLiteral("ADDR")), text);
        carriers->Post();
    }
    // The chosen participant may bring identity document or AEO data, so the visible group and the
    // ticks are worked out again.
    updateGroups();
}

// Sends the current carrier to the register as NAME=value strings. The first address is merged
// into the participant's own values and the others go as separate records. There is no IsReadOnly
// test: apart from posting pending typing, the carrier is only read.
void TfmG50Edit::AppendToDict(QWidget *, TField *)
{
    TDataSet *carriers = dsG50->DataSet();
    if (!carriers || !carriers->Active() || carriers->IsEmpty() || !BoxEditorServices().RegisterAvailable())
        return;
    if (IsEditState(carriers->State()))
        carriers->Post();
    QStringList values;
    // Empty columns are left out here: a filled NAME is sent as ZAYV=..., an empty one not at all.
    // The address columns below are sent even when empty, for example as POST=.
    for (const TReg_tiMapItem &item : G50CarrierMap())
        if (const TField *field = carriers->FindField(QLatin1String(item.Pattern));
            field && !field->AsString().isEmpty())
            values << QLatin1String(item.RegisterName) + u'=' + GetFieldTransferText(field);
    // A carrier with no mapped value is not sent, even if it has addresses.
    if (values.isEmpty())
        return;
    QList<TRegisterRecord> rest;
    bool first = true;
    ForEachBoxAddress(G50AddressKey(carrierText("GUID")), [&](TDataSet *row) {
        if (first) {
            first = false;
            for (const TReg_tiMapItem &item : G50AddressMap()) {
                const TField *field = row->FindField(QLatin1String(item.Pattern));
                values << QLatin1String(item.RegisterName) + u'=' + (field ? field->AsString() : QString());
            }
            values << QStringLiteral("ADRESS=") + ComposeAddressFromTable(GetDocumentType(), row);
            return;
        }
        TRegisterRecord record;
        for (int i = 0; i < row->FieldCount(); ++i)
            record.Set(row->Fields(i)->FieldName(), row->Fields(i)->AsVariant());
        rest << record;
    });
    BoxEditorServices().AppendParticipant(values, 4, rest);
}

void TfmG50Edit::SelectDriver()
{
    TDataSet *carriers = dsG50->DataSet();
    if (IsReadOnly() || !carriers || !carriers->Active() || carriers->IsEmpty())
        return;
    const QStringList parts = G50DriverParts(carrierText("DRIVER"));
    // The list works both ways: it takes the present parts in, and the chosen person is read back
    // from it by the same three names.
    QStringList list{QStringLiteral("G5441=") + parts.at(0), QStringLiteral("G5441NM=") + parts.at(1),
                     QStringLiteral("G5441MDNM=") + parts.at(2)};
    if (!SelectKL54Person(list))
        return;
    QStringList chosen;
    // Blank parts are skipped so that joining leaves no double space: "A", "" and "C" are stored
    // as "A C".
    for (const char *name : {"G5441", "G5441NM", "G5441MDNM"})
        if (const QString part = ListValue(list, QLatin1String(name)).trimmed(); !part.isEmpty())
            chosen << part;
    SetFieldValueIfChanged(carriers->FieldByName(QStringLiteral("DRIVER")), chosen.join(u' '));
    carriers->Post();
}

void TfmG50Edit::SelectDictValue(QWidget *control, TField *field)
{
    const QString name = control ? control->objectName() : QString();
    // Stands before the lock check so that the addresses can be viewed on a locked declaration;
    // EditAddress does its own check before writing.
    if (name == u"ctAddr") {
        EditAddress();
        return;
    }
    if (IsReadOnly())
        return;
    static const QStringList registerControls = {"ctOGRN", "ctINN", "ctKPP", "ctName", "ctEMail"};
    // These columns are not picked singly: each of the controls selects a whole participant, which
    // replaces the mapped columns and the addresses.
    if (registerControls.contains(name)) {
        SelectFromRegister();
        return;
    }
    if (name == u"ctDriver") {
        SelectDriver();
        return;
    }
    if (!field)
        return;
    QString code, chosen;
    // Only the code is written back; the chosen name is received and not used.
    const auto pickCode = [&](int classifier, TField *target) {
        if (BoxEditorServices().SelectCode(classifier, target->AsString(), code, chosen))
            UpdateFieldString(target, code);
    };
    // A pick on ctDocName fills DOCCODE rather than its own column, so the target has to be found
    // through the row's dataset.
    TDataSet *carriers = field->DataSet();
    if (name == u"ctETCode")
        pickCode(5002, field);
    else if (name == u"ctOKATO")
        pickCode(5001, field);
    else if (name == u"ctDocCode" || name == u"ctDocName")
        pickCode(2053, carriers->FieldByName(QStringLiteral("DOCCODE")));
    else if (name == u"ctAEODOCKINDCODE")
        pickCode(2009, field);
    else if (name == u"ctUITNCC" || name == u"ctDoc_CC") {
        if (BoxEditorServices().SelectCountry(QStringLiteral("Выбор страны"), field->AsString(),
                                              GetDeclCalcDate(), code, chosen))
            UpdateFieldString(field, code);
    }
}

void TfmG50Edit::closeEditor()
{
    if (m_closing)
        return;
    // Set before the work starts, so the destructor does not repeat it after done, even when the
    // first pass failed.
    m_closing = true;
    TcdsTable *carriers = dm ? dm->DECL_G50 : nullptr;
    if (!carriers || !carriers->Active() || IsReadOnly())
        return;
    try {
        if (IsEditState(carriers->State()))
            carriers->Post();
        // the carriers nobody filled in go, from the last to the first
        const int position = carriers->RecNo();
        // The blank rows are collected first and deleted afterwards, because each deletion
        // renumbers the rows the scan is stepping through.
        QList<QPair<int, QString>> empty;
        for (int row = carriers->RecordCount(); row >= 1; --row) {
            carriers->SetRecNo(row);
            bool blank = true;
            for (int i = 0; i < carriers->FieldCount() && blank; ++i) {
                const TField *field = carriers->Fields(i);
                const QString fieldName = field->FieldName().toUpper();
                // These three are present from creation and say nothing about whether a carrier
                // was filled in. One other non-empty column is enough to keep it.
                if (fieldName != u"ND" && fieldName != u"GUID" && fieldName != u"UNIQ" &&
                    !field->AsString().isEmpty())
                    blank = false;
            }
            if (blank)
                empty << qMakePair(carriers->FieldByName(QStringLiteral("UNIQ"))->AsInteger(),
                                   carriers->FieldByName(QStringLiteral("GUID"))->AsString());
        }
        for (const auto &[uniq, guid] : empty)
            deleteCarrier(uniq, guid);
        // Deletions may leave fewer rows than the remembered number: position 5 with 3 rows left
        // becomes 3.
        if (!carriers->IsEmpty() && position > 0)
            carriers->SetRecNo(qMin(position, carriers->RecordCount()));
        if (dm->decl_reg && dm->decl_reg->Active() && !dm->decl_reg->IsEmpty())
            if (TField *print = dm->decl_reg->FindField(QStringLiteral("G502"))) {
                // Built after the blank carriers are gone, so they do not reach the print text.
                // decl_reg is posted only if it is left in an edit state.
                SetFieldValueIfChanged(print, BuildG50PrintText(G50Nd()));
                if (IsEditState(dm->decl_reg->State()))
                    dm->decl_reg->Post();
            }
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what()));
    }
}

void TfmG50Edit::done(int result)
{
    // Runs for every result, so rejecting the dialog also stores pending typing and cleans up;
    // nothing is rolled back. It comes before the base call, while the dialog is still open.
    closeEditor();
    TfmGEditor::done(result);
}
