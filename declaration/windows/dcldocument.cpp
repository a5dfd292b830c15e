// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/windows/dcldocument.h"

#include "data/client/cdstable.h"
#include "declaration/model/dm.h"
#include "declaration/windows/goodsitems.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbgrid.h"
#include "framework/util/strutils.h"
#include "platform/db/field.h"
#include "platform/modulekit/zrn_tlb.h"
#include "declaration/model/typeconditions.h"
#include "declaration/windows/windowservices.h"
#include "framework/controls/gpanel.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/zrn_grid.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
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

const QString DclPlacesPrefix = QStringLiteral("ГРУЗ ЗАНИМАЕТ");
constexpr int DclNameLength = 250;

} // namespace

QString GoodsPlacesName(const QString &places, const QString &partOfPlaces, const QString &name)
{
    if (name.startsWith(DclPlacesPrefix))
        return name; // the sentence is there from an earlier run
    const QString count = places.trimmed();
    if (count.isEmpty() || count == u"0") {
        const QString part = partOfPlaces.trimmed();
        return part.isEmpty() || part == u"0" ? name
                                              : QStringLiteral("ГРУЗ ЗАНИМАЕТ ЧАСТЬ МЕСТА. %1").arg(name);
    }
    bool integer = false;
    const int n = count.toInt(&integer);
    if (!integer)
        return QStringLiteral("ГРУЗ ЗАНИМАЕТ %1 МЕСТ. %2").arg(count, name);
    return QStringLiteral("ГРУЗ ЗАНИМАЕТ %1 %2. %3")
        .arg(n)
        .arg(PluralForm(n, QStringLiteral("МЕСТО"), QStringLiteral("МЕСТА"), QStringLiteral("МЕСТ")), name);
}

void SetGoodsNameWithOverflow(TDataSet *goods, const QString &text)
{
    TField *name = goods->FieldByName(QStringLiteral("G312C"));
    QString head = text;
    if (text.size() >= DclNameLength) {
        head = text.left(DclNameLength);
        const QString moved = text.mid(DclNameLength).trimmed();
        TField *outside = goods->FieldByName(QStringLiteral("G312OUTSIDE"));
        const QString old = outside->AsString();
        const QString joined = moved.isEmpty() ? old : old.isEmpty() ? moved : moved + u' ' + old;
        if (joined != old) {
            goods->Edit();
            outside->SetAsString(joined);
        }
    }
    if (name->AsString() != head) {
        goods->Edit();
        name->SetAsString(head);
    }
}

void AddPlacesToGoodsNames()
{
    if (!dm || !dm->Doblist || !dm->Doblist->Active())
        return;
    TcdsTable *goods = dm->Doblist;
    dm->PushChangeLock(true);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QVariant position = goods->BeginKeepPosition();
    goods->DisableControls();
    const auto done = qScopeGuard([&] {
        goods->EnableControls();
        goods->EndKeepPosition(position);
        QApplication::restoreOverrideCursor();
        dm->PopChangeLock();
    });
    TField *places = goods->FieldByName(QStringLiteral("G311"));
    TField *part = goods->FindField(QStringLiteral("G311_PART"));
    TField *name = goods->FieldByName(QStringLiteral("G312C"));
    TField *text = goods->FieldByName(QStringLiteral("G312"));
    goods->BeginBatchPost();
    const auto batch = qScopeGuard([goods] { goods->EndBatchPost(); });
    for (goods->First(); !goods->Eof(); goods->Next()) {
        SetGoodsNameWithOverflow(
            goods,
            GoodsPlacesName(places->AsString(), part ? part->AsString() : QString(), name->AsString()));
        // the box-31 text follows the name until the goods description editor comes
        if (text->AsString() != name->AsString()) {
            goods->Edit();
            text->SetAsString(name->AsString());
        }
        if (IsEditState(goods->State()))
            goods->Post();
    }
}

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
    QMenu *inherited = MDIContext()->findChild<QMenu *>(QStringLiteral("InheritItems"));
    const auto add = [this, inherited](const char *name, const QString &caption, const QKeySequence &key,
                                       const std::function<void()> &click) {
        QAction *action = inherited->addAction(caption);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(key);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this, [click] {
            try {
                click();
            } catch (const EAbort &) {
            } catch (const std::exception &e) {
                ShowErrorMsg(QString::fromUtf8(e.what()));
            }
        });
        return action;
    };
    add("miCopy", QStringLiteral("Скопировать текущий товар"),
        QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Plus)),
        [this] { CopyCurrentGoods(); });
    add("miCopyG38", QStringLiteral("Копировать вес нетто"), {}, [this] { miCopyG38Click(); });
    add("miCopyMode", QStringLiteral("Режим копирования"), QKeySequence(Qt::CTRL | Qt::Key_W), [this] {
        miCopyModeClick(focusWidget());
    })->setCheckable(true);
    add("miCopyToG312C", QStringLiteral("Добавить в традиционное наименование"), {},
        [this] { miCopyToG312CClick(); });
    add("miOutsideEdit", QStringLiteral("Редактирование дополнения к ГТД"), {},
        [] { DeclWindowServices().OpenGoodsCommand(QStringLiteral("Редактирование дополнения к ГТД")); });
}

