// SPDX-License-Identifier: GPL-3.0-or-later
// The pictures and cell delegates of the declaration list's grids.
#include "declaration/main/listdelegates_p.h"

#include "declaration/main/lstgtd.h"
#include "declaration/model/listdata.h"
#include "declaration/model/listservices.h"
#include "declaration/main/newdecl.h"
#include "declaration/model/dm.h"
#include "framework/dialogs/profile_manager.h"
#include "framework/dialogs/taskdialog.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/core/data3ini.h"
#include "framework/grids/dbgrid.h"
#include "framework/grids/gridlayout.h"
#include "framework/grids/zrn_grid.h"
#include "framework/menus/editmenu_func.h"
#include "framework/core/imagelist.h"
#include "framework/menus/tbitem.h"
#include "framework/util/waitcursor.h"
#include "framework/core/windowkind.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "platform/registry/registry.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QScopeGuard>
#include <QtGui/QCloseEvent>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QFontMetrics>
#include <QtGui/QDropEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QRadialGradient>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QVBoxLayout>

namespace {

// --- images ------------------------------------------------------------------------

QPixmap ballImage(const QColor &color, int size)
{
    QPixmap pm(size, size);
    // A new QPixmap has undefined content, so it is cleared before the shape is drawn.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient's centre lies up and left of the middle, which gives the ball its highlight:
    // for size 12 it is at (4.2, 4.2) with radius 7.2.
    QRadialGradient g(size * 0.35, size * 0.35, size * 0.6);
    g.setColorAt(0, color.lighter(170));
    g.setColorAt(1, color.darker(130));
    p.setBrush(g);
    p.setPen(QPen(color.darker(170), 0.8));
    // The inset of 1 keeps the outline inside the pixmap; size 12 gives a circle 10 wide.
    p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
    return pm;
}

QPixmap lockImage(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(110, 80, 20), 1.6));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, so 180 * 16 is the upper half circle. It
    // ends at half the rectangle's height, 0.08 + 0.25 = 0.33 of the size, exactly where the two
    // straight lines begin.
    p.drawArc(QRectF(size * 0.28, size * 0.08, size * 0.44, size * 0.5), 0, 180 * 16);
    p.drawLine(QPointF(size * 0.28, size * 0.33), QPointF(size * 0.28, size * 0.45));
    p.drawLine(QPointF(size * 0.72, size * 0.33), QPointF(size * 0.72, size * 0.45));
    p.setPen(QPen(QColor(120, 90, 10), 1));
    p.setBrush(QColor(235, 185, 40));
    // Drawn last so that the body covers the lower ends of the shackle, which stop at its top
    // edge, 0.45 of the size.
    p.drawRoundedRect(QRectF(size * 0.16, size * 0.45, size * 0.68, size * 0.48), 1.5, 1.5);
    return pm;
}

// The title images: printed, exported, accepted by customs, invoice issued, lock.
QIcon titleImage(int index)
{
    // The shapes below use fixed coordinates for a 14 pixel square; only the ball and the lock
    // scale with s, so changing it means redrawing the others.
    const int s = 14;
    if (index == tiAccepted)
        return QIcon(ballImage(QColor(40, 170, 60), s));
    if (index == tiLock)
        return QIcon(lockImage(s));
    QPixmap pm(s, s);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(30, 50, 110), 1.2));
    if (index == tiPrinted) {
        // The order matters: the body covers the lower edge of the upper sheet, and the lower
        // sheet then lies over the body.
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4, 1.5, 6, 4));
        p.setBrush(QColor(150, 160, 190));
        p.drawRoundedRect(QRectF(1.5, 5, 11, 5), 1, 1);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4, 8.5, 6, 4));
    } else if (index == tiExported) {
        QPainterPath arrow;
        arrow.moveTo(7, 1.5);
        arrow.lineTo(12, 6.5);
        arrow.lineTo(9, 6.5);
        arrow.lineTo(9, 12.5);
        arrow.lineTo(5, 12.5);
        arrow.lineTo(5, 6.5);
        arrow.lineTo(2, 6.5);
        arrow.closeSubpath();
        p.setBrush(QColor(70, 130, 210));
        p.drawPath(arrow);
    } else {
        // The ruled sheet serves tiInvoice and also any index not handled above.
        p.setBrush(Qt::white);
        p.drawRect(QRectF(2.5, 1.5, 9, 11));
        // Gives three lines, at y = 4, 7 and 10.
        for (int y = 4; y <= 10; y += 3)
            p.drawLine(QPointF(4.5, y), QPointF(9.5, y));
    }
    return QIcon(pm);
}

