// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/customs_value/dtsdob.h"

#include "calc/dts/dtscalc.h"
#include "calc/dts/dtsdetails.h"
#include "calc/dts/dtsviewer.h"
#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "declaration/main/windowclasses.h"
#include "declaration/model/dm.h"
#include "declaration/model/dtsgraphs.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/dtssettingstypes.h"
#include "declaration/windows/windowservices.h"
#include "documents/customs_value/dtsdob6.h"
#include "framework/controls/gpanel.h"
#include "framework/core/hostserver.h"
#include "framework/core/windowkind.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/dialogs/zrn_nsiintf.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/dbgrid.h"
#include "framework/grids/gridutils.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/tbitem.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollArea>

namespace {

// Width of the box panels in pixels. Wide controls inside them leave a margin of 4 on both sides,
// so the memos and the grid are 950 - 8 = 942 wide.
const int DtsDobSheetWidth = 950;

// Takes the goods table supplied by GetDTSTables and falls back to dm->Doblist if there is none.
// The result is null when there is no data module either, so callers must check it.
TDataSet *DtsDobGoods()
{
    TDataSet *dts = nullptr;
    TDataSet *goods = nullptr;
    GetDTSTables(dts, goods);
    return goods ? goods : (dm ? static_cast<TDataSet *>(dm->Doblist) : nullptr);
}

// A closed or empty table and an unknown field all give an empty string, so captions can be built
// without a goods item.
QString DtsDobGoodsText(const char *name)
{
    TDataSet *goods = DtsDobGoods();
    const TField *field =
        goods && goods->Active() && !goods->IsEmpty() ? goods->FindField(QLatin1String(name)) : nullptr;
    return field ? field->AsString() : QString();
}

// Relies on the naming of the fields: D113KV is a currency code and opens the currency list, while
// the rate D113K does not match.
bool DtsDobIsCurrencyField(const QString &name)
{
    return name.contains(QStringLiteral("KV"), Qt::CaseInsensitive);
}

} // namespace

// One row per sheet class, read by the installer, the factory and the sheets themselves. The order
// of the DTS kinds in a row matters, since BuildBody takes its boxes from the first. The list is a
// static, so the pointers handed out by DtsSheetClassOf stay valid.
const QList<TDtsSheetClass> &DtsSheetClasses()
{
    static const QList<TDtsSheetClass> classes = {
        {"TfmDts1_dob", wkDts1Dob, {0, 5}, "ДТС-1 - добавочные листы", "DTS1_DOB"},
        {"TfmDts3_dob", wkDts3Dob, {6, 7, 8}, "ДТС-1 - добавочные листы", "DTS3_DOB"},
        {"TfmDts2_dob2", wkDts2Dob2, {1}, "ДТС-2 - добавочные листы - методы 2, 3, 6", "DTS2_DOB"},
        {"TfmDts2_dob4", wkDts2Dob4, {2}, "ДТС-2 - добавочные листы - метод 4, 6", "DTS2_DOB"},
        {"TfmDts2_dob5", wkDts2Dob5, {3}, "ДТС-2 - добавочные листы - метод 5, 6", "DTS2_DOB"},
        {"TfmDts2_dob6", wkDts2Dob6, {4, 11}, "ДТС-2 - добавочные листы (метод 6)", "DTS2_DOB"},
        {"TfmDts4_dob2", wkDts4Dob2, {9}, "ДТС-2 - добавочные листы", "DTS2_DOB"},
        {"TfmDts4_dob5", wkDts4Dob5, {10}, "ДТС-2 - добавочные листы", "DTS2_DOB"},
    };
    return classes;
}

// The name must match exactly, including case. Null means the class has no row, and the callers
// that build a sheet have a fallback for it.
const TDtsSheetClass *DtsSheetClassOf(const QString &className)
{
    for (const TDtsSheetClass &c : DtsSheetClasses())
        if (className == QLatin1String(c.className))
            return &c;
    return nullptr;
}

// TfmDts3_dob has a fixed type, whatever the form and method. For the rest, group 0 gives 0 on
// TfmDts2_dob2, for example, but goes on to DtsSettingsTypeFor on TfmDts1_dob.
int DtsSheetSettingsType(const QString &className, int form, int methodGroup)
{
    if (className == u"TfmDts3_dob")
        return 2010;
    // method 1 has a settings type of its own on the form 1 sheet only
    if (methodGroup == 0 && className != u"TfmDts1_dob")
        return 0;
    return DtsSettingsTypeFor(form, methodGroup, 0);
}

// ---- TfmDTSDOBDocument ----

TfmDTSDOBDocument::TfmDTSDOBDocument(QWidget *owner, IUnknown *context, const QString &className)
    : TfmDTSDocument(owner, context), m_className(className)
{
    const TDtsSheetClass *info = DtsSheetClassOf(className);
    // Replaces the leading "Tfm" by "fm", so TfmDts1_dob is named fmDts1_dob. GetLayoutKey falls
    // back to this name for a class without a table row.
    setObjectName(QStringLiteral("fm") + className.mid(3));
    if (info)
        setWindowTitle(QString::fromUtf8(info->caption));
    dsDts_dob = new TDataSource(this);
    dsDts_dob->setObjectName(QStringLiteral("dsDts_dob"));
    dsDTS_GG = new TDataSource(this);
    dsDTS_GG->setObjectName(QStringLiteral("dsDTS_GG"));
    // Without a data module the sources stay unconnected.
    if (dm) {
        dsDts_dob->SetDataSet(dm->dts_dob);
        dsDTS_GG->SetDataSet(dm->DTS_GG);
    }
    for (const char *name : {"btnCreate", "mmiCreate", "btnDelete", "mmiDelete", "btnRestore", "mmiRestore"})
        Item(QLatin1String(name))->SetVisible(false);
    buildNavigator();

    m_scroll = new QScrollArea(ClientPanel());
    m_scroll->setObjectName(QStringLiteral("ScrollBox1"));
    // The sheet has fixed coordinates, so it must keep the size given in FinishSheet and be
    // scrolled rather than squeezed into the window.
    m_scroll->setWidgetResizable(false);
    if (!ClientPanel()->layout()) {
        auto *layout = new QVBoxLayout(ClientPanel());
        layout->setContentsMargins(0, 0, 0, 0);
    }
    ClientPanel()->layout()->addWidget(m_scroll);
    // Has no parent until FinishSheet gives it to the scroll area. Until then a findChild on the
    // window does not reach its controls, which is why AddField searches the sheet as well.
    m_sheet = new QWidget;
    m_sheet->setObjectName(QStringLiteral("HDRPanel"));
    SetScrollTarget(m_scroll);
}

