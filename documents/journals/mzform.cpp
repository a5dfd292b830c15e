// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/journals/mzform.h"

#include "data/client/cdstable.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/phrases.h"
#include "declaration/editors/frase.h"
#include "declaration/pickers/dictgroups.h"
#include "services/config/zrn_stringsadapter.h"
#include "services/python/scripthostintf.h"
#include "data/intf/dbtools.h"
#include "declaration/main/windowclasses.h"
#include "documents/journals/dm_deliverylogs.h"
#include "documents/journals/journalbulk.h"
#include "documents/journals/journalexchange.h"
#include "calc/contracts/fmkontrakt.h"
#include "data/intf/zrn_record.h"
#include "exchange/excel/excelimport.h"
#include "exchange/unload/unloadlayouts.h"
#include "platform/db/clientdataset.h"
#include "framework/core/data3ini.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/gridlayout.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/tbitem.h"
#include "platform/db/datasource.h"
#include "platform/db/dbtypes.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"
#include "printing/reports/deliverylogreport.h"

#include <QtCore/QPointer>
#include <QtCore/QScopeGuard>
#include <QtCore/QSet>
#include <QtGui/QCloseEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <utility>
#include <vector>

namespace {

// One guard of the check-box handler for every journal window.
bool s_mzCheckBoxGuard = false;

// The text has to equal the section title in the window layout exactly: buildArea compares each
// item's section with it to choose between the red customs frame and the green one. It is built at
// the first call and then shared.
const QString &MzCustomsSection()
{
    static const QString s_section = QStringLiteral("Сведения, заполняемые таможней");
    return s_section;
}

// Raises the data module's SuppressEvents for a scope and lowers it on every path.
class TMzSuppress
{
public:
    // The earlier value is remembered, not assumed to be false, so scopes can nest: an inner scope
    // that found true puts true back and the outer one stays in force. Without the data module
    // there is nothing to raise.
    TMzSuppress() : m_old(dmDeliveryLogs && dmDeliveryLogs->SuppressEvents)
    {
        if (dmDeliveryLogs)
            dmDeliveryLogs->SuppressEvents = true;
    }
    ~TMzSuppress()
    {
        if (dmDeliveryLogs)
            dmDeliveryLogs->SuppressEvents = m_old;
    }
    // A copy would restore the old value when it dies, possibly while the first scope is still
    // running, so copying is ruled out.
    TMzSuppress(const TMzSuppress &) = delete;
    TMzSuppress &operator=(const TMzSuppress &) = delete;

private:
    bool m_old;
};

// Makes one bordered frame with an empty form layout inside. The style selects the frame by its
// object name, so the border does not spread to frames inside it. The layout must stay a
// QFormLayout, because buildArea casts the frame's layout to that type to add rows.
QWidget *MzShape(QWidget *parent, const QString &name, bool customs)
{
    auto *shape = new QFrame(parent);
    shape->setObjectName(name);
    shape->setStyleSheet(
        customs ? QStringLiteral("QFrame#%1 { border: 2px solid red; background: qlineargradient("
                                 "spread:repeat, x1:0, y1:0, x2:0.02, y2:0.02, stop:0 #ffffff, "
                                 "stop:0.5 #ffffff, stop:0.51 #c8e6c8, stop:1 #c8e6c8); }")
                      .arg(name)
                : QStringLiteral("QFrame#%1 { border: 2px solid green; }").arg(name));
    auto *form = new QFormLayout(shape);
    form->setLabelAlignment(Qt::AlignRight);
    return shape;
}

} // namespace

// The functions through which the journal window reaches other subsystems. The set is filled with
// the defaults at the first call and returned by reference, so a caller may replace a single
// entry, and the replacement then serves each window that asks afterwards.
TMagazHooks &MagazHooks()
{
    static TMagazHooks s_hooks = [] {
        TMagazHooks h;
        // the current entry into the journal's DBF file set, asked and told as the list does
        h.UnloadEntry = [](QObject *sender, TcdsTable *master, TcdsTable *goods) {
            QString folder;
            try {
                UnloadJournalRecords(sender, master, goods, folder, false, {});
            } catch (const std::exception &e) {
                ShowErrorMsg(QString::fromUtf8(e.what()));
            }
        };
        // The export fills contract 1 and calculates it first, so the window opened on number 1
        // finds the finished rows.
        h.ExportToContract = [](TcdsTable *master, TcdsTable *goods, int type) {
            MagazExportToContract(master, goods, type);
            ShowContractWindow(1);
        };
        h.LoadFromExcel = [](const QString &kind, IZRNDataRecord *target, IZRNXLSCustomize *customize) {
            return LoadFromExcel(kind, target, customize, 0);
        };
        // the remark of the file's field in the unload settings; "???" when it has none
        h.FieldRemark = [](const QString &file, const QString &field) {
            EnsureShippedUnloadLayouts();
            TcdsTable *settings = dd ? dd->UnloCFG : nullptr;
            if (!settings)
                return QStringLiteral("???");
            if (!settings->Active())
                settings->Open();
            return settings->LookupValue(QStringLiteral("REMARK"), QStringLiteral("FILENAME;OUTFIELD"),
                                         {file, field}, QStringLiteral("???"));
        };
        // the currency's short name KRNAIM; its code when the classifier has none
        h.CurrencyShortName = [](const QString &code) {
            const TRefValue currency =
                RefLookup(QStringLiteral("Valname"), QStringLiteral("KOD"), code.trimmed());
            const QString name = currency.found() ? currency.text("KRNAIM") : QString();
            return name.isEmpty() ? code : name;
        };
        return h;
    }();
    return s_hooks;
}

// Maps the document type to the contract type that MagazExportToContract stores in the header. The
// value also decides the origin of the goods: for 1 the country comes from the entry's G17C, for 0
// and 2 from KODS_PT of each item. So 3008 gives 1, 3002 gives 0 and a type not listed gives 2.
int MagazContractType(int documentType)
{
    switch (documentType) {
    case 3001:
    case 3002:
    case 3003:
    case 3005:
        return 0;
    case 3008:
    case 3004:
        return 1;
    default:
        return 2;
    }
}

// Splits a carnet number on spaces and hyphens and returns the letters first, then the number. A
// word of digits alone becomes the number, a word with neither only digits nor any Latin letter
// becomes the letters, and a later word of the same sort replaces an earlier one. "АБ 12345678"
// gives "АБ" and "12345678". Both parts start as the whole trimmed text, which remains when no
// word replaces it.
QPair<QString, QString> SplitCarnetNumber(const QString &text)
{
    QString letters = text.trimmed().toUpper();
    QString number = text.trimmed();
    static const QRegularExpression s_words(QStringLiteral("[ \\-]"));
    for (const QString &raw : text.split(s_words)) {
        const QString word = raw.trimmed();
        // Two separators in a row give an empty word. It has to be skipped because digits starts
        // as true and the character loop would not run, so the empty word would pass for a number
        // and wipe the one already found.
        if (word.isEmpty())
            continue;
        bool digits = true, latin = false;
        for (const QChar c : word) {
            digits = digits && c >= u'0' && c <= u'9';
            latin = latin || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
        }
        if (digits)
            number = word;
        else if (!latin)
            letters = word;
    }
    return {letters, number};
}

// Typing into either carnet field fills both of them from the same text. Empty text or another
// field name gives E_FAIL with nothing written, and 0 means the text was taken over. The field
// name is compared in upper case only, and a table that lacks one of the two fields still gets the
// other.
int MagazSetCarnetField(TDataSet *target, const QString &field, const QString &text)
{
    if (text.isEmpty() || (field != u"N_MDP" && field != u"MDPLETTERS"))
        return static_cast<int>(E_FAIL);
    const auto [letters, number] = SplitCarnetNumber(text);
    if (TField *f = target->FindField(QStringLiteral("N_MDP")))
        f->SetAsString(number);
    if (TField *f = target->FindField(QStringLiteral("MDPLETTERS")))
        f->SetAsString(letters);
    return 0;
}

// Only the window properties and the two data sources are made here. The controls wait for
// Construct, because they depend on the journal that SetJournal names.
TFormMagaz::TFormMagaz(QWidget *owner, IUnknown *context) : TMDIChildForm(owner, context)
{
    setWindowTitle(QStringLiteral("Журнал"));
    setProperty("HelpContext", 4050);
    setProperty("HelpFile", QStringLiteral("Gtd.hlp"));
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    MasterDataSource = new TDataSource(this);
    MasterDataSource->setObjectName(QStringLiteral("MasterDataSource"));
    DetailDataSource = new TDataSource(this);
    DetailDataSource->setObjectName(QStringLiteral("DetailDataSource"));
}

