// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The script host started as the program starts it, over the shipped script
// package, with a server whose windows and services are fakes that record
// what the scripts asked of them.

#include "platform/db/dataset.h" // before the record, which holds a QPointer<TDataSet>
#include "data/intf/zrn_record.h"
#include "platform/modulekit/zrn_stringsintf.h"
#include "services/python/pyhost.h"
#include "services/python/scripthostintf.h"
#include "services/python/zrn_unloadmap.h"
#include "services/tests/moduletestsupport.h"
#include "tests/support/dialoganswers.h"

#include <QtCore/QSet>

#include <gtest/gtest.h>

// A list window with marked rows.
class TFakeListWindow final : public TInterfacedObject<IZRNSelectedRows, IZRNSelectedIds>
{
public:
    int Count() override { return static_cast<int>(m_ids.size()); }
    // Valid positions run from 0 to the number of ids less one: with three ids, 2 is accepted,
    // while 3 and -1 give E_INVALIDARG. No current row is kept, so going to an item changes
    // nothing.
    HRESULT GotoItem(int index) override { return index >= 0 && index < m_ids.size() ? S_OK : E_INVALIDARG; }
    HRESULT GetSelectedIds(IZRNStrings *collector) override
    {
        // Ids are added after whatever the collector already holds. With no marked rows nothing is
        // added and the result is still S_OK, so a caller has to look at the collector to notice
        // an empty selection.
        for (const QString &id : std::as_const(m_ids))
            collector->Add(id);
        return S_OK;
    }
    QStringList m_ids;
};

