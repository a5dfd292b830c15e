// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "modules/zrnxlimport/xlpages.h"

#include <QtWidgets/QFrame>

class TDockPanel;

// The field editor of one grid column: a drop-down under the column's title
// with a small browser page listing the destination fields that suit the
// column; a choice maps the column and closes it (a panel over the import
// window's contents, not a window of its own). Its size is kept in
// Data3.ini, section "ZRNXLSEditFieldForm", at its first close. Main thread.
class TZRNXLSEditFieldForm final : public QFrame
{
    Q_OBJECT

public:
    TZRNXLSEditFieldForm(IZRNXLImportForm *form, int column, QWidget *parent);
    ~TZRNXLSEditFieldForm() override;

    // Docks the page when the host has a browser manager; false otherwise
    // (the drop-down stays empty).
    bool DockHtmlWindow();
    // Drops down under the rectangle (global coordinates), over the import window's contents.
    void DropDown(const QRect &under);

    IZRNXLImportForm *ImportForm() const { return m_form.get(); }
    int ColumnIndex() const { return m_column; }
    TDockPanel *DockPanel() const { return m_dock; }
    IZRNWindow *BrowserWindow() const { return m_window.get(); }
    // "setrect": (content width, height) or (x, y, width, height) as the page sends them.
    void SetPageRect(const QVariantList &arguments);

protected:
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    ComPtr<IZRNXLImportForm> m_form;
    int m_column;
    TDockPanel *m_dock = nullptr;
    ComPtr<IZRNWindow> m_window;
    bool m_sizeStored = false;
};

// The field editor page's callback (kind 1): after each load of its page the
// column's name, the sheet's and the destination's descriptions and the
// program; the page's "xlimport_result" maps the column and closes the
// drop-down, "setrect" sizes it.
class TZRNXLSEditFieldCallback final : public TZRNXLSPageCallback
{
public:
    TZRNXLSEditFieldCallback(TZRNXLSEditFieldForm *form, QString pageAddress);

    void OnLoadEnd(QObject *window, QObject *browser, QObject *frame, int httpStatus) override;
    void OnProcessMessage(QObject *window, QObject *browser, int sourceProcess, QObject *message,
                          bool &handled) override;

    // The four scripts given to the page after a load; empty without a mapping entry.
    QStringList PageScripts() const;

private:
    QPointer<TZRNXLSEditFieldForm> m_form;
};

// IZRNXLSFieldInfo over one column's entry and the window's records.
class TZRNXLSFieldInfo final : public TInterfacedObject<IZRNXLSFieldInfo>
{
public:
    TZRNXLSFieldInfo(IZRNXLSConfigItem *item, IZRNDataRecord *source, IZRNDataRecord *dest)
        : m_item(item), m_source(source), m_dest(dest)
    {}
    HRESULT GetItem(IZRNXLSConfigItem **item) override { return hand(m_item, item); }
    HRESULT GetSource(IZRNDataRecord **record) override { return hand(m_source, record); }
    HRESULT GetDest(IZRNDataRecord **record) override { return hand(m_dest, record); }

private:
    template <typename I> static HRESULT hand(const ComPtr<I> &held, I **out)
    {
        if (!out)
            return E_POINTER;
        *out = ComPtr<I>(held).Detach();
        return held ? S_OK : E_FAIL;
    }
    ComPtr<IZRNXLSConfigItem> m_item;
    ComPtr<IZRNDataRecord> m_source;
    ComPtr<IZRNDataRecord> m_dest;
};
