// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/engine/frxrender.h"

#include "platform/delayload/delayload.h"
#include "platform/error/zrnerror.h"
#include "report/engine/frxprepared.h"
#include "report/engine/frxprinter.h"

#include <QtCore/QFileInfo>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPageLayout>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPdfWriter>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>

#include <qrencode.h>

#include <cmath>

namespace {

// Text is measured at this resolution whatever the output device.
constexpr double frxrMeasureDpi = 720;

// A one-pixel image serves only to carry the resolution: 720 / 0.0254 rounds to 28346 dots per
// metre, so a 10 point font measures 100 pixels. It is static because callers keep using the
// pointer.
QPaintDevice *frxrMeasureDevice()
{
    static QImage device = [] {
        QImage img(1, 1, QImage::Format_ARGB32);
        const int dpm = int(std::lround(frxrMeasureDpi / 0.0254));
        img.setDotsPerMeterX(dpm);
        img.setDotsPerMeterY(dpm);
        return img;
    }();
    return &device;
}

// One measuring pixel is about 0.0353 mm.
constexpr double frxrMmPerMeasurePx = 25.4 / frxrMeasureDpi;

// libqrencode (with the threads library it brings) is opened at the first QR
// code drawn: the program's start does not load it.
#define FRXR_QRENCODE_FUNCS(X)                                                                               \
    X(QRcode_encodeData)                                                                                     \
    X(QRcode_free)

// The members are generated from the function list above, and so is the resolver, so a further
// library function is added in the list alone.
struct TFrxrQrEncodeApi
{
    FRXR_QRENCODE_FUNCS(ZRN_DELAYLOAD_MEMBER)
};

ZRN_DELAYLOAD_RESOLVER(frxrResolveQrEncode, TFrxrQrEncodeApi, FRXR_QRENCODE_FUNCS)

const TFrxrQrEncodeApi &frxrQrEncode()
{
    static const TDelayLoadLibrary<TFrxrQrEncodeApi> library("libqrencode.so.4", 0, frxrResolveQrEncode);
    return library.Require();
}

// Fills in what is known only while drawing. Text without a bracket returns at once, which spares
// most plain lines the two searches.
QString frxrSubstituteMacros(QString text, const TfrxRenderOptions &o)
{
    if (!text.contains(QLatin1Char('[')))
        return text;
    text.replace(QLatin1String("[COPYNAME#]"), QString::number(o.copyNo), Qt::CaseInsensitive);
    // With a total of 0 the macro stays in the text as written; the print and PDF loops set the
    // total beforehand.
    if (o.totalPages > 0)
        text.replace(QLatin1String("[TOTALPAGES#]"), QString::number(o.totalPages), Qt::CaseInsensitive);
    return text;
}

} // namespace

