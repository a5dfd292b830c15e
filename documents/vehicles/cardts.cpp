// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/vehicles/cardts.h"

#include "calc/fees/utilfees.h"
#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "data/schema/schemasqlnames.h"
#include "declaration/editors/editorservices.h"
#include "declaration/editors/frase.h"
#include "declaration/editors/valuechoice.h"
#include "declaration/main/doccreation.h"
#include "declaration/main/mainform.h"
#include "declaration/main/windowclasses.h"
#include "declaration/model/dd.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/phrases.h"
#include "declaration/model/settingstypes.h"
#include "declaration/pickers/countries.h"
#include "declaration/windows/windowservices.h"
#include "documents/transport/transportdoc.h"
#include "documents/vehicles/cardtsexport.h"
#include "documents/vehicles/cardtsimport.h"
#include "documents/vehicles/ptsexport.h"
#include "documents/vehicles/tsreference.h"
#include "documents/vehicles/vinkeyboard.h"
#include "exchange/excel/excelexport.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/gridlayout.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/tbitem.h"
#include "framework/util/waitcursor.h"
#include "platform/db/clientdataset.h"
#include "platform/db/datasource.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "data/drivers/zrn_strings.h"
#include "services/python/scripthostintf.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QAction>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace {

// Runs the vehicle card window and the binding of the shared table dd->CardTs, which follows
// either the current goods item (ND;G32) or the whole declaration (ND). CardsBind switches between
// the two and keeps the current card; TDeclCardsScope widens the table for a while and puts it
// back. The window shows the table as a form or as a grid, both built from s_cardGroups, and
// SetTableMode rebinds it to suit. Edits are posted before the table is rebound or queried with
// SQL. BeforeHide returns the table to the goods binding and removes the window's calculation
// handler.
TcdsTable *CardsTable()
{
    return dd ? dd->CardTs : nullptr;
}

// Gives an empty string alike for a missing or closed table, an unknown field and a null value, so
// callers need no checks of their own but cannot tell these cases apart.
QString CardText(const TDataSet *table, const char *name)
{
    const TField *f = table && table->Active() ? table->FindField(QLatin1String(name)) : nullptr;
    return f && !f->IsNull() ? f->AsString() : QString();
}

// Empty or non-numeric text gives 0. Callers rely on this: a G32 of 0 means that no card is
// current and that there is no position to restore.
int CardInt(const TDataSet *table, const char *name)
{
    return CardText(table, name).toInt();
}

QString CardNd()
{
    return CardText(dm ? dm->Decl : nullptr, "ND");
}

// The form's groups and the fields each shows, in the form's order.
struct TCardGroup
{
    const char *Name;
    const char *Title;
    // An initializer_list does not own its elements. The lists below last because s_cardGroups is
    // a static aggregate; one stored in a temporary TCardGroup would dangle.
    std::initializer_list<const char *> Fields;
};

// One table drives both views: each name here becomes a box of the form and a column of the grid.
// Names must not repeat, because m_controls keeps one control per field name.
const TCardGroup s_cardGroups[] = {
    {"gbCommon", "Общие данные:", {"NUMCARD",     "VIN",          "KODMRK",  "NAMEMRKCAR",  "MODEL",
                                   "TIPTS",       "NameTipTs",    "TIPTS_S", "NAMETIPTS_S", "KATEGTS",
                                   "NameKategTs", "KATEGG",       "GOD",     "RELEASEDATE", "MEST",
                                   "STRVYVOZ",    "NameStrVyvoz", "G32",     "WORK",        "NUMZ",
                                   "DATZ",        "NAIMTD",       "NUMTD",   "DATTD",       "TRDOCCODE",
                                   "TRDOCDATE"}},
    {"gbBody", "Кузов:", {"KUZOV", "KUZOVTYPE", "ZVET", "NameZvet", "LISTCOL", "WIDTH", "HEIGHT", "LENGTH"}},
    {"gbChassis", "Шасси:", {"SHASSI"}},
    {"gbEngine",
     "Двигатель:",
     {"MODDVIG", "NUMDVIG", "POWERLS", "POWERKW", "OBDVIG", "TIPDV", "NameTipDv", "NUMKPER", "NUMMOST",
      "VIDDVIG", "EKOCLASS", "KABINA"}},
    {"gbHybrid",
     "Гибридные автомобили:",
     {"MODDVIG2", "TIPDV2", "NameTipDv2", "POWERLS2", "POWERKW2", "MODDVIG3", "TIPDV3", "NameTipDv3",
      "POWERLS3", "POWERKW3"}},
    {"gbOther", "Прочие данные", {"MAXMASS", "MINMASS", "MAXSPEED"}},
    {"gbBlank", "Номер бланка паспорта или уникальный номер электронного паспорта ТС", {"BlankNo"}},
    {"gbMaker",
     "Организация-изготовитель:",
     {"KODIZGOT", "IZGOTOV", "STRIZG", "NameStrIzg", "IZGSTR", "NameIzgStr", "ADRIZG", "IZGPOST", "IZGSUBD",
      "IZGCITY", "IZGSTREET"}},
    {"gbOwner", "Собственник:", {"NAMESOB", "FAM",     "IMA",       "OTC",     "OKPO",       "INN",
                                 "KPP",     "OGRN",    "SOATO",     "STR",     "ADRESSOB",   "SOBPOST",
                                 "SOBSUBD", "SOBCITY", "SOBSTREET", "COD_DOC", "ABBREV_DUL", "SER_DOC",
                                 "NUM_DOC", "DAT_DOC", "GIVE_DOC"}},
    {"gbApproval", "Одобрение типа ТС/заключение", {"NUMODOB", "DATODOB", "DATODOB1", "DATODOB2", "ORGODOB"}},
    {"gbCustoms",
     "Таможенные отметки",
     {"NUMPTS", "DATPTS", "LNP", "UDVVOZ", "DATUD", "LNPU", "GTD", "TAMOGR", "D_STATE", "D_UNLOAD",
      "LNP_CUST", "TAMSPEC"}},
    {"gbCosts",
     "Стоимость / расходы",
     {"F_STOIM", "KOD_VAL", "D17A", "D17AKV", "D17B", "D17BKV", "D17B1", "D17B1KV", "D17C", "D17CKV", "D17C1",
      "D17C1KV", "G442", "G443"}},
    {"gbAvto",
     "Только для АРМ Автоконтроль (AVTOMOVE.DBF)",
     {"CODT_TO", "DAT_TO", "NUM_DKD", "NUM_DDKD", "NUM_TS", "KOL_NTP", "DEP_TPO", "SUM_DEP", "PRED_DKD",
      "DOC_VL_TS", "DOC_ID_TS", "OCENKA", "DAT_POST", "DOC_NDOST"}},
    {"gbGlonass", "Идентификатор ЭРА-ГЛОНАСС", {"GlonassID"}},
};