namespace {

// The carrier "DOV" and vehicle "TRANS" dictionary groups of a journal's
// fields ("DOV_1", "TRANS_1"), registered for each master table under its
// own name so that the groups of another journal or document never join
// them and a later master of the journal replaces the earlier one. The
// fields marked 1 are filled with their group but keep their own picker.
void RegisterCarrierGroups(TcdsTable *master)
{
    // The pointers are guarded, so an entry turns null when its table is destroyed. Without that,
    // a new table created at the same address would be taken for a registered one and its fields
    // would never be joined to the groups.
    static QList<QPointer<TcdsTable>> s_registered;
    if (!master || s_registered.contains(master))
        return;
    s_registered.removeAll(nullptr);
    s_registered << master;
    struct TGroupField
    {
        const char *Group, *Field, *Key;
        bool Own;
    };
    static const TGroupField s_fields[] = {
        {"DOV", "INN_DRIVER", "INN", false},
        {"DOV", "DRIVEROGRN", "OGRN", false},
        {"DOV", "G501", "NAIM", false},
        {"DOV", "G502", "ADRES", false},
        {"DOV", "CNTRYDRIVE", "COUNTRYCOD", true},
        {"DOV", "DRIVER_FIO", "FIO", false},
        {"DOV", "DRIVERPASS", "Pasport", false},
        {"DOV", "DRIVERTYPE", "TYP", false},
        {"DOV", "FAGENTNAME", "FAGENTNAME", false},
        {"DOV", "FAGENTADDR", "FAGENTADDR", false},
        {"DOV", "HOLDERIDN", "HOLDERIDN", false},
        {"TRANS", "N_TR", "F1", false},
        {"TRANS", "N_TRAILER", "F2", false},
        {"TRANS", "N_TRAILER2", "F3", false},
        {"TRANS", "G26", "F4", true},
        {"TRANS", "TC_COUNTRY", "F5", true},
        {"TRANS", "VIN", "F6", false},
    };
    // The table name is the suffix that keeps journals apart: for TIR_EK the group of the carrier
    // becomes "DOV_1_TIR_EK". Fields that this journal's table does not have are skipped in the
    // loop below.
    const QString journal = u'_' + master->TableName.toUpper();
    for (const TGroupField &g : s_fields)
        if (TField *f = master->FindField(QLatin1String(g.Field)))
            RegisterDocField(MakeIndexedName(QLatin1String(g.Group), 1) + journal, QLatin1String(g.Key), f,
                             QChar(g.Own ? u'1' : u'0'));
}

} // namespace

// Covers a window destroyed without a close event. After a normal close savePanel returns at once,
// since m_saved is already set.
TFormMagaz::~TFormMagaz()
{
    savePanel();
}

// Must run before Construct: the form name selects the layout and, as the object name, the
// settings section, while the table and document type steer the totals, defaults and phrase lists.
void TFormMagaz::SetJournal(const QString &formName, TcdsTable *master, TcdsTable *goods, int documentType,
                            const QString &caption, int helpContext)
{
    m_formName = formName;
    setObjectName(formName);
    m_master = master;
    m_goods = goods;
    m_documentType = documentType;
    setWindowTitle(caption);
    setProperty("HelpContext", helpContext);
}

// Upper case, because the journal-specific branches compare it with upper-case literals. Without a
// master table it is empty, so none of those branches is taken.
QString TFormMagaz::TableName() const
{
    return m_master ? m_master->TableName.toUpper() : QString();
}

// Builds the window for the journal given to SetJournal. The order matters: controls first, then
// the data sets, and only then the change handlers, so that binding the tables does not set off
// recounts in a half-built window. The saved panel size, the maximum-weight flags and the first
// totals follow, since they need live fields.
void TFormMagaz::Construct()
{
    if (dmDeliveryLogs) {
        // the window never outlives the journals it shows
        connect(dmDeliveryLogs, &QObject::destroyed, this, [this] {
            // The flag pointers point at fields of the tables that are going away, so they are
            // dropped before the window closes. Setting m_saved makes savePanel return early, so
            // nothing is posted to a dying table on the way out.
            m_maxWeightField = nullptr;
            m_maxWeightFields.clear();
            m_master = nullptr;
            m_goods = nullptr;
            m_saved = true;
            close();
        });
    }
    buildForm();
    BindDataSets();
    m_busy = false;
    MasterDataSource->OnDataChange = [this](TDataSource *, TField *field) {
        guarded([this, field] { MasterDataSourceDataChange(field); });
    };
    DetailDataSource->OnDataChange = [this](TDataSource *, TField *field) {
        guarded([this, field] { DetailDataSourceDataChange(field); });
    };
    DetailDataSource->OnStateChange = [this](TDataSource *) { DetailDataSourceStateChange(); };
    {
        TData3Ini ini;
        // The saved height may exceed the limit of the panel, so it is capped before use.
        const int height =
            std::min(ini.ReadInt(objectName(), QStringLiteral("DetailPanel"), DetailPanelDesignHeight),
                     DetailPanelMaxHeight);
        DetailPanel->resize(DetailPanel->width(), height);
        // The upper part gets what is left of 600 but at least 300: a detail height of 250 gives
        // 350 and 250, while 350 would give 300 and 350. The splitter then scales the two numbers
        // to its real height.
        MasterDetailSplitter->setSizes({std::max(300, 600 - height), height});
    }
    LoadGridLayout(objectName(), DetailGrid, 23);
    OnPrint = [this](QObject *) { PrintEntry(); };
    OnOutput = [this](QObject *sender) { OutputEntry(sender); };
    if (m_goods)
        m_goods->SetTag(0);

    // maximum-weight flags: one per receiver in TIR_IM, TIR6 and TIR_PR, else one for the entry
    const QString table = TableName();
    // The order of the names is the receiver number: the first flag belongs to receiver 1, the
    // second to receiver 2 and so on, and showFlag and CheckBox1Click index the list by the number
    // minus one.
    QStringList flags;
    if (table == u"TIR_IM" || table == u"TIR6")
        flags = {QStringLiteral("OnlyOneGDS"), QStringLiteral("OnlyOneGD2"), QStringLiteral("OnlyOneGD3")};
    else if (table == u"TIR_PR")
        flags = {QStringLiteral("OnlyOneGDS"), QStringLiteral("OnlyOneGD2")};
    if (!flags.isEmpty() && m_master) {
        for (const QString &name : flags)
            if (TField *f = m_master->FindField(name))
                m_maxWeightFields << f;
        m_multiReceiver = true;
        CheckBox1->setVisible(true);
        showFlag();
    } else {
        m_multiReceiver = false;
        m_maxWeightField = m_master ? m_master->FindField(QStringLiteral("OnlyOneGDS")) : nullptr;
        if (m_maxWeightField) {
            // An existing entry whose flag was never set is given a stored false at once. The
            // handlers test m_busy, so this write is made under TBusy to keep it from starting a
            // recount.
            if (m_maxWeightField->IsNull() && !m_master->IsEmpty()) {
                const TBusy busy(this);
                if (m_master->State() == dsBrowse)
                    m_master->Edit();
                m_maxWeightField->SetAsBoolean(false);
                m_master->Post();
            }
            CheckBox1->setVisible(true);
            CheckBox1->setChecked(!m_maxWeightField->IsNull() && m_maxWeightField->AsBoolean());
            CheckBox1Click();
        } else {
            CheckBox1->setVisible(false);
        }
    }
    // The state handler was attached after the tables were bound, so it is called once by hand.
    // For goods in browse state this brings the totals and the receiver's flag up to date when the
    // window opens.
    DetailDataSourceStateChange();
    RegisterCarrierGroups(m_master);
    AfterConstruction();
    // the labels follow the controls that the construction put in place of date edits
    for (QLabel *label : findChildren<QLabel *>())
        if (label->objectName().startsWith(u"lbl") && !label->buddy())
            if (QWidget *control = label->parentWidget()->findChild<QWidget *>(label->objectName().mid(3)))
                label->setBuddy(control);
}

// Creates a menu or toolbar item, wraps its click in guarded so that a thrown error is reported,
// and files it under its name. The name is the key in m_items, so a second item with the same name
// would replace the first one there.
TTBCustomItem *TFormMagaz::addItem(TTBCustomItem *parent, const QString &name, const QString &caption,
                                   const std::function<void()> &click)
{
    auto *item = new TTBItem(parent, caption);
    item->setObjectName(name);
    item->SetHint(caption);
    item->OnClick = [this, click](QObject *) { guarded(click); };
    parent->Add(item);
    m_items.insert(name, item);
    return item;
}

// Methods here refuse an action by throwing, and Qt does not support exceptions that pass through
// its event loop. The menu, navigator and data-change callbacks therefore run their work through
// this one place.
void TFormMagaz::guarded(const std::function<void()> &work)
{
    RunShowingErrors(work);
}

