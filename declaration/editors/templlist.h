// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The windows of the inventory templates: the list of the user's templates
// (TfmTemplList), the editor of one template's document lines (TfmOpis_d),
// the choice of a sample and the routines the inventory window calls. The
// data routines are in declaration/model/invtemplates.h. Main thread.

#include "declaration/declaration_global.h"
#include "framework/forms/udform.h"
#include "reference/classifiers/formklass.h"

#include <QtCore/QStringList>

class QAction;
class QLabel;
class QToolBar;
class TDataSource;
class TField;
class TZRNGrid;

// The list of the user's templates over dd.opis_s (Ex 55). The marked
// template is kept while the window lives and written back when it goes.
class DECLARATION_EXPORT TfmTemplList : public TDForm
{
    Q_OBJECT

public:
    explicit TfmTemplList(QWidget *owner = nullptr);
    ~TfmTemplList() override;

    TZRNGrid *Grid = nullptr;
    QLabel *EmptyLabel = nullptr;
    QToolBar *Tools = nullptr;
    QAction *actAdd = nullptr, *actDelete = nullptr, *actEdit = nullptr, *actCopy = nullptr,
            *actMark = nullptr, *actLoad = nullptr, *actUnload = nullptr, *actFromInventory = nullptr,
            *actRename = nullptr;

    QString CurrentName() const;
    QString Marked() const { return m_marked; }
    void SetMarked(const QString &name);

    // Copies a template into a new user template; `mark` marks it without asking.
    bool CopyTemplate(const QString &name, int ex, QString &newName, bool mark);
    // "Добавить шаблон": a copy of a sample; with pickSingle a single sample is taken without asking.
    bool AddFromSample(bool pickSingle, QString *newName = nullptr, bool mark = false);
    void DeleteCurrent();
    void CopyCurrent();
    void MarkCurrent();
    void RenameCurrent();
    void CreateFromInventory();
    void UnloadToFile();
    void LoadFromFile();
    // Marked rows of the grid, or the current one when none is marked.
    QStringList SelectedNames() const;

    // Enter on a template row chooses it, as a double click does.
    void FormKeyDown(int &key, Qt::KeyboardModifiers shift) override;

private:
    void refreshView();
    TDataSource *m_source = nullptr;
    QString m_marked;
};

// The document lines of the current template (dd.opis_d), with the section
// and line numbers kept in order. Closing posts a pending edit.
class DECLARATION_EXPORT TfmOpis_d : public TFormKlass
{
    Q_OBJECT

public:
    explicit TfmOpis_d(QWidget *owner = nullptr);
    ~TfmOpis_d() override;

    // Ins: a line at the current one's number of its section, the rest moving down.
    void InsertLine();
    void DeleteLine();
    void FormDestroy() override;

private:
    void LRazdelChange(TField *sender);
    void LRecChange(TField *sender);
    void renumber();
    void selectFromDictionary(TColumnEh *column);
    void appendToDictionary(TColumnEh *column);
    bool m_busy = false;
    std::function<void(TField *)> m_savedRazdel, m_savedRec;
};

// The template for a new inventory: the marked one, a copy of the single
// sample when the user has none, or the one chosen in the list.
DECLARATION_EXPORT bool ChooseInventoryTemplate(QString &name);
// Shows the template list; on OK the current template becomes the chosen one.
DECLARATION_EXPORT int ShowTemplateList();
DECLARATION_EXPORT bool GetMarkedTemplate();
// Shows the lines of the current template of dd.opis_s; true after OK.
DECLARATION_EXPORT bool EditTemplateDocuments();
// One of the sample names ("Выберите шаблон-образец"); with pickSingle a
// single name is taken without asking.
DECLARATION_EXPORT bool ChooseSampleTemplate(QString &name, const QStringList &names, bool pickSingle);
