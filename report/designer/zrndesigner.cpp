// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/designer/zrndesigner.h"

#include "framework/dialogs/zrn_dialogs.h"
#include "report/engine/frxdataset.h"
#include "report/engine/frxobjects.h"
#include "report/engine/frxtemplate.h"

#include <QtCore/QScopedValueRollback>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QFontComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGraphicsRectItem>
#include <QtWidgets/QGraphicsScene>
#include <QtWidgets/QGraphicsView>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStyleOptionGraphicsItem>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace {

// Lets the user edit the layout of a report's page in a dialog, with lists on the left, the drawn
// page in the middle and a property panel on the right. The report is edited in place: list,
// scene, panel and keyboard all end in the same few editing methods, which work on m_selected,
// check the restrictions and let changed() redraw the item. Scene items and m_items hold plain
// pointers to the report's components, so an item must go before its component does.
// DesignFrxReport wraps the dialog with a snapshot that undoes changes which are not kept.
constexpr double s_designerPxPerMm = 4;

// Only the first page of type TfrxReportPage is designed. Null means that the report has none, and
// callers then show an empty scene and object list.
TfrxReportPage *DesignerPage(const TfrxReport &report)
{
    for (int i = 0; i < report.PageCount(); ++i)
        if (auto *page = dynamic_cast<TfrxReportPage *>(report.Page(i)))
            return page;
    return nullptr;
}

// Where the object lies on the paper, millimetres: bands from the page's
// printable area, views from their parent.
QPointF DesignerOrigin(const TfrxComponent *object)
{
    // Coordinates are relative to the parent, so the loop adds each ancestor's offset up to the
    // page. A view at (5, 2) in a band at (0, 30), on a page with margins of 10, lies at (5, 2) +
    // (0, 30) + (10, 10) = (15, 42) mm.
    QPointF at(object->Left(), object->Top());
    for (const TfrxComponent *p = object->Parent(); p; p = p->Parent()) {
        if (const auto *page = dynamic_cast<const TfrxReportPage *>(p)) {
            // The page contributes its margins, not its own Left and Top, and ends the walk.
            at += QPointF(page->LeftMargin(), page->TopMargin());
            break;
        }
        at += QPointF(p->Left(), p->Top());
    }
    return at;
}

double DesignerWidth(const TfrxComponent *object)
{
    // A band without a width of its own spans the printable area: paper 210 mm wide with margins
    // of 10 gives 190. Any other object keeps its width as it is, even zero.
    if (object->Width() > 0 || !dynamic_cast<const TfrxBand *>(object))
        return object->Width();
    const auto *page = dynamic_cast<const TfrxReportPage *>(object->Parent());
    // A band that does not sit directly on a page has no paper to measure and gets 0.
    return page ? page->PaperWidth() - page->LeftMargin() - page->RightMargin() : 0;
}

} // namespace