// The fields the owner type hides (and clears) or shows.
const char *const s_personFields[] = {"FAM", "IMA", "OTC"};
// These are hidden for a company but, unlike the name fields above, keep their values.
const char *const s_personDocFields[] = {"COD_DOC", "SER_DOC", "NUM_DOC", "DAT_DOC", "GIVE_DOC"};

QString CardCaption(const TField *field)
{
    // The schema's label is "group-caption": the caption is its last part. A
    // dash inside a word ("Кол-во", "док-та": a letter before it, a small
    // letter after it) joins the word and parts nothing.
    const QString label = field ? field->DisplayLabel() : QString();
    // Walks from the last dash leftwards. For "Двигатель-Кол-во" the dash of "Кол-во" stands
    // between a letter and a small letter and is passed over; the one before the capital К parts
    // the label, giving "Кол-во". The dash > 0 test is there because lastIndexOf takes a start of
    // -1 as the last character.
    for (qsizetype dash = label.lastIndexOf(u'-'); dash >= 0;
         dash = dash > 0 ? label.lastIndexOf(u'-', dash - 1) : -1) {
        const bool inWord = dash > 0 && dash + 1 < label.size() && label.at(dash - 1).isLetter() &&
                            label.at(dash + 1).isLower();
        if (!inWord)
            return label.mid(dash + 1).trimmed();
    }
    // No parting dash was found, so the label has no group and serves whole.
    return label;
}

// Goes to the card of (g32, npp) among the cards shown.
void CardsRelocate(TcdsTable *cards, int g32, int npp)
{
    // A g32 of 0 comes from CardInt when no card was current, so the table stays where it opened.
    if (g32 <= 0 || !cards->Active() || cards->IsEmpty())
        return;
    cards->Locate(QStringLiteral("G32;NPP"), QVariantList{g32, npp});
}

// Rebinds the table to the declaration or to the goods item and returns to the card that was
// current. The position is read after posting and before closing, since the new set of rows starts
// at its own first record.
void CardsBind(bool wholeDeclaration)
{
    TcdsTable *cards = CardsTable();
    if (!cards || !dm)
        return;
    if (cards->Active())
        PostIfEditing(cards);
    const int g32 = CardInt(cards, "G32");
    const int npp = CardInt(cards, "NPP");
    // closed while the master changes, so that the rows are read once
    cards->Close();
    if (wholeDeclaration) {
        cards->SetMasterFields(QStringLiteral("ND"));
        cards->SetMasterSource(dm->dsDecl);
    } else {
        cards->SetMasterSource(dm->dsDoblist);
        cards->SetMasterFields(QStringLiteral("ND;G32"));
    }
    cards->Open();
    // Under the goods binding the card can be found only among the cards of its own goods item, so
    // the goods list is moved first and the card is located after it.
    if (g32 > 0 && !wholeDeclaration && dm->Doblist->Active())
        dm->Doblist->Locate(QStringLiteral("G32"), g32);
    CardsRelocate(cards, g32, npp);
}

} // namespace

void ShowAllDeclCards()
{
    CardsBind(true);
}

// For leaving the window: it also removes the calculation handler, before the table is reopened.
// SetTableMode calls CardsBind(false) directly because the open window still needs that handler.
void ShowGoodsCards()
{
    if (TcdsTable *cards = CardsTable())
        cards->OnCalcFields = {};
    CardsBind(false);
}

// The master source alone tells the bindings apart: dsDecl stands for all cards of the
// declaration, dsDoblist for those of one goods item.
bool CardsShowAllDecl()
{
    TcdsTable *cards = CardsTable();
    return cards && dm && cards->MasterSource() == dm->dsDecl;
}

// Makes all cards of the declaration available for the life of the object. A table that is wide
// already is left alone, an open one in the usual goods binding is widened without being closed,
// and any other state goes through the full rebind. m_state records which of these the destructor
// has to undo.
TDeclCardsScope::TDeclCardsScope()
{
    if (CardsShowAllDecl())
        return;
    TcdsTable *cards = CardsTable();
    if (cards && dm && cards->Active() && cards->MasterSource() == dm->dsDoblist &&
        cards->MasterFields() == u"ND;G32") {
        PostIfEditing(cards);
        // the declaration's number first: the goods list has it too
        cards->SetMasterFields(QStringLiteral("ND"));
        cards->SetMasterSource(dm->dsDecl);
        m_state = csWidened;
        return;
    }
    ShowAllDeclCards();
    m_state = csBound;
}

TDeclCardsScope::~TDeclCardsScope()
{
    if (m_state == csBound) {
        RunTransportCommand([] { ShowGoodsCards(); });
        return;
    }
    // The table was wide before this object was made, so it stays wide.
    if (m_state != csWidened)
        return;
    RunTransportCommand([] {
        TcdsTable *cards = CardsTable();
        if (!cards || !dm)
            return;
        // The table was closed in the meantime; there is no current card to keep, and the full
        // rebind opens it again.
        if (!cards->Active()) {
            ShowGoodsCards();
            return;
        }
        // as CardsBind leaves them: the goods item of the current card, and that card
        PostIfEditing(cards);
        const int g32 = CardInt(cards, "G32");
        const int npp = CardInt(cards, "NPP");
        // The reverse of the order used for widening: the source changes while the link is still
        // ND alone, which both masters have, and G32 is added once the goods list is the master.
        cards->SetMasterSource(dm->dsDoblist);
        cards->SetMasterFields(QStringLiteral("ND;G32"));
        if (g32 > 0 && dm->Doblist->Active())
            dm->Doblist->Locate(QStringLiteral("G32"), g32);
        CardsRelocate(cards, g32, npp);
    });
}

// Counts with a query because the table itself may hold just the cards of one goods item. A card
// still being inserted is not in the count; UpdateCardLabel adds it.
int CountDeclCards()
{
    TcdsTable *cards = CardsTable();
    if (!cards)
        return 0;
    const TSchemaSqlNames names(cards);
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(cards);
    q->ConvertQuotes = false;
    // %0 stands for the table's name and the numbers from %1 on for the listed columns, all
    // spelled as the schema has them.
    q->SetSQLText(
        names.Text(QStringLiteral("SELECT COUNT(*) FROM %0 WHERE %1 = :ND"), {QStringLiteral("ND")}));
    q->ParamByName(QStringLiteral("ND"))->SetValue(CardNd());
    q->Open();
    return q->Fields(0)->AsInteger();
}

// --- the window -------------------------------------------------------------------------------

