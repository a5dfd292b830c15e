// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/editors/entityeditor.h"

#include "data/intf/dbtools.h"
#include "declaration/editors/addresses.h"
#include "declaration/editors/addresslists.h"
#include "declaration/editors/editorservices.h"
#include "declaration/editors/g30edit.h"
#include "declaration/editors/g50edit.h"
#include "declaration/editors/kl54.h"
#include "declaration/editors/regexchange.h"
#include "declaration/model/dm.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/typeconditions.h"
#include "declaration/windows/mdichild.h"
#include "declaration/windows/windowservices.h"
#include "framework/forms/zrn_themes.h"
#include "framework/windows/mdiframe.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"

#include <QtCore/QTimer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

// ---- TDBKeyComboBox ----

TDBKeyComboBox::TDBKeyComboBox(QWidget *parent, const QStringList &items, const QStringList &values)
    : QComboBox(parent), m_values(values)
{
    // items and values run in parallel: the row at index i shows items[i] and stores m_values[i],
    // so both lists need the same length and order. A shorter values list would store an empty
    // string for the surplus rows.
    addItems(items);
    m_link.OnDataChange = [this] { dataChange(); };
    // Writes the value of the current row to the field, skipping the write when the field already
    // holds it, so that an unchanged choice does not count as an edit. With no row selected the
    // index is -1 and value() yields an empty string.
    m_link.OnUpdateData = [this] {
        if (TField *f = Field()) {
            const QString value = m_values.value(currentIndex());
            if (f->AsString() != value)
                UpdateFieldString(f, value);
        }
    };
    // The activated signal comes from a user's choice, not from setCurrentIndex. If the link does
    // not take the change, dataChange() puts the row back to what the field holds, so the list
    // does not show a value that was not stored.
    connect(this, &QComboBox::activated, this, [this] {
        if (m_loading)
            return;
        if (m_link.TakeUserChange())
            m_link.UpdateDataNow();
        else
            dataChange();
    });
}

// Finds the row by looking the field's text up in m_values. A text that is not in the list gives
// -1 and a blank box, while the field itself keeps its value. With values "0", "2", "3" a field
// holding "2" selects row 1, and one holding "7" selects none.
void TDBKeyComboBox::dataChange()
{
    m_loading = true;
    TField *f = Field();
    const int index = f ? int(m_values.indexOf(f->AsString())) : -1;
    setCurrentIndex(index);
    m_loading = false;
}

namespace {

// Read by index together with the boxes array in InstallBoxEditors (2, 8, 9, 14); a box added to
// one must be added at the same place in the other, and the loop count there raised.
const char *const s_entityBoxNames[] = {"G2", "G8", "G9", "G14"};

// A labelled control in a grid row.
void EntityAddRow(QGridLayout *grid, int row, int column, QWidget *caption, QWidget *control, int span = 1)
{
    // The caption takes the given column and the control the next one, so pairs stand at columns
    // 0, 2 and 4. A span counts from the control's column: column 0 with span 5 fills columns 1 to
    // 5. A null caption leaves its cell empty.
    if (caption)
        grid->addWidget(caption, row, column);
    // Line edits and spin boxes get room for 16 digits in their own font plus 12 pixels; other
    // kinds of control keep their natural minimum.
    if (qobject_cast<QLineEdit *>(control) || qobject_cast<QAbstractSpinBox *>(control))
        control->setMinimumWidth(control->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 16 + 12);
    grid->addWidget(control, row, column + 1, 1, span);
}

} // namespace

// ---- TfmEntityEditor ----

TfmEntityEditor::TfmEntityEditor(QWidget *owner, TMDIChildForm *ownerWindow) : TfmGEdit(owner, ownerWindow)
{
    // The controls are not built here, because BuildEditor relies on virtual methods of the box
    // editors, and during this constructor a virtual call would not reach them. Each box editor
    // calls BuildEditor from its own constructor.
    setWindowTitle(QStringLiteral(" Редактор сведений об участнике ВЭД"));
    dsDecl = new TDataSource(this);
    dsDecl->setObjectName(QStringLiteral("dsDecl"));
    dsDecl_reg = new TDataSource(this);
    dsDecl_reg->setObjectName(QStringLiteral("dsDecl_reg"));
    // Without the data module both sources stay without a data set; bindControl copes with that
    // and still attaches the controls to a source.
    if (dm) {
        dsDecl->SetDataSet(dm->Decl);
        dsDecl_reg->SetDataSet(dm->decl_reg);
    }
}

TfmEntityEditor::~TfmEntityEditor() = default;

// Searches the whole tree below the editor by object name, so the names given in BuildEditor and
// BuildBoxControls are part of the contract: renaming a control breaks its lookups without a
// compile error. An unknown name gives null, which callers filter through their casts.
QWidget *TfmEntityEditor::Control(const QString &name) const
{
    return findChild<QWidget *>(name);
}

// Binds a control to the field in whichever of the two tables has it. The reg flag states a
// preference, not a fixed choice, and a widget that is not a TDBControl is left alone.
void TfmEntityEditor::bindControl(QWidget *control, const QString &field, bool reg)
{
    auto *bound = dynamic_cast<TDBControl *>(control);
    if (!bound)
        return;
    TDataSource *preferred = reg ? dsDecl_reg : dsDecl;
    TDataSource *other = reg ? dsDecl : dsDecl_reg;
    // the table the box keeps the field in, else the other one
    TDataSource *source = preferred;
    // The switch needs proof on both sides: the preferred table is present and lacks the field,
    // and the other table has it. If neither has the field, or the preferred source has no data
    // set, the binding stays with the preferred source.
    if (preferred->DataSet() && !preferred->DataSet()->FindField(field) && other->DataSet() &&
        other->DataSet()->FindField(field))
        source = other;
    bound->SetDataSource(source);
    bound->SetDataField(field);
}

