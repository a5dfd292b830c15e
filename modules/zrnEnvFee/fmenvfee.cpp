// SPDX-License-Identifier: GPL-3.0-or-later
#include "modules/zrnEnvFee/fmenvfee.h"

#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "data/intf/zrn_recordintf.h"
#include "declaration/model/declrefdata.h"
#include "framework/controls/cald.h"
#include "framework/controls/gpanel.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/dialogs/zrn_nsiintf.h"
#include "framework/forms/zrn_themes.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/dbgrid.h"
#include "framework/grids/gridlayout.h"
#include "framework/grids/gridutils.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/tbitem.h"
#include "modules/zrnEnvFee/envfeedm.h"
#include "modules/zrnEnvFee/envfeeexport.h"
#include "modules/zrnEnvFee/envfeeintf.h"
#include "modules/zrnEnvFee/envfeereports.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "reference/classifiers/calculator.h"
#include "reference/nomenclature/tnvedintf.h"
#include "reference/registers/reg_tiintf.h"
#include "services/app/zrn_appwindowintf.h"

#include <QtGui/QAction>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace envfee {

namespace {

// Does nothing when the host offers no IZRNAppStatus service, so callers need no check of their
// own. An empty text blanks the status line.
void EnvFeeWindowStatus(const QString &text)
{
    if (const ComPtr<IZRNAppStatus> status = HostService<IZRNAppStatus>())
        status->SetStatusText(text);
}

// Throws instead of answering null, which lets the constructor bind m_dm as a reference in its
// initialiser list. Without a data module the window is therefore never built.
Tdm &EnvFeeWindowModule()
{
    Tdm *dm = Tdm::Instance();
    if (!dm)
        throw EZRNError(QStringLiteral("Модуль расчета экологического сбора не подключен"));
    return *dm;
}

// Decides which fields PickField sends to the calculator. The first three types are written back
// as floating point, the other four as rounded integers, so a type added here also needs its place
// in that split. The field must not be null.
bool EnvFeeFieldIsNumeric(const TField *field)
{
    switch (field->DataType()) {
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftInteger:
    case ftSmallint:
    case ftWord:
    case ftLargeint:
        return true;
    default:
        return false;
    }
}

} // namespace

// Everything the window shows lives in the data module's tables; the controls are bound to them
// and hold no fee data of their own. The constructor settles the mode first, then checks the
// declaration, opens the tables and builds the controls. Afterwards toolbar clicks and field picks
// go through guarded() to the data module, and closing the window posts what is still being
// edited. The mode, m_nd and m_number are not set again in the code below.
TfmEnvironmentalFee::TfmEnvironmentalFee(QWidget *owner, IUnknown *context)
    : TfmDocumentWindow(owner, context), m_dm(EnvFeeWindowModule())
{
    setObjectName(QStringLiteral("fmEnvironmentalFee"));
    resize(1198, 885);
    // A chosen report number of 0 means the window works on the current declaration. With number
    // 15 it is in report mode instead: the title ends in "отчёт 15", m_nd stays empty and the
    // declaration check below is skipped.
    m_declarationMode = m_dm.ChosenReportNumber() == 0;
    m_number = QString::number(m_dm.ChosenReportNumber());
    // CurrentDeclaration is an optional host callback; when it is not set, m_nd is empty just as
    // in report mode.
    if (m_declarationMode)
        m_nd = EnvFeeHost().CurrentDeclaration ? EnvFeeHost().CurrentDeclaration() : QString();
    if (!m_nd.isEmpty())
        m_dm.CheckImportDeclaration(m_nd);
    setWindowTitle(m_declarationMode ? QStringLiteral("Экологический сбор %1").arg(m_nd)
                                     : QStringLiteral("Экологический сбор - отчёт %1").arg(m_number));
    // Must come before build(), which looks fields up in these data sets to find column titles and
    // to choose between a check box and an edit.
    m_dm.OpenTables(m_nd, m_declarationMode);
    build();
}

