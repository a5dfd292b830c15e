// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pymodules/pymodules_global.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QTextCursor>
#include <QtGui/QTextFormat>
#include <QtGui/QTextObjectInterface>
#include <QtWidgets/QTextEdit>

class QTextBlock;
class QTextFrame;
class QTextTable;
class QTextTableCell;

// The free-form editor's rich text: a QTextDocument seen as the list of items
// the document format speaks of (text items with their text style, tabs,
// tables, controls hosting a field panel, file labels), a style table of text
// and paragraph styles kept in the formats' own properties, and the editor
// that lays its controls' live panels over their places in the text.
// Main thread.

// Properties the editor keeps in the formats.
enum : int {
    rvpTextStyle = QTextFormat::UserProperty + 101, // char format: text style index
    rvpTag = QTextFormat::UserProperty + 102,       // char or table format: the item's tag
    rvpParaStyle = QTextFormat::UserProperty + 103, // block format: paragraph style index
    rvpControl = QTextFormat::UserProperty + 104,   // char format of a control: its key
    rvpCheckpoint = QTextFormat::UserProperty + 105 // char format: a checkpoint's name
};
inline constexpr int RVControlObjectType = QTextFormat::UserObject + 109;

// Protection bits of a text style.
enum : unsigned {
    rvprStyleProtect = 1,
    rvprParaStartProtect = 2,
    rvprModifyProtect = 4,
    rvprDeleteProtect = 8,
    rvprConcatProtect = 16
};

struct FREEDOC_EXPORT TRVTextStyle
{
    QString Name;
    QString Family = QStringLiteral("Liberation Sans"); // stands for Tahoma
    int Size = 10;
    bool Bold = false;
    bool Italic = false;
    QColor Color = Qt::black;
    QColor Back; // invalid: none
    bool Unicode = false;
    unsigned Protection = 0;
    int NextStyle = -1;
    // The same font and colours (names, next style and protection aside).
    bool SameFont(const TRVTextStyle &other, bool ignoreBoldItalic = false) const;
};

struct FREEDOC_EXPORT TRVParaStyle
{
    QString Name;
    Qt::Alignment Align = Qt::AlignLeft;
    int SpaceBefore = 0;
    int SpaceAfter = 0;
    int FirstIndent = 0;
    int LeftIndent = 0;
    int RightIndent = 0;
    int LineSpacing = 100;
    QColor Back;
    int NextPara = -1;
    int DefaultText = -1;
    bool Protected = false;
    bool NoWrap = false;
    bool ReadOnly = false;
    bool SameLayout(const TRVParaStyle &other) const;
};

// The style table of the editors.
class FREEDOC_EXPORT TRVStyle
{
public:
    QList<TRVTextStyle> TextStyles;
    QList<TRVParaStyle> ParaStyles;
    int DefUnicodeStyle = 5;

    // The window's seven text and eight paragraph styles.
    static TRVStyle FreeDoc();
    // The index of a style equal to `style` (its name aside), added when missing.
    int FindOrAddTextStyle(const TRVTextStyle &style);
    int FindOrAddParaStyle(const TRVParaStyle &style);
    // Style 0 with bold or italic set (found or added).
    int StyleWith(int base, bool bold, bool italic);
    // Paragraph style 0 with that alignment (found or added).
    int ParaWith(int base, Qt::Alignment align);
    QTextCharFormat CharFormat(int style) const;
    QTextBlockFormat BlockFormat(int para) const;
    int ValidText(int style) const { return style >= 0 && style < TextStyles.size() ? style : 0; }
    int ValidPara(int para) const { return para >= 0 && para < ParaStyles.size() ? para : 0; }
};

// The controls hosted by a document's control items, by key.
class FREEDOC_EXPORT TRVControls : public QObject
{
    Q_OBJECT

public:
    static TRVControls *Of(QTextDocument *document);
    int Add(QWidget *control);
    QWidget *Control(int key) const { return m_controls.value(key); }
    QList<int> Keys() const { return m_controls.keys(); }
    void Remove(int key) { m_controls.remove(key); }

private:
    using QObject::QObject;
    QHash<int, QPointer<QWidget>> m_controls;
    int m_next = 1;
};

enum class TRVItemKind { Text, Tab, Table, Control, Label };

// One item of an item list.
struct FREEDOC_EXPORT TRVItem
{
    TRVItemKind Kind = TRVItemKind::Text;
    QString Text;
    int Style = 0;
    int Para = 0;
    bool ParaStart = false;
    QString Tag;
    QTextTable *Table = nullptr;
    QWidget *Control = nullptr;
    int Start = 0; // document positions of the item
    int End = 0;
};

// The items of the document's root frame, or of a table cell, in order. An
// empty paragraph next to a table is the table's own line, not an item.
FREEDOC_EXPORT QList<TRVItem> RVItems(QTextDocument *document);
FREEDOC_EXPORT QList<TRVItem> RVItems(const QTextTableCell &cell);
// The control a paragraph hosts (a block's panel); null when it hosts none.
FREEDOC_EXPORT QWidget *RVBlockControl(QTextDocument *document, const QTextBlock &block);