// Builds both pages from the box's prefix: for box 2 the prefix is "G02", the object name
// "fmG02Edit" and the tax number field "G024C". It must run once, from the constructor of the
// concrete editor, before any method that uses PageControl, FLBox, the groups or ctExtraAddr.
void TfmEntityEditor::BuildEditor()
{
    const QString p = GetFieldPrefix();
    setObjectName(QStringLiteral("fm%1Edit").arg(p));
    auto *layout = new QVBoxLayout(this);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    PageControl->setContentsMargins(-3, -3, -3, -3);
    layout->addWidget(PageControl, 1);
    layout->addWidget(HintLabel);

    // The object name given here is what SelectDictValue and IsPerson look for, while the field
    // name is built from the prefix; the two need not resemble each other.
    auto edit = [this](QWidget *parent, const char *name, const QString &hint, const QString &field,
                       bool reg) {
        auto *e = new TDBEdit(parent);
        e->setObjectName(QLatin1String(name));
        e->setToolTip(hint);
        bindControl(e, field, reg);
        BindPickOnDoubleClick(e);
        return e;
    };
    // Memos prefer the main table and are fixed at three text lines plus 10 pixels. The two
    // address memos ask for a pick on a single click, since their text is composed by the address
    // dialog and not typed.
    auto memo = [this](QWidget *parent, const char *name, const QString &field, bool singleClick) {
        auto *m = new TDBMemo(parent);
        m->setObjectName(QLatin1String(name));
        bindControl(m, field, false);
        m->setFixedHeight(m->fontMetrics().height() * 3 + 10);
        BindPickOnDoubleClick(m, singleClick);
        return m;
    };
    auto caption = [](QWidget *parent, const QString &text) { return new QLabel(text, parent); };

    // --- page 1: the participant ---
    auto *page = new QWidget(PageControl);
    page->setObjectName(QStringLiteral("tsEntity"));
    PageControl->addTab(page, QStringLiteral("Организация/физ лицо"));
    auto *pageLayout = new QVBoxLayout(page);
    auto *urlName = CreateEditorLink(
        page, "URLName", QStringLiteral("Наименование организации или ФИО физического лица (ИП)"));
    pageLayout->addWidget(urlName);
    auto *ctName = memo(page, "ctName", p + QStringLiteral("2"), false);
    pageLayout->addWidget(ctName);
    auto *urlAddress = CreateEditorLink(page, "URLAddress", QStringLiteral("Адрес"));
    pageLayout->addWidget(urlAddress);
    auto *ctAddr = memo(page, "ctAddr", p + QStringLiteral("3"), true);
    ctAddr->setProperty("Tag", -1);
    pageLayout->addWidget(ctAddr);
    auto *extraRow = new QHBoxLayout;
    auto *urlExtra = CreateEditorLink(page, "URLExtraAdress", QStringLiteral("Дополнительные адреса"));
    // A plain line edit bound to no field: the additional addresses are separate rows, and this
    // shows the text of the first one. Whatever changes those rows has to set the text again, as
    // PrepareEdit, SelectFromRegister and EditExtraAddresses do.
    ctExtraAddr = new QLineEdit(page);
    ctExtraAddr->setObjectName(QStringLiteral("ctExtraAddr"));
    ctExtraAddr->setToolTip(QStringLiteral("Дополнительные адреса"));
    ctExtraAddr->setReadOnly(true);
    ctExtraAddr->installEventFilter(this);
    BindPickOnDoubleClick(ctExtraAddr);
    extraRow->addWidget(urlExtra);
    extraRow->addWidget(ctExtraAddr, 1);
    pageLayout->addLayout(extraRow);
    auto *contactRow = new QHBoxLayout;
    contactRow->addWidget(caption(page, QStringLiteral("E-mail")));
    contactRow->addWidget(edit(page, "ctEMail", QStringLiteral("E-mail"), p + QStringLiteral("MAILTO"), true),
                          1);
    contactRow->addWidget(caption(page, QStringLiteral("Телефон")));
    contactRow->addWidget(edit(page, "ctPhone", QStringLiteral("Телефон"), p + QStringLiteral("PHONE"), true),
                          1);
    pageLayout->addLayout(contactRow);

    FLBox = new QCheckBox(QStringLiteral("Физическое лицо"), page);
    FLBox->setObjectName(QStringLiteral("FLBox"));
    pageLayout->addWidget(FLBox);
    // The clicked signal does not follow setChecked, so code that sets the box itself has to call
    // FLBoxClick afterwards to switch the groups.
    connect(FLBox, &QCheckBox::clicked, this, [this] { FLBoxClick(); });

    LEGroup = new QGroupBox(QStringLiteral(" Реквизиты "), page);
    LEGroup->setObjectName(QStringLiteral("LEGroup"));
    auto *le = new QGridLayout(LEGroup);
    EntityAddRow(le, 0, 0, caption(LEGroup, QStringLiteral("ОГРН")),
                 edit(LEGroup, "ctOGRN", QStringLiteral("ОГРН"), p + QStringLiteral("0"), true));
    EntityAddRow(le, 0, 2, caption(LEGroup, QStringLiteral("ИНН")),
                 edit(LEGroup, "ctINN", QStringLiteral("ИНН организации"), p + QStringLiteral("4C"), false));
    EntityAddRow(le, 0, 4, caption(LEGroup, QStringLiteral("КПП")),
                 edit(LEGroup, "ctKPP", QStringLiteral("КПП"), p + QStringLiteral("7"), false));
    EntityAddRow(le, 1, 0, caption(LEGroup, QStringLiteral("ОКПО")),
                 edit(LEGroup, "ctOKPO", QStringLiteral("ОКПО"), p + QStringLiteral("1"), false));
    EntityAddRow(
        le, 1, 2, caption(LEGroup, QStringLiteral("Код УИТН")),
        edit(LEGroup, "ctUITNCODE", QStringLiteral("Код УИТН"), p + QStringLiteral("UITNCODE"), true));
    EntityAddRow(
        le, 1, 4, caption(LEGroup, QStringLiteral("Страна УИТН")),
        edit(LEGroup, "ctUITNCC", QStringLiteral("Страна УИТН"), p + QStringLiteral("UITNCC"), true));
    EntityAddRow(le, 2, 0, caption(LEGroup, QStringLiteral("Тип пред-я")),
                 edit(LEGroup, "ctFirmType", QStringLiteral("Тип пред-я"), p + QStringLiteral("4A"), false));
    EntityAddRow(le, 2, 2, caption(LEGroup, QStringLiteral("ОКАТО")),
                 edit(LEGroup, "ctOKATO", QStringLiteral("ОКАТО"), p + QStringLiteral("4B"), false));
    pageLayout->addWidget(LEGroup);

    FLGroup = new QGroupBox(QStringLiteral(" Реквизиты ФЛ  "), page);
    FLGroup->setObjectName(QStringLiteral("FLGroup"));
    auto *fl = new QGridLayout(FLGroup);
    EntityAddRow(
        fl, 0, 0, caption(FLGroup, QStringLiteral("Документ")),
        edit(FLGroup, "ctG0281", QStringLiteral("Код вида документа"), p + QStringLiteral("81"), true));
    EntityAddRow(
        fl, 0, 2, nullptr,
        edit(FLGroup, "ctG0281A", QStringLiteral("Наименование документа"), p + QStringLiteral("81A"), true),
        3);
    EntityAddRow(fl, 1, 0, caption(FLGroup, QStringLiteral("Серия")),
                 edit(FLGroup, "ctG02821", QStringLiteral("Серия"), p + QStringLiteral("821"), true));
    EntityAddRow(fl, 1, 2, caption(FLGroup, QStringLiteral("Номер")),
                 edit(FLGroup, "ctG02822", QStringLiteral("Номер"), p + QStringLiteral("822"), true));
    EntityAddRow(fl, 1, 4, caption(FLGroup, QStringLiteral("Код органа")),
                 edit(FLGroup, "ctG02IssuerCode", QStringLiteral("Код органа, выдавшего документ"),
                      p + QStringLiteral("ISSUERCODE"), true));
    EntityAddRow(fl, 2, 0, caption(FLGroup, QStringLiteral("Выдан")),
                 edit(FLGroup, "ctG02823", QStringLiteral("Выдан"), p + QStringLiteral("823"), true), 5);
    EntityAddRow(fl, 3, 0, caption(FLGroup, QStringLiteral("Дата выдачи")),
                 edit(FLGroup, "ctG0283", QStringLiteral("Дата выдачи"), p + QStringLiteral("83"), true));
    EntityAddRow(fl, 3, 2, caption(FLGroup, QStringLiteral("Действителен до")),
                 edit(FLGroup, "ctG028ValDate", QStringLiteral("Срок действия"),
                      p + QStringLiteral("8VALDATE"), true));
    EntityAddRow(fl, 3, 4, caption(FLGroup, QStringLiteral("Страна")),
                 edit(FLGroup, "ctCC", QStringLiteral("Страна"), p + QStringLiteral("81CC"), true));
    EntityAddRow(fl, 4, 0, caption(FLGroup, QStringLiteral("Ид.органа")),
                 edit(FLGroup, "ctG02AuthorityID", QStringLiteral("Ид.органа"),
                      p + QStringLiteral("AUTHORITYID"), true));
    EntityAddRow(
        fl, 4, 2, caption(FLGroup, QStringLiteral("СНИЛС")),
        edit(FLGroup, "ctG02PERSONID", QStringLiteral("СНИЛС"), p + QStringLiteral("PERSONID"), true));
    // This control and ctFLINN below are bound to the same fields as ctOGRN and ctINN in the other
    // group. The two groups are alternative views of one participant, and FLBoxClick shows one of
    // them at a time.
    EntityAddRow(fl, 5, 0, caption(FLGroup, QStringLiteral("ОГРН ИП")),
                 edit(FLGroup, "ctFLOGRN", QStringLiteral("Код ОГРН ИП"), p + QStringLiteral("0"), true));
    EntityAddRow(fl, 5, 2, caption(FLGroup, QStringLiteral("ИНН ИП")),
                 edit(FLGroup, "ctFLINN", QStringLiteral("ИНН ИП"), p + QStringLiteral("4C"), false));
    pageLayout->addWidget(FLGroup);

    AEOBox =
        new QGroupBox(QStringLiteral(" Орг-ция является уполномоченным экономическим оператором "), page);
    AEOBox->setObjectName(QStringLiteral("AEOBox"));
    AEOBox->setCheckable(true);
    auto *aeo = new QGridLayout(AEOBox);
    EntityAddRow(aeo, 0, 0, caption(AEOBox, QStringLiteral("Код типа реестра УЭО")),
                 edit(AEOBox, "ctAEOOWNERCODE", QStringLiteral("Код типа реестра УЭО"),
                      p + QStringLiteral("AEOOWNERCODE"), true));
    EntityAddRow(aeo, 0, 2, caption(AEOBox, QStringLiteral("Код страны УЭО")),
                 edit(AEOBox, "ctAEOCOUNTRYCODE", QStringLiteral("Код страны УЭО"),
                      p + QStringLiteral("AEOCOUNTRYCODE"), true));
    EntityAddRow(aeo, 1, 0, caption(AEOBox, QStringLiteral("Номер свидетельства УЭО")),
                 edit(AEOBox, "ctAEODOCID", QStringLiteral("Номер свидетельства УЭО"),
                      p + QStringLiteral("AEODOCID"), true),
                 3);
    EntityAddRow(aeo, 2, 0, caption(AEOBox, QStringLiteral("Код типа св-ва УЭО")),
                 edit(AEOBox, "ctAEOKINDCODE", QStringLiteral("Код типа св-ва УЭО"),
                      p + QStringLiteral("AEOKINDCODE"), true));
    EntityAddRow(aeo, 2, 2, caption(AEOBox, QStringLiteral("Признак перерегистрации УЭО")),
                 edit(AEOBox, "ctAEOREREGCODE", QStringLiteral("Признак перерегистрации УЭО"),
                      p + QStringLiteral("AEOREREGCODE"), true));
    EntityAddRow(aeo, 3, 0, caption(AEOBox, QStringLiteral("Код вида документа")),
                 edit(AEOBox, "ctAEODOCKINDCODE", QStringLiteral("Код вида документа"),
                      p + QStringLiteral("AEODOCKINDCODE"), true));
    pageLayout->addWidget(AEOBox);
    // As with FLBox, setChecked from code does not raise clicked; PrepareEdit therefore calls the
    // handler itself.
    connect(AEOBox, &QGroupBox::clicked, this, [this] { AEOBoxCheckBoxClick(); });
    // The box's own controls go in here, between the operator group and the stretch that pushes
    // everything up. The page already has its vertical layout at this point, and the overrides
    // depend on that.
    BuildBoxControls(page);
    pageLayout->addStretch(1);

    // --- page 2: the head organisation ---
    auto *head = new QWidget(PageControl);
    head->setObjectName(QStringLiteral("tsHead"));
    PageControl->addTab(head, QStringLiteral("Головная организация"));
    auto *headLayout = new QVBoxLayout(head);
    auto *urlNameA = CreateEditorLink(head, "URLNameA", QStringLiteral("Наименование организации"));
    headLayout->addWidget(urlNameA);
    headLayout->addWidget(memo(head, "ctNameA", p + QStringLiteral("2A"), false));
    auto *urlAddressA = CreateEditorLink(head, "URLAddressA", QStringLiteral("Адрес"));
    headLayout->addWidget(urlAddressA);
    auto *ctAddrA = memo(head, "ctAddrA", p + QStringLiteral("3A"), true);
    headLayout->addWidget(ctAddrA);
    auto *headGrid = new QGridLayout;
    EntityAddRow(
        headGrid, 0, 0, caption(head, QStringLiteral("Код УИТН")),
        edit(head, "ctAUITNCODE", QStringLiteral("Код УИТН"), p + QStringLiteral("AUITNCODE"), true));
    EntityAddRow(headGrid, 0, 2, caption(head, QStringLiteral("Страна УИТН")),
                 edit(head, "ctAUITNCC", QStringLiteral("Страна УИТН"), p + QStringLiteral("AUITNCC"), true));
    // The last argument below depends on the box: for boxes 2 and 8 field "71" is looked for first
    // in the second table (dsDecl_reg), for the others first in the main one. bindControl still
    // falls back to the other table.
    const int box = GetGraphNumber();
    EntityAddRow(headGrid, 1, 0,
                 caption(head, QStringLiteral("КПП головной организации/крупнейшего налогоплательщика")),
                 edit(head, "ctKPPA",
                      QStringLiteral("КПП головной организации/крупнейшего налогоплательщика"),
                      p + QStringLiteral("71"), box == 2 || box == 8),
                 3);
    headLayout->addLayout(headGrid);
    headLayout->addStretch(1);

    connect(urlName, &QLabel::linkActivated, this,
            [this] { SelectDictValueFor(Control(QStringLiteral("ctName"))); });
    // The head organisation's caption also picks for ctName: ctName and ctNameA lead to the same
    // register choice in SelectDictValue, which fills the participant as a whole.
    connect(urlNameA, &QLabel::linkActivated, this,
            [this] { SelectDictValueFor(Control(QStringLiteral("ctName"))); });
    connect(urlAddress, &QLabel::linkActivated, this, [this] { EditAddress(); });
    connect(urlAddressA, &QLabel::linkActivated, this, [this] { EditAddressA(); });
    connect(urlExtra, &QLabel::linkActivated, this, [this] { EditExtraAddresses(); });

    ContextMenu->addSeparator();
    miClear = ContextMenu->addAction(QStringLiteral("Очистить форму"));
    miClear->setObjectName(QStringLiteral("miClear"));
    connect(miClear, &QAction::triggered, this, [this] { miClearClick(); });
    // The signal reports the point in the page's own coordinates, hence the mapping to the screen
    // before the shared menu pops up. The lambda copies w because the loop variable changes with
    // the next page.
    for (QWidget *w : {static_cast<QWidget *>(page), head}) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this,
                [this, w](const QPoint &at) { ContextMenu->popup(w->mapToGlobal(at)); });
    }
    // Runs after the controls, the links and the menu entries exist; anything added to the editor
    // belongs above this call.
    AfterConstruction();
    resize(680, sizeHint().height());
}