// The layouts are saved here because Qt deletes child widgets in the base class destructor, after
// this body, so the grids are still alive. The keys must stay equal to those build() loads:
// "fmEnvironmentalFee." plus the grid's object name.
TfmEnvironmentalFee::~TfmEnvironmentalFee()
{
    if (m_goods)
        SaveGridLayout(QStringLiteral("fmEnvironmentalFee.grGoods"), m_goods);
    if (m_packaging)
        SaveGridLayout(QStringLiteral("fmEnvironmentalFee.grPackaging"), m_packaging);
}

// Answers IZRNWindowKind itself and leaves every other interface to the base class. The reference
// is added before the pointer is handed out, so the caller owns it and has to release it.
HRESULT TfmEnvironmentalFee::QueryInterface(REFIID iid, void **object)
{
    if (iid == IID_IZRNWindowKind) {
        if (!object)
            return E_POINTER;
        AddRef();
        *object = static_cast<IZRNWindowKind *>(this);
        return S_OK;
    }
    return TfmDocumentWindow::QueryInterface(iid, object);
}

// Creates a toolbar button, registers it in m_items under its object name and returns it so that
// the caller can chain SetVisible. The handler is copied into the item's closure, so a temporary
// lambda may be passed, and it runs inside guarded(). With hint set, the caption doubles as the
// hint.
TTBItem *TfmEnvironmentalFee::addItem(const char *name, const QString &caption,
                                      const std::function<void()> &click, bool hint)
{
    TTBCustomItem *bar = ToolbarItems();
    auto *item = new TTBItem(bar, caption);
    item->setObjectName(QLatin1String(name));
    if (hint)
        item->SetHint(caption);
    item->OnClick = [this, click](QObject *) { guarded(click); };
    bar->Add(item);
    m_items.insert(QLatin1String(name), item);
    return item;
}

// The one gate for toolbar commands, picks, printing and the final post. A new command added
// through addItem gets it without further work; a signal connected by hand has to call it itself.
void TfmEnvironmentalFee::guarded(const std::function<void()> &work)
{
    EnvFeeGuarded(work);
}

