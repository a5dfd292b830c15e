// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/other/scheta.h"

#include "calc/invoices/factura.h"
#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "data/intf/zrn_recordintf.h"
#include "declaration/main/windowclasses.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "documents/other/uslugi.h"
#include "framework/core/data3ini.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/gridlayout.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/tbitem.h"
#include "platform/db/datasource.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/db/params.h"
#include "platform/error/zrnerror.h"
#include "printing/reports/servicereports.h"
#include "reference/registers/reg_tiintf.h"
#include "report/manager/printcalls.h"
#include "services/modules/programfolder.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QScopeGuard>
#include <QtGui/QDrag>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

namespace {

// Shows invoices, the lines of the current invoice and a catalogue of services in one window, with
// modal editors, printing and an unload through a script. All parts work on the shared tables from
// SchetaDd(): Factura holds the headers, SchetF the lines, Uslugi the catalogue, and the editors
// change whatever record is current there. Toolbar and menu clicks run through guarded(), which
// reports errors and refreshes the commands. A service becomes a line when its catalogue formulas
// are evaluated and its fields copied. ApplyFilter() reopens the invoice list, so a caller that
// needs a certain invoice afterwards has to locate it again.
const QString s_schetaSection = QStringLiteral("fmScheta");
// The private type of a dragged catalogue row; the line grid's drop handling accepts no other
// format, so text or files dragged in are refused.
const QString s_catalogueMime = QStringLiteral("application/x-decldesk-usluga");

// Null while the data module does not exist, so the result has to be tested before a table is
// reached through it.
Tdd *SchetaDd()
{
    return dm ? dm->SecondaryDocs() : nullptr;
}

// A missing or closed table, an unknown field, a null and an empty text all come back as the same
// empty string, so a caller cannot tell them apart. That lets it be used on tables that may not be
// open yet.
QString SchetaText(const TDataSet *table, const char *name)
{
    const TField *f = table && table->Active() ? table->FindField(QLatin1String(name)) : nullptr;
    return f && !f->IsNull() ? f->AsString() : QString();
}

bool SchetaHasRows(TDataSet *table)
{
    return table && table->Active() && !table->IsEmpty();
}

// The value of one catalogue formula, or none when the parser refuses it
// (the warning names the service and the position).
std::optional<double> SchetaFormulaValue(Tdd *docs, QString formula, const QString &service, const char *what,
                                         QStringList &warnings)
{
    // Formulas may be stored over several lines; line breaks become blanks one for one, so the
    // length stays the same and the position reported by the parser still matches the stored text.
    formula.replace(u'\r', u' ').replace(u'\n', u' ');
    // A blank formula is no error: no value and no warning, and the caller leaves its field as the
    // new record has it.
    if (formula.trimmed().isEmpty())
        return std::nullopt;
    IFormulaParser *parser = docs->FctParser();
    if (!parser) {
        warnings << QStringLiteral("Услуга \"%1\": калькулятор формул не установлен, %2 не рассчитано.")
                        .arg(service, QString::fromUtf8(what));
        return std::nullopt;
    }
    parser->SetParseString(formula);
    // Both the result of Parse() and the error flag are checked, because ParseValue() is read only
    // after a parse that passed the two.
    if (!parser->Parse() || parser->ParseError()) {
        warnings << QStringLiteral("Услуга \"%1\", формула: %2. Ошибка в позиции %3")
                        .arg(service, QString::fromUtf8(what))
                        .arg(parser->Position());
        return std::nullopt;
    }
    return parser->ParseValue();
}

} // namespace

// Adds the current catalogue service as a new line of the current invoice. The line is appended
// but not posted here, so it stays open for further editing; UpdateCommands(), EditLineClick() and
// DeleteLineClick() therefore treat the insert state as an existing line.
void AddCatalogueServiceToInvoice()
{
    Tdd *docs = SchetaDd();
    if (!docs || !SchetaHasRows(docs->Uslugi) || !SchetaHasRows(docs->Factura))
        return;
    TcdsTable *lines = docs->SchetF;
    TcdsTable *catalogue = docs->Uslugi;
    // Pending edits are posted first, so the copy below reads the catalogue's finished values and
    // the move to the last line starts from a settled record.
    PostIfEditing(catalogue);
    PostIfEditing(lines);
    int last = 0;
    if (!lines->IsEmpty()) {
        lines->Last();
        last = lines->FieldByName(QStringLiteral("NPP"))->AsInteger();
    }
    const QString service = SchetaText(catalogue, "USLUGA");
    QStringList warnings;
    // Both formulas are evaluated before the Append, while no half-filled line is open. A refused
    // formula only adds a warning; the line is still made, without that value.
    const std::optional<double> kol =
        SchetaFormulaValue(docs, SchetaText(catalogue, "FORMULAKOL"), service, "количество", warnings);
    const std::optional<double> cena =
        SchetaFormulaValue(docs, SchetaText(catalogue, "FORMULA"), service, "цена", warnings);
    lines->Append();
    const auto field = [lines](const char *name) { return lines->FieldByName(QLatin1String(name)); };
    // The key to the invoice is filled only where the append has not already set it, so values
    // supplied by the table itself are kept.
    if (field("NUM")->IsNull())
        field("NUM")->SetAsString(SchetaText(docs->Factura, "NUM"));
    if (field("Dat")->IsNull())
        field("Dat")->SetAsVariant(docs->Factura->FieldByName(QStringLiteral("DAT"))->AsVariant());
    field("NPP")->SetAsInteger(last + 1);
    // A null in the catalogue is cleared in the line instead of copied as a value, which also
    // removes a default the new record may have received.
    const auto copy = [&](const char *from, const char *to) {
        const TField *source = catalogue->FieldByName(QLatin1String(from));
        if (source->IsNull())
            field(to)->Clear();
        else
            field(to)->SetAsVariant(source->AsVariant());
    };
    copy("USLUGA", "USLUGA");
    copy("CENAName", "CenaName");
    copy("Rounded", "Rounded");
    copy("INCODE", "INCODE");
    copy("ISNDS", "ISNDS");
    copy("OKDP", "OKDP");
    copy("EDIZM", "EDIZM");
    // Written only when a formula gave a value; otherwise the field keeps what the append put
    // there instead of a false zero.
    if (kol)
        field("KOL")->SetAsFloat(*kol);
    if (cena)
        field("CENA")->SetAsFloat(*cena);
    copy("NDS", "NDS");
    // The warnings of both formulas are shown together and last, when the line is already filled
    // in.
    if (!warnings.isEmpty())
        ShowWarningMsg(warnings.join(u'\n'));
}

// --- the window --------------------------------------------------------------------------------