TfmDTSDOBDocument::~TfmDTSDOBDocument() = default;

// Adds the four goods buttons to the toolbar and keeps them in m_navigator by button code, where
// HandleShortCut looks them up.
void TfmDTSDOBDocument::buildNavigator()
{
    TTBCustomItem *bar = ToolbarItems();
    const struct
    {
        TNavigatorButton button;
        const char *name, *caption, *hint;
    } buttons[] = {
        {nbFirst, "nbFirst", "|◄", "Первый товар"},
        {nbPrior, "nbPrior", "◄", "Предыдущий товар (Ctrl+стрелка влево)"},
        {nbNext, "nbNext", "►", "Следующий товар (Ctrl+стрелка вправо)"},
        {nbLast, "nbLast", "►|", "Последний товар"},
    };
    for (const auto &b : buttons) {
        auto *item = new TTBItem(bar, QString::fromUtf8(b.caption));
        item->setObjectName(QStringLiteral("DBNavigator1_") + QLatin1String(b.name));
        item->SetHint(QString::fromUtf8(b.hint));
        // Captured by value, because the `buttons` array no longer exists when the item is
        // clicked.
        const TNavigatorButton button = b.button;
        item->OnClick = [this, button](QObject *) { run([this, button] { NavigatorClick(button); }); };
        bar->Add(item);
        m_navigator[b.button] = item;
    }
}

// Puts a panel of full sheet width at a fixed height. The caller moves y on by itself and adds the
// gap: BuildBody makes an ordinary box 42 high and steps 44.
TGPanel *TfmDTSDOBDocument::AddPanel(QWidget *sheet, const QString &name, const QString &caption, int y,
                                     int height)
{
    auto *panel = new TGPanel(sheet);
    panel->setObjectName(name);
    panel->setGeometry(0, y, DtsDobSheetWidth, height);
    panel->SetCaption(caption);
    panel->setProperty("boxPanel", true);
    connect(panel, &TGPanel::clicked, this, [this, panel] { run([this, panel] { PanelClick(panel); }); });
    return panel;
}

// Makes the edit for a field and names it "ct" plus the field name, the name FieldControl searches
// for. Null means the field already has a control; BuildBody relies on that to avoid blank rows.
// Coordinates are relative to the panel.
QWidget *TfmDTSDOBDocument::AddField(TGPanel *panel, TDataSource *source, const QString &field, int x, int y,
                                     int width, const QString &label)
{
    const QString name = QStringLiteral("ct") + field;
    // the sheet joins the window only once it is laid out: it is searched itself
    if (findChild<QWidget *>(name) || m_sheet->findChild<QWidget *>(name))
        return nullptr; // a field two boxes share has one control
    int left = x;
    if (!label.isEmpty()) {
        auto *caption = new QLabel(label, panel);
        caption->setObjectName(QStringLiteral("lbl") + field);
        caption->setGeometry(x, y, 300, 18);
        // The label takes 300 pixels and a gap of 5, so a labelled field at x = 4 has its edit at
        // 309.
        left = x + 305;
    }
    auto *edit = new TDBEdit(panel);
    edit->setObjectName(name);
    edit->SetDataSource(source);
    edit->SetDataField(field);
    edit->setGeometry(left, y, width, 18);
    // the short hint: the title of a phrase list opened on the field
    edit->setToolTip(label.isEmpty() ? panel->Caption() : label);
    // The first edit made on a panel becomes the target of clicks on the panel; later ones do not
    // replace it.
    if (!panel->ClickControl())
        panel->SetClickControl(edit);
    return edit;
}

// Moves y past what it has placed: starting from 4, the method line brings it to 26 and the goods
// panel to 114, where the boxes begin.
void TfmDTSDOBDocument::buildHeader(int &y)
{
    m_methodLabel = new QLabel(m_sheet);
    m_methodLabel->setObjectName(QStringLiteral("lblMethod"));
    m_methodLabel->setGeometry(0, y, 400, 18);
    y += 22;
    TGPanel *goods = AddPanel(m_sheet, QStringLiteral("GoodsPanel"), QStringLiteral("Товар"), y, 84);
    // The goods fields, the ISDTS check box among them, are bound to the goods list and not to
    // dsDts_dob, so an edit here changes the goods item itself.
    TDataSource *source = dm ? dm->dsDoblist : nullptr;
    AddField(goods, source, QStringLiteral("G33"), 4, 18, 120);
    AddField(goods, source, QStringLiteral("G334"), 130, 18, 60);
    auto *name = new TDBMemo(goods);
    name->setObjectName(QStringLiteral("ctG312"));
    name->SetDataSource(source);
    name->SetDataField(QStringLiteral("G312"));
    name->setGeometry(4, 40, DtsDobSheetWidth - 8, 40);
    m_isDts = new TDBCheckBox(goods);
    m_isDts->setObjectName(QStringLiteral("cbISDTS"));
    m_isDts->setText(QStringLiteral("Печатать и выгружать"));
    m_isDts->SetDataSource(source);
    m_isDts->SetDataField(QStringLiteral("ISDTS"));
    m_isDts->setGeometry(200, 18, 250, 18);
    y += 88;
}