// Builds the controls top down: menu items, then the splitter with the entry's fields above and
// the goods below, and at the end the contents taken from the layout. The scroll boxes have to
// exist before buildArea fills them. Layout items marked 'M' and 'D' become field rows, 'G'
// becomes a grid column and 'T' a check box on the toolbar.
void TFormMagaz::buildForm()
{
    if (!ClientArea()->layout()) {
        auto *layout = new QVBoxLayout(ClientArea());
        layout->setContentsMargins(0, 0, 0, 0);
    }
    MainMenuRootItem()->SetCaption(QStringLiteral("Журнал"));
    addItem(ToolbarItems(), QStringLiteral("mKontrakt"), QStringLiteral("Экспорт данных в расчет контракта"),
            [this] { mKontraktClick(); });
    addItem(ToolbarItems(), QStringLiteral("StatButton"), QStringLiteral("Статистика"),
            [this] { StatButtonClick(); });
    addItem(ToolbarItems(), QStringLiteral("ImportItem"), QStringLiteral("Загрузить из Excel"),
            [this] { ImportItemClick(); });
    addItem(MainMenuRootItem(), QStringLiteral("N2"), QStringLiteral("Статистика"), [this] {
        StatButtonClick();
    })->SetShortCut(TextToShortCut(u"Ctrl+S"));
    addItem(MainMenuRootItem(), QStringLiteral("N3"),
            QStringLiteral("Объединить товары с одинаковыми кодами ТН ВЭД"), [this] { N3Click(); });
    addItem(MainMenuRootItem(), QStringLiteral("LoadFromExcel"), QStringLiteral("Загрузить из Excel"),
            [this] { ImportItemClick(); });

    MasterDetailSplitter = new QSplitter(Qt::Vertical, ClientArea());
    MasterDetailSplitter->setObjectName(QStringLiteral("MasterDetailSplitter"));
    MasterDetailSplitter->setHandleWidth(3);
    MasterPanel = new QWidget(MasterDetailSplitter);
    MasterPanel->setObjectName(QStringLiteral("MasterPanel"));
    auto *masterLayout = new QVBoxLayout(MasterPanel);
    masterLayout->setContentsMargins(0, 0, 0, 0);
    MasterScrollBox = new QScrollArea(MasterPanel);
    MasterScrollBox->setObjectName(QStringLiteral("MasterScrollBox"));
    MasterScrollBox->setWidgetResizable(true);
    masterLayout->addWidget(MasterScrollBox);

    DetailPanel = new QWidget(MasterDetailSplitter);
    DetailPanel->setObjectName(QStringLiteral("DetailPanel"));
    DetailPanel->setMaximumHeight(DetailPanelMaxHeight);
    auto *detailLayout = new QVBoxLayout(DetailPanel);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    NavigatorPanel = new QToolBar(DetailPanel);
    NavigatorPanel->setObjectName(QStringLiteral("NavigatorPanel"));
    detailLayout->addWidget(NavigatorPanel);
    const auto dbText = [this](const char *name, TDataSource *source, const char *field) {
        auto *text = new TDBText(NavigatorPanel);
        text->setObjectName(QLatin1String(name));
        text->SetDataSource(source);
        text->SetDataField(QLatin1String(field));
        NavigatorPanel->addWidget(text);
        return text;
    };
    NavigatorPanel->addWidget(new QLabel(QStringLiteral(" Товар № "), NavigatorPanel));
    DBTextNumTov = dbText("DBTextNumTov", DetailDataSource, "G32");
    NavigatorPanel->addWidget(new QLabel(QStringLiteral("  из  "), NavigatorPanel));
    DBTextCountTov = dbText("DBTextCountTov", MasterDataSource, "G05");
    GoodsListSpeedButton = new QToolButton(NavigatorPanel);
    GoodsListSpeedButton->setObjectName(QStringLiteral("GoodsListSpeedButton"));
    GoodsListSpeedButton->setToolTip(QStringLiteral("Показать список товаров"));
    GoodsListSpeedButton->setText(QStringLiteral("≡"));
    GoodsListSpeedButton->setCheckable(true);
    // Checked means that the goods list is shown. The detail scroll box is hidden further down to
    // agree with this starting state, and GoodsListSpeedButtonClick relies on the two matching.
    GoodsListSpeedButton->setChecked(true);
    connect(GoodsListSpeedButton, &QToolButton::clicked, this, [this] {
        // the click has already flipped the button: undo it, the handler decides
        GoodsListSpeedButton->setChecked(!GoodsListSpeedButton->isChecked());
        GoodsListSpeedButtonClick();
    });
    NavigatorPanel->addWidget(GoodsListSpeedButton);
    DetailNavigator = new QToolBar(NavigatorPanel);
    DetailNavigator->setObjectName(QStringLiteral("DetailNavigator"));
    const auto nav = [this](const char *name, const QString &text, const std::function<void()> &act) {
        QAction *a = DetailNavigator->addAction(text);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, [this, act] { guarded(act); });
    };
    nav("nbFirst", QStringLiteral("|<"), [this] { m_goods->First(); });
    nav("nbPrior", QStringLiteral("<"), [this] { m_goods->Prior(); });
    nav("nbNext", QStringLiteral(">"), [this] { m_goods->Next(); });
    nav("nbLast", QStringLiteral(">|"), [this] { m_goods->Last(); });
    nav("nbInsert", QStringLiteral("+"), [this] { m_goods->Append(); });
    nav("nbDelete", QStringLiteral("-"), [this] {
        // The check comes before the question and throws when the item may not go, so the user is
        // not asked to confirm a deletion that would be refused anyway.
        DetailNavigatorBeforeDelete();
        if (AskYesNo(QStringLiteral("Удалить запись?")))
            m_goods->Delete();
    });
    nav("nbPost", QStringLiteral("✓"), [this] {
        if (m_goods->State() == dsEdit || m_goods->State() == dsInsert)
            m_goods->Post();
    });
    NavigatorPanel->addWidget(DetailNavigator);
    CheckBox1 = new QCheckBox(QStringLiteral("Товар с максимальным весом"), NavigatorPanel);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    connect(CheckBox1, &QCheckBox::clicked, this, [this] { guarded([this] { CheckBox1Click(); }); });
    NavigatorPanel->addWidget(CheckBox1);

    DetailGrid = new TZRNGrid(DetailPanel);
    DetailGrid->setObjectName(QStringLiteral("DetailGrid"));
    DetailGrid->SetDataSource(DetailDataSource);
    DetailGrid->SetMultiSelect(true);
    // Drops the columns the grid may hold after it gets its data source, so that it shows just
    // those the layout adds as 'G' items.
    DetailGrid->ClearColumns();
    DetailGrid->setMinimumHeight(120);
    DetailGrid->installEventFilter(this);
    detailLayout->addWidget(DetailGrid);
    DetailScrollBox = new QScrollArea(DetailPanel);
    DetailScrollBox->setObjectName(QStringLiteral("DetailScrollBox"));
    DetailScrollBox->setWidgetResizable(true);
    DetailScrollBox->setMinimumHeight(120);
    DetailScrollBox->hide();
    detailLayout->addWidget(DetailScrollBox);
    ClientArea()->layout()->addWidget(MasterDetailSplitter);

    buildArea('M', MasterScrollBox, MasterDataSource);
    buildArea('D', DetailScrollBox, DetailDataSource);
    for (const TMagazLayoutItem &item : MagazLayout(m_formName)) {
        // The column is as wide as its caption plus 16 pixels, but not under 60: a caption 30 wide
        // gives 46 and is raised to 60, one 100 wide gives 116.
        if (item.area == 'G')
            DetailGrid->AddColumn(item.field, item.label,
                                  std::max(60, DetailGrid->fontMetrics().horizontalAdvance(item.label) + 16));
        else if (item.area == 'T') {
            // The box sits on the toolbar but edits a field of the entry. That is why it takes the
            // master source and is named and filed with the master area's letter.
            auto *box = new TDBCheckBox(Toolbar());
            box->setObjectName(MagazControlName(m_formName, 'M', item.field));
            box->setText(item.label);
            box->SetDataSource(MasterDataSource);
            box->SetDataField(item.field);
            Toolbar()->addWidget(box);
            m_controls.insert(QStringLiteral("M:") + item.field.toUpper(), box);
        }
    }
    SetScrollTarget(MasterScrollBox);
    DetailScrollBox->viewport()->installEventFilter(this);
}

// Finds the innermost scroll box around the focused control by walking up its parents and stopping
// at the window. Null tells eventFilter that no box is to be scrolled and the wheel event keeps
// its own receiver.
QAbstractScrollArea *TFormMagaz::WheelTarget() const
{
    QWidget *focused = focusWidget();
    if (!focused || qobject_cast<TDBGridEh *>(focused))
        return nullptr; // a grid scrolls itself
    for (QWidget *w = focused->parentWidget(); w && w != this; w = w->parentWidget())
        if (auto *box = qobject_cast<QScrollArea *>(w))
            return box;
    return nullptr;
}

