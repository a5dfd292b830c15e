// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/goods/serials.h"

#include "declaration/goods/g312services.h"
#include "declaration/goods/goodswindows_p.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_p.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/printwriters.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/intf/zrn_record.h"
#include "framework/core/data3ini.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbgrid.h"
#include "framework/grids/gridlayout.h"
#include "framework/grids/gridutils.h"
#include "platform/db/datasource.h"
#include "platform/db/dberrors.h"
#include "platform/db/field.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// For the declaration's table only; an adjustment needs NPP after ND and spells out its own index.
// UNIQSN comes last, so the rows of one characteristic stand in the order the user arranged.
const QString SerialsOrderByNumber = QStringLiteral("ND;G32;G32G;UNIQ;UNIQSN");
const QString SerialsOrderBySerial = QStringLiteral("ND;G32;G32G;UNIQ;SN");

int SerialsInt(TDataSet *ds, const char *name)
{
    const TField *f = ds->FieldByName(QLatin1String(name));
    return f->IsNull() ? 0 : f->AsInteger();
}

QString SerialsText(TDataSet *ds, const char *name)
{
    const TField *f = ds->FieldByName(QLatin1String(name));
    return f->IsNull() ? QString() : f->AsString();
}

// Turns the key values into the array CreateSubset takes, in the same order as the field names. A
// QVariant holding an int stays an int; any other type is passed as text, which suits the ND
// string.
TVarRecArray SerialsKeyArray(const QList<QPair<QString, QVariant>> &values)
{
    TVarRecArray keys;
    for (const auto &v : values)
        keys.push_back(v.second.typeId() == QMetaType::Int ? TVarRec(v.second.toInt())
                                                           : TVarRec(v.second.toString()));
    return keys;
}

} // namespace

// Exchanges the order numbers a and b among the rows matching `keys`. There must be at least one
// key, because the condition puts AND after the joined list. The caller's data set does not follow
// the change by itself and has to be refreshed.
void SwapSerialOrder(TcdsTable *serials, const QList<QPair<QString, QVariant>> &keys, int a, int b)
{
    QStringList columns{QStringLiteral("UNIQSN")};
    QStringList where;
    for (const auto &k : keys) {
        // The column is appended first, so the size of the list is already its placeholder number:
        // UNIQSN holds %1, the first key becomes "%2 = :ND", the next one %3. The column name
        // serves as the parameter name too, which lets `keys` be bound as it stands.
        columns << k.first;
        where << QStringLiteral("%") + QString::number(columns.size()) + QStringLiteral(" = :") + k.first;
    }
    const QString condition = QStringLiteral(" WHERE ") + where.join(QLatin1String(" AND ")) +
                              QStringLiteral(" AND (%1 = :A OR %1 = :B)");
    // through negative numbers, so that no step holds one number twice
    dmsql::TWriteTransactions writes;
    writes.Touch(serials);
    dmsql::TValues first = keys;
    // With a = 3 and b = 5 the sum is 8: row 3 becomes -5 and row 5 becomes -3.
    first << qMakePair(QStringLiteral("SUMMA"), QVariant(a + b))
          << qMakePair(QStringLiteral("A"), QVariant(a)) << qMakePair(QStringLiteral("B"), QVariant(b));
    dmsql::Exec(serials,
                dmsql::Text(serials, QStringLiteral("UPDATE %0 SET %1 = %1 - :SUMMA") + condition, columns),
                first);
    dmsql::TValues second = keys;
    // Both statements share one condition, so the second is bound to the negated numbers: it finds
    // -3 and -5 and turns them into 3 and 5, now on each other's rows.
    second << qMakePair(QStringLiteral("A"), QVariant(-a)) << qMakePair(QStringLiteral("B"), QVariant(-b));
    dmsql::Exec(serials, dmsql::Text(serials, QStringLiteral("UPDATE %0 SET %1 = -%1") + condition, columns),
                second);
    writes.Commit();
}

