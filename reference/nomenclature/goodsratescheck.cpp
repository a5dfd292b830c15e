// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/nomenclature/goodsratescheck.h"

#include "data/client/cdsquery.h"
#include "data/intf/dbtools.h"
#include "data/intf/zrn_record.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/gridlayout.h"
#include "framework/grids/zrn_grid.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "platform/modulekit/zrn_tlb.h"
#include "reference/classifiers/classform.h"
#include "reference/nomenclature/dm_tnved.h"
#include "reference/nomenclature/ratetexts.h"
#include "reference/nomenclature/ratevariant.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

namespace {

const QString s_goodsRatesCheckSection = QStringLiteral("GOODS_RATES");
// The answer to the question is remembered under this key, so a changed key would lose an answer
// stored before.
const QString s_goodsRatesCheckAllKey = QStringLiteral("{9AC2676D-E61E-439A-8CFB-30B9A0E23E00}");
const QString s_goodsRatesCheckQuestion =
    QStringLiteral("Внимание! Будут изменены ставки по всем товарам. Продолжаем?");

// The room of a caption beside its text.
constexpr int s_goodsRatesCheckPadding = 12;

// Field is null for a column that shows a sign; buildGrid then binds the column to the check field
// TEXT_ plus the sign, so tag 119 reads TEXT_19.
struct TGoodsRatesCheckColumn
{
    const char *Field;
    const char *Caption;
    // Only a starting width: buildGrid widens the column when its caption plus the padding needs
    // more room.
    int Width;
    // The sign is Tag % 100 and the direction Tag / 100, 0 for export and 1 for import: 107 is
    // sign 7 of import, 21 is sign 21 of export. Test for a negative tag before dividing, since -1
    // and -2 carry no sign.
    int Tag;
};

// The grid's columns in order: -1 fixed, -2 quantity, else 100 * direction + sign.
const TGoodsRatesCheckColumn s_goodsRatesCheckColumns[] = {
    {"G32", "№", 0, -1},
    {"G33", "Код ТНВЭД", 90, -1},
    {"G312C", "Наименование", 90, -1},
    {nullptr, "Эк. пош.", 158, 0},
    {nullptr, "Эк. лиц.", 53, 6},
    {nullptr, "Эк. дв. прим.", 80, 21},
    {nullptr, "Им. пош.", 125, 101},
    {"G315C", "Физ. объем 1", 0, -2},
    {"G315CN", "Ед. физ. 1", 0, -2},
    {"G315C2", "Физ. объем 2", 0, -2},
    {"G315CN2", "Ед. физ.2", 0, -2},
    {nullptr, "Акциз", 145, 102},
    {nullptr, "НДС", 92, 103},
    {nullptr, "Сборы фикс.", 80, 122},
    {nullptr, "Антидем. пош.", 90, 119},
    {nullptr, "Им. лиц.", 49, 107},
    {nullptr, "Преф.", 39, 105},
    {nullptr, "Пошл. др. стр.", 70, 130},
    {nullptr, "Маркировка", 70, 128},
    {nullptr, "Прослеживаемость", 70, 133},
};

// The goods fields of the check rows, as the check statement names them.
const char *const s_goodsRatesCheckGoodsFields[] = {
    "G32",      "G33",     "G34",     "G312C",    "G315C",       "G315CN",     "G315C2",      "G315CN2",
    "EXP",      "EXPEDI",  "EXPCODE", "EXP2",     "EXPEDI2",     "EXPSIGN",    "EXP3",        "EXPEDI3",
    "EXPSIGN2", "LicExp",  "Reg",     "NOPREF",   "PREF92",      "IMP",        "IMPEDI",      "IMP2",
    "IMPEDI2",  "IMPSIGN", "IMP3",    "IMPEDI3",  "IMPSIGN2",    "AKC",        "AKC2",        "AKCSIGN",
    "AKCEDI",   "AKCEDI2", "AKC3",    "AKCEDI3",  "AKCSIGN2",    "AKCCODE",    "NDS",         "NDSEDI",
    "FEES",     "FEESEDI", "IMPDEMP", "IMPDEMP2", "IMPDEMPSIGN", "IMPDEMPEDI", "IMPDEMPEDI2", "LicImp",
    "IMPPREF",  "Safety",  "STUFF",   "STUFF1",   "MARK",        "TRACE",      "TRACEEDI",    "PENEXP",
    "PENIMP",   "ECO"};

// The other-country fields: check name, other-country table name.
const char *const s_goodsRatesCheckCountryFields[][2] = {
    {"CCMIN", "MIN"},   {"CCMAX", "MAX"},   {"CCTYPEMIN", "TYPEMIN"},   {"CCTYPEMAX", "TYPEMAX"},
    {"CCSIGN", "SIGN"}, {"CCMIN2", "MIN2"}, {"CCTYPEMIN2", "TYPEMIN2"}, {"CCSIGN2", "SIGN2"}};

// A null dataset, a field the dataset lacks and an empty field all give an empty string, so
// callers need no check of their own but cannot tell the three apart.
QString GoodsRatesCheckText(const TDataSet *ds, const QString &field)
{
    const TField *f = ds ? ds->FindField(field) : nullptr;
    return f ? f->AsString() : QString();
}

// The fields of the sign copied to other goods items.
const QStringList &GoodsRatesCheckCopyFields(int sign)
{
    // Static because the function returns a reference, which must stay valid after the call.
    static const QStringList none;
    static const QStringList demp =
        TnvFieldsIMPDEMP + QStringList{QStringLiteral("STUFF"), QStringLiteral("STUFF1")};
    switch (sign) {
    case 0:
        return TnvFieldsEXP;
    case 1:
        return TnvFieldsIMP;
    case 2:
        return TnvFieldsAKC;
    case 3:
        return TnvFieldsNDS;
    case 5:
        return TnvFieldsNOPREF;
    case 6:
        return TnvFieldsLICEXP;
    case 7:
        return TnvFieldsLICIMP;
    case 11:
        return TnvFieldsSAFETY;
    case 19:
        return demp;
    case 21:
        return TnvFieldsREG;
    case 22:
        return TnvFieldsFEES;
    case 28:
        return TnvFieldsMARK;
    case 32:
        return TnvFieldsPREF92;
    case 33:
        return TnvFieldsTRACE;
    case 34:
        return TnvFieldsPENEXP;
    case 35:
        return TnvFieldsPENIMP;
    default:
        // Covers -1 and sign 30 as well as signs without a list; miCopyRatesClick takes an empty
        // list as nothing to copy.
        return none;
    }
}

// Draws every cell itself: the filled cell and one line of text, centred,
// inset 2 pixels and cut with an ellipsis; rates the nomenclature does not
// have in red, alternative rates in maroon, both bold.
class TGoodsRatesCheckDelegate final : public QStyledItemDelegate
{
public:
    TGoodsRatesCheckDelegate(TfmGoodsRates *window) : QStyledItemDelegate(window), m_window(window) {}

