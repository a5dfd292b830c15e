// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/goods/lbseditor.h"

#include "declaration/goods/goodsxls.h"
#include "declaration/goods/goodswindows_p.h"
#include "declaration/model/dm.h"
#include "declaration/model/dm_p.h"

#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "data/intf/zrn_record.h"
#include "framework/core/data3ini.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbgrid.h"
#include "framework/grids/gridlayout.h"
#include "framework/grids/gridutils.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// Reads the digits at the end of the text: the scan goes back from the last character and stops at
// the first that is not an ASCII digit, so "AB0012" gives 12 and "A12-7" gives 7. isDigit() alone
// would also accept the digits of other scripts, hence the test below 128. No trailing digits, or
// more of them than a long long holds, give 0.
long long LbsTrailingNumber(const QString &text)
{
    qsizetype at = text.size();
    while (at > 0 && text[at - 1].isDigit() && text[at - 1].unicode() < 128)
        --at;
    bool ok = false;
    const long long n = text.mid(at).toLongLong(&ok);
    return ok ? n : 0;
}

// Version 0 stands for the declaration itself; any other npp selects the adjustment table, whose
// rows are also keyed by NPP.
TcdsTable *LbsTable(int npp)
{
    return npp != 0 ? dm->KDTLabels : dm->DCLLabels;
}

} // namespace

int CountRange(const QString &first, const QString &last)
{
    // Both ends count: "A001" to "A010" is 10 - 1 + 1 = 10, and a range of one label is 1. The
    // prefixes are not compared. A reversed range such as 10 to 1 comes to -8 and is returned as
    // 0; a count above the int range is cut to its maximum.
    const long long n = LbsTrailingNumber(last.trimmed()) - LbsTrailingNumber(first.trimmed()) + 1;
    return n < 0 ? 0 : int(std::min<long long>(n, std::numeric_limits<int>::max()));
}

void SwapLabelOrder(const QString &nd, int npp, int g32, int a, int b)
{
    TcdsTable *labels = LbsTable(npp);
    QStringList columns{QStringLiteral("UNIQ"), QStringLiteral("ND"), QStringLiteral("G32")};
    dmsql::TValues keys{{QStringLiteral("ND"), nd}, {QStringLiteral("G32"), g32}};
    // The placeholders follow the positions in `columns`, with %0 for the table: UNIQ is %1, ND
    // %2, G32 %3. NPP is appended for an adjustment only and so becomes %4 without shifting the
    // others. GUID is not in the condition: the numbers are matched within the whole goods item.
    QString item = QStringLiteral(" WHERE %2 = :ND AND %3 = :G32");
    if (npp != 0) {
        columns << QStringLiteral("NPP");
        keys.append({QStringLiteral("NPP"), npp});
        item = QStringLiteral(" WHERE %2 = :ND AND %4 = :NPP AND %3 = :G32");
    }
    // through negative numbers, so that no step holds one number twice
    dmsql::TWriteTransactions writes;
    writes.Touch(labels);
    dmsql::TValues first = keys;
    // With a = 3 and b = 5 the sum is 8, so row 3 becomes -5 and row 5 becomes -3; the second
    // statement flips the signs and leaves 5 and 3. The stored numbers have to be positive,
    // because that statement finds its rows by UNIQ < 0.
    first << qMakePair(QStringLiteral("SUMMA"), QVariant(a + b))
          << qMakePair(QStringLiteral("A"), QVariant(a)) << qMakePair(QStringLiteral("B"), QVariant(b));
    dmsql::Exec(labels,
                dmsql::Text(labels,
                            QStringLiteral("UPDATE %0 SET %1 = %1 - :SUMMA") + item +
                                QStringLiteral(" AND (%1 = :A OR %1 = :B)"),
                            columns),
                first);
    dmsql::Exec(labels,
                dmsql::Text(labels,
                            QStringLiteral("UPDATE %0 SET %1 = -%1") + item + QStringLiteral(" AND %1 < 0"),
                            columns),
                keys);
    writes.Commit();
}

int GetLabelsAmount(const QString &guid, int npp)
{
    TcdsTable *labels = LbsTable(npp);
    const QVariant sum =
        dmsql::Scalar(labels,
                      dmsql::Text(labels, QStringLiteral("SELECT SUM(%1) FROM %0 WHERE %2 = :GUID"),
                                  {QStringLiteral("AMOUNT"), QStringLiteral("GUID")}),
                      {{QStringLiteral("GUID"), guid}});
    // SUM over no rows is NULL, not 0.
    return sum.isNull() ? 0 : sum.toInt();
}

