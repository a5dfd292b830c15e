// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pymodules/pymodules_global.h"
#include "pymodules/zrnxmldocs/xml_view.h"
#include "services/python/scripthostintf.h"

#include <QtCore/QList>
#include <QtWidgets/QDialog>

class QLabel;
class QListWidget;
class QListWidgetItem;

// The manager behind showdecllist and get_current: no window of its own;
// the current item's identifier is the list object's get_current().get_id().
class XMLDOCS_EXPORT TListAppManager : public TAppManager, public IListAppManager, public IZRNCurrentId
{
public:
    TListAppManager(const TPyObject &listObject, int selectMode, IZRNWindowManager *windowManager);

    HRESULT QueryInterface(REFIID iid, void **object) override;
    ULONG AddRef() override { return TAppManager::AddRef(); }
    ULONG Release() override { return TAppManager::Release(); }

    HRESULT SetObject(const QVariant &object) override;
    int DefaultKind() override { return 10; }
    // Empty when get_current() answers None; Python errors propagate.
    QString GetCurrentId() override;

    const TPyObject &ListObject() const { return m_listObject; }
    int SelectMode() const { return m_selectMode; }

private:
    TPyObject m_listObject;
    int m_selectMode;
    QString m_noId;
};

// One line of the document type dialog.
struct TPyMenu
{
    TPyObject object;
    int level = 0;
    bool expanded = false;
    bool leaf = true;
};

// The modal choice of a document type from a script menu ("Выберите тип
// добавляемого документа"): the menu's items (attribute items, each with its
// caption and items) as an expandable list; a leaf chosen by double click or
// Enter closes the dialog with OK and becomes Result. Separators ("-") never
// show. Python errors of the menu's members propagate.
class XMLDOCS_EXPORT TfmDocumentSelect : public QDialog
{
    Q_OBJECT

public:
    TfmDocumentSelect(QWidget *owner, const TPyObject &menu);
    ~TfmDocumentSelect() override;

    // The chosen item; empty until a leaf is chosen.
    const TPyObject &Result() const { return m_result; }
    const QList<TPyMenu> &Items() const { return m_items; }
    QListWidget *List() const { return m_list; }

    void ExpandItem(int index);
    void CollapseItem(int index);
    void listDblClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *m_label;
    QListWidget *m_list;
    TPyObject m_menuObject;
    TPyObject m_result;
    QList<TPyMenu> m_items;
};

// The plain text window of show_text ("Текст XML"): the text in a memo; no
// buttons, so closing it answers a result other than OK.
class XMLDOCS_EXPORT TfmText : public QDialog
{
    Q_OBJECT

public:
    TfmText(QWidget *owner, const QString &text);
};