// The sheet kind is part of the key under which the additional address rows are found and is
// passed on when a register record is filled in, so both places must take it from here.
int TfmEntityEditor::GetSheetKind()
{
    return GetKdtMode() ? 21 : 0;
}

// Pads the box number to two digits: 2 gives "G02" and 14 gives "G14". Field names are this prefix
// plus a suffix, so without the padding "G2" + "4C" would name a different field from "G024C".
QString TfmEntityEditor::GetFieldPrefix()
{
    return QStringLiteral("G%1").arg(GetGraphNumber(), 2, 10, QLatin1Char('0'));
}

// Joins the document type and the unpadded box number, so type 5 and box 8 give "5_8".
bool TfmEntityEditor::GetHelpTopic(QString &topic)
{
    topic = QStringLiteral("%1_%2").arg(GetDocumentType()).arg(GetGraphNumber());
    return true;
}

// Decides from the texts shown in the controls, so they must already display the record. A filled
// KPP means an organisation at once. Otherwise a 13-character OGRN also means an organisation, and
// a person needs either a document number or a 15-character OGRN. With all three empty the answer
// is false, so a blank box opens as an organisation.
bool TfmEntityEditor::IsPerson()
{
    auto text = [this](const char *name) {
        auto *edit = qobject_cast<QLineEdit *>(Control(QLatin1String(name)));
        return edit ? edit->text() : QString();
    };
    const QString kpp = text("ctKPP"), ogrn = text("ctOGRN"), number = text("ctG02822");
    if (!kpp.isEmpty())
        return false;
    // Example: no KPP, document number "123456" and an empty OGRN gives true; the same number with
    // a 13-character OGRN gives false, because the length test comes first.
    return ogrn.size() != 13 && (!number.isEmpty() || ogrn.size() == 15);
}

