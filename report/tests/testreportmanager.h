// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/modulekit/zrnmodule.h"
#include "report/manager/reporttypes.h"
#include "report/manager/zrn_report.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>

#include <map>
#include <memory>

class TfrxPreparedPages;
class TfrxPreviewWindow;
class TfrxReport;

// A stand-in of the report manager module (modules/zrnReports) for the tests
// and benchmarks of the floors below it, which check what their reports
// print: keeps the registered report types, prepares report documents over
// their templates into one set of pages and shows them in the engine's
// preview, writes them to PDF. Templates come from the report itself (its
// template file, or its own template) or from the program's sample blanks:
// the folder Blanks beside the program, whose blanks.tsv names the file of
// each (blank type, blank field). Main thread only.
class TTestReportManager : public TZRNModule,
                           public IZRNReportManager,
                           public IZRNReportTypeSources,
                           public IZRNReportOptions
{
public:
    TTestReportManager();
    ~TTestReportManager() override;
    void Initialize() override;
    ZRN_FORWARD_IUNKNOWN(TZRNModule)

    // IZRNReportManager
    int NewDocumentID() override;
    HRESULT GetReportTypes(IZRNStrings **names) override;
    HRESULT FindReportType(REFIID type, IZRNDocument **document) override;
    HRESULT RegisterReportType(IZRNDocument *document) override;
    HRESULT ShowDocument(IZRNDocument *document) override;
    HRESULT PrintReportType(REFIID type, IZRNArgs *args) override;
    HRESULT ExportReportType(REFIID type, const QString &fileName, IZRNArgs *args) override;

    // IZRNReportTypeSources
    HRESULT AddReportTypeSource(TReportTypeSource source) override;

    // IZRNReportOptions
    HRESULT GetDesignEnabled() override { return m_designEnabled ? S_OK : S_FALSE; }
    HRESULT SetDesignEnabled(bool on) override;
    HRESULT GetEditEnabled() override { return m_editEnabled ? S_OK : S_FALSE; }
    HRESULT SetEditEnabled(bool on) override;
    HRESULT DisableBlanksMenu() override { return S_OK; }
    int GetSilent() override { return m_silent; }
    HRESULT SetSilent(int silent) override;

    // The whole job of one document: SetParams, HasData, then every report of
    // it depth first prepared over its template; answers the pages.
    std::shared_ptr<TfrxPreparedPages> PrepareDocument(IZRNDocument *document, IZRNArgs *args);

    // The folder of the program's blanks (default: Blanks beside the program).
    QString BlanksFolder() const;
    void SetBlanksFolder(const QString &folder);
    // The template file of the program's blank, or empty when it has none.
    QString FindProgramBlank(const QString &blankType, const QString &blankField);

    // The parsed template of the file, read again only when the file changed.
    // Raises the loading errors of the engine for an empty name, a missing
    // file and a text that does not parse.
    TfrxReport &CachedTemplate(const QString &fileName, const QString &documentName);

    // The preview of the last shown document (null before the first).
    TfrxPreviewWindow *Preview() const { return m_preview.get(); }

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;

private:
    void showPreview(IZRNDocument *document, IZRNArgs *args);
    ComPtr<IZRNDocument> findType(REFIID type);
    // The registered types, the batches still to make made first.
    void loadBlanksIndex();

    struct TCachedTemplate
    {
        QDateTime modified;
        qint64 size = -1;
        std::unique_ptr<TfrxReport> report;
    };

    TReportTypeRegistry m_types;
    ComPtr<IZRNDocument> m_current;
    bool m_designEnabled = false;
    bool m_editEnabled = false;
    int m_silent = 0;
    QString m_blanksFolder;
    bool m_blanksLoaded = false;
    QHash<QString, QString> m_blanks;               // "TYPE\tFIELD" -> file
    std::map<QString, TCachedTemplate> m_templates; // key: the absolute file name
    std::unique_ptr<TfrxPreviewWindow> m_preview;
};