// Builds a panel for each box the graph list holds for the sheet's kind, then one panel with the
// extra fields of the class. Returns the y at which the footer starts.
int TfmDTSDOBDocument::BuildBody(QWidget *sheet, int y)
{
    const TDtsSheetClass *info = DtsSheetClassOf(m_className);
    // Kinds that share a sheet get the boxes of the first one: TfmDts3_dob serves 6, 7 and 8 and
    // is laid out for 6.
    const int kind = info ? info->dtsKinds.constFirst() : 12;
    auto *heads = new QLabel(sheet);
    heads->setObjectName(QStringLiteral("lblColumns"));
    heads->setText(QStringLiteral("в рублях / в валюте / код валюты / курс"));
    heads->setGeometry(4, y, 600, 18);
    y += 20;
    const TDTSGraphList boxes(kind);
    for (int i = 0; i < boxes.Count(); ++i) {
        const TDTSGraphList::TGraph &box = boxes.GetGraph(i);
        const QString label = box.Columns[TDTSGraphList::colLabel];
        // box 16's caption of form 2 takes two lines above the box's amounts
        const int line = m_className == u"TfmDts1_dob" && label == u"16" ? 16 : 0;
        TGPanel *panel =
            AddPanel(sheet, QStringLiteral("G") + LatinizeSuffix(label),
                     label + QStringLiteral(". ") + box.Columns[TDTSGraphList::colCaption], y, 42 + line);
        // The x positions are fixed, so a box without a currency or a rate leaves a blank and the
        // columns stay aligned under the heading. With the extra caption line of 16, the edits
        // move from y = 20 to 36 and the panel grows from 42 to 58.
        const struct
        {
            int column, x, width;
        } places[] = {{TDTSGraphList::colRouble, 4, 150},
                      {TDTSGraphList::colAmount, 170, 150},
                      {TDTSGraphList::colCurrency, 350, 60},
                      {TDTSGraphList::colRate, 430, 110}};
        for (const auto &p : places)
            if (const QString field = box.Columns[p.column]; !field.isEmpty())
                AddField(panel, dsDts_dob, field, p.x, 20 + line, p.width);
        y += 44 + line;
    }
    const QList<std::pair<QString, QString>> extra = ExtraFields();
    if (!extra.isEmpty()) {
        // The height is provisional, because it is not known yet which extra fields will get a
        // control. It is set for good after the loop.
        TGPanel *totals =
            AddPanel(sheet, QStringLiteral("GTotals"), QString(), y, 20 + 22 * int(extra.size()));
        int line = 18;
        for (const auto &[field, caption] : extra) {
            // A field already shown in a box returns null and takes up no row. If one of two extra
            // fields is such a field, `line` ends at 40 and the panel is cut to 44.
            if (AddField(totals, dsDts_dob, field, 4, line, 200, caption))
                line += 22;
        }
        totals->resize(totals->width(), line + 4);
        y += line + 8;
    }
    return y;
}

// A hook for the fields shown below the boxes, as pairs of field name and label in display order.
// An empty list means BuildBody makes no extra panel.
QList<std::pair<QString, QString>> TfmDTSDOBDocument::ExtraFields() const
{
    return {};
}

// Adds the additional information memo and the grid of currency amounts, which move y on by 70 and
// 154, and returns the y below them.
int TfmDTSDOBDocument::buildFooter(int y)
{
    TGPanel *info =
        AddPanel(m_sheet, QStringLiteral("DInfo"), QStringLiteral("Дополнительная информация"), y, 66);
    info->setProperty("Tag", 100);
    info->SetDocID(280);
    auto *memo = new TDBMemo(info);
    memo->setObjectName(QStringLiteral("ctDINFO"));
    memo->SetDataSource(dsDts_dob);
    memo->SetDataField(QStringLiteral("DINFO"));
    memo->setGeometry(4, 18, DtsDobSheetWidth - 8, 44);
    info->SetClickControl(memo);
    y += 70;
    TGPanel *gg = AddPanel(m_sheet, QStringLiteral("GG"),
                           QStringLiteral("Г. Пересчет сумм в иностранной валюте"), y, 150);
    m_gg = new TZRNGrid(gg);
    m_gg->setObjectName(QStringLiteral("grDTS_GG"));
    m_gg->SetDataSource(dsDTS_GG);
    m_gg->BeginLayout();
    m_gg->ClearColumns();
    // The columns are read-only, so the rows can be looked at here but not typed over.
    for (const auto &[field, title, width] :
         {std::tuple{"NPOZ", "Номер позиции", 120}, std::tuple{"VALKOD", "Код валюты", 100},
          std::tuple{"VALSUM", "Сумма", 150}, std::tuple{"VALKURS", "Курс", 120}})
        m_gg->AddColumn(QLatin1String(field), QString::fromUtf8(title), width)->SetReadOnly(true);
    m_gg->EndLayout();
    m_gg->setGeometry(4, 18, DtsDobSheetWidth - 8, 128);
    y += 154;
    // the rounded customs value is kept for the rules, never shown
    auto *rounded = new TDBEdit(m_sheet);
    rounded->setObjectName(QStringLiteral("ctTAMST_R0"));
    rounded->SetDataSource(dsDts_dob);
    rounded->SetDataField(QStringLiteral("TAMST_R0"));
    rounded->hide();
    return y;
}

