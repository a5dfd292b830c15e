// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/windows/dcldocument.h"

#include "declaration/model/dm.h"
#include "declaration/model/typeconditions.h"
#include "declaration/windows/windowservices.h"
#include "framework/controls/gpanel.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/zrn_grid.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QTableView>
#include <QtWidgets/QVBoxLayout>

namespace {

// Places and part of places take digits and Backspace only.
class TDclDigitsFilter : public QObject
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

TfmDCLDocument::TfmDCLDocument(QWidget *owner, IUnknown *context) : TMDIChildForm(owner, context)
{
    m_dsDecl_reg = new TDataSource(this);
    m_dsDecl_reg->setObjectName(QStringLiteral("dsDecl_reg"));
    m_dsG47 = new TDataSource(this);
    m_dsG47->setObjectName(QStringLiteral("dsG47"));
    if (dm) {
        m_dsDecl_reg->SetDataSet(dm->decl_reg);
        m_dsG47->SetDataSet(dm->decl_G47);
    }
}

TfmDCLDocument::~TfmDCLDocument() = default;

void TfmDCLDocument::LoadSheet(const QString &className)
{
    const QString name = objectName();
    LoadFormResource(className);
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
    setObjectName(name);
    buildPanels();
    if (auto *scroll = findChild<QScrollArea *>(QStringLiteral("ScrollBox1")))
        SetScrollTarget(scroll);
}

TDataSource *TfmDCLDocument::SheetSource(const QString &name)
{
    if (!dm)
        return nullptr;
    if (name == u"dsDecl")
        return dm->dsDecl;
    if (name == u"dsDoblist")
        return dm->dsDoblist;
    if (name.compare(u"dsDecl_reg", Qt::CaseInsensitive) == 0)
        return m_dsDecl_reg;
    if (name == u"dsG47")
        return m_dsG47;
    return nullptr;
}

void TfmDCLDocument::buildPanels()
{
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
            TDataSource *source = SheetSource(child->property("dataSource").toString());
            QWidget *control = nullptr;
            if (qobject_cast<QPlainTextEdit *>(child) && !field.isEmpty()) {
                auto *memo = new TDBMemo(panel);
                memo->SetDataSource(source);
                memo->SetDataField(field);
                control = memo;
            } else if (qobject_cast<QLineEdit *>(child) && !field.isEmpty()) {
                auto *edit = new TDBEdit(panel);
                edit->SetDataSource(source);
                edit->SetDataField(field);
                control = edit;
            } else if (qobject_cast<QTableView *>(child)) {
                auto *grid = new TZRNGrid(panel);
                grid->SetDataSource(source);
                grid->setVisible(!child->isHidden());
                control = grid;
            } else {
                // labels and buttons move into the panel as they are
                child->setParent(panel);
                child->show();
                continue;
            }
            control->setGeometry(child->geometry());
            control->setObjectName(child->objectName());
            if (!panel->ClickControl())
                panel->SetClickControl(control);
        }
        const QString name = holder->objectName();
        delete holder;
        panel->setObjectName(name);
        connect(panel, &TGPanel::clicked, this, [this, panel] { PanelClick(panel); });
        m_panels.append(panel);
        panel->show();
    }
    auto *digits = new TDclDigitsFilter(this);
    for (const char *name : {"ctG311", "ctG311_PART"})
        if (auto *edit = findChild<QLineEdit *>(QLatin1String(name)))
            edit->installEventFilter(digits);
}

TGPanel *TfmDCLDocument::Panel(const QString &name) const
{
    for (TGPanel *panel : m_panels)
        if (panel->objectName() == name)
            return panel;
    return nullptr;
}

void TfmDCLDocument::PanelClick(TGPanel *panel)
{
    const int tag = panel->property("Tag").toInt();
    if (tag == 0)
        return;
    PostChanges();
    DeclWindowServices().OpenBoxEditor(tag, panel->DocID(), panel->objectName());
}

int TfmDCLDocument::GetDocumentType()
{
    return dm && dm->Decl && dm->Decl->Active() ? GetDeclType() : 0;
}

void TfmDCLDocument::PostChanges()
{
    if (!dm)
        return;
    for (TDataSet *table : {static_cast<TDataSet *>(dm->Doblist), static_cast<TDataSet *>(dm->decl_reg),
                            static_cast<TDataSet *>(dm->Decl)})
        if (table && table->Active() && IsEditState(table->State()))
            table->Post();
}

void TfmDCLDocument::BeforeHide()
{
    PostChanges();
    TMDIChildForm::BeforeHide();
}