// Inserts items at a place of the document, one after the other, each in
// constant time: the insertion point moves behind what was inserted.
class FREEDOC_EXPORT TRVInserter
{
public:
    // At a document position; an empty paragraph there is an item the
    // insertion goes before, or with `after` behind it.
    TRVInserter(QTextDocument *document, TRVStyle *style, int position, bool after = false);
    // Into an emptied table cell.
    TRVInserter(const QTextTableCell &cell, TRVStyle *style);

    void Text(const QString &text, int textStyle, int para, bool paraStart, const QString &tag = QString());
    void Tab(int textStyle, int para, bool paraStart);
    // A table on a line of its own; the insertion point is behind it.
    QTextTable *Table(int rows, int cols, const QTextTableFormat &format);
    void Control(QWidget *control, int para, const QString &tag);
    void Label(const QString &caption, int textStyle, int para, const QString &tag);
    // Removes an empty paragraph the insertion made and did not use.
    void Finish();

    int Count() const { return m_count; }
    bool Empty() const { return m_count == 0; }
    bool ParaOpen() const { return !m_fresh && !m_afterLine; }
    QTextCursor &Cursor() { return m_cursor; }
    TRVStyle *Style() const { return m_style; }

private:
    void beginItem(int para, bool paraStart);

    QTextCursor m_cursor;
    TRVStyle *m_style;
    bool m_fresh = false;     // the current paragraph is empty and holds no item yet
    bool m_afterLine = false; // the item before stands on a line of its own
    bool m_madeFresh = false; // the insertion made the empty paragraph
    int m_count = 0;
};

// Tables: the window's table factory and the cell helpers.
FREEDOC_EXPORT QTextTableFormat RVTableFormat(const QString &tag = QString());
// A table of rows + headRows + footRows rows and cols columns at the insertion
// point; head and foot rows silver.
FREEDOC_EXPORT QTextTable *CreateTableItem(TRVInserter &at, int rows, int cols, int footRows, int headRows,
                                           const QString &tag = QString());
FREEDOC_EXPORT QString RVTableTag(QTextTable *table);
FREEDOC_EXPORT void RVSetTableTag(QTextTable *table, const QString &tag);
FREEDOC_EXPORT bool RVCellColored(const QTextTableCell &cell);
FREEDOC_EXPORT void RVSetCellColor(QTextTable *table, const QTextTableCell &cell, const QColor &color);
// Empties a cell to one empty paragraph; answers the cell again.
FREEDOC_EXPORT void RVClearCell(QTextTable *table, int row, int column);
// A cell's vertical alignment: Qt::AlignTop, AlignVCenter, AlignBottom, or 0 (the table's default).
FREEDOC_EXPORT Qt::Alignment RVCellVAlign(const QTextTableCell &cell);
FREEDOC_EXPORT void RVSetCellVAlign(const QTextTableCell &cell, Qt::Alignment align);

// The object of a control item: the hosted panel lives as a child of the
// editor's viewport laid over the object's place; its width follows the
// editor's.
class FREEDOC_EXPORT TRVControlItemInfoNv : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    static constexpr int Spacing = 0;
    explicit TRVControlItemInfoNv(class TRichViewEdit *editor);
    QSizeF intrinsicSize(QTextDocument *document, int position, const QTextFormat &format) override;
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *document, int position,
                    const QTextFormat &format) override;
    // No drop caret at the item: the fields draw their own.
    static bool CanDrawDropCaret() { return false; }

private:
    class TRichViewEdit *m_editor;
};

// The rich-text editor: a QTextEdit with its style table and live controls.
class FREEDOC_EXPORT TRichViewEdit : public QTextEdit
{
    Q_OBJECT

public:
    explicit TRichViewEdit(QWidget *parent = nullptr);

    TRVStyle *Style() { return &m_style; }
    void SetStyle(const TRVStyle &style) { m_style = style; }
    int LeftMargin() const { return 5; }
    int RightMargin() const { return 5; }
    // The width a hosted panel gets.
    int ControlWidth() const;
    // Moves every hosted control over its place.
    void PlaceControls();
    // The editor's items (a linear walk).
    QList<TRVItem> Items() { return RVItems(document()); }
    int ItemCount() { return static_cast<int>(Items().size()); }
    // Clears everything, controls included.
    void ClearAll();
    void Format();
    // The keyboard focus enters a control item from a direction (0 from
    // before, 1 from after, 2 from above, 3 from below) at screen x.
    bool EnterControl(QWidget *panel, int direction, int screenX);

    std::function<void()> OnFormatted;
    // The clipboard's and the drops' content: what the editor copies and how
    // it takes data in (true: taken).
    std::function<QMimeData *(const QTextCursor &)> OnCreateMimeData;
    std::function<bool(const QMimeData *)> OnInsertFromMimeData;

protected:
    QMimeData *createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // The control whose paragraph holds the caret; the caret then moves to the text beside it.
    QWidget *controlAtCaret() const;
    void keepCaretInText();

    TRVStyle m_style;
    TRVControlItemInfoNv *m_controlItem;
    bool m_inKey = false;
    QPointer<QWidget> m_reached; // the control a key moved the caret onto
};