// Builds the sheet from top to bottom and then puts it into the window. It is called from the
// constructors of the concrete classes and not from the base constructor, where the virtual calls
// to BuildBody and ExtraFields would not reach their overrides.
void TfmDTSDOBDocument::FinishSheet()
{
    int y = 4;
    buildHeader(y);
    y = BuildBody(m_sheet, y);
    y = buildFooter(y);
    m_sheet->resize(DtsDobSheetWidth + 10, y + 10);
    // The scroll area becomes the owner and the controls become part of the window. The findChild
    // calls below, and FieldControl later, depend on this step.
    m_scroll->setWidget(m_sheet);
    if (dm) {
        m_editor = new TDTSGDetsEditor(this);
        // Replaces the hint AddField gave to the amount edits, a box number with its caption, by
        // the caption alone. Boxes that have no control on this sheet are skipped.
        if (m_editor->Boxes)
            for (int i = 0; i < m_editor->Boxes->Count(); ++i)
                if (auto *edit =
                        findChild<QWidget *>(QStringLiteral("ct") +
                                             m_editor->Boxes->GetGraph(i).Columns[TDTSGraphList::colAmount]))
                    edit->setToolTip(m_editor->Boxes->GetGraph(i).Columns[TDTSGraphList::colCaption]);
    }
    LoadLayout(GetLayoutKey());
    AfterConstruction();
}

// Finds a control by the naming rule of AddField. Null means the sheet has no control for the
// field.
QWidget *TfmDTSDOBDocument::FieldControl(const QString &field) const
{
    return findChild<QWidget *>(QStringLiteral("ct") + field);
}

// Sheets with the same key share one layout: the DTS2_DOB rows of the table cover the sheets of
// both form 2 and form 4.
QString TfmDTSDOBDocument::GetLayoutKey()
{
    const TDtsSheetClass *info = DtsSheetClassOf(m_className);
    return info ? QString::fromLatin1(info->layoutKey) : objectName();
}

// Combines the method of the DTS with G452 of the current goods item, so the text has to be
// refreshed when the user moves to another item.
QString TfmDTSDOBDocument::MethodText() const
{
    return FormatDtsMethodLabel(DtsMethod(), DtsDobGoodsText("G452"));
}

QString TfmDTSDOBDocument::DocumentName()
{
    return QStringLiteral("ДТС-%1 метод %2 - добавочные листы").arg(DtsForm()).arg(MethodText());
}

// The method group is worked out from the current goods item on each call, so the settings type
// can change as the user moves through the goods.
int TfmDTSDOBDocument::GetDocumentType()
{
    return DtsSheetSettingsType(m_className, DtsForm(),
                                CheckDTSMethod(DtsRecord(), DtsDobGoods(), QStringLiteral("?")));
}

int TfmDTSDOBDocument::HandleShortCut(QKeyEvent *event)
{
    // Ctrl must be held without Shift or Alt; Ctrl+Shift+Left goes on to the base class. Other
    // modifiers, such as the keypad flag of arrow keys, are masked out.
    if ((event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier)) ==
        Qt::ControlModifier) {
        if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
            // Goes through the toolbar item, so the keys take the same path as a mouse click.
            // Returning 1 reports the key as handled.
            m_navigator[event->key() == Qt::Key_Left ? nbPrior : nbNext]->Click();
            return 1;
        }
    }
    return TfmDTSDocument::HandleShortCut(event);
}

void TfmDTSDOBDocument::NavigatorClick(TNavigatorButton button)
{
    // The flag stops a second move from starting while the first is still posting, moving or
    // recalculating.
    if (!dm || !dm->Doblist || !dm->Doblist->Active() || m_inNavigator)
        return;
    m_inNavigator = true;
    const auto done = qScopeGuard([this] { m_inNavigator = false; });
    // Pending edits belong to the item being left, so they are posted before the cursor moves.
    PostChanges();
    TcdsTable *goods = dm->Doblist;
    switch (button) {
    case nbFirst:
        goods->First();
        break;
    case nbPrior:
        goods->Prior();
        break;
    case nbNext:
        goods->Next();
        break;
    case nbLast:
        goods->Last();
        break;
    }
    // Runs on the new item: the hook may recalculate it and ask for another sheet, and the refresh
    // then shows its method.
    GoodsItemChanged();
    RefreshView();
}

// A hook for what a sheet does after the move to another goods item; the concrete classes use it
// to recalculate and to change sheets.
void TfmDTSDOBDocument::GoodsItemChanged() {}

// The window kind depends on the current goods item. Opening is deferred because this is called
// from within NavigatorClick, which still has to refresh this window.
void TfmDTSDOBDocument::OpenSheetOfKind()
{
    ShowWindowDeferred(this, GetDTSWindowKind());
}

// Runs after the base class so that the states set here stand. Calculation depends on the block
// alone, while splitting also needs an editable viewer and a DTS without the method flag 40.
void TfmDTSDOBDocument::DeclBlockChanged(bool blocked)
{
    TfmDTSDocument::DeclBlockChanged(blocked);
    const auto set = [this](const char *name, bool visible, bool enabled) {
        if (TTBItem *item = Item(QLatin1String(name))) {
            item->SetVisible(visible);
            item->SetEnabled(enabled);
        }
    };
    for (const char *name : {"btnCalc", "mmiCalc"})
        set(name, true, !blocked);
    const bool split = !IsViewerReadOnly() && !DtsHasMethodFlag40(DtsRecord()) && !blocked;
    for (const char *name : {"btnSplit", "mmiSplit"})
        set(name, true, split);
    // The constructor hid these too; it is repeated here so that they stay hidden whatever the
    // base call did with them.
    for (const char *name : {"btnCreate", "mmiCreate", "btnDelete", "mmiDelete", "btnRestore", "mmiRestore"})
        set(name, false, false);
}