// Composes the text of the first address row that belongs to this sheet kind and box; without rows
// the result is an empty string.
QString TfmEntityEditor::FirstExtraAddressText()
{
    QString text;
    bool first = true;
    const int type = GetDocumentType();
    ForEachBoxAddress(TBoxAddressKey::ForSheet(GetSheetKind(), GetFieldPrefix()), [&](TDataSet *row) {
        // The callback returns nothing and so cannot end the walk; later rows are passed over by
        // the flag. Testing text for emptiness instead would go wrong when the first row composes
        // to an empty text, as the second would then be shown.
        if (first)
            text = ComposeAddressFromTable(type, row);
        first = false;
    });
    return text;
}

// Goes through nested children too and touches only data-bound ones, so captions keep their look.
// The read-only state is read once and passed along with fillable, and ApplyControlState settles
// the result for each control.
void TfmEntityEditor::ApplyGroupState(QWidget *group, bool fillable)
{
    if (!group)
        return;
    const bool readOnly = IsReadOnly();
    for (QWidget *control : group->findChildren<QWidget *>())
        if (dynamic_cast<TDBControl *>(control))
            ApplyControlState(control, readOnly, fillable);
}

// The base call comes first, and the steps below adjust its result. The participant's kind and the
// operator tick are stored in no field of their own: both are worked out from the displayed texts
// each time the editor is prepared.
bool TfmEntityEditor::PrepareEdit(bool allFields)
{
    const bool result = TfmGEdit::PrepareEdit(allFields);
    PageControl->setCurrentIndex(0);
    FLBox->setChecked(IsPerson());
    FLBoxClick();
    QPalette palette = ctExtraAddr->palette();
    palette.setColor(QPalette::Base, GetShadeColor(false));
    ctExtraAddr->setPalette(palette);
    ctExtraAddr->setText(FirstExtraAddressText());
    // setText leaves the cursor at the end, which would scroll a long address to its tail; moving
    // it to 0 shows the beginning.
    ctExtraAddr->setCursorPosition(0);
    for (const char *name : {"ctAddr", "ctAddrA"})
        if (auto *memo = qobject_cast<TDBMemo *>(Control(QLatin1String(name)))) {
            memo->setReadOnly(true); // composed by the address dialog
            QPalette shade = memo->palette();
            shade.setColor(QPalette::Base, GetShadeColor(false));
            memo->setPalette(shade);
        }
    // One non-empty field out of these five is enough to tick the group. A country code alone, for
    // example, opens it ticked.
    bool aeo = false;
    for (const char *name :
         {"ctAEOREREGCODE", "ctAEOKINDCODE", "ctAEODOCID", "ctAEOCOUNTRYCODE", "ctAEOOWNERCODE"})
        if (auto *edit = qobject_cast<QLineEdit *>(Control(QLatin1String(name)));
            edit && !edit->text().isEmpty())
            aeo = true;
    // The tick goes first because the handler reads it back to decide whether the group's controls
    // can be filled in.
    AEOBox->setChecked(aeo);
    AEOBoxCheckBoxClick();
    fitToContents();
    return result;
}

void TfmEntityEditor::fitToContents()
{
    // the hidden group of the other kind of participant takes no room
    if (!layout())
        return;
    // The cached size hints date from before a group was shown or hidden; invalidating and
    // activating the layout makes the hint below reflect the groups now visible.
    layout()->invalidate();
    layout()->activate();
    const QSize hint = layout()->totalSizeHint();
    // The width only grows, so switching groups does not narrow a window the user has widened: 680
    // with a hint of 640 stays 680. The height follows the hint in both directions, but not below
    // the layout's minimum.
    resize(qMax(width(), hint.width()), qMax(layout()->totalMinimumSize().height(), hint.height()));
}

void TfmEntityEditor::showEvent(QShowEvent *event)
{
    TfmGEdit::showEvent(event);
    // A zero timer puts the fitting off until the event loop has finished the current showing.
    // Having this as the context object drops the call if the editor is destroyed before it runs.
    QTimer::singleShot(0, this, [this] { fitToContents(); });
}