TfmCardTs::TfmCardTs(QWidget *owner, IUnknown *context) : TfmTSDocument(owner, context)
{
    setObjectName(QStringLiteral("fmCardTs"));
    setWindowTitle(DocumentName());
    TcdsTable *cards = CardsTable();
    // buildForm and buildGrid look up the fields of an open table. With a closed one the boolean
    // fields would get plain edit boxes and the labels would stay blank.
    if (cards && !cards->Active())
        cards->Open();
    m_source = new TDataSource(this);
    m_source->SetDataSet(cards);
    if (cards)
        cards->OnCalcFields = [](TDataSet *ds) { CardTsCalcFields(ds); };
    // The order matters: buildForm gives the area the layout that buildGrid adds to, the saved
    // grid layout needs the columns to exist, and SetTableMode below looks up the items that
    // buildCommands registers.
    buildForm();
    buildGrid();
    // the grid's layout as the broker left it (saved when the window hides)
    LoadGridLayout(objectName() + QStringLiteral("grid"), m_grid, glfDocumentWindow);
    buildCommands();
    OnPrint = [this](QObject *) {
        guarded([this] {
            PostChanges();
            DeclWindowServices().PrintReport(QStringLiteral("{6B4A63B4-10BA-4401-97EA-58E3BE728C9B}"),
                                             CardNd());
        });
    };
    OnOutput = [this](QObject *) { guarded([this] { ExportCardsForCustoms(this); }); };
    OnCheck = [this](QObject *sender) { CheckDeclaration(sender); };
    m_source->OnDataChange = [this](TDataSource *, TField *field) {
        // A null field means that the whole record may have changed, so everything derived from it
        // is refreshed. For a single field just the parts that depend on it are.
        if (!field) {
            UpdateCardLabel();
            propulsionChanged();
            showChoices();
            return;
        }
        const QString name = field->FieldName().toUpper();
        if (name == u"VIDDVIG")
            propulsionChanged();
        else if (name == u"P_TS" || name == u"LIC")
            showChoices();
        // Queued, so that the states are updated after the field's own change notification has
        // returned. Having this as context, the call is dropped if the window is destroyed first.
        if (name == u"P_TS")
            QMetaObject::invokeMethod(
                this, [this] { PostUpdateControlStates(); }, Qt::QueuedConnection);
    };
    m_source->OnStateChange = [this](TDataSource *) { UpdateCardLabel(); };
    if (dm) {
        m_goodsSource = new TDataSource(this);
        m_goodsSource->SetDataSet(dm->Doblist);
        m_goodsSource->OnDataChange = [this](TDataSource *, TField *field) {
            if (!field)
                UpdateGoodsLabel();
        };
    }
    AfterConstruction();
    // The table may have been open before OnCalcFields was set, so its rows are read again with
    // the handler in place.
    if (cards)
        cards->Refresh();
    SetTableMode(false);
    UpdateGoodsLabel();
    UpdateCardLabel();
}

TfmCardTs::~TfmCardTs()
{
    // The sources are children of the window and outlive this destructor's body, while their
    // callbacks capture this; they are cut off first.
    m_source->OnDataChange = {};
    m_source->OnStateChange = {};
    if (m_goodsSource)
        m_goodsSource->OnDataChange = {};
    // A handler that is still set means that BeforeHide has not cleared it, so the cleanup is done
    // here: the handler goes and a pending edit is posted.
    if (TcdsTable *cards = CardsTable(); cards && cards->OnCalcFields && !m_hiding) {
        cards->OnCalcFields = {};
        guarded([cards] { PostIfEditing(cards); });
    }
}

QString TfmCardTs::DocumentName()
{
    return QStringLiteral("Карточка учета транспотного средства");
}

int TfmCardTs::GetDocumentType()
{
    return GetCardTsSettingsTypeOf(CardsTable());
}

void TfmCardTs::guarded(const std::function<void()> &work)
{
    RunTransportCommand(work);
}

