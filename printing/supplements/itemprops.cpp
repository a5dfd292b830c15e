// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/supplements/itemprops.h"

#include "data/client/cdstable.h"
#include "data/services/zrn_dbtools.h"
#include "declaration/editors/frase.h"
#include "declaration/model/dm.h"
#include "declaration/model/outtypes.h"
#include "declaration/model/phrases.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/typeconditions.h"
#include "declaration/pickers/g44docs.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/strutils.h"
#include "platform/db/field.h"
#include "platform/modulekit/zrn_tlb.h"
#include "reference/classifiers/dm_nsi.h"
#include "reference/classifiers/gtdtypes.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"

#include <QtCore/QScopeGuard>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

namespace {

// The hook lives in a function-local static, so it is built on first use and the whole process
// shares one. While it holds an empty function, ShowItemProps runs the dialog with exec().
TItemPropsRun &itemPropsRunHook()
{
    static TItemPropsRun s_run;
    return s_run;
}

// Builds one ordering page: a list on the left that takes the spare width, and the two move
// buttons on the right. The list and buttons go back through the reference parameters, so the
// constructor can pass its own members. Only object names are set here; the constructor connects
// the signals for both pages in one loop.
QWidget *itemPropsListPage(QWidget *owner, QListWidget *&list, QPushButton *&up, QPushButton *&down,
                           const char *listName, const char *upName, const char *downName)
{
    auto *page = new QWidget(owner);
    auto *layout = new QHBoxLayout(page);
    list = new QListWidget(page);
    list->setObjectName(QString::fromLatin1(listName));
    layout->addWidget(list, 1);
    auto *buttons = new QVBoxLayout;
    up = new QPushButton(QStringLiteral("Сдвинуть вверх"), page);
    up->setObjectName(QString::fromLatin1(upName));
    down = new QPushButton(QStringLiteral("Сдвинуть вниз"), page);
    down->setObjectName(QString::fromLatin1(downName));
    buttons->addWidget(up);
    buttons->addWidget(down);
    buttons->addStretch();
    layout->addLayout(buttons);
    return page;
}

// Starts the host's progress, when it offers one; stopped when the guard goes.
ComPtr<IZRNProgress> itemPropsProgress(int count)
{
    ComPtr<IUnknown> server;
    GetServerService(server);
    // Without a server, or when it does not offer the interface, the result is null and the
    // copying goes on without progress, so callers test the pointer before each use.
    ComPtr<IZRNProgress> progress = server ? server.As<IZRNProgress>() : ComPtr<IZRNProgress>();
    // A failed start throws from here, before the caller has set up its guard, so DeinitProgress
    // is not called for a progress that never began.
    if (progress && progress->InitProgress(QStringLiteral("Записываю данные ...   "), count) != S_OK)
        throw EZRNError(QStringLiteral("Не удалось показать ход записи"));
    return progress;
}

} // namespace

// Returns the run installed before, so a caller can put it back when done. An empty function
// restores the normal modal run.
TItemPropsRun SetItemPropsRun(TItemPropsRun run)
{
    TItemPropsRun old = std::move(itemPropsRunHook());
    itemPropsRunHook() = std::move(run);
    return old;
}