TfmScheta::TfmScheta(QWidget *owner, IUnknown *context) : TfrMDIFrame(owner, context)
{
    setObjectName(s_schetaSection);
    setWindowTitle(DocumentName());
    Tdd *docs = SchetaDd();
    // The declaration current at opening is remembered: it decides whether a new invoice can
    // belong to a declaration, it is the fallback for printing, and closeEvent() makes it current
    // again.
    if (dm && dm->Decl->Active() && !dm->Decl->IsEmpty())
        m_nd = SchetaText(dm->Decl, "ND");
    // Without this folder there are no unload descriptions, so the unload menu stays hidden, the
    // script is not loaded and OnOutput is left empty.
    m_mappingFolder = ModuleProgramFolder() + QStringLiteral("plib/gtd/docmap/");
    m_mappingExists = QFileInfo(m_mappingFolder).isDir();

    m_invoiceSource = new TDataSource(this);
    m_lineSource = new TDataSource(this);
    m_catalogueSource = new TDataSource(this);
    if (docs) {
        // the list's "Там. № декларации": the registration number of the invoice's declaration
        m_previousCalc = docs->Factura->OnCalcFields;
        // The handler captures this window but sits on a table that outlives it, so the former
        // handler is kept and removeCalculation() must put it back before the window goes.
        m_calcInstalled = true;
        docs->Factura->OnCalcFields = [this](TDataSet *invoices) {
            if (TField *g07 = invoices->FindField(QStringLiteral("G07")))
                g07->SetAsString(registrationNumber(SchetaText(invoices, "ND")));
        };
        m_invoiceSource->SetDataSet(docs->Factura);
        m_lineSource->SetDataSet(docs->SchetF);
        m_catalogueSource->SetDataSet(docs->Uslugi);
    }
    // The client area may already have a layout; a second one would be refused by Qt, so one is
    // made only when none is there, and the widgets below are added to whichever exists.
    if (!ClientArea()->layout()) {
        auto *layout = new QVBoxLayout(ClientArea());
        layout->setContentsMargins(0, 0, 0, 0);
    }
    m_current = new QCheckBox(QStringLiteral("По текущей декларации"), ClientArea());
    m_current->setObjectName(QStringLiteral("CheckBox1"));
    ClientArea()->layout()->addWidget(m_current);
    auto *splitter = new QSplitter(Qt::Vertical, ClientArea());
    splitter->setObjectName(QStringLiteral("spMain"));
    ClientArea()->layout()->addWidget(splitter);
    // Builds one grid from pairs of field and title. The columns are cleared first so that only
    // the listed ones appear, and editing in the cells is off because changes go through the
    // editors.
    const auto grid = [](QWidget *parent, const char *name, TDataSource *source,
                         std::initializer_list<std::pair<const char *, const char *>> columns) {
        auto *g = new TZRNGrid(parent);
        g->setObjectName(QLatin1String(name));
        g->SetDataSource(source);
        g->ClearColumns();
        for (const auto &[field, title] : columns) {
            // the names and the client read in full, the numbers keep narrow
            const QString name = QLatin1String(field);
            // A service name or client gets 260, a declaration number or price formula 170,
            // anything else 80: in the invoice grid NUM is 80, G07 170 and KLIENT 260. A layout
            // saved by the user is loaded later and may replace these.
            const int width = name == u"USLUGA" || name == u"KLIENT"                  ? 260
                              : name == u"G07" || name == u"ND" || name == u"FORMULA" ? 170
                                                                                      : 80;
            g->AddColumn(name, QString::fromUtf8(title), width);
        }
        g->SetGridReadOnly(true);
        return g;
    };
    m_invoices = grid(splitter, "grFactura", m_invoiceSource,
                      {{"NUM", "№"},
                       {"DAT", "от"},
                       {"ND", "№ декларации"},
                       {"G07", "Там. № декларации"},
                       {"KLIENT", "Клиент"}});
    auto *bottom = new QSplitter(Qt::Horizontal, splitter);
    bottom->setObjectName(QStringLiteral("spBottom"));
    auto *linesPane = new QWidget(bottom);
    auto *linesLayout = new QVBoxLayout(linesPane);
    linesLayout->setContentsMargins(0, 0, 0, 0);
    linesLayout->addWidget(new QLabel(QStringLiteral(" Услуги по счету:"), linesPane));
    m_lines = grid(linesPane, "grSchetF", m_lineSource,
                   {{"NPP", "№п/п"},
                    {"USLUGA", "Услуга"},
                    {"KOL", "Кол-во."},
                    {"CENA", "Цена за ед."},
                    {"ISNDS", "Вкл. НДС"},
                    {"NDS", "НДС(%)"},
                    {"SUMMA", "Сумма (руб)"},
                    {"WithNDS", "Сумма с НДС"}});
    linesLayout->addWidget(m_lines);
    m_rightPanel = new QWidget(bottom);
    m_rightPanel->setObjectName(QStringLiteral("pnRight"));
    auto *rightLayout = new QVBoxLayout(m_rightPanel);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(new QLabel(QStringLiteral(" Справочник услуг"), m_rightPanel));
    m_catalogue =
        grid(m_rightPanel, "grUslugi", m_catalogueSource,
             {{"NPP", "№ п/п"}, {"USLUGA", "Наименование"}, {"INCODE", "Вн. код"}, {"FORMULA", "Цена"}});
    rightLayout->addWidget(m_catalogue);
    // dragging a catalogue row onto the lines adds the service
    m_catalogue->viewport()->installEventFilter(this);
    m_lines->viewport()->setAcceptDrops(true);
    m_lines->viewport()->installEventFilter(this);
    connect(m_invoices, &QAbstractItemView::doubleClicked, this,
            [this] { guarded([this] { EditInvoiceClick(); }); });
    connect(m_lines, &QAbstractItemView::doubleClicked, this,
            [this] { guarded([this] { EditLineClick(); }); });
    connect(m_catalogue, &QAbstractItemView::doubleClicked, this,
            [this] { guarded([this] { EditServiceClick(); }); });

    TTBCustomItem *bar = ToolbarItems();
    TTBCustomItem *menu = MainMenuRootItem();
    menu->SetCaption(QStringLiteral("Счета"));
    addItem(bar, QStringLiteral("tbNewSchet"), QStringLiteral("Новый счет"), [this] { NewInvoiceClick(); });
    addItem(bar, QStringLiteral("tbEditSchet"), QStringLiteral("Редактирование данных по счету"),
            [this] { EditInvoiceClick(); });
    addItem(bar, QStringLiteral("tbDelSchet"), QStringLiteral("Удалить счет"),
            [this] { DeleteInvoiceClick(); });
    addItem(bar, QStringLiteral("tbAddUsl"), QStringLiteral("Добавить услугу в счет"),
            [this] { AddServiceClick(); });
    addItem(bar, QStringLiteral("tbEditPos"), QStringLiteral("Редактирование услуги"),
            [this] { EditLineClick(); });
    addItem(bar, QStringLiteral("tbDelPos"), QStringLiteral("Удалить услугу"), [this] { DeleteLineClick(); });
    addItem(bar, QStringLiteral("tbNewUsl"), QStringLiteral("Новая услуга"), [this] { NewServiceClick(); });
    addItem(bar, QStringLiteral("tbEditUsl"), QStringLiteral("Редактировать описание"),
            [this] { EditServiceClick(); });
    addItem(bar, QStringLiteral("tbDelUsl"), QStringLiteral("Удалить из справочника"),
            [this] { DeleteServiceClick(); });
    auto *print = new TTBSubmenuItem(bar, QStringLiteral("Печать"));
    print->setObjectName(QStringLiteral("tbPrint"));
    bar->Add(print);
    addItem(print, QStringLiteral("miPrintFactura"), QStringLiteral("Счет-фактура"),
            [this] { Print(IID_TFactureReport); });
    addItem(print, QStringLiteral("miPrintSchet"), QStringLiteral("Счет за услуги"),
            [this] { Print(IID_TBFSReport); });
    addItem(print, QStringLiteral("miPrintPKO"), QStringLiteral("Приходно-кассовый ордер"),
            [this] { Print(IID_TPKOReport); });
    addItem(print, QStringLiteral("miPrintAkt"), QStringLiteral("Акт выполненных работ"),
            [this] { Print(IID_TActReport); });
    auto *unload = new TTBSubmenuItem(bar, QStringLiteral("Выгрузка"));
    unload->setObjectName(QStringLiteral("tbUnload"));
    bar->Add(unload);
    // This submenu is not made by addItem(), so it is entered in the item table by hand.
    m_items.insert(unload->objectName(), unload);
    addItem(unload, QStringLiteral("miUnloadFactura"), QStringLiteral("Выгрузить счет-фактуру"),
            [this] { UnloadClick(false); });
    addItem(unload, QStringLiteral("miUnloadAkt"), QStringLiteral("Выгрузить акт"),
            [this] { UnloadClick(true); });
    // The click inverts the shared switch instead of reading the item's own mark;
    // SetRenumberSwitch() then sets the mark from the switch, so the two cannot drift apart.
    TTBItem *autoRenumber = addItem(menu, QStringLiteral("miAutoRenumber"),
                                    QStringLiteral("Автоматическая перенумерация по вн. коду"),
                                    [this] { SetRenumberSwitch(!SchetaRenumbering().Switch); });
    (void)autoRenumber;
    addItem(menu, QStringLiteral("miRenumberNow"), QStringLiteral("Перенумеровать сейчас"),
            [this] { RenumberNowClick(); });

    // the switch, the box and the layouts from the settings
    SetRenumberSwitch(ReadData3Integer(s_schetaSection, QStringLiteral("INCODEItem"), 0) == 1);
    // The box is restored before its toggled signal is connected further down; otherwise a saved
    // tick would already reopen the list here, before the rest of the window is set up.
    m_current->setChecked(ReadData3Integer(objectName(), QStringLiteral("CheckBox1"), 0) == 1);
    LoadGridLayout(objectName(), m_invoices, 0);
    LoadGridLayout(objectName(), m_lines, 0);
    LoadGridLayout(objectName(), m_catalogue, 0);
    // A saved height above 0 goes to the invoices and the rest to the lower part, with 100 as the
    // least: with a splitter of 700 and a saved 300 the sizes are 300 and 400, with a splitter of
    // 350 they are 300 and 100. QSplitter treats them as proportions when they do not add up.
    if (const int height =
            ReadData3Integer(objectName(), m_invoices->objectName() + QStringLiteral("_Height"), 0);
        height > 0)
        splitter->setSizes({height, qMax(100, splitter->height() - height)});
    if (const int width =
            ReadData3Integer(objectName(), m_rightPanel->objectName() + QStringLiteral("_Width"), 0);
        width > 0)
        bottom->setSizes({qMax(100, bottom->width() - width), width});
    connect(m_current, &QCheckBox::toggled, this, [this] { guarded([this] { ApplyFilter(); }); });

    // Moving to another record or changing a field can empty or fill a table, so the commands are
    // recomputed on each such notice.
    const auto changed = [this](TDataSource *, TField *) { UpdateCommands(); };
    m_invoiceSource->OnDataChange = changed;
    m_lineSource->OnDataChange = changed;
    // Watch() comes before the handler is read, because the wrapper below calls the handler found
    // then and adds UpdateCommands() after it. Replacing the handler without that call would cut
    // the renumbering off from changes in the catalogue.
    SchetaRenumbering().Watch(m_catalogueSource);
    const auto catalogueChange = m_catalogueSource->OnDataChange;
    m_catalogueSource->OnDataChange = [this, catalogueChange](TDataSource *s, TField *f) {
        catalogueChange(s, f);
        UpdateCommands();
    };
    if (docs) {
        // The catalogue and the invoice list are opened under separate guards, so a failure in the
        // catalogue is reported and the invoices are still shown. A renumbering that is due runs
        // only once the catalogue is open.
        guarded([docs] {
            if (!docs->Uslugi->Active())
                docs->Uslugi->Open();
            SchetaRenumbering().RunIfDue(docs->Uslugi);
        });
        guarded([this] { ApplyFilter(); });
    }
    unload->SetVisible(m_mappingExists);
    if (m_mappingExists)
        createUnloader();
    // The frame's general print command stands for the plain invoice; the other reports are
    // reached through the print submenu only.
    OnPrint = [this](QObject *) { Print(IID_TFactureReport); };
    // This depends on the folder alone, not on the script having loaded, so UnloadClick() has to
    // test the unloader itself.
    if (m_mappingExists)
        OnOutput = [this](QObject *) { UnloadClick(false); };
    else
        OnOutput = {};
    UpdateCommands();
}

