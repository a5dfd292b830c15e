// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "services/python/pybridge.h"

#include <QtCore/QEvent>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRect>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <memory>

class QAbstractItemDelegate;
class QAction;
class QMenu;
class QPainter;
class TColumnEh;
class TDBGridEh;
class TDataSet;
class TField;

// " (загружено)" for a loaded document ("X"), " (привязан)" for any other
// linked one, " (не привязан)" without a document id.
DECLARATION_EXPORT QString LinkStateCaption(const QString &docId, const QString &docIdType);

// Alternative documents the scripts offer for the rows of a table, by the
// text of the row's key field.
class DECLARATION_EXPORT TLinkResults
{
public:
    virtual ~TLinkResults() = default;
    virtual int ResultCount(const QString &key) = 0;
    // True when a document was linked to the row.
    virtual bool LinkDocument(const QString &key) = 0;
};

// The script's results object (get_link_result_count, linkdocument).
DECLARATION_EXPORT std::shared_ptr<TLinkResults> PyLinkResults(const TPyObject &results);

// The document selection of a link kind: writes the chosen document's keys
// into the dataset's current row. Answers whether a selection exists for
// (kind, field); installed with the scripts' host functions (their
// dictionary dispatchers).
using TLinkDocumentSelection = std::function<bool(const QString &kind, const QString &fieldName,
                                                  const QString &text, int option, TDataSet *dataset)>;
// Replaces the selection; returns the previous one. Without one, linking says the scripts are missing.
DECLARATION_EXPORT TLinkDocumentSelection SetLinkDocumentSelection(TLinkDocumentSelection selection);
DECLARATION_EXPORT bool RunLinkDocumentSelection(const QString &kind, const QString &fieldName,
                                                 const QString &text, int option, TDataSet *dataset);

// A document of the declarant directory chosen for a link: a row of the
// directory KL54's shape (with a Boolean FREEDOC when asked) that the
// selection "KL54" keyed by `idField` filled; null when the choice gave no
// identifier. Raises the selection's errors.
DECLARATION_EXPORT std::unique_ptr<class TClientDataSet> SelectKL54LinkRow(const QString &idField,
                                                                           bool freeDocFlag);

// The main window's request to show a linked document (window message 1026).
class DECLARATION_EXPORT TLinkedDocumentEvent : public QEvent
{
public:
    static constexpr int Message = 0x402;
    static QEvent::Type EventType() { return static_cast<QEvent::Type>(QEvent::User + Message); }
    explicit TLinkedDocumentEvent(const QString &docId) : QEvent(EventType()), DocId(docId) {}
    QString DocId;
};
// Posts the request to the main window; false when there is none.
DECLARATION_EXPORT bool PostLinkedDocument(const QString &docId);
// Without a main window: the document shown at once (a script's error shown).
DECLARATION_EXPORT void ShowLinkedDocumentHere(const QString &docId);

// The link of a table's rows to electronic documents, shown in one grid: a
// narrow column "Ссылка" (created here or handed over) with an icon and a
// word per row, a popup menu with the link commands, and the grid's mouse,
// key and drawing hooks. The dataset and grid are borrowed; the grid must
// outlive the link, which gives the grid its handlers back when destroyed.
// Main thread.
class DECLARATION_EXPORT TLinkObj : public QObject
{
    Q_OBJECT

public:
    TLinkObj(const QString &kindName, const QString &selectionText, int selectionOption, TDataSet *dataset,
             TDBGridEh *grid, bool direction, TColumnEh *givenColumn, int columnIndex,
             const QString &resultKeyFieldName, const QString &suffix);
    ~TLinkObj() override;

    // --- virtual operations, in this order ---
    virtual void OpenArchive(const QString &docId);
    virtual void EditDocument(const QString &docId);

    // The results object (null clears it); the grid is repainted.
    void SetValue(std::shared_ptr<TLinkResults> results);
    // The handler of "Свойства"; the item is enabled only with one.
    void SetOnClick(std::function<void()> handler);

    std::function<void()> OnLinked;
    bool CanEdit = true;
    bool NoNavigate = false;