// Builds all three pages regardless of the point; ShowItemProps then removes or hides what does
// not apply and fills in the values. Widgets belong to their Qt parents, so the public pointers
// are valid only as long as the dialog.
TfmItemProps::TfmItemProps(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("fmItemProps"));
    setWindowTitle(QStringLiteral("Свойства пункта"));
    auto *layout = new QVBoxLayout(this);
    auto *group = new QGroupBox(QStringLiteral("Тип декларации"), this);
    auto *groupLayout = new QVBoxLayout(group);
    LabelDeclType = new QLabel(group);
    LabelDeclType->setObjectName(QStringLiteral("LabelDeclType"));
    groupLayout->addWidget(LabelDeclType);
    layout->addWidget(group);

    Pages = new QTabWidget(this);
    Pages->setObjectName(QStringLiteral("Pages"));
    GeneralPage = new QWidget(Pages);
    auto *form = new QFormLayout(GeneralPage);
    NameEdit = new QLineEdit(GeneralPage);
    NameEdit->setObjectName(QStringLiteral("NAME"));
    NameEdit->setMaxLength(100);
    form->addRow(QStringLiteral("Наименование пункта"), NameEdit);
    // Both limits sit in a panel of their own so that ShowItemProps can hide the two rows and
    // their labels with one call.
    CountsPanel = new QWidget(GeneralPage);
    auto *counts = new QFormLayout(CountsPanel);
    counts->setContentsMargins(0, 0, 0, 0);
    RCountEdit = new QSpinBox(CountsPanel);
    RCountEdit->setObjectName(QStringLiteral("RCOUNT"));
    // A spin box stops at 99 by default and setValue clamps to the range, so without this a stored
    // limit of 250 would be shown, and written back, as 99.
    RCountEdit->setRange(0, 99999);
    MCountEdit = new QSpinBox(CountsPanel);
    MCountEdit->setObjectName(QStringLiteral("MCOUNT"));
    MCountEdit->setRange(0, 99999);
    counts->addRow(QStringLiteral("Формировать дополнения, если количество номеров (или записей) превышает"),
                   RCountEdit);
    counts->addRow(QStringLiteral("При наличии дополнений количество записей на основном листе"), MCountEdit);
    form->addRow(CountsPanel);
    OpenForEditing = new QCheckBox(QStringLiteral("Открыто для редактирования"), GeneralPage);
    OpenForEditing->setObjectName(QStringLiteral("OpenForEditing"));
    // The customContextMenuRequested signal is emitted only under this policy.
    OpenForEditing->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(OpenForEditing, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        QMenu menu(this);
        menu.addAction(QStringLiteral("Скопировать в ..."), this, [this] {
            QStringList types;
            const int chosen = ShowPhrases(QStringLiteral("Перечисли типы через запятую..."),
                                           QStringLiteral("CFG_FLD"), {QStringLiteral("F1")},
                                           [](TfmFrase *window, TColumnEh *) {
                                               // Runs over the phrase window's current row.
                                               // EditDeclTypeList leaves its answer in the global
                                               // SelectedTypesList, and the row is written only
                                               // when it returned 1 and the list really differs
                                               // from F1.
                                               TcdsTable *t = window->PhraseTable();
                                               TField *f1 = t ? t->FindField(QStringLiteral("F1")) : nullptr;
                                               if (!f1 || EditDeclTypeList(f1->AsString()) != 1 ||
                                                   SelectedTypesList == f1->AsString())
                                                   return;
                                               // A table already being edited or inserted into
                                               // keeps its state; only a browsing one has to be
                                               // switched before the field can be set.
                                               if (t->State() == dsBrowse)
                                                   t->Edit();
                                               f1->SetAsString(SelectedTypesList);
                                               t->Post();
                                           },
                                           this, {QStringLiteral("Список типов")});
            if (chosen == 1)
                CopyFlagToTypes(LastChosenPhrase().Text(1));
        });
        menu.addAction(QStringLiteral("Скопировать во все типы..."), this, [this] {
            if (AskYesNo(QStringLiteral("Вы уверены")))
                CopyFlagToAllTypes();
        });
        // The menu is on the stack, which works because exec() returns only after it closes and
        // the chosen action has run. The position arrives in the check box's coordinates and has
        // to be converted to screen ones.
        menu.exec(OpenForEditing->mapToGlobal(pos));
    });
    form->addRow(OpenForEditing);
    TextEdit = new QLineEdit(GeneralPage);
    TextEdit->setObjectName(QStringLiteral("TEXT"));
    TextEdit->setMaxLength(250);
    form->addRow(QStringLiteral("Подсказка"), TextEdit);
    Pages->addTab(GeneralPage, QStringLiteral("Общие"));
    FieldsPage = itemPropsListPage(Pages, FieldList, MoveUp, MoveDown, "FieldList", "MoveUp", "MoveDown");
    Pages->addTab(FieldsPage, QStringLiteral("Порядок печати"));
    DocumentsPage = itemPropsListPage(Pages, lstPrint, lstPrintUp, lstPrintDown, "lstPrint", "lstPrintUp",
                                      "lstPrintDown");
    Pages->addTab(DocumentsPage, QStringLiteral("Порядок печати документов"));
    layout->addWidget(Pages, 1);
    auto *box = new QDialogButtonBox(this);
    box->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("OK"));
    box->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("Cancel"));
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);

    // Wires both ordering pages alike. The lambdas capture the three pointers by value because the
    // loop's own bindings are gone by the time a signal arrives.
    for (auto [list, up, down] :
         {std::tuple{FieldList, MoveUp, MoveDown}, std::tuple{lstPrint, lstPrintUp, lstPrintDown}}) {
        connect(list, &QListWidget::currentRowChanged, this,
                [list, up, down](int) { UpdateButtons(list, up, down); });
        connect(up, &QPushButton::clicked, this, [list, up, down] {
            MoveEntry(list, -1);
            UpdateButtons(list, up, down);
        });
        connect(down, &QPushButton::clicked, this, [list, up, down] {
            MoveEntry(list, 1);
            UpdateButtons(list, up, down);
        });
        UpdateButtons(list, up, down);
    }
    resize(560, 420);
}