// Fills one scroll box with a label and a control for each layout item of its area. The field's
// data type picks the control: a check box, a memo, a date edit, and a line edit for the rest. A
// field the table lacks, or a missing table, also gets a line edit, so the layout keeps its shape.
void TFormMagaz::buildArea(char area, QWidget *box, TDataSource *source)
{
    auto *scroll = static_cast<QScrollArea *>(box);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    const bool master = area == 'M';
    QWidget *green = MzShape(
        content, master ? QStringLiteral("MasterShapeGreen") : QStringLiteral("DetailShapeGreen"), false);
    QWidget *red =
        MzShape(content, master ? QStringLiteral("MasterShapeRed") : QStringLiteral("DetailShapeRed"), true);
    (master ? MasterShapeGreen : DetailShapeGreen) = green;
    (master ? MasterShapeRed : DetailShapeRed) = red;
    column->addWidget(green);
    column->addWidget(red);
    column->addStretch();
    TcdsTable *table = master ? m_master : m_goods;
    QString section;
    bool first = true;
    for (const TMagazLayoutItem &item : MagazLayout(m_formName)) {
        if (item.area != area)
            continue;
        auto *form = static_cast<QFormLayout *>((item.section == MzCustomsSection() ? red : green)->layout());
        // A caption is added whenever the section differs from that of the previous item. Items of
        // one section therefore have to stand together in the layout, or the caption would appear
        // twice. "Header", "Then", "Totals" and an empty section group the items without a visible
        // caption.
        if (first || item.section != section) {
            section = item.section;
            first = false;
            if (!section.isEmpty() && section != u"Header" && section != u"Then" && section != u"Totals") {
                auto *caption = new QLabel(section, content);
                QFont f = caption->font();
                f.setBold(true);
                caption->setFont(f);
                form->addRow(caption);
            }
        }
        TField *field = table ? table->FindField(item.field) : nullptr;
        QWidget *control = nullptr;
        const QString name = MagazControlName(m_formName, area, item.field);
        if (field && field->DataType() == ftBoolean) {
            auto *check = new TDBCheckBox(content); // its caption is the label beside it
            check->SetDataSource(source);
            check->SetDataField(item.field);
            control = check;
        } else if (field && field->DataType() == ftMemo) {
            auto *memo = new TDBMemo(content);
            memo->setFixedHeight(48);
            memo->SetDataSource(source);
            memo->SetDataField(item.field);
            control = memo;
        } else if (field && (field->DataType() == ftDate || field->DataType() == ftDateTime)) {
            auto *date = new TDBDateEdit(content);
            date->setButtonSymbols(QAbstractSpinBox::NoButtons);
            date->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
            date->SetDataSource(source);
            date->SetDataField(item.field);
            control = date;
        } else {
            auto *edit = new TDBEdit(content);
            edit->SetDataSource(source);
            edit->SetDataField(item.field);
            control = edit;
        }
        control->setObjectName(name);
        // The field name is kept on the control in upper case, so FieldControl can tell which
        // field a control of the right name serves.
        control->setProperty("mzField", item.field.toUpper());
        // The filter brings wheel turns and double clicks on the control to eventFilter, which
        // scrolls the box around the focus or opens the dictionary.
        control->installEventFilter(this);
        m_controls.insert(QChar::fromLatin1(area) + QStringLiteral(":") + item.field.toUpper(), control);
        auto *label = new QLabel(item.label, content);
        label->setObjectName(QStringLiteral("lbl") + name);
        label->setBuddy(control);
        form->addRow(label, control);
    }
    scroll->setWidget(content);
    // Most items may belong to the green frame; with no customs rows the red one would show as an
    // empty striped bar, so it is hidden.
    if (red->layout()->count() == 0)
        red->hide();
}

// Looks first for a data control with both the expected name and the matching field mark. If there
// is none, a widget with the name alone is returned, so a replacement that does not carry the mark
// is still found. The result is null when the area has no such widget.
QWidget *TFormMagaz::FieldControl(char area, const QString &field) const
{
    // found by name: the date edits of the base replace the line edits of dates
    QWidget *box = area == 'D'   ? static_cast<QWidget *>(DetailScrollBox)
                   : area == 'T' ? static_cast<QWidget *>(Toolbar())
                                 : static_cast<QWidget *>(MasterScrollBox);
    const QString name = MagazControlName(m_formName, area, field);
    for (QWidget *w : box->findChildren<QWidget *>(name))
        if (dynamic_cast<TDBControl *>(w) && w->property("mzField").toString() == field.toUpper())
            return w;
    return box->findChild<QWidget *>(name);
}

bool TFormMagaz::suppressed() const
{
    return dmDeliveryLogs && dmDeliveryLogs->SuppressEvents;
}

// Returns -1 for a journal without separate receivers. In the three journals that have them the
// number is worked out from N_RECEIVER of the current item, or from empty text when the field is
// missing or no item is open, so callers have to check the range before indexing the flags.
int TFormMagaz::GetReceiverIndex() const
{
    const QString table = TableName();
    if (table != u"TIR_IM" && table != u"TIR6" && table != u"TIR_PR")
        return -1;
    TField *field = m_goods ? m_goods->FindField(QStringLiteral("N_RECEIVER")) : nullptr;
    return ReceiverNumber(field && m_goods->Active() && !m_goods->IsEmpty() ? field->AsString() : QString());
}

// Shows the flag of the current item's receiver: for receiver 2 it reads m_maxWeightFields[1].
// Setting the box from code does not emit clicked, the signal CheckBox1Click is connected to, so
// showing a flag never writes one.
void TFormMagaz::showFlag()
{
    if (!m_multiReceiver)
        return;
    const int index = GetReceiverIndex();
    const bool known = index >= 1 && index <= m_maxWeightFields.size();
    // a receiver beyond the journal's flags has no flag to show or change
    CheckBox1->setVisible(index == -1 || known);
    CheckBox1->setChecked(known && !m_maxWeightFields[index - 1]->IsNull() &&
                          m_maxWeightFields[index - 1]->AsBoolean());
}

// Writes the state of the box into the flag of the current receiver, or into the entry's single
// flag. The static guard stops the handler from entering itself again while the field change runs.
// The entry is left in edit state, to be posted later with the other changes.
void TFormMagaz::CheckBox1Click()
{
    if (s_mzCheckBoxGuard)
        return;
    s_mzCheckBoxGuard = true;
    const auto restore = qScopeGuard([] { s_mzCheckBoxGuard = false; });
    const TBusy busy(this);
    TField *flag = nullptr;
    if (m_multiReceiver) {
        const int index = GetReceiverIndex();
        if (index >= 1 && index <= m_maxWeightFields.size())
            flag = m_maxWeightFields[index - 1];
    } else {
        flag = m_maxWeightField;
    }
    if (!flag || !m_master || m_master->IsEmpty())
        return;
    const bool state = CheckBox1->isChecked();
    // A NULL flag is written even when the box is unchecked, so that the entry stores a definite
    // false. Otherwise the field is touched only when its value differs, which avoids putting the
    // entry into edit state for nothing.
    if (flag->IsNull() || flag->AsBoolean() != state) {
        if (m_master->State() == dsBrowse)
            m_master->Edit();
        flag->SetAsBoolean(state);
    }
    // The box ends up showing what the field really holds, not what was clicked.
    CheckBox1->setChecked(!flag->IsNull() && flag->AsBoolean());
}

// Follows the move to another item or a change of its receiver. The flag is shown before the
// number is checked, so the box is already hidden when the error is raised: TIR_PR has two flags,
// and receiver 3 there hides the box and then throws.
void TFormMagaz::DetailDataSourceDataChange(TField *field)
{
    (void)field;
    if (!m_multiReceiver || m_busy || suppressed())
        return;
    const int index = GetReceiverIndex();
    showFlag();
    if (index > m_maxWeightFields.size())
        throw EZRNError(QStringLiteral("Неверный номер получателя \"%1\"").arg(index));
}

// Refuses one more item when the flags leave no room for it. With several receivers this is so
// once each flag is set; with a single flag, when it is set and the table counts one item. A
// pending insert or edit of the goods is cancelled after the warning, and the throw stops the
// caller.
void TFormMagaz::CheckMaxWeightGoods()
{
    QString warning;
    if (m_multiReceiver) {
        // Starts as false for an empty list; otherwise a journal whose flag fields were not found
        // would count as having all of them set.
        bool all = !m_maxWeightFields.isEmpty();
        for (TField *f : std::as_const(m_maxWeightFields))
            all = all && !f->IsNull() && f->AsBoolean();
        if (all)
            warning =
                QStringLiteral("Внимание! В документе указан признак товара с максимальным весом для каждого "
                               "из получателей!");
    } else if (m_maxWeightField && !m_maxWeightField->IsNull() && m_maxWeightField->AsBoolean() && m_goods &&
               m_goods->RecordCount() == 1) {
        warning =
            QStringLiteral("Внимание! В документе указан признак товара с максимальным весом! В документе "
                           "может быть только один товар!");
    }
    if (warning.isEmpty())
        return;
    ShowWarningMsg(warning);
    if (m_goods && (m_goods->State() == dsInsert || m_goods->State() == dsEdit))
        m_goods->Cancel();
    // The user has already read the warning, so the stop is an EAbort, which
    // DetailDataSourceStateChange catches without a second message.
    throw EAbort();
}

