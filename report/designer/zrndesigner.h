// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "report/printing_global.h"

#include <QtCore/QHash>
#include <QtWidgets/QDialog>

class QComboBox;
class QFontComboBox;
class QDoubleSpinBox;
class QGraphicsScene;
class QGraphicsView;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class TfrxComponent;
class TfrxReport;
class TZRNDesignerItem;

// Restriction bits of one object, as the templates store them.
enum TfrxObjectRestriction : int {
    rfDontModify = 0x01,
    rfDontSize = 0x02,
    rfDontMove = 0x04,
    rfDontDelete = 0x08,
    rfDontEdit = 0x10,
};

// Restriction bits of the designer.
enum TfrxDesignerRestriction : int {
    drDontInsertObject = 0x0001,
    drDontEditVariables = 0x0100,
    drDontEditReportData = 0x0400,
    drDontEditReportScript = 0x1000,
    // the texts of memos stay as the template has them (a user blank: the
    // program gives its texts at every print); layout and fonts may change
    drDontEditMemoText = 0x4000,
};

// The designer restrictions a report job opens the designer with.
inline constexpr int FrxJobDesignerRestrictions = 15350;

// The program's layout editor of one template page: the page with its bands
// and their objects drawn to scale; an object is selected by a click or in
// the object list, moved by dragging or the arrow keys (Shift: its size),
// deleted with Delete, and a memo's text, font and alignments are edited in
// the panel, each as the object's and the designer's restrictions allow. The
// object list and the data tree are read-only. The report is changed in
// place; DesignFrxReport puts it back when the change is not kept. Modal.
class PRINTING_EXPORT TZRNDesigner final : public QDialog
{
    Q_OBJECT
public:
    TZRNDesigner(TfrxReport &report, int restrictions, QWidget *parent = nullptr);
    ~TZRNDesigner() override;

    bool Modified() const { return m_modified; }
    int Restrictions() const { return m_restrictions; }
    TfrxComponent *Selected() const { return m_selected; }
    QGraphicsView *View() const { return m_view; }
    QListWidget *ObjectList() const { return m_objects; }
    QTreeWidget *DataTree() const { return m_data; }

    // The editing commands; each answers false when the restrictions forbid it.
    bool Select(const QString &name);
    bool MoveSelected(double dxMm, double dyMm);
    bool ResizeSelected(double dwMm, double dhMm);
    bool DeleteSelected();
    bool SetSelectedText(const QString &text);
    bool SetSelectedFont(const QString &family, double size, bool bold, bool italic);
    bool SetSelectedAlignment(int hAlign, int vAlign);
    bool CanMove(const TfrxComponent *object) const;
    bool CanSize(const TfrxComponent *object) const;
    bool CanDelete(const TfrxComponent *object) const;
    bool CanEditText(const TfrxComponent *object) const;

    // An item of the scene was dragged to this place (scene coordinates).
    void ItemMoved(TZRNDesignerItem *item);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void build();
    void fillScene();
    void fillLists();
    void showSelected();
    void changed();

    TfrxReport &m_report;
    int m_restrictions;
    bool m_modified = false;
    bool m_updating = false;
    TfrxComponent *m_selected = nullptr;
    QGraphicsScene *m_scene = nullptr;
    QGraphicsView *m_view = nullptr;
    QListWidget *m_objects = nullptr;
    QTreeWidget *m_data = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QFontComboBox *m_font = nullptr;
    QDoubleSpinBox *m_size = nullptr;
    QPushButton *m_bold = nullptr;
    QPushButton *m_italic = nullptr;
    QComboBox *m_hAlign = nullptr;
    QComboBox *m_vAlign = nullptr;
    QHash<TfrxComponent *, TZRNDesignerItem *> m_items;
};

// Opens the designer on the report. With `askToKeep`, a changed report is
// kept when the user answers Yes to "Сохранить изменения?" and the answer is
// true; otherwise (and always without `askToKeep`) the report is put back
// as it was and the answer is false.
PRINTING_EXPORT bool DesignFrxReport(TfrxReport &report, int restrictions, bool askToKeep,
                                     QWidget *parent = nullptr);

// The designed places, sizes, fonts, frames and alignments onto the objects
// of the same names in `blank`, which keeps its texts, bindings and handlers:
// what a designer over a filled copy of a template gives back to it.
PRINTING_EXPORT void TakeFrxLayout(TfrxReport &blank, const TfrxReport &designed);