// The main and application windows and the services of other subsystems, in
// one object; an interface can be switched off to test a function's fallback.
class TFakeHost final
    : public TInterfacedObject<IZRNAppInfo, IZRNLog, IZRNModalResult, IZRNWindowService, IZRNWindowManager,
                               IZRNAppStatus, IZRNCurrentId, IZRNShowWindow, IZRNDeclExport, IZRNNumberWords,
                               IZRNMailService, IZRNDeclList, IZRNImageListRegistry>
{
public:
    // Looks in m_missing before the base class, so a removed interface appears as one the object
    // does not implement. The out pointer is cleared along with the error, as COM requires.
    HRESULT QueryInterface(REFIID iid, void **object) override
    {
        if (m_missing.contains(GUIDToString(iid))) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        return TInterfacedObject::QueryInterface(iid, object);
    }
    // Affects queries made after it; an interface pointer obtained earlier keeps working. There is
    // no way to put an interface back, so a test removes it for the rest of its run. The set is
    // keyed by GUID text, so this and QueryInterface must use the same conversion.
    template <typename I> void Remove() { m_missing.insert(GUIDToString(IIDOf<I>)); }

    // IZRNAppInfo
    HRESULT GetInternalName(QString *v) override { return put(v, QStringLiteral("DECLDESK")); }
    HRESULT GetProductName(QString *v) override { return put(v, QStringLiteral("Декларант")); }
    HRESULT GetFileVersion(QString *v) override { return put(v, QStringLiteral("1.2.3.4")); }
    HRESULT GetExeName(QString *v) override { return put(v, QStringLiteral("/opt/decldesk/bin/decldesk")); }
    HRESULT GetProgramTitle(QString *v) override { return put(v, QStringLiteral("Программа ЗРН")); }
    // IZRNLog
    HRESULT LogError(const QString &) override { return S_OK; }
    HRESULT LogWarning(const QString &) override { return S_OK; }
    // Of the four log methods this one is recorded. The text is stored even when m_logResult is a
    // failure, so a test can check both what was logged and how the script took the error.
    HRESULT LogText(const QString &text) override { return call(QStringLiteral("log ") + text, m_logResult); }
    HRESULT LogDebug(const QString &) override { return S_OK; }
    // IZRNModalResult
    int GetModalResult() override { return m_modalResult; }
    HRESULT SetModalResult(int value) override
    {
        m_modalResult = value;
        return call(QStringLiteral("modal %1").arg(value));
    }
    // IZRNWindowService
    HRESULT GetCurrentWindow(IUnknown **window) override
    {
        *window =
            m_window ? static_cast<IZRNSelectedRows *>(ComPtr<TFakeListWindow>(m_window).Detach()) : nullptr;
        // With no window the caller gets null and S_FALSE, which SUCCEEDED still accepts, so the
        // pointer has to be tested too. With a window, Detach gives the caller a reference that it
        // must release.
        return m_window ? S_OK : S_FALSE;
    }
    // IZRNWindowManager
    HRESULT ShowWindow(IZRNWindow *window) override
    {
        // A null window is recorded as a close request, which keeps both uses of this method apart
        // in the log.
        return call(window ? QStringLiteral("show window") : QStringLiteral("close window"));
    }
    quintptr GetMainWindowHandle() override { return 4242; }
    HRESULT RegisterImageList(quintptr, int, int) override { return E_NOTIMPL; }
    HRESULT GetImageList(quintptr, QObject **) override { return E_NOTIMPL; }
    // IZRNAppStatus
    HRESULT SetStatusText(const QString &text) override { return call(QStringLiteral("status ") + text); }
    HRESULT SetStatusCode(int) override { return S_OK; }
    int GetStatusCode() override { return 0; }
    HRESULT SetStatusData(int) override { return S_OK; }
    // IZRNCurrentId
    QString GetCurrentId() override { return QStringLiteral("10702010/010124/0000001"); }
    // IZRNShowWindow
    HRESULT ShowWindow(int kind, IUnknown **window) override
    {
        *window = nullptr;
        // Reports success with a null window, so callers that use the returned window must cope
        // with null even after S_OK.
        return call(QStringLiteral("show kind %1").arg(kind));
    }
    // IZRNDeclExport
    HRESULT UnloadDeclarationDbf(const QString &nd, const QString &text, int value) override
    {
        // The two-argument arg fills %1 and %2 in one pass, and the number then goes to the
        // remaining %3: A, B and 3 read "unload A B 3".
        return call(QStringLiteral("unload %1 %2 %3").arg(nd, text).arg(value), m_exportResult);
    }
    HRESULT UnloadDeclarationForScript(const QString &nd, const QString &parts, bool flag, IUnloadMap *map,
                                       IZRNExportFileFilter *filter, bool askPerFile) override
    {
        // Compared while the export is running and kept for the test to read afterwards, when the
        // current map may be another one. It also comes out true when both pointers are null.
        m_currentDuringExport = CurrentUnloadMap().get() == map;
        // The hook runs before the call is recorded and before m_exportResult is read. It can
        // therefore act as the export would on the map and the filter, and can still choose the
        // result of this very call.
        if (m_onExport)
            m_onExport(map, filter);
        return call(QStringLiteral("exunload %1 %2 %3 %4").arg(nd, parts).arg(flag).arg(askPerFile),
                    m_exportResult);
    }
    HRESULT CreateDbfFromTemplate(const QString &text, const QString &templateName,
                                  const QString &outputName) override
    {
        return call(QStringLiteral("dbf %1|%2|%3").arg(text, templateName, outputName), m_exportResult);
    }
    HRESULT LoadFromExcel(const QString &fileName, IZRNDataRecord *record, int *modalResult) override
    {
        // The hook fills the record first. The outcome of the dialog travels in modalResult, taken
        // from m_excelResult, while the HRESULT stays S_OK, so a cancelled import is told by the
        // former.
        if (m_onExcel)
            m_onExcel(record);
        *modalResult = m_excelResult;
        return call(QStringLiteral("excel ") + fileName);
    }
    // IZRNNumberWords: enough of the words for the tests
    HRESULT NumberToWords(qint64 amount, int option, QString *words) override
    {
        // Amounts outside this table come back as digits. Both forms end in a space: 12 gives
        // "двенадцать " and 5 gives "5 ".
        static const QHash<qint64, QString> s_words{{0, QStringLiteral("ноль ")},
                                                    {12, QStringLiteral("двенадцать ")},
                                                    {13, QStringLiteral("тринадцать ")}};
        *words = s_words.value(amount, QString::number(amount) + u' ');
        return call(QStringLiteral("words %1 %2").arg(amount).arg(option));
    }
    // IZRNMailService
    HRESULT SendFiles(const QString &subject, const QString &message, const QString &fileNames,
                      const QString &recipient, IZRNMailManager *manager, QString *error) override
    {
        // Kept in a member so that a test can still call the manager after SendFiles has returned.
        m_mailManager = manager;
        *error = m_mailError;
        // The error text is handed over together with S_OK, so it is independent of the result
        // code. Only the presence of a manager is logged, as 1 or 0.
        return call(QStringLiteral("mail %1|%2|%3|%4|%5")
                        .arg(subject, message, fileNames, recipient)
                        .arg(manager != nullptr));
    }
    HRESULT TestSmtpSettings() override { return call(QStringLiteral("smtp"), m_exportResult); }
    // IZRNDeclList
    HRESULT AppendDeclaration(QString *nd) override
    {
        *nd = QStringLiteral("10702010/010124/0000002");
        return call(QStringLiteral("append"));
    }
    // IZRNImageListRegistry
    HRESULT RegisterDrawnImageList(quintptr imageList, int height, int width,
                                   IModuleImageDraw *drawer) override
    {
        // Height is written before width. List 7 of 16 by 16 with a drawer reads "imagelist 7
        // 16x16 1".
        return call(QStringLiteral("imagelist %1 %2x%3 %4")
                        .arg(imageList)
                        .arg(height)
                        .arg(width)
                        .arg(drawer != nullptr));
    }
    HRESULT UnregisterImageList(quintptr) override { return S_FALSE; }

    // One log for all interfaces of the object, in the order of the calls, so a test can check the
    // order across services.
    QStringList m_calls;
    ComPtr<TFakeListWindow> m_window;
    // Shared by both declaration exports, the template export and the SMTP check; a failure set
    // for one applies to the others as well.
    HRESULT m_exportResult = S_OK;
    HRESULT m_logResult = S_OK;
    int m_modalResult = 0;
    int m_excelResult = 0;
    QString m_mailError;
    ComPtr<IZRNMailManager> m_mailManager;
    bool m_currentDuringExport = false;
    std::function<void(IUnloadMap *, IZRNExportFileFilter *)> m_onExport;
    std::function<void(IZRNDataRecord *)> m_onExcel;

private:
    static HRESULT put(QString *target, const QString &value)
    {
        *target = value;
        return S_OK;
    }
    // Records first and then returns the given result, so a call that is made to fail still leaves
    // its entry.
    HRESULT call(const QString &text, HRESULT result = S_OK)
    {
        m_calls.append(text);
        return result;
    }
    QSet<QString> m_missing;
};