// Reacts to two states of the goods table. A new item is first checked against the maximum-weight
// flags and then given the default values of the document type. The return to browse, after a
// post, a cancel or a deletion, recounts the totals of the journal. Bulk work holds both off
// through m_busy or SuppressEvents.
void TFormMagaz::DetailDataSourceStateChange()
{
    if (!m_goods)
        return;
    const TDataSetState state = m_goods->State();
    if (state == dsInsert) {
        if (m_busy || suppressed())
            return;
        try {
            CheckMaxWeightGoods();
        } catch (const EAbort &) {
            return; // the insert is cancelled
        }
        ApplyFieldDefaults(GetDocumentType(), {m_goods}, false, false);
    } else if (state == dsBrowse && !m_busy && !suppressed()) {
        // The recount may write to the tables and so change their state again; TBusy keeps that
        // from starting another recount inside this one.
        const TBusy busy(this);
        const QString table = TableName();
        if (m_multiReceiver) {
            if (table == u"TIR_IM")
                RecalcTirImTotals();
            else if (table == u"TIR6")
                RecalcTir6Totals();
            else
                RecalcTirPrTotals();
            showFlag();
        } else if (table == u"PRIL6") {
            RecalcPril6Totals();
        } else if (table == u"TIR_EK") {
            RecalcTirEkTotals();
        }
    }
}

// Recounts the totals after one of the fields they depend on was changed. A null field means that
// the record as a whole changed, for example on a move to another entry, and then there is no
// single edit to react to.
void TFormMagaz::MasterDataSourceDataChange(TField *field)
{
    if (!field || m_busy || suppressed())
        return;
    const TBusy busy(this);
    const QString table = TableName();
    const QString name = field->FieldName().toUpper();
    // The order of this list matters. TIR6 uses all the names, while TIR_IM takes the first ten:
    // G542, the three G222 fields, the three G35_NTF and the three G05_NTF fields. A name added
    // before the tenth place would push another out of the TIR_IM check.
    static const QStringList s_tir6 = {
        QStringLiteral("G542"),      QStringLiteral("G222_R"),    QStringLiteral("G222_S"),
        QStringLiteral("G222_T"),    QStringLiteral("G35_NTFR"),  QStringLiteral("G35_NTFS"),
        QStringLiteral("G35_NTFT"),  QStringLiteral("G05_NTFR"),  QStringLiteral("G05_NTFS"),
        QStringLiteral("G05_NTFT"),  QStringLiteral("G222_CNFR"), QStringLiteral("G222_CNFS"),
        QStringLiteral("G222_CNFT"), QStringLiteral("G35_CNFR"),  QStringLiteral("G35_CNFS"),
        QStringLiteral("G35_CNFT"),  QStringLiteral("G05_CNFR"),  QStringLiteral("G05_CNFS"),
        QStringLiteral("G05_CNFT")};
    if (table == u"TIR_EK" && name == u"G542")
        RecalcTirEkTotals();
    else if (table == u"PRIL6" && (name == u"G221" || name == u"G221_DELIV" || name == u"G542"))
        RecalcPril6Totals();
    else if (table == u"TIR6" && s_tir6.contains(name))
        RecalcTir6Totals();
    else if (table == u"TIR_IM" && s_tir6.mid(0, 10).contains(name))
        RecalcTirImTotals();
    else if (table == u"TIR_PR" &&
             QStringList{QStringLiteral("G542"), QStringLiteral("G222_R"), QStringLiteral("G222_S"),
                         QStringLiteral("G35_NTFR"), QStringLiteral("G35_NTFS"), QStringLiteral("G05_NTFR"),
                         QStringLiteral("G05_NTFS")}
                 .contains(name))
        RecalcTirPrTotals();
}

// Swaps the goods list for the fields of one item and back, then flips the button to match. It
// reads the state from before the click, which is why the click handler first undoes Qt's own
// toggle.
void TFormMagaz::GoodsListSpeedButtonClick()
{
    if (GoodsListSpeedButton->isChecked()) {
        DetailScrollBox->show();
        DetailGrid->hide();
        DetailScrollBox->setFocus();
        GoodsListSpeedButton->setChecked(false);
    } else {
        DetailGrid->show();
        DetailScrollBox->hide();
        DetailGrid->setFocus();
        GoodsListSpeedButton->setChecked(true);
    }
}

// The key is passed by reference and zeroed once the item is inserted, to mark it as used up. If
// the insertion is refused by an exception, it keeps its value.
void TFormMagaz::DetailGridKeyDown(int &key)
{
    if (key != Qt::Key_Insert && key != 45)
        return;
    insertGoodsBefore();
    key = 0;
}

// Inserts an item in front of the current one and gives it that item's number. With items 1, 2, 3
// and the cursor on 2, item 3 becomes 4, item 2 becomes 3 and the new one gets 2. In an empty
// table the new item gets 1.
void TFormMagaz::insertGoodsBefore()
{
    if (!m_goods)
        return;
    CheckMaxWeightGoods();
    if (m_goods->State() == dsEdit || m_goods->State() == dsInsert)
        m_goods->Post();
    const bool empty = m_goods->IsEmpty();
    // The number is read before the walk below, because the walk moves the cursor off the current
    // item.
    const int a = empty ? 1 : m_goods->FieldByName(QStringLiteral("G32"))->AsInteger();
    {
        // one transaction and one batch of posts; the grid follows once
        TMagazBulk bulk(m_goods);
        if (!empty) {
            // the numbers move up from the last item down to the current one;
            // the module's own renumbering of a typed number stays out of it
            const TMzSuppress suppress;
            // The bookmarks are gathered before any number changes. Renumbering during the walk
            // could move rows in a table ordered by number and make the walk skip or repeat some
            // of them.
            QList<TBookmark> moving;
            for (m_goods->First(); !m_goods->Eof(); m_goods->Next())
                if (m_goods->FieldByName(QStringLiteral("G32"))->AsInteger() >= a)
                    moving << m_goods->GetBookmark();
            // Going backwards keeps the numbers unique at each step, provided the table is walked
            // in number order: 3 moves to 4 before 2 moves to 3. In the other direction two items
            // would hold 3 for a while.
            for (auto it = moving.crbegin(); it != moving.crend(); ++it) {
                m_goods->GotoBookmark(*it);
                m_goods->Edit();
                TField *g32 = m_goods->FieldByName(QStringLiteral("G32"));
                g32->SetAsInteger(g32->AsInteger() + 1);
                m_goods->Post();
            }
        }
        // The suppression ended with the block above, so the new item goes through the normal
        // insert handling and can receive its defaults. Its number is set afterwards and so has
        // the last word.
        m_goods->Append();
        m_goods->FieldByName(QStringLiteral("G32"))->SetAsInteger(a);
        m_goods->Post();
        bulk.Commit();
    }
    // Leaves the goods table in edit state, so the user can type into the item straight away.
    m_goods->Edit();
}

// Throws only when the current item is number 1 and also the sole item, so an entry keeps at least
// that one. While there are other items, number 1 may be deleted too.
void TFormMagaz::DetailNavigatorBeforeDelete()
{
    if (m_goods && !m_goods->IsEmpty() && m_goods->FieldByName(QStringLiteral("G32"))->AsInteger() == 1 &&
        m_goods->RecordCount() == 1)
        throw EZRNError(QStringLiteral("Нельзя удалить первый товар!"));
}

bool TFormMagaz::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == DetailGrid && event->type() == QEvent::KeyPress) {
        int key = static_cast<QKeyEvent *>(event)->key();
        // The key counts as handled even if the insertion was refused, so the grid does not go on
        // to add a row of its own at the end.
        if (key == Qt::Key_Insert) {
            guarded([this, &key] { DetailGridKeyDown(key); });
            return true;
        }
    }
    if (event->type() == QEvent::Wheel &&
        (watched == this || watched == MasterScrollBox->viewport() ||
         watched == DetailScrollBox->viewport() || dynamic_cast<TDBControl *>(watched))) {
        // the box to scroll: the one that holds the focused control
        SetScrollTarget(WheelTarget());
        // the base scrolls the box by 50 for the form's own wheel event
        return TMDIChildForm::eventFilter(ScrollTarget() ? this : watched, event);
    }
    if (event->type() == QEvent::MouseButtonDblClick && dynamic_cast<TDBControl *>(watched)) {
        // The cast holds because the test above found a data control, and the filter is installed
        // on widgets. The event stops here, so a double click opens the dictionary and does not
        // also select a word in the edit.
        auto *control = static_cast<QWidget *>(watched);
        guarded([this, control] { MDISelDictClick(control); });
        return true;
    }
    return TMDIChildForm::eventFilter(watched, event);
}

