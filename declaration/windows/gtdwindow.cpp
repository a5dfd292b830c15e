// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/windows/gtdwindow.h"

#include "declaration/model/dm.h"
#include "declaration/model/listdata.h"
#include "declaration/model/typeconditions.h"
#include "declaration/windows/windowservices.h"
#include "framework/controls/gpanel.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbcontrols.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace {

const QString GtdNavigationKey = QStringLiteral("{A201716B-25E5-4185-A671-335CAC628008}");

} // namespace

TfmGTD::TfmGTD(QWidget *owner, IUnknown *context) : TfmDCLDocument(owner, context)
{
    setObjectName(QStringLiteral("fmGTD"));
    LoadSheet(QStringLiteral("TfmGTD"));
    // the resource holds 0 for these
    for (const auto &[name, id] : {std::pair{"G18", 31}, std::pair{"G21", 32}, std::pair{"G29", 33},
                                   std::pair{"G40", 43}, std::pair{"G44", 130}})
        if (TGPanel *panel = Panel(QLatin1String(name)))
            panel->SetDocID(id);
    OnPrint = [](QObject *) {
        DeclWindowServices().PrintReport(
            QStringLiteral("{4D43C09B-E6A2-4289-91FD-5903A5B19EE1}"),
            dm && dm->Decl ? dm->Decl->FieldByName(QStringLiteral("ND"))->AsString() : QString());
    };
    AfterConstruction();
    RefreshView();
}

TfmGTD::~TfmGTD() = default;

QString TfmGTD::DocumentName()
{
    const bool transit = dm && dm->Decl && dm->Decl->Active() && DeclTypeHasCond(7);
    // the ordinary kind is written with a Latin T, as the paper form's title
    return QStringLiteral("%1 - основной лист").arg(transit ? QStringLiteral("ТД") : QStringLiteral("ДT"));
}

void TfmGTD::RefreshView()
{
    const bool transit = dm && dm->Decl && dm->Decl->Active() && DeclTypeHasCond(7);
    if (auto *label = findChild<QLabel *>(QStringLiteral("label2")))
        label->setText(transit ? QStringLiteral("Транзитная декларация")
                               : QStringLiteral("Декларация на товары"));
    if (TGPanel *g27 = Panel(QStringLiteral("G27")))
        g27->setVisible(transit);
}

void TfmGTD::UpdateControlStates(bool blocked, bool allFields)
{
    TfmDCLDocument::UpdateControlStates(blocked, allFields);
}

void TfmGTD::DeclBlockChanged(bool blocked)
{
    TfmDCLDocument::DeclBlockChanged(blocked);
    UpdateControlStates(blocked, IsAllFieldsMode());
}

bool TfmGTD::MoveToDeclaration(bool forward)
{
    if (!AskYesNoRemembered(forward ? QStringLiteral("Перейти на следующую ДТ")
                                    : QStringLiteral("Перейти на предыдущую ДТ"),
                            GtdNavigationKey))
        return false;
    TdmList *list = ExistingListData();
    if (!list || !list->List() || list->IsEmpty())
        return false;
    PostChanges();
    TDataSet *rows = list->List();
    if (forward)
        rows->Next();
    else
        rows->Prior();
    list->LocateDecl(nullptr);
    RefreshView();
    UpdateControlStates(IsDeclBlocked(), IsAllFieldsMode());
    return true;
}

void TfmGTD::NextGoodsItem()
{
    if (!dm || !dm->Doblist || !dm->Doblist->Active())
        return;
    PostChanges();
    dm->Doblist->Next();
    if (dm->Doblist->FieldByName(QStringLiteral("G32"))->AsInteger() == 2)
        ShowWindowDeferred(this, 2);
}

int TfmGTD::HandleShortCut(QKeyEvent *event)
{
    if ((event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier)) !=
        Qt::ControlModifier)
        return TfmDCLDocument::HandleShortCut(event);
    switch (event->key()) {
    case Qt::Key_Up:
        MoveToDeclaration(false);
        return 1;
    case Qt::Key_Down:
        MoveToDeclaration(true);
        return 1;
    case Qt::Key_Right:
        NextGoodsItem();
        return 1;
    default:
        return TfmDCLDocument::HandleShortCut(event);
    }
}

ComPtr<IZRNWindow> CreateGtdWindow()
{
    ComPtr<TfmGTD> window(new TfmGTD(nullptr, nullptr));
    return ComPtr<IZRNWindow>(static_cast<IZRNWindow *>(window.get()));
}
