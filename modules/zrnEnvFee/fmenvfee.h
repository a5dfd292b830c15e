// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/windows/zrn_documentwindow.h"
#include "framework/windows/zrn_locatorintf.h"

#include <QtCore/QHash>

#include <functional>

class QAction;
class QMenu;
class QTabWidget;
class TField;
class TTBCustomItem;
class TTBItem;
class TZRNGrid;

namespace envfee {

class Tdm;

// "Экологический сбор": the payer, the goods rows and the packaging rows of
// one declaration (report number 0) or of one report number, with their
// load, calculation and export. Made by the module object's ShowWindow; a
// creation that fails (an export declaration) leaves no window. Main thread.
class TfmEnvironmentalFee : public TfmDocumentWindow, public IZRNWindowKind
{
    Q_OBJECT
public:
    // Raises the message of the declaration check; the caller then frees nothing.
    TfmEnvironmentalFee(QWidget *owner, IUnknown *context);
    ~TfmEnvironmentalFee() override;

    HRESULT QueryInterface(REFIID iid, void **object) override;
    ULONG AddRef() override { return TfmDocumentWindow::AddRef(); }
    ULONG Release() override { return TfmDocumentWindow::Release(); }
    int GetWindowKind() override { return m_kind; }
    HRESULT SetWindowKind(int kind) override
    {
        m_kind = kind;
        return S_OK;
    }

    const QString &ND() const { return m_nd; }
    const QString &ReportNumber() const { return m_number; }
    bool DeclarationMode() const { return m_declarationMode; }
    QTabWidget *Pages() const { return m_pages; }
    TZRNGrid *GoodsGrid() const { return m_goods; }
    TZRNGrid *PackagingGrid() const { return m_packaging; }
    TTBCustomItem *Item(const QString &name) const { return m_items.value(name); }

    // The tool bar's commands (the items call them).
    void LoadFromDeclarationClick();
    void LoadFromExcelClick();
    void CalculateClick();
    void ClearClick();
    void ExcelExportClick();
    void XmlExportClick();
    // "Выбрать из справочника" for the field behind the control.
    bool CanPick(const TField *field) const;
    void PickField(QWidget *control, TField *field);

    bool CanPrint() override { return true; }
    HRESULT Print(QObject *sender) override;
    void FreeItemManagers() override;
    void FormKeyDown(int &key, Qt::KeyboardModifiers shift) override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void build();
    QWidget *buildGeneralPage();
    TTBItem *addItem(const char *name, const QString &caption, const std::function<void()> &click,
                     bool hint = true);
    void guarded(const std::function<void()> &work);
    void columnEntered(TZRNGrid *grid);

    Tdm &m_dm;
    QString m_nd;
    QString m_number;
    bool m_declarationMode = true;
    int m_kind = 0;
    QTabWidget *m_pages = nullptr;
    TZRNGrid *m_goods = nullptr;
    TZRNGrid *m_packaging = nullptr;
    QMenu *m_popup = nullptr;
    QAction *m_pickAction = nullptr;
    QHash<QString, TTBCustomItem *> m_items;
};

} // namespace envfee