void TfmDTSDOBDocument::Recalculate(bool all)
{
    if (!dm)
        return;
    TcdsTable *rows = dm->DTS_GG;
    // Keeps the grid from following each row while the recalculation rewrites the table. The guard
    // turns the controls on again even if the calculation throws; otherwise the grid would stay
    // cut off from its data.
    rows->DisableControls();
    const auto enable = qScopeGuard([rows] { rows->EnableControls(); });
    TfmDTSDocument::Recalculate(all);
}

void TfmDTSDOBDocument::RefreshView()
{
    TfmDTSDocument::RefreshView();
    // The label exists from buildHeader on, so a refresh before that has nothing to write to.
    if (m_methodLabel)
        m_methodLabel->setText(QStringLiteral("Лист... Метод %1").arg(MethodText()));
}

void TfmDTSDOBDocument::PostDeferredUpdate()
{
    TfmDTSDocument::PostDeferredUpdate();
}

// Shown runs each time the window is shown, after the base class has dealt with the event.
// TfmDts2_dob uses it to check for a DTS and recalculate.
void TfmDTSDOBDocument::showEvent(QShowEvent *event)
{
    TfmDTSDocument::showEvent(event);
    run([this] { Shown(); });
}

// Activated runs before the base class handles the event, each time the window becomes active.
// TfmDts3_dob uses it to close itself when the DTS has gone.
bool TfmDTSDOBDocument::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate)
        run([this] { Activated(); });
    return TfmDTSDocument::event(event);
}

// Without a DTS record there is nothing to show and the form is released. Otherwise the amounts
// are brought up to date, except in a read-only viewer, where nothing may be written.
void TfmDTSDOBDocument::FormShow()
{
    TDataSet *record = DtsRecord();
    if (!record || !record->Active() || record->IsEmpty()) {
        ReleaseForm();
        return;
    }
    // The qualified call runs the base calculation directly, past the Recalculate override of this
    // class.
    if (!IsViewerReadOnly())
        TfmDTSDocument::Recalculate(false);
}

// Decides whether the copy menu stays enabled for a field. Overrides may narrow the answer they
// are given; here it is passed through.
bool TfmDTSDOBDocument::KeepsCopyOf(const QString &, bool wasEnabled) const
{
    return wasEnabled;
}

void TfmDTSDOBDocument::UpdateContextMenu(QMenu *popup, QWidget *control, TField *field)
{
    TfmDTSDocument::UpdateContextMenu(popup, control, field);
    // In a read-only viewer the whole menu is disabled and the user is told why; the rules below
    // are then not needed.
    if (IsViewerReadOnly()) {
        for (QAction *action : MDIContext()->actions())
            action->setEnabled(false);
        ShowErrorMsg(QStringLiteral("ДТС только для просмотра"));
        return;
    }
    const QString name = field ? field->FieldName() : QString();
    bool boxField = false;
    if (m_editor && m_editor->Boxes && !name.isEmpty()) {
        int index = -1;
        // What counts is whether the field belongs to a box; the index of the row is not used.
        boxField = m_editor->Boxes->FindRow(name, index);
    }
    static const QStringList own = {QStringLiteral("D17"), QStringLiteral("D17B1"), QStringLiteral("D113KV"),
                                    QStringLiteral("CustomsCostDate")};
    // Fields outside the boxes that may be copied as well: four on TfmDts1_dob, the currency
    // D113KV alone on the other sheets.
    const bool ownField = m_className == u"TfmDts1_dob" ? own.contains(name, Qt::CaseInsensitive)
                                                        : name.compare(u"D113KV", Qt::CaseInsensitive) == 0;
    // Copying starts from the box and own-field test, and KeepsCopyOf then has the last word. A
    // box amount on TfmDts2_dob2 passes the first test and is refused by the second.
    if (QMenu *copy = MDIContext()->findChild<QMenu *>(QStringLiteral("MDICopyItems")))
        copy->setEnabled(KeepsCopyOf(name, field && (boxField || ownField)));
    for (const char *item : {"MDISelPhrase", "MDIAppPhrase"})
        if (QAction *action = ContextAction(QLatin1String(item)))
            action->setEnabled(false);
}

void TfmDTSDOBDocument::SelectDictValue(QWidget *control, TField *field)
{
    const QString name = field ? field->FieldName() : QString();
    if (field && DtsDobIsCurrencyField(name)) {
        CheckEditable();
        QString code, caption;
        // The currency list is asked for as of the date in G542 of the declaration. Without an
        // open declaration the date is null.
        const QDate date = dm && dm->Decl->Active()
                               ? DateTimeToQDate(dm->Decl->FieldByName(QStringLiteral("G542"))->AsDateTime())
                               : QDate();
        if (!DeclWindowServices().PickValue(
                {TDeclWindowServices::pkCurrency, QString(), QString(), field->AsString(), date}, code,
                caption))
            return;
        // The editor takes the new code when there is one. FinishSheet makes none without a data
        // module, and then the code is written straight to the field.
        if (m_editor)
            m_editor->ApplyCurrency(qobject_cast<QLineEdit *>(control), name, code);
        else
            UpdateFieldString(field, code);
        return;
    }
    TfmDTSDocument::SelectDictValue(control, field);
}