// Switches the view between person and organisation and writes no field; values entered in the
// group that disappears stay in the record. Before the editor is visible the fitting is left to
// showEvent.
void TfmEntityEditor::FLBoxClick()
{
    FLGroup->setVisible(FLBox->isChecked());
    LEGroup->setVisible(!FLBox->isChecked());
    if (isVisible())
        fitToContents();
}

// The tick itself is not saved. It governs the state of the group's controls and is derived again
// from the fields at the next PrepareEdit.
void TfmEntityEditor::AEOBoxCheckBoxClick()
{
    ApplyGroupState(AEOBox, AEOBox->isChecked());
}

// Dispatches on the control's object name, in an order that matters: the register and the address
// dialogs come before the read-only test, so the address branches are reached on a read-only sheet
// as well, while SelectFromRegister makes that test itself. What no branch claims goes to the base
// class.
void TfmEntityEditor::SelectDictValue(QWidget *control, TField *field)
{
    if (!control)
        return;
    const QString name = control->objectName();
    static const QStringList registerControls = {QStringLiteral("ctOGRN"),  QStringLiteral("ctINN"),
                                                 QStringLiteral("ctKPP"),   QStringLiteral("ctName"),
                                                 QStringLiteral("ctNameA"), QStringLiteral("ctEMail")};
    if (registerControls.contains(name)) {
        SelectFromRegister();
        return;
    }
    if (name == u"ctAddr") {
        EditAddress();
        return;
    }
    if (name == u"ctAddrA") {
        EditAddressA();
        return;
    }
    if (name == u"ctExtraAddr") {
        EditExtraAddresses();
        return;
    }
    if (IsReadOnly())
        return;
    // Zero stands for "not a classifier control" and lets the name fall through to the branches
    // below.
    const int classifier = name == u"ctFirmType" ? 5002
                           : name == u"ctOKATO"  ? 5001
                           : name == u"ctG0281"  ? 2053
                                                 : 0;
    // Picking starts from the field's present value, and the field changes only when the picker
    // reports a choice. Only the code is kept; the name that comes with it is dropped.
    if (classifier != 0) {
        if (!field)
            return;
        QString code, codeName;
        if (BoxEditorServices().SelectCode(classifier, field->AsString(), code, codeName))
            UpdateFieldString(field, code);
        return;
    }
    // The list of countries is asked for on the declaration's calculation date, not on today's, so
    // the choice fits the date the sheet is calculated for.
    if (name == u"ctUITNCC" || name == u"ctAUITNCC" || name == u"ctCC") {
        if (!field)
            return;
        QString code, countryName;
        if (BoxEditorServices().SelectCountry(QStringLiteral("Выбор страны"), field->AsString(),
                                              GetDeclCalcDate(), code, countryName))
            UpdateFieldString(field, code);
        return;
    }
    if (name == u"ctAEODOCKINDCODE") {
        if (!field)
            return;
        QString code;
        if (BoxEditorServices().SelectG44DocCode(QStringLiteral("Вид документа гр. 44"), field->AsString(),
                                                 code))
            UpdateFieldString(field, code);
        return;
    }
    TfmGEdit::SelectDictValue(control, field);
}

// Starts the choice from the tax number and name now in the controls, then fills the box from the
// chosen record. A cancelled choice returns before anything is written.
void TfmEntityEditor::SelectFromRegister()
{
    if (IsReadOnly())
        return;
    auto text = [this](const char *name) -> QString {
        QWidget *control = Control(QLatin1String(name));
        if (auto *edit = qobject_cast<QLineEdit *>(control))
            return edit->text();
        // ctName is a multi-line memo while ctINN is a line edit, so the text has to be read in
        // two ways; a control that is neither, or is missing, yields an empty string.
        if (auto *memo = qobject_cast<QPlainTextEdit *>(control))
            return memo->toPlainText();
        return QString();
    };
    TRegisterRecord record;
    if (!BoxEditorServices().SelectParticipant(text("ctINN"), text("ctName"), GetRegisterKind(),
                                               QStringLiteral("Выбор участника ВЭД"), record))
        return;
    FillFromRegister(GetSheetKind(), GetDocumentType(), record, GetFieldPrefix(), false);
    // The new record may be of the other kind, so the person tick, the visible group and the
    // additional address text are worked out afresh. This must follow the filling, because
    // IsPerson reads the controls.
    FLBox->setChecked(IsPerson());
    FLBoxClick();
    ctExtraAddr->setText(FirstExtraAddressText());
}

// Shared by both addresses of the box: an empty suffix means the participant's address, "A" the
// head organisation's, and printCode names the composed text that belongs to it. Box 2, for
// example, passes 2 and 20, or 152 and 153 for an adjustment.
void TfmEntityEditor::editBoxAddress(const QString &suffix, int printCode)
{
    if (!dm)
        return;
    // Pending changes are posted before the dialog gets the same tables to work on, so it does not
    // start beside half-finished edits.
    PostChanges();
    // An adjustment hands the dialog both of its tables, an ordinary sheet just the second one
    // (dsDecl_reg). The address texts are composed again only if the dialog reports success.
    const QList<TDataSource *> sources =
        GetKdtMode() ? QList<TDataSource *>{dm->dsKdt, dm->dsKdt_reg} : QList<TDataSource *>{dsDecl_reg};
    if (EditParticipantAddress(this, GetFieldPrefix(), suffix, UseFieldSettings(), sources))
        BoxEditorServices().UpdateAddressTexts(printCode);
}

void TfmEntityEditor::EditAddress()
{
    editBoxAddress(QString(), GetPrintCode());
}

void TfmEntityEditor::EditAddressA()
{
    editBoxAddress(QStringLiteral("A"), GetPrintCodeA());
}

// The list dialog's outcome is not looked at, so the first address is read again in any case; that
// also covers a first row that was deleted or moved.
void TfmEntityEditor::EditExtraAddresses()
{
    EditAddressList(this, GetFieldPrefix());
    ctExtraAddr->setText(FirstExtraAddressText());
    ctExtraAddr->setCursorPosition(0);
}

// Control and field are ignored: the participant is appended as a whole, whichever control the
// command came from. The append call gets just the prefix and the register kind, so what is still
// being typed has to be posted first.
void TfmEntityEditor::AppendToDict(QWidget *, TField *)
{
    PostEdits();
    AppendParticipantToRegister(GetFieldPrefix(), GetRegisterKind());
}

// Clears the fields behind the data-bound controls of both pages, hidden groups included. The
// additional addresses have no bound control and stay, as do fields of the box that no control
// shows.
void TfmEntityEditor::miClearClick()
{
    if (IsReadOnly())
        return;
    QList<TDataSet *> touched;
    for (QWidget *control : findChildren<QWidget *>()) {
        auto *bound = dynamic_cast<TDBControl *>(control);
        TField *field = bound ? bound->Field() : nullptr;
        if (!field)
            continue;
        // Null fields are skipped, so an already empty box does not put its table into edit state.
        // It also settles fields bound twice, such as the OGRN: the second control finds the field
        // cleared already.
        if (!field->IsNull()) {
            field->DataSet()->Edit();
            field->Clear();
        }
        // The table is noted even when the field was null, so that one already being edited is
        // posted as well. Noting it once means one post per table after the clearing, not one per
        // field.
        if (!touched.contains(field->DataSet()))
            touched.append(field->DataSet());
    }
    for (TDataSet *data : touched)
        if (IsEditState(data->State()))
            data->Post();
}