// One band or view of the page, drawn as its frame with its name or text.
class TZRNDesignerItem final : public QGraphicsRectItem
{
public:
    // Movability is read from the restrictions once, here; a later change to them does not reach
    // an existing item. Bands can be neither selected nor dragged, they only show where the views
    // belong.
    TZRNDesignerItem(TZRNDesigner &designer, TfrxComponent *object, QGraphicsItem *parent = nullptr)
        : QGraphicsRectItem(parent), m_designer(designer), m_object(object)
    {
        const bool band = dynamic_cast<TfrxBand *>(object) != nullptr;
        setFlag(ItemIsSelectable, !band);
        setFlag(ItemIsMovable, !band && designer.CanMove(object));
        setFlag(ItemSendsGeometryChanges, true);
        // Items are not nested in the scene, so this order alone keeps views above their bands,
        // both for drawing and for mouse clicks. The paper lies below at -1.
        setZValue(band ? 0 : 1);
        Sync();
    }
    TfrxComponent *Object() const { return m_object; }
    // Carries the component's geometry to the item; the opposite way goes through
    // TZRNDesigner::ItemMoved. Call it after each change of the component, or the drawing and the
    // next drag start from an old place.
    void Sync()
    {
        // Millimetres become scene units here at 4 to 1, so an origin of (15, 42) mm lands at (60,
        // 168).
        const QPointF at = DesignerOrigin(m_object) * s_designerPxPerMm;
        setPos(at);
        setRect(0, 0, DesignerWidth(m_object) * s_designerPxPerMm, m_object->Height() * s_designerPxPerMm);
        update();
    }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *) override
    {
        const bool band = dynamic_cast<TfrxBand *>(m_object) != nullptr;
        // Pen width 0 is a cosmetic pen, which stays one pixel wide at any zoom.
        painter->setPen(
            QPen(band ? QColor(0x80, 0x80, 0xC0) : Qt::darkGray, 0, band ? Qt::DashLine : Qt::SolidLine));
        painter->setBrush(band ? QColor(0xF0, 0xF0, 0xFF) : QColor(Qt::white));
        painter->drawRect(rect());
        QString text = m_object->Name();
        if (const auto *memo = dynamic_cast<TfrxCustomMemoView *>(m_object))
            text = memo->Text();
        painter->setPen(Qt::black);
        QFont font = painter->font();
        font.setPixelSize(band ? 10 : 12);
        // Only bold and italic are taken from the view's font. Family and size are not previewed,
        // the text is drawn at a fixed pixel size.
        if (const auto *view = dynamic_cast<TfrxView *>(m_object)) {
            font.setBold(view->Font().bold);
            font.setItalic(view->Font().italic);
        }
        painter->setFont(font);
        painter->drawText(rect().adjusted(2, 1, -2, -1),
                          band ? Qt::AlignLeft | Qt::AlignTop : Qt::AlignLeft | Qt::AlignVCenter, text);
        if (option->state & QStyle::State_Selected) {
            painter->setPen(QPen(Qt::blue, 2));
            // The fill brush is still set from the first rectangle; without NoBrush this second
            // one would paint over the text.
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(rect());
        }
    }

protected:
    // The component is left alone during the drag and gets its new place once, on release. Plain
    // clicks arrive here too, and ItemMoved sorts them out by their zero distance.
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override
    {
        QGraphicsRectItem::mouseReleaseEvent(event);
        m_designer.ItemMoved(this);
    }

private:
    TZRNDesigner &m_designer;
    // Not owned: the component belongs to the report, and this item must be deleted before it.
    TfrxComponent *m_object;
};

TZRNDesigner::TZRNDesigner(TfrxReport &report, int restrictions, QWidget *parent)
    : QDialog(parent), m_report(report), m_restrictions(restrictions)
{
    setObjectName(QStringLiteral("fmDesigner"));
    setWindowTitle(QStringLiteral("Редактор бланка - %1").arg(report.Name()));
    setWindowIcon(QApplication::windowIcon());
    // The order matters: build() creates the widgets and the scene, fillScene() and fillLists()
    // fill them, and showSelected() then looks up items in both.
    build();
    fillScene();
    fillLists();
    showSelected();
    resize(1200, 900);
}

TZRNDesigner::~TZRNDesigner() = default;

