// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/dts/dtsdetails.h"

#include "calc/dts/dtscalc.h"
#include "calc/dts/dtskinds.h"
#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/dtsgraphs.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/windows/windowservices.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/gridlayout.h"
#include "framework/grids/gridutils.h"
#include "framework/grids/zrn_grid.h"
#include "platform/db/datasource.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "reference/currency/fmvaluta.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtWidgets/QStyle>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace {

// Hands out a reference to the one stored runner, so SetDtsDetailsRunner can swap it in place and
// ShowDtsDetailsDialog calls whatever is installed. Until it is replaced, the window runs modally
// through exec.
TDtsDetailsRunner &DtsDetailsRunner()
{
    static TDtsDetailsRunner runner = [](TfmDtsGdets &window) { return window.exec(); };
    return runner;
}

// The exit handler runs once at a time: its own recalculation may move the focus.
bool s_dtsDetailsInExit = false;

// A null, closed or empty table, an unknown field and a null value all give an empty string, so
// callers compare texts and convert to numbers without checks of their own.
QString DtsDetailsText(TDataSet *table, const char *name)
{
    const TField *f =
        table && table->Active() && !table->IsEmpty() ? table->FindField(QLatin1String(name)) : nullptr;
    return f && !f->IsNull() ? f->AsString().trimmed() : QString();
}

// The G32 number of the goods list's current row; 0 when there is no row or its text is not a
// number.
int DtsDetailsCurrentItem()
{
    return DtsDetailsText(dm->Doblist, "G32").toInt();
}

// A table in browse state is left alone, so this may be called whether or not a row is being
// edited.
void DtsDetailsPost(TDataSet *table)
{
    if (table && (table->State() == dsEdit || table->State() == dsInsert))
        table->Post();
}

// The box fields that only feed the formulas and recalculate the item when left changed.
bool DtsDetailsIsBaseField(const QString &name)
{
    static const QStringList names{QStringLiteral("D111"),   QStringLiteral("D112"), QStringLiteral("D113K"),
                                   QStringLiteral("D113KV"), QStringLiteral("D114"), QStringLiteral("D24A"),
                                   QStringLiteral("D24B")};
    // D111 is a box field too: it gets here from the editor's constructor only when it is not
    // handled there as a box, which depends on the currency of the boxes 11.
    return names.contains(name, Qt::CaseInsensitive);
}

} // namespace

// ---------------------------------------------------------------------------

TfmDtsGdets::TfmDtsGdets(const QString &box, QWidget *parent) : TDForm(parent), Box(box)
{
    // SaveState and LoadState pass this name as the key of the grid layout, so changing it loses
    // the columns' saved layout.
    setObjectName(QStringLiteral("fmDtsGdets"));
    setWindowTitle(QStringLiteral("ДТС. Суммы оплат в валюте - подробности. Гр. %1").arg(box));
    resize(387, 193);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    dsDTSGDets = new TDataSource(this);
    dsDTSGDets->SetDataSet(dm->DTSGDets);
    dsDTSGDets->OnUpdateData = [this](TDataSource *source) {
        TDataSet *t = source->DataSet();
        Modified = true;
        // A row without a box gets this window's box. The filter set in Open accepts only rows
        // whose NPOZ equals it, so a new row would otherwise fall out of the list.
        if (TField *npoz = t->FindField(QStringLiteral("NPOZ")); npoz && npoz->AsString().trimmed().isEmpty())
            npoz->SetAsString(Box);
        if (TField *skip = t->FindField(QStringLiteral("SKIPG")); skip && skip->IsNull())
            skip->SetAsBoolean(false);
    };
    grDTSGDets = new TZRNGrid(this);
    grDTSGDets->setObjectName(QStringLiteral("grDTSGDets"));
    grDTSGDets->SetDataSource(dsDTSGDets);
    grDTSGDets->ClearColumns(); // the columns below, not one per field
    grDTSGDets->AddColumn(QStringLiteral("VALKOD"), QStringLiteral("Код валюты"), 82);
    grDTSGDets->AddColumn(QStringLiteral("VALSUM"), QStringLiteral("Сумма"), 97);
    grDTSGDets->AddColumn(QStringLiteral("VALKURS"), QStringLiteral("Курс"), 107);
    TColumnEh *skip = grDTSGDets->AddColumn(QStringLiteral("SKIPG"), QStringLiteral("Откл. гр. Г"), 68);
    skip->SetCheckboxes(true);
    skip->SetTitleHint(QStringLiteral("Не добавлять платеж в гр. Г товара (F10)"));
    layout->addWidget(grDTSGDets);
    ExitOK = new QAction(QStringLiteral("ExitOK"), this);
    // Escape accepts the dialog instead of rejecting it: leaving the window keeps the edits, and
    // Finish posts the pending one.
    ExitOK->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(ExitOK, &QAction::triggered, this, &QDialog::accept);
    SelectSpr = new QAction(QStringLiteral("Выбор из справочника"), this);
    SelectSpr->setShortcut(QKeySequence(Qt::Key_F4));
    connect(SelectSpr, &QAction::triggered, this, [this] { SelectSprExecute(); });
    connect(grDTSGDets, &QAbstractItemView::doubleClicked, this, [this] { SelectSprExecute(); });
    nextVal_skipg = new QAction(QStringLiteral("Следующее значение \"Не в гр.Г\""), this);
    nextVal_skipg->setShortcut(QKeySequence(Qt::Key_F10));
    connect(nextVal_skipg, &QAction::triggered, this, [this] { NextSkipExecute(); });
    addActions({ExitOK, SelectSpr, nextVal_skipg});
}