TfmScheta::~TfmScheta()
{
    // Restores the calculation and empties the source handlers before anything else. They capture
    // this window, and the data sources are its children, destroyed by QObject only after the
    // window's own members are gone; a late notice would then reach a dead object.
    removeCalculation();
    m_invoiceSource->OnDataChange = {};
    m_lineSource->OnDataChange = {};
    m_catalogueSource->OnDataChange = {};
    m_catalogueSource->OnStateChange = {};
    // The switch belongs to the shared renumbering object and is saved under the fixed section
    // name, where the constructor reads it back as 1 or 0.
    WriteData3Integer(s_schetaSection, QStringLiteral("INCODEItem"), SchetaRenumbering().Switch ? 1 : 0);
    SaveGridLayout(objectName(), m_invoices);
    SaveGridLayout(objectName(), m_lines);
    SaveGridLayout(objectName(), m_catalogue);
    WriteData3Integer(objectName(), m_invoices->objectName() + QStringLiteral("_Height"),
                      m_invoices->height());
    WriteData3Integer(objectName(), m_rightPanel->objectName() + QStringLiteral("_Width"),
                      m_rightPanel->width());
    WriteData3Integer(objectName(), QStringLiteral("CheckBox1"), m_current->isChecked() ? 1 : 0);
}

QString TfmScheta::DocumentName()
{
    return QStringLiteral("Счета-фактуры");
}

TTBItem *TfmScheta::addItem(TTBCustomItem *parent, const QString &name, const QString &caption,
                            const std::function<void()> &click)
{
    auto *item = new TTBItem(parent, caption);
    item->setObjectName(name);
    // The click is wrapped in guarded() here, so the handlers passed in may throw freely and need
    // no refresh of the commands of their own.
    item->OnClick = [this, click](QObject *) { guarded(click); };
    parent->Add(item);
    m_items.insert(name, item);
    return item;
}

// Runs a command so that no standard exception leaves a Qt handler. EAbort means a silent stop and
// is caught first, before the general branch could show it as an error. The commands are refreshed
// in either case, since work that failed halfway may have changed the tables too.
void TfmScheta::guarded(const std::function<void()> &work)
{
    try {
        work();
    } catch (const EAbort &) {
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what()));
    }
    UpdateCommands();
}

// Asks the script for its unload object once. No script engine, an error or a None result all end
// with an empty m_unloader, the one state UnloadClick() tests; the error goes to the log only, so
// the window opens without a message.
void TfmScheta::createUnloader()
{
    if (!PythonAvailable())
        return;
    try {
        m_unloader = CallScriptFunction(QStringLiteral("gtd.docmap.txt"), QStringLiteral("unload_object"));
        if (m_unloader.isNone())
            m_unloader = {};
    } catch (const std::exception &e) {
        qWarning().noquote() << "gtd.docmap.txt:" << e.what();
        m_unloader = {};
    }
}