void TZRNDesigner::build()
{
    auto *layout = new QVBoxLayout(this);
    auto *splitter = new QSplitter(this);
    auto *left = new QWidget(splitter);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(new QLabel(QStringLiteral("Объекты"), left));
    m_objects = new QListWidget(left);
    m_objects->setObjectName(QStringLiteral("lbObjects"));
    leftLayout->addWidget(m_objects, 2);
    leftLayout->addWidget(new QLabel(QStringLiteral("Данные"), left));
    m_data = new QTreeWidget(left);
    m_data->setObjectName(QStringLiteral("tvData"));
    m_data->setHeaderHidden(true);
    m_data->setEditTriggers(QAbstractItemView::NoEditTriggers);
    leftLayout->addWidget(m_data, 1);
    splitter->addWidget(left);

    m_scene = new QGraphicsScene(this);
    m_view = new QGraphicsView(m_scene, splitter);
    m_view->setObjectName(QStringLiteral("gvPage"));
    m_view->setBackgroundBrush(QColor(0xC0, 0xC0, 0xC0));
    splitter->addWidget(m_view);

    auto *panel = new QWidget(splitter);
    auto *form = new QFormLayout(panel);
    m_text = new QPlainTextEdit(panel);
    m_text->setObjectName(QStringLiteral("edText"));
    form->addRow(QStringLiteral("Текст:"), m_text);
    m_font = new QFontComboBox(panel);
    m_font->setObjectName(QStringLiteral("cbFont"));
    form->addRow(QStringLiteral("Шрифт:"), m_font);
    m_size = new QDoubleSpinBox(panel);
    m_size->setObjectName(QStringLiteral("edSize"));
    m_size->setRange(4, 72);
    form->addRow(QStringLiteral("Размер:"), m_size);
    auto *styles = new QHBoxLayout;
    m_bold = new QPushButton(QStringLiteral("Ж"), panel);
    m_bold->setCheckable(true);
    m_italic = new QPushButton(QStringLiteral("К"), panel);
    m_italic->setCheckable(true);
    styles->addWidget(m_bold);
    styles->addWidget(m_italic);
    form->addRow(QString(), styles);
    m_hAlign = new QComboBox(panel);
    m_hAlign->setObjectName(QStringLiteral("cbHAlign"));
    // The index is used directly as a TfrxHAlign value in both directions, so the entries must
    // stay in the order of that enum. The same holds for the vertical list and TfrxVAlign.
    m_hAlign->addItems({QStringLiteral("По левому краю"), QStringLiteral("По правому краю"),
                        QStringLiteral("По центру"), QStringLiteral("По ширине")});
    form->addRow(QStringLiteral("По горизонтали:"), m_hAlign);
    m_vAlign = new QComboBox(panel);
    m_vAlign->setObjectName(QStringLiteral("cbVAlign"));
    m_vAlign->addItems({QStringLiteral("Сверху"), QStringLiteral("Снизу"), QStringLiteral("По центру")});
    form->addRow(QStringLiteral("По вертикали:"), m_vAlign);
    splitter->addWidget(panel);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter, 1);

    auto *buttons = new QHBoxLayout;
    auto *remove = new QPushButton(QStringLiteral("Удалить объект"), this);
    remove->setObjectName(QStringLiteral("btDelete"));
    auto *close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName(QStringLiteral("btClose"));
    buttons->addWidget(remove);
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);

    connect(remove, &QPushButton::clicked, this, [this] { DeleteSelected(); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // The handlers below answer user input only. While m_updating is set, the code itself is
    // filling the widgets and their signals must not be written back to the report.
    connect(m_objects, &QListWidget::currentTextChanged, this, [this](const QString &name) {
        if (!m_updating)
            Select(name);
    });
    connect(m_scene, &QGraphicsScene::selectionChanged, this, [this] {
        if (m_updating)
            return;
        const auto items = m_scene->selectedItems();
        // Clicking bare paper empties the scene's selection but leaves m_selected alone, so the
        // panel and the arrow keys go on working with the last object. The cast holds because only
        // designer items are ever made selectable.
        if (!items.isEmpty())
            Select(static_cast<TZRNDesignerItem *>(items.first())->Object()->Name());
    });
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_updating)
            SetSelectedText(m_text->toPlainText());
    });
    // One handler serves four widgets: whichever changes, the whole font is sent, and
    // SetSelectedFont drops the call if nothing differs.
    const auto fontChanged = [this] {
        if (!m_updating)
            SetSelectedFont(m_font->currentFont().family(), m_size->value(), m_bold->isChecked(),
                            m_italic->isChecked());
    };
    connect(m_font, &QFontComboBox::currentFontChanged, this, fontChanged);
    connect(m_size, &QDoubleSpinBox::valueChanged, this, fontChanged);
    connect(m_bold, &QPushButton::toggled, this, fontChanged);
    connect(m_italic, &QPushButton::toggled, this, fontChanged);
    const auto alignChanged = [this] {
        if (!m_updating)
            SetSelectedAlignment(m_hAlign->currentIndex(), m_vAlign->currentIndex());
    };
    connect(m_hAlign, &QComboBox::currentIndexChanged, this, alignChanged);
    connect(m_vAlign, &QComboBox::currentIndexChanged, this, alignChanged);
}

void TZRNDesigner::fillScene()
{
    // clear() deletes the items, which leaves the pointers in m_items dangling, so the map has to
    // be emptied along with it.
    m_scene->clear();
    m_items.clear();
    const TfrxReportPage *page = DesignerPage(m_report);
    if (!page)
        return;
    auto *paper =
        m_scene->addRect(0, 0, page->PaperWidth() * s_designerPxPerMm,
                         page->PaperHeight() * s_designerPxPerMm, QPen(Qt::black), QBrush(Qt::white));
    paper->setZValue(-1);
    for (TfrxComponent *object : page->AllObjects())
        if (dynamic_cast<TfrxBand *>(object) || dynamic_cast<TfrxView *>(object)) {
            auto *item = new TZRNDesignerItem(*this, object);
            // The scene owns the item from here on; m_items is only an index from component to
            // item.
            m_scene->addItem(item);
            m_items.insert(object, item);
        }
}