TfmDtsGdets::~TfmDtsGdets() = default;

void TfmDtsGdets::Open()
{
    TcdsTable *dets = dm->DTSGDets;
    if (!dets->Active())
        dets->Open();
    // the goods item's rows (its link to the goods list) of this box only
    const QString box = Box;
    // The lambda holds its own copy of the box, not the window. The filter sits on the data
    // module's shared table, so it stays in force for other users of that table until Finish
    // removes it.
    dets->OnFilterRecord = [box](TDataSet *t, bool &accept) {
        accept = t->FieldByName(QStringLiteral("NPOZ"))->AsString().trimmed() == box;
    };
    dets->SetFiltered(true);
    dets->First();
    // Counted with the filter on; Finish compares before it takes the filter off, so both counts
    // cover the rows of this box.
    RowCountAtShow = dets->RecordCount();
    Modified = false;
}

void TfmDtsGdets::Finish()
{
    TcdsTable *dets = dm->DTSGDets;
    // Posted before the count is compared, so that a row still being inserted is counted as a
    // change.
    DtsDetailsPost(dets);
    if (dets->RecordCount() != RowCountAtShow)
        Modified = true;
    dets->SetFiltered(false);
    dets->OnFilterRecord = {};
    dets->First();
}

void TfmDtsGdets::SelectSprExecute()
{
    TcdsTable *dets = dm->DTSGDets;
    TField *field = grDTSGDets->SelectedField();
    if (!field)
        return;
    // On the currency code column the picker opens with the current code, at the date in G542, or
    // at 0 when that is missing or null. The row is put into edit state only once a currency was
    // chosen.
    if (field->FieldName().compare(QStringLiteral("VALKOD"), Qt::CaseInsensitive) == 0) {
        const TField *date = dm->Decl->FindField(QStringLiteral("G542"));
        QString letter;
        if (SelectValutaLetterCode(field->AsString(), letter,
                                   date && !date->IsNull() ? date->AsDateTime() : 0)) {
            if (dets->State() != dsEdit && dets->State() != dsInsert)
                dets->Edit();
            field->SetAsString(letter);
        }
    } else if (field->DataType() == ftFloat && !field->IsNull()) {
        // an amount keeps two decimals, as the calculation reads it
        const double rounded = std::round(field->AsFloat() * 100) / 100;
        // An amount that already has two decimals does not touch the row. For example 12.346
        // becomes round(1234.6) / 100 = 12.35 and is written, while 12.35 stays as it is.
        if (rounded != field->AsFloat()) {
            if (dets->State() != dsEdit && dets->State() != dsInsert)
                dets->Edit();
            field->SetAsFloat(rounded);
        }
    }
    DtsDetailsPost(dets);
}