void TFormMagaz::EditFieldSettings(QWidget *control, TField *field)
{
    TMDIChildForm::EditFieldSettings(control, field);
}

// The base class decides first and this override only narrows the result: the copy command stays
// enabled just for a field of the goods table, and never becomes enabled here if the base had
// turned it off.
void TFormMagaz::UpdateContextMenu(QMenu *popup, QWidget *control, TField *field)
{
    TMDIChildForm::UpdateContextMenu(popup, control, field);
    if (QAction *copy = ContextAction(QStringLiteral("MDICopyAll")))
        copy->setEnabled(copy->isEnabled() && field && field->DataSet() == m_goods);
}

// The journal's own way of choosing a value is tried first; the general dictionary opens only when
// that did not deal with the field.
void TFormMagaz::SelectDictValue(QWidget *control, TField *field)
{
    if (SelectOwnValue(control, field))
        return;
    TMDIChildForm::SelectDictValue(control, field);
}

namespace {

// The sender's and the receiver's two-column phrase lists of a field: the
// list's title, its key, the key the values are offered under, and the
// name and address fields.
struct TMagazPhrases
{
    const char *Title;
    const char *Key;
    const char *AppendKey;
    const char *Fields[2];
};

// The export journal GTD_OUT (document type 3008) keeps its receivers under "CTG02".
const TMagazPhrases *MagazPhrases(const TField *field, int documentType)
{
    // The lists are static, so the returned pointer stays valid for the callers. For a field other
    // than these four, or for no field, the result is null and the callers turn to the base class.
    static const TMagazPhrases s_sender{"Отправитель", "CTG02", "CTG022", {"G022", "G023"}};
    static const TMagazPhrases s_receiver{"Получатель", "CTG08", "CTG082", {"G082", "G083"}};
    static const TMagazPhrases s_exportReceiver{"Получатель", "CTG02", "CTG02", {"G082", "G083"}};
    const QString name = field ? field->FieldName().toUpper() : QString();
    if (name == u"G022" || name == u"G023")
        return &s_sender;
    if (name == u"G082" || name == u"G083")
        return documentType == 3008 ? &s_exportReceiver : &s_receiver;
    return nullptr;
}

} // namespace

// Choosing a phrase for either the name or the address fills both: a choice made on G023 can write
// G022 from the first column and G023 from the second. For fields without such a list the base
// class does the work.
void TFormMagaz::SelectPhrase(QWidget *control, TField *field)
{
    const TMagazPhrases *list = MagazPhrases(field, m_documentType);
    if (!list) {
        TMDIChildForm::SelectPhrase(control, field);
        return;
    }
    QStringList row;
    const int answer = DictPhraseList().Show(QString::fromUtf8(list->Title), QLatin1String(list->Key),
                                             {QStringLiteral("F1"), QStringLiteral("F2")},
                                             {QStringLiteral("Наименование"), QStringLiteral("Адрес")}, row);
    // Answers other than 1 and 8 leave the fields as they were.
    if (answer != 1 && answer != 8)
        return;
    const TLastPhrase &phrase = LastChosenPhrase();
    TDataSet *table = field->DataSet();
    for (int column = 1; column <= 2; ++column) {
        const QString name = QLatin1String(list->Fields[column - 1]);
        // Each column asks for its own setting, under names such as "mzG022", so the user can have
        // the name filled in while the address stays untouched.
        if (IsFieldAutoFill(m_documentType, QStringLiteral("mz") + name))
            UpdateFieldString(table->FindField(name), phrase.Text(column));
    }
}

void TFormMagaz::AppendToPhrases(QWidget *control, TField *field)
{
    const TMagazPhrases *list = MagazPhrases(field, m_documentType);
    if (!list) {
        TMDIChildForm::AppendToPhrases(control, field);
        return;
    }
    TDataSet *table = field->DataSet();
    // Text still being typed lives in the control until the record is updated. Pushing it into the
    // fields here makes sure the phrase offered below is the one on the screen.
    if (table->State() == dsEdit || table->State() == dsInsert)
        table->UpdateRecord();
    const ComPtr<IZRNPhraseDictionary> phrases = CreatePhraseDictionaryService();
    if (!phrases)
        return;
    ComPtr<TZRNStringsAdapter> values = TZRNStringsAdapter::Create();
    for (int column = 1; column <= 2; ++column) {
        const TField *source = table->FindField(QLatin1String(list->Fields[column - 1]));
        values->SetValue(QStringLiteral("F%1").arg(column), source ? source->AsString() : QString());
    }
    phrases->ShowWithValues(QLatin1String(list->AppendKey), values.get());
}

// Adds up the statistics over all goods of the entry. A pending edit is posted first so that its
// values count. The cursor is put back while the controls are still disabled, so the grid does not
// jump when they wake up.
void TFormMagaz::ShowJournalStatistics()
{
    if (!m_goods || !m_master)
        return;
    if (m_goods->State() == dsEdit || m_goods->State() == dsInsert)
        m_goods->Post();
    const TBookmark mark = m_goods->IsEmpty() ? NullBookmark : m_goods->GetBookmark();
    m_goods->DisableControls();
    const auto restore = qScopeGuard([this, mark] {
        if (mark != NullBookmark && m_goods->BookmarkValid(mark))
            m_goods->GotoBookmark(mark);
        m_goods->EnableControls();
    });
    ResetStatistics();
    for (m_goods->First(); !m_goods->Eof(); m_goods->Next())
        AddToStatistics(m_goods);
    ShowStatistics();
}

namespace {

// Deletes the rows of the marks in one walk of the list: finding each mark
// again costs more than the walk.
void MagazDeleteMarked(TDataSet *goods, const QList<TBookmark> &marks)
{
    if (marks.isEmpty())
        return;
    // Marks leave the set as their rows are met, so the walk can stop as soon as the last one is
    // deleted, without reading the rest of the table.
    QSet<TBookmark> left(marks.cbegin(), marks.cend());
    goods->First();
    while (!goods->Eof() && !left.isEmpty()) {
        // After a deletion the next row becomes the current one. Calling Next as well would step
        // over it, and a marked row directly behind another would be missed.
        if (left.remove(goods->GetBookmark()))
            goods->Delete();
        else
            goods->Next();
    }
    // a mark the walk did not meet raises as finding it does
    for (const TBookmark mark : std::as_const(left))
        goods->GotoBookmark(mark);
}

} // namespace

void TFormMagaz::N3Click()
{
    mergeGoods();
}