// Builds the window over a subset of the label table that holds one supplement row's ranges. The
// handlers are set before Open, the field pointers are taken after it, and BuildWindow comes last
// because it binds the grid to FLabels.
TDCLLBSEditor::TDCLLBSEditor(QWidget *owner, const QString &nd, const QString &guid, int npp, int g32)
    : TDForm(owner), FND(nd), FGUID(guid), FNPP(npp), FG32(g32)
{
    setObjectName(QStringLiteral("DCLLBSEditor"));
    setWindowTitle(QStringLiteral("Сведения о бирках"));
    SetScalable(true);
    TcdsTable *source = LbsTable(npp);
    if (!source->Active())
        source->Open();
    if (npp != 0)
        FLabels = source->CreateSubset(QStringLiteral("ND;NPP;G32;GUID"),
                                       {TVarRec(nd), TVarRec(npp), TVarRec(g32), TVarRec(guid)}, true, false,
                                       -1, false, false);
    else
        FLabels =
            source->CreateSubset(QStringLiteral("ND;G32;GUID"), {TVarRec(nd), TVarRec(g32), TVarRec(guid)},
                                 true, false, -1, false, false);
    // UNIQ is given to every new row, imported ones included. The other keys are filled here only
    // for rows added by hand; during an import TLBSCustomize::PostRecord writes them.
    FLabels->OnNewRecord = [this, source](TDataSet *ds) {
        // the order of the ranges: the table's next number
        ds->FieldByName(QStringLiteral("UNIQ"))
            ->SetAsInteger(dm->GetNextTableNumber(source, QStringLiteral("UNIQ")));
        if (FLoading)
            return;
        ds->FieldByName(QStringLiteral("ND"))->SetAsString(FND);
        ds->FieldByName(QStringLiteral("G32"))->SetAsInteger(FG32);
        ds->FieldByName(QStringLiteral("GUID"))->SetAsString(FGUID);
        if (FNPP != 0)
            ds->FieldByName(QStringLiteral("NPP"))->SetAsInteger(FNPP);
    };
    // The row the user stands on has to be saved before the insert, since afterwards the current
    // row is the new, empty one. AfterInsert copies from it in copy mode.
    FLabels->BeforeInsert = [this](TDataSet *ds) {
        FSavedValues = ds->IsEmpty() ? QStringList() : RecordToStrings(ds).lines;
    };
    FLabels->AfterInsert = [this](TDataSet *ds) {
        if (FLoading)
            return;
        if (cbCopyMode->isChecked() && !FSavedValues.isEmpty()) {
            QStringList values;
            // The UNIQ of the copied row is left out, so that the new row keeps the number
            // OnNewRecord has just given it.
            for (const QString &line : std::as_const(FSavedValues))
                if (!line.startsWith(QLatin1String("UNIQ=")))
                    values << line;
            SetFieldValues(ds, values, false);
        }
        FModified = true;
    };
    FLabels->AfterDelete = [this](TDataSet *) {
        FModified = true;
        m_numbers.Invalidate();
    };
    // The row numbers shown in the grid are worked out by m_numbers, so whatever may add, drop or
    // reorder rows has to invalidate them. AfterDelete does the same above, where it also marks
    // the change.
    for (TDataSet::TNotifyEvent *event : {&FLabels->AfterPost, &FLabels->AfterRefresh, &FLabels->AfterCancel})
        *event = [this](TDataSet *) { m_numbers.Invalidate(); };
    FLabels->Open();
    // UNIQ ends the index, so the rows stand in the order the user arranged; MoveRange relies on
    // this when it takes the adjacent record as the neighbour.
    FLabels->SetIndexFieldNames(npp != 0 ? QStringLiteral("ND;NPP;G32;GUID;UNIQ")
                                         : QStringLiteral("ND;G32;GUID;UNIQ"));
    FIdMinField = FLabels->FieldByName(QStringLiteral("IDMIN"));
    FIdMaxField = FLabels->FieldByName(QStringLiteral("IDMAX"));
    FAmountField = FLabels->FieldByName(QStringLiteral("AMOUNT"));
    FIdMinField->OnChange = [this](TField *f) { RangeChanged(f); };
    FIdMaxField->OnChange = [this](TField *f) { RangeChanged(f); };
    FLabels->FieldByName(QStringLiteral("G32"))->SetDisplayLabel(QStringLiteral("Номер товара"));
    FIdMinField->SetDisplayLabel(QStringLiteral("Первый номер"));
    FIdMaxField->SetDisplayLabel(QStringLiteral("Последний номер"));
    FAmountField->SetDisplayLabel(QStringLiteral("Количество"));
    BuildWindow();
}

TDCLLBSEditor::~TDCLLBSEditor()
{
    // FLabels is a member and is destroyed before the base class deletes the child widgets. The
    // grid and the source are therefore detached first, or they would still point at a destroyed
    // data set. Pending edits are posted while everything is still connected.
    CloseEditor();
    m_grid->SetDataSource(nullptr);
    m_source->SetDataSet(nullptr);
}

