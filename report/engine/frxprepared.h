// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "report/printing_global.h"
#include "report/engine/frxobjects.h"

#include <QtCore/QByteArray>
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <vector>

class QIODevice;

// One object of a prepared page, placed in page coordinates (millimetres).
struct PRINTING_EXPORT TfrxPreparedObject
{
    enum Kind : quint8 { Memo, Line, Shape, Picture, Barcode, Rich };
    Kind kind = Memo;
    QString name;
    QRectF rect;
    // A data object carries the document's values; printing on a pre-printed
    // form prints only these.
    bool isData = false;
    bool sysMemo = false;
    TfrxFont font;
    TfrxFrame frame;
    QColor fill = Qt::transparent;
    // Memo: the text and its lines as laid out for the box.
    QString text;
    QStringList lines;
    quint8 hAlign = haLeft;
    quint8 vAlign = vaTop;
    double gapX = 0;
    double gapY = 0;
    double lineHeight = 0;
    // Line: the other diagonal; Shape: TfrxShapeKind.
    bool diagonal = false;
    quint8 shape = skRectangle;
    // Picture bytes, rich text HTML, or the QR modules (one byte per module, row by row).
    QByteArray data;
    int modules = 0;
};

struct PRINTING_EXPORT TfrxPreparedPage
{
    double width = 210;
    double height = 297;
    TfrxOrientation orientation = poPortrait;
    std::vector<TfrxPreparedObject> objects;
};

// The prepared pages of a report: what preview, printing and export draw.
class PRINTING_EXPORT TfrxPreparedPages
{
public:
    int Count() const { return static_cast<int>(m_pages.size()); }
    bool IsEmpty() const { return m_pages.empty(); }
    const TfrxPreparedPage &Page(int index) const; // raises for an index outside the list
    TfrxPreparedPage &Page(int index);
    TfrxPreparedPage &AddPage(double width, double height, TfrxOrientation orientation);
    void Clear() { m_pages.clear(); }
    // Appends copies of all pages of `other`.
    void Append(const TfrxPreparedPages &other);
    // Moves all pages of `other` to the end (`other` is left empty).
    void Append(TfrxPreparedPages &&other);
    void ReplacePage(int index, const TfrxPreparedPage &page);
    // Replaces `macro` (ignoring case) in every memo text of every page.
    void ReplaceText(const QString &macro, const QString &value);
    const std::vector<TfrxPreparedPage> &Pages() const { return m_pages; }

    // The pages in a versioned binary form (the page cache); Load raises EZRNError for another form.
    void SaveToStream(QIODevice *device) const;
    void LoadFromStream(QIODevice *device);
    void SaveToFile(const QString &fileName) const;
    void LoadFromFile(const QString &fileName);

private:
    std::vector<TfrxPreparedPage> m_pages;
};