void TfmCardTs::buildForm()
{
    QWidget *area = ClientPanel() ? ClientPanel() : ClientArea();
    // The cast gives null when the area already has a layout of another kind; outer is then null
    // and the widgets are added through area->layout() instead.
    QVBoxLayout *outer = area->layout() ? qobject_cast<QVBoxLayout *>(area->layout()) : new QVBoxLayout(area);
    auto *head = new QWidget(area);
    auto *headLayout = new QHBoxLayout(head);
    headLayout->setContentsMargins(4, 2, 4, 2);
    m_goodsLabel = new QLabel(head);
    m_goodsLabel->setObjectName(QStringLiteral("lbGoods"));
    m_cardLabel = new QLabel(head);
    m_cardLabel->setObjectName(QStringLiteral("lbCard"));
    headLayout->addWidget(new QLabel(QStringLiteral("Товар:"), head));
    headLayout->addWidget(m_goodsLabel);
    headLayout->addSpacing(20);
    headLayout->addWidget(new QLabel(QStringLiteral("Карточка №:"), head));
    headLayout->addWidget(m_cardLabel);
    headLayout->addStretch(1);
    if (outer)
        outer->addWidget(head);
    else
        area->layout()->addWidget(head);

    m_form = new QScrollArea(area);
    m_form->setObjectName(QStringLiteral("ScrollBox1"));
    m_form->setWidgetResizable(true);
    auto *page = new QWidget(m_form);
    auto *pageLayout = new QVBoxLayout(page);
    m_form->setWidget(page);
    (outer ? static_cast<QLayout *>(outer) : area->layout())->addWidget(m_form);

    TcdsTable *cards = CardsTable();
    const auto choices = [page, pageLayout](const QString &name, const QString &title,
                                            const QList<QPair<QString, QString>> &values,
                                            QButtonGroup *&group) {
        auto *box = new QGroupBox(title, page);
        box->setObjectName(name);
        auto *layout = new QHBoxLayout(box);
        group = new QButtonGroup(box);
        // An exclusive group would not let its checked button be cleared, yet a card with no value
        // must show none checked. The group is therefore open, and showChoices keeps at most one
        // button marked.
        group->setExclusive(false);
        int id = 0;
        for (const auto &[caption, value] : values) {
            auto *button = new QRadioButton(caption, box);
            // The property holds the text that is stored in the field; the button's id serves just
            // to find the button again in the click handler.
            button->setProperty("value", value);
            group->addButton(button, id++);
            layout->addWidget(button);
        }
        layout->addStretch(1);
        pageLayout->addWidget(box);
    };
    choices(QStringLiteral("rgP_TS"), QStringLiteral("Тип карточки (А/Ш/С):"),
            {{QStringLiteral("Автомобиль (А)"), QStringLiteral("А")},
             {QStringLiteral("Шасси           (Ш)"), QStringLiteral("Ш")},
             {QStringLiteral("Самоходное (С)"), QStringLiteral("С")}},
            m_cardType);
    // Takes the group pointer by value, so it has to be called after the group has been created.
    // The click handler writes the button's value into the field of the current card.
    const auto store = [this](QButtonGroup *group, const char *field) {
        connect(group, &QButtonGroup::idClicked, this, [this, group, field](int id) {
            guarded([&] {
                TcdsTable *t = CardsTable();
                if (!t || !t->Active() || t->IsEmpty())
                    return;
                EditIfBrowsing(t);
                UpdateFieldString(t->FieldByName(QLatin1String(field)),
                                  group->button(id)->property("value").toString());
                // In a non-exclusive group a click leaves the other marks standing and unchecks a
                // button that was already checked. The marks are therefore set again from the
                // field, whether or not its value changed.
                showChoices();
            });
        });
    };
    store(m_cardType, "P_TS");
    // Two fields share a row: the label and control of the first take columns 0 and 1, those of
    // the second columns 2 and 3.
    for (const TCardGroup &g : s_cardGroups) {
        auto *box = new QGroupBox(QString::fromUtf8(g.Title), page);
        box->setObjectName(QLatin1String(g.Name));
        auto *grid = new QGridLayout(box);
        int row = 0;
        int column = 0;
        if (QByteArray(g.Name) == "gbOwner") {
            auto *holder = new QWidget(box);
            auto *h = new QHBoxLayout(holder);
            h->setContentsMargins(0, 0, 0, 0);
            m_ownerType = new QButtonGroup(holder);
            m_ownerType->setExclusive(false);
            int id = 0;
            for (const auto &[caption, value] :
                 {std::pair{"Юридическое лицо (Ю)", "Ю"}, std::pair{"Физическое лицо    (Ф)", "Ф"}}) {
                auto *button = new QRadioButton(QString::fromUtf8(caption), holder);
                button->setProperty("value", QString::fromUtf8(value));
                m_ownerType->addButton(button, id++);
                h->addWidget(button);
            }
            grid->addWidget(new QLabel(QStringLiteral("Тип собственника:"), box), row, 0);
            grid->addWidget(holder, row++, 1, 1, 3);
            store(m_ownerType, "LIC");
        }
        for (const char *name : g.Fields) {
            const QString field = QLatin1String(name);
            TField *f = cards && cards->Active() ? cards->FindField(field) : nullptr;
            QWidget *control = nullptr;
            // A boolean field gets a check box that carries its own caption, so no separate label
            // is made for it below.
            if (f && f->DataType() == ftBoolean) {
                auto *c = new TDBCheckBox(box);
                c->setText(field == u"KATEGG" ? QStringLiteral("повышенная проходимость") : CardCaption(f));
                c->SetDataSource(m_source);
                c->SetDataField(field);
                control = c;
            } else {
                auto *c = new TDBEdit(box);
                c->SetDataSource(m_source);
                c->SetDataField(field);
                if (field == u"VIN")
                    InstallVinKeyboard(c);
                control = c;
            }
            // The object name is more than a label: gridPhraseKey returns it in capitals as the
            // phrase key, so VIN has the key CTVIN. Renaming a control would part it from its
            // phrases.
            control->setObjectName(QStringLiteral("ct") + field);
            m_controls.insert(field.toUpper(), control);
            if (!qobject_cast<TDBCheckBox *>(control)) {
                auto *label = new QLabel(CardCaption(f), box);
                // ApplyOwnerType finds the label by this name in order to hide it together with
                // its control.
                label->setObjectName(QStringLiteral("lbl") + field);
                label->setBuddy(control);
                grid->addWidget(label, row, column);
            }
            grid->addWidget(control, row, column + 1);
            // VIDDVIG is the tenth field of its group, so its box stands in column 3 and the name
            // of the chosen kind goes into columns 4 and 5. Setting column to 2 makes the next
            // field start a new row from either half.
            if (field == u"VIDDVIG") {
                m_propulsion = new QLabel(box);
                m_propulsion->setObjectName(QStringLiteral("lbVidDvig"));
                grid->addWidget(m_propulsion, row, column + 2, 1, 2);
                column = 2;
            }
            column = column == 0 ? 2 : 0;
            if (column == 0)
                ++row;
        }
        if (QByteArray(g.Name) == "gbOwner") {
            auto *fill = new QPushButton(QStringLiteral("Заполнить"), box);
            fill->setObjectName(QStringLiteral("btnFillAddress"));
            connect(fill, &QPushButton::clicked, this, [this] {
                guarded([] {
                    // Posting first puts the values just typed into the record before the address
                    // texts are updated.
                    PostIfEditing(CardsTable());
                    BoxEditorServices().UpdateAddressTexts(220);
                });
            });
            // The 21 owner fields leave the last row half filled without advancing row, so row + 1
            // puts the button beneath them.
            grid->addWidget(fill, row + 1, 3);
        }
        pageLayout->addWidget(box);
    }
    pageLayout->addStretch(1);
}

void TfmCardTs::buildGrid()
{
    QWidget *area = ClientPanel() ? ClientPanel() : ClientArea();
    m_grid = new TZRNGrid(area);
    m_grid->setObjectName(QStringLiteral("grCards"));
    m_grid->SetDataSource(m_source);
    m_grid->ClearColumns();
    TcdsTable *cards = CardsTable();
    // These two columns come first and identify the card. NPP is not in s_cardGroups, and G32,
    // which is, gets skipped in the loop so that it does not appear twice.
    m_grid->AddColumn(QStringLiteral("G32"), QStringLiteral("№ товара"), 50);
    m_grid->AddColumn(QStringLiteral("NPP"), QStringLiteral("№ по товару"), 50);
    for (const TCardGroup &g : s_cardGroups)
        for (const char *name : g.Fields) {
            const QString field = QLatin1String(name);
            if (field == u"G32")
                continue;
            const TField *f = cards && cards->Active() ? cards->FindField(field) : nullptr;
            // the grid's titles: group|caption, as the schema's labels give them
            QString title = f ? f->DisplayLabel() : field;
            title.replace(u'-', u'|');
            m_grid->AddColumn(field, title, 90);
        }
    // The grid shares the layout with the form; SetTableMode shows one of them and hides the
    // other.
    area->layout()->addWidget(m_grid);
    connect(m_grid, &QAbstractItemView::doubleClicked, this, [this] {
        TField *field = m_grid->SelectedField();
        guarded([&] { SelectDictValue(m_grid, field); });
    });
}

// Creates an item, routes its click through guarded and registers it under its name, by which Item
// finds it later. Names must be unique across toolbar and menus, since a repeated one would
// replace the earlier entry. The item is returned so that a caller can set its hint or visibility.
TTBItem *TfmCardTs::command(TTBCustomItem *parent, const char *name, const QString &caption,
                            const std::function<void()> &work, const QString &shortCut)
{
    auto *item = new TTBItem(parent, caption);
    item->setObjectName(QLatin1String(name));
    item->OnClick = [this, work](QObject *) { guarded(work); };
    if (!shortCut.isEmpty())
        item->SetShortCut(TextToShortCut(shortCut));
    parent->Add(item);
    m_items.insert(QLatin1String(name), item);
    return item;
}