// Builds the toolbar, then the three pages, then the context menu. The grids and edits are
// connected to m_popup before it exists; that works because their lambdas read the member when the
// signal fires, not when they are connected. The page order matters too: LoadFromExcelClick takes
// index 2 for the packaging page.
void TfmEnvironmentalFee::build()
{
    // Of the two load buttons exactly one is visible: the declaration's in declaration mode,
    // Excel's in report mode. This is set once, as the mode does not change while the window
    // lives.
    addItem("tbLoadFromDT", QStringLiteral("Загрузить из ДТ"), [this] {
        LoadFromDeclarationClick();
    })->SetVisible(m_declarationMode);
    addItem("tbLoadFromExcel", QStringLiteral("Загрузить из Excel"), [this] {
        LoadFromExcelClick();
    })->SetVisible(!m_declarationMode);
    addItem("tbCalculate", QStringLiteral("Расчет"), [this] { CalculateClick(); });
    addItem("tbClear", QStringLiteral("Очистить таблицу"), [this] { ClearClick(); });
    addItem("tbExcel", QStringLiteral("Выгрузка в Excel"), [this] { ExcelExportClick(); });
    addItem(
        "tbXml", QStringLiteral("Выгрузить в XML"), [this] { XmlExportClick(); }, false)
        ->SetVisible(false);

    // A Qt widget holds one layout at a time, so a new one is made only if the base window has not
    // installed one already.
    if (!ClientArea()->layout()) {
        auto *layout = new QVBoxLayout(ClientArea());
        layout->setContentsMargins(0, 0, 0, 0);
    }
    m_pages = new QTabWidget(ClientArea());
    m_pages->setObjectName(QStringLiteral("pcEnvFee"));
    m_pages->setDocumentMode(true);
    ClientArea()->layout()->addWidget(m_pages);
    m_pages->addTab(buildGeneralPage(), QStringLiteral("Общие сведения"));

    const QColor color = LightenColor(QColor(0xFF, 0xFF, 0xE1), 50);
    // Makes one bound grid from a list of field names and widths. A title comes from the titles
    // table, or else from the field's display label; a width of 0 becomes 80. This lambda captures
    // by reference since it is used only inside build(), while the slots it connects capture this
    // and g by value because they outlive the call.
    const auto grid = [&](const char *name, TDataSource *source,
                          const QList<std::pair<const char *, int>> &columns,
                          const QHash<QString, QString> &titles) {
        auto *g = new TZRNGrid(m_pages);
        g->setObjectName(QLatin1String(name));
        g->SetDataSource(source);
        // Cleared after the data source is set, so that the columns and their order come from the
        // list alone.
        g->ClearColumns();
        for (const auto &[field, width] : columns) {
            const QString fieldName = QLatin1String(field);
            QString title = titles.value(fieldName);
            if (title.isEmpty())
                if (const TField *f = source->DataSet()->FindField(fieldName))
                    title = f->DisplayLabel();
            // "Материал|Группа": the group's name above the column's own
            g->AddColumn(fieldName, QString(title).replace(u'|', u'\n'), width ? width : 80);
        }
        g->SetColor(color);
        connect(g, &QAbstractItemView::doubleClicked, this,
                [this, g] { guarded([this, g] { PickField(g, g->SelectedField()); }); });
        // The connection belongs to the selection model the grid has now. Qt creates a new one
        // whenever a view's model is set, so replacing the model later would silence the status
        // text.
        if (g->selectionModel())
            connect(g->selectionModel(), &QItemSelectionModel::currentColumnChanged, this,
                    [this, g] { columnEntered(g); });
        g->setContextMenuPolicy(Qt::CustomContextMenu);
        // Item views report the menu position in viewport coordinates, hence the mapping through
        // viewport() and not through the grid itself.
        connect(g, &QWidget::customContextMenuRequested, this,
                [this, g](const QPoint &at) { m_popup->popup(g->viewport()->mapToGlobal(at)); });
        // Loaded once the columns exist, so that the stored layout has something to apply to.
        LoadGridLayout(QStringLiteral("fmEnvironmentalFee.") + g->objectName(), g, 0);
        return g;
    };
    // G312C and NOTE have no entry in the titles table and so show the display label of their
    // fields.
    m_goods = grid("grGoods", m_dm.dsENVFEE1,
                   {{"G32", 50},
                    {"G33", 80},
                    {"G312C", 300},
                    {"NGR", 50},
                    {"NOTE", 200},
                    {"CODE", 80},
                    {"NAME", 300},
                    {"MASS", 80},
                    {"RECSTD", 80},
                    {"RECMASS", 80},
                    {"RATE", 80},
                    {"SUMMA", 80}},
                   {{QStringLiteral("G32"), QStringLiteral("№")},
                    {QStringLiteral("G33"), QStringLiteral("Код ТН ВЭД")},
                    {QStringLiteral("NGR"), QStringLiteral("Группа")},
                    {QStringLiteral("CODE"), QStringLiteral("Код ТН ВЭД")},
                    {QStringLiteral("NAME"), QStringLiteral("Наименование позиции ТН ВЭД")},
                    {QStringLiteral("MASS"), QStringLiteral("Масса товара")},
                    {QStringLiteral("RECSTD"), QStringLiteral("Норматив")},
                    {QStringLiteral("RECMASS"), QStringLiteral("Утилизация")},
                    {QStringLiteral("RATE"), QStringLiteral("Ставка")},
                    {QStringLiteral("SUMMA"), QStringLiteral("Сумма")}});
    m_pages->addTab(m_goods, QStringLiteral("Информация о товарах, упаковке"));
    // PKCODE, PKABBR and SUMMA are given width 0 and so come out 80 wide. The four titles below
    // override the data set's labels; the remaining columns keep theirs.
    m_packaging =
        grid("grPackaging", m_dm.dsENVFEE2,
             {{"G32", 50},
              {"PKVID", 60},
              {"PKNAME", 150},
              {"PKCODE", 0},
              {"PKABBR", 0},
              {"TNVCODE", 80},
              {"PKGROUP", 50},
              {"GRNAME", 200},
              {"PKWEIGHT", 80},
              {"RECSTD", 80},
              {"RECWEIGHT", 95},
              {"KOEF", 80},
              {"RATE", 80},
              {"SUMMA", 0},
              {"NOTE", 100}},
             {{QStringLiteral("G32"), QStringLiteral("№")},
              {QStringLiteral("PKVID"), QStringLiteral("Код вида")},
              {QStringLiteral("RECSTD"), QStringLiteral("Норматив")},
              {QStringLiteral("RECWEIGHT"), QStringLiteral("Масса отходов,\nподлежащих\nутилизации, кг")}});
    m_packaging->SetRowLines(2);
    m_pages->addTab(m_packaging, QStringLiteral("Информация об упаковке товаров"));
    m_pages->setCurrentIndex(0);

    m_popup = new QMenu(this);
    m_popup->setObjectName(QStringLiteral("pmEnvFee"));
    m_pickAction = m_popup->addAction(QStringLiteral("Выбрать из справочника"));
    m_pickAction->setObjectName(QStringLiteral("miSelect"));
    m_pickAction->setShortcut(QKeySequence(Qt::Key_F4));
    // focusWidget() here is the window's own method, which names its last focused child and so
    // still finds the control while the menu is open. The clipboard actions below ask QApplication
    // instead.
    connect(m_pickAction, &QAction::triggered, this, [this] {
        guarded([this] {
            QWidget *control = focusWidget();
            PickField(control, GetControlField(control));
        });
    });
    // Worked out anew at each opening, because whether a field can be picked depends on the
    // control or grid column that is current at that moment.
    connect(m_popup, &QMenu::aboutToShow, this,
            [this] { m_pickAction->setEnabled(CanPick(GetControlField(focusWidget()))); });
    m_popup->addSeparator();
    for (const auto &[caption, key] : {std::pair{"Вырезать", QKeySequence::Cut},
                                       {"Копировать", QKeySequence::Copy},
                                       {"Вставить", QKeySequence::Paste}}) {
        QAction *a = m_popup->addAction(QString::fromUtf8(caption));
        a->setShortcut(key);
        // The slot is looked up by name at run time, so any focused widget with cut, copy or paste
        // slots will do; on one without them the call fails and nothing changes. The key is copied
        // into the closure because the loop variable is gone by the time the action fires.
        connect(a, &QAction::triggered, this, [key = key] {
            if (QWidget *w = QApplication::focusWidget())
                QMetaObject::invokeMethod(w, key == QKeySequence::Cut    ? "cut"
                                             : key == QKeySequence::Copy ? "copy"
                                                                         : "paste");
        });
    }
}

