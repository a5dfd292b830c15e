// SPDX-License-Identifier: GPL-3.0-or-later
// The print module on a workplace of its own: the report manager connected,
// the blanks store open on "Настройки" with three samples of one test
// template, the host services the jobs ask for, and a blank-based report.
#pragma once

#include "data/client/cdstable.h"
#include "declaration/tests/dm_fixture.h"
#include "framework/core/data3ini.h"
#include "modules/zrnReports/dmreports.h"
#include "modules/zrnReports/pypreview.h"
#include "modules/zrnReports/reportmanager.h"
#include "modules/zrnReports/templateloader.h"
#include "modules/zrnReports/zrnpreview.h"
#include "platform/db/field.h"
#include "report/manager/zrn_report.h"
#include "services/python/pybridge.h"
#include "tests/support/dialoganswers.h"
#include "services/config/zrn_args.h"
#include "tests/support/expectthrow.h"
#include "tests/support/hostservices.h"
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtPrintSupport/QPrinter>
#include <gtest/gtest.h>

using namespace zrnreports;

// The preprocessor protects commas inside parentheses but not inside braces, so a lambda passed as
// statement must keep its commas within a call's parentheses.
#define EXPECT_THROWS_TEXT(statement, text, ...)                                                             \
    EXPECT_TRUE(ThrowsWithText<EZRNError>(statement, QStringLiteral(text)))

// TBlankReport answers to this id in QueryInterfaceMore, which is how the manager's registry finds
// it.
inline constexpr GUID IID_TestBlankReport = MakeGUID("{0B4D8E2A-5C1F-4E6B-9A3D-7F2E1C0B9A01}");
// TBlankReport does not answer to this id, so the tests use it as the unregistered type.
inline constexpr GUID IID_TestOther = MakeGUID("{0B4D8E2A-5C1F-4E6B-9A3D-7F2E1C0B9A02}");

// The memo text goes into an XML attribute unescaped, so it must not contain quotes, ampersands or
// angle brackets.
inline QByteArray ReportsTemplate(const QString &memo)
{
    return QStringLiteral(R"(<?xml version="1.0" encoding="utf-8"?>
<decldesk-report version="1">
  <TfrxReport Name="frxTest">
    <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297">
      <TfrxReportTitle Name="zrnTitle" Height="10">
        <TfrxMemoView Name="zrnText" Left="0" Top="0" Width="150" Height="6" Text="%1"/>
      </TfrxReportTitle>
    </TfrxReportPage>
  </TfrxReport>
</decldesk-report>
)")
        .arg(memo)
        .toUtf8();
}

// A report on the blank type "ПРОЧ_ТЕСТ", column FileName1, with one function.
class TBlankReport : public TZRNReport
{
public:
    explicit TBlankReport(const QString &type = QStringLiteral("ПРОЧ_ТЕСТ"))
        : TZRNReport(QStringLiteral("Тестовый отчет"), type, QStringLiteral("FileName1"))
    {
        // The template's [GET_TITLE] is resolved through this declaration and ends up in
        // CallFunction below.
        Functions << QStringLiteral("function GET_TITLE: String");
    }
    QVariant CallFunction(const QString &name, const QVariant &) override
    {
        // Lets a test make the report fail in the middle of its preparation, after it was found
        // and accepted as having data.
        if (fails)
            throw EZRNError(QStringLiteral("нет данных"));
        return name == u"GET_TITLE" ? QVariant(QStringLiteral("ЗАГОЛОВОК ОТЧЕТА")) : QVariant();
    }
    int HasData() override { return hasData; }
    HRESULT SetParams(IZRNArgs *args) override
    {
        // Tells three cases apart: -2 means SetParams was not called, -1 that it got no arguments,
        // 0 or more is their count.
        argCount = args ? args->GetCount() : -1;
        return S_OK;
    }
    int hasData = 1;
    int argCount = -2;
    bool fails = false;

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override
    {
        if (iid == IID_TestBlankReport) {
            *object = static_cast<IZRNReport *>(this);
            // The pointer handed out is a new reference that the caller will release.
            AddRef();
            return S_OK;
        }
        return TZRNReport::QueryInterfaceMore(iid, object);
    }
};

