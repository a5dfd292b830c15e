// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/main/listintf.h"
#include "documents/documents_global.h"
#include "framework/windows/mdiframe.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>

#include <functional>

class QCheckBox;
class QComboBox;
class TcdsTable;
class TDataSource;
class TTBCustomItem;
class TTBSubmenuItem;
class TZRNGrid;
class TfmMagaz;

// What the journal window hands to the journal exchange (the DBF file sets
// and the archives).
struct DOCUMENTS_EXPORT TJournalExchangeHooks
{
    // "Выгрузка": the marked (or the current) documents of the shown journal into DBF.
    std::function<void(TfmMagaz *window)> UnloadToDbf;
    // "Загрузка из электронного вида".
    std::function<void(TfmMagaz *window)> LoadFromDbf;
    // "Архив" > "Выгрузка в архив" and "Загрузка из архива".
    std::function<void(TfmMagaz *window)> UnloadToArchive;
    std::function<void(TfmMagaz *window)> LoadFromArchive;
};
DOCUMENTS_EXPORT TJournalExchangeHooks &JournalExchangeHooks();

// "Журналы по доставке": the list of the seven delivery journals, the
// documents of the chosen one above and the goods of the current document
// below. New, copy, edit, delete, copy into another journal, search, a new
// document from the open declaration and a document written back into it.
// Window kinds 20 to 30 (page = kind - 20; pages 7 to 10 show nothing). Main thread.
class DOCUMENTS_EXPORT TfmMagaz : public TfrMDIFrame, public IZRNDocumentTransfer
{
    Q_OBJECT
public:
    TfmMagaz(QWidget *owner, int page);
    ~TfmMagaz() override;

    HRESULT QueryInterface(REFIID iid, void **object) override;
    ULONG AddRef() override { return TfrMDIFrame::AddRef(); }
    ULONG Release() override { return TfrMDIFrame::Release(); }
    HRESULT Transfer(int mode, QString &files) override;

    // GetDocumentCaption: the chosen journal's text.
    QString DocumentName() override;
    // GetDocumentKey: "TfmMagaz_03" for page 3.
    QString DocumentKey() const;
    void PostDeferredUpdate() override;

    int Page() const { return m_page; }
    QString SectionName() const { return m_section; }
    TcdsTable *Master() const { return m_master; }
    TcdsTable *Goods() const { return m_goods; }

    void ComboBox1Click();
    void CheckBox1Click();
    void SpeedButton8Click();  // "Добавить запись"
    void SpeedButton9Click();  // "Копировать запись"
    void SpeedButton10Click(); // "Редактировать запись"
    void SpeedButton11Click(); // "Удалить запись"
    void SpeedButton12Click(); // the output ("Выгрузка")
    void N06Click();           // "Копировать в другой журнал" opens
    void N6Click(int target);
    void ExportGTDItemClick(); // "Экспорт данных в ГТД"
    // "Поиск с начала" (fromCurrent false) and "Поиск с текущего места".
    void ButtonSearchFirstClick(bool fromCurrent);
    void N9Click(); // "Поиск"
    void N13Click();
    void N8Click();
    void ZRN1Click();

    QComboBox *ComboBox1 = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QComboBox *ComboSearch = nullptr;
    TZRNGrid *Grid_M = nullptr;
    TZRNGrid *Grid_D = nullptr;
    TTBSubmenuItem *N6 = nullptr;
    TTBCustomItem *Item(const QString &name) const { return m_items.value(name); }
    // The search history, newest first.
    QStringList SearchHistory() const;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TTBCustomItem *addItem(TTBCustomItem *parent, const QString &name, const QString &caption,
                           const std::function<void()> &click, int image = -1);
    void guarded(const std::function<void()> &work);
    void saveLayouts();
    void newFromDeclaration();
    void retotal();
    void openEditor();

    int m_page;
    QString m_section;
    TcdsTable *m_master = nullptr;
    TcdsTable *m_goods = nullptr;
    TDataSource *dsMagaz = nullptr;
    TDataSource *dsMagaz_D = nullptr;
    QHash<QString, TTBCustomItem *> m_items;
};

// Registers "TfmMagaz" for the window kinds 20 to 30.
DOCUMENTS_EXPORT void InstallDeliveryJournalWindow();
