// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The two windows of the alcohol certificates: the certificate of the current
// goods item and characteristic laid out as the official form (window kind
// 78) and every certificate of the declaration in a grid (window kind 79);
// each switches into the other. Main thread.

#include "declaration/windows/mdichild.h"
#include "documents/documents_global.h"

#include <QtCore/QHash>

#include <memory>

class QScrollArea;
class TcdsTable;
class TDataSource;
class TTBCustomItem;
class TTBSubmenuItem;
class TZRNGrid;

class DOCUMENTS_EXPORT TfmAlkSprSheet : public TMDIChildForm
{
    Q_OBJECT
public:
    TfmAlkSprSheet(QWidget *owner, IUnknown *context);
    ~TfmAlkSprSheet() override;

    QString DocumentName() override { return QStringLiteral("Справка на алкогольные напитки"); }
    void SelectDictValue(QWidget *control, TField *field) override;
    void ApplyControlState(QWidget *control, bool readOnly, bool fillable) override;
    void DeferredUpdate() override;

    void AddAlkSpr();    // "Добавить"
    void DeleteAlkSpr(); // "Удалить"
    void ExportClick();  // "Выгрузить в Excel"
    void PrintClick();
    // The characteristic of the item's tag (G32G) chosen in "Характеристики".
    void ChooseCharacteristic(TTBCustomItem *item);

    TTBCustomItem *Command(const QString &name) const { return m_commands.value(name); }
    TTBSubmenuItem *Characteristics() const { return m_characteristics; }
    QScrollArea *Form() const { return m_scroll; }
    QWidget *Control(const QString &field) const { return m_controls.value(field.toUpper()); }

protected:
    void ControlReplaced(QWidget *replaced, QWidget *replacement) override
    {
        ReplaceKeptControl(m_controls, replaced, replacement);
    }

private:
    void certificateChanged();
    void goodsChanged();

    TDataSource *m_source = nullptr;
    TDataSource *m_goods = nullptr;
    QScrollArea *m_scroll = nullptr;
    TTBSubmenuItem *m_characteristics = nullptr;
    QHash<QString, TTBCustomItem *> m_commands;
    QHash<QString, QWidget *> m_controls;
    bool m_excel = false;
};

class DOCUMENTS_EXPORT TfmAlkSprTable : public TMDIChildForm
{
    Q_OBJECT
public:
    TfmAlkSprTable(QWidget *owner, IUnknown *context);
    ~TfmAlkSprTable() override;

    QString DocumentName() override { return QStringLiteral("Справка на алкогольные напитки"); }
    void DeferredUpdate() override;

    void CreateClick(); // "Создать справки по ДТ"
    void ExportClick(); // "Выгрузить в Excel"
    void DeleteClick(); // "Удалить"
    void CopyClick();   // "Копировать"
    void PasteClick();  // "Вставить"
    void ShowFieldNames(bool on);
    // Re-reads the declaration's certificates.
    void RefreshList();

    TcdsTable *List() const { return m_list.get(); }
    TZRNGrid *Grid() const { return m_grid; }
    QMenu *GridMenu() const { return m_gridMenu; }
    TTBCustomItem *Command(const QString &name) const { return m_commands.value(name); }

private:
    void updateCommands();
    void volumeChanged(TField *field);
    QList<int> selectedRows() const;

    std::unique_ptr<TcdsTable> m_list;
    TDataSource *m_source = nullptr;
    TZRNGrid *m_grid = nullptr;
    QMenu *m_gridMenu = nullptr;
    QHash<QString, TTBCustomItem *> m_commands;
    QString m_copiedField, m_copiedText;
    bool m_excel = false;
    bool m_fieldNames = false;
};

// Registers both windows.
DOCUMENTS_EXPORT void InstallAlkSprWindows();