// Builds the first page as a scrolling column of captioned panels with bound controls. Nothing has
// to be read back from the page: edits travel through the data source of each control. The order
// of the calls is the order on screen.
QWidget *TfmEnvironmentalFee::buildGeneralPage()
{
    auto *scroll = new QScrollArea(m_pages);
    scroll->setObjectName(QStringLiteral("tsGeneral"));
    scroll->setWidgetResizable(true);
    auto *page = new QWidget(scroll);
    auto *layout = new QVBoxLayout(page);
    // Returns the panel's form layout, so a panel with a single field can be passed straight to
    // edit().
    const auto panel = [&](const QString &caption) {
        auto *p = new TGPanel(page);
        p->SetCaption(caption);
        auto *form = new QFormLayout(p);
        form->setContentsMargins(8, 24, 8, 8);
        layout->addWidget(p);
        return form;
    };
    // The field's type chooses the control: a boolean becomes a check box carrying its own text
    // beside an empty row label, anything else an edit with the label in front. A field the data
    // set does not know also ends up as an edit.
    const auto edit = [&](QFormLayout *form, TDataSource *source, const char *field, const QString &label) {
        QWidget *control = nullptr;
        const TField *f = source->DataSet()->FindField(QLatin1String(field));
        if (f && f->DataType() == ftBoolean) {
            auto *c = new TDBCheckBox(page);
            c->setText(label);
            c->SetDataSource(source);
            c->SetDataField(QLatin1String(field));
            control = c;
            form->addRow(QString(), c);
        } else {
            auto *e = new TDBEdit(page);
            e->SetDataSource(source);
            e->SetDataField(QLatin1String(field));
            e->installEventFilter(this);
            control = e;
            form->addRow(label, e);
        }
        // Object names follow the field, for example "edINN". They stay unique as long as no field
        // is placed on the page twice.
        control->setObjectName(QStringLiteral("ed") + QLatin1String(field));
        control->setContextMenuPolicy(Qt::CustomContextMenu);
        // The focus is moved first because both the enabling of the menu's pick item and the pick
        // itself start from focusWidget(); otherwise they could act on the field that was focused
        // before.
        connect(control, &QWidget::customContextMenuRequested, this, [this, control](const QPoint &at) {
            control->setFocus();
            m_popup->popup(control->mapToGlobal(at));
        });
    };
    TDataSource *l = m_dm.dsENVFEEL;
    QFormLayout *payer = panel(QStringLiteral("1/2. Наименование организации или ФИО физ. лица (ИП)"));
    edit(payer, l, "NAME", QStringLiteral("Наименование"));
    edit(payer, l, "INN", QStringLiteral("ИНН"));
    edit(payer, l, "KPP", QStringLiteral("КПП"));
    edit(payer, l, "OGRN", QStringLiteral("ОГРН"));
    edit(payer, l, "ADDR01", QStringLiteral("Адрес регистрации"));
    edit(payer, l, "POST01", QStringLiteral("Почтовый индекс"));
    edit(payer, l, "OKTMO01", QStringLiteral("ОКТМО"));
    edit(payer, l, "ADDR02", QStringLiteral("Фактический адрес"));
    edit(payer, l, "POST02", QStringLiteral("Почтовый индекс"));
    edit(payer, l, "OKTMO02", QStringLiteral("ОКТМО"));
    edit(payer, l, "PHONE", QStringLiteral("Телефон"));
    edit(payer, l, "EMAIL", QStringLiteral("Эл. почта"));
    edit(payer, l, "CEO_NAME", QStringLiteral("ФИО руководителя"));
    edit(payer, l, "CEO_POS", QStringLiteral("Должность руководителя"));
    edit(payer, l, "REG_DATE", QStringLiteral("Дата регистрации в налоговом органе"));
    edit(payer, l, "EGRUL_DATE", QStringLiteral("Дата регистрации в ЕГРЮЛ/ЕГРИП"));
    edit(payer, l, "EGRUL_DOC", QStringLiteral("Реквизиты документа ЕГРЮЛ/ЕГРИП"));
    edit(payer, l, "NON_RESIDENT", QStringLiteral("Нерезидент"));
    edit(payer, l, "IMPORTER", QStringLiteral("Импортер"));
    edit(payer, l, "PRODUCER", QStringLiteral("Производитель"));
    edit(panel(QStringLiteral("3. Код по Общероссийскому классификатору видов экономической деятельности ОК "
                              "029-2014 (КДЕС ред. 2)")),
         l, "OKVED", QStringLiteral("ОКВЭД"));
    edit(panel(QStringLiteral(
             "4. Код по Общероссийскому классификатору объектов административно-территориального "
             "деления ОК 019-95")),
         l, "OKATO", QStringLiteral("ОКАТО"));
    edit(panel(QStringLiteral(
             "5. Код по Общероссийскому классификатору территорий муниципальных образований ОК "
             "033-2013")),
         l, "OKTMO", QStringLiteral("ОКТМО"));
    // The one field on this page that comes from ENVFEEH; the others are bound to ENVFEEL.
    edit(panel(QStringLiteral("Дата декларации")), m_dm.dsENVFEEH, "G542", QStringLiteral("Дата"));
    layout->addStretch(1);
    scroll->setWidget(page);
    return scroll;
}