    // The colour comes from the DIFF field that compareRow stored for the column's sign, so
    // painting compares nothing itself. Columns with a negative tag, and rows past the record
    // count, keep diff 0 and the plain font.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        const bool selected = opt.state & QStyle::State_Selected;
        painter->save();
        painter->fillRect(opt.rect,
                          selected ? opt.palette.highlight() : QBrush(TDBGridEh::InfoBackgroundColor()));
        int diff = 0;
        const TColumnEh *column = m_window->Grid->Column(index.column());
        TDataSet *check = m_window->Check();
        // View rows count from 0 and records from 1, so view row 0 reads record 1.
        if (column && column->Tag() >= 0 && index.row() < check->RecordCount())
            check->ReadRecordAt(index.row() + 1, [&] {
                // A goods item without a commodity code has nothing to be compared with, so it is
                // drawn plain whatever its DIFF holds.
                if (!GoodsRatesCheckText(check, QStringLiteral("G33")).isEmpty())
                    if (const TField *f =
                            check->FindField(QStringLiteral("DIFF_%1").arg(column->Tag() % 100)))
                        diff = f->AsInteger();
            });
        QFont font = opt.font;
        QColor color = selected ? opt.palette.highlightedText().color() : opt.palette.text().color();
        // A selected cell turns bold but keeps the highlight's text colour, so red or maroon does
        // not end up on the highlight background.
        if (diff == 2 || diff == 1) {
            font.setBold(true);
            if (!selected)
                color = diff == 2 ? QColor(Qt::red) : QColor(0x80, 0, 0);
        }
        painter->setFont(font);
        painter->setPen(color);
        const QRect area = opt.rect.adjusted(2, 0, -2, 0);
        // Measured with the font chosen above, not with opt.font: bold text is wider and would
        // otherwise run past the cell before being cut.
        const QString text = QFontMetrics(font).elidedText(opt.text, Qt::ElideRight, area.width());
        painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        painter->restore();
    }

private:
    TfmGoodsRates *m_window;
};

// Hourglass while a long walk runs.
struct TGoodsRatesCheckWait
{
    // Qt keeps override cursors on a stack, so each set needs its own restore; doing it in the
    // destructor keeps the pair when an error passes.
    TGoodsRatesCheckWait() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TGoodsRatesCheckWait() { QGuiApplication::restoreOverrideCursor(); }
};

void GoodsRatesCheckPostIfEditing(TDataSet *ds)
{
    if (ds && IsEditState(ds->State()))
        ds->Post();
}

} // namespace

// The window works on an in-memory copy, m_check, with one row per goods item. The order of the
// steps matters: buildCheck decides m_signs, which both buildGrid and the analysis need;
// fillCheckRows brings the declared values; AnalyseRates writes the texts and marks beside them;
// ApplyFilter comes last because it sets the actions buildGrid made. Later edits go to the goods
// tables first and come back to the check row through refreshRow.
TfmGoodsRates::TfmGoodsRates(int version, TGoodsRatesCheckContext context, QWidget *owner)
    : TDForm(owner), m_version(version), m_context(std::move(context))
{
    setObjectName(QStringLiteral("fmGoodsRates"));
    setWindowTitle(QStringLiteral("Контроль ставок/признаков по товарам"));
    resize(1100, 560);
    // Tested before buildCheck, which reads the goods table's field types through this pointer.
    if (!m_context.Goods)
        throw EZRNError(QStringLiteral("Контроль ставок: нет таблицы товаров декларации"));
    m_baseRows = std::make_unique<TGoodsRatesBaseRows>(m_version);
    buildCheck();
    buildGrid();
    // Made after buildCheck because m_signs is empty until then, and an empty list would make the
    // analysis check every sign.
    m_analysis = std::make_unique<TGoodsRatesAnalysis>(m_version, m_signs);
    fillCheckRows();
    AnalyseRates();
    ApplyFilter(0);
}