// The final "-" sends the text to standard output. If the tool cannot be started the result is
// empty, so a check for expected text fails instead of passing unnoticed.
inline QString ReportsPdfText(const QString &fileName)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), fileName, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Counts nested updates; a depth of 0 after a call shows that its BeginUpdate and EndUpdate were
// balanced.
class TUpdatable : public TInterfacedObject<IZRNUpdatable>
{
public:
    HRESULT BeginUpdate() override
    {
        ++depth;
        return S_OK;
    }
    HRESULT EndUpdate() override
    {
        --depth;
        return S_OK;
    }
    HRESULT IsUpdating() override { return depth > 0 ? S_OK : S_FALSE; }
    int depth = 0;
};

class ZRNReports : public ::testing::Test
{
protected:
    // The samples are written before the manager is given their folder, and the host services are
    // added before STARTPROCESSING, when the jobs may begin to ask for them.
    void SetUp() override
    {
        w = std::make_unique<TDmWorkplace>();
        samples = w->wp.path(QStringLiteral("Blanks"));
        QDir().mkpath(samples);
        // The three types share test.xml and differ in their flags; GetBlankKinds gives 1 for the
        // first and 2 for the second.
        writeSample(QStringLiteral("ПРОЧ_ТЕСТ\tFileName1\ttest.xml\tОбразец\t1\t0\t1\t0\t1\n"
                                   "ПРОЧ_БЛАНК\tFileName1\ttest.xml\tНа бланке\t1\t1\t1\t0\t0\n"
                                   "ПРОЧ_НЕТ\tFileName1\ttest.xml\tОбразец\t1\t0\t0\t0\t0\n"),
                    ReportsTemplate(QStringLiteral("[GET_TITLE] копия [COPYNAME#]")));
        manager = MakeCom<TZRNReportManager>();
        manager->Initialize();
        manager->SetSamplesFolder(samples);
        ASSERT_EQ(manager->Connect(static_cast<IZRNServer *>(w->server.get())), S_OK);
        ASSERT_EQ(w->manager->Update(QString(), ufUpdate, nullptr), S_OK)
            << TakeLastErrorText().toStdString();
        w->server->FireEvent(QStringLiteral("CREATETABLES"));
        host = std::make_unique<THostServices>();
        host->add(static_cast<IZRNReportManager *>(manager.get()));
        host->add(w->config.get());
        host->add(updatable.get());
        w->server->FireEvent(QStringLiteral("STARTPROCESSING"));
        dm = manager->BlanksStore();
        ASSERT_TRUE(dm && dm->Blanks->Active());
    }
    // Runs after a failed SetUp too, hence the check. The stop event needs the manager and
    // services still alive; then the host goes before the manager it lists, and the workplace with
    // the server goes last.
    void TearDown() override
    {
        if (w)
            w->server->FireEvent(QStringLiteral("STOPPROCESSING"));
        host.reset();
        manager.reset();
        w.reset();
    }
    // Opening for writing truncates both files, so a second call replaces the whole set of samples
    // instead of adding to it.
    void writeSample(const QString &tsv, const QByteArray &xml)
    {
        QFile index(QDir(samples).filePath(QStringLiteral("blanks.tsv")));
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write(tsv.toUtf8());
        QFile file(QDir(samples).filePath(QStringLiteral("test.xml")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(xml);
    }
    // Counts rows by walking the table itself, which leaves the cursor at the end: a caller must
    // Locate again before it reads or edits a field. Ex is 1 for the program's samples and 55 for
    // the user's copies.
    int rows(int ex, const QString &type)
    {
        int n = 0;
        for (dm->Blanks->First(); !dm->Blanks->Eof(); dm->Blanks->Next())
            n += dm->Blanks->FieldByName(QStringLiteral("Ex"))->AsInteger() == ex &&
                 dm->Blanks->FieldByName(QStringLiteral("Type"))->AsString() == type;
        return n;
    }

    std::unique_ptr<TDmWorkplace> w;
    QString samples;
    ComPtr<TZRNReportManager> manager;
    std::unique_ptr<THostServices> host;
    ComPtr<TUpdatable> updatable = MakeCom<TUpdatable>();
    // Borrowed from the manager, so it must not be used once TearDown has released that.
    TdmReports *dm = nullptr;
    TDialogAnswers dialogs;
};