// Gives the G07 of a declaration for the calculated column. It is asked for each calculated row,
// so answers are kept in m_g07 and a declaration with several invoices is queried once.
// ApplyFilter() empties the cache, which is when a changed number is read anew.
QString TfmScheta::registrationNumber(const QString &nd)
{
    if (nd.isEmpty() || !dm)
        return QString();
    const auto found = m_g07.constFind(nd);
    if (found != m_g07.constEnd())
        return found.value();
    QString number;
    try {
        // A query of its own is used so that the declaration table keeps its current record while
        // the list is drawn.
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dm->Decl);
        q->ConvertQuotes = false;
        q->SetSQLText(
            QStringLiteral("SELECT \"G07\" FROM \"%1\" WHERE \"ND\" = :ND").arg(dm->Decl->TableName));
        // The number goes in as a parameter, so a quote character inside it cannot break the
        // statement.
        q->ParamByName(QStringLiteral("ND"))->SetValue(nd);
        q->Open();
        if (!q->IsEmpty())
            number = q->Fields(0)->AsString();
    } catch (const std::exception &e) {
        // Only logged: an exception here would interrupt the calculation of the list, while an
        // empty cell does not.
        qWarning().noquote() << "G07 of" << nd << e.what();
    }
    // An empty answer is kept as well, so a declaration that was not found or could not be read is
    // not queried again for each row until the next ApplyFilter().
    m_g07.insert(nd, number);
    return number;
}

// Called by closeEvent() and again by the destructor. The flag lets only the first call act, so a
// second one cannot overwrite a handler that was installed on the table in between.
void TfmScheta::removeCalculation()
{
    if (!m_calcInstalled)
        return;
    m_calcInstalled = false;
    if (Tdd *docs = SchetaDd())
        docs->Factura->OnCalcFields = m_previousCalc;
}

void TfmScheta::UpdateCommands()
{
    Tdd *docs = SchetaDd();
    const bool invoices = docs && SchetaHasRows(docs->Factura);
    // An unposted first line counts as a line although the table is still empty, so that it can be
    // edited or dropped.
    const bool lines =
        invoices && docs->SchetF->Active() && (!docs->SchetF->IsEmpty() || docs->SchetF->State() == dsInsert);
    const bool catalogue = docs && SchetaHasRows(docs->Uslugi);
    const auto enable = [this](const char *name, bool on) {
        if (TTBCustomItem *item = Item(QLatin1String(name)))
            item->SetEnabled(on);
    };
    enable("tbEditSchet", invoices);
    enable("tbDelSchet", invoices);
    // Needs both a service to copy and an invoice to receive it, the same condition
    // AddCatalogueServiceToInvoice() tests.
    enable("tbAddUsl", catalogue && invoices);
    enable("tbEditPos", lines);
    enable("tbDelPos", lines);
    enable("tbEditUsl", catalogue);
    enable("tbDelUsl", catalogue);
    if (TTBCustomItem *item = Item(QStringLiteral("miAutoRenumber")))
        item->SetChecked(SchetaRenumbering().Switch);
}

void TfmScheta::ApplyFilter()
{
    if (!SchetaDd())
        return;
    // The cache is emptied before the list is reopened, because the reopening calculates G07 for
    // the rows and would otherwise take the old numbers.
    m_g07.clear();
    OpenFacturaList(m_current->isChecked());
    UpdateCommands();
}

void TfmScheta::SetCurrentDeclarationOnly(bool on)
{
    // setChecked() signals only a change, so the explicit call below refreshes the list when the
    // box already had the wanted state.
    m_current->setChecked(on);
    ApplyFilter();
}

void TfmScheta::NewInvoiceClick()
{
    Tdd *docs = SchetaDd();
    if (!docs)
        return;
    // The invoice is bound to the current declaration only when the box is ticked and a
    // declaration was open when the window was made.
    NewFactura(m_current->isChecked() && !m_nd.isEmpty());
    // Number and date are taken before ApplyFilter() reopens the list and loses the position;
    // Locate() then finds the new invoice by the pair, so the editor opens on it and not on the
    // first row.
    const QString num = SchetaText(docs->Factura, "NUM");
    const QVariant dat = docs->Factura->FieldByName(QStringLiteral("DAT"))->AsVariant();
    ApplyFilter();
    docs->Factura->Locate(QStringLiteral("NUM;DAT"), QVariantList{num, dat});
    TfmFactura editor(this, true);
    editor.exec();
}

void TfmScheta::EditInvoiceClick()
{
    Tdd *docs = SchetaDd();
    if (!docs || !SchetaHasRows(docs->Factura))
        return;
    TfmFactura editor(this);
    editor.exec();
}

void TfmScheta::DeleteInvoiceClick()
{
    Tdd *docs = SchetaDd();
    if (!docs || !SchetaHasRows(docs->Factura))
        return;
    if (AskYesNo(QStringLiteral("Удалить текущий счет?")))
        docs->Factura->Delete();
}

void TfmScheta::AddServiceClick()
{
    AddCatalogueServiceToInvoice();
}

void TfmScheta::EditLineClick()
{
    Tdd *docs = SchetaDd();
    if (!docs || !docs->SchetF->Active() || (docs->SchetF->IsEmpty() && docs->SchetF->State() != dsInsert))
        return;
    TfmEdSchetPos editor(this);
    editor.exec();
}

void TfmScheta::DeleteLineClick()
{
    Tdd *docs = SchetaDd();
    if (!docs || !docs->SchetF->Active())
        return;
    // A line that was never posted is dropped without a question, since nothing stored is lost.
    // Delete() below is meant for stored lines and asks first.
    if (docs->SchetF->State() == dsInsert) {
        docs->SchetF->Cancel();
        return;
    }
    if (!docs->SchetF->IsEmpty() && AskYesNo(QStringLiteral("Удалить текущую услугу?")))
        docs->SchetF->Delete();
}

void TfmScheta::NewServiceClick()
{
    // The editor works on the record that AppendUsluga() left open; whatever is still unposted
    // when the editor returns is cancelled, so no half-filled service remains in the catalogue.
    AppendUsluga();
    EditUsluga(this);
    CancelIfEditing(SchetaDd()->Uslugi);
}

void TfmScheta::EditServiceClick()
{
    Tdd *docs = SchetaDd();
    if (!docs || !SchetaHasRows(docs->Uslugi))
        return;
    EditUsluga(this);
}

void TfmScheta::DeleteServiceClick()
{
    Tdd *docs = SchetaDd();
    if (!docs || !SchetaHasRows(docs->Uslugi))
        return;
    if (AskYesNo(QStringLiteral("Удалить услугу из справочника?")))
        docs->Uslugi->Delete();
}

void TfmScheta::SetRenumberSwitch(bool on)
{
    // The switch is global to the renumbering, the mark belongs to this window; both are set here
    // so the menu shows the real state at once.
    SchetaRenumbering().Switch = on;
    if (TTBCustomItem *item = Item(QStringLiteral("miAutoRenumber")))
        item->SetChecked(on);
}

void TfmScheta::RenumberNowClick()
{
    if (Tdd *docs = SchetaDd())
        SchetaRenumbering().RequestNow(docs->Uslugi);
}

void TfmScheta::Print(const GUID &reportType)
{
    Tdd *docs = SchetaDd();
    if (docs) {
        // Open edits are posted before the report is asked for, so that values just typed are in
        // the tables.
        PostIfEditing(docs->SchetF);
        PostIfEditing(docs->Factura);
    }
    // The declaration current now is preferred; the one remembered at opening serves only when the
    // table is closed or empty.
    const QString nd = dm && dm->Decl->Active() && !dm->Decl->IsEmpty() ? SchetaText(dm->Decl, "ND") : m_nd;
    if (FAILED(PrintReport(reportType, {QStringLiteral("ND")}, {nd})))
        ShowErrorMsg(QStringLiteral("Печать недоступна: служба отчетов не найдена."));
}

