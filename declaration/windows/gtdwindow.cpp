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

// Places and part of places take digits and Backspace only.
class TGtdDigitsFilter : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->text();
        if (text.isEmpty() || key->key() == Qt::Key_Backspace)
            return false; // navigation and Backspace pass
        return !(text.size() == 1 && text.at(0).isDigit());
    }
};

} // namespace

TfmGTD::TfmGTD(QWidget *owner, IUnknown *context) : TMDIChildForm(owner, context)
{
    setObjectName(QStringLiteral("fmGTD"));
    LoadFormResource(QStringLiteral("TfmGTD"));
    // the sheet fills the window's client area below the tool bar
    if (auto *sheet = findChild<QWidget *>(QStringLiteral("formClient"), Qt::FindDirectChildrenOnly);
        sheet && ClientArea()) {
        QLayout *client = ClientArea()->layout();
        if (!client) {
            client = new QVBoxLayout(ClientArea());
            client->setContentsMargins(0, 0, 0, 0);
        }
        client->addWidget(sheet);
    }
    setObjectName(QStringLiteral("fmGTD"));
    m_dsDecl_reg = new TDataSource(this);
    m_dsDecl_reg->setObjectName(QStringLiteral("dsDecl_reg"));
    if (dm)
        m_dsDecl_reg->SetDataSet(dm->decl_reg);
    buildPanels();
    if (auto *scroll = findChild<QScrollArea *>(QStringLiteral("ScrollBox1")))
        SetScrollTarget(scroll);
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

void TfmGTD::buildPanels()
{
    auto source = [this](const QString &name) -> TDataSource * {
        if (!dm)
            return nullptr;
        if (name == u"dsDecl")
            return dm->dsDecl;
        if (name == u"dsDoblist")
            return dm->dsDoblist;
        if (name == u"dsdecl_reg")
            return m_dsDecl_reg;
        return nullptr;
    };
    // The form resource holds plain widgets: box panels and data controls are made in their places.
    QList<QWidget *> holders;
    for (QWidget *widget : findChildren<QWidget *>())
        if (widget->property("boxPanel").toBool())
            holders.append(widget);
    for (QWidget *holder : holders) {
        auto *panel = new TGPanel(holder->parentWidget());
        panel->setGeometry(holder->geometry());
        panel->SetCaption(holder->property("caption").toString());
        panel->setProperty("Tag", holder->property("Tag"));
        panel->SetDocID(holder->property("DocID").toInt());
        panel->setProperty("boxPanel", true);
        for (QWidget *child : holder->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            const QString field = child->property("dataField").toString();
            QWidget *control = nullptr;
            if (qobject_cast<QPlainTextEdit *>(child)) {
                auto *memo = new TDBMemo(panel);
                memo->SetDataSource(source(child->property("dataSource").toString()));
                memo->SetDataField(field);
                control = memo;
            } else {
                auto *edit = new TDBEdit(panel);
                edit->SetDataSource(source(child->property("dataSource").toString()));
                edit->SetDataField(field);
                control = edit;
            }
            control->setGeometry(child->geometry());
            control->setObjectName(child->objectName());
            if (!panel->ClickControl())
                panel->SetClickControl(control);
        }
        const QString name = holder->objectName();
        delete holder;
        panel->setObjectName(name);
        connect(panel, &TGPanel::clicked, this, [this, panel] { panelClick(panel); });
        m_panels.append(panel);
        panel->show();
    }
    auto *digits = new TGtdDigitsFilter(this);
    for (const char *name : {"ctG311", "ctG311_PART"})
        if (auto *edit = findChild<QLineEdit *>(QLatin1String(name)))
            edit->installEventFilter(digits);
}

TGPanel *TfmGTD::Panel(const QString &name) const
{
    for (TGPanel *panel : m_panels)
        if (panel->objectName() == name)
            return panel;
    return nullptr;
}

void TfmGTD::panelClick(TGPanel *panel)
{
    const int tag = panel->property("Tag").toInt();
    if (tag == 0)
        return;
    PostChanges();
    DeclWindowServices().OpenBoxEditor(tag, panel->DocID(), panel->objectName());
}

int TfmGTD::GetDocumentType()
{
    return dm && dm->Decl && dm->Decl->Active() ? GetDeclType() : 0;
}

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

void TfmGTD::PostChanges()
{
    if (!dm)
        return;
    for (TDataSet *table : {static_cast<TDataSet *>(dm->Doblist), static_cast<TDataSet *>(dm->decl_reg),
                            static_cast<TDataSet *>(dm->Decl)})
        if (table && table->Active() && IsEditState(table->State()))
            table->Post();
}

void TfmGTD::BeforeHide()
{
    PostChanges();
    TMDIChildForm::BeforeHide();
}

void TfmGTD::UpdateControlStates(bool blocked, bool allFields)
{
    TMDIChildForm::UpdateControlStates(blocked, allFields);
}

void TfmGTD::DeclBlockChanged(bool blocked)
{
    TMDIChildForm::DeclBlockChanged(blocked);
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
        return TMDIChildForm::HandleShortCut(event);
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
        return TMDIChildForm::HandleShortCut(event);
    }
}

ComPtr<IZRNWindow> CreateGtdWindow()
{
    ComPtr<TfmGTD> window(new TfmGTD(nullptr, nullptr));
    return ComPtr<IZRNWindow>(static_cast<IZRNWindow *>(window.get()));
}