void TfmDTSDOBDocument::CopyValueToGoods(QWidget *control, TDataSet *table, QStringList *keys,
                                         TField *keyField, TField *field)
{
    CheckEditable();
    // Null keys mean that all goods items are the target. A call with keys goes to the base class.
    if (!keys && m_editor && field && dm) {
        // every goods item: the whole box with its currency parts and payments
        QStringList numbers;
        TcdsTable *goods = dm->Doblist;
        // Collecting the numbers moves the cursor of the goods list. The position is restored
        // before the edits are posted, so the copy starts from the item the user was on.
        dm->PushGoodsPosition();
        for (goods->First(); !goods->Eof(); goods->Next())
            numbers.append(goods->FieldByName(QStringLiteral("G32"))->AsString());
        dm->PopGoodsPosition();
        PostChanges();
        // Set for the duration of the copy. The guard clears it even after an exception, because
        // the editor lives on with the window.
        m_editor->InDialog = true;
        const auto done = qScopeGuard([this] { m_editor->InDialog = false; });
        // False means the editor did not take the field over, and the ordinary copy below is used.
        if (m_editor->CopyValueToGoods(this, field->FieldName(), control, &numbers))
            return;
    }
    TfmDTSDocument::CopyValueToGoods(control, table, keys, keyField, field);
}

// ---- TfmDts1_dob ----

TfmDts1_dob::TfmDts1_dob(QWidget *owner, IUnknown *context)
    : TfmDTSDOBDocument(owner, context, QStringLiteral("TfmDts1_dob"))
{
    // Called here and not in the base constructor, where ExtraFields of this class could not be
    // reached yet.
    FinishSheet();
    RefreshView();
    if (dm && dm->dts_dob->Active())
        dm->dts_dob->Refresh();
}

// The order is the display order. A field that already has a control in one of the boxes gets no
// second one here.
QList<std::pair<QString, QString>> TfmDts1_dob::ExtraFields() const
{
    return {{QStringLiteral("D113D"), QStringLiteral("Дата курса")},
            {QStringLiteral("D12"), QStringLiteral("12. Итого по разделу А в рублях (11а + 11б)")},
            {QStringLiteral("D18"), QStringLiteral("20. Итого по разделу Б в рублях")},
            {QStringLiteral("D22"), QStringLiteral("24. Итого по разделу В в рублях")},
            {QStringLiteral("D23A"), QStringLiteral("25(а). Таможенная стоимость в рублях")},
            {QStringLiteral("D23B"), QStringLiteral("25(б). Таможенная стоимость в долларах США")},
            {QStringLiteral("D23K"), QStringLiteral("Курс доллара США")},
            {QStringLiteral("D17"), QStringLiteral("Место прибытия (графа 17)")},
            {QStringLiteral("D17B1"), QStringLiteral("Место прибытия (графа 18)")},
            {QStringLiteral("CustomsCostDate"),
             QStringLiteral("Срок заявления точной величины таможенной стоимости товаров")}};
}

void TfmDts1_dob::RefreshView()
{
    TfmDTSDOBDocument::RefreshView();
    const int form = DtsForm();
    MainMenuRootItem()->SetCaption(QStringLiteral("ДТС-%1").arg(form));
    // The panels are built once, while the form can change with the record. So both wordings are
    // kept, and the one for the current form is written at each refresh, which also brings back
    // the normal text after form 2.
    const struct
    {
        const char *panel, *normal, *form2;
    } texts[] = {
        {"G11B", "11б. Косвенные платежи", "11(б). Косвенные платежи в рублях"},
        {"G15", "15. Лицензионные и подобные платежи",
         "15. Лиценз. и иные подобные платежи за использование объектов интеллект. собственности"},
        {"G16", "16. Часть дохода, которая подлежит возврату",
         "16. Часть дохода (выручки), полученного в результате последующей продажи, распоряжения иным "
         "способом или использования товаров, которая прямо или косвенно причитается продавцу"},
    };
    for (const auto &t : texts)
        if (auto *panel = findChild<TGPanel *>(QLatin1String(t.panel)))
            panel->SetCaption(QString::fromUtf8(form == 2 ? t.form2 : t.normal));
}

// Recalculates once the deferred update is done, provided that a DTS is open and the viewer may
// write.
void TfmDts1_dob::PostDeferredUpdate()
{
    TfmDTSDOBDocument::PostDeferredUpdate();
    if (!IsViewerReadOnly() && dm && dm->dts->Active() && !dm->dts->IsEmpty())
        TfmDTSDocument::Recalculate(false);
}

bool TfmDts1_dob::KeepsCopyOf(const QString &, bool wasEnabled) const
{
    return wasEnabled;
}

void TfmDts1_dob::SelectDictValue(QWidget *control, TField *field)
{
    const QString name = field ? field->FieldName() : QString();
    // The two places of arrival are picked from a phrase list. Its title is the control's tooltip,
    // which AddField took from the label, and a zero result leaves the field as it was.
    if (name.compare(u"D17", Qt::CaseInsensitive) == 0 || name.compare(u"D17B1", Qt::CaseInsensitive) == 0) {
        CheckEditable();
        QString phrase;
        if (DeclWindowServices().ShowPhrases(control ? control->toolTip() : QString(),
                                             QStringLiteral("CTG2021"), phrase) != 0)
            SetFieldText(field, phrase);
        return;
    }
    TfmDTSDOBDocument::SelectDictValue(control, field);
}