// Shows the full label of the current column, which helps where the column is too narrow for its
// title. Without a current field the status line is blanked.
void TfmEnvironmentalFee::columnEntered(TZRNGrid *grid)
{
    const TField *field = grid->SelectedField();
    EnvFeeWindowStatus(field ? field->DisplayLabel() : QString());
}

// Loads by the number taken when the window was opened, not by whatever declaration is current in
// the host now. A false answer is reported to the user as a declaration without fee codes.
void TfmEnvironmentalFee::LoadFromDeclarationClick()
{
    if (!m_dm.LoadCurrentDeclaration(m_nd))
        ShowWarningMsg(QStringLiteral("В данной ДТ нет кодов ТН ВЭД для экологического сбора"));
}

// The visible page picks the target: the packaging page (index 2) fills ENVFEE2, both other pages
// fill ENVFEE1. The declaration date is ensured before any row is imported.
void TfmEnvironmentalFee::LoadFromExcelClick()
{
    m_dm.EnsureDeclarationDate();
    ImportEnvFeeFromExcel(m_dm, m_pages->currentIndex() == 2 ? m_dm.ENVFEE2 : m_dm.ENVFEE1);
}

void TfmEnvironmentalFee::CalculateClick()
{
    m_dm.Calculate();
}

// ENVFEEH is emptied in declaration mode only; in report mode just the goods and packaging rows
// are deleted.
void TfmEnvironmentalFee::ClearClick()
{
    // nothing of the fee goes without the user's word
    if (!AskYesNo(QStringLiteral("Очистить таблицу?")))
        return;
    if (m_dm.IsDeclarationMode())
        m_dm.ENVFEEH->DeleteAll(true);
    m_dm.ENVFEE1->DeleteAll(true);
    m_dm.ENVFEE2->DeleteAll(true);
}