// Posts first, so the print texts are built from the stored values. A read-only sheet skips the
// rebuilding.
void TfmEntityEditor::FormCloseQuery()
{
    PostEdits();
    if (!IsReadOnly())
        BoxEditorServices().UpdatePartyPrintTexts(GetPrintCode(), false);
}

void TfmEntityEditor::done(int result)
{
    // The result is not examined, so edits are posted on cancelling too. The flag is set before
    // the work begins; should posting or the base class lead back here, the closing steps are not
    // repeated.
    if (!m_closing) {
        m_closing = true;
        FormCloseQuery(); // closing is never refused
    }
    TfmGEdit::done(result);
}

// ---- the four boxes ----

TfmG02Edit::TfmG02Edit(QWidget *owner, TMDIChildForm *ownerWindow) : TfmEntityEditor(owner, ownerWindow)
{
    // Called here and not in the base constructor, because from this point virtual calls reach
    // this class and its BuildBoxControls.
    BuildEditor();
}

void TfmG02Edit::BuildBoxControls(QWidget *page)
{
    ExtraGroup = new QGroupBox(QStringLiteral(" Дополнительные сведения "), page);
    ExtraGroup->setObjectName(QStringLiteral("gbExtra"));
    auto *grid = new QGridLayout(ExtraGroup);
    // These controls are bound straight to one source, without the fallback of bindControl, and
    // get no pick on double click. The column is that of the caption; the edit takes the next one,
    // hence the step from 0 to 2.
    auto add = [this, grid](int column, const char *name, const QString &hint, const char *field) {
        auto *edit = new TDBEdit(ExtraGroup);
        edit->setObjectName(QLatin1String(name));
        edit->setToolTip(hint);
        edit->SetDataSource(dsDecl);
        edit->SetDataField(QLatin1String(field));
        grid->addWidget(new QLabel(hint, ExtraGroup), 0, column);
        grid->addWidget(edit, 0, column + 1);
    };
    add(0, "ctG021N", QStringLiteral("ИНН недропользователя"), "G021N");
    add(2, "ctG021N1", QStringLiteral("ОКПО недропользователя"), "G021N1");
    auto *g029 = new TDBCheckBox(ExtraGroup);
    g029->setObjectName(QStringLiteral("ctG029"));
    g029->setText(QStringLiteral("Контрагент"));
    // The field holds the texts "1" and "0", so a tick that is removed stores "0" and does not
    // empty the field.
    g029->ValueChecked = QStringLiteral("1");
    g029->ValueUnchecked = QStringLiteral("0");
    g029->SetDataSource(dsDecl_reg);
    g029->SetDataField(QStringLiteral("G029"));
    grid->addWidget(g029, 1, 0, 1, 2);
    page->layout()->addWidget(ExtraGroup);
}

// The first of the box's two codes, for the participant's own address; GetPrintCodeA gives the one
// for the head organisation. An adjustment has a separate pair, so the mode is asked at each call.
int TfmG02Edit::GetPrintCode()
{
    return GetKdtMode() ? 152 : 2;
}

int TfmG02Edit::GetPrintCodeA()
{
    return GetKdtMode() ? 153 : 20;
}

// 16 asks the register for organisations, 32 for the others. Box 8 makes the same choice on
// condition 1, where this box uses condition 2.
int TfmG02Edit::GetRegisterKind()
{
    return DeclTypeHasCond(2) ? 16 : 32;
}

bool TfmG02Edit::PrepareEdit(bool allFields)
{
    const bool result = TfmEntityEditor::PrepareEdit(allFields);
    // With allFields set, the state given by the base class stands and the conditions of the
    // declaration type are not applied. Otherwise they override it, which is why this follows the
    // base call.
    if (!allFields) {
        // Either condition 2 alone or conditions 32 and 7 together make the groups fillable; 32
        // without 7 does not. Both groups get the same state, though one of them is hidden, so the
        // user can switch between them afterwards.
        const bool groups = DeclTypeHasCond(2) || (DeclTypeHasCond(32) && DeclTypeHasCond(7));
        ApplyGroupState(FLGroup, groups);
        ApplyGroupState(LEGroup, groups);
        ApplyControlState(Control(QStringLiteral("ctG029")), IsReadOnly(),
                          DeclTypeHasCond(1) || DeclTypeHasCond(7));
    }
    return result;
}

TfmG08Edit::TfmG08Edit(QWidget *owner, TMDIChildForm *ownerWindow) : TfmEntityEditor(owner, ownerWindow)
{
    BuildEditor();
}

void TfmG08Edit::BuildBoxControls(QWidget *page)
{
    auto *row = new QHBoxLayout;
    // Row by row, the text shown and the value stored: "2 - разные по списку" stores "2", and the
    // blank first row stores an empty string.
    auto *combo = new TDBKeyComboBox(
        page, {QString(), QStringLiteral("1 - контрагент"), QStringLiteral("2 - разные по списку")},
        {QString(), QStringLiteral("1"), QStringLiteral("2")});
    combo->setObjectName(QStringLiteral("ctG089"));
    combo->setToolTip(QStringLiteral("Код особенности сведений о субъекте"));
    combo->SetDataSource(dsDecl_reg);
    combo->SetDataField(QStringLiteral("G089"));
    row->addWidget(new QLabel(QStringLiteral("Код особенности сведений о субъекте"), page));
    row->addWidget(combo, 1);
    // A row of controls is a layout, and the general QLayout has no addLayout, hence the cast. It
    // relies on BuildEditor giving the page a box layout; another kind would make the cast null.
    qobject_cast<QBoxLayout *>(page->layout())->addLayout(row);
}

int TfmG08Edit::GetPrintCode()
{
    return GetKdtMode() ? 154 : 8;
}

int TfmG08Edit::GetPrintCodeA()
{
    return GetKdtMode() ? 155 : 80;
}

int TfmG08Edit::GetRegisterKind()
{
    return DeclTypeHasCond(1) ? 16 : 32;
}

bool TfmG08Edit::PrepareEdit(bool allFields)
{
    const bool result = TfmEntityEditor::PrepareEdit(allFields);
    if (!allFields) {
        // The counterpart of box 2 with its own conditions: 1 alone, or 48 together with 7. The
        // code of particulars below goes by 2 alone, or 32 together with 7.
        const bool groups = DeclTypeHasCond(1) || (DeclTypeHasCond(48) && DeclTypeHasCond(7));
        ApplyGroupState(FLGroup, groups);
        ApplyGroupState(LEGroup, groups);
        ApplyControlState(Control(QStringLiteral("ctG089")), IsReadOnly(),
                          DeclTypeHasCond(2) || (DeclTypeHasCond(32) && DeclTypeHasCond(7)));
    }
    return result;
}

