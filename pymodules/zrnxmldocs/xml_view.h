// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/windows/zrn_documentwindow.h"
#include "framework/windows/zrn_windowintf.h"
#include "platform/com/comptr.h"
#include "platform/modulekit/zrn_tlb.h"
#include "pymodules/pymodules_global.h"
#include "pymodules/zrnxmldocs/xmldocsintf.h"
#include "services/python/pybridge.h"

#include <QtCore/QString>

class QsciScintilla;
class QsciLexerXML;

// The module's application managers: what an application window's history
// records. A manager answers IZRNShowWindow::ShowWindow(kind) with a window of
// that kind (or none) handed to its application window, and records itself
// with the kind in that window's history. Reference-counted; main thread.
class XMLDOCS_EXPORT TAppManager : public TInterfacedObject<IHistoryInfo, IHistoryClient, IZRNShowWindow>
{
public:
    explicit TAppManager(IZRNWindowManager *windowManager);

    // IZRNShowWindow. A call made while any manager of the module is inside
    // this operation answers no window and does nothing.
    HRESULT ShowWindow(int kind, IUnknown **window) override;
    // IHistoryInfo
    HRESULT GetHistoryTitle(QString *title) override { return GetName(title); }
    HRESULT GetHistoryText(int kind, QString *text) override { return GetWindowName(kind, text); }
    // IHistoryClient
    HRESULT LeaveHistory(int kind) override { return Deactivated(kind) == 0 ? S_OK : E_FAIL; }

    // The manager's virtual operations.
    virtual void CreateWindow(int &kind, ComPtr<IZRNWindow> &window)
    {
        (void)kind;
        window = nullptr;
    }
    virtual bool AddToHistory(int kind, IZRNWindow *window)
    {
        (void)kind;
        (void)window;
        return true;
    }
    virtual int DefaultKind() { return -1; }
    virtual bool IsShown(int kind)
    {
        (void)kind;
        return true;
    }
    // Showing the kind the history's current entry already has, through the
    // manager that is current, is refused while IsShown answers true.
    virtual bool CanShow(int kind);
    virtual HRESULT GetName(QString *name);
    // "I_NOWINDOW" for -1, else the kind in decimal.
    virtual HRESULT GetWindowName(int kind, QString *name);
    virtual int Deactivated(int kind)
    {
        (void)kind;
        return 0;
    }

    IZRNWindowManager *WindowManager() const { return m_windowManager.get(); }
    IZRNHistoryManager *History() const { return m_history.get(); }

private:
    ComPtr<IZRNWindowManager> m_windowManager;
    ComPtr<IZRNHistoryManager> m_history;
};

// The manager behind showlist: no window of its own (the scripts add theirs).
class XMLDOCS_EXPORT TDocsAppManager : public TAppManager, public IDocsAppManager
{
public:
    TDocsAppManager(const TPyObject &listObject, int selectMode, IZRNWindowManager *windowManager);

    HRESULT QueryInterface(REFIID iid, void **object) override;
    ULONG AddRef() override { return TAppManager::AddRef(); }
    ULONG Release() override { return TAppManager::Release(); }

    HRESULT SetObject(const QVariant &object) override;
    int DefaultKind() override { return 0; }
    // Kind 0: whether the list object's mapname() is the manager's "???".
    bool IsShown(int kind) override;

    const TPyObject &ListObject() const { return m_listObject; }
    int SelectMode() const { return m_selectMode; }
    const QString &MapName() const { return m_mapName; }

private:
    TPyObject m_listObject;
    int m_selectMode;
    QString m_mapName = QStringLiteral("???");
};

// The manager of one given editor window (select mode of showxml).
class XMLDOCS_EXPORT TWindowAppManager : public TAppManager
{
public:
    TWindowAppManager(IZRNWindow *window, IZRNWindowManager *windowManager);

    void CreateWindow(int &kind, ComPtr<IZRNWindow> &window) override;
    bool AddToHistory(int, IZRNWindow *) override { return false; }
    int DefaultKind() override { return 100; }

private:
    ComPtr<IZRNWindow> m_window;
};

// The read-only source view of an XML text ("Просмотр XML документа"): the
// text as given, highlighted; saved through "Сохранить" in the encoding a
// byte-order mark at its start named (UTF-8 when none), without the mark.
class XMLDOCS_EXPORT TfmXMLView : public TfmDocumentWindow
{
    Q_OBJECT

public:
    TfmXMLView(QWidget *owner, const QString &text);

    void SaveItemClick();
    void CloseItemClick();
    // Copies the selection to the clipboard.
    void SynMemoMouseUp();
    // Writes the shown text to the file in the remembered encoding; a name
    // without extension gets ".xml". Answers the name written; EZRNError when
    // the file cannot be written.
    QString SaveToFile(const QString &fileName) const;

    QsciScintilla *SynMemo() const { return m_memo; }
    // The text the editor shows.
    QString ShownText() const;
    const QString &SourceText() const { return m_text; }
    // "UTF-8", "UTF-16LE" or "UTF-16BE".
    const QByteArray &Encoding() const { return m_encoding; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QsciScintilla *m_memo = nullptr;
    QsciLexerXML *m_lexer = nullptr;
    QString m_text;
    QByteArray m_encoding = "UTF-8";
};