// Recalculates first and then asks which sheet the new item needs. If it is still this one, the
// window stays and NavigatorClick refreshes it.
void TfmDts1_dob::GoodsItemChanged()
{
    if (!IsViewerReadOnly())
        TfmDTSDocument::Recalculate(false);
    if (GetDTSWindowKind() != wkDts1Dob)
        OpenSheetOfKind();
}

// ---- TfmDts3_dob ----

TfmDts3_dob::TfmDts3_dob(QWidget *owner, IUnknown *context)
    : TfmDTSDOBDocument(owner, context, QStringLiteral("TfmDts3_dob"))
{
    FinishSheet();
    RefreshView();
}

// D113KV contains "KV", so its value list is the currency list of the base class.
QList<std::pair<QString, QString>> TfmDts3_dob::ExtraFields() const
{
    return {{QStringLiteral("D112"), QStringLiteral("11а. Цена, фактически уплаченная, в рублях")},
            {QStringLiteral("D111"), QStringLiteral("11а. Цена в валюте сделки")},
            {QStringLiteral("D113KV"), QStringLiteral("Код валюты")},
            {QStringLiteral("D113K"), QStringLiteral("Курс валюты")},
            {QStringLiteral("D113D"), QStringLiteral("Дата курса")},
            {QStringLiteral("D114"), QStringLiteral("11б. Косвенные платежи")},
            {QStringLiteral("D12"), QStringLiteral("12. Итого по разделу А в рублях")},
            {QStringLiteral("D18"), QStringLiteral("Итого по разделу Б в рублях")},
            {QStringLiteral("D22"), QStringLiteral("Итого по разделу В в рублях")},
            {QStringLiteral("D23A"), QStringLiteral("Таможенная стоимость в рублях")},
            {QStringLiteral("D23B"), QStringLiteral("Таможенная стоимость в долларах США")},
            {QStringLiteral("D23K"), QStringLiteral("Курс доллара США")},
            {QStringLiteral("CustomsCostDate"),
             QStringLiteral("Срок заявления точной величины таможенной стоимости товаров")}};
}

// The DTS may have been closed or emptied while another window was in front; the sheet then
// releases itself on return.
void TfmDts3_dob::Activated()
{
    if (!dm || !dm->dts->Active() || dm->dts->IsEmpty())
        ReleaseForm();
}

void TfmDts3_dob::RefreshView()
{
    TfmDTSDOBDocument::RefreshView();
    MainMenuRootItem()->SetCaption(QStringLiteral("ДТС-%1").arg(DtsForm()));
}

void TfmDts3_dob::GoodsItemChanged()
{
    // If the new item still belongs on this sheet and uses method 1, nothing is recalculated.
    // TfmDts1_dob, by contrast, recalculates before it compares the kinds.
    if (GetDTSWindowKind() == wkDts3Dob && IsDtsMethod1(DtsRecord(), DtsDobGoods(), QStringLiteral("?")))
        return;
    if (!IsViewerReadOnly())
        TfmDTSDocument::Recalculate(false);
    OpenSheetOfKind();
}

// ---- TfmDts2_dob ----

TfmDts2_dob::TfmDts2_dob(QWidget *owner, IUnknown *context, const QString &className)
    : TfmDTSDOBDocument(owner, context, className)
{
    // the sheets of the methods 4 to 6 and of form 4 are not made without a DTS
    if (className != u"TfmDts2_dob2" && (!dm || !dm->dts->Active() || dm->dts->IsEmpty()))
        throw ECannotCreateWindow(QStringLiteral("Нет ДТС"));
}

// TfmDts2_dob2 can be constructed without a DTS, unlike the other sheets of this class; FormShow
// then releases it when it is shown.
void TfmDts2_dob::Shown()
{
    FormShow();
}

// Starts with the five basis fields common to these sheets, adds the groups of the class and ends
// with the date. TfmDts2_dob5 gets 5 + 2 + 3 + 1 = 11 entries, TfmDts4_dob2 gets 5 + 6 + 2 + 3 + 1
// = 17.
QList<std::pair<QString, QString>> TfmDts2_dob::ExtraFields() const
{
    const QString c = ClassName();
    QList<std::pair<QString, QString>> fields = {
        {QStringLiteral("D112"), QStringLiteral("11. Основа в рублях")},
        {QStringLiteral("D111"), QStringLiteral("11. Основа в валюте")},
        {QStringLiteral("D113KV"), QStringLiteral("Код валюты")},
        {QStringLiteral("D113K"), QStringLiteral("Курс валюты")},
        {QStringLiteral("D113D"), QStringLiteral("Дата курса")}};
    if (c == u"TfmDts2_dob2" || c == u"TfmDts4_dob2") {
        fields += {{QStringLiteral("D24A"), QStringLiteral("Количество идентичных (однородных) товаров")},
                   {QStringLiteral("D24A_EI"), QStringLiteral("Единица измерения")},
                   {QStringLiteral("D24A_EINAME"), QStringLiteral("Наименование единицы")},
                   {QStringLiteral("D24B"), QStringLiteral("Количество оцениваемых товаров")},
                   {QStringLiteral("D24B_EI"), QStringLiteral("Единица измерения")},
                   {QStringLiteral("D24B_EINAME"), QStringLiteral("Наименование единицы")}};
    }
    if (c == u"TfmDts2_dob2")
        fields += {{QStringLiteral("D12B_PROC"), QStringLiteral("12б. Корректировка, % от графы 11")},
                   {QStringLiteral("D13C"), QStringLiteral("13. Итого вычетов (12а - 12д)")},
                   {QStringLiteral("D15"), QStringLiteral("15. Итого начислений (14а - 14д)")},
                   {QStringLiteral("D16"), QStringLiteral("16. Скорректированная стоимость")},
                   {QStringLiteral("D17"), QStringLiteral("Место прибытия (графа 17)")},
                   {QStringLiteral("D17B1"), QStringLiteral("Место прибытия (графа 18)")},
                   {QStringLiteral("D14C1"), QStringLiteral("Место (графа 14в)")},
                   {QStringLiteral("D14D1"), QStringLiteral("Место (графа 14г)")}};
    if (c == u"TfmDts4_dob2")
        fields += {{QStringLiteral("D15"), QStringLiteral("Итого корректировок (13а, 13б)")},
                   {QStringLiteral("D16"), QStringLiteral("Скорректированная стоимость")}};
    // The customs value is held in different fields by sheet: D27A, D27B and D27K here, but D18,
    // D18S and D18K on the sheets of the next group but one.
    if (c == u"TfmDts2_dob2" || c == u"TfmDts4_dob2")
        fields += {{QStringLiteral("D27A"), QStringLiteral("Таможенная стоимость в рублях")},
                   {QStringLiteral("D27B"), QStringLiteral("Таможенная стоимость в долларах США")},
                   {QStringLiteral("D27K"), QStringLiteral("Курс доллара США")}};
    if (c == u"TfmDts2_dob5")
        fields += {{QStringLiteral("D14C1"), QStringLiteral("Место (графа 13)")},
                   {QStringLiteral("D14D1"), QStringLiteral("Место (графа 14)")}};
    if (c == u"TfmDts2_dob4" || c == u"TfmDts2_dob5" || c == u"TfmDts4_dob5")
        fields += {{QStringLiteral("D18"), QStringLiteral("Таможенная стоимость в рублях")},
                   {QStringLiteral("D18S"), QStringLiteral("Таможенная стоимость в долларах США")},
                   {QStringLiteral("D18K"), QStringLiteral("Курс доллара США")}};
    fields += {{QStringLiteral("CustomsCostDate"),
                QStringLiteral("Срок заявления точной величины таможенной стоимости товаров")}};
    return fields;
}