void TfmScheta::UnloadClick(bool act)
{
    Tdd *docs = SchetaDd();
    if (!docs || !SchetaHasRows(docs->Factura))
        return;
    // without the script engine there is nothing to write with: said before any file is asked for
    if (m_unloader.isNull())
        throw EZRNError(
            QStringLiteral("Выгрузка невозможна: модуль скриптов \"gtd.docmap.txt\" не загружен."));
    QString fileName;
    if (!SelectFileDlg(fileName, QStringLiteral("TXT-файл (*.txt)|*.txt|Все файлы (*.*)|*.*"), QString(),
                       QStringLiteral("Укажите имя файла для выгрузки"), QString(), true))
        return;
    // A name without an extension gets one: "schet_5" becomes "schet_5.txt", while "schet.5"
    // already has the suffix "5" and stays as typed.
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += QStringLiteral(".txt");
    PostIfEditing(docs->SchetF);
    PostIfEditing(docs->Factura);
    // The description file chosen here is the only difference in what is sent for an act and for
    // an invoice; the same tables and fields are passed in both cases.
    m_unloader.setAttr(QStringLiteral("infile"),
                       m_mappingFolder + (act ? QStringLiteral("akt.xml") : QStringLiteral("invoice.xml")));
    m_unloader.setAttr(QStringLiteral("outfile"), fileName);
    // Texts and memos are passed as strings, other types as their variant so that numbers and
    // dates keep their type, and a null as an invalid QVariant, distinct from an empty text or a
    // zero.
    const auto value = [](TField *f) -> QVariant {
        if (f->IsNull())
            return {};
        switch (f->DataType()) {
        case ftString:
        case ftWideString:
        case ftMemo:
        case ftWideMemo:
            return f->AsString();
        default:
            return f->AsVariant();
        }
    };
    // One record is a bracket of startrecord and endrecord with a setfield call for each field of
    // the table, calculated ones included if they are among its fields. The calls must stay in
    // this order inside starttable and endtable.
    const auto record = [&](TDataSet *table, const QString &name) {
        m_unloader.callMethod(QStringLiteral("startrecord"), {name});
        for (int i = 0; i < table->FieldCount(); ++i) {
            TField *f = table->Fields(i);
            m_unloader.callMethod(QStringLiteral("setfield"), {name, f->FieldName(), value(f)});
        }
        m_unloader.callMethod(QStringLiteral("endrecord"), {name});
    };
    TcdsTable *lines = docs->SchetF;
    m_unloader.callMethod(QStringLiteral("startunload"), {0});
    m_unloader.callMethod(QStringLiteral("starttable"), {QStringLiteral("FACTURA")});
    record(docs->Factura, QStringLiteral("FACTURA"));
    m_unloader.callMethod(QStringLiteral("endtable"), {QStringLiteral("FACTURA")});
    m_unloader.callMethod(QStringLiteral("starttable"), {QStringLiteral("SCHETF")});
    // The loop moves the cursor through all lines; with the controls disabled the grid does not
    // follow each step.
    lines->DisableControls();
    {
        // The guard works even when a script call throws: the grid is switched on again and the
        // cursor stands on the first line. The inner block ends before endtable, so this is done
        // before the closing calls.
        const auto back = qScopeGuard([lines] {
            lines->First();
            lines->EnableControls();
        });
        for (lines->First(); !lines->Eof(); lines->Next())
            record(lines, QStringLiteral("SCHETF"));
    }
    m_unloader.callMethod(QStringLiteral("endtable"), {QStringLiteral("SCHETF")});
    m_unloader.callMethod(QStringLiteral("endunload"), {0});
    if (!act)
        ShowInfoMsg(QStringLiteral("Выгрузка завершена."));
}

// A drag begun here names the grid as its source, and its viewport is accepted too. Comparing the
// objects refuses a drag from another window's catalogue, which matters because the drop adds the
// current row of the catalogue, not a row described by the dragged data.
bool TfmScheta::AcceptsDropFrom(QObject *source) const
{
    return source == m_catalogue || source == m_catalogue->viewport();
}

bool TfmScheta::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_catalogue->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // A drag is armed only by the left button on a real row. The press is not consumed, so
            // the grid still selects that row, and the selected record is what a later drop adds.
            m_dragArmed = mouse->button() == Qt::LeftButton && m_catalogue->indexAt(mouse->pos()).isValid();
            m_dragStart = mouse->pos();
        } else if (event->type() == QEvent::MouseMove && m_dragArmed) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // A drag starts only after the pointer has moved far enough, so a slightly shaky click
            // stays a click: with a start distance of 10, a move of 6 across and 5 down counts as
            // 11 and starts it.
            if ((mouse->buttons() & Qt::LeftButton) &&
                (mouse->pos() - m_dragStart).manhattanLength() >= QApplication::startDragDistance() &&
                SchetaDd() && SchetaHasRows(SchetaDd()->Uslugi)) {
                // Disarmed before exec(), which runs its own event loop until the drop; further
                // moves must not start a second drag.
                m_dragArmed = false;
                auto *drag = new QDrag(m_catalogue);
                auto *data = new QMimeData;
                // The name only gives the data a content; the drop checks the format and does not
                // read it.
                data->setData(s_catalogueMime, SchetaText(SchetaDd()->Uslugi, "USLUGA").toUtf8());
                drag->setMimeData(data);
                drag->exec(Qt::CopyAction);
                return true;
            }
        } else if (event->type() == QEvent::MouseButtonRelease) {
            m_dragArmed = false;
        }
    } else if (watched == m_lines->viewport()) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            // Enter and move events both derive from QDropEvent, so one cast serves the two. They
            // must be accepted here, or Qt would never deliver the drop.
            auto *drag = static_cast<QDropEvent *>(event);
            if (drag->mimeData()->hasFormat(s_catalogueMime) && AcceptsDropFrom(drag->source()))
                drag->acceptProposedAction();
            else
                drag->ignore();
            return true;
        }
        if (event->type() == QEvent::Drop) {
            auto *drop = static_cast<QDropEvent *>(event);
            // The format and source are checked again at the drop itself. The add runs under
            // guarded(), so an error in it becomes a message and does not escape into the event
            // dispatch.
            if (drop->mimeData()->hasFormat(s_catalogueMime) && AcceptsDropFrom(drop->source())) {
                drop->acceptProposedAction();
                guarded([this] { AddServiceClick(); });
            }
            return true;
        }
    }
    return TfrMDIFrame::eventFilter(watched, event);
}

bool TfmScheta::event(QEvent *event)
{
    // The message sets the filter from outside: LParam above 0 means the current declaration only,
    // anything else the full list. When the filtered list turns out empty and a declaration is
    // known, an invoice is created at once and the list reopened to show it.
    if (event->type() == TSchetaMessage::MessageType) {
        const int lParam = static_cast<TSchetaMessage *>(event)->LParam;
        guarded([this, lParam] {
            SetCurrentDeclarationOnly(lParam > 0);
            Tdd *docs = SchetaDd();
            if (m_current->isChecked() && docs && !SchetaHasRows(docs->Factura) && !m_nd.isEmpty()) {
                NewFactura(true);
                ApplyFilter();
            }
        });
        return true;
    }
    return TfrMDIFrame::event(event);
}