void TfmItemProps::MoveEntry(QListWidget *list, int step)
{
    const int row = list->currentRow();
    const int target = row + step;
    // Covers an empty selection and both ends of the list: moving row 0 up gives target -1, and
    // moving the last of 3 rows down gives target 3, so neither does anything.
    if (row < 0 || target < 0 || target >= list->count())
        return;
    QListWidgetItem *item = list->takeItem(row);
    // The target needs no correction for the removed row, since the step is one. From A, B, C,
    // moving A down leaves B, C, and inserting at 1 gives B, A, C.
    list->insertItem(target, item);
    // Taking the item out moves the selection elsewhere; selecting it again lets repeated clicks
    // carry the same entry further.
    list->setCurrentRow(target);
}

// Looks only at whether a row is current, not at its position. On the first and last rows both
// buttons stay enabled, and MoveEntry ignores the impossible move.
void TfmItemProps::UpdateButtons(QListWidget *list, QPushButton *up, QPushButton *down)
{
    const bool selected = list->currentRow() >= 0;
    up->setEnabled(selected);
    down->setEnabled(selected);
}

// Copies the check box as it stands now, not the stored flag, for the point in Point. The values
// go to SetOutProps at once, so cancelling the dialog afterwards does not take them back.
void TfmItemProps::CopyFlagToTypes(const QString &types)
{
    const QStringList parts = types.split(u',', Qt::SkipEmptyParts);
    TcdsTable *classifier = dm_nsi ? dm_nsi->Table(QStringLiteral("Types")) : nullptr;
    ComPtr<IZRNProgress> progress =
        itemPropsProgress(classifier && classifier->Active() ? classifier->RecordCount() : int(parts.size()));
    // Stops the progress on any exit, an exception from SetOutProps included. Declared after the
    // pointer, the guard is destroyed first, while the pointer still holds the object.
    const auto stop = qScopeGuard([&progress] {
        if (progress)
            progress->DeinitProgress();
    });
    for (const QString &part : parts) {
        bool ok = false;
        const int type = part.trimmed().toInt(&ok);
        // A part that is not a number is passed over but still counts as a step: "40, x,41" writes
        // types 40 and 41 and steps three times.
        if (ok)
            SetOutProps(type, Point, OpenForEditing->isChecked() ? 1 : 0);
        if (progress)
            progress->StepProgress();
    }
}

// Like CopyFlagToTypes, it writes immediately. It opens the classifier if need be, leaves it open,
// and moves its cursor to the end.
void TfmItemProps::CopyFlagToAllTypes()
{
    TcdsTable *classifier = dm_nsi ? dm_nsi->Table(QStringLiteral("Types")) : nullptr;
    if (!classifier)
        return;
    if (!classifier->Active())
        classifier->Open();
    ComPtr<IZRNProgress> progress = itemPropsProgress(classifier->RecordCount());
    const auto stop = qScopeGuard([&progress] {
        if (progress)
            progress->DeinitProgress();
    });
    for (classifier->First(); !classifier->Eof(); classifier->Next()) {
        TField *type = classifier->FindField(QStringLiteral("TYPE"));
        // Rows with a blank TYPE are skipped, so no flag is written for a type that the classifier
        // does not give.
        if (type && !type->AsString().trimmed().isEmpty())
            SetOutProps(type->AsInteger(), Point, OpenForEditing->isChecked() ? 1 : 0);
        if (progress)
            progress->StepProgress();
    }
}