// The grid is a child widget and is deleted by the base class, after the members and m_check with
// them are gone, so it lets go of the data first.
TfmGoodsRates::~TfmGoodsRates()
{
    if (Grid)
        Grid->SetDataSource(nullptr);
}

// Chooses the signs of the declaration's direction and creates the check dataset with a place for
// each of them. An export declaration gets signs 0, 6, 21 and 22.
void TfmGoodsRates::buildCheck()
{
    for (const TGoodsRatesCheckColumn &c : s_goodsRatesCheckColumns) {
        if (c.Tag < 0)
            continue;
        // Sign 22 is checked in both directions although its tag is 122; the other signs need
        // their direction to match, so tag 101 is taken for import and left out for export.
        const bool shown = c.Tag % 100 == 22 || (m_context.Import ? c.Tag / 100 == 1 : c.Tag / 100 == 0);
        if (shown)
            m_signs.append(c.Tag % 100);
    }
    m_check = std::make_unique<TDataSet>();
    m_check->setObjectName(QStringLiteral("cdsCheck"));
    // the goods fields with the goods table's types; a field the table lacks
    // (EXPCODE, STUFF1, ECO or IMPPREF of older tables) stays empty, so the
    // rate texts that read it are still built
    for (const char *name : s_goodsRatesCheckGoodsFields)
        if (const TField *f = m_context.Goods->FindField(QLatin1String(name)))
            m_check->FieldDefs().Add(f->FieldName(), f->DataType(), f->Size());
        else
            m_check->FieldDefs().Add(QLatin1String(name), ftString, 40);
    // The other-country values get the CC names that CompareRow expects. Without the table, or
    // without one of its fields, the field still exists as an empty string field.
    for (const auto &cc : s_goodsRatesCheckCountryFields) {
        const TField *f =
            m_context.GoodsCountries ? m_context.GoodsCountries->FindField(QLatin1String(cc[1])) : nullptr;
        if (f)
            m_check->FieldDefs().Add(QLatin1String(cc[0]), f->DataType(), f->Size());
        else
            m_check->FieldDefs().Add(QLatin1String(cc[0]), ftString, 40);
    }
    // The worst mark of the row, the first field of the index by which ApplyFilter narrows the
    // rows.
    m_check->FieldDefs().Add(QStringLiteral("MODE"), ftInteger);
    // Three fields per checked sign, such as TEXT_1, DIFF_1 and OTHER_1. compareRow, the delegate
    // and the grid build the same names, so the pattern must change in all of them together.
    for (int sign : m_signs) {
        m_check->FieldDefs().Add(QStringLiteral("TEXT_%1").arg(sign), ftString, 100);
        m_check->FieldDefs().Add(QStringLiteral("DIFF_%1").arg(sign), ftInteger);
        m_check->FieldDefs().Add(QStringLiteral("OTHER_%1").arg(sign), ftBoolean);
    }
    m_check->CreateDataSet();
    m_check->SetIndexFieldNames(QStringLiteral("G32"));
}