void TfmCardTs::buildCommands()
{
    TTBCustomItem *tools = ToolbarItems();
    command(tools, "tbAdd", QStringLiteral("Добавить карточку\nдля текущего товара"), [this] {
        AddCard();
    })->SetHint(QStringLiteral("BMP_GREENPLUS"));
    command(tools, "tbPriorGoods", QStringLiteral("Предыдущий товар"), [] {
        // The cards follow the goods list as a detail table, so an edit is posted before the
        // master moves and the rows under it change.
        PostIfEditing(CardsTable());
        dm->Doblist->Prior();
    });
    command(tools, "tbNextGoods", QStringLiteral("Следующий товар"), [] {
        PostIfEditing(CardsTable());
        dm->Doblist->Next();
    });
    command(tools, "tbPriorCard", QStringLiteral("Предыдущая карточка"), [] {
        PostIfEditing(CardsTable());
        CardsTable()->Prior();
    });
    command(tools, "tbNextCard", QStringLiteral("Следующая карточка"), [] {
        PostIfEditing(CardsTable());
        CardsTable()->Next();
    });
    command(tools, "tbDeleteCard", QStringLiteral("Удалить карточку"), [this] { DeleteCard(); });
    command(tools, "tbTable", QStringLiteral("Табличный режим"), [this] { SetTableMode(!m_tableMode); });

    TTBCustomItem *root = MainMenuRootItem();
    root->SetCaption(QStringLiteral("Карточка ТС"));
    command(root, "miTable", QStringLiteral("Табличный режим"), [this] { SetTableMode(!m_tableMode); });
    command(root, "miFillFromAvt", QStringLiteral("Заполнить карточку по оборотной стороне"),
            [this] { FillFromSupplement(); });
    command(root, "miFillFromDop", QStringLiteral("Заполнить по дополнению к ТД"),
            [this] { FillFromSupplement(); });
    command(root, "miFillDecl", QStringLiteral("Заполнить ДТ по карточке"), [this] { FillDeclaration(); });
    command(root, "miFillDop", QStringLiteral("Заполнить дополнение по карточке ТС"),
            [this] { FillDeclaration(); });
    command(
        root, "miLoadXls", QStringLiteral("Загрузка из Excel"), [this] { ImportCardsFromExcel(this); },
        QStringLiteral("Ctrl+L"));
    // An invisible item that exists for its F9 shortcut, next to the Ctrl+L of the item above.
    command(
        root, "miLoadXlsF9", QStringLiteral("Еще один ShortCut Загрузка из Excel"),
        [this] { ImportCardsFromExcel(this); }, QStringLiteral("F9"))
        ->SetVisible(false);
    command(root, "miTsCodes", QStringLiteral("Соответствие характеристик кодам ТН ВЭД"),
            [] { ShowTsCodesDialog(false); });
    command(root, "miDeleteAll", QStringLiteral("Удалить все карточки"), [this] { DeleteAllCards(); });
    command(root, "miContinue", QStringLiteral("Продолжить нумерацию "), [this] {
        ContinueNumbering();
    })->SetVisible(false);

    auto *unload = new TTBSubmenuItem(root, QStringLiteral("Выгрузка"));
    unload->setObjectName(QStringLiteral("miUnload"));
    root->Add(unload);
    command(unload, "miExportList", QStringLiteral("Выгрузка в Excel"), [this] { ExportCardList(); });
    command(unload, "miExportBlank", QStringLiteral("Выгрузка бланка в Excel"),
            [] { ExportPassportBlank(); });
    command(unload, "miExportCards", QStringLiteral("Выгрузка карточки тр. средства"),
            [this] { ExportCardsForCustoms(this); });
    command(unload, "miExportBroker", QStringLiteral("Выгрузка файлов для АРМ Брокер-АВТО"),
            [this] { ExportCardsForBroker(this); });

    auto *print = new TTBSubmenuItem(root, QStringLiteral("Печать"));
    print->setObjectName(QStringLiteral("miPrint"));
    root->Add(print);
    command(print, "miPrintCard", QStringLiteral("Печать карточки ТС"), [this] {
        // The report is given just the declaration's number, so whatever is on the screen has to
        // be posted before it runs.
        PostChanges();
        PostIfEditing(CardsTable());
        DeclWindowServices().PrintReport(QStringLiteral("{6B4A63B4-10BA-4401-97EA-58E3BE728C9B}"), CardNd());
    });
    command(print, "miPrintPts", QStringLiteral("Печать ПТС"), [] {
        PostIfEditing(CardsTable());
        DeclWindowServices().PrintReport(QStringLiteral("{DFBF299E-DEE9-49F9-82C5-C5E6211CBF5D}"), CardNd());
    });
}

// --- modes and labels ---------------------------------------------------------------------------

void TfmCardTs::SetTableMode(bool table)
{
    TcdsTable *cards = CardsTable();
    if (!cards || !cards->Active())
        return;
    PostIfEditing(cards);
    // Read before CardsBind closes the table. With no current card g32 is 0 and the restoring step
    // below is skipped.
    const int g32 = CardInt(cards, "G32");
    const int npp = CardInt(cards, "NPP");
    m_tableMode = table;
    for (const char *name : {"tbTable", "miTable"})
        if (TTBItem *item = Item(QLatin1String(name)))
            item->SetChecked(table);
    // In table mode the cards follow the declaration, so moving the goods list would not change
    // what the grid shows.
    for (const char *name : {"tbPriorGoods", "tbNextGoods"})
        if (TTBItem *item = Item(QLatin1String(name)))
            item->SetEnabled(!table);
    if (TTBItem *del = Item(QStringLiteral("tbDeleteCard")))
        del->SetVisible(table);
    SetCenteringEnabled(!table);
    if (table) {
        // Bound before the grid appears, so that it opens on the cards of the whole declaration.
        CardsBind(true);
        m_form->hide();
        m_grid->show();
        m_grid->SyncToDataSet();
        m_grid->setFocus();
    } else {
        CardsBind(false);
        m_grid->hide();
        updateFormVisibility();
    }
    if (g32 > 0) {
        if (!table)
            dm->Doblist->Locate(QStringLiteral("G32"), g32);
        CardsRelocate(cards, g32, npp);
    }
    // Locating the card has moved the current record since the grid was last synchronised, so its
    // selection is brought into line once more.
    if (table)
        m_grid->SyncToDataSet();
    UpdateGoodsLabel();
    UpdateCardLabel();
}

// With no card for the goods item the boxes would have no record to edit, so the form is hidden
// until there is one. In table mode the form stays hidden whatever the table holds.
void TfmCardTs::updateFormVisibility()
{
    if (m_tableMode)
        return;
    TcdsTable *cards = CardsTable();
    m_form->setVisible(cards && cards->Active() && !cards->IsEmpty());
}

void TfmCardTs::UpdateGoodsLabel()
{
    if (m_importing || m_hiding || !dm || !dm->Doblist->Active() || dm->ChangeLock())
        return;
    // Numbers are padded on the left to three places, so goods item 7 of 12 reads "Товар   7 из
    // 12" and the text keeps its width while moving.
    m_goodsLabel->setText(QStringLiteral("Товар %1 из %2")
                              .arg(CardText(dm->Doblist, "G32").left(3), 3)
                              .arg(QString::number(dm->Doblist->RecordCount()).left(3), 3));
    // Another goods item may have no cards, or be the first to have some, so the form's visibility
    // is checked along with the label.
    updateFormVisibility();
}