QString MapFrxFontFamily(const QString &family)
{
    // The keys must be lower case, because the lookup trims and lowers the asked name. A family
    // not listed comes back exactly as given, so it still reaches QFont under its own name.
    static const QHash<QString, QString> map{
        {QStringLiteral("arial"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("arial cyr"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("helvetica"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("ms sans serif"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("microsoft sans serif"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("tahoma"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("verdana"), QStringLiteral("Liberation Sans")},
        {QStringLiteral("arial narrow"), QStringLiteral("Liberation Sans Narrow")},
        {QStringLiteral("times new roman"), QStringLiteral("Liberation Serif")},
        {QStringLiteral("times new roman cyr"), QStringLiteral("Liberation Serif")},
        {QStringLiteral("times"), QStringLiteral("Liberation Serif")},
        {QStringLiteral("courier new"), QStringLiteral("Liberation Mono")},
        {QStringLiteral("courier new cyr"), QStringLiteral("Liberation Mono")},
        {QStringLiteral("courier"), QStringLiteral("Liberation Mono")},
        {QStringLiteral("lucida console"), QStringLiteral("Liberation Mono")},
    };
    return map.value(family.trimmed().toLower(), family);
}

QFont MakeFrxFont(const TfrxFont &font, double pointScale)
{
    QFont f(MapFrxFontFamily(font.name));
    // QFont needs a point size above zero, so a size of 0 in a template becomes 0.1. The scale
    // lets a page be drawn larger or smaller than the device's own resolution.
    f.setPointSizeF(std::max(0.1, font.size * pointScale));
    f.setBold(font.bold);
    f.setItalic(font.italic);
    f.setUnderline(font.underline);
    // Unhinted outlines keep the widths of the measuring device on every output.
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::PreferOutline);
    return f;
}

QStringList LayoutFrxText(const QString &text, const TfrxFont &font, double widthMm, bool wordWrap,
                          double *lineHeightMm)
{
    // The font is unscaled here: breaks depend on the measuring device alone, so preview, paper
    // and PDF share the same lines.
    const QFont f = MakeFrxFont(font);
    QPaintDevice *device = frxrMeasureDevice();
    const QFontMetricsF fm(f, device);
    *lineHeightMm = fm.lineSpacing() * frxrMmPerMeasurePx;
    QStringList lines;
    // Empty text yields no lines, yet the line height is already set for the caller.
    if (text.isEmpty())
        return lines;
    // A width of 50 mm becomes about 1417 pixels; the lower bound of 1 keeps a zero or negative
    // width usable for the line layout.
    const double widthPx = std::max(1.0, widthMm / frxrMmPerMeasurePx);
    QString normalized = text;
    // The pair must go first: were single carriage returns replaced before it, each "\r\n" would
    // turn into two breaks.
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // a carriage return alone ends a line as well (the box 47 lines of the registers)
    normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList paragraphs = normalized.split(QLatin1Char('\n'));
    for (const QString &par : paragraphs) {
        // An empty paragraph stays as an empty line, and one that fits is kept whole with its
        // trailing spaces.
        if (!wordWrap || par.isEmpty() || fm.horizontalAdvance(par) <= widthPx) {
            lines << par;
            continue;
        }
        QTextLayout layout(par, f, device);
        QTextOption option;
        // Breaks fall between words where possible; a word wider than the line is cut inside, so
        // no text is lost.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            // The width must be set before the line's start and length are read, since it decides
            // how much text the line takes.
            line.setLineWidth(widthPx);
            QString part = par.mid(line.textStart(), line.textLength());
            // Spaces left at a break would count in the line's width and shift right-aligned or
            // centred text.
            while (part.endsWith(QLatin1Char(' ')))
                part.chop(1);
            lines << part;
        }
        layout.endLayout();
    }
    // A final line break adds no empty line of its own.
    if (lines.size() > 1 && lines.last().isEmpty() && normalized.endsWith(QLatin1Char('\n')))
        lines.removeLast();
    // So "a\n" gives one line and "a\n\n" gives two.
    return lines;
}

QPageLayout FrxPageLayout(const TfrxPreparedPage &page)
{
    // The paper size is stated upright and turned by the orientation: a page of 297 x 210 mm
    // becomes 210 x 297 landscape. A square page counts as portrait.
    const bool landscape = page.width > page.height;
    const QSizeF size = landscape ? QSizeF(page.height, page.width) : QSizeF(page.width, page.height);
    return QPageLayout(QPageSize(size, QPageSize::Millimeter),
                       landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                       QPageLayout::Millimeter);
}

// Returns modules * modules bytes, row after row, 1 for a dark module and 0 for a light one. Empty
// text gives an empty array and 0 modules, which RenderFrxPage skips.
QByteArray EncodeFrxQRCode(const QString &text, int *modules)
{
    *modules = 0;
    if (text.isEmpty())
        return QByteArray();
    const QByteArray utf8 = text.toUtf8();
    const TFrxrQrEncodeApi &qr = frxrQrEncode();
    // Version 0 lets the library pick the symbol size that fits the bytes. It returns null when
    // the text is too long for a QR code, among other failures.
    QRcode *code = qr.QRcode_encodeData(
        int(utf8.size()), reinterpret_cast<const unsigned char *>(utf8.constData()), 0, QR_ECLEVEL_M);
    if (!code)
        throw EZRNError(QStringLiteral("Не удалось построить QR-код для текста длиной %1").arg(text.size()));
    QByteArray out(qsizetype(code->width) * code->width, '\0');
    // Only the lowest bit of a libqrencode byte tells dark from light; the other bits describe the
    // module's role and must be masked off.
    for (int i = 0; i < code->width * code->width; ++i)
        out[i] = char(code->data[i] & 1);
    *modules = code->width;
    // The symbol belongs to libqrencode and is released by its own function, after the modules are
    // copied.
    qr.QRcode_free(code);
    return out;
}

// Draws the objects in list order, so later ones cover earlier ones. It opens no page and sets no
// page size; that is up to the caller, and the painter's state is restored at the end.
void RenderFrxPage(QPainter &painter, const TfrxPreparedPage &page, double pxPerMm,
                   const TfrxRenderOptions &options)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const double devDpi = painter.device() ? painter.device()->logicalDpiY() : 96;
    // Qt turns points into pixels by the device's resolution, so fonts need the ratio of the
    // wanted scale to it: 600 dpi output at 600 / 25.4 pixels per mm gives 1, while a 96 dpi
    // screen at twice its size gives 2.
    const double fontScale = pxPerMm * 25.4 / devDpi;
    // The offsets count only with printBlank, the mode that also leaves out every object not
    // marked as data.
    const double dx = options.printBlank ? options.offsetXmm : 0;
    const double dy = options.printBlank ? options.offsetYmm : 0;
    auto toDevice = [&](const QRectF &mm) {
        return QRectF((mm.left() + dx) * pxPerMm, (mm.top() + dy) * pxPerMm, mm.width() * pxPerMm,
                      mm.height() * pxPerMm);
    };
    auto penOf = [&](const TfrxFrame &frame) {
        QPen pen(frame.color);
        // Frame widths are in points: a width of 1 is 25.4 / 72, about 0.35 mm. The square cap
        // extends each end by half the width, which closes the corners of frames drawn as separate
        // lines.
        pen.setWidthF(std::max(0.1, frame.width) * 25.4 / 72 * pxPerMm);
        pen.setCapStyle(Qt::SquareCap);
        return pen;
    };
    for (const TfrxPreparedObject &o : page.objects) {
        if (options.printBlank && !o.isData)
            continue;
        const QRectF r = toDevice(o.rect);
        // A shape is filled by its own brush below, since filling the rectangle would colour the
        // area outside an ellipse or rounded corners.
        if (o.fill.alpha() != 0 && o.kind != TfrxPreparedObject::Shape && o.kind != TfrxPreparedObject::Line)
            painter.fillRect(r, o.fill);
        switch (o.kind) {
        case TfrxPreparedObject::Memo: {
            const QFont font = MakeFrxFont(o.font, fontScale);
            painter.setFont(font);
            painter.setPen(o.font.color);
            const QFontMetricsF fm(font, painter.device());
            const double lh = o.lineHeight * pxPerMm;
            const double gx = o.gapX * pxPerMm, gy = o.gapY * pxPerMm;
            const double textHeight = o.lines.size() * lh;
            // Y is the top of the first line. Centred text ignores the vertical gap: three lines
            // of 4 mm in a box 20 mm high start 4 mm down. Text higher than its box runs over the
            // edges; nothing is clipped here.
            double y = r.top() + gy;
            if (o.vAlign == vaBottom)
                y = r.bottom() - gy - textHeight;
            else if (o.vAlign == vaCenter)
                y = r.top() + (r.height() - textHeight) / 2;
            for (const QString &raw : o.lines) {
                // Macros are replaced before measuring, so that alignment uses the final text. The
                // line is not broken again, even if the number makes it longer.
                const QString line = frxrSubstituteMacros(raw, options);
                const double w = fm.horizontalAdvance(line);
                double x = r.left() + gx;
                if (o.hAlign == haRight)
                    x = r.right() - gx - w;
                else if (o.hAlign == haCenter)
                    x = r.left() + (r.width() - w) / 2;
                // The point given to drawText lies on the baseline, so the ascent is added to the
                // top of the line.
                painter.drawText(QPointF(x, y + fm.ascent()), line);
                y += lh;
            }
            break;
        }
        // The line is a diagonal of its rectangle; with zero height or width it becomes a plain
        // horizontal or vertical line.
        case TfrxPreparedObject::Line: {
            painter.setPen(penOf(o.frame));
            if (o.diagonal)
                painter.drawLine(QLineF(r.bottomLeft(), r.topRight()));
            else
                painter.drawLine(QLineF(r.topLeft(), r.bottomRight()));
            break;
        }
        case TfrxPreparedObject::Shape: {
            painter.setPen(penOf(o.frame));
            painter.setBrush(o.fill.alpha() != 0 ? QBrush(o.fill) : QBrush(Qt::NoBrush));
            if (o.shape == skEllipse)
                painter.drawEllipse(r);
            else if (o.shape == skRoundRectangle)
                painter.drawRoundedRect(r, 2 * pxPerMm, 2 * pxPerMm);
            else
                painter.drawRect(r);
            painter.setBrush(Qt::NoBrush);
            break;
        }
        case TfrxPreparedObject::Picture: {
            QImage img = QImage::fromData(o.data);
            // An unreadable picture only leaves the switch, so its frame is still drawn.
            if (img.isNull())
                break;
            QSizeF size = img.size();
            // The picture keeps its proportions and is centred: 400 x 200 in a box of 100 x 100
            // becomes 100 x 50, placed 25 down.
            size.scale(r.size(), Qt::KeepAspectRatio);
            const QRectF target(r.left() + (r.width() - size.width()) / 2,
                                r.top() + (r.height() - size.height()) / 2, size.width(), size.height());
            painter.drawImage(target, img);
            break;
        }
        case TfrxPreparedObject::Barcode: {
            if (o.modules <= 0)
                break;
            // The code stays square and centred: 25 modules in a box 50 wide and 60 high give a
            // side of 50, modules of 2 and a top margin of 5.
            const double side = std::min(r.width(), r.height());
            const double m = side / o.modules;
            const double x0 = r.left() + (r.width() - side) / 2, y0 = r.top() + (r.height() - side) / 2;
            QPainterPath path;
            for (int row = 0; row < o.modules; ++row)
                for (int col = 0; col < o.modules; ++col)
                    if (o.data[row * o.modules + col])
                        path.addRect(QRectF(x0 + col * m, y0 + row * m, m, m));
            // Smoothing would leave pale seams between neighbouring modules at fractional
            // positions, so it is off for this path and on again for the objects that follow.
            painter.setRenderHint(QPainter::Antialiasing, false);
            painter.fillPath(path, Qt::black);
            painter.setRenderHint(QPainter::Antialiasing, true);
            break;
        }
        case TfrxPreparedObject::Rich: {
            QTextDocument doc;
            // The document must measure for the device it is drawn on, because the font scale was
            // worked out from that device's resolution.
            doc.documentLayout()->setPaintDevice(painter.device());
            doc.setDefaultFont(MakeFrxFont(o.font, fontScale));
            doc.setHtml(frxrSubstituteMacros(QString::fromUtf8(o.data), options));
            doc.setTextWidth(r.width());
            painter.save();
            // The document draws from its own origin, hence the shift; the rectangle given to
            // drawContents cuts off what exceeds the object.
            painter.translate(r.topLeft());
            doc.drawContents(&painter, QRectF(0, 0, r.width(), r.height()));
            painter.restore();
            break;
        }
        }
        // Side lines come last, on top of the content. The value is a set of bits, so a single
        // side can be drawn; lines and shapes have already used the frame as their pen.
        if (o.frame.lines && o.kind != TfrxPreparedObject::Line && o.kind != TfrxPreparedObject::Shape) {
            painter.setPen(penOf(o.frame));
            if (o.frame.lines & ftLeft)
                painter.drawLine(QLineF(r.topLeft(), r.bottomLeft()));
            if (o.frame.lines & ftRight)
                painter.drawLine(QLineF(r.topRight(), r.bottomRight()));
            if (o.frame.lines & ftTop)
                painter.drawLine(QLineF(r.topLeft(), r.topRight()));
            if (o.frame.lines & ftBottom)
                painter.drawLine(QLineF(r.bottomLeft(), r.bottomRight()));
        }
    }
    painter.restore();
}

QImage RenderFrxPageImage(const TfrxPreparedPage &page, double dpi, const TfrxRenderOptions &options)
{
    const double pxPerMm = dpi / 25.4;
    // Sizes round up so that no edge is lost: 210 x 297 mm at 96 dpi gives 794 x 1123 pixels.
    QImage img(QSize(int(std::ceil(page.width * pxPerMm)), int(std::ceil(page.height * pxPerMm))),
               QImage::Format_ARGB32_Premultiplied);
    // The resolution is stored in the image before painting, because RenderFrxPage reads it back
    // to scale the fonts.
    const int dpm = int(std::lround(dpi / 0.0254));
    img.setDotsPerMeterX(dpm);
    img.setDotsPerMeterY(dpm);
    // A new QImage holds undefined pixels, and objects without a fill let the background show.
    img.fill(Qt::white);
    QPainter p(&img);
    RenderFrxPage(p, page, pxPerMm, options);
    p.end();
    return img;
}

void ExportFrxPageToPng(const TfrxPreparedPage &page, const QString &fileName, double dpi,
                        const TfrxRenderOptions &options)
{
    if (!RenderFrxPageImage(page, dpi, options).save(fileName, "PNG"))
        throw EZRNError(QStringLiteral("Не удалось записать файл %1").arg(fileName));
}

void ExportFrxToPdf(const TfrxPreparedPages &pages, const QString &fileName, const QString &title, int copies,
                    const TfrxRenderOptions &options)
{
    if (pages.IsEmpty())
        throw EZRNError(QStringLiteral("Отчет не содержит страниц для выгрузки в %1").arg(fileName));
    constexpr int resolution = 600;
    {
        // The inner block ends the writer, and with it the output to the file, before the size is
        // checked below.
        QPdfWriter writer(fileName);
        writer.setResolution(resolution);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("decldesk"));
        writer.setPageLayout(FrxPageLayout(pages.Page(0)));
        QPainter painter;
        if (!painter.begin(&writer))
            throw EZRNError(QStringLiteral("Не удалось записать файл %1").arg(fileName));
        TfrxRenderOptions o = options;
        if (o.totalPages == 0)
            o.totalPages = pages.Count();
        bool first = true;
        // The copies follow one another in one file, each with its number: 3 copies of 2 pages
        // make 6 pages, and the total still reads 2.
        for (int copy = 1; copy <= std::max(1, copies); ++copy) {
            o.copyNo = copy;
            for (const TfrxPreparedPage &page : pages.Pages()) {
                // Beginning the painter has opened the first page, so only later ones ask for a
                // new page, with the layout set before it.
                if (!first) {
                    writer.setPageLayout(FrxPageLayout(page));
                    writer.newPage();
                }
                first = false;
                RenderFrxPage(painter, page, resolution / 25.4, o);
            }
        }
        painter.end();
    }
    // A file that is missing or empty after writing is reported as a failed export, though the
    // painter had started without error.
    const QFileInfo info(fileName);
    if (!info.exists() || info.size() == 0)
        throw EZRNError(QStringLiteral("Не удалось записать файл %1").arg(fileName));
}

bool PrintFrxPagesWithDialog(const TfrxPreparedPages &pages, QWidget *parent, const TfrxRenderOptions &render,
                             const std::function<void()> &beforePrint)
{
    // The first call loads the printer library, so an EZRNError about loading comes before the
    // dialog is shown.
    return FrxPrinterLibrary().printWithDialog(pages, parent, render, beforePrint);
}