TfmG09Edit::TfmG09Edit(QWidget *owner, TMDIChildForm *ownerWindow) : TfmEntityEditor(owner, ownerWindow)
{
    BuildEditor();
}

int TfmG09Edit::GetPrintCode()
{
    return GetKdtMode() ? 156 : 9;
}

int TfmG09Edit::GetPrintCodeA()
{
    return GetKdtMode() ? 157 : 90;
}

bool TfmG09Edit::PrepareEdit(bool allFields)
{
    const bool result = TfmEntityEditor::PrepareEdit(allFields);
    // Hidden after the base call, which has already sized the window with the group in it; the
    // fitting in showEvent takes up the freed room. The controls still exist, so clearing the form
    // reaches their fields too.
    AEOBox->hide();
    return result;
}

TfmG14Edit::TfmG14Edit(QWidget *owner, TMDIChildForm *ownerWindow) : TfmEntityEditor(owner, ownerWindow)
{
    BuildEditor();
}

void TfmG14Edit::BuildBoxControls(QWidget *page)
{
    ExtraGroup = new QGroupBox(QStringLiteral(" Оплата таможенных платежей"), page);
    ExtraGroup->setObjectName(QStringLiteral("gbPayment"));
    auto *grid = new QGridLayout(ExtraGroup);
    // Unlike the list in box 8, the blank row here stores "0", so choosing no payment system
    // leaves a value in the field. An empty field matches no row and shows a blank box with index
    // -1.
    auto *epay = new TDBKeyComboBox(ExtraGroup,
                                    {QString(), QStringLiteral("Таможенная карта"),
                                     QStringLiteral("Мультисервисная платежная система (РАУНД)")},
                                    {QStringLiteral("0"), QStringLiteral("2"), QStringLiteral("3")});
    epay->setObjectName(QStringLiteral("ctG14EPAY"));
    epay->setToolTip(QStringLiteral("Платежная система"));
    epay->SetDataSource(dsDecl_reg);
    epay->SetDataField(QStringLiteral("G14EPAY"));
    grid->addWidget(new QLabel(QStringLiteral("Платежная система"), ExtraGroup), 0, 0);
    grid->addWidget(epay, 0, 1);
    auto *els = new TDBCheckBox(ExtraGroup);
    els->setObjectName(QStringLiteral("ctELS"));
    els->setText(QStringLiteral("Оплата по ЕЛС (Единому лицевому счету)"));
    els->SetDataSource(dsDecl);
    els->SetDataField(QStringLiteral("ELS"));
    grid->addWidget(els, 1, 0, 1, 2);
    page->layout()->addWidget(ExtraGroup);
}

int TfmG14Edit::GetPrintCode()
{
    return GetKdtMode() ? 158 : 14;
}

int TfmG14Edit::GetPrintCodeA()
{
    return GetKdtMode() ? 159 : 140;
}

bool TfmG14Edit::PrepareEdit(bool allFields)
{
    const bool result = TfmEntityEditor::PrepareEdit(allFields);
    // Under condition 7 the same group also covers carriers, so only its title changes; the fields
    // and the tick work as before.
    if (DeclTypeHasCond(7))
        AEOBox->setTitle(QStringLiteral(" Свидетельство о включении в реестр там. перевозчиков или УЭО "));
    return result;
}

// ---- TfmZVEdit ----

TfmZVEdit::TfmZVEdit(QWidget *owner, TMDIChildForm *ownerWindow) : TfmGEdit(owner, ownerWindow)
{
    setObjectName(QStringLiteral("fmZVEdit"));
    setWindowTitle(QStringLiteral("Для заявления до подачи ДТ"));
    dsDecl = new TDataSource(this);
    dsDecl->setObjectName(QStringLiteral("dsDecl"));
    if (dm)
        dsDecl->SetDataSet(dm->Decl);
    auto *layout = new QVBoxLayout(this);
    // Object name and field name are passed separately: SelectDictValue in this class goes by the
    // field, so the control names do not affect which picker opens.
    auto edit = [this](QWidget *parent, QGridLayout *grid, int row, const char *name, const QString &caption,
                       const char *field) {
        auto *e = new TDBEdit(parent);
        e->setObjectName(QLatin1String(name));
        e->setToolTip(caption);
        e->SetDataSource(dsDecl);
        e->SetDataField(QLatin1String(field));
        BindPickOnDoubleClick(e);
        grid->addWidget(new QLabel(caption, parent), row, 0);
        grid->addWidget(e, row, 1);
    };
    auto *g6 = new QGroupBox(QStringLiteral(" Гр. 6 Категория товаров "), this);
    auto *g6grid = new QGridLayout(g6);
    edit(g6, g6grid, 0, "ctZV06", QStringLiteral("Категория товаров для заявления"), "ZV06");
    auto *g15 = new QGroupBox(QStringLiteral(" Гр. 15 Обязательство "), this);
    auto *g15grid = new QGridLayout(g15);
    edit(g15, g15grid, 0, "ctZVMeas", QStringLiteral("Мера обеспечения"), "ZVMeas");
    edit(g15, g15grid, 1, "ctZVSumm", QStringLiteral("Размер обеспечения"), "ZVSumm");
    edit(g15, g15grid, 2, "ctZVVal", QStringLiteral("Код валюты"), "ZVVal");
    edit(g15, g15grid, 3, "ctZVDocNum", QStringLiteral("Номер документа"), "ZVDocNum");
    edit(g15, g15grid, 4, "ctZVDocDate", QStringLiteral("Дата документа"), "ZVDocDate");
    layout->addWidget(g6);
    layout->addWidget(g15);
    layout->addWidget(HintLabel);
    AfterConstruction();
    resize(460, sizeHint().height());
}

TfmZVEdit::~TfmZVEdit() = default;

void TfmZVEdit::SelectDictValue(QWidget *control, TField *field)
{
    // A missing control or field and a read-only sheet are left to the base class, so the branches
    // below can use the field without further checks.
    if (!control || !field || IsReadOnly()) {
        TfmGEdit::SelectDictValue(control, field);
        return;
    }
    // The name is raised to upper case before comparing, so the literals below must be in upper
    // case as well: the control is bound to "ZVMeas", the test is for "ZVMEAS".
    const QString name = field->FieldName().toUpper();
    if (name == u"ZVMEAS" || name == u"ZV06") {
        QString code, codeName;
        if (BoxEditorServices().SelectCode(name == u"ZV06" ? 2035 : 5025, field->AsString(), code, codeName))
            UpdateFieldString(field, code);
        return;
    }
    if (name == u"ZVVAL") {
        // The currency list is asked for on the date held in G542. If the data module, the field
        // or its value is missing, the date stays null and the picker has to deal with that.
        QDate date;
        if (TField *g542 = dm ? dm->Decl->FindField(QStringLiteral("G542")) : nullptr;
            g542 && !g542->IsNull())
            date = DateTimeToQDate(g542->AsDateTime());
        QString code;
        if (BoxEditorServices().SelectCurrency(field->AsString(), date, code))
            UpdateFieldString(field, code);
        return;
    }
    TfmGEdit::SelectDictValue(control, field);
}