void TfmDtsGdets::NextSkipExecute()
{
    TcdsTable *dets = dm->DTSGDets;
    if (!dets->Active() || dets->IsEmpty())
        return;
    TField *skip = dets->FieldByName(QStringLiteral("SKIPG"));
    if (dets->State() != dsEdit && dets->State() != dsInsert)
        dets->Edit();
    // A null mark counts as not set, so the first press gives true and the next one false.
    skip->SetAsBoolean(skip->IsNull() || !skip->AsBoolean());
    // When the post fails, the edit is cancelled so the row does not stay in edit state, and the
    // error goes on to the caller. Modified is then not set here.
    try {
        dets->Post();
    } catch (...) {
        dets->Cancel();
        throw;
    }
    Modified = true;
}

void TfmDtsGdets::SaveState(const QString &section)
{
    TDForm::SaveState(section);
    SaveGridLayout(objectName(), grDTSGDets);
}

void TfmDtsGdets::LoadState(const QString &section)
{
    TDForm::LoadState(section);
    LoadGridLayout(objectName(), grDTSGDets, 0);
}

TDtsDetailsRunner SetDtsDetailsRunner(TDtsDetailsRunner runner)
{
    // The previous runner is returned so that a test can install it again afterwards. An empty
    // runner must not be left installed, since calling it throws.
    return std::exchange(DtsDetailsRunner(), std::move(runner));
}

bool ShowDtsDetailsDialog(const QString &box)
{
    bool modified = false;
    {
        // The inner block ends the window before the recalculation: Finish has by then posted the
        // last row and taken the box filter off, so the calculation sees the payments of all
        // boxes.
        TfmDtsGdets window(box);
        window.Open();
        // Runs also when the runner throws, so the filter never outlives the window. Modified is
        // read after Finish, because Finish may still set it when the row count differs.
        const auto finish = qScopeGuard([&window, &modified] {
            window.Finish();
            modified = window.Modified;
        });
        DtsDetailsRunner()(window);
    }
    if (!modified)
        return false;
    RecalcItemDTS(false, true, false);
    return true;
}

// ---------------------------------------------------------------------------

TDTSGDetsEditor::TDTSGDetsEditor(QWidget *window) : QObject(window), m_window(window)
{
    // Kind 4 has no box list, so Boxes stays null and every use of it has to check.
    const int kind = CurrentDtsKind();
    if (kind != 4)
        Boxes = std::make_unique<TDTSGraphList>(kind);
    // all boxes 11 in roubles: box 11's amount then is a box field like the others
    bool roubles = true;
    // One sheet of this declaration with a D113KV other than RUB, a blank one included, is enough
    // to clear the flag and end the walk. The table is then put back on its first row.
    if (TcdsTable *dob = dm->dts_dob; dob && dob->Active()) {
        const QString nd = DtsDetailsText(dm->Decl, "ND");
        for (dob->First(); !dob->Eof() && roubles; dob->Next())
            if (DtsDetailsText(dob, "ND") == nd && DtsDetailsText(dob, "D113KV") != u"RUB")
                roubles = false;
        dob->First();
    }
    // The list is taken before the loop, so the buttons created below are not visited by it.
    const QList<QWidget *> widgets = window->findChildren<QWidget *>();
    for (auto it = widgets.crbegin(); it != widgets.crend(); ++it) {
        auto *edit = qobject_cast<TDBEdit *>(*it);
        if (!edit)
            continue;
        const QString name = edit->DataField();
        int index = -1;
        const bool inList = Boxes && Boxes->FindRow(name, index);
        // When some box 11 is not in roubles, D111 fails this test although it is in the list. It
        // falls through to the base fields: leaving it recalculates but deletes no payments.
        if (inList && (name.compare(QStringLiteral("D111"), Qt::CaseInsensitive) != 0 || roubles)) {
            const TDTSGraphList::TGraph &box = Boxes->GetGraph(index);
            TField *field = edit->Field();
            // The rate column of the box is shown with four decimals, its other numbers with two.
            if (field && (field->DataType() == ftFloat || field->DataType() == ftCurrency))
                field->SetDisplayFormat(
                    name.compare(box.Columns[TDTSGraphList::colRate], Qt::CaseInsensitive) == 0
                        ? QStringLiteral("0.0000;-0.0000;")
                        : QStringLiteral("0.00;-0.00;"));
            // EditLeft reads this index to know whose payments to delete.
            edit->setProperty("dtsBox", index);
            edit->installEventFilter(this);
            if (name.compare(box.Columns[TDTSGraphList::colAmount], Qt::CaseInsensitive) == 0) {
                auto *button = new QToolButton(edit->parentWidget());
                button->setObjectName(QStringLiteral("btnDetails_") + name);
                button->setAutoRaise(true);
                button->setFixedSize(19, 19);
                button->setIcon(window->style()->standardIcon(QStyle::SP_FileDialogDetailedView));
                button->setToolTip(QStringLiteral("Гр. %1. Суммы в разных валютах")
                                       .arg(box.Columns[TDTSGraphList::colLabel]));
                // The button takes the edit's old left edge, so it must be placed before the edit
                // moves. An edit at x 100 leaves the button at 100 and goes to 100 + 19 + 2 = 121.
                button->move(edit->x(), edit->y() - 2);
                edit->setGeometry(edit->x() + button->width() + 2, edit->y(),
                                  edit->width() - button->width() + 2, edit->height());
                button->setProperty("dtsBox", index);
                // A child widget added to a parent that is already visible stays hidden until it
                // is shown explicitly.
                button->show();
                connect(button, &QToolButton::clicked, this, [this, index] { DetailsClick(index); });
            }
        } else if (DtsDetailsIsBaseField(name)) {
            // -1 means no box: EditLeft then skips the deletion of payments and only recalculates.
            edit->setProperty("dtsBox", -1);
            edit->installEventFilter(this);
        }
    }
}