void TfmScheta::showEvent(QShowEvent *event)
{
    TfrMDIFrame::showEvent(event);
    // The list is reopened on each showing, since invoices and registration numbers may have
    // changed while the window was hidden.
    guarded([this] { ApplyFilter(); });
}

void TfmScheta::closeEvent(QCloseEvent *event)
{
    TfrMDIFrame::closeEvent(event);
    // The base class may refuse the closing; the window then lives on and needs its calculation,
    // so nothing is undone in that case.
    if (!event->isAccepted())
        return;
    removeCalculation();
    // the declaration that was current when the window opened becomes current again
    if (dm && dm->Decl->Active() && !m_nd.isEmpty() && SchetaText(dm->Decl, "ND") != m_nd)
        dm->LocateDecl(m_nd);
}

// --- the header editor -------------------------------------------------------------------------

namespace {

// One row of the header editor. The row order in the table below is the order on the page, and Tab
// indexes both the four layouts and the tab names, so it must stay within 0 to 3.
struct TFacturaControl
{
    const char *Field;
    const char *Caption;
    int Tab; // 0 buyer, 1 supplier, 2 documents, 3 other
};

// The control is not named here because the constructor picks it by the field's type, with SPPlat
// as the one special case. A new header field needs only a row in this table, plus an entry in the
// name tests below if it should open a register.
const TFacturaControl s_facturaControls[] = {
    {"KLIENT", "Покупатель", 0},
    {"KLIENTADR", "Адрес", 0},
    {"KLIENTINN", "ИНН:", 0},
    {"KLIENTKPP", "КПП:", 0},
    {"KLIENTTEL", "Тел.", 0},
    {"KLIENTOKPO", "ОКПО", 0},
    {"KLIENTOKONH", "ОКОНХ", 0},
    {"GOODSIN", "Грузополучатель и его адрес", 0},
    {"KLIENTBANK", "Банк:", 0},
    {"KLIENTBANKADR", "Адрес банка", 0},
    {"KLIENTMFO", "БИК:", 0},
    {"KLIENTRS", "Р/счет:", 0},
    {"KLIENTKRS", "Кор.счет:", 0},
    {"KLIENTBANKOKPO", "ОКПО банка", 0},
    {"KLIENT_DOL", "Представитель получателя: Должность:", 0},
    {"KLIENT_FAM", "Фамилия:", 0},
    {"SALER", "Поставщик", 1},
    {"SALERADR", "Адрес", 1},
    {"SALERINN", "ИНН:", 1},
    {"SALERKPP", "КПП:", 1},
    {"SALERTEL", "Тел.", 1},
    {"SALEROKPO", "ОКПО", 1},
    {"GOODSOUT", "Грузоотправитель и его адрес", 1},
    {"SALERBANK", "Банк:", 1},
    {"SALERMFO", "БИК:", 1},
    {"SALERRS", "Расчетный счет:", 1},
    {"SALERKRS", "Кор.счет:", 1},
    {"NUM", " Счет-фактура №:", 2},
    {"DAT", "от", 2},
    {"PP", " Платежно-расчетный документ №:", 2},
    {"PPDAT", "от", 2},
    {"NDOV", " Доверенность №:", 2},
    {"DDOV", "от", 2},
    {"NAKT", " Акт закрытия  работ №:", 2},
    {"DAKT", "от", 2},
    {"NDOG", " Договор (контракт) №:", 2},
    {"DDOG", "от", 2},
    {"NUM_U", " Счет за услуги №:", 2},
    {"DAT_U", "от", 2},
    {"NPKO", "Приходный кассовый ордер/платежное поручение №:", 2},
    {"DPKO", "от", 2},
    {"ND", "Номер ГТД", 2},
    {"G34", "Страна происхождения", 2},
    {"KURS_UE", "Курс У.Е.", 3},
    {"SPPlat", "Оплата", 3},
    {"DOP", "Дополнение к счету-фактуре", 3},
    {"NAMESCHET", "Общее наименование услуг (для ПКО):", 3},
    {"CodeUsl", "Тип счета (общий код услуг по счету)", 3},
};

const QString s_facturaSection = QStringLiteral("fmFactura");

// Names are compared in capitals, as SelectFieldValue() passes them. A field of the supplier's
// page that is missing here or in the bank list, such as GOODSOUT, falls through to the general
// value picker.
bool FacturaIsSalerField(const QString &name)
{
    return name == u"SALER" || name == u"SALERADR" || name == u"SALERINN" || name == u"SALEROKPO" ||
           name == u"SALERKPP" || name == u"SALERTEL";
}

bool FacturaIsKlientField(const QString &name)
{
    return name == u"KLIENT" || name == u"KLIENTADR" || name == u"KLIENTINN" || name == u"KLIENTOKPO" ||
           name == u"KLIENTOKONH" || name == u"KLIENTTEL" || name == u"KLIENTKPP";
}

} // namespace

TfmFactura::TfmFactura(QWidget *parent, bool newInvoice) : TDForm(parent)
{
    // Builds the pages from s_facturaControls around the current record of Factura, then applies
    // the lock on number and date and the default rate. Both of those last steps depend on the
    // table's state at opening, so the caller must already have placed it on the wanted invoice.
    setObjectName(s_facturaSection);
    setWindowTitle(QStringLiteral("Редактирование данных по счету-фактуре"));
    Tdd *docs = SchetaDd();
    TcdsTable *header = docs ? docs->Factura : nullptr;
    m_source = new TDataSource(this);
    m_source->SetDataSet(header);
    auto *layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("pcFactura"));
    layout->addWidget(m_tabs, 1);
    QGridLayout *grids[4];
    const char *tabNames[4] = {"Покупатель", "Поставщик", "№№ документов", "Прочие данные"};
    for (int i = 0; i < 4; ++i) {
        auto *scroll = new QScrollArea(m_tabs);
        scroll->setWidgetResizable(true);
        auto *page = new QWidget(scroll);
        grids[i] = new QGridLayout(page);
        scroll->setWidget(page);
        m_tabs->addTab(scroll, QString::fromUtf8(tabNames[i]));
    }
    for (const TFacturaControl &c : s_facturaControls) {
        const QString name = QLatin1String(c.Field);
        QWidget *page = grids[c.Tab]->parentWidget();
        // A closed table or an unknown field is treated as text, so the page still gets a plain
        // edit and the rows stay complete.
        const TField *field = header && header->Active() ? header->FindField(name) : nullptr;
        const TFieldType type = field ? field->DataType() : ftString;
        QWidget *control = nullptr;
        if (name == u"SPPlat") {
            auto *box = new QComboBox(page);
            box->addItems({QStringLiteral("Безналичная"), QStringLiteral("Наличная")});
            // Only a stored 1 selects the second entry; an empty or any other value shows the
            // first. The index is set before the signal is connected, so opening the editor does
            // not write to the record.
            box->setCurrentIndex(SchetaText(header, "SPPlat").toInt() == 1 ? 1 : 0);
            connect(box, &QComboBox::currentIndexChanged, this, [header](int index) {
                if (header && header->Active() && !header->IsEmpty())
                    UpdateFieldString(header->FieldByName(QStringLiteral("SPPlat")), QString::number(index));
            });
            control = box;
        } else if (type == ftDate || type == ftDateTime) {
            auto *e = new TDBDateEdit(page);
            e->SetDataSource(m_source);
            e->SetDataField(name);
            control = e;
        } else if (type == ftMemo || type == ftWideMemo) {
            auto *e = new TDBMemo(page);
            e->SetDataSource(m_source);
            e->SetDataField(name);
            e->setMaximumHeight(48);
            control = e;
        } else {
            auto *e = new TDBEdit(page);
            e->SetDataSource(m_source);
            e->SetDataField(name);
            control = e;
        }
        control->setObjectName(QStringLiteral("ed") + name);
        control->installEventFilter(this);
        // Keyed in capitals because the table mixes cases: "SPPlat" is stored as "SPPLAT".
        // eventFilter() uses the same map backwards to get from a control to its field.
        m_controls.insert(name.toUpper(), control);
        // rowCount() of an empty QGridLayout is already 1, so the first field goes to row 1 and
        // each next one a row lower.
        const int row = grids[c.Tab]->rowCount();
        grids[c.Tab]->addWidget(new QLabel(QString::fromUtf8(c.Caption), page), row, 0);
        grids[c.Tab]->addWidget(control, row, 1);
    }
    // The row after the last field takes the spare height, which keeps the fields together at the
    // top of a tall page.
    for (QGridLayout *g : grids)
        g->setRowStretch(g->rowCount(), 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    resize(700, 560);
    m_tabs->setCurrentIndex(0);

    // an invoice with lines keeps its number and date
    m_locked = docs && docs->SchetF->Active() && !docs->SchetF->IsEmpty();
    for (const char *name : {"NUM", "DAT"}) {
        QWidget *control = Control(QLatin1String(name));
        if (!m_locked || !control)
            continue;
        // Tab skips the locked fields, but a click still reaches them, and that focus is what
        // makes eventFilter() explain the lock.
        control->setFocusPolicy(Qt::ClickFocus);
        if (auto *e = qobject_cast<QLineEdit *>(control))
            e->setReadOnly(true);
        if (auto *e = qobject_cast<QAbstractSpinBox *>(control))
            e->setReadOnly(true);
    }
    // the conventional unit's rate of the newest invoice is the default of a new one
    const QString rate = ReadData3String(s_facturaSection, QStringLiteral("Kurs_UE"), QStringLiteral("1"));
    // The remembered rate goes only into a new invoice, marked so by the caller or still being
    // inserted; an existing one keeps its own.
    if (header && header->Active() && !header->IsEmpty() && (newInvoice || header->State() == dsInsert)) {
        bool ok = false;
        const double value = rate.toDouble(&ok);
        if (ok) {
            // Only a record at rest has to be put into edit mode; one being inserted or edited
            // already accepts the value.
            if (header->State() == dsBrowse)
                header->Edit();
            header->FieldByName(QStringLiteral("KURS_UE"))->SetAsFloat(value);
        }
    }
}