    TColumnEh *LinkColumn() const { return m_linkColumn; }
    QMenu *Menu() const { return m_menu; }
    QAction *ChooseItem() const { return m_choose; }
    QAction *LinkItem() const { return m_link; }
    QAction *UnlinkItem() const { return m_unlink; }
    QAction *ArchiveItem() const { return m_archiveItem; }
    QAction *EditItem() const { return m_edit; }
    QAction *PropertiesItem() const { return m_properties; }
    TField *DocIdField() const { return m_docId; }
    TField *DocTypeField() const { return m_docType; }

    bool IsLinked() const;
    bool IsLinkColumnCurrent() const;
    // Alternatives for the current row; 0 without results or key field.
    int ResultCount() const;
    void UpdateMenu();
    void Link();
    void Unlink();
    void ChooseFromResults();
    void OpenCurrentArchive();
    void EditCurrentDocument();

    // What the link cell of the current record shows.
    enum TLinkIcon { liNone = -1, liBlue, liYellow, liAttachment };
    struct TLinkCellLook
    {
        TLinkIcon Icon = liNone;
        QString Word;
        bool Red = false;
        bool Invite = false; // underlined blue: "Привязать" or the alternatives
    };
    TLinkCellLook CellLook() const;
    // Draws the link cell of the current record.
    void DrawLinkCell(QPainter &painter, const QRect &rect, bool selected) const;
    // The shift of centred content: (cell width − content width) div 2, toward zero.
    static int ContentShift(int cellWidth, int contentWidth) { return (cellWidth - contentWidth) / 2; }

    // The grid hooks (the event filter calls them; tests may too).
    void GridDblClick();
    void GridCellClick();
    // True when the key was consumed.
    bool GridKeyDown(int key, Qt::KeyboardModifiers modifiers);
    // True when the popup was shown (or swallowed on the title row).
    bool GridContextPopup(const QPoint &viewportPos, bool onTitle);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ensureColumn();
    void buildMenu();
    void clearLink();
    QString fieldText(const TField *field) const;
    bool archiveKeysComplete() const;
    QString resultKey() const;

    QString m_kindName, m_selectionText, m_suffix, m_resultKeyFieldName;
    int m_selectionOption = 0;
    QPointer<TDataSet> m_dataset;
    QPointer<TDBGridEh> m_grid;
    TColumnEh *m_givenColumn = nullptr;
    TColumnEh *m_linkColumn = nullptr;
    int m_columnIndex = 0;
    bool m_direction = false;
    bool m_ownColumn = false;
    TField *m_docId = nullptr;
    TField *m_docType = nullptr;
    TField *m_archive[3] = {nullptr, nullptr, nullptr};
    TField *m_resultKeyField = nullptr;
    std::shared_ptr<TLinkResults> m_results;
    std::function<void()> m_onClick;
    QMenu *m_menu = nullptr;
    QAction *m_choose = nullptr, *m_link = nullptr, *m_unlink = nullptr, *m_archiveItem = nullptr,
            *m_edit = nullptr, *m_properties = nullptr;
    QPointer<QAbstractItemDelegate> m_savedDelegate;
    QAbstractItemDelegate *m_delegate = nullptr;
    int m_delegateColumn = -1;
};

// --- the XML documents module's exporters -----------------------------------------------

// The exporter `name` of gtd.modules.xmldocs.importfrom: false unless the
// module gtd.modules.xmldocs is loaded and importfrom defines the name; with
// `create` the function is called and an answer of None is false.
DECLARATION_EXPORT bool GetXmlDocsExporter(const QString &name, TPyObject &exporter, bool create);
DECLARATION_EXPORT bool XmlDocsHasFunction(const QString &name);

// One table of an export: its name, its dataset and whether every row goes
// (else the current row only).
struct TXmlDocsTable
{
    QString Name;
    TDataSet *DataSet = nullptr;
    bool AllRows = false;
};
// startunload, then per table starttable and per row startrecord and a
// setfield per field (upper-case names), then endunload.
DECLARATION_EXPORT void XmlDocsExport(const TPyObject &exporter, const QList<TXmlDocsTable> &tables);
// The master's current row as "TIR" and every row of the detail as "TIR_D";
// false when there is no exporter.
DECLARATION_EXPORT bool XmlDocsImport(const QString &name, TDataSet *master, TDataSet *detail);