// Fills the check rows in one of two ways: by one joined statement when the goods table has a
// server and both tables are TcdsTable, else by walking the two datasets. Both ways go through
// take, which keeps one row per G32.
void TfmGoodsRates::fillCheckRows()
{
    TDataSet *goods = m_context.Goods;
    TDataSet *countries = m_context.GoodsCountries;
    auto *table = qobject_cast<TcdsTable *>(goods);
    std::unique_ptr<TcdsQuery> query;
    auto *countryTable = qobject_cast<TcdsTable *>(countries);
    if (table && table->RemoteServer() && countryTable) {
        // the check statement over the goods fields the table has, every
        // name quoted as the tables store it (PostgreSQL keeps their case)
        const auto quoted = [](const QString &name) { return u'"' + name + u'"'; };
        QStringList select;
        for (const char *name : s_goodsRatesCheckGoodsFields)
            if (const TField *f = goods->FindField(QLatin1String(name)))
                select << QStringLiteral("d.") + quoted(f->FieldName());
        // The alias gives each result column its check name, so take can copy it by name like a
        // goods field and needs no second dataset.
        for (const auto &cc : s_goodsRatesCheckCountryFields) {
            const TField *f = countries->FindField(QLatin1String(cc[1]));
            select << QStringLiteral("c.%1 as %2")
                          .arg(quoted(f ? f->FieldName() : QLatin1String(cc[1])),
                               quoted(QLatin1String(cc[0])));
        }
        const QString nd = quoted(goods->FindField(QStringLiteral("ND"))
                                      ? goods->FindField(QStringLiteral("ND"))->FieldName()
                                      : QStringLiteral("ND"));
        const QString g32 = quoted(goods->FieldByName(QStringLiteral("G32"))->FieldName());
        query = TcdsQuery::CreateFromTable(table);
        query->ConvertQuotes = false;
        // The left join keeps goods items that have no other-country row. An item with two such
        // rows comes back twice, and take drops the second. The five names are put in by one arg
        // call, so a percent sign within a name is not replaced in turn; the declaration's key
        // goes in as a parameter.
        query->SetSQLText(QStringLiteral("select %1 from %2 d left join %3 c on d.%4 = c.%4 and d.%5 = c.%5 "
                                         "where d.%4 = :ND order by d.%5")
                              .arg(select.join(QStringLiteral(", ")), quoted(table->TableName),
                                   quoted(countryTable->TableName), nd, g32));
        query->ParamByName(QStringLiteral("ND"))->SetAsString(m_context.ND);
        query->OpenRows();
    }
    m_check->DisableControls();
    // Runs on every way out, the early return after the query and an exception included.
    const auto done = qScopeGuard([this] { m_check->EnableControls(); });
    QSet<QString> seen;
    // Appends one check row from the source's current row. With ccPrefixed the source already
    // holds the CC fields; otherwise they are copied from cc, when there is one.
    const auto take = [this, &seen](TDataSet *source, TDataSet *cc, bool ccPrefixed) {
        const QString g32 = GoodsRatesCheckText(source, QStringLiteral("G32"));
        if (seen.contains(g32))
            return; // one check row per goods item: its first other-country row
        seen.insert(g32);
        m_check->Append();
        // Driven by the check dataset's fields: those the source lacks, such as MODE and TEXT_1,
        // stay null until compareRow fills them.
        for (int i = 0; i < m_check->FieldCount(); ++i) {
            TField *f = m_check->Fields(i);
            const TField *from = source->FindField(f->FieldName());
            if (from && !from->IsNull())
                f->SetValue(from->Value());
        }
        // Needed for the walk over the tables only, where the other-country fields still have
        // their own names, MIN rather than CCMIN.
        if (!ccPrefixed && cc)
            for (const auto &name : s_goodsRatesCheckCountryFields)
                if (const TField *from = cc->FindField(QLatin1String(name[1])); from && !from->IsNull())
                    m_check->FieldByName(QLatin1String(name[0]))->SetValue(from->Value());
        m_check->Post();
    };
    if (query) {
        for (query->First(); !query->Eof(); query->Next())
            take(query.get(), nullptr, true);
        return;
    }
    // a goods table without a database: its rows and their first other-country row
    for (goods->First(); !goods->Eof(); goods->Next()) {
        TDataSet *cc = nullptr;
        if (countries && !countries->IsEmpty()) {
            const QString g32 = GoodsRatesCheckText(goods, QStringLiteral("G32"));
            // A linear search from the first row for each goods item. ND takes part in the match
            // only when the context has one and the table has the field.
            for (countries->First(); !countries->Eof(); countries->Next())
                if (GoodsRatesCheckText(countries, QStringLiteral("G32")) == g32 &&
                    (m_context.ND.isEmpty() || !countries->FindField(QStringLiteral("ND")) ||
                     GoodsRatesCheckText(countries, QStringLiteral("ND")) == m_context.ND)) {
                    // cc is the other-country dataset itself, standing on the row found, so take
                    // must read it before the next search moves it.
                    cc = countries;
                    break;
                }
        }
        take(goods, cc, false);
    }
}

// Builds the toolbar, the grid and the context menu. The grid's columns follow m_signs, and the
// actions of toolbar and menu share the same error handling.
void TfmGoodsRates::buildGrid()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar"));
    // Catches EZRNError inside the slot and shows its message, because an exception must not
    // travel through Qt's event handling. Connect new commands through this helper too.
    const auto action = [this](const char *name, const QString &caption, auto slot) {
        auto *a = new QAction(caption, this);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, [this, slot] {
            try {
                (this->*slot)();
            } catch (const EZRNError &e) {
                ShowErrorMsg(e.message());
            }
        });
        return a;
    };
    N4 = action("N4", QStringLiteral("Редактировать"), &TfmGoodsRates::GridDblClick);
    N4->setShortcut(QKeySequence(Qt::Key_F4));
    AllToBase =
        action("AllToBase", QStringLiteral("Изменить все ставки на базовые"), &TfmGoodsRates::AllToBaseClick);
    AltItem = action("AltItem", QStringLiteral("Альтернативные"), &TfmGoodsRates::AltItemClick);
    NotExistsItem =
        action("NotExistsItem", QStringLiteral("Несуществующие"), &TfmGoodsRates::NotExistsItemClick);
    allItem = action("allItem", QStringLiteral("Все"), &TfmGoodsRates::allItemClick);
    // Qt flips a checkable action on a click, but ApplyFilter then sets all three from m_filter,
    // so clicking the checked allItem leaves it checked.
    for (QAction *a : {AltItem, NotExistsItem, allItem})
        a->setCheckable(true);
    bar->addAction(N4);
    bar->addAction(AllToBase);
    bar->addSeparator();
    bar->addAction(AltItem);
    bar->addAction(NotExistsItem);
    bar->addAction(allItem);
    layout->addWidget(bar);

    Grid = new TZRNGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->SetGridReadOnly(true);
    Grid->SetRowSelect(true);
    Grid->SetEditActions(0);
    Grid->SetColor(TDBGridEh::InfoBackgroundColor());
    for (const TGoodsRatesCheckColumn &c : s_goodsRatesCheckColumns) {
        const int sign = c.Tag >= 0 ? c.Tag % 100 : -1;
        // Such a column would have no data either, since buildCheck makes TEXT fields for the
        // signs in m_signs only.
        if (c.Tag >= 0 && !m_signs.contains(sign))
            continue; // a column of the other direction
        const QString field = c.Tag >= 0 ? QStringLiteral("TEXT_%1").arg(sign) : QLatin1String(c.Field);
        const QString caption = QString::fromUtf8(c.Caption);
        TColumnEh *column = Grid->AddColumn(field, caption, c.Width);
        // no narrower than the caption: the widths were set for a smaller font
        column->SetWidth(
            std::max(column->Width(), Grid->horizontalHeader()->fontMetrics().horizontalAdvance(caption) +
                                          s_goodsRatesCheckPadding));
        // CurrentSign, the delegate and the cell text below read the sign back from this tag, so
        // none of them depends on the column's position.
        column->SetTag(c.Tag);
    }
    m_source = new TDataSource(this);
    m_source->SetDataSet(m_check.get());
    Grid->SetDataSource(m_source);
    Grid->setItemDelegate(new TGoodsRatesCheckDelegate(this));
    // Adds the hint to the shown text when the nomenclature offers several rates of the sign. The
    // TEXT field itself is unchanged, so the hint never reaches the data.
    Grid->OnGetCellText = [this](TDBGridEh *, TColumnEh *column, QString &text) {
        if (!column || column->Tag() < 0)
            return false;
        const TField *other = m_check->FindField(QStringLiteral("OTHER_%1").arg(column->Tag() % 100));
        if (!other || !other->AsBoolean())
            return false;
        text += QStringLiteral(" (Выбрать)");
        return true;
    };
    layout->addWidget(Grid, 1);
    // The double click does not pass through the action helper, so it needs its own catch.
    connect(Grid, &QAbstractItemView::doubleClicked, this, [this] {
        try {
            GridDblClick();
        } catch (const EZRNError &e) {
            ShowErrorMsg(e.message());
        }
    });

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    miEdit = action("miEdit", QStringLiteral("Редактировать ставки"), &TfmGoodsRates::GridDblClick);
    miToBase = action("miToBase", QStringLiteral("Заменить на базовую"), &TfmGoodsRates::miToBaseClick);
    miToBaseAll = action("miToBaseAll", QStringLiteral("Заменить во всех товарах на базовую"),
                         &TfmGoodsRates::miToBaseAllClick);
    miCopyRates =
        action("miCopyRates", QStringLiteral("Копировать в другие товары"), &TfmGoodsRates::miCopyRatesClick);
    for (QAction *a : {miEdit, miToBase, miToBaseAll, miCopyRates})
        PopupMenu1->addAction(a);
    Grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Grid, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // Sets which items are enabled for the selected column, so it has to run before the menu
        // opens.
        PopupMenu1Popup();
        PopupMenu1->popup(Grid->viewport()->mapToGlobal(at));
    });
}