TfmFactura::~TfmFactura() = default;

bool TfmFactura::eventFilter(QObject *watched, QEvent *event)
{
    auto *control = qobject_cast<QWidget *>(watched);
    // Explains the lock and moves the focus to the supplier's name. The supplier tab is brought up
    // first, because SALER lies on that page and could not take the focus while hidden.
    if (control && m_locked && event->type() == QEvent::FocusIn &&
        (control == Control(QStringLiteral("NUM")) || control == Control(QStringLiteral("DAT")))) {
        ShowWarningMsg(
            QStringLiteral("Редактировать номер и дату счета нельзя пока у данного счета существуют "
                           "введенные услуги!"));
        m_tabs->setCurrentIndex(1);
        if (QWidget *saler = Control(QStringLiteral("SALER")))
            saler->setFocus();
        return false;
    }
    const QString field = m_controls.key(control);
    if (!field.isEmpty()) {
        // a click into a date field opens the calendar, unless the date is locked
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton &&
            !(m_locked && (field == u"NUM" || field == u"DAT"))) {
            Tdd *docs = SchetaDd();
            const TField *f = docs && docs->Factura ? docs->Factura->FindField(field) : nullptr;
            // Only date fields react to a single click; in the others it must stay free for
            // placing the cursor, and the picker opens by double click or F4.
            if (f && (f->DataType() == ftDate || f->DataType() == ftDateTime)) {
                SelectFieldValue(field);
                return true;
            }
        }
        if (event->type() == QEvent::MouseButtonDblClick) {
            SelectFieldValue(field);
            return true;
        }
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F4 &&
            static_cast<QKeyEvent *>(event)->modifiers() == Qt::NoModifier) {
            SelectFieldValue(field);
            return true;
        }
    }
    return TDForm::eventFilter(watched, event);
}

// Chooses the source of a value by the field's group: participant register, bank accounts, or the
// general picker for the rest. It is called from an event filter, so errors are shown here and not
// passed on.
void TfmFactura::SelectFieldValue(const QString &field)
{
    try {
        const QString name = field.toUpper();
        if (FacturaIsSalerField(name)) {
            pickParticipant(true);
        } else if (FacturaIsKlientField(name)) {
            pickParticipant(false);
        } else if (name == u"SALERBANK" || name == u"SALERMFO" || name == u"SALERRS" || name == u"SALERKRS") {
            pickAccount(true);
        } else if (name == u"KLIENTBANK" || name == u"KLIENTBANKOKPO" || name == u"KLIENTBANKADR" ||
                   name == u"KLIENTMFO" || name == u"KLIENTRS" || name == u"KLIENTKRS") {
            pickAccount(false);
        } else if (Tdd *docs = SchetaDd()) {
            if (TField *f = docs->Factura->FindField(field))
                PickFieldValue(f);
        }
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what()));
    }
}

void TfmFactura::pickParticipant(bool saler)
{
    Tdd *docs = SchetaDd();
    const ComPtr<IZRNReg_ti> reg = HostService<IZRNReg_ti>();
    if (!docs || !reg) {
        ShowErrorMsg(QStringLiteral("Реестр участников недоступен."));
        return;
    }
    TcdsTable *header = docs->Factura;
    ComPtr<IZRNDataRecord> record;
    const QString inn = SchetaText(header, saler ? "SALERINN" : "KLIENTINN");
    // A cancelled choice or an empty record ends here with the header untouched.
    if (reg->SelectOrganisation(inn, QString(), 0, record.put(),
                                saler ? QStringLiteral("Выбор поставщика")
                                      : QStringLiteral("Выбор клиента")) != S_OK ||
        !record)
        return;
    const auto set = [&](const char *field, const char *from) {
        UpdateFieldString(header->FieldByName(QLatin1String(field)), RegisterRecordText(record.get(), from));
    };
    if (saler) {
        set("SALERINN", "INN");
        set("SALER", "ZAYV");
        set("SALERADR", "ADRESS");
        set("SALEROKPO", "NOMR3");
        set("SALERTEL", "TEL");
        set("SALERKPP", "KPP");
    } else {
        set("KLIENTINN", "INN");
        set("KLIENT", "ZAYV");
        set("KLIENTADR", "ADRESS");
        set("KLIENTOKPO", "NOMR3");
        set("KLIENTTEL", "TEL");
        set("KLIENTOKONH", "OKONH");
        set("KLIENTKPP", "KPP");
    }
    // Asked last, because pickAccount() looks the accounts up by the OKPO and INN that have just
    // been written.
    if (AskYesNo(saler ? QStringLiteral("Занести также банковскую информацию по поставщику")
                       : QStringLiteral("Занести также банковскую информацию по клиенту")))
        pickAccount(saler);
}