// Merges goods with the same G33 into the first item of each code. The first pass only reads: it
// groups the items and keeps the values of the later ones as text. The second pass adds numbers
// and joins texts in the first items. The merged items are deleted last, in the closing guard,
// together with the commit. So 10 and 5 become 15, and "A" and "B" become "A,B".
void TFormMagaz::mergeGoods()
{
    if (!m_goods)
        return;
    if (m_goods->State() == dsEdit || m_goods->State() == dsInsert)
        m_goods->Post();
    // A later item's text of each field the merge reads: the first field and
    // the number for the messages, the numbers and the texts it joins.
    struct TMzValue
    {
        TField *field;
        QString text;
        bool kept; // ND, G32 and G33 stay the first item's
    };
    using TValues = QList<TMzValue>;
    struct TMzGroup
    {
        // The bookmark of the item that stays and receives the values of the others; its row is
        // edited once for the whole group.
        TBookmark first;
        QList<QPair<TBookmark, TValues>> later;
    };
    // Holds only items whose values have all been taken over. An item refused for a text that is
    // too long never gets in here and so stays in the table.
    QList<TBookmark> deletions;
    QStringList refused;
    bool duplicate = false;
    m_goods->DisableControls();
    std::unique_ptr<TcdsTransaction> transaction;
    // Goods that are not kept on the database get no transaction and no batch. The closing guard
    // tests the pointer for that reason, and in that case a failed deletion has nothing to roll
    // back.
    if (MagazOnDatabase(m_goods)) {
        transaction = std::make_unique<TcdsTransaction>(m_goods);
        m_goods->BeginBatchPost(); // the sums and the deletions go to the database in one apply
    }
    {
        // Runs on every way out, including the error for no duplicates. The deletions, the refresh
        // and the commit catch their own errors and show them, because an exception that leaves a
        // scope guard's destructor ends the program.
        const auto closing = qScopeGuard([&] {
            bool applyFailed = false;
            {
                const TMzSuppress suppress;
                try {
                    MagazDeleteMarked(m_goods, deletions);
                    if (transaction)
                        m_goods->EndBatchPost();
                } catch (const std::exception &e) {
                    applyFailed = true;
                    // Batch mode still on means that the failure came before the batch was closed,
                    // so the batch itself is cancelled.
                    if (m_goods->BatchMode())
                        m_goods->CancelBatchPost();
                    else if (transaction)
                        m_goods->CancelUpdates(); // the batch's own apply was refused
                    ShowWarningMsg(QString::fromUtf8(e.what()));
                }
            }
            if (transaction && applyFailed) {
                // items summed into others but still there would count twice:
                // the merge goes back as a whole
                transaction->Rollback();
                // After the rollback the items are still there. Clearing the list keeps the code
                // below from reporting a deletion that did not last.
                deletions.clear();
                try {
                    m_goods->Refresh();
                } catch (const std::exception &e) {
                    ShowWarningMsg(QString::fromUtf8(e.what()));
                }
            } else if (transaction) {
                try {
                    transaction->Commit();
                } catch (const std::exception &e) {
                    ShowWarningMsg(QString::fromUtf8(e.what()));
                }
            }
            // This one call does the recount that was held back during the merge. It runs after a
            // deletion, and also when no equal codes were found; a merge that was rolled back gets
            // none.
            if (m_goods->AfterDelete && !deletions.isEmpty())
                m_goods->AfterDelete(m_goods);
            else if (m_goods->AfterDelete && !duplicate && !applyFailed)
                m_goods->AfterDelete(m_goods);
            m_goods->EnableControls();
        });
        // each merged item is posted; the entry's count and sums are recounted
        // once by the closing's AfterDelete (a post would walk all the goods)
        // and the twins' fill settings are read once
        const bool deferred = dmDeliveryLogs && dmDeliveryLogs->DeferGoodsTotals;
        const bool held = dmDeliveryLogs && dmDeliveryLogs->HoldTwinSettings;
        if (dmDeliveryLogs) {
            dmDeliveryLogs->DeferGoodsTotals = true;
            dmDeliveryLogs->HoldTwinSettings = true;
        }
        // Declared after the closing guard and therefore run before it. The totals are no longer
        // deferred when the closing calls AfterDelete, and the recount there takes effect.
        // Swapping the two guards would lose it.
        const auto undefer = qScopeGuard([deferred, held] {
            if (dmDeliveryLogs) {
                dmDeliveryLogs->DeferGoodsTotals = deferred;
                dmDeliveryLogs->HoldTwinSettings = held;
            }
        });
        TField *code = m_goods->FindField(QStringLiteral("G33"));
        QList<QString> order;
        QHash<QString, TMzGroup> groups;
        // the fields a later item gives its text of, found once
        TField *number = m_goods->FindField(QStringLiteral("G32"));
        QList<TField *> read;
        QList<TField *> keptFields;
        // The fields that identify the first item; their values are read from the later items but
        // never written over it.
        for (const char *name : {"ND", "G32", "G33"})
            for (int i = 0; i < m_goods->FieldCount(); ++i)
                if (m_goods->Fields(i)->FieldName() == QLatin1String(name))
                    keptFields << m_goods->Fields(i);
        for (int i = 0; i < m_goods->FieldCount(); ++i) {
            TField *f = m_goods->Fields(i);
            const TFieldType type = f->DataType();
            // Floating, currency, BCD and text fields are merged. The first field and G32 are read
            // as well, whatever their type, because the messages need them. Fields of other types,
            // such as dates and memos, are left out, so the first item keeps its own values there.
            if (i == 0 || f == number || type == ftFloat || type == ftCurrency || type == ftBCD ||
                type == ftString || type == ftWideString)
                read << f;
        }
        bool firstKnown = false;
        const auto *firstStamp =
            read.isEmpty() ? nullptr : dynamic_cast<const TDateTimeField *>(read.first());
        QVariant firstValue;
        QString firstText;
        if (code) {
            // Nothing is changed in this pass. Since the values of the later items are copied
            // here, the second pass has to visit only the first item of each group and not jump
            // between rows.
            for (m_goods->First(); !m_goods->Eof(); m_goods->Next()) {
                const QString key = code->AsString();
                if (!groups.contains(key)) {
                    order << key;
                    groups.insert(key, {m_goods->GetBookmark(), {}});
                    continue;
                }
                TValues values;
                values.reserve(read.size());
                for (TField *f : std::as_const(read))
                    if (f == read.first() && !f->IsNull()) {
                        // the first field is mostly the entry's key, the same for all its goods:
                        // its text is made again only for another value
                        const QVariant v = firstStamp ? QVariant(firstStamp->AsDateTime()) : f->AsVariant();
                        if (!firstKnown || v.typeId() != firstValue.typeId() || v != firstValue) {
                            firstValue = v;
                            firstText = f->AsString();
                            firstKnown = true;
                        }
                        values.append({f, firstText, keptFields.contains(f)});
                    } else {
                        values.append({f, f->IsNull() ? QString() : f->AsString(), keptFields.contains(f)});
                    }
                groups[key].later.append({m_goods->GetBookmark(), values});
                duplicate = true;
            }
        }
        if (!duplicate)
            throw EZRNError(QStringLiteral("Внимание! Записей с одинаковыми кодами ТН ВЭД не найдено!"));
        std::vector<std::pair<TField *, QVariant>> writes;
        writes.reserve(std::size_t(read.size()));
        // The hash has no order of its own, so the groups are taken in the order in which their
        // codes first appeared.
        for (const QString &key : std::as_const(order)) {
            const TMzGroup &group = groups[key];
            if (group.later.isEmpty())
                continue;
            m_goods->GotoBookmark(group.first);
            m_goods->Edit();
            for (const auto &[mark, values] : group.later) {
                // a text that would not fit keeps the whole item apart; the
                // writes' list keeps its room from one item to the next
                QStringList tooLong;
                // The new values are only collected at first. They are written once the whole item
                // is known to fit, so a refused item leaves no partial sums in the first one.
                writes.clear();
                for (const auto &[f, value, kept] : values) {
                    if (kept)
                        continue;
                    const QString &name = f->FieldName();
                    const TFieldType type = f->DataType();
                    if (type == ftFloat || type == ftCurrency || type == ftBCD) {
                        // Empty text adds 0 and a NULL in the first item counts as 0. Text that is
                        // not a number adds no write for this field.
                        double add = 0;
                        const bool ok = value.isEmpty() || TryStrToFloat(value, &add);
                        if (ok)
                            writes.emplace_back(f, (f->IsNull() ? 0.0 : f->AsFloat()) + add);
                    } else if ((type == ftString || type == ftWideString) && !value.isEmpty()) {
                        // The first item's text is treated as a list with commas, and a value
                        // already in it is not added again: "A, B" with "B" stays as it is, with
                        // "C" it becomes "A,B,C".
                        QStringList parts;
                        for (const QString &p : f->AsString().split(u','))
                            if (!p.trimmed().isEmpty())
                                parts << p.trimmed();
                        if (parts.contains(value.trimmed()))
                            continue;
                        parts << value.trimmed();
                        // The length includes the commas. In a field of size 10, "AAAA,BBBB" with
                        // "CC" gives 12 characters and is refused. A size of 0 is taken as no
                        // limit.
                        const QString joined = parts.join(u',');
                        if (f->Size() > 0 && joined.size() > f->Size())
                            tooLong << name;
                        else
                            writes.emplace_back(f, joined);
                    }
                }
                if (!tooLong.isEmpty()) {
                    // The item is named by its first field to begin with; if its G32 was read, the
                    // loop below replaces the line with the item number, which the user can see in
                    // the list.
                    refused << QStringLiteral("%1 (%2)").arg(values.value(0).text,
                                                             tooLong.join(QStringLiteral(", ")));
                    for (const auto &[n, v, kept] : values)
                        if (n->FieldName() == u"G32")
                            refused.last() =
                                QStringLiteral("№ %1: %2").arg(v, tooLong.join(QStringLiteral(", ")));
                    continue;
                }
                // Each value goes into the field at once, so the next item of the group adds to
                // the sum reached so far: 10 with 5 and then 2 goes through 15 to 17. A double in
                // the variant marks a sum, anything else is joined text.
                for (const auto &[f, v] : writes)
                    if (v.typeId() == QMetaType::Double)
                        f->SetAsFloat(v.toDouble());
                    else
                        f->SetAsString(v.toString());
                deletions << mark;
            }
            m_goods->Post();
        }
    }
    // Shown after the block has ended, so the transaction is finished and the controls are live
    // again before the message waits for the user.
    if (!refused.isEmpty())
        ShowWarningMsg(QStringLiteral("Товары не объединены: объединенный текст не помещается в графы\n%1")
                           .arg(refused.join(u'\n')));
}