// Joins the displayed texts of the five security fields with hyphens in this fixed order and
// leaves out empty ones, so no doubled hyphens appear. A sum of "100", no currency and document
// number "7" give "100-7". The goods category ZV06 is not part of the text.
QString TfmZVEdit::ComposeZVText()
{
    if (!dm || !dm->Decl->Active())
        return QString();
    QStringList parts;
    for (const char *name : {"ZVMeas", "ZVSumm", "ZVVal", "ZVDocNum", "ZVDocDate"})
        if (TField *field = dm->Decl->FindField(QLatin1String(name)))
            if (const QString text = field->DisplayText(); !text.isEmpty())
                parts.append(text);
    return parts.join(u'-');
}

void TfmZVEdit::FormCloseQuery()
{
    if (!dm || IsReadOnly())
        return;
    if (TField *text = dm->Decl->FindField(QStringLiteral("ZVText"))) {
        // What is still in the controls must reach the record before the text is composed;
        // otherwise the last value typed would be missing from ZVText.
        if (IsEditState(dm->Decl->State()))
            dm->Decl->UpdateRecord();
        UpdateFieldString(text, ComposeZVText());
    }
    // The state is asked again, because writing ZVText may have changed it since the test above.
    // This also posts pending edits when the table has no ZVText field.
    if (IsEditState(dm->Decl->State()))
        dm->Decl->Post();
}

void TfmZVEdit::done(int result)
{
    // Works as in the participant editor: the closing steps run once and for any result, so a
    // cancelled dialog also stores its edits and the composed text.
    if (!m_closing) {
        m_closing = true;
        FormCloseQuery();
    }
    TfmGEdit::done(result);
}

// ---- installation ----

QStringList BoxRegisteredFields(int box)
{
    // Builds the same prefix as GetFieldPrefix but needs no editor, as it serves the registration
    // at start. Box 2 with suffix "31" gives "G0231". The suffixes are the same for any box passed
    // in and are not checked against the tables.
    const QString p = QStringLiteral("G%1").arg(box, 2, 10, QLatin1Char('0'));
    QStringList fields;
    for (const char *suffix : {"2",      "3",      "31",       "31A",   "4C",    "4A",      "4B",   "1",
                               "N",      "1N1",    "7",        "0",     "81",    "81A",     "822",  "83",
                               "821",    "823",    "3POST",    "3SUBD", "3CITY", "3STREET", "2A",   "3APOST",
                               "3ASUBD", "3ACITY", "3ASTREET", "31AA",  "71",    "MAILTO",  "PHONE"})
        fields.append(p + QLatin1String(suffix));
    return fields;
}

// Maps a tag to a function that creates the editor, so nothing is built until it is called. An
// unknown tag gives an empty value, which the caller must test. Box 50 is not here, because its
// editor is created from an owner alone.
TGEditClass BoxEditorClass(int tag)
{
    switch (tag) {
    case 2:
        return
            [](QWidget *owner, TMDIChildForm *window) -> TfmGEdit * { return new TfmG02Edit(owner, window); };
    case 8:
        return
            [](QWidget *owner, TMDIChildForm *window) -> TfmGEdit * { return new TfmG08Edit(owner, window); };
    case 9:
        return
            [](QWidget *owner, TMDIChildForm *window) -> TfmGEdit * { return new TfmG09Edit(owner, window); };
    case 14:
        return
            [](QWidget *owner, TMDIChildForm *window) -> TfmGEdit * { return new TfmG14Edit(owner, window); };
    case 30:
        return
            [](QWidget *owner, TMDIChildForm *window) -> TfmGEdit * { return new TfmG30Edit(owner, window); };
    case 400:
        return
            [](QWidget *owner, TMDIChildForm *window) -> TfmGEdit * { return new TfmZVEdit(owner, window); };
    default:
        return {};
    }
}

// Connects the editors with the frame and the windows. The guard covers just the control names of
// the four participant boxes; the directories and the editor routine are set again on each call
// and replace the earlier ones.
void InstallBoxEditors()
{
    static bool registered = false;
    if (!registered) {
        registered = true;
        const int boxes[] = {2, 8, 9, 14};
        // Pairs each box with its control name by index, so every listed field of box 14 leads to
        // "G14". The count of 4 must match both arrays.
        for (int i = 0; i < 4; ++i)
            for (const QString &field : BoxRegisteredFields(boxes[i]))
                TfrMDIFrame::RegisterControlNames({field}, QStringLiteral("fmGtd"),
                                                  QLatin1String(s_entityBoxNames[i]));
    }
    RegisterG30ControlNames();
    TBoxDirectories directories;
    // A field counts as the declarant's if any one of the three maps lists it: contract, person or
    // authority.
    directories.IsDeclarantField = [](const QString &name) {
        return InKL54InfoList(name, KL54DeclContractMap()) || InKL54InfoList(name, KL54DeclPersonMap()) ||
               InKL54InfoList(name, KL54DeclAuthorityMap());
    };
    // The tables are looked up when a directory call is made, not at installation, so the data
    // module may be created later. Until then the list is empty. The lambdas below copy this one,
    // since the local variable is gone by the time they run.
    const auto sheetTables = [] {
        return dm ? QList<TDataSet *>{dm->Decl, dm->decl_reg} : QList<TDataSet *>{};
    };
    directories.SelectDeclarant = [sheetTables](int settingsType, const QString &surname) {
        return SelectG54Declarant(settingsType, surname, sheetTables(), KL54DeclAuthorityMap(),
                                  KL54DeclPersonMap(), &KL54DeclContractMap());
    };
    directories.AppendDeclarant = [sheetTables](const QString &surname) {
        return AppendKL54Declarant(surname, sheetTables(), KL54DeclAuthorityMap(), KL54DeclPersonMap(),
                                   &KL54DeclContractMap());
    };
    // The warehouse number is a box 30 field but is kept out here, so it is not offered the
    // directory of locations.
    directories.IsLocationField = [](TField *field) {
        return IsG30Field(field) && !IsG30WarehouseNumberField(field);
    };
    directories.AddLocation = [](int sheetKind) { AddG30ToKL30(sheetKind); };
    SetBoxDirectories(std::move(directories));
    // Returns true when the tag has an editor and false when it has none, so the caller can tell
    // an unhandled box. The result says nothing about whether the user accepted or cancelled.
    SetBoxEditorRoutine([](TMDIChildForm &window, int tag, int docId) {
        // Box 50 is tested before the lookup, because BoxEditorClass has no entry for it; its
        // dialog uses neither the window nor the document id.
        if (tag == 50) {
            ShowEditorDialog([](QWidget *owner) -> TfmGEditor * { return new TfmG50Edit(owner); });
            return true;
        }
        const TGEditClass editor = BoxEditorClass(tag);
        if (!editor)
            return false;
        RunGraphEditor(editor, &window, docId);
        return true;
    });
}