QString TfmGoodsRates::GetSectionName() const
{
    return s_goodsRatesCheckSection;
}

void TfmGoodsRates::SavePlacement(TZRNIniFile &ini, const QString &section)
{
    TDForm::SavePlacement(ini, section);
    SaveGridLayoutTo(ini, section, Grid);
}

void TfmGoodsRates::LoadPlacement(TZRNIniFile &ini, const QString &section)
{
    TDForm::LoadPlacement(ini, section);
    LoadGridLayoutFrom(ini, section, Grid, 23);
}

void TfmGoodsRates::FormKeyDown(int &key, Qt::KeyboardModifiers shift)
{
    // Setting key to 0 marks the key as used; the return keeps the base class from handling Escape
    // as well.
    if (key == Qt::Key_Escape) {
        key = 0;
        reject();
        return;
    }
    TDForm::FormKeyDown(key, shift);
}

// Gives -1 when no column is selected or the column is a fixed or quantity one; a column tagged
// 130 gives 30.
int TfmGoodsRates::CurrentSign() const
{
    const TColumnEh *column = Grid->Column(Grid->SelectedIndex());
    return column && column->Tag() >= 0 ? column->Tag() % 100 : -1;
}

// A negative sign selects the first column without a sign; 19 selects the column tagged 119. When
// no column matches, the selection stays as it was.
void TfmGoodsRates::SetCurrentSign(int sign)
{
    for (int i = 0; i < Grid->ColumnCount(); ++i)
        if (const TColumnEh *c = Grid->Column(i);
            (sign < 0 && c->Tag() < 0) || (c->Tag() >= 0 && c->Tag() % 100 == sign)) {
            Grid->SetSelectedIndex(i);
            return;
        }
}

QString TfmGoodsRates::currentG32() const
{
    return GoodsRatesCheckText(m_check.get(), QStringLiteral("G32"));
}

// Compares the current check row, stores the marks and posts. The declared values must already be
// in the row, which is why refreshRow copies them first.
void TfmGoodsRates::compareRow()
{
    QHash<int, TGoodsRateMark> marks;
    const int mode = m_analysis->CompareRow(m_check.get(), marks);
    // refreshRow arrives with the row already in edit, AnalyseRates does not.
    if (!IsEditState(m_check->State()))
        m_check->Edit();
    for (auto it = marks.cbegin(); it != marks.cend(); ++it) {
        m_check->FieldByName(QStringLiteral("TEXT_%1").arg(it.key()))->SetAsString(it->Text);
        m_check->FieldByName(QStringLiteral("DIFF_%1").arg(it.key()))->SetAsInteger(it->Diff);
        m_check->FieldByName(QStringLiteral("OTHER_%1").arg(it.key()))->SetAsBoolean(it->Other);
    }
    m_check->FieldByName(QStringLiteral("MODE"))->SetAsInteger(mode);
    m_check->Post();
}