void TZRNDesigner::fillLists()
{
    // Clearing the list emits currentTextChanged, which would otherwise call Select in the middle
    // of the rebuild. The rollback restores the flag on every way out.
    const QScopedValueRollback updating(m_updating, true);
    m_objects->clear();
    // Only views are listed, matching Select, which refuses anything else.
    if (const TfrxReportPage *page = DesignerPage(m_report))
        for (const TfrxComponent *object : page->AllObjects())
            if (dynamic_cast<const TfrxView *>(object))
                m_objects->addItem(object->Name());
    m_data->clear();
    for (const TfrxDataSet *ds : m_report.DataSets())
        new QTreeWidgetItem(m_data, {ds->UserName()});
}

bool TZRNDesigner::CanMove(const TfrxComponent *object) const
{
    // Either flag is enough to forbid the move, and null counts as not movable, so callers may
    // pass an empty selection.
    return object && !(object->Restrictions() & (rfDontMove | rfDontModify));
}

bool TZRNDesigner::CanSize(const TfrxComponent *object) const
{
    return object && !(object->Restrictions() & (rfDontSize | rfDontModify));
}

bool TZRNDesigner::CanDelete(const TfrxComponent *object) const
{
    // Bands are never deletable here. Besides the object's own flag, the restrictions given to the
    // whole dialog can forbid it.
    return object && dynamic_cast<const TfrxView *>(object) && !(object->Restrictions() & rfDontDelete) &&
           !(m_restrictions & drDontEditMemoText);
}

bool TZRNDesigner::CanEditText(const TfrxComponent *object) const
{
    // The cast turns null and objects without text into false before the restrictions are read.
    return dynamic_cast<const TfrxCustomMemoView *>(object) &&
           !(object->Restrictions() & (rfDontEdit | rfDontModify)) && !(m_restrictions & drDontEditMemoText);
}

bool TZRNDesigner::Select(const QString &name)
{
    TfrxComponent *object = nullptr;
    if (const TfrxReportPage *page = DesignerPage(m_report))
        object = page->FindObject(name);
    // An unknown name, an empty one that matches nothing, or the name of a band leaves the current
    // selection untouched.
    if (!object || !dynamic_cast<TfrxView *>(object))
        return false;
    m_selected = object;
    showSelected();
    return true;
}

// Brings scene, list and panel into line with m_selected. A null selection is valid: it clears the
// marks, empties the text and disables the controls.
void TZRNDesigner::showSelected()
{
    // Without the guard, the first setter would fire its handler while the other controls still
    // show the previous object. setCurrentFont, for instance, would write the old size and style
    // into the new selection.
    const QScopedValueRollback updating(m_updating, true);
    m_scene->clearSelection();
    const auto *memo = dynamic_cast<TfrxCustomMemoView *>(m_selected);
    const auto *view = dynamic_cast<TfrxView *>(m_selected);
    if (TZRNDesignerItem *item = m_items.value(m_selected))
        item->setSelected(true);
    const QList<QListWidgetItem *> found =
        m_selected ? m_objects->findItems(m_selected->Name(), Qt::MatchExactly) : QList<QListWidgetItem *>();
    m_objects->setCurrentItem(found.isEmpty() ? nullptr : found.first());
    m_text->setPlainText(memo ? memo->Text() : QString());
    m_text->setReadOnly(!CanEditText(m_selected));
    const bool styled = view && !(view->Restrictions() & rfDontModify);
    for (QWidget *w : std::initializer_list<QWidget *>{m_font, m_size, m_bold, m_italic})
        w->setEnabled(styled);
    // Alignment exists only on memo views, so other views get the font controls but not these two.
    m_hAlign->setEnabled(styled && memo);
    m_vAlign->setEnabled(styled && memo);
    if (view) {
        m_font->setCurrentFont(QFont(view->Font().name));
        m_size->setValue(view->Font().size);
        m_bold->setChecked(view->Font().bold);
        m_italic->setChecked(view->Font().italic);
    }
    if (memo) {
        m_hAlign->setCurrentIndex(memo->HAlign());
        m_vAlign->setCurrentIndex(memo->VAlign());
    }
}