// The interpreter started by StartPythonHost over the program folder of the
// build (bin/, with the shipped package in bin/plib), and a server with the
// fake host as its interface provider.
class PyHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The server has to exist before the first ASSERT: gtest runs TearDown even when SetUp
        // stops on a fatal failure, and TearDown uses m_server without a check.
        m_server = MakeServer(m_config.get(), m_wp.path(QStringLiteral("modules")), false, false);
        // The host is handed over through one of its interfaces; the others are reached by
        // QueryInterface, which is where Remove takes effect.
        m_server->AddInterfaceProvider(static_cast<IZRNAppInfo *>(m_host.get()));
        // The folder comes from the environment of the test run. Without the variable each test of
        // this fixture fails here instead of starting the interpreter over a wrong folder.
        const QString bin = qEnvironmentVariable("DECLDESK_BIN_DIR");
        ASSERT_FALSE(bin.isEmpty());
        ASSERT_TRUE(StartPythonHost(bin)) << PythonStartError().toStdString();
        // Imported once here, because the script texts and the expressions passed to eval share
        // their global names; tests can then write _system directly.
        RunScriptTextOrThrow(QStringLiteral("import _system"));
    }
    void TearDown() override { m_server->StopServer(); }

    static QVariant eval(const QString &expression) { return EvalScriptTextOrThrow(expression); }

    // The Python type of the error the expression raises; empty when none.
    static QString errorOf(const QString &expression)
    {
        // Only Python errors are turned into a type name such as "RuntimeError". Any other C++
        // exception passes through and fails the test.
        try {
            EvalScriptTextOrThrow(expression);
        } catch (const EPythonError &e) {
            return e.type();
        }
        return {};
    }

    // Members are destroyed in reverse order: the server goes before the host and the
    // configuration it was given, and the workplace goes last. Keep this order when adding
    // members.
    TTestWorkplace m_wp;
    TDialogAnswers m_dialogs;
    ComPtr<TFakeConfig> m_config = MakeCom<TFakeConfig>();
    ComPtr<TFakeHost> m_host = MakeCom<TFakeHost>();
    ComPtr<zrn_server::TAppServer> m_server;
};