// Walks the rows twice: first to collect the codes, so that ReadCodes can fetch them together,
// then to compare each row. It runs while the index is G32 alone, so writing MODE does not move
// the row within the walk.
void TfmGoodsRates::AnalyseRates()
{
    TGoodsRatesCheckWait wait;
    const QString current = currentG32();
    m_check->DisableControls();
    ComPtr<IZRNProgress> progress = HostService<IZRNProgress>();
    // Also runs when an error ends the walk: the progress is closed, the row that was current is
    // found again and the controls come back on. The host may offer no progress service, and the
    // analysis then runs without one.
    const auto done = qScopeGuard([&] {
        if (progress)
            progress->DeinitProgress();
        if (!current.isEmpty())
            m_check->Locate(QStringLiteral("G32"), current);
        m_check->EnableControls();
    });
    if (progress &&
        FAILED(progress->InitProgress(QStringLiteral("Анализ ставок..."), m_check->RecordCount())))
        throw EZRNError(QStringLiteral("Ошибка индикатора хода анализа ставок"));
    // the nomenclature's rows of every code of the declaration at once
    QStringList codes;
    for (m_check->First(); !m_check->Eof(); m_check->Next())
        codes << GoodsRatesCheckText(m_check.get(), QStringLiteral("G33"));
    m_analysis->ReadCodes(codes);
    for (m_check->First(); !m_check->Eof(); m_check->Next()) {
        compareRow();
        if (progress && FAILED(progress->StepProgress()))
            throw EZRNError(QStringLiteral("Ошибка индикатора хода анализа ставок"));
    }
}

// Shows the rows by their MODE; 0 shows all of them. The current goods item is kept when it is
// still among the rows shown.
void TfmGoodsRates::ApplyFilter(int flags)
{
    const QString current = currentG32();
    // Drops other bits, so m_filter == 0 reliably means no filter.
    m_filter = flags & (gfAlternative | gfNotExisting);
    m_check->DisableControls();
    m_check->CancelRange();
    if (m_filter == 0) {
        m_check->SetIndexFieldNames(QStringLiteral("G32"));
    } else {
        m_check->SetIndexFieldNames(QStringLiteral("MODE;G32"));
        // The range is on MODE, the first field of the index: alternative alone gives 1 to 1, not
        // existing alone 2 to 2, both together 1 to 10, which takes in marks 1 and 2 and leaves
        // out 0.
        const int low = m_filter == gfNotExisting ? 2 : 1;
        const int high = m_filter == gfAlternative ? 1 : m_filter == gfNotExisting ? 2 : 10;
        m_check->SetRange({low}, {high});
    }
    AltItem->setChecked(m_filter & gfAlternative);
    NotExistsItem->setChecked(m_filter & gfNotExisting);
    allItem->setChecked(m_filter == 0);
    if (!current.isEmpty())
        m_check->Locate(QStringLiteral("G32"), current);
    m_check->EnableControls();
}

void TfmGoodsRates::AltItemClick()
{
    // Flips its own bit only, so both filters can be on together; switching off the last one shows
    // all rows.
    ApplyFilter(m_filter ^ gfAlternative);
}

void TfmGoodsRates::NotExistsItemClick()
{
    ApplyFilter(m_filter ^ gfNotExisting);
}

void TfmGoodsRates::allItemClick()
{
    ApplyFilter(0);
}

void TfmGoodsRates::PopupMenu1Popup()
{
    const int sign = CurrentSign();
    miToBase->setEnabled(sign >= 0);
    miToBaseAll->setEnabled(sign >= 0);
    // Sign 30 is kept out because its rates are rows of the other-country table, not goods fields
    // that could be copied.
    miCopyRates->setEnabled(sign >= 0 && sign != 30);
}

// Puts the goods table on the item and tells whether it is there. When it already stands on the
// item nothing is called on the table, so an edit in progress is left as it is.
bool TfmGoodsRates::locateGoods(const QString &g32)
{
    if (g32.isEmpty())
        return false;
    if (GoodsRatesCheckText(m_context.Goods, QStringLiteral("G32")) == g32)
        return true;
    return m_context.Goods->Locate(QStringLiteral("G32"), g32);
}

// Copies the current goods row and its other-country row into the check row and compares it again.
// The goods table must stand on the same item; otherwise nothing happens, so one item's rates
// cannot land in another's row.
void TfmGoodsRates::refreshRow()
{
    TDataSet *goods = m_context.Goods;
    if (GoodsRatesCheckText(goods, QStringLiteral("G32")) != currentG32())
        return;
    m_check->Edit();
    for (int i = 0; i < m_check->FieldCount(); ++i) {
        TField *f = m_check->Fields(i);
        if (const TField *from = goods->FindField(f->FieldName()))
            f->SetAsString(from->AsString());
    }
    TDataSet *countries = m_context.GoodsCountries;
    // Searched anew each time, because an edit or a replacement of sign 30 may have changed or
    // removed the item's other-country rows.
    bool found = false;
    if (countries)
        for (countries->First(); !countries->Eof(); countries->Next())
            if (GoodsRatesCheckText(countries, QStringLiteral("G32")) == currentG32() &&
                (m_context.ND.isEmpty() || !countries->FindField(QStringLiteral("ND")) ||
                 GoodsRatesCheckText(countries, QStringLiteral("ND")) == m_context.ND)) {
                found = true;
                break;
            }
    // Fields without a value are cleared rather than skipped, or the rates of a removed
    // other-country row would stay in the check row.
    for (const auto &name : s_goodsRatesCheckCountryFields) {
        TField *f = m_check->FieldByName(QLatin1String(name[0]));
        const TField *from = found ? countries->FindField(QLatin1String(name[1])) : nullptr;
        if (from && !from->IsNull())
            f->SetValue(from->Value());
        else
            f->Clear();
    }
    // Also posts the edit begun above.
    compareRow();
}