// Each full call runs a counting query, and record changes trigger it. The flags at the top hold
// it back while a command moves through records whose numbers are not final.
void TfmCardTs::UpdateCardLabel()
{
    TcdsTable *cards = CardsTable();
    if (m_importing || m_hiding || m_adding || !cards || !cards->Active())
        return;
    int count = CountDeclCards();
    // The new card is not in the database yet and the query misses it: with five stored cards the
    // label says 6 during an insert.
    if (cards->State() == dsInsert)
        ++count;
    m_cardLabel->setText(QStringLiteral("Карточка № %1 из %2")
                             .arg(CardText(cards, "NPP").left(3), -3)
                             .arg(QString::number(count).left(3), -3));
}

// Sets the marks from the record; a value that matches no button leaves its whole group unchecked.
// setChecked does not emit idClicked, so nothing is written back to the field from here.
void TfmCardTs::showChoices()
{
    TcdsTable *cards = CardsTable();
    const QString type = CardText(cards, "P_TS");
    for (QAbstractButton *b : m_cardType->buttons())
        b->setChecked(b->property("value").toString() == type);
    const QString owner = CardText(cards, "LIC");
    for (QAbstractButton *b : m_ownerType->buttons())
        b->setChecked(b->property("value").toString() == owner);
    ApplyOwnerType();
}

// For Ю the person's name and document fields are hidden and the name fields cleared; for Ф the
// company name is hidden and cleared. With any other value, a blank one included, all fields are
// shown and nothing is cleared.
void TfmCardTs::ApplyOwnerType()
{
    TcdsTable *cards = CardsTable();
    const QString owner = CardText(cards, "LIC");
    const bool company = owner == u"Ю";
    const bool person = owner == u"Ф";
    const auto show = [this](const char *field, bool on) {
        if (QWidget *c = Control(QLatin1String(field))) {
            c->setVisible(on);
            if (QWidget *label =
                    c->parentWidget()->findChild<QLabel *>(QStringLiteral("lbl") + QLatin1String(field)))
                label->setVisible(on);
        }
    };
    const auto clear = [cards](const char *field) {
        // A field that is already null is passed over, so showing a card whose fields agree with
        // its owner type does not put the table into edit state.
        if (TField *f = cards ? cards->FindField(QLatin1String(field)) : nullptr; f && !f->IsNull()) {
            EditIfBrowsing(cards);
            f->Clear();
        }
    };
    for (const char *f : s_personFields) {
        show(f, !company);
        if (company)
            clear(f);
    }
    for (const char *f : s_personDocFields)
        show(f, !company);
    show("NAMESOB", !person);
    if (person)
        clear("NAMESOB");
}

// Shows the reference name of the VIDDVIG code beside its box. An empty code skips the lookup, and
// a code that is not found leaves the text blank.
void TfmCardTs::propulsionChanged()
{
    if (!m_propulsion)
        return;
    const QString code = CardText(CardsTable(), "VIDDVIG");
    const TRefValue v =
        code.isEmpty() ? TRefValue() : RefLookup(QStringLiteral("VIDDVIG"), QStringLiteral("CODE"), code);
    m_propulsion->setText(v.found() ? v.text("NAME") : QString());
}

void TfmCardTs::RefreshAfterChange()
{
    UpdateGoodsLabel();
    UpdateCardLabel();
    showChoices();
    PostUpdateControlStates();
}

// --- commands -----------------------------------------------------------------------------------

void TfmCardTs::AddCard()
{
    TcdsTable *cards = CardsTable();
    // Keeps UpdateCardLabel quiet during the steps below, which append, post and edit the record
    // several times. The scope guard lifts the flag if one of them throws.
    m_adding = true;
    const auto done = qScopeGuard([this] { m_adding = false; });
    PostIfEditing(cards);
    // The goods item comes from the current card, else from the goods list, and is at least 1 when
    // neither has a number.
    const int g32 =
        CardInt(cards, "G32") > 0 ? CardInt(cards, "G32") : std::max(1, CardInt(dm->Doblist, "G32"));
    const TSchemaSqlNames names(cards);
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(cards);
    q->ConvertQuotes = false;
    // Cards are numbered within one goods item, so the maximum is taken by ND and G32. Numbers 1,
    // 2 and 5 give 6 for the new card; no cards give a null maximum and hence 1.
    q->SetSQLText(names.Text(QStringLiteral("SELECT MAX(%1) FROM %0 WHERE %2 = :ND AND %3 = :G32"),
                             {QStringLiteral("NPP"), QStringLiteral("ND"), QStringLiteral("G32")}));
    q->ParamByName(QStringLiteral("ND"))->SetValue(CardNd());
    q->ParamByName(QStringLiteral("G32"))->SetValue(g32);
    q->Open();
    const int highest = q->Fields(0)->IsNull() ? 0 : q->Fields(0)->AsInteger();
    if (!cards->IsEmpty() && AskYesNo(QStringLiteral("Скопировать текущую карточку"))) {
        AppendRecordCopy(cards, true, cards);
    } else {
        cards->Append();
        // A provisional number for the first post; the final one, highest + 1, replaces it below
        // for blank and copied cards alike.
        cards->FieldByName(QStringLiteral("NPP"))->SetAsInteger(cards->RecordCount() + 1);
        cards->Post();
        ApplyFieldDefaults(GetCardTsSettingsTypeOf(cards), {cards}, false, false);
        EditIfBrowsing(cards);
        FillCardTsFromDecl(cards);
    }
    EditIfBrowsing(cards);
    cards->FieldByName(QStringLiteral("NPP"))->SetAsInteger(highest + 1);
    cards->Post();
    // Lifted here as well as by the guard, because UpdateCardLabel two lines down would otherwise
    // return at once.
    m_adding = false;
    updateFormVisibility();
    UpdateCardLabel();
    showChoices();
}

void TfmCardTs::DeleteCard()
{
    TcdsTable *cards = CardsTable();
    if (!cards->Active() || cards->IsEmpty() || !AskYesNo(QStringLiteral("Удалить текущую карточку?")))
        return;
    if (IsEditState(cards->State()))
        cards->Cancel();
    cards->Delete();
    // Counted over the whole declaration: the window stays open while another goods item still has
    // cards, even if the current one has none left.
    const int count = CountDeclCards();
    m_cardLabel->setText(QStringLiteral("Карточка № %1 из %2")
                             .arg(QString::number(count).left(3), 3)
                             .arg(QString::number(count).left(3), 3));
    if (count == 0) {
        ClearUtilFeeRecords(true);
        close();
    }
}

void TfmCardTs::DeleteAllCards()
{
    if (!AskYesNo(QStringLiteral("Удалить все данные по карточкам ТС")))
        return;
    TcdsTable *cards = CardsTable();
    if (IsEditState(cards->State()))
        cards->Cancel();
    const TSchemaSqlNames names(cards);
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(cards);
    q->ConvertQuotes = false;
    // Deleting by SQL also removes the cards of other goods items, which the table does not hold
    // while it is bound to one item.
    q->SetSQLText(names.Text(QStringLiteral("DELETE FROM %0 WHERE %1 = :ND"), {QStringLiteral("ND")}));
    q->ParamByName(QStringLiteral("ND"))->SetValue(CardNd());
    q->ExecSQL();
    // The statement bypassed the loaded rows, so the table is read again before the window closes.
    cards->Refresh();
    ClearUtilFeeRecords(false);
    close();
}