// The cell images: the balls of the status columns and the lock.
struct TCellImages
{
    QPixmap red = ballImage(QColor(220, 40, 40), 12);
    QPixmap yellow = ballImage(QColor(240, 200, 30), 12);
    QPixmap green = ballImage(QColor(40, 170, 60), 12);
    QPixmap blue = ballImage(QColor(40, 90, 220), 12);
    QPixmap magenta = ballImage(QColor(210, 40, 200), 12);
    // The smaller ball marks the plain yes/no columns; the 12 pixel ones show the acceptance
    // state.
    QPixmap greenSmall = ballImage(QColor(40, 170, 60), 9);
    QPixmap lock = lockImage(14);
};

const TCellImages &cellImages()
{
    // Built at the first call and then shared by all cells: a QPixmap needs the running
    // application, so these can't be created as globals at program start.
    static const TCellImages s_images;
    return s_images;
}

QPixmap checkImage(int state)
{
    QPixmap pm(14, 14);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(1.5, 1.5, 11, 11));
    p.setPen(QPen(QColor(20, 110, 30), 2));
    if (state == 1) {
        p.drawLine(QPointF(3.5, 7), QPointF(6, 10));
        p.drawLine(QPointF(6, 10), QPointF(11, 3.5));
    } else if (state == 2) {
        p.fillRect(QRectF(4, 4, 6, 6), QColor(20, 110, 30));
    }
    return pm;
}

// The text before the supplement mark, trimmed (the whole text without one).
QString textBeforeSupplementMark(const QString &text)
{
    // The search is case-sensitive and stops at the first mark; a text that begins with the mark
    // gives an empty string.
    const qsizetype mark = text.indexOf(QStringLiteral("СМ. ДОПОЛНЕНИЕ"));
    return (mark < 0 ? text : text.left(mark)).trimmed();
}