void TfmFactura::pickAccount(bool saler)
{
    Tdd *docs = SchetaDd();
    const ComPtr<IZRNReg_tiAccounts> accounts = HostService<IZRNReg_tiAccounts>();
    if (!docs || !accounts) {
        ShowErrorMsg(QStringLiteral("Банковские счета участников недоступны."));
        return;
    }
    TcdsTable *header = docs->Factura;
    ComPtr<IZRNDataRecord> record;
    const QString caption =
        QStringLiteral("Выбор счета для \"%1\"").arg(SchetaText(header, saler ? "SALER" : "KLIENT"));
    if (accounts->SelectAccount(SchetaText(header, saler ? "SALEROKPO" : "KLIENTOKPO"),
                                SchetaText(header, saler ? "SALERINN" : "KLIENTINN"), record.put(),
                                caption) != S_OK ||
        !record)
        return;
    const auto text = [&](const char *from) { return RegisterRecordText(record.get(), from); };
    const auto set = [&](const char *field, const QString &value) {
        UpdateFieldString(header->FieldByName(QLatin1String(field)), value);
    };
    if (saler) {
        set("SALERRS", text("SCHET"));
        // The supplier's bank name and address share one field, while the buyer's address has its
        // own. Empty parts are left out, so a bank without an address gets no trailing blank.
        QStringList bank;
        for (const QString &part : {text("NAME"), text("ADDR")})
            if (!part.isEmpty())
                bank << part;
        set("SALERBANK", bank.join(u' '));
        set("SALERMFO", text("BIC"));
        set("SALERKRS", text("KOR"));
    } else {
        set("KLIENTRS", text("SCHET"));
        set("KLIENTBANK", text("NAME"));
        set("KLIENTBANKADR", text("ADDR"));
        set("KLIENTBANKOKPO", text("OKPO_BNK"));
        set("KLIENTMFO", text("BIC"));
        set("KLIENTKRS", text("KOR"));
    }
}

void TfmFactura::done(int result)
{
    Tdd *docs = SchetaDd();
    TcdsTable *header = docs ? docs->Factura : nullptr;
    // Text typed into the field that still has the focus may not be in the record yet; it is taken
    // over first so that the rate and the post below include it.
    if (QWidget *focused = focusWidget())
        if (auto *control = dynamic_cast<TDBControl *>(focused))
            control->DataLink()->UpdateDataNow();
    if (header && header->Active() && !header->IsEmpty()) {
        // the newest invoice's rate is remembered for the next new one
        const QDate stored = QDate::fromString(
            ReadData3String(s_facturaSection, QStringLiteral("Date_KursUE"), QStringLiteral("01.01.1999")),
            QStringLiteral("dd.MM.yyyy"));
        const TField *dat = header->FieldByName(QStringLiteral("DAT"));
        const QDate date = dat->IsNull() ? QDate() : DateTimeToQDate(dat->AsDateTime());
        // Only an invoice as new as the remembered one, or newer, replaces the rate: after
        // 05.03.2007 is stored, closing one of 04.03.2007 changes nothing, while another of
        // 05.03.2007 does. Dates are compared as QDate, since the text form does not sort by time.
        // An unreadable stored date is simply replaced.
        if (date.isValid() && (!stored.isValid() || date >= stored)) {
            const TField *rate = header->FieldByName(QStringLiteral("KURS_UE"));
            WriteData3String(s_facturaSection, QStringLiteral("Kurs_UE"),
                             QString::number(rate->IsNull() ? 0.0 : rate->AsFloat(), 'g', 15));
            WriteData3String(s_facturaSection, QStringLiteral("Date_KursUE"),
                             date.toString(QStringLiteral("dd.MM.yyyy")));
        }
        try {
            PostIfEditing(header);
        } catch (const std::exception &e) {
            ShowErrorMsg(QString::fromUtf8(e.what()));
            // A refused post keeps the dialog open, so the entered data can be corrected and is
            // not lost.
            return;
        }
    }
    TDForm::done(result);
}

// --- the line editor ---------------------------------------------------------------------------

TfmEdSchetPos::TfmEdSchetPos(QWidget *parent) : TDForm(parent)
{
    setObjectName(QStringLiteral("fmEdSchetPos"));
    setWindowTitle(QStringLiteral("Редактирование позиции счета"));
    m_source = new TDataSource(this);
    if (Tdd *docs = SchetaDd())
        m_source->SetDataSet(docs->SchetF);
    auto *grid = new QGridLayout(this);
    // Adds a labelled edit on the next free row and returns it, so a caller can set a limit on it,
    // as for NPP with its three characters, at most 999.
    const auto edit = [&](const char *field, const char *caption) {
        auto *e = new TDBEdit(this);
        e->setObjectName(QStringLiteral("ed") + QLatin1String(field));
        e->SetDataSource(m_source);
        e->SetDataField(QLatin1String(field));
        const int row = grid->rowCount();
        grid->addWidget(new QLabel(QString::fromUtf8(caption), this), row, 0);
        grid->addWidget(e, row, 1);
        return e;
    };
    edit("NPP", "№ п/п в счете:")->setMaxLength(3);
    edit("USLUGA", "Наименование:");
    edit("INCODE", "Код (внутренний)");
    edit("KOL", "Количество:");
    edit("CENA", "Цена за единицу:");
    edit("CenaName", "");
    edit("NDS", "Ставка НДС (%):");
    // The box carries its caption itself, so it goes into the second column and the label column
    // stays empty.
    const auto check = [&](const char *field, const char *caption) {
        auto *c = new TDBCheckBox(this);
        c->setObjectName(QStringLiteral("cb") + QLatin1String(field));
        c->setText(QString::fromUtf8(caption));
        c->SetDataSource(m_source);
        c->SetDataField(QLatin1String(field));
        grid->addWidget(c, grid->rowCount(), 1);
    };
    check("ISNDS", "Цена включает НДС");
    check("Rounded", "Округлять итоговую сумму до рублей");
    edit("SUMMA", "Итоговая сумма (руб):");
    edit("WithNDS", "Итого с НДС (руб):");
    edit("OKDP", "Код по ОКДП:");
    edit("EDIZM", "Ед.измерения:");
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(buttons, grid->rowCount(), 0, 1, 2);
    resize(520, 460);
}

TfmEdSchetPos::~TfmEdSchetPos() = default;

void TfmEdSchetPos::done(int result)
{
    // As in the header editor, the focused field is written to the record before the post, and a
    // failed post leaves the dialog open.
    if (QWidget *focused = focusWidget())
        if (auto *control = dynamic_cast<TDBControl *>(focused))
            control->DataLink()->UpdateDataNow();
    if (Tdd *docs = SchetaDd()) {
        try {
            PostIfEditing(docs->SchetF);
        } catch (const std::exception &e) {
            ShowErrorMsg(QString::fromUtf8(e.what()));
            return;
        }
    }
    TDForm::done(result);
}

// A null record, an unknown field and a failed read all give an empty string, so the pickers can
// copy fields without testing each one; an empty value then overwrites what the header had.
QString RegisterRecordText(IZRNDataRecord *record, const char *name)
{
    ComPtr<IZRNDataField> field;
    QString value;
    if (record && record->FindField(QLatin1String(name), field.put()) == S_OK && field)
        field->GetAsString(&value);
    return value;
}

void InstallSchetaWindow()
{
    // The window is made on request with neither owner nor context, and the number handed to the
    // factory is not used.
    RegisterWindowClass(QStringLiteral("TfmScheta"), [](int) {
        ComPtr<TfmScheta> window(new TfmScheta(nullptr, nullptr));
        return ComPtr<IZRNWindow>(static_cast<IZRNWindow *>(window.get()));
    });
}