void TfmCardTs::FillFromSupplement()
{
    // When nothing was loaded the card on the screen stays as it is and no message appears here.
    if (dd->LoadCardTsFromAvt(CardNd(), true)) {
        CardsTable()->Refresh();
        updateFormVisibility();
        UpdateCardLabel();
        ShowInfoMsg(QStringLiteral("Карточка заполнена."));
    }
}

void TfmCardTs::FillDeclaration()
{
    PostIfEditing(CardsTable());
    TfmMain *main = MainForm();
    if (main)
        main->FreezeView();
    // Remembered now because SetTableMode(false) below resets m_tableMode.
    const bool table = m_tableMode;
    // Runs on success and on an exception alike, so the main window does not stay frozen.
    // SetTableMode can throw, and an exception leaving a scope guard's destructor would end the
    // program, hence the catch inside.
    const auto restore = qScopeGuard([this, main, table] {
        try {
            if (table)
                SetTableMode(true);
        } catch (const std::exception &e) {
            ShowErrorMsg(QString::fromUtf8(e.what()));
        }
        if (main)
            main->UnfreezeView();
    });
    // The declaration is filled with the cards bound to the goods list, as in the form; the guard
    // brings the table mode back afterwards.
    if (table)
        SetTableMode(false);
    dd->FillDeclFromCards(QStringLiteral("-1"));
}

// Copies all cards of the declaration into an in-memory data set, adds names for the codes and
// exports that through the grid. It reads with its own query, so the current card does not move
// and the goods binding does not limit the list.
void TfmCardTs::ExportCardList()
{
    TcdsTable *cards = CardsTable();
    PostIfEditing(cards);
    const TSchemaSqlNames names(cards);
    std::unique_ptr<TcdsQuery> all = TcdsQuery::CreateFromTable(cards);
    all->ConvertQuotes = false;
    all->SetSQLText(names.Text(QStringLiteral("SELECT * FROM %0 WHERE %1 = :ND ORDER BY %2, %3"),
                               {QStringLiteral("ND"), QStringLiteral("G32"), QStringLiteral("NPP")}));
    all->ParamByName(QStringLiteral("ND"))->SetValue(CardNd());
    all->Open();
    TClientDataSet list;
    for (int i = 0; i < cards->FieldCount(); ++i) {
        const TField *f = cards->Fields(i);
        // A counter column becomes a plain integer, so that the number read from the card can be
        // written into the list as it is.
        list.FieldDefs().Add(f->FieldName(), f->DataType() == ftAutoInc ? ftInteger : f->DataType(),
                             f->Size());
    }
    const struct
    {
        const char *name;
        int size;
    } names2[] = {{"NameTipDv", 32},  {"NameKategTs", 32}, {"NameZvet", 64},
                  {"NameStrIzg", 64}, {"NameIzgStr", 64},  {"NameStrVyvoz", 64}};
    // The card table may already carry some of these names among its fields; just the absent ones
    // are added, so that no definition is doubled. After this the FieldByName calls in set find
    // all six.
    for (const auto &n : names2)
        if (list.FieldDefs().IndexOf(QLatin1String(n.name)) < 0)
            list.FieldDefs().Add(QLatin1String(n.name), ftString, n.size);
    list.CreateDataSet();
    const auto set = [&list](const char *name, const QString &text) {
        list.FieldByName(QLatin1String(name))->SetAsString(text);
    };
    for (all->First(); !all->Eof(); all->Next()) {
        list.Append();
        // Columns unknown to the list are skipped, and null values are left unset so that they
        // stay null in the export.
        for (int i = 0; i < all->FieldCount(); ++i)
            if (TField *to = list.FindField(all->Fields(i)->FieldName()); to && !all->Fields(i)->IsNull())
                to->SetAsVariant(all->Fields(i)->AsVariant());
        // Turns a code of the current row into its reference name; an empty or unknown code gives
        // an empty cell.
        const auto name = [&](const char *table, const char *code) {
            const QString value = CardText(all.get(), code);
            const TRefValue v = value.isEmpty()
                                    ? TRefValue()
                                    : RefLookup(QLatin1String(table), QStringLiteral("CODE"), value);
            return v.found() ? v.text("NAME") : QString();
        };
        set("NameTipDv", name("TipDv", "TIPDV"));
        set("NameKategTs", name("TSKat", "KATEGTS"));
        set("NameZvet", name("Zvet", "ZVET"));
        set("NameStrIzg",
            GetCountryField(CardText(all.get(), "STRIZG"), QStringLiteral("KRNAIM"), QString()));
        set("NameIzgStr",
            GetCountryField(CardText(all.get(), "IZGSTR"), QStringLiteral("KRNAIM"), QString()));
        set("NameStrVyvoz",
            GetCountryField(CardText(all.get(), "STRVYVOZ"), QStringLiteral("KRNAIM"), QString()));
        list.Post();
    }
    ExportDataSetToExcel(&list, m_grid, QStringLiteral("Карточки ТС"));
}

void TfmCardTs::ContinueNumbering()
{
    if (TField *field = m_grid->SelectedField())
        NumberDown(field);
}

// --- the field menu -----------------------------------------------------------------------------

void TfmCardTs::UpdateContextMenu(QMenu *popup, QWidget *control, TField *field)
{
    TfmTSDocument::UpdateContextMenu(popup, control, field);
    if (!popup)
        return;
    // Comes after the base class has updated the menu, so this setting is the one that stands.
    if (QMenu *copy = popup->findChild<QMenu *>(QStringLiteral("MDICopyItems")))
        copy->menuAction()->setEnabled(true);
    // The action is added once, on the first call with a menu, and from then on just shown, hidden
    // or enabled.
    if (!m_continue) {
        m_continue = popup->addAction(QStringLiteral("Продолжить нумерацию "));
        m_continue->setObjectName(QStringLiteral("miContinueNumbering"));
        connect(m_continue, &QAction::triggered, this, [this] { guarded([this] { ContinueNumbering(); }); });
    }
    const TField *current = m_tableMode ? m_grid->SelectedField() : nullptr;
    const QString name = current ? current->FieldName().toUpper() : QString();
    // Numbering runs down a column, so it is offered in the grid alone and for the two number
    // columns NUMCARD and NUMPTS.
    const bool numbered = m_tableMode && control == m_grid && (name == u"NUMCARD" || name == u"NUMPTS");
    m_continue->setVisible(numbered);
    TcdsTable *cards = CardsTable();
    // The selected cell supplies the starting value, so an empty one leaves the command visible
    // but disabled.
    m_continue->setEnabled(numbered && cards && !cards->IsEmpty() && current && !current->IsNull() &&
                           !current->AsString().isEmpty());
}