void TfmDCLDocument::UpdateContextMenu(QMenu *popup, QWidget *control, TField *field)
{
    TMDIChildForm::UpdateContextMenu(popup, control, field);
    if (QAction *g38 = ContextAction(QStringLiteral("miCopyG38"))) {
        const bool net = field && dm && field->DataSet() == dm->Doblist &&
                         (field->FieldName() == u"G38" || field->FieldName() == u"G38_2");
        g38->setVisible(net && !dm->Doblist->FieldByName(QStringLiteral("G38"))->IsNull());
    }
    if (QAction *mode = ContextAction(QStringLiteral("miCopyMode")))
        mode->setEnabled(qobject_cast<TDBGridEh *>(control) != nullptr);
}

void TfmDCLDocument::CopyCurrentGoods()
{
    if (!dm || !dm->Doblist || !dm->Doblist->Active() || dm->Doblist->IsEmpty())
        return;
    PostChanges();
    GoodsItemRoutines().AppendGoodsItem(dm->Doblist->FieldByName(QStringLiteral("ND"))->AsString(),
                                        dm->Doblist->FieldByName(QStringLiteral("G32"))->AsInteger(),
                                        GoodsCopyAllFlags);
}

void TfmDCLDocument::miCopyG38Click()
{
    if (!dm || !dm->Doblist || !dm->Doblist->Active() || dm->Doblist->IsEmpty())
        return;
    TcdsTable *goods = dm->Doblist;
    goods->SetFieldTextIfDiffers(QStringLiteral("G38_2"),
                                 goods->FieldByName(QStringLiteral("G38"))->AsString());
}

void TfmDCLDocument::miCopyModeClick(QWidget *control)
{
    QAction *mode = ContextAction(QStringLiteral("miCopyMode"));
    if (!mode || !mode->isEnabled())
        return;
    (void)control; // the payment grids take the template record themselves
}

bool TfmDCLDocument::IsCopyMode() const
{
    QAction *mode = ContextAction(QStringLiteral("miCopyMode"));
    return mode && mode->isEnabled() && mode->isChecked();
}

void TfmDCLDocument::miCopyToG312CClick()
{
    if (!dm || !dm->Doblist || !dm->Doblist->Active())
        return;
    if (!AskYesNo(QStringLiteral(
            "Добавить информацию о количестве грузовых мест в традиционное наименование товара?")))
        return;
    PostChanges();
    AddPlacesToGoodsNames();
}

HRESULT TfmDCLDocument::Lock(QObject *)
{
    ComPtr<IZRNDeclBlock> block;
    if (!Supports(Context(), block))
        return S_FALSE;
    const bool locked = block->GetDeclBlocked(QString());
    if (!AskYesNoRemembered(locked ? QStringLiteral("Разблокировать декларацию?")
                                   : QStringLiteral("Заблокировать декларацию?"),
                            QStringLiteral("{2017783D-AEFD-4470-AE02-3DC6A3369794}")))
        return S_OK;
    block->SetDeclBlocked(!locked, QString());
    UpdateControlStates(!locked, IsAllFieldsMode());
    DeclBlockChanged(!locked);
    return S_OK;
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