// The export walks all the goods. With the controls of both tables disabled the window does not
// follow each step, and the guard enables them again even if the export throws.
void TFormMagaz::mKontraktClick()
{
    if (!m_master || !m_goods)
        return;
    m_master->DisableControls();
    m_goods->DisableControls();
    const auto enable = qScopeGuard([this] {
        m_goods->EnableControls();
        m_master->EnableControls();
    });
    MagazHooks().ExportToContract(m_master, m_goods, MagazContractType(GetDocumentType()));
}

namespace {

// Splits a carnet number typed in one cell into N_MDP and MDPLETTERS.
class TZRNXLSMagazCustomize final : public TZRNXLSCustomize
{
public:
    // The record is held as a plain pointer and not kept alive from here. ImportItemClick creates
    // it before this object, so it lasts for the whole load.
    explicit TZRNXLSMagazCustomize(IZRNDataRecord *record) : m_record(record) {}
    HRESULT SetFieldValue(IZRNDataField *field, const QString &text) override
    {
        const QString name = field->GetFieldName();
        // E_FAIL says that the field was not dealt with here; S_OK says that both carnet fields
        // were set from the text.
        if (text.isEmpty() || (name != u"N_MDP" && name != u"MDPLETTERS"))
            return E_FAIL;
        const auto [letters, number] = SplitCarnetNumber(text);
        ComPtr<IZRNDataField> target;
        if (m_record->FindField(QStringLiteral("N_MDP"), target.put()) == S_OK && target)
            target->SetAsString(number);
        // Lets go of the first field before the same pointer receives the second.
        target = nullptr;
        if (m_record->FindField(QStringLiteral("MDPLETTERS"), target.put()) == S_OK && target)
            target->SetAsString(letters);
        return S_OK;
    }

private:
    IZRNDataRecord *m_record;
};

} // namespace

// Builds an in-memory table with the stored fields of the entry and of the goods, for the Excel
// load to fill. A name found in both tables is added once, with the type and size of the entry's
// field. Both tables have to be set, which ImportItemClick checks through PostPending.
std::unique_ptr<TClientDataSet> TFormMagaz::BuildImportTable()
{
    auto table = std::make_unique<TClientDataSet>();
    QStringList names;
    for (TcdsTable *source : {m_master.data(), m_goods.data()})
        for (int i = 0; i < source->FieldCount(); ++i) {
            TField *f = source->Fields(i);
            const QString name = f->FieldName().toUpper();
            // The key and service fields are left out, as are calculated and lookup fields,
            // because none of them is to be filled from a worksheet.
            if (name == u"TIMESTAMP" || name == u"ND" || name == u"UNIQ" || names.contains(name) ||
                f->FieldKind() != fkData)
                continue;
            names << name;
            table->FieldDefs().Add(f->FieldName(), f->DataType(), f->Size());
        }
    table->CreateDataSet();
    const QString masterFile = m_master->TableName.toUpper() + QStringLiteral(".DBF");
    const QString goodsFile = JournalGoodsFileName(masterFile);
    for (int i = 0; i < table->FieldCount(); ++i) {
        TField *f = table->Fields(i);
        // A name that exists in the entry takes its remark from the entry's file, others from the
        // goods file. For TIR_EK the first is TIR_EK.DBF. The import below gives the entry the
        // same precedence.
        const QString remark = MagazHooks().FieldRemark(
            m_master->FindField(f->FieldName()) ? masterFile : goodsFile, f->FieldName().toUpper());
        const bool known = !remark.isEmpty() && remark != u"???";
        f->SetDisplayLabel(known ? remark : f->FieldName());
        // A field without a remark stays in the table under its own name but is hidden.
        f->SetVisible(known);
    }
    return table;
}

// Loads a worksheet into a temporary table and then copies it row by row into the journal. Pending
// edits are posted first, so the new goods are added to stored data. TBusy and the suppression
// keep the handlers of the window and of the data module from reacting to the preparation.
void TFormMagaz::ImportItemClick()
{
    if (!PostPending())
        return;
    const TBusy busy(this);
    std::unique_ptr<TClientDataSet> table = BuildImportTable();
    const auto record = MakeCom<TZRNDataRecord>(table.get(), false);
    const auto customize = MakeCom<TZRNXLSMagazCustomize>(record.get());
    const int result = MagazHooks().LoadFromExcel(m_master->TableName, record.get(), customize.get());
    {
        const TMzSuppress suppress;
        if (result == 6) {
            m_goods->First();
        } else if (result == 8) {
            // Only result 8 empties the goods table first; after another result the new rows join
            // the goods already there.
            TMagazBulk bulk(m_goods);
            while (!m_goods->IsEmpty())
                m_goods->Delete();
            bulk.Commit();
        } else {
            m_goods->Last();
        }
    }
    if (table->IsEmpty())
        return;
    // Any row may carry values of the entry itself, so the entry is opened for editing once,
    // before the loop. If several rows give the same field, the last one that is not NULL wins.
    m_master->Edit();
    for (table->First(); !table->Eof(); table->Next()) {
        m_goods->Append();
        bool written = false;
        for (int i = 0; i < table->FieldCount(); ++i) {
            TField *f = table->Fields(i);
            // An empty cell is passed over, so it does not wipe a value the entry already holds.
            if (f->IsNull())
                continue;
            if (TField *target = m_master->FindField(f->FieldName())) {
                target->SetAsString(f->AsString());
            } else if (TField *target = m_goods->FindField(f->FieldName())) {
                target->SetAsString(f->AsString());
                written = true;
            }
        }
        // A row may have had values for the entry alone. The item appended for it is then
        // cancelled, so no blank goods row is left behind.
        if (written)
            m_goods->Post();
        else
            m_goods->Cancel();
    }
    MagazPostIfEditing(m_master);
}

// Posts what is being typed so that printing, output and import work on stored values. The goods
// go first, because their post may recount totals that belong to the entry. False means that the
// window has no tables to work with, and the callers then stop.
bool TFormMagaz::PostPending()
{
    if (!m_master || !m_goods)
        return false;
    if (m_goods->State() == dsEdit || m_goods->State() == dsInsert)
        m_goods->Post();
    if (m_master->State() == dsEdit || m_master->State() == dsInsert)
        m_master->Post();
    return true;
}

void TFormMagaz::PrintEntry()
{
    if (!PostPending())
        return;
    TcdsTable *master = m_master;
    TcdsTable *goods = m_goods;
    // The report asks this hook for its data, so the hook points to the current entry only while
    // the report runs. The guard puts the previous one back, also after an error. Capturing the
    // two tables and not the window leaves the hook independent of the window.
    TDeliveryJournalHook previous = SetDeliveryJournalHook([master, goods] {
        return TDeliveryJournalPrint{master, goods,
                                     dmDeliveryLogs ? dmDeliveryLogs->JournalTemplate(goods) : nullptr};
    });
    const auto restore = qScopeGuard([&previous] { SetDeliveryJournalHook(std::move(previous)); });
    PrintDeliveryJournal();
}

// The unload reads the tables, so edits still in progress are posted before it starts.
void TFormMagaz::OutputEntry(QObject *sender)
{
    if (!PostPending())
        return;
    MagazHooks().UnloadEntry(sender, m_master, m_goods);
}

void TFormMagaz::savePanel()
{
    if (m_saved || !DetailPanel)
        return;
    // Set before any work, since both closeEvent and the destructor come here and the layout is to
    // be saved once. A window whose panel was never built has nothing to save and has already
    // returned.
    m_saved = true;
    TData3Ini ini;
    // Written under the same section and key that Construct reads when the journal is opened
    // again.
    ini.WriteInt(objectName(), QStringLiteral("DetailPanel"), DetailPanel->height());
    SaveGridLayout(objectName(), DetailGrid);
    if (m_master && (m_master->State() == dsEdit || m_master->State() == dsInsert)) {
        // This can run from the destructor, where an exception must not escape, so a refused post
        // is shown and not passed on.
        try {
            m_master->Post();
        } catch (const std::exception &e) {
            ShowErrorMsg(QString::fromUtf8(e.what()));
        }
    }
}

// The base class may refuse to close; then nothing is saved and the window goes on as before.
// Otherwise the goods are posted before the entry, because the return of the goods to browse state
// recounts totals that may change the entry. An error is shown, and the panel size is saved in any
// case.
void TFormMagaz::closeEvent(QCloseEvent *event)
{
    TMDIChildForm::closeEvent(event);
    if (!event->isAccepted())
        return;
    try {
        if (m_goods && (m_goods->State() == dsEdit || m_goods->State() == dsInsert))
            m_goods->Post();
        if (m_goods)
            m_goods->SetTag(0);
        if (m_master && (m_master->State() == dsEdit || m_master->State() == dsInsert))
            m_master->Post();
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what()));
    }
    savePanel();
}