TDTSGDetsEditor::~TDTSGDetsEditor() = default;

bool TDTSGDetsEditor::eventFilter(QObject *watched, QEvent *event)
{
    auto *edit = qobject_cast<QLineEdit *>(watched);
    if (edit && event->type() == QEvent::FocusIn) {
        // Clears the mark on entry, so that only what is typed during this visit counts as a
        // change.
        edit->setModified(false);
    } else if (edit && event->type() == QEvent::FocusOut) {
        // after the edit wrote its text into the field; writing it shows the
        // field's text again, which clears the edit's modified mark: taken now
        QPointer<QLineEdit> guarded(edit);
        const bool modified = edit->isModified();
        // The zero timer lets the edit finish its own focus handling first. With this object as
        // context the call is dropped if the editor is gone, and the guarded pointer is null if
        // the edit itself was destroyed meanwhile.
        QTimer::singleShot(0, this, [this, guarded, modified] {
            if (guarded && modified)
                guarded->setModified(true);
            if (guarded)
                EditLeft(guarded);
        });
    }
    // The event is only watched, not consumed: the edit still has to process it to write its text
    // into the field.
    return QObject::eventFilter(watched, event);
}

void TDTSGDetsEditor::EditLeft(QLineEdit *edit)
{
    // Nothing is done inside another exit's recalculation, while the details dialog is open, or
    // for an edit left unchanged.
    if (s_dtsDetailsInExit || InDialog || !edit->isModified())
        return;
    s_dtsDetailsInExit = true;
    const auto done = qScopeGuard([] { s_dtsDetailsInExit = false; });
    const int index = edit->property("dtsBox").toInt();
    // An amount typed by hand takes the place of the box's currency payments. They are deleted
    // before the recalculation, which would otherwise sum them into the box again.
    if (Boxes && index >= 0 && index < Boxes->Count())
        DeleteDTSGoodsDetails(Boxes->GetGraph(index).Columns[TDTSGraphList::colLabel], 0);
    RecalcItemDTS(false, true, false);
    edit->setModified(false);
}