// Opens the window on one characteristic, given by ND, G32, G32G and UNIQ (with NPP for an
// adjustment). BuildWindow has to run before OpenSerials, which uses the grid, the source and the
// actions created there.
TDTSerials::TDTSerials(QWidget *owner, const QString &nd, int npp, int g32, int g32g, int uniq)
    : TDForm(owner), ND(nd), NPP(npp), G32(g32), G32G(g32g), UNIQ(uniq)
{
    setObjectName(QStringLiteral("DTSerials"));
    setWindowTitle(QStringLiteral("Серийные номера"));
    BuildWindow();
    TcdsTable *source = SourceTable();
    // The highest number is taken over the whole declaration, not just this characteristic,
    // because all new rows draw on the same counter. An empty table gives NULL and the counter
    // starts at 0, so the first row gets 1.
    const QVariant max =
        dmsql::Scalar(source,
                      dmsql::Text(source, QStringLiteral("SELECT MAX(%1) FROM %0 WHERE %2 = :ND"),
                                  {QStringLiteral("UNIQSN"), QStringLiteral("ND")}),
                      {{QStringLiteral("ND"), ND}});
    m_counter = max.isNull() ? 0 : max.toInt();
    OpenSerials(false);
    if (IsAdjustment())
        FillGoodsNumberList(m_serials.get(), m_startDigests);
    m_serials->First();
}

TDTSerials::~TDTSerials()
{
    // The data set is destroyed with the members, before the base class deletes the child widgets,
    // so the grid and the source must let go of it first. Pending edits are not posted here; that
    // is the task of CloseSerials, called from done().
    m_grid->SetDataSource(nullptr);
    m_source->SetDataSet(nullptr);
}

// The table behind both the subset shown in the grid and the direct SQL of this window; the two
// have to agree, or a swap would not appear after the refresh.
TcdsTable *TDTSerials::SourceTable() const
{
    return IsAdjustment() ? dm->kdt_tovg_sn : dm->tovg_sn;
}

QStringList TDTSerials::KeyColumns() const
{
    QStringList columns{QStringLiteral("ND")};
    if (IsAdjustment())
        columns << QStringLiteral("NPP");
    columns << QStringLiteral("G32") << QStringLiteral("G32G") << QStringLiteral("UNIQ");
    return columns;
}

// The names double as the subset's key fields and as the SQL parameters of SwapSerialOrder. The
// numbers have to stay ints in the QVariant, as SerialsKeyArray chooses the key type by that.
QList<QPair<QString, QVariant>> TDTSerials::KeyValues() const
{
    QList<QPair<QString, QVariant>> values{{QStringLiteral("ND"), ND}};
    if (IsAdjustment())
        values.append({QStringLiteral("NPP"), NPP});
    values.append({QStringLiteral("G32"), G32});
    values.append({QStringLiteral("G32G"), G32G});
    values.append({QStringLiteral("UNIQ"), UNIQ});
    return values;
}

void TDTSerials::BuildWindow()
{
    resize(640, 460);
    auto *layout = new QVBoxLayout(this);
    auto *bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("TBToolbar1"));
    // The second callback adds the "all goods" switch while the common commands are being built.
    // It has to have run by the time m_acAllGoods is connected below.
    const TGoodsRowCommands commands = GoodsRowCommands(
        this, bar, [this](int direction) { MoveSerial(direction); },
        [this](QToolBar *b) {
            m_acAllGoods = GoodsWindowAction(this, "acAllGoods", QStringLiteral("Показать все товары"),
                                             QStringLiteral("Показать все товары"), {});
            m_acAllGoods->setCheckable(true);
            b->addAction(m_acAllGoods);
            b->addSeparator();
        });
    m_acExcel = commands.excel;
    m_acSelectAll = commands.selectAll;
    m_acInsert = commands.insert;
    m_acDelete = commands.remove;
    m_moveUp = commands.up;
    m_moveDown = commands.down;
    m_copyMode = commands.copyMode;
    m_acCopyToAll = GoodsWindowAction(this, "acCopyToAll", QStringLiteral("Копировать во все группы"),
                                      QString(), {QKeySequence(Qt::CTRL | Qt::Key_B)});
    connect(m_acExcel, &QAction::triggered, this, [this] { ImportFromExcel(); });
    connect(m_acSelectAll, &QAction::triggered, this, [this] { m_grid->SelectAllRows(); });
    connect(m_acInsert, &QAction::triggered, this, [this] {
        if (m_serials)
            m_serials->Append();
    });
    connect(m_acDelete, &QAction::triggered, this, [this] { DeleteSelected(); });
    // Every change of the check state reopens the rows, including one made from code;
    // UpdateCommands blocks the signal for that reason.
    connect(m_acAllGoods, &QAction::toggled, this, [this](bool on) { OpenSerials(on); });
    connect(m_acCopyToAll, &QAction::triggered, this, [this] { CopyToAll(); });
    layout->addWidget(bar);

    m_source = new TDataSource(this);
    m_grid = new TDBGridEh(this);
    m_grid->setObjectName(QStringLiteral("Grid"));
    m_grid->SetMultiSelect(true);
    // Only the column tagged 1 is replaced, by the row number m_numbers works out from UNIQSN.
    // m_serials is checked because the window is built before the first data set is opened.
    m_grid->OnGetCellText = [this](TDBGridEh *, TColumnEh *column, QString &text) {
        if (column->Tag() != 1 || !m_serials)
            return false;
        text = m_numbers.Number(m_serials.get(), QStringLiteral("UNIQSN"), text);
        return true;
    };
    m_grid->OnTitleClick = [this](TDBGridEh *, TColumnEh *column) { SortByColumn(column->FieldName()); };
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_grid, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu menu(this);
        menu.addAction(m_acSelectAll);
        menu.addAction(m_acInsert);
        menu.addAction(m_acDelete);
        menu.addSeparator();
        menu.addAction(m_acCopyToAll);
        menu.addAction(m_acExcel);
        menu.exec(m_grid->viewport()->mapToGlobal(at));
    });
    layout->addWidget(m_grid, 1);
}