// Writes the field's value into other cards with UPDATE statements. A null keys covers the whole
// declaration in one statement; otherwise each goods number listed gets its own, and an empty list
// changes nothing.
void TfmCardTs::CopyValueToGoods(QWidget *, TDataSet *, QStringList *keys, TField *, TField *field)
{
    TcdsTable *cards = CardsTable();
    if (!field || !cards)
        return;
    PostIfEditing(cards);
    // the column is one of the table's own, named as the schema spells it
    const TSchemaSqlNames names(cards);
    // A column name cannot be a query parameter, so it goes into the text in the schema's
    // spelling, while the values are passed as parameters.
    const QString column = names.Column(field->FieldName());
    const QString value = field->IsNull() ? QString() : field->AsString();
    const int g32 = CardInt(cards, "G32");
    const int npp = CardInt(cards, "NPP");
    const auto run = [&](const QString *item) {
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(cards);
        q->ConvertQuotes = false;
        q->SetSQLText(item ? QStringLiteral("UPDATE %1 SET %2 = :Value WHERE %3 = :ND AND %4 = :G32")
                                 .arg(names.Table(), column, names.Column(QStringLiteral("ND")),
                                      names.Column(QStringLiteral("G32")))
                           : QStringLiteral("UPDATE %1 SET %2 = :Value WHERE %3 = :ND")
                                 .arg(names.Table(), column, names.Column(QStringLiteral("ND"))));
        q->ParamByName(QStringLiteral("Value"))->SetValue(value);
        q->ParamByName(QStringLiteral("ND"))->SetValue(CardNd());
        if (item)
            q->ParamByName(QStringLiteral("G32"))->SetValue(item->toInt());
        q->ExecSQL();
    };
    if (keys)
        for (const QString &item : *keys)
            run(&item);
    else
        run(nullptr);
    // The updates went past the loaded rows, so these are read again and the card that was current
    // is found by its two numbers.
    cards->Refresh();
    CardsRelocate(cards, g32, npp);
}

// Gives a grid cell the key and hint of the form's box for the same field, so both views share
// their phrases. A field without a box gives an empty key.
QString TfmCardTs::gridPhraseKey(TField *field, QString *hint) const
{
    QWidget *control = field ? Control(field->FieldName()) : nullptr;
    if (hint)
        *hint = control ? control->toolTip() : QString();
    return control ? control->objectName().toUpper() : QString();
}

void TfmCardTs::SelectPhrase(QWidget *control, TField *field)
{
    // NAMEMRKCAR has its own dictionary below. For other fields a grid cell is replaced by the
    // form's box of that field, since phrases are kept under the box.
    if (!field || field->FieldName().toUpper() != u"NAMEMRKCAR") {
        if (control == m_grid && field) {
            // the phrases of the form's box of that field
            if (QWidget *box = Control(field->FieldName())) {
                TfmTSDocument::SelectPhrase(box, field);
                return;
            }
        }
        TfmTSDocument::SelectPhrase(control, field);
        return;
    }
    if (ValueChoicePickers().ShowPhrases(QStringLiteral("Оригинал"),
                                         DeclAvtFieldKey(QStringLiteral("NAMEMRKCAR")),
                                         {QStringLiteral("F1")}, {QStringLiteral("Фраза")}) != 1)
        return;
    // The table is put into edit state after a phrase has been chosen, so closing the list without
    // a choice leaves the card untouched.
    EditIfBrowsing(field->DataSet());
    SetFieldText(field, LastChosenPhrase().Text(1));
}

void TfmCardTs::AppendToPhrases(QWidget *control, TField *field)
{
    const QString name = field ? field->FieldName().toUpper() : QString();
    TcdsTable *cards = CardsTable();
    if (name == u"NUMODOB" || name == u"DATODOB" || name == u"ORGODOB" || name == u"DATODOB2") {
        // the layout the dictionary choice of the approval reads back
        const ComPtr<IZRNPhraseDictionary> phrases = CreatePhraseDictionaryService();
        if (!phrases)
            return;
        const auto values = MakeCom<TZRNStringList>();
        values->SetValue(QStringLiteral("F1"), CardText(cards, "NUMODOB"));
        values->SetValue(QStringLiteral("F2"), CardText(cards, "ORGODOB"));
        for (int i = 3; i <= 8; ++i)
            values->SetValue(QStringLiteral("F%1").arg(i), QString());
        // The date order differs from the field names: D2 takes DATODOB2 and D3 takes DATODOB1. An
        // empty date is passed as an empty string.
        for (const auto &[key, from] :
             {std::pair{"D1", "DATODOB"}, std::pair{"D2", "DATODOB2"}, std::pair{"D3", "DATODOB1"}}) {
            const TField *d = cards->FindField(QLatin1String(from));
            values->SetValue(QLatin1String(key),
                             d && !d->IsNull()
                                 ? DateTimeToQDate(d->AsDateTime()).toString(QStringLiteral("dd.MM.yyyy"))
                                 : QString());
        }
        phrases->ShowWithValues(QStringLiteral("ctNUMODOB"), values.get());
        return;
    }
    if (name == u"NAMEMRKCAR") {
        // Uses the same key as SelectPhrase, so what is added here turns up in the list offered
        // there.
        TfmTransportDoc::OfferPhrase(DeclAvtFieldKey(QStringLiteral("NAMEMRKCAR")),
                                     {CardText(cards, "NAMEMRKCAR")});
        return;
    }
    if (control == m_grid && field)
        if (QWidget *box = Control(field->FieldName())) {
            TfmTSDocument::AppendToPhrases(box, field);
            return;
        }
    TfmTSDocument::AppendToPhrases(control, field);
}

void TfmCardTs::BeforeHide()
{
    TfmTSDocument::BeforeHide();
    TcdsTable *cards = CardsTable();
    if (!cards)
        return;
    // Posted while the table still has its present binding; ShowGoodsCards closes and reopens it
    // below.
    PostIfEditing(cards);
    SaveGridLayout(objectName() + QStringLiteral("grid"), m_grid);
    // Rebinding sets off the data change callbacks, and this flag keeps both labels from being
    // recomputed for a window that is going away.
    m_hiding = true;
    const auto done = qScopeGuard([this] { m_hiding = false; });
    cards->OnCalcFields = {};
    // Set directly instead of through SetTableMode, which would also show the form; ShowGoodsCards
    // does the rebinding that is still needed.
    m_tableMode = false;
    ShowGoodsCards();
}

void InstallVehicleCardWindow()
{
    // Registers a factory under the class name, so the window can be created by name without its
    // caller knowing the type. The integer argument is not used.
    RegisterWindowClass(QStringLiteral("TfmCardTs"), [](int) {
        ComPtr<TfmCardTs> window(new TfmCardTs(nullptr, nullptr));
        return ComPtr<IZRNWindow>(static_cast<IZRNWindow *>(window.get()));
    });
}