// Common end of the edits that keep the object alive. It redraws the item of m_selected, so the
// selection must still be the edited object. The panel is not refilled, which keeps the cursor in
// place while the user types.
void TZRNDesigner::changed()
{
    m_modified = true;
    if (TZRNDesignerItem *item = m_items.value(m_selected))
        item->Sync();
}

bool TZRNDesigner::MoveSelected(double dxMm, double dyMm)
{
    if (!CanMove(m_selected))
        return false;
    // Offsets are added to the coordinates relative to the parent; as the parent stays where it
    // is, a distance on paper is the same distance here.
    m_selected->SetLeft(m_selected->Left() + dxMm);
    m_selected->SetTop(m_selected->Top() + dyMm);
    changed();
    return true;
}

bool TZRNDesigner::ResizeSelected(double dwMm, double dhMm)
{
    if (!CanSize(m_selected))
        return false;
    // Neither side goes below 1 mm: a width of 3 changed by -5 becomes 1, not -2. The limit is
    // applied to both sides, even if only one was meant to change.
    m_selected->SetWidth(qMax(1.0, m_selected->Width() + dwMm));
    m_selected->SetHeight(qMax(1.0, m_selected->Height() + dhMm));
    changed();
    return true;
}

bool TZRNDesigner::DeleteSelected()
{
    // The parent is required because the component is removed through it.
    if (!CanDelete(m_selected) || !m_selected->Parent())
        return false;
    TfrxComponent *gone = m_selected;
    // The selection is dropped first, so that nothing run during the removal can reach the dying
    // object. Then the item goes, since it points to the component, and the component last.
    m_selected = nullptr;
    delete m_items.take(gone);
    gone->Parent()->TakeChild(gone).reset();
    m_modified = true;
    // changed() does not fit here as there is no item left to redraw; the list still holds the old
    // name and is rebuilt instead.
    fillLists();
    showSelected();
    return true;
}

bool TZRNDesigner::SetSelectedText(const QString &text)
{
    auto *memo = dynamic_cast<TfrxCustomMemoView *>(m_selected);
    // If the selection is not a memo, CanEditText gets null and answers false, so memo->Text() is
    // not reached. Equal text is no edit and does not mark the report as modified.
    if (!CanEditText(memo) || memo->Text() == text)
        return false;
    memo->SetText(text);
    changed();
    return true;
}

bool TZRNDesigner::SetSelectedFont(const QString &family, double size, bool bold, bool italic)
{
    auto *view = dynamic_cast<TfrxView *>(m_selected);
    if (!view || (view->Restrictions() & rfDontModify))
        return false;
    // Working on a copy keeps the font's other fields and allows one comparison that tells whether
    // anything changed.
    TfrxFont font = view->Font();
    font.name = family;
    font.size = size;
    font.bold = bold;
    font.italic = italic;
    if (font == view->Font())
        return false;
    view->Font() = font;
    changed();
    return true;
}

bool TZRNDesigner::SetSelectedAlignment(int hAlign, int vAlign)
{
    auto *memo = dynamic_cast<TfrxCustomMemoView *>(m_selected);
    // The values come from combo box indexes, where -1 means no entry. The range check must come
    // before the casts to the enums below.
    if (!memo || (memo->Restrictions() & rfDontModify) || hAlign < haLeft || hAlign > haBlock ||
        vAlign < vaTop || vAlign > vaCenter)
        return false;
    if (memo->HAlign() == hAlign && memo->VAlign() == vAlign)
        return false;
    memo->SetHAlign(TfrxHAlign(hAlign));
    memo->SetVAlign(TfrxVAlign(vAlign));
    changed();
    return true;
}