void ShowItemProps(TcdsTable *pointTypes, TDataSet *pointTable, TDataSet *extraFields,
                   TItemPropsResult &result, bool printOrderOnly, QStringList *documentOrder,
                   QString &fieldOrder, bool countsEditable, const QString &caption, int declType, int point)
{
    // Cleared before any early return, so a result object used earlier cannot report an old
    // acceptance. The two counts are left as the caller passed them until they are read back
    // below.
    result.Accepted = false;
    if (!pointTypes)
        return;
    TfmItemProps dialog;
    // Must be set before the dialog runs, because the check box's copy commands write for this
    // point.
    dialog.Point = point;
    // Points in the listed ranges have no field order to arrange: 130 and 145 show the page, 131
    // and 144 do not.
    const bool fieldsPage =
        point == 130 || !(point == 65 || point == 70 || (point >= 101 && point <= 105) ||
                          (point >= 111 && point <= 115) || (point >= 131 && point <= 144));
    // With fewer than two documents there is nothing to reorder, so the page goes and the caller's
    // list stays untouched.
    const bool documentsPage = documentOrder && documentOrder->size() > 1;
    // Pages are found by widget, not by fixed number, since each removal shifts the later tabs.
    // removeTab does not delete the page, so its list can still be filled and read below.
    if (!documentsPage)
        dialog.Pages->removeTab(dialog.Pages->indexOf(dialog.DocumentsPage));
    if (!fieldsPage)
        dialog.Pages->removeTab(dialog.Pages->indexOf(dialog.FieldsPage));
    if (printOrderOnly) {
        dialog.Pages->removeTab(dialog.Pages->indexOf(dialog.GeneralPage));
    } else {
        dialog.Pages->setCurrentWidget(dialog.GeneralPage);
        dialog.OpenForEditing->setVisible(point != 130);
        // Hidden limits are still loaded from the row and saved with it, so they keep their
        // values.
        dialog.CountsPanel->setVisible(!((point >= 131 && point <= 144) || point == 285 || point == 295));
    }
    // Turns the semicolon-separated order into list entries. The label is what the user sees; the
    // field name travels in UserRole and is what the order is rebuilt from. A name found in
    // neither data set gets no entry.
    for (const QString &part : fieldOrder.split(u';', Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        if (name == u"/") {
            dialog.FieldList->addItem(QStringLiteral("Дополнения к документам"));
            dialog.FieldList->item(dialog.FieldList->count() - 1)->setData(Qt::UserRole, QStringLiteral("/"));
            continue;
        }
        // The point's own table comes first; extraFields is asked only when that has no such
        // field. Either may be null.
        TField *f = pointTable ? pointTable->FindField(name) : nullptr;
        if (!f && extraFields)
            f = extraFields->FindField(name);
        if (!f)
            continue;
        QString label = f->DisplayLabel();
        // Drops the first level of a multi-level column title: "A|B|C" is listed as "B|C", and a
        // title without a bar stays whole.
        if (label.contains(u'|'))
            label = label.section(u'|', 1);
        dialog.FieldList->addItem(label);
        dialog.FieldList->item(dialog.FieldList->count() - 1)->setData(Qt::UserRole, f->FieldName());
    }
    TfmItemProps::UpdateButtons(dialog.FieldList, dialog.MoveUp, dialog.MoveDown);
    if (documentsPage)
        dialog.lstPrint->addItems(*documentOrder);
    TfmItemProps::UpdateButtons(dialog.lstPrint, dialog.lstPrintUp, dialog.lstPrintDown);

    if (!pointTypes->Active())
        pointTypes->Open();
    pointTypes->SetIndexFieldNames(QStringLiteral("ID"));
    if (!printOrderOnly) {
        dialog.RCountEdit->setEnabled(countsEditable);
        // Bit 0 of the point's properties is the open-for-editing flag; the other bits are left
        // out here and kept when saving.
        dialog.OpenForEditing->setChecked(GetOutProps(declType, point) & 1);
    }
    dialog.LabelDeclType->setText(caption);
    // Leaves before the dialog is run, with Accepted still false, so callers treat a lacking row
    // like a cancel.
    if (!pointTypes->Locate(QStringLiteral("ID"), point))
        return;
    dialog.NameEdit->setText(pointTypes->FieldByName(QStringLiteral("NAME"))->AsString());
    dialog.TextEdit->setText(pointTypes->FieldByName(QStringLiteral("TEXT"))->AsString());
    dialog.RCountEdit->setValue(pointTypes->FieldByName(QStringLiteral("RCOUNT"))->AsInteger());
    dialog.MCountEdit->setValue(pointTypes->FieldByName(QStringLiteral("MCOUNT"))->AsInteger());

    const TItemPropsRun &run = itemPropsRunHook();
    result.Accepted = (run ? run(dialog) : dialog.exec()) == QDialog::Accepted;
    if (!result.Accepted)
        return;
    if (!printOrderOnly) {
        pointTypes->Edit();
        pointTypes->FieldByName(QStringLiteral("NAME"))->SetAsString(dialog.NameEdit->text());
        pointTypes->FieldByName(QStringLiteral("TEXT"))->SetAsString(dialog.TextEdit->text());
        if (countsEditable)
            pointTypes->FieldByName(QStringLiteral("RCOUNT"))->SetAsInteger(dialog.RCountEdit->value());
        // the MCOUNT rule of OUTTYPES refuses an MCOUNT above RCOUNT
        pointTypes->FieldByName(QStringLiteral("MCOUNT"))->SetAsInteger(dialog.MCountEdit->value());
        pointTypes->Post();
        // Read back from the row after Post, so the caller gets what the table holds. With fixed
        // counts, or when only the order is edited, these two are not set.
        if (countsEditable) {
            result.RCOUNT = pointTypes->FieldByName(QStringLiteral("RCOUNT"))->AsInteger();
            result.MCOUNT = pointTypes->FieldByName(QStringLiteral("MCOUNT"))->AsInteger();
        }
        // The properties are read again and only bit 0 changes: 6 becomes 7 when ticked, and 7
        // becomes 6 when not.
        int props = GetOutProps(declType, point);
        props = dialog.OpenForEditing->isChecked() ? (props | 1) : (props & ~1);
        SetOutProps(declType, point, props);
    }
    QStringList order;
    for (int i = 0; i < dialog.FieldList->count(); ++i)
        order << dialog.FieldList->item(i)->data(Qt::UserRole).toString();
    fieldOrder = order.join(u';');
    if (documentsPage) {
        for (int i = 0; i < dialog.lstPrint->count(); ++i) {
            // Searching from i skips the places already settled, so equal texts are each used
            // once. For A, B, C shown as C, A, B, the first pass finds C at 2 and moves it to 0;
            // the later passes find everything in place.
            const qsizetype from = documentOrder->indexOf(dialog.lstPrint->item(i)->text(), i);
            if (from >= 0 && from != i)
                documentOrder->move(from, i);
        }
    }
}

// Gathers the point's table, caption and orders, lets ShowItemProps edit them, and stores the
// outcome only after acceptance. A nonzero mode offers the print orders alone.
void EditPointPrintProps(int documentType, int point, int mode)
{
    TPunkts *punkts = Punkts();
    if (!punkts || !dm || !dm_out)
        return;
    TPunktItem *item = punkts->ById(point);
    if (!item) { // a point the workplace's point table has no row of
        ShowErrorMsg(QStringLiteral("Не удалось загрузить нужные сведения из таблицы OUTTYPES"));
        return;
    }
    const QString tableName = KdtTableToDeclTable(item->BaseTable());
    // Null when the declaration module has no such data set; ShowItemProps accepts that.
    auto *table = qobject_cast<TDataSet *>(dm->FindComponentByName(tableName));
    QVariant abbr, name;
    const int declType = GetDeclType();
    ServerLookup(QStringLiteral("TYPES"), QStringLiteral("Abbr"), QStringLiteral("Type"), abbr, QString(),
                 {TVarRec(QVariant(declType))});
    ServerLookup(QStringLiteral("TYPES"), QStringLiteral("Name"), QStringLiteral("Type"), name,
                 QStringLiteral("Не определен..."), {TVarRec(QVariant(declType))});
    // Trimming removes the leading space left when the type has no abbreviation.
    const QString caption = (abbr.toString() + u' ' + name.toString()).trimmed();
    QString fieldOrder = GetPunktFieldOrder(point, item->TableName).join(u';');
    QStringList documentOrder;
    const bool box44 = (point >= 130 && point <= 144) || (point >= 180 && point <= 194);
    // Kept beside the texts because the dialog handles strings only, while SaveOrderList takes
    // whole lines.
    QList<TPrint_g44::TOrderLine> lines;
    if (box44) {
        lines = TPrint_g44::GetOrderList(point);
        for (const TPrint_g44::TOrderLine &l : lines)
            documentOrder << l.Text;
    }
    TItemPropsResult result;
    // These points keep their properties under document type 2, whatever type the caller passed:
    // 178 uses 2, while 175 uses documentType. The caption still names the current declaration's
    // type.
    const int pointDocType =
        (point == 70 || (point >= 161 && point <= 174) || point == 178 || (point >= 180 && point <= 199) ||
         point == 205 || (point >= 207 && point <= 210))
            ? 2
            : documentType;
    ShowItemProps(dm_out->OutTypes, table, nullptr, result, mode != 0, box44 ? &documentOrder : nullptr,
                  fieldOrder, true, caption, pointDocType, point);
    if (!result.Accepted)
        return;
    item->RCount = result.RCOUNT;
    item->MaxPrinted = std::max(0, std::min(result.RCOUNT, result.MCOUNT));
    SetPunktFieldOrder(item->TableName, fieldOrder);
    if (box44 && !documentOrder.isEmpty()) {
        QList<TPrint_g44::TOrderLine> ordered;
        for (const QString &text : documentOrder)
            for (const TPrint_g44::TOrderLine &l : lines)
                if (l.Text == text) {
                    ordered << l;
                    break;
                }
        TPrint_g44::SaveOrderList(point, ordered);
    }
}