void TDTSGDetsEditor::DetailsClick(int box)
{
    if (!Boxes || box < 0 || box >= Boxes->Count())
        return;
    // Opening the dialog takes the focus from an edit. The flag keeps EditLeft from deleting the
    // very payments that are being edited.
    InDialog = true;
    const auto done = qScopeGuard([this] { InDialog = false; });
    ShowDtsDetailsDialog(Boxes->GetGraph(box).Columns[TDTSGraphList::colLabel]);
}

void TDTSGDetsEditor::ApplyCurrency(QLineEdit *edit, const QString &field, const QString &code)
{
    int index = -1;
    // A currency other than the rouble (643) drops the box's payments; choosing the rouble keeps
    // them. A field that belongs to no box deletes nothing.
    if (!RefSameCurrency(code, QStringLiteral("643")) && Boxes && Boxes->FindRow(field, index))
        DeleteDTSGoodsDetails(Boxes->GetGraph(index).Columns[TDTSGraphList::colLabel], 0);
    TcdsTable *dob = dm->dts_dob;
    // The row is put into edit state only for a different code, and it is not posted here.
    if (TField *f = dob->FindField(field); f && f->AsString() != code) {
        if (dob->State() != dsEdit && dob->State() != dsInsert)
            dob->Edit();
        f->SetAsString(code);
    }
    // Set last, because writing the field shows its text again and clears the mark. EditLeft
    // recalculates only for a marked edit.
    if (edit)
        edit->setModified(true);
}

// Finds the box of the field, takes a copy of the source item's payments, then makes each target
// item current, writes the texts and lets TDTSCopy replace the payments before and recalculate
// after the write. True means the field was a DTS one and was dealt with, also when the user
// cancels the choice.
bool TDTSGDetsEditor::CopyValueToGoods(QWidget *window, const QString &fieldName, QWidget *control,
                                       const QStringList *chosen)
{
    TField *field = GetControlField(control);
    if (!field || field->DataSet() != dm->dts_dob)
        return false;
    QString box;
    int index = -1;
    // Searches the columns from rouble to currency and stops at the first hit. With no hit the box
    // stays empty, and the field is copied alone, without companion or payments.
    if (Boxes)
        for (int column = TDTSGraphList::colRouble; column <= TDTSGraphList::colCurrency && index < 0;
             ++column)
            if (Boxes->FindRowInColumn(fieldName, column, index))
                box = Boxes->GetGraph(index).Columns[TDTSGraphList::colLabel];
    const QString nd = DtsDetailsText(dm->Decl, "ND");
    TDTSCopy copy(nd, DtsDetailsCurrentItem(), box);
    if (copy.Calc->BelongsToDeclaration())
        copy.Calc->DeleteSectionG(0);
    TcdsTable *dob = dm->dts_dob;
    QList<TField *> fields{field};
    if (!box.isEmpty())
        if (TField *companion = dob->FindField(DtsCompanionField(fieldName)))
            fields.append(companion);
    (void)window;
    QStringList numbers;
    if (chosen)
        numbers = *chosen;
    else if (!DeclWindowServices().SelectGoodsItems(nd, QString::number(copy.SourceItem), numbers))
        return true;
    // the goods sheets follow the goods item: each target item is made current in turn
    // (the sheet table holds the current item's sheet only, so a walk over it reached no other)
    QStringList texts;
    // The values are kept as texts, since the same field objects show the target's values once
    // another goods item is current.
    for (const TField *f : std::as_const(fields))
        texts << f->AsString();
    // A pending edit of the source sheet is posted before the goods position moves away from it.
    if (IsEditState(dob->State()))
        dob->Post();
    TcdsTable *goods = dm->Doblist;
    dm->PushGoodsPosition();
    const auto back = qScopeGuard([] { dm->PopGoodsPosition(); });
    for (const QString &number : std::as_const(numbers)) {
        const int g = number.toInt();
        // The source itself, a number not found in the declaration and an item without a DTS sheet
        // are passed over, and the walk goes on.
        if (g == copy.SourceItem || !goods->Locate(QStringLiteral("ND;G32"), QVariantList{nd, g}) ||
            !dob->Active() || dob->IsEmpty())
            continue;
        // The order matters: payments first, then the fields, then the post, so that the
        // recalculation in AfterWrite reads the finished row.
        copy.BeforeWrite(dob);
        for (int i = 0; i < fields.size(); ++i)
            UpdateFieldString(fields[i], texts[i]);
        if (IsEditState(dob->State()))
            dob->Post();
        copy.AfterWrite();
    }
    return true;
}