// Narrows copying to the place fields on two of the sheets: on TfmDts2_dob2 a copy of D17 stays
// enabled if it was, while D111 is refused. The other sheets keep the given answer.
bool TfmDts2_dob::KeepsCopyOf(const QString &field, bool wasEnabled) const
{
    if (ClassName() == u"TfmDts2_dob2")
        return wasEnabled && QStringList{QStringLiteral("D14C1"), QStringLiteral("D14D1"),
                                         QStringLiteral("D17"), QStringLiteral("D17B1")}
                                 .contains(field, Qt::CaseInsensitive);
    if (ClassName() == u"TfmDts2_dob5")
        return wasEnabled && QStringList{QStringLiteral("D14C1"), QStringLiteral("D14D1")}.contains(
                                 field, Qt::CaseInsensitive);
    return wasEnabled;
}

void TfmDts2_dob::SelectDictValue(QWidget *control, TField *field)
{
    CheckEditable();
    const QString name = field ? field->FieldName() : QString();
    // A match means the field is not null, since a null field has an empty name; the code below
    // uses it without a further check.
    if (name.compare(u"D24A_EI", Qt::CaseInsensitive) == 0 ||
        name.compare(u"D24B_EI", Qt::CaseInsensitive) == 0) {
        const ComPtr<IZRNNSISelector> selector = HostService<IZRNNSISelector>();
        if (!selector)
            return;
        QString code, unit;
        // Written only after a confirmed choice that differs from the current code, so picking the
        // same unit again does not touch the record.
        if (selector->Select(2016, field->AsString(), &code, &unit, QString()) == S_OK &&
            code != field->AsString())
            UpdateFieldString(field, code);
        return;
    }
    TfmDTSDOBDocument::SelectDictValue(control, field);
}

// The sheet for the item is requested without comparing kinds, so this also happens when the next
// item uses the same sheet.
void TfmDts2_dob::GoodsItemChanged()
{
    if (!IsViewerReadOnly())
        TfmDTSDocument::Recalculate(false);
    OpenSheetOfKind();
}

namespace {

// The method 2 to 5 sheets of forms 2 and 4, one class each.
class TfmDts2_dobOfKind : public TfmDts2_dob
{
public:
    // The class name passed down selects the boxes, the extra fields and the layout. The sheet is
    // finished here, where the overrides of TfmDts2_dob are already in effect.
    TfmDts2_dobOfKind(const QString &className) : TfmDts2_dob(nullptr, nullptr, className)
    {
        FinishSheet();
        RefreshView();
    }
};

} // namespace

// Three names have classes of their own and are tested first; another name found in the table,
// such as TfmDts4_dob5, gets the common class. An unknown name gives null. The constructor's
// ECannotCreateWindow, thrown when there is no DTS, passes through to the caller.
ComPtr<IZRNWindow> CreateDtsSheetWindow(const QString &className)
{
    TfmDTSDOBDocument *window = nullptr;
    if (className == u"TfmDts1_dob")
        window = new TfmDts1_dob(nullptr, nullptr);
    else if (className == u"TfmDts3_dob")
        window = new TfmDts3_dob(nullptr, nullptr);
    else if (className == u"TfmDts2_dob6")
        window = new TfmDts2_dob6(nullptr, nullptr);
    else if (DtsSheetClassOf(className))
        window = new TfmDts2_dobOfKind(className);
    if (!window)
        return nullptr;
    // Takes hold of the window before the interface pointer is made, so it stays alive until the
    // caller's pointer refers to it.
    ComPtr<TfmDTSDOBDocument> owned(window);
    return ComPtr<IZRNWindow>(static_cast<IZRNWindow *>(owned.get()));
}