// Replaces the data set by one for a single characteristic or for the whole declaration and
// rebuilds the columns to match. It runs from the constructor and again on each change of the
// switch.
void TDTSerials::OpenSerials(bool all)
{
    // The old data set is about to be dropped, and an edit not posted by then would be lost with
    // it.
    if (m_serials)
        PostIfEditing(m_serials.get());
    // An adjustment is always shown by characteristic, whatever was asked for.
    m_all = IsAdjustment() ? false : all;
    // Detached before the reset, so that neither the grid nor the source refers to the destroyed
    // data set.
    m_grid->SetDataSource(nullptr);
    m_source->SetDataSet(nullptr);
    m_serials.reset();
    TcdsTable *source = SourceTable();
    if (!source->Active())
        source->Open();
    // ND alone selects the serial numbers of every goods item; otherwise the full key narrows the
    // rows to one characteristic.
    const QList<QPair<QString, QVariant>> keys =
        m_all ? QList<QPair<QString, QVariant>>{{QStringLiteral("ND"), ND}} : KeyValues();
    QStringList names;
    for (const auto &k : keys)
        names << k.first;
    m_serials = source->CreateSubset(names.join(u';'), SerialsKeyArray(keys), true, false, -1, false, false);
    // The three handlers work in turn on an insert: the first remembers the current serial number,
    // the second fills the keys and the order number, the third copies the remembered number in
    // copy mode. They belong to the data set and must be set again for every new one.
    m_serials->BeforeInsert = [this](TDataSet *) { SerialsBeforeInsert(); };
    m_serials->OnNewRecord = [this](TDataSet *) { SerialsNewRecord(); };
    m_serials->AfterInsert = [this](TDataSet *) { SerialsAfterInsert(); };
    m_numbers.Invalidate();
    for (TDataSet::TNotifyEvent *event :
         {&m_serials->AfterPost, &m_serials->AfterDelete, &m_serials->AfterRefresh, &m_serials->AfterCancel})
        *event = [this](TDataSet *) { m_numbers.Invalidate(); };
    m_serials->Open();
    m_serials->SetIndexFieldNames(IsAdjustment() ? QStringLiteral("ND;NPP;G32;G32G;UNIQ;UNIQSN")
                                                 : SerialsOrderByNumber);
    const struct
    {
        const char *name, *label;
    } labels[] = {{"G32", "Номер товара"},
                  {"G32G", "Номер группы"},
                  {"UNIQ", "Порядковый номер в группе"},
                  {"SN", "Серийный номер"}};
    for (const auto &l : labels)
        m_serials->FieldByName(QLatin1String(l.name))->SetDisplayLabel(QString::fromUtf8(l.label));
    m_grid->ClearColumns();
    GoodsNumberColumn(m_grid, QStringLiteral("UNIQSN"));
    // With all goods shown, a row does not tell by itself where it belongs, so the goods item and
    // the group are added, for reading only.
    if (m_all) {
        m_grid->AddColumn(QStringLiteral("G32"), QStringLiteral("Товар"), 60)->SetReadOnly(true);
        m_grid->AddColumn(QStringLiteral("G32G"), QStringLiteral("Группа"), 60)->SetReadOnly(true);
    }
    m_grid->AddColumn(QStringLiteral("SN"), QStringLiteral("Серийный номер"), 300);
    m_source->SetDataSet(m_serials.get());
    m_grid->SetDataSource(m_source);
    // The list of all goods is for viewing: rows are selected as a whole and cells cannot be typed
    // in.
    m_grid->SetRowSelect(m_all);
    m_grid->SetGridReadOnly(m_all);
    UpdateCommands();
}