// The common end of the single-item commands: posts, refreshes the check row, returns the goods
// table to savedG32 and enables its controls. The caller must have disabled them once; they are
// enabled exactly once on either way out.
void TfmGoodsRates::finishItem(const QString &savedG32)
{
    TDataSet *goods = m_context.Goods;
    try {
        GoodsRatesCheckPostIfEditing(goods);
        refreshRow();
    } catch (...) {
        // An edit that could not be posted is dropped before the table moves to another row.
        if (IsEditState(goods->State()))
            goods->Cancel();
        locateGoods(savedG32);
        goods->EnableControls();
        Grid->viewport()->update();
        throw;
    }
    locateGoods(savedG32);
    goods->EnableControls();
    Grid->viewport()->update();
}

// Opens the editor for the selected cell's goods item, with the goods table moved there for the
// time being and moved back by finishItem.
void TfmGoodsRates::GridDblClick()
{
    TDataSet *goods = m_context.Goods;
    const QString saved = GoodsRatesCheckText(goods, QStringLiteral("G32"));
    const int sign = CurrentSign();
    goods->DisableControls();
    try {
        if (locateGoods(currentG32()))
            editItem(sign);
    } catch (...) {
        finishItem(saved);
        throw;
    }
    // Stands outside the try, so an error thrown here does not run finishItem a second time and
    // enable the controls twice.
    finishItem(saved);
}

// A column without a sign leads to the commodity code callback; sign 30 is chosen into the
// other-country table and the other signs into the goods row. The caller must have put the goods
// table on the item of the check row.
void TfmGoodsRates::editItem(int sign)
{
    TDataSet *goods = m_context.Goods;
    if (sign < 0) {
        if (m_context.ApplyCommodityCode)
            m_context.ApplyCommodityCode();
        else
            ShowErrorMsg(QStringLiteral("Редактор ставок товара в программе пока не построен"));
        return;
    }
    if (!dm_tnved)
        return;
    const QString code = GoodsRatesCheckText(m_check.get(), QStringLiteral("G33"));
    TDataSet *base = m_baseRows->Row(code);
    if (!base)
        return; // the version lacks the code
    const QString country = GoodsRatesCountryCode(GoodsRatesCheckText(m_check.get(), QStringLiteral("G34")));
    if (sign == 30) {
        if (!m_context.GoodsCountries)
            return;
        // Declared before the records that wrap it, so it is destroyed after them.
        std::unique_ptr<TcdsQuery> cc = dm_tnved->OpenTnvedCCRow(m_version, code, country);
        const QString text = RateTextFromCCTable(cc.get(), 30);
        if (auto *t = qobject_cast<TcdsTable *>(m_context.GoodsCountries))
            t->CancelRangeAndRefresh();
        const ComPtr<IZRNDataRecord> item =
            MakeCom<TZRNDataRecord>(m_context.GoodsCountries, false).As<IZRNDataRecord>();
        const ComPtr<IZRNDataRecord> nomenclature =
            MakeCom<TZRNDataRecord>(cc.get(), false).As<IZRNDataRecord>();
        ChooseRateVariant(m_version, 30, code, text, item.get(), nomenclature.get(), 0, QString());
    } else {
        const QString text = RateTextFromTable(base, sign, QString());
        const ComPtr<IZRNDataRecord> item = MakeCom<TZRNDataRecord>(goods, false).As<IZRNDataRecord>();
        const ComPtr<IZRNDataRecord> nomenclature = MakeCom<TZRNDataRecord>(base, false).As<IZRNDataRecord>();
        ChooseRateVariant(m_version, sign, code, text, item.get(), nomenclature.get(), 0, QString());
    }
    // The choice may leave the goods row in edit; it is posted before the preferences are filled.
    GoodsRatesCheckPostIfEditing(goods);
    if (m_context.FillPreferences)
        m_context.FillPreferences();
}

// Does for one goods item what miToBaseAllClick does for all, without a question. m_baseRows is
// shared by the window's commands, so a code's row is not read again for each of them.
void TfmGoodsRates::miToBaseClick()
{
    const int sign = CurrentSign();
    if (sign < 0)
        return;
    TDataSet *goods = m_context.Goods;
    const QString saved = GoodsRatesCheckText(goods, QStringLiteral("G32"));
    goods->DisableControls();
    try {
        if (locateGoods(currentG32()))
            ReplaceRateWithBase(m_version, sign, goods, m_context.GoodsCountries, m_baseRows.get(),
                                m_context.ND);
    } catch (...) {
        finishItem(saved);
        throw;
    }
    finishItem(saved);
}