void TDCLLBSEditor::BuildWindow()
{
    resize(480, 400);
    auto *layout = new QVBoxLayout(this);
    auto *bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("TBToolbar1"));
    const TGoodsRowCommands commands =
        GoodsRowCommands(this, bar, [this](int direction) { MoveRange(direction); });
    QAction *acExcel = commands.excel;
    QAction *acSelectAll = commands.selectAll;
    QAction *acDelete = commands.remove;
    btnMoveU = commands.up;
    btnMoveD = commands.down;
    cbCopyMode = commands.copyMode;
    connect(acExcel, &QAction::triggered, this, [this] { ImportFromExcel(); });
    connect(acSelectAll, &QAction::triggered, this, [this] { m_grid->SelectAllRows(); });
    connect(commands.insert, &QAction::triggered, this, [this] { FLabels->Append(); });
    connect(acDelete, &QAction::triggered, this, [this] { DeleteSelected(); });
    layout->addWidget(bar);

    m_source = new TDataSource(this);
    m_source->SetDataSet(FLabels.get());
    m_grid = new TDBGridEh(this);
    m_grid->setObjectName(QStringLiteral("Grid"));
    QFont bold = m_grid->font();
    bold.setBold(true);
    m_grid->setFont(bold);
    m_grid->SetMultiSelect(true);
    m_grid->SetDataSource(m_source);
    m_grid->ClearColumns();
    GoodsNumberColumn(m_grid, QStringLiteral("UNIQ"));
    for (const auto &[field, title, width] :
         {std::tuple{"IDMIN", "Первый номер", 140}, std::tuple{"IDMAX", "Последний номер", 160},
          std::tuple{"AMOUNT", "Количество", 100}}) {
        TColumnEh *c = m_grid->AddColumn(QLatin1String(field), QString::fromUtf8(title), width);
        c->SetTitleFont(QColor(Qt::darkRed), 0);
    }
    // Only the column tagged 1 gets its text from m_numbers in place of the stored UNIQ; for the
    // others false leaves the text as it is.
    m_grid->OnGetCellText = [this](TDBGridEh *, TColumnEh *column, QString &text) {
        if (column->Tag() != 1)
            return false;
        text = m_numbers.Number(FLabels.get(), QStringLiteral("UNIQ"), text);
        return true;
    };
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_grid, &QWidget::customContextMenuRequested, this,
            [this, acSelectAll, acDelete, acExcel](const QPoint &at) {
                QMenu menu(this);
                menu.addAction(acSelectAll);
                menu.addAction(acDelete);
                menu.addSeparator();
                menu.addAction(acExcel);
                // The position arrives in viewport coordinates, as Qt delivers it for scroll
                // areas, so it is mapped through the viewport and not the grid itself.
                menu.exec(m_grid->viewport()->mapToGlobal(at));
            });
    layout->addWidget(m_grid, 1);
}

// Keeps AMOUNT in step with a range typed by hand: without a last number it is one label,
// otherwise CountRange decides, so 5 to 9 gives 5. Nothing happens before the window is shown,
// under the data module's change lock or during an import, where PostRecord computes the amount.
void TDCLLBSEditor::RangeChanged(TField *)
{
    if ((dm && dm->ChangeLock()) || !isVisible() || FLoading)
        return;
    const QString last = FIdMaxField->IsNull() ? QString() : FIdMaxField->AsString();
    const int amount = last.trimmed().isEmpty()
                           ? 1
                           : CountRange(FIdMinField->IsNull() ? QString() : FIdMinField->AsString(), last);
    // Written only when it differs, which spares the field a needless change; the edit of the
    // range itself counts as a modification either way.
    if (FAmountField->IsNull() || FAmountField->AsInteger() != amount)
        FAmountField->SetAsInteger(amount);
    FModified = true;
}

void TDCLLBSEditor::DeleteSelected()
{
    if (FLabels->IsEmpty())
        return;
    // When ClearGridSelection reports that it deleted no selection, the current row goes instead.
    if (!ClearGridSelection(m_grid))
        FLabels->Delete();
}

void TDCLLBSEditor::MoveRange(int direction)
{
    if (FLabels->IsEmpty())
        return;
    // The swap is done by SQL on the table, so a pending edit has to be posted before it.
    PostIfEditing(FLabels.get());
    const int at = FLabels->RecNo();
    // Records count from 1: moving up from record 1 gives 0, moving down from the last gives
    // RecordCount() + 1, and both end here without a change.
    const int neighbour = at + direction;
    if (neighbour < 1 || neighbour > FLabels->RecordCount())
        return;
    const int a = FLabels->FieldByName(QStringLiteral("UNIQ"))->AsInteger();
    FLabels->SetRecNo(neighbour);
    const int b = FLabels->FieldByName(QStringLiteral("UNIQ"))->AsInteger();
    FLabels->SetRecNo(at);
    if (a == b)
        return;
    SwapLabelOrder(FND, FNPP, FG32, a, b);
    // The subset does not see the SQL update until it is refreshed. The moved row now carries the
    // neighbour's number b, so locating b keeps the cursor on the row the user moved.
    FLabels->Refresh();
    FLabels->Locate(QStringLiteral("UNIQ"), b);
    m_grid->ResetSelection();
    FModified = true;
}