// Turns a finished drag into a change of the component, by comparing where the item is with where
// its component says it should be.
void TZRNDesigner::ItemMoved(TZRNDesignerItem *item)
{
    TfrxComponent *object = item->Object();
    const QPointF was = DesignerOrigin(object) * s_designerPxPerMm;
    // Back from scene units to millimetres: a drag of 5 units is 1.25 mm, which is rounded below
    // to 1.3. The Sync in changed() then shifts the item onto the rounded place.
    const QPointF delta = (item->pos() - was) / s_designerPxPerMm;
    // A click without a drag ends here and must not count as a change.
    if (qFuzzyIsNull(delta.x()) && qFuzzyIsNull(delta.y()))
        return;
    // MoveSelected works on m_selected, so the dragged item has to become the selection first. If
    // the move is refused, Sync puts the item back.
    m_selected = object;
    // a tenth of a millimetre is the grid the templates keep
    if (!MoveSelected(std::round(delta.x() * 10) / 10, std::round(delta.y() * 10) / 10))
        item->Sync();
}

void TZRNDesigner::keyPressEvent(QKeyEvent *event)
{
    // While the text is being edited, arrows and Delete belong to the text and must not move or
    // remove the object.
    if (!m_selected || m_text->hasFocus()) {
        QDialog::keyPressEvent(event);
        return;
    }
    // Shift resizes instead of moving, Ctrl makes the step 0.1 mm instead of 1, and both combine:
    // Shift+Ctrl+Right widens by 0.1 mm, Shift+Up lowers the height by 1 mm.
    const bool size = event->modifiers() & Qt::ShiftModifier;
    const double step = event->modifiers() & Qt::ControlModifier ? 0.1 : 1;
    double dx = 0;
    double dy = 0;
    switch (event->key()) {
    case Qt::Key_Left:
        dx = -step;
        break;
    case Qt::Key_Right:
        dx = step;
        break;
    case Qt::Key_Up:
        dy = -step;
        break;
    case Qt::Key_Down:
        dy = step;
        break;
    case Qt::Key_Delete:
        DeleteSelected();
        return;
    default:
        // Keys not used here go on to the dialog, so that Escape still closes it.
        QDialog::keyPressEvent(event);
        return;
    }
    if (size)
        ResizeSelected(dx, dy);
    else
        MoveSelected(dx, dy);
}

// Returns true only if something was changed and the user agreed to keep it. With askToKeep false
// no question is asked and changes are always rolled back.
bool DesignFrxReport(TfrxReport &report, int restrictions, bool askToKeep, QWidget *parent)
{
    // Taken before the dialog opens, because the designer edits the report itself and has no undo
    // of its own.
    const QByteArray before = SaveReportToXml(report);
    bool modified = false;
    {
        TZRNDesigner designer(report, restrictions, parent ? parent : QApplication::activeWindow());
        // The result of exec() is ignored: however the dialog was closed, Modified() decides. The
        // inner block destroys the dialog, with its pointers into the report, before the report is
        // reloaded.
        designer.exec();
        modified = designer.Modified();
    }
    if (modified && askToKeep && AskYesNo(QStringLiteral("Сохранить изменения?")))
        return true;
    if (modified) {
        // The name is saved before loading and set again afterwards, so the rollback cannot alter
        // it.
        const QString name = report.Name();
        LoadReportFromXml(report, before, name);
        report.SetName(name);
    }
    return false;
}

// The designed places, sizes, fonts, frames and alignments onto the blank's
// own objects of the same names.
void TakeFrxLayout(TfrxReport &blank, const TfrxReport &designed)
{
    // Objects are neither added nor removed: one missing from the design keeps its own layout, and
    // one found only in the design is ignored. Texts are not copied either.
    for (TfrxComponent *object : blank.AllObjects()) {
        const TfrxComponent *from = designed.FindObject(object->Name());
        if (!from)
            continue;
        object->SetBounds(from->Left(), from->Top(), from->Width(), from->Height());
        auto *view = dynamic_cast<TfrxView *>(object);
        const auto *source = dynamic_cast<const TfrxView *>(from);
        // Bands, and pairs where only one side is a view, take over the bounds and nothing more.
        if (!view || !source)
            continue;
        view->Font() = source->Font();
        view->Frame() = source->Frame();
        view->SetFillColor(source->FillColor());
        auto *memo = dynamic_cast<TfrxCustomMemoView *>(view);
        const auto *sourceMemo = dynamic_cast<const TfrxCustomMemoView *>(source);
        if (memo && sourceMemo) {
            memo->SetHAlign(sourceMemo->HAlign());
            memo->SetVAlign(sourceMemo->VAlign());
        }
    }
}