void TfmEnvironmentalFee::ExcelExportClick()
{
    ExportWindowToExcel(m_dm);
}

void TfmEnvironmentalFee::XmlExportClick()
{
    UnloadEnvFeeXml(m_dm);
}

// Accepts a null field, so the result of GetControlField can be passed in unchecked. All fields of
// ENVFEEH and ENVFEEL qualify, but only the code columns of the two grids: G33 of ENVFEE1 answers
// true, its RATE false. Keep this in step with the branches of PickField, which calls it first.
bool TfmEnvironmentalFee::CanPick(const TField *field) const
{
    if (!field || !field->DataSet())
        return false;
    const TDataSet *ds = field->DataSet();
    const QString name = field->FieldName().toUpper();
    if (ds == m_dm.ENVFEEH || ds == m_dm.ENVFEEL)
        return true;
    if (ds == m_dm.ENVFEE2)
        return name == u"PKVID" || name == u"PKGROUP" || name == u"PKCODE" || name == u"TNVCODE";
    return ds == m_dm.ENVFEE1 && name == u"G33";
}

// Finds the right selector for a field by going through the branches in order, and the order
// counts: grid codes first, then dates and numbers by type, then OKATO, and last the organisation
// register for whatever is left of ENVFEEL. So REG_DATE, if a date field, opens the calendar and
// not the register. Each branch leaves before touching the data when its selector is missing or
// cancelled.
void TfmEnvironmentalFee::PickField(QWidget *control, TField *field)
{
    if (!CanPick(field))
        return;
    // Runs before any selector opens, so it takes effect even if the user then cancels the choice.
    m_dm.EnsureDeclarationDate();
    TDataSet *ds = field->DataSet();
    const QString name = field->FieldName().toUpper();
    // A key missing from the source record gives an invalid QVariant, whose text is empty, so the
    // target is passed an empty string and not skipped.
    const auto set = [ds](const char *target, const QVariant &value) {
        UpdateFieldString(ds->FieldByName(QLatin1String(target)), value.toString().trimmed());
    };
    const ComPtr<IZRNNSISelector> nsi = HostService<IZRNNSISelector>();
    // Fills the four fields that depend on the packaging group from classifier 5031. If the host
    // has no ClassifierRecord callback, or the record lacks a value, the fields concerned are
    // passed empty text. PKGROUP is not written here; both callers set it themselves and put the
    // row into edit mode first.
    const auto material = [&](const QString &group) {
        const QVariantMap m =
            EnvFeeHost().ClassifierRecord ? EnvFeeHost().ClassifierRecord(5031, group) : QVariantMap();
        set("PKCODE", m.value(QStringLiteral("CODE_769")));
        set("PKABBR", m.value(QStringLiteral("ABBR1_769")));
        set("GRNAME", m.value(QStringLiteral("NAME_769")));
        set("TNVCODE", m.value(QStringLiteral("TNVED")));
    };
    if (ds == m_dm.ENVFEE2 && name == u"PKVID") {
        ComPtr<IUnknown> record;
        // Any answer other than S_OK counts as no choice made.
        if (!nsi || nsi->SelectRecord(2013, field->AsString(), record.put(), QString()) != S_OK)
            return;
        ComPtr<IZRNDataRecord> r;
        if (!record || !Supports(record.get(), r))
            return;
        const QVariantMap kind = RecordValues(r.get());
        EditDataSet(ds);
        set("PKVID", kind.value(QStringLiteral("CODE")));
        set("PKNAME", kind.value(QStringLiteral("NAME")));
        set("PKCODE", kind.value(QStringLiteral("CODE_769")));
        set("PKGROUP", kind.value(QStringLiteral("GROUP_ECO")));
        // Called after the kind's own values, so the PKCODE set above gives way to the one from
        // the group's classifier record.
        material(kind.value(QStringLiteral("GROUP_ECO")).toString());
        // The row is recalculated last, when the kind, group and material fields are all in place.
        m_dm.RecalcRow(m_dm.PickVersion(), m_dm.ENVFEE2);
        return;
    }
    // Both columns open the same classifier, positioned by PKGROUP even when the pick started from
    // PKCODE, since the code follows from the group.
    if (ds == m_dm.ENVFEE2 && (name == u"PKCODE" || name == u"PKGROUP")) {
        QString code, title;
        if (!nsi || nsi->Select(5031, EnvFeeText(ds, "PKGROUP"), &code, &title, QString()) != S_OK)
            return;
        EditDataSet(ds);
        set("PKGROUP", code);
        material(code);
        m_dm.RecalcRow(m_dm.PickVersion(), m_dm.ENVFEE2);
        return;
    }
    if ((ds == m_dm.ENVFEE1 && name == u"G33") || (ds == m_dm.ENVFEE2 && name == u"TNVCODE")) {
        const ComPtr<IZRNTnvedCodeDialog> dialog = HostService<IZRNTnvedCodeDialog>();
        if (!dialog)
            return;
        // The version is passed to the dialog by address and may come back changed; the row is
        // then recalculated with the value it holds after the dialog, not with the one first
        // proposed.
        int version = m_dm.PickVersion();
        QString code, title;
        // An S_OK with an empty code is treated like a cancel, so an existing code is not wiped.
        if (dialog->SelectCode(&version, field->AsString(), &code, &title) != S_OK || code.isEmpty())
            return;
        EditDataSet(ds);
        UpdateFieldString(field, code);
        m_dm.RecalcRow(version, ds == m_dm.ENVFEE1 ? m_dm.ENVFEE1 : m_dm.ENVFEE2);
        return;
    }
    // A null date opens the calendar with 0. The chosen day is fetched through SelectedDate()
    // after the dialog was accepted.
    if (field->DataType() == ftDate || field->DataType() == ftDateTime) {
        if (SelectDateDlg(field->IsNull() ? 0 : field->AsDateTime()) != QDialog::Accepted)
            return;
        EditDataSet(ds);
        field->SetAsDateTime(SelectedDate());
        if (auto *c = dynamic_cast<TDBControl *>(control))
            c->DataLink()->SetModified();
        return;
    }
    if (EnvFeeFieldIsNumeric(field)) {
        // With HideCalculator set, a pick on a numeric field does nothing, although CanPick still
        // answers true for it.
        if (IsReportSettingYes(HostService<IZRNConfig>().get(), QStringLiteral("HideCalculator")))
            return;
        // The calculator starts from the field's value, or 0 for null, and changes the variable in
        // place. Leaving it without a result keeps the field and the row's state as they were.
        double value = field->IsNull() ? 0 : field->AsFloat();
        if (!ShowCalculator(value))
            return;
        EditDataSet(ds);
        // Integer fields take the nearest whole number, with halves going up: 2.4 becomes 2, 2.5
        // becomes 3 and -2.5 becomes -2.
        if (field->DataType() == ftFloat || field->DataType() == ftCurrency || field->DataType() == ftBCD)
            field->SetAsFloat(value);
        else
            field->SetAsInteger(int(std::floor(value + 0.5)));
        if (auto *c = dynamic_cast<TDBControl *>(control))
            c->DataLink()->SetModified();
        return;
    }
    // Has to stand before the general ENVFEEL branch, or picking OKATO would open the organisation
    // register and replace the payer's details.
    if (ds == m_dm.ENVFEEL && name == u"OKATO") {
        QString code, title;
        if (nsi && nsi->Select(5001, field->AsString(), &code, &title, QString()) == S_OK)
            UpdateFieldString(field, code);
        return;
    }
    // Whichever remaining payer field the pick started from, one choice fills seven fields
    // together. The register is opened with the row's present INN and KPP.
    if (ds == m_dm.ENVFEEL) {
        const ComPtr<IZRNReg_ti> reg = HostService<IZRNReg_ti>();
        ComPtr<IZRNDataRecord> record;
        if (!reg ||
            reg->SelectOrganisation(EnvFeeText(ds, "INN"), EnvFeeText(ds, "KPP"), 0, record.put(),
                                    QStringLiteral("Выберите организацию из справочника")) != S_OK ||
            !record)
            return;
        const QVariantMap org = RecordValues(record.get());
        // An empty table has no row to write to, so one is appended first. An existing row is
        // overwritten in place.
        if (ds->IsEmpty())
            ds->Append();
        set("NAME", org.value(QStringLiteral("ZAYV")));
        set("INN", org.value(QStringLiteral("INN")));
        set("KPP", org.value(QStringLiteral("KPP")));
        set("OGRN", org.value(QStringLiteral("OGRN")));
        set("ADDR01", org.value(QStringLiteral("ADRESS")));
        set("OKATO", org.value(QStringLiteral("OKATO")));
        set("OKTMO", org.value(QStringLiteral("OKTMO")));
        // The header is posted only while it has an edit or insert open.
        if (m_dm.ENVFEEH->State() == dsEdit || m_dm.ENVFEEH->State() == dsInsert)
            m_dm.ENVFEEH->Post();
    }
}

