// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Two applications to the customs office that travel with a declaration:
// the closing of an incomplete declaration (window kind 57, dd.Zayv with its
// transport rows dd.Zayv_D, unloaded into "DKD.KNT") and the packing of the
// declared goods (window kind 53, dd.UpMain with its goods rows dd.UpDobl).
// Main thread.

#include "declaration/windows/mdichild.h"
#include "documents/documents_global.h"

#include <QtCore/QHash>

#include <functional>

class QSplitter;
class TDataSource;
class TTBCustomItem;
class TZRNGrid;

// The field-settings types of the two applications.
inline constexpr int ClosingApplicationDocumentType = 2078;
inline constexpr int PackingApplicationDocumentType = 2060;

// "Заявление на закрытие ГТД".
class DOCUMENTS_EXPORT TfmZayv : public TMDIChildForm
{
    Q_OBJECT
public:
    TfmZayv(QWidget *owner, IUnknown *context);
    ~TfmZayv() override;

    QString DocumentName() override { return QStringLiteral("Заявление на закрытие ДТ"); }
    int GetDocumentType() override { return ClosingApplicationDocumentType; }
    void SelectDictValue(QWidget *control, TField *field) override;

    void DeleteClick(); // "Удалить заявление"
    void PrintClick();
    // The output command: the rows into "DKD.KNT" of the chosen folder, the
    // declaration's earlier records there replaced.
    void UnloadDkdKnt();

    TZRNGrid *Grid() const { return m_grid; }
    TTBCustomItem *Command(const QString &name) const { return m_commands.value(name); }

private:
    TDataSource *m_header = nullptr;
    TDataSource *m_rows = nullptr;
    QSplitter *m_splitter = nullptr;
    TZRNGrid *m_grid = nullptr;
    QHash<QString, TTBCustomItem *> m_commands;
};

// "Заявление об упаковке".
class DOCUMENTS_EXPORT TfmUpZayv : public TMDIChildForm
{
    Q_OBJECT
public:
    TfmUpZayv(QWidget *owner, IUnknown *context);
    ~TfmUpZayv() override;

    QString DocumentName() override { return QStringLiteral("Заявление об упаковке"); }
    int GetDocumentType() override { return PackingApplicationDocumentType; }
    void PostChanges() override;
    void UpdateContextMenu(QMenu *popup, QWidget *control, TField *field) override;

    void DeleteClick(); // "Удалить заявление"
    void PrintClick();
    // The goods name of the current row in the text dialog "Редактирование";
    // a changed text is posted. The caption shows the name meanwhile.
    void EditGoodsNameClick();

    TZRNGrid *Grid() const { return m_grid; }
    QWidget *Panel(const QString &name) const;
    TTBCustomItem *Command(const QString &name) const { return m_commands.value(name); }

private:
    TDataSource *m_header = nullptr;
    TDataSource *m_rows = nullptr;
    QSplitter *m_splitter = nullptr;
    TZRNGrid *m_grid = nullptr;
    QHash<QString, TTBCustomItem *> m_commands;
};

// Registers TfmZayv and TfmUpZayv.
DOCUMENTS_EXPORT void InstallApplicationWindows();