void TDTSerials::UpdateCommands()
{
    // A new row takes the window's own characteristic and a move swaps numbers within it, so
    // neither is offered while all goods are shown.
    m_acInsert->setEnabled(!m_all);
    m_moveUp->setEnabled(!m_all);
    m_moveDown->setEnabled(!m_all);
    m_acCopyToAll->setEnabled(!GetKdtMode() && !IsAdjustment());
    m_acCopyToAll->setText(m_all ? QStringLiteral("Копировать во все товары")
                                 : QStringLiteral("Копировать во все группы"));
    // The switch may disagree with m_all when an adjustment refused the wider view. Without the
    // blocker, setting it would emit toggled and enter OpenSerials again.
    if (m_acAllGoods->isChecked() != m_all) {
        const QSignalBlocker quiet(m_acAllGoods);
        m_acAllGoods->setChecked(m_all);
    }
    m_acAllGoods->setEnabled(!IsAdjustment());
}

void TDTSerials::SerialsBeforeInsert()
{
    // Taken before the insert, while the current row is still the one to copy from; an empty list
    // leaves nothing to copy.
    m_lastSN = m_serials->IsEmpty() ? QString() : SerialsText(m_serials.get(), "SN");
}

void TDTSerials::SerialsNewRecord()
{
    m_serials->FieldByName(QStringLiteral("ND"))->SetAsString(ND);
    // The import customizers write G32, G32G and UNIQ themselves, so these are filled here only
    // for a row added by hand. ND is set in both cases, as the customizers do not write it.
    if (!m_importing) {
        if (IsAdjustment())
            m_serials->FieldByName(QStringLiteral("NPP"))->SetAsInteger(NPP);
        m_serials->FieldByName(QStringLiteral("G32"))->SetAsInteger(G32);
        m_serials->FieldByName(QStringLiteral("G32G"))->SetAsInteger(G32G);
        m_serials->FieldByName(QStringLiteral("UNIQ"))->SetAsInteger(UNIQ);
    }
    // The counter holds the last number given: at 7 the new row gets 8. A cancelled insert does
    // not give its number back, so gaps can appear; only the order matters.
    m_serials->FieldByName(QStringLiteral("UNIQSN"))->SetAsInteger(++m_counter);
}

void TDTSerials::SerialsAfterInsert()
{
    // Imported rows bring their own serial number and must not inherit one.
    if (!m_importing && !m_all && m_copyMode->isChecked() && !m_lastSN.isEmpty())
        m_serials->FieldByName(QStringLiteral("SN"))->SetAsString(m_lastSN);
}

void TDTSerials::DeleteSelected()
{
    if (!m_serials || m_serials->IsEmpty())
        return;
    // Without a selection removed by ClearGridSelection, the current row is deleted.
    if (!ClearGridSelection(m_grid))
        m_serials->Delete();
}

void TDTSerials::MoveSerial(int direction)
{
    if (m_all || !m_serials || m_serials->IsEmpty())
        return;
    // The swap goes straight to the table by SQL, so what is being edited has to be stored first.
    PostIfEditing(m_serials.get());
    const int at = m_serials->RecNo();
    const int neighbour = at + direction;
    if (neighbour < 1 || neighbour > m_serials->RecordCount())
        return; // the first row goes no higher, the last no lower
    const int a = SerialsInt(m_serials.get(), "UNIQSN");
    // The cursor visits the neighbour only to read its number and then returns, so that the early
    // exit below leaves it where the user had it.
    m_serials->SetRecNo(neighbour);
    const int b = SerialsInt(m_serials.get(), "UNIQSN");
    m_serials->SetRecNo(at);
    if (a == b)
        return;
    // No input reaches the window while the numbers are being exchanged; the guard enables it
    // again even if the SQL raises an exception.
    setEnabled(false);
    const auto enable = qScopeGuard([this] { setEnabled(true); });
    SwapSerialOrder(SourceTable(), KeyValues(), a, b);
    // The refresh brings in the numbers written by SQL. If rows 4 and 9 were swapped, the moved
    // row now has 9, which is b, so the cursor follows it.
    m_serials->Refresh();
    m_serials->Locate(QStringLiteral("UNIQSN"), b);
    m_grid->ResetSelection();
}