// The walks over all goods items: the goods table's controls off and its
// posts held in one batch; at the end (also when an error passes) the batch
// is applied once and the goods item that was current found again.
class TfmGoodsRates::TBatch
{
public:
    // Remembers the current row in two ways: by key values for a TcdsTable, and by G32 for other
    // datasets, which have no batch either.
    explicit TBatch(TDataSet *goods) : m_goods(goods), m_table(qobject_cast<TcdsTable *>(goods))
    {
        m_g32 = GoodsRatesCheckText(goods, QStringLiteral("G32"));
        if (m_table)
            m_key = m_table->GetKeyValues();
        goods->DisableControls();
        if (m_table)
            m_table->BeginBatchPost();
    }
    ~TBatch()
    {
        // The walks post each row they finish, so an edit still open here belongs to a step that
        // failed and is dropped before the batch is applied.
        if (IsEditState(m_goods->State()))
            m_goods->Cancel();
        if (m_table) {
            m_table->EndBatchPost();
            m_table->LocateKey(m_key);
        } else if (!m_g32.isEmpty()) {
            m_goods->Locate(QStringLiteral("G32"), m_g32);
        }
        m_goods->EnableControls();
    }

private:
    TDataSet *m_goods;
    TcdsTable *m_table;
    QString m_g32;
    QVariant m_key;
};

// Runs step for every check row whose goods item is found, with both datasets on that item. The
// step may post the check row but must not move it.
void TfmGoodsRates::walkCheckRows(const std::function<void()> &step)
{
    const QString current = currentG32();
    const int filter = m_filter;
    m_check->DisableControls();
    // ApplyFilter keeps the row on which the walk ended, so the row that was current before has to
    // be found again after it.
    const auto done = qScopeGuard([&] {
        m_check->EnableControls();
        ApplyFilter(filter);
        m_check->Locate(QStringLiteral("G32"), current);
        Grid->viewport()->update();
    });
    // The range and the MODE index are put aside because a step may change MODE: under the
    // alternative filter a row going from 1 to 0 would leave the range, and the walk would lose
    // its place.
    m_check->CancelRange();
    m_check->SetIndexFieldNames(QStringLiteral("G32"));
    for (m_check->First(); !m_check->Eof(); m_check->Next())
        if (locateGoods(currentG32()))
            step();
}

// For each goods item replaces the given signs, posts once, then refreshes the check row, so the
// comparison sees all the new rates together.
void TfmGoodsRates::replaceInAll(const QList<int> &signs)
{
    TDataSet *goods = m_context.Goods;
    // Created before the walk and destroyed after it, so the posts are applied in one batch once
    // the last item is done. It must stay a named variable; a temporary would end the batch at
    // once.
    const TBatch batch(goods);
    walkCheckRows([&] {
        for (int sign : signs)
            ReplaceRateWithBase(m_version, sign, goods, m_context.GoodsCountries, m_baseRows.get(),
                                m_context.ND);
        GoodsRatesCheckPostIfEditing(goods);
        refreshRow();
    });
}

void TfmGoodsRates::miToBaseAllClick()
{
    const int sign = CurrentSign();
    if (sign >= 0)
        replaceInAll({sign});
}

void TfmGoodsRates::AllToBaseClick()
{
    if (!AskYesNoRememberedValue(s_goodsRatesCheckQuestion, s_goodsRatesCheckAllKey, QString(), idYes))
        return;
    TGoodsRatesCheckWait wait;
    // Only the signs this window checks are replaced, those of the declaration's direction and
    // sign 22.
    replaceInAll(m_signs);
}

// Works in two passes: the values are first written to the chosen goods items in one batch, then
// the check rows of those items are read again.
void TfmGoodsRates::miCopyRatesClick()
{
    const int sign = CurrentSign();
    const QStringList &fields = GoodsRatesCheckCopyFields(sign);
    if (sign < 0 || sign == 30 || fields.isEmpty())
        return;
    if (!m_context.SelectGoodsItems) {
        ShowErrorMsg(QStringLiteral("Выбор товаров в программе пока не построен"));
        return;
    }
    const QString current = currentG32();
    QStringList numbers;
    if (!m_context.SelectGoodsItems(m_context.ND, current, numbers))
        return;
    // the values of the current check row, before the walk moves it
    QHash<QString, QString> values;
    // Taken as text from the check row, keyed by field name; a field the check dataset lacks is
    // left out.
    for (const QString &name : fields)
        if (const TField *f = m_check->FindField(name))
            values.insert(name, f->AsString());
    TDataSet *goods = m_context.Goods;
    {
        const TBatch batch(goods);
        for (const QString &number : numbers) {
            // The source item itself is skipped, as is a number the goods table does not have.
            if (number == current || !locateGoods(number))
                continue;
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                if (TField *f = goods->FindField(it.key()))
                    UpdateFieldString(f, it.value());
            GoodsRatesCheckPostIfEditing(goods);
        }
    }
    // Read after the block above has closed, when the batch is applied and the table is back on
    // its former row; the second pass moves the table again and returns it here.
    const QString back = GoodsRatesCheckText(goods, QStringLiteral("G32"));
    goods->DisableControls();
    const auto done = qScopeGuard([&] {
        locateGoods(back);
        goods->EnableControls();
    });
    walkCheckRows([&] {
        if (numbers.contains(currentG32()))
            refreshRow();
    });
}

// The window keeps its own copy of the context, but the datasets in it are the caller's and must
// live until the dialog closes. The result is 1 however the dialog was closed; an error raised
// while the window is built passes to the caller.
int ShowGoodsRatesCheck(int version, const TGoodsRatesCheckContext &context)
{
    TfmGoodsRates window(version, context);
    RunReferenceDialog(&window);
    return 1;
}