void TDCLLBSEditor::ImportFromExcel()
{
    PostIfEditing(FLabels.get());
    // While set, the insert handlers and RangeChanged leave the rows to the import. The guard
    // clears the flag on every way out, an exception included.
    FLoading = true;
    const auto done = qScopeGuard([this] { FLoading = false; });
    const ComPtr<IZRNXLSCustomize> customize = MakeCom<TLBSCustomize>(FND, FG32, FNPP, FGUID);
    const ComPtr<IZRNDataRecord> record = MakeCom<TZRNDataRecord>(FLabels.get(), false);
    const int answer = GoodsLoadFromExcel(QStringLiteral("LBSEDITOR"), record.get(), customize.get(), 0);
    // These two answers leave the window as it was: no change is recorded and the rows are not
    // read again.
    if (answer == 2 || answer == 7)
        return;
    FModified = true;
    FLabels->Refresh();
}

bool TDCLLBSEditor::Changed() const
{
    // FModified is never reset, so a row added and then deleted still counts as a change. The
    // second part covers an edit that is typed but not posted yet.
    return FModified || (FLabels && FLabels->State() != dsBrowse && FLabels->Modified());
}

void TDCLLBSEditor::CloseEditor()
{
    if (m_closed)
        return;
    // done(), EditLabelRanges and the destructor all come here, and only the first call acts. The
    // flag is set before posting, so a post that raises is not tried again by the later calls.
    m_closed = true;
    if (FLabels->State() == dsInsert && !FLabels->Modified())
        FLabels->Cancel();
    else
        PostIfEditing(FLabels.get());
}

void TDCLLBSEditor::SavePlacement(TZRNIniFile &ini, const QString &section)
{
    TDForm::SavePlacement(ini, section);
    GoodsSaveGridState(m_grid, section);
    ini.WriteString(section, QStringLiteral("COPY_MODE"),
                    cbCopyMode->isChecked() ? QStringLiteral("Да") : QStringLiteral("Нет"));
}

void TDCLLBSEditor::LoadPlacement(TZRNIniFile &ini, const QString &section)
{
    TDForm::LoadPlacement(ini, section);
    GoodsLoadGridState(m_grid, section);
    // Only the stored word "Да" ticks the box; a missing key falls back to "Нет".
    cbCopyMode->setChecked(ini.ReadString(section, QStringLiteral("COPY_MODE"), QStringLiteral("Нет")) ==
                           QStringLiteral("Да"));
}

void TDCLLBSEditor::done(int result)
{
    // Posts before the base class ends the dialog, so the rows are written by the time exec()
    // returns.
    CloseEditor();
    TDForm::done(result);
}

bool EditLabelRanges(const QString &nd, const QString &guid, int npp, int g32)
{
    TDCLLBSEditor editor(QApplication::activeWindow(), nd, guid, npp, g32);
    editor.exec();
    const bool changed = editor.Changed();
    editor.CloseEditor();
    return changed;
}

int TLBSCustomize::GetImportOptions()
{
    return xlsImportOverwrite | xlsImportAppend;
}

HRESULT TLBSCustomize::PostRecord(IZRNDataRecord *record)
{
    const auto set = [record](const char *name, const QString &text) {
        if (const ComPtr<IZRNDataField> f = GoodsXlsField(record, QLatin1String(name)))
            f->SetAsString(text);
    };
    set("ND", m_nd);
    if (GoodsXlsField(record, QStringLiteral("NPP")))
        set("NPP", QString::number(m_npp));
    set("G32", QString::number(m_g32));
    set("GUID", m_guid);
    const ComPtr<IZRNDataField> amount = GoodsXlsField(record, QStringLiteral("AMOUNT"));
    // A count given in the sheet is kept. An empty one follows the rule of RangeChanged: no last
    // number gives 1, and "A001" with "A010" gives 10.
    if (amount && GoodsXlsText(amount.get()).trimmed().isEmpty()) {
        const QString last = GoodsXlsText(GoodsXlsField(record, QStringLiteral("IDMAX")).get());
        amount->SetAsInteger(
            last.trimmed().isEmpty()
                ? 1
                : CountRange(GoodsXlsText(GoodsXlsField(record, QStringLiteral("IDMIN")).get()), last));
    }
    return S_OK;
}