// Copies the current serial number to other characteristics: those of the same goods item, or of
// the whole declaration when all goods are shown. An adjustment is refused here as well as through
// the disabled action, because the targets are read from the declaration's TOVG.
void TDTSerials::CopyToAll()
{
    if (!m_serials || m_serials->IsEmpty() || IsAdjustment())
        return;
    PostIfEditing(m_serials.get());
    const QString sn = SerialsText(m_serials.get(), "SN");
    // The key is read from the current row and not from the window's fields, since with all goods
    // shown the row may belong to another item.
    const int g32 = SerialsInt(m_serials.get(), "G32");
    const int g32g = SerialsInt(m_serials.get(), "G32G");
    const int uniq = SerialsInt(m_serials.get(), "UNIQ");
    if (!AskYesNo(m_all ? QStringLiteral("Скопировать серийный номер в другие товары")
                        : QStringLiteral("Скопировать серийный номер в другие группы")))
        return;
    TcdsTable *rows = dm->TOVG;
    const QStringList columns{QStringLiteral("G32"), QStringLiteral("G32G"), QStringLiteral("UNIQ"),
                              QStringLiteral("ND")};
    // NOT over the joined comparison leaves out exactly the source row. For goods item 2, group 1,
    // UNIQ 3, the rows 2;1;1 and 2;2;3 are still targets and only 2;1;3 is skipped.
    const QString sql =
        m_all
            ? QStringLiteral("SELECT %1, %2, %3 FROM %0 WHERE %4 = :ND AND NOT (%1 = :G32 AND %2 = :G32G AND "
                             "%3 = :UNIQ) ORDER BY %1, %2, %3")
            : QStringLiteral("SELECT %1, %2, %3 FROM %0 WHERE %4 = :ND AND %1 = :G32 AND NOT (%2 = :G32G AND "
                             "%3 = :UNIQ) ORDER BY %1, %2, %3");
    QList<TGoodsXlsKey> targets;
    {
        // The targets are gathered first and the query is closed at the end of the block, before
        // the write transaction begins.
        const std::unique_ptr<TcdsQuery> q = dmsql::Open(rows, dmsql::Text(rows, sql, columns),
                                                         {{QStringLiteral("ND"), ND},
                                                          {QStringLiteral("G32"), g32},
                                                          {QStringLiteral("G32G"), g32g},
                                                          {QStringLiteral("UNIQ"), uniq}});
        for (q->First(); !q->Eof(); q->Next())
            targets.append({q->Fields(0)->AsInteger(), q->Fields(1)->AsInteger(), q->Fields(2)->AsInteger()});
    }
    TcdsTable *serials = SourceTable();
    dmsql::TWriteTransactions writes;
    writes.Touch(serials);
    TGoodsXlsSerials add;
    add.Start(serials, ND, std::nullopt);
    for (const TGoodsXlsKey &key : std::as_const(targets))
        add.Add(key, sn); // one the characteristic has already is skipped
    writes.Commit();
    // SerialsNewRecord increments before use, so m_counter has to hold the last number taken and
    // not the next one, hence the - 1. If Counter() is 16, it becomes 15 and the next row gets 16.
    // The maximum keeps the counter from going back.
    m_counter = std::max(m_counter, add.Counter() - 1);
    m_serials->Refresh();
}

