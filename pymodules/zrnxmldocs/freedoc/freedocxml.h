// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pymodules/pymodules_global.h"
#include "pymodules/zrnxmldocs/freedoc/rvitems.h"

#include <QtCore/QDate>
#include <QtCore/QString>
#include <QtXml/QDomDocument>

class TNvPanel;

// The FreeDoc XML of a free-form document and the two conversions between it
// and the editor's items: the writer of a range of items below an element,
// the reader of a range of an element's children into items at an insertion
// point, and the merge of the controller's own version of the document.
// The text is UTF-8 with CR LF and one tab a level; texts escape & < > and the
// double quote as entities, CR, LF and tab as character references.

// What the conversions need of the window.
class FREEDOC_EXPORT TFreeDocHost
{
public:
    virtual ~TFreeDocHost() = default;
    virtual int FormatVersion() const = 0;
    virtual int &TableCounter() = 0;
    virtual int &LabelCounter() = 0;
    virtual TRVStyle *Style() = 0;
    // The head block inserted at the insertion point; its panel.
    virtual TNvPanel *BuildHeadBlockAt(TRVInserter &at) = 0;
    // The sign block (no rows) appended as the last item; its panel.
    virtual TNvPanel *BuildSignBlock(int rowCount) = 0;
    // A sign row bound to no node.
    virtual TNvPanel *AddSignRow(TNvPanel *signBlock) = 0;
    // Brings the document's table structure up to date within a long edit
    // (before nested tables are walked).
    virtual void SettleDocument() {}
};

enum TFreeDocMode { fdmHead = 0, fdmBody = 1, fdmSign = 2 };

// Writes items first..last of `items` below `node` (nothing when either is
// negative; `last` cut to the list).
FREEDOC_EXPORT void FreeDocWriteItems(TFreeDocHost &host, int mode, bool inCell, const QList<TRVItem> &items,
                                      QDomElement node, int first, int last, bool full);
// Reads the children first..last of `node` into items at the inserter; the
// answer: head and sign modes whether a head or sign element was read, body
// mode true only when an element without children gave one empty paragraph.
// A "cols", "morerows" or "morecols" that is not a number raises EZRNError.
FREEDOC_EXPORT bool FreeDocReadNodes(TFreeDocHost &host, int mode, bool inCell, bool withLabels, int first,
                                     int last, int &insertAt, const QDomNode &node, TRVInserter &at);
// The built document with the controller's root attributes, DocumentID, head
// order and sign values, as text; what was produced when anything fails.
FREEDOC_EXPORT void MergeControllerXml(QDomDocument &built, const QDomDocument &controllerDoc, QString *text);

// The document as FreeDoc text.
FREEDOC_EXPORT QString FreeDocText(const QDomDocument &document);
// Parses a text; false with the parser's message (line and column) when it is not XML.
FREEDOC_EXPORT bool FreeDocParse(const QString &text, QDomDocument *document, QString *error);
// A new document with its declaration and the root FreeDoc.
FREEDOC_EXPORT QDomDocument NewFreeDocDocument();

FREEDOC_EXPORT QString CleanControlChars(const QString &text);
FREEDOC_EXPORT QString FlattenLineBreaks(const QString &text);
// "yyyy-mm-dd", "dd.mm.yy", "dd.mm.yyyy", the system's short date; invalid for none.
FREEDOC_EXPORT QDate ParseFreeDocDate(const QString &text);
FREEDOC_EXPORT QString NewDocumentID(bool empty = false);
FREEDOC_EXPORT QString FileLabelCaption(const QString &comment);
// Raises EZRNError naming the first "cols", "morerows" or "morecols" below
// the element that is not a number.
FREEDOC_EXPORT void FreeDocCheckNumbers(const QDomElement &element);
// The first child element of that name.
FREEDOC_EXPORT QDomElement FreeDocChild(const QDomNode &node, const QString &name);

// Nested tables and table copies.
// Merges the nested tables of the table's cells into its grid; count above 0:
// that many nested tables holding nothing beside them (after reading XML);
// column and row inside the table: that one cell only.
FREEDOC_EXPORT bool FlattenNestedTables(QTextTable *table, int count, int column = -1, int row = -1);
// The nested tables of the cells as text: separator 9 or 12 a tab, 32 a
// space, else that character; lineMode 0, 1, 2 as "ФД.WinWord_ПереносСтрок".
FREEDOC_EXPORT bool NestedTablesToText(QTextTable *table, TRVStyle *style, int separator, int column, int row,
                                       int lineMode);
// The top-level table at item `index` as text in its place.
FREEDOC_EXPORT void TableToTextInPlace(QTextDocument *document, TRVStyle *style, int index);
// A copy of the table at the insertion point (tag kept).
FREEDOC_EXPORT QTextTable *CopyTable(QTextTable *table, TRVInserter &at);