// Paints a list cell entirely by itself, from the dataset's record and not just the model's text,
// because colours, balls and computed columns depend on other fields of the same row. Cells
// without a column or a readable record fall back to the standard painting.
class TListCellDelegate : public QStyledItemDelegate
{
public:
    TListCellDelegate(TDBGridEh *grid, std::function<int(const TColumnEh *)> form)
        : QStyledItemDelegate(grid), m_grid(grid), m_form(std::move(form))
    {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        TColumnEh *column = m_grid->Column(index.column());
        TDataSet *ds = m_grid->DataSet();
        if (!column || !ds || !ds->Active() || index.row() >= ds->RecordCount()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        TRowValues row;
        // Records count from 1 and model rows from 0, so row 0 reads record 1. The values are
        // copied out inside the callback, and the drawing below no longer depends on the dataset's
        // position.
        ds->ReadRecordAt(index.row() + 1, [&] { row = readRow(ds); });

        const int form = m_form(column);
        const QStringList &red = DeclListRedList();
        const TFoundList &blue = DeclListBlueList();
        QColor text = Qt::black;
        if (red.contains(row.nd))
            text = Qt::red;
        // Tested after red, so a declaration found in both lists is blue.
        if (IsFound(row.nd, 0, &blue))
            text = Qt::blue;
        opt.font.setBold(form & cfBold);
        const bool selected = opt.state & QStyle::State_Selected;
        // marked rows: a light blue that keeps black, red and blue texts readable
        const QColor back =
            selected ? ((opt.state & QStyle::State_HasFocus) ? QColor(170, 205, 245) : QColor(205, 225, 250))
                     : opt.palette.color(QPalette::Base);
        // The standard painting is not called on this path, so the background and the focus frame
        // must be drawn here, before the content.
        painter->fillRect(opt.rect, back);
        if (opt.state & QStyle::State_HasFocus) {
            painter->setPen(QPen(QColor(60, 110, 190), 1, Qt::DotLine));
            // A one pixel pen draws one pixel beyond the rectangle's width and height; the
            // adjustment keeps the frame inside the cell.
            painter->drawRect(opt.rect.adjusted(0, 0, -1, -1));
        }

        // Upper case makes the comparisons below independent of how the column spells its field.
        const QString name = column->FieldName().toUpper();
        const QPixmap *image = nullptr;
        QString cell;
        bool drawn = false;
        // In a column with a title image, Tag is the TTitleImage index and decides which part of
        // the row the cell shows.
        if (column->TitleImage()) {
            const TCellImages &images = cellImages();
            switch (column->Tag()) {
            case tiPrinted:
                // STATUS is a set of bits: 1 printed, 2 exported, 4 invoice. A status of 5 shows
                // the ball in the printed and invoice columns and leaves exported blank.
                image = (row.status & 1) ? &images.greenSmall : nullptr;
                break;
            case tiExported:
                image = (row.status & 2) ? &images.greenSmall : nullptr;
                break;
            case tiInvoice:
                image = (row.status & 4) ? &images.greenSmall : nullptr;
                break;
            case tiAccepted: {
                const QPixmap *balls[] = {nullptr,       &images.red,  &images.yellow,
                                          &images.green, &images.blue, &images.magenta};
                // The answer is used directly as an index, so DeclAcceptedBall must stay within 0
                // to 5; 0 means no ball. A new state needs an entry in the array too.
                image = balls[DeclAcceptedBall(row.status, row.g07)];
                break;
            }
            case tiLock:
                image = row.block.isEmpty() ? nullptr : &images.lock;
                break;
            default:
                break;
            }
            // Set even when there is no image, so an unmarked cell stays blank instead of showing
            // the field's text.
            drawn = true;
        } else if (name == u"DAYSISSUED") {
            // Counted against today's date at each painting; a negative answer leaves the cell
            // empty.
            const int days = DeclDaysIssued(row.g07, row.status, row.g542, QDate::currentDate());
            if (days >= 0)
                cell = QString::number(days);
            // Overrides the row's red as well: 28 keeps the row's colour, 29 turns blue.
            if (days > 28)
                text = Qt::blue;
        } else if (name == u"TYP_DTC") {
            cell = DeclDtsFormText(row.typDtc);
        } else if (name == u"TYPE_KTS") {
            cell = DeclKdtMarkText(row.typeKts);
        } else if (name == u"G300") {
            QStringList parts{row.g300, row.g3012, row.street, row.house};
            // Empty parts go before joining, so no doubled commas appear: "A", "", "B", "5"
            // becomes "A,B,5".
            parts.removeAll(QString());
            cell = parts.join(u',');
        } else if (const TField *f = column->Field(); f && f->IsBlob()) {
            cell = index.data(Qt::EditRole).toString(); // the text, not "(memo)"
        } else {
            cell = index.data(Qt::DisplayRole).toString();
        }
        if (drawn) {
            if (image)
                painter->drawPixmap(
                    QRect(opt.rect.center() - QPoint(image->width() / 2, image->height() / 2), image->size()),
                    *image);
            return;
        }
        const bool fixedForm = name == u"DAYSISSUED" || name == u"TYP_DTC" || name == u"TYPE_KTS";
        // Centring wins over right alignment when a column has both bits, and the three computed
        // columns are centred whatever their form says.
        Qt::Alignment align = (form & cfCentred) || fixedForm ? Qt::AlignHCenter
                              : (form & cfRight)              ? Qt::AlignRight
                                                              : Qt::AlignLeft;
        painter->setFont(opt.font);
        painter->setPen(text);
        // The margin of 3 on each side matches the 6 taken from the width when the text is
        // shortened.
        painter->drawText(opt.rect.adjusted(3, 0, -3, 0), int(align | Qt::AlignVCenter),
                          opt.fontMetrics.elidedText(cell, Qt::ElideRight, opt.rect.width() - 6));
    }

private:
    struct TRowValues
    {
        QString nd, g07, block, typDtc, typeKts, g300, g3012, street, house;
        // 0 also stands for a missing or null STATUS, so such a row shows none of the bit marks.
        int status = 0;
        QDate g542;
    };
    static QString text(TDataSet *ds, const char *name)
    {
        const TField *f = ds->FindField(QLatin1String(name));
        // A field the dataset lacks reads as empty text, so the list's query may leave out
        // columns.
        return f ? f->AsString() : QString();
    }
    static TRowValues readRow(TDataSet *ds)
    {
        TRowValues r;
        r.nd = text(ds, "ND");
        r.g07 = text(ds, "G07");
        r.block = text(ds, "BLOCK");
        r.typDtc = text(ds, "TYP_DTC");
        r.typeKts = text(ds, "TYPE_KTS");
        r.g300 = text(ds, "G300");
        r.g3012 = text(ds, "G3012");
        r.street = text(ds, "G30STREET");
        r.house = text(ds, "G30HOUSE");
        if (const TField *f = ds->FindField(QStringLiteral("STATUS")); f && !f->IsNull())
            r.status = f->AsInteger();
        // Without a value the date stays an invalid QDate, and DeclDaysIssued has to cope with
        // that.
        if (const TField *f = ds->FindField(QStringLiteral("G542")); f && !f->IsNull())
            r.g542 = f->AsVariant().toDate();
        return r;
    }

    TDBGridEh *m_grid;
    std::function<int(const TColumnEh *)> m_form;
};

// --- the goods grid's cells ----------------------------------------------------------

class TGoodsCellDelegate : public QStyledItemDelegate
{
public:
    // The rate and the currency are kept as pointers, so a change in the list window shows at the
    // next painting without a new delegate. Both variables must outlive it.
    TGoodsCellDelegate(TDBGridEh *grid, const double *rate, const QString *currency)
        : QStyledItemDelegate(grid), m_grid(grid), m_rate(rate), m_currency(currency)
    {}

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        // The base call comes first because it fills in the text, font and alignment that the code
        // below replaces. Only the option is changed here; the standard delegate still does the
        // painting.
        QStyledItemDelegate::initStyleOption(option, index);
        TColumnEh *column = m_grid->Column(index.column());
        TDataSet *ds = m_grid->DataSet();
        if (!column || !ds || !ds->Active() || index.row() >= ds->RecordCount())
            return;
        QString nd, container;
        int g32 = 0;
        double g38 = 0, g45 = 0;
        // ND and G32 identify the goods row and are expected in the dataset; the other three may
        // be absent and then stay empty or 0.
        ds->ReadRecordAt(index.row() + 1, [&] {
            nd = ds->FieldByName(QStringLiteral("ND"))->AsString();
            g32 = ds->FieldByName(QStringLiteral("G32"))->AsInteger();
            if (const TField *f = ds->FindField(QStringLiteral("G3161")))
                container = f->AsString();
            if (const TField *f = ds->FindField(QStringLiteral("G38")))
                g38 = f->AsFloat();
            if (const TField *f = ds->FindField(QStringLiteral("G45")))
                g45 = f->AsFloat();
        });
        // The match is on ND together with the goods number G32, where the list grid passes 0 for
        // the number. Selected cells normally use the palette's HighlightedText, so the blue shows
        // on unselected ones.
        if (IndexOfFound(nd, g32, &DeclListBlueList(), false) >= 0)
            option->palette.setColor(QPalette::Text, Qt::blue);
        const QString name = column->FieldName().toUpper();
        if (name == u"G3161") {
            option->text = textBeforeSupplementMark(container);
        } else if (name == u"G38PRICE") {
            option->text.clear();
            // The price is G45 divided by G38; a zero in either leaves the cell blank and also
            // prevents a division by zero.
            if (g38 != 0 && g45 != 0) {
                // Currency "643" skips the rate and keeps 2 decimals: 1000 / 8 gives "125.00".
                // Another currency multiplies by the rate and keeps 4: at 0.0125 the same row
                // gives "1.5625". A rate of 0 leaves the cell blank.
                if (*m_currency == u"643")
                    option->text = QString::number(g45 / g38, 'f', 2);
                else if (*m_rate != 0)
                    option->text = QString::number(g45 / g38 * *m_rate, 'f', 4);
            }
            option->displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
        }
        if (name == u"G33") {
            option->font.setBold(true);
            option->displayAlignment = Qt::AlignCenter;
        }
    }

private:
    TDBGridEh *m_grid;
    const double *m_rate;
    const QString *m_currency;
};

} // namespace

QIcon ListTitleImage(int index)
{
    return titleImage(index);
}

QPixmap ListCheckImage(int state)
{
    return checkImage(state);
}

QStyledItemDelegate *NewListCellDelegate(TDBGridEh *grid, std::function<int(const TColumnEh *)> form)
{
    // The grid becomes the QObject parent and deletes the delegate; the caller still has to
    // install it on the view.
    return new TListCellDelegate(grid, std::move(form));
}

QStyledItemDelegate *NewGoodsCellDelegate(TDBGridEh *grid, const double *rate, const QString *currency)
{
    return new TGoodsCellDelegate(grid, rate, currency);
}