void TDTSerials::ImportFromExcel()
{
    if (!m_serials)
        return;
    PostIfEditing(m_serials.get());
    // Makes the insert handlers leave the characteristic's keys and the serial number to the
    // import; the guard resets it on every exit.
    m_importing = true;
    const auto done = qScopeGuard([this] { m_importing = false; });
    // Both constructors take UNIQ before G32G. All of these are ints, so a swapped pair would
    // compile and file the numbers under the wrong characteristic.
    const ComPtr<IZRNXLSCustomize> customize =
        m_all ? ComPtr<IZRNXLSCustomize>(MakeCom<TALLSerialsXLSCustomize>(ND, G32, UNIQ, G32G))
              : ComPtr<IZRNXLSCustomize>(MakeCom<TSerialsXLSCustomize>(G32, UNIQ, G32G));
    const ComPtr<IZRNDataRecord> record = MakeCom<TZRNDataRecord>(m_serials.get(), false);
    const int answer =
        GoodsLoadFromExcel(m_all ? QStringLiteral("SERIALS_ALL") : QStringLiteral("SERIALS_G32"),
                           record.get(), customize.get(), 0);
    // With these answers the method ends without reading the rows again.
    if (answer == 2 || answer == 7)
        return;
    m_serials->Refresh();
}

// A click on the serial number column sorts by it; a click on any other title returns to the order
// by number. The key fields stay in front of the index, so with all goods shown the serial numbers
// are sorted within each characteristic and not across the list.
void TDTSerials::SortByColumn(const QString &fieldName)
{
    if (!m_serials)
        return;
    PostIfEditing(m_serials.get());
    const bool bySerial = fieldName == QLatin1String("SN");
    const QString prefix =
        IsAdjustment() ? QStringLiteral("ND;NPP;G32;G32G;UNIQ;") : QStringLiteral("ND;G32;G32G;UNIQ;");
    m_serials->SetIndexFieldNames(prefix + (bySerial ? QStringLiteral("SN") : QStringLiteral("UNIQSN")));
    m_numbers.Invalidate();
    for (int i = 0; i < m_grid->ColumnCount(); ++i) {
        TColumnEh *c = m_grid->Column(i);
        // Only the serial number column is ever marked as sorted; the loop also clears the mark
        // left by an earlier click.
        c->SetSortMarker(bySerial && c->FieldName() == QLatin1String("SN") ? 1 : 0);
    }
}

void TDTSerials::CloseSerials()
{
    if (m_closed || !m_serials)
        return;
    // A second call does nothing, so the corrections are registered once at most.
    m_closed = true;
    // A row that was added but never filled in is dropped instead of being stored empty.
    if (m_serials->State() == dsInsert && !m_serials->Modified())
        m_serials->Cancel();
    else
        PostIfEditing(m_serials.get());
    // Comes after the post, so that the last edit is in the rows passed on together with the
    // digests taken at the start. Without a registered function the user's edits stay stored and
    // G312NotBuilt is called instead.
    if (IsAdjustment()) {
        if (const auto &reg = KdtCorrectionQueries().RegisterRecordCorrections)
            reg(m_serials.get(), 59, m_startDigests);
        else
            G312NotBuilt(QStringLiteral("Регистрация исправлений КДТ по серийным номерам"), true);
    }
}

void TDTSerials::SaveState(const QString &section)
{
    TDForm::SaveState(section);
    GoodsSaveGridState(m_grid, section);
}

void TDTSerials::LoadState(const QString &section)
{
    TDForm::LoadState(section);
    GoodsLoadGridState(m_grid, section);
}

void TDTSerials::done(int result)
{
    // Stores the last edit and registers the corrections while the window is still open, before
    // the base class ends the dialog.
    CloseSerials();
    TDForm::done(result);
}

void EditSerialNumbers(QWidget *owner, const QString &nd, int npp, int g32, int g32g, int uniq)
{
    // A version number other than 0 opens the window for an adjustment. The call is modal and
    // returns no result, so a caller that shows these numbers has to read them again itself.
    std::unique_ptr<TDTSerials> window = npp != 0
                                             ? std::make_unique<TKDTSerials>(owner, nd, npp, g32, g32g, uniq)
                                             : std::make_unique<TDTSerials>(owner, nd, npp, g32, g32g, uniq);
    window->exec();
}

// --- the Excel import of serial numbers --------------------------------------------------------

int TSerialsXLSCustomize::GetImportOptions()
{
    return xlsImportOverwrite | xlsImportAppend;
}