// ---------------------------------------------------------------------------

TDTSCopy::TDTSCopy(const QString &nd, int sourceItem, const QString &box)
    : ND(nd), SourceItem(sourceItem), Box(box), Calc(std::make_unique<TDTSCalc>(nd, false, false))
{
    TcdsTable *dets = dm->DTSGDets;
    // Details stays null here, and BeforeWrite then leaves the targets' payments alone.
    if (box.isEmpty() || !dets || !dets->Active())
        return;
    // A separate table in memory, so the source's payments remain at hand while the payments table
    // follows other goods items and is changed.
    Details = std::make_unique<TcdsTable>();
    Details->SetCachedUpdates(true);
    Details->AddMissingFieldDefs(dets, {});
    Details->CreateDataSet();
    for (dets->First(); !dets->Eof(); dets->Next())
        if (DtsDetailsText(dets, "ND") == nd && DtsDetailsText(dets, "G32").toInt() == sourceItem &&
            DtsDetailsText(dets, "NPOZ") == box) {
            Details->Append();
            // Only the key, the currency and the amount are taken over; the rate and the section Г
            // mark are not part of the copy.
            for (const char *name : {"ND", "G32", "NPOZ", "VALKOD", "VALSUM"})
                Details->FieldByName(QLatin1String(name))
                    ->SetAsVariant(dets->FieldByName(QLatin1String(name))->AsVariant());
            Details->Post();
        }
}

TDTSCopy::~TDTSCopy() = default;

void TDTSCopy::BeforeWrite(TDataSet *target)
{
    // The item number is read from G32, or from D32 in a table without it; with neither the target
    // is 0.
    TField *g32 = target->FindField(QStringLiteral("G32"));
    if (!g32)
        g32 = target->FindField(QStringLiteral("D32"));
    TargetItem = g32 ? g32->AsInteger() : 0;
    if (TargetItem == SourceItem || !Details || Details->IsEmpty())
        return;
    // FillItemDTSGoodsDetails adds to an existing payment, so the target's rows must go first.
    // With 100 USD there and 40 USD in the source, the result is 40; without the deletion it would
    // be 140.
    DtsDeleteRows(dm->DTSGDets, {QStringLiteral("ND"), QStringLiteral("G32"), QStringLiteral("NPOZ")},
                  {ND, TargetItem, Box});
    for (Details->First(); !Details->Eof(); Details->Next())
        FillItemDTSGoodsDetails(ND, TargetItem, Box, DtsDetailsText(Details.get(), "VALKOD"),
                                Details->FieldByName(QStringLiteral("VALSUM"))->AsFloat());
}

void TDTSCopy::AfterWrite()
{
    TcdsTable *goods = dm->Doblist;
    const int current = DtsDetailsCurrentItem();
    // CalculateItem works on the current goods item, so the target is made current when it is not.
    // In the walk of CopyValueToGoods it already is.
    if (TargetItem != current)
        goods->Locate(QStringLiteral("ND;G32"), QVariantList{ND, TargetItem});
    // Returns to the former goods item on every way out, an exception included.
    const auto back = qScopeGuard([&] {
        if (TargetItem != current)
            goods->Locate(QStringLiteral("ND;G32"), QVariantList{ND, current});
    });
    // The declaration's boxes are filled only from figures that were calculated.
    if (Calc->CalculateItem(TargetItem))
        Calc->FillDeclarationBoxes(TargetItem);
}

QString DtsCompanionField(const QString &name)
{
    if (name.endsWith(QStringLiteral("KV"), Qt::CaseInsensitive))
        return name.left(name.size() - 2) + u'S';
    // Whatever the last letter is, it gives way to KV, so D113K gives D113KV, while D113KV gives
    // D113S and not D113K. The name may not exist in the table, which is why CopyValueToGoods
    // looks it up before using it.
    return name.left(name.size() - 1) + QStringLiteral("KV");
}