// S_OK says that the window handled the command, not that anything was printed: the result of the
// report run is not passed on.
HRESULT TfmEnvironmentalFee::Print(QObject *)
{
    guarded([] { RunEnvFeeReportType(CLSID_ENVFEEReport); });
    return S_OK;
}

// Blanks the column label that columnEntered last left in the shared status line.
void TfmEnvironmentalFee::FreeItemManagers()
{
    EnvFeeWindowStatus(QString());
}

// Takes plain F4 only; with a modifier, as in Alt+F4, the key goes on to the base class. It is
// zeroed before the pick starts, which marks it as used even when the field turns out not to be
// pickable.
void TfmEnvironmentalFee::FormKeyDown(int &key, Qt::KeyboardModifiers shift)
{
    if (key == Qt::Key_F4 && shift == Qt::NoModifier) {
        QWidget *control = focusWidget();
        TField *field = GetControlField(control);
        key = 0;
        guarded([&] { PickField(control, field); });
        return;
    }
    TfmDocumentWindow::FormKeyDown(key, shift);
}

// Pending edits are posted before the base class handles the event, while the window and its bound
// controls still exist.
void TfmEnvironmentalFee::closeEvent(QCloseEvent *event)
{
    guarded([this] { m_dm.PostAll(); });
    TfmDocumentWindow::closeEvent(event);
}

} // namespace envfee