HRESULT TSerialsXLSCustomize::PostRecord(IZRNDataRecord *record)
{
    // Every row is put under the window's characteristic, overwriting whatever the sheet had in
    // these fields; a field the record lacks is passed over. ND and the order number come from
    // SerialsNewRecord.
    for (const auto &[name, value] :
         {std::pair{"G32", m_g32}, std::pair{"G32G", m_g32g}, std::pair{"UNIQ", m_uniq}})
        if (const ComPtr<IZRNDataField> f = GoodsXlsField(record, QLatin1String(name)))
            f->SetAsInteger(value);
    return S_OK;
}

// Prepares the translation from a position within a group, as a sheet gives it, to the stored
// UNIQ. If group 1 of item 2 has the UNIQ values 5, 8 and 9, the keys "2;1;1", "2;1;2" and "2;1;3"
// lead to 5, 8 and 9.
TALLSerialsXLSCustomize::TALLSerialsXLSCustomize(const QString &nd, int g32, int uniq, int g32g)
    : m_g32(g32), m_uniq(uniq), m_g32g(g32g)
{
    TcdsTable *rows = dm->TOVG;
    const std::unique_ptr<TcdsQuery> q = dmsql::Open(
        rows,
        dmsql::Text(
            rows, QStringLiteral("SELECT %1, %2, %3 FROM %0 WHERE %4 = :ND ORDER BY %1, %2, %3"),
            {QStringLiteral("G32"), QStringLiteral("G32G"), QStringLiteral("UNIQ"), QStringLiteral("ND")}),
        {{QStringLiteral("ND"), nd}});
    int lastG32 = -1, lastGroup = -1, number = 0;
    for (q->First(); !q->Eof(); q->Next()) {
        const int item = q->Fields(0)->AsInteger();
        const int group = q->Fields(1)->AsInteger();
        // The count restarts whenever the item or the group changes, which works only because the
        // query sorts by both and so keeps a group's rows together. The starting values of -1 make
        // the first row begin a group.
        number = item == lastG32 && group == lastGroup ? number + 1 : 1;
        lastG32 = item;
        lastGroup = group;
        m_positions.insert(QStringLiteral("%1;%2;%3").arg(item).arg(group).arg(number),
                           q->Fields(2)->AsInteger());
    }
}

int TALLSerialsXLSCustomize::GetImportOptions()
{
    return xlsImportOverwrite | xlsImportAppend;
}

HRESULT TALLSerialsXLSCustomize::PostRecord(IZRNDataRecord *record)
{
    const ComPtr<IZRNDataField> g32 = GoodsXlsField(record, QStringLiteral("G32"));
    const ComPtr<IZRNDataField> g32g = GoodsXlsField(record, QStringLiteral("G32G"));
    const ComPtr<IZRNDataField> uniq = GoodsXlsField(record, QStringLiteral("UNIQ"));
    if (!g32 || !g32g || !uniq)
        return S_FALSE;
    const QString t32 = GoodsXlsText(g32.get()).trimmed();
    const QString tg = GoodsXlsText(g32g.get()).trimmed();
    const QString tu = GoodsXlsText(uniq.get()).trimmed();
    // A row that names no place belongs to the characteristic the window was opened on. m_uniq is
    // already a stored UNIQ and so does not go through the position map.
    if (t32.isEmpty() && tg.isEmpty() && tu.isEmpty()) {
        g32->SetAsInteger(m_g32);
        g32g->SetAsInteger(m_g32g);
        uniq->SetAsInteger(m_uniq);
        return S_OK;
    }
    // In a partly filled row the goods item defaults to the window's own, the group and the
    // position to 1: a row with only item 3 looks up "3;1;1". Text that is no number becomes 0
    // through toInt() and is looked up like any other value.
    const int item = t32.isEmpty() ? m_g32 : t32.toInt();
    const int group = tg.isEmpty() ? 1 : tg.toInt();
    const int number = tu.isEmpty() ? 1 : tu.toInt();
    const auto found = m_positions.constFind(QStringLiteral("%1;%2;%3").arg(item).arg(group).arg(number));
    if (found == m_positions.constEnd())
        return S_FALSE; // no such characteristic
    g32->SetAsInteger(item);
    g32g->SetAsInteger(group);
    // The sheet's position is replaced by the UNIQ it stands for: with the values 5, 8 and 9 in
    // the group, a 2 in the sheet is stored as 8.
    uniq->SetAsInteger(*found);
    return S_OK;
}
