// SPDX-License-Identifier: GPL-3.0-or-later
// The import window's browser pages: the field descriptions they are given,
// and on real pages the mapping page ("Соответствие полей": the sheet's
// columns, F4's proposals, a choice retitling the grid) and the field editor
// dropped down under a column's title (its groups, a choice, Escape).
#include "modules/zrnxlimport/xleditfield.h"
#include "modules/zrnxlimport/xlpages.h"

#include "browser/cefmanager.h"
#include "browser/tests/browserfixture.h"
#include "data/intf/zrn_record.h"
#include "exchange/tests/workbookfixture.h"
#include "framework/grids/dbgrid.h"
#include "modules/zrnxlimport/fmxlimport.h"
#include "modules/zrnxlimport/tests/xlstore.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "tests/support/dialoganswers.h"
#include "data/excel/xlsprofile.h"

#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWebEngineWidgets/QWebEngineView>

#include <gtest/gtest.h>

namespace {

// The grid columns of a test: one field name per position.
class TTestColumns final : public TInterfacedObject<IZRNColumns>
{
public:
    // Give the names in upper case: ItemByName upper-cases what it is asked for but compares it
    // with the list as it stands.
    explicit TTestColumns(QStringList names) : m_names(std::move(names)) {}
    int Count() override { return int(m_names.size()); }
    HRESULT Item(int, IZRNColumn **) override { return E_NOTIMPL; }
    HRESULT ItemByName(const QString &name, IZRNColumn **column) override
    {
        // Only the position is real in this column. The other getters return empty or zero values.
        class TColumn final : public TInterfacedObject<IZRNColumn>
        {
        public:
            explicit TColumn(int i) : m_i(i) {}
            int Index() override { return m_i; }
            QString FieldName() override { return {}; }
            int Width() override { return 0; }
            QString Caption() override { return {}; }

        private:
            int m_i;
        };
        // With the list G38, KOL a request for "kol" becomes "KOL" and gives position 1. A name
        // not in the list gives S_FALSE and leaves the out parameter untouched.
        const qsizetype i = m_names.indexOf(name.toUpper());
        if (i < 0)
            return S_FALSE;
        *column = ComPtr<IZRNColumn>(MakeCom<TColumn>(int(i)).get()).Detach();
        return S_OK;
    }

private:
    QStringList m_names;
};

// Compares the whole text for one record whose fields each bring out a different rule: letter
// case, type letter, size, column index, mapped target, escaping, and two reasons for being left
// out.
TEST(XLSFieldDescription, DescribesEachFieldInTheRecordsOrderAsTheTextFormSays)
{
    TDataSet data;
    // The lower-case name shows the difference between key and label: "KOL" is used as key and
    // name, while the description keeps "kol".
    data.FieldDefs().Add(QStringLiteral("kol"), ftInteger);
    data.FieldDefs().Add(QStringLiteral("G38"), ftFloat);
    data.FieldDefs().Add(QStringLiteral("DT"), ftDateTime);
    data.FieldDefs().Add(QStringLiteral("NAIM"), ftString, 40);
    data.FieldDefs().Add(QStringLiteral("UNIQ"), ftInteger);
    data.FieldDefs().Add(QStringLiteral("HID"), ftString, 5);
    data.CreateDataSet();
    // The label carries all that needs escaping in the text: quotes, a backslash and a line break.
    // The part from the first "|" has the form of a grid title's ending and is dropped when the
    // label is cut.
    data.FieldByName(QStringLiteral("NAIM"))->SetDisplayLabel(QStringLiteral("Имя \"x\"\\y\r\n|Код|3"));
    // This field is visible, yet it is missing from both descriptions because of its label.
    data.FieldByName(QStringLiteral("UNIQ"))->SetDisplayLabel(QStringLiteral("UNIQ"));
    data.FieldByName(QStringLiteral("HID"))->SetVisible(false);
    const ComPtr<IZRNDataRecord> record = MakeCom<TZRNDataRecord>(&data, false);
    // G38 stands at position 0 and KOL at 1, which become their "index" values. DT and NAIM have
    // no column here and so get no "index" at all.
    const ComPtr<TTestColumns> columns =
        MakeCom<TTestColumns>(QStringList{QStringLiteral("G38"), QStringLiteral("KOL")});
    const ComPtr<TZRNXLSProfile> profile =
        MakeCom<TZRNXLSProfile>(nullptr, QStringLiteral("T"), QStringLiteral("P"), QString());
    // A profile item for NAIM adds "dest" with its target G312. The fields without an item have no
    // "dest".
    profile->AddItem(MakeCom<TZRNXLSConfigItem>(QStringLiteral("NAIM"), QStringLiteral("G312")).get());

    // The two flags cut the label at "|" and leave out hidden fields. This test switches them
    // together, so it does not tell which is which.
    const QString full = XLSFieldDescription(record.get(), columns.get(), profile.get(), true, true);
    // Compared as standard strings, so that a failure prints readable text.
    EXPECT_EQ(
        full.toStdString(),
        QStringLiteral(
            "{\"KOL\" : { \"name\" : \"KOL\", \"desc\" : \"kol\", \"type\" : \"I\", \"size\" : 0, "
            "\"index\" : 1 }, \r\n"
            "\"G38\" : { \"name\" : \"G38\", \"desc\" : \"G38\", \"type\" : \"N\", \"size\" : 0, "
            "\"index\" : 0 }, \r\n"
            "\"DT\" : { \"name\" : \"DT\", \"desc\" : \"DT\", \"type\" : \"D\", \"size\" : 0 }, \r\n"
            "\"NAIM\" : { \"name\" : \"NAIM\", \"desc\" : \"Имя \\\"x\\\"\\\\y\\r\\n\", \"type\" : \"C\", "
            "\"size\" : 40, \"dest\" : \"G312\" }}")
            .toStdString());
    // not cut and with the hidden field; the label "UNIQ" is never described
    const QString plain = XLSFieldDescription(record.get(), nullptr, nullptr, false, false);
    EXPECT_TRUE(plain.contains(QStringLiteral("\\r\\n|Код|3\"")));
    EXPECT_TRUE(plain.contains(QStringLiteral("\"HID\" : {")));
    EXPECT_FALSE(plain.contains(QStringLiteral("UNIQ")));
    EXPECT_EQ(XLSFieldDescription(nullptr, nullptr, nullptr, false, false), QStringLiteral("{}"));
}

TEST(XLSPageResources, ThePagesAndTheirProgramsAreTheModules)
{
    EXPECT_TRUE(
        XLSPageResource(QStringLiteral("MAPPING_HTML")).contains(QStringLiteral("id=\"mapping_root\"")));
    EXPECT_TRUE(XLSPageResource(QStringLiteral("MAPPING_HTML"))
                    .contains(QStringLiteral("Настройка соответствия полей")));
    EXPECT_TRUE(
        XLSPageResource(QStringLiteral("EDITFIELD_HTML")).contains(QStringLiteral("id=\"editfield_root\"")));
    // the bundles carry React and the pages' own texts
    EXPECT_TRUE(
        XLSPageResource(QStringLiteral("MAPPING_JS")).contains(QStringLiteral("Подобрать соответствие")));
    EXPECT_TRUE(
        XLSPageResource(QStringLiteral("EDITFIELD_JS")).contains(QStringLiteral("Наиболее подходящие поля")));
    // An unknown resource name gives an empty string and no error.
    EXPECT_TRUE(XLSPageResource(QStringLiteral("NO_SUCH")).isEmpty());
    // The letter outside ASCII is there because the address promises UTF-8. Only the prefix is
    // checked, not the encoded content.
    EXPECT_TRUE(XLSPageAddress(QStringLiteral("<p>Ё</p>"))
                    .startsWith(QStringLiteral("data:text/html;charset=utf-8;base64,")));
}

// The import window on a sheet, the browser running and the host's browser manager answering.
class XLSPagesBrowser : public BrowserTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes first, as the manager set up below needs the browser running.
        BrowserTest::SetUp();
        store = std::make_unique<TXlStore>();
        dest.FieldDefs().Add(QStringLiteral("G33"), ftString, 20);
        dest.FieldDefs().Add(QStringLiteral("G312"), ftString, 100);
        dest.FieldDefs().Add(QStringLiteral("G38"), ftFloat);
        dest.CreateDataSet();
        dest.FieldByName(QStringLiteral("G33"))->SetDisplayLabel(QStringLiteral("Код товара"));
        dest.FieldByName(QStringLiteral("G312"))->SetDisplayLabel(QStringLiteral("Наименование"));
        dest.FieldByName(QStringLiteral("G38"))->SetDisplayLabel(QStringLiteral("Вес нетто"));
        record = MakeCom<TZRNDataRecord>(&dest, false);
        file = m_dir.filePath(QStringLiteral("goods.xlsx"));
        // Each heading matches its field in a different way: "G33" is the field's name,
        // "Наименование товара" contains the label "Наименование", and "Вес \"нетто\"" equals the
        // label "Вес нетто" once the quotes are ignored.
        ASSERT_TRUE(WriteTestWorkbook(
            file, {{QStringLiteral("Товары"),
                    {{QStringLiteral("G33"), QStringLiteral("Наименование товара"),
                      QStringLiteral("Вес \"нетто\"")},
                     {QStringLiteral("8418"), QStringLiteral("Холодильник"), QStringLiteral("10")}}}}));
        manager = MakeCom<TZRNCEFManager>();
        manager->Initialize();
        // The function keeps its own reference to the manager and answers for this one interface
        // only. The previous function is saved, because the setting is shared by the whole
        // process.
        m_previous = SetHostServerQuery([m = manager](REFIID iid, void **object) -> HRESULT {
            return iid == IID_IZRNCEFManager3 ? m->QueryInterface(iid, object) : E_NOINTERFACE;
        });
    }
    void TearDown() override
    {
        // The host's former function is put back first, so that nothing reaches this manager while
        // the store and the browser are taken down.
        SetHostServerQuery(m_previous);
        store.reset();
        BrowserTest::TearDown();
    }
    int importWith(const std::function<void(TfmXLImport *)> &work)
    {
        WhenXLImportReady(work);
        // The file name and the profile are fresh for each call, so what the call writes back into
        // them is dropped.
        QString fileName = file, profile;
        return RunXLSImport(store->manager.get(), QStringLiteral("TOVG"), &fileName, &profile, record.get(),
                            nullptr);
    }
    static QString title(TfmXLImport *w, int i) { return w->Grid()->Column(i)->TitleCaption(); }
    // Evaluates the expression in the page until it answers `wanted`.
    static bool pageAnswers(TCEFWindow *window, const QString &expression, const QString &wanted)
    {
        QString last;
        // The page loads and redraws in its own time, so the expression is evaluated again for up
        // to ten seconds. Results are compared as text, a count of three as "3" and a truth value
        // as "true". The last answer is kept for the failure message.
        const bool ok = WaitUntil(
            [&] {
                QString result, name, message;
                window->ExecuteScriptWait(expression, &result, &name, &message);
                last = result;
                return result == wanted;
            },
            10000);
        if (!ok)
            ADD_FAILURE() << expression.toStdString() << " answered " << last.toStdString();
        return ok;
    }
    // The browser window of a page: inside `under`, or in any window shown.
    static TCEFWindow *pageWindow(QWidget *under)
    {
        TCEFWindow *found = nullptr;
        // Waits up to five seconds for a visible window whose browser page exists, and gives null
        // if none appears. If several fit, the last one found is returned.
        WaitUntil(
            [&] {
                const QWidgetList places = under ? QWidgetList{under} : QApplication::topLevelWidgets();
                for (QWidget *w : places)
                    if (w && w->isVisible())
                        if (auto *c = w->findChild<TCEFWindow *>(); c && c->Page())
                            found = c;
                return found != nullptr;
            },
            5000);
        return found;
    }

    std::unique_ptr<TXlStore> store;
    TDataSet dest;
    ComPtr<IZRNDataRecord> record;
    QString file;
    ComPtr<TZRNCEFManager> manager;
    THostServerQuery m_previous;
};

// The mapping window holds the import window's code until it closes, so all work on the page runs
// from a timer queued before the command. Titles are collected in `seen` and compared once the
// call is over.
TEST_F(XLSPagesBrowser, TheMappingPageShowsTheColumnsProposesOnF4AndAChoiceRetitlesTheGrid)
{
    QStringList seen;
    importWith([&](TfmXLImport *w) {
        QTimer::singleShot(0, [&, w] {
            TCEFWindow *page = pageWindow(nullptr);
            ASSERT_TRUE(page);
            // one row per column of the sheet, the title with its quotes as it stands
            pageAnswers(page, QStringLiteral("document.querySelectorAll('tr[data-field]').length"),
                        QStringLiteral("3"));
            // The names are sorted in the page, so the order of its rows does not matter. Latin
            // letters sort before Cyrillic ones, which puts G33 first.
            pageAnswers(page,
                        QStringLiteral("Array.from(document.querySelectorAll('td.name')).map(e => "
                                       "e.textContent).sort().join('|')"),
                        QStringLiteral("G33|Вес \"нетто\"|Наименование товара"));
            // F4: G33 by its key, the other two by their labels' names (quotes and case aside)
            page->View()->setFocus();
            // The key goes to the view's focus proxy, the inner widget through which the web view
            // takes its keyboard input.
            QTest::keyClick(page->View()->focusProxy(), Qt::Key_F4);
            pageAnswers(page, QStringLiteral("document.querySelectorAll('.proposals tr').length"),
                        QStringLiteral("3"));
            QString r, n, m;
            page->ExecuteScriptWait(QStringLiteral("document.getElementById('proposals_save').click()"), &r,
                                    &n, &m);
            // The result of the wait is not checked: on a timeout the old title goes into `seen`
            // and the comparison at the end fails.
            WaitUntil([&] { return title(w, 0) == QStringLiteral("G33|Код товара|1"); }, 5000);
            seen << title(w, 0) << title(w, 1);
            // a choice in a row's chooser goes to the window at once; "Не задано" clears
            page->ExecuteScriptWait(
                QStringLiteral("(function(){var s=document.querySelector('tr[data-field=\"G33\"] select');"
                               "s.value='_';s.dispatchEvent(new Event('change',{bubbles:true}));})()"),
                &r, &n, &m);
            WaitUntil([&] { return title(w, 0) == QStringLiteral("G33|Не задано|1"); }, 5000);
            seen << title(w, 0);
            // an alert of the prefix from a page that is not the mapping page changes nothing
            bool suppress = false, handled = false;
            // The callback is built for another address than that of the page it is given. The
            // prefixed alert is still consumed, but its mapping to G38 must not be applied, which
            // the last title in `seen` confirms.
            TZRNXLSMappingCallback foreign(w, QStringLiteral("data:text/html,other"));
            foreign.OnJsDialog(nullptr, page->Page(), QString(), 0,
                               QStringLiteral("#xlimport_mapping#G33=G38"), QString(), nullptr, suppress,
                               handled);
            EXPECT_TRUE(handled);
            // without the prefix the alert is the browser's
            handled = false;
            foreign.OnJsDialog(nullptr, page->Page(), QString(), 0, QStringLiteral("G33=G38"), QString(),
                               nullptr, suppress, handled);
            EXPECT_FALSE(handled);
            page->SetResult(2, QString()); // the page's window ends as the page's own close does
        });
        // Returns only after the timer's code has ended the page's window with SetResult, so the
        // title read next is the one that remains.
        w->Action(QStringLiteral("acMapping"))->trigger();
        seen << title(w, 0);
        QTest::keyClick(w, Qt::Key_Escape);
    });
    // In order: the first two titles after the proposals were saved, the first one after it was
    // cleared, and the same one after the foreign alert and the closing of the page.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("G33|Код товара|1"),
                                 QStringLiteral("Наименование товара|Наименование|2"),
                                 QStringLiteral("G33|Не задано|1"), QStringLiteral("G33|Не задано|1")}));
}

// Unlike the mapping command, the editor's command returns while the drop-down is open, so the
// steps follow one another here without a timer. Each time the editor must be gone before the
// title is read.
TEST_F(XLSPagesBrowser, TheFieldEditorDropsDownWithItsGroupsAChoiceMapsAndEscapeLeaves)
{
    QStringList seen;
    importWith([&](TfmXLImport *w) {
        // The command works on the selected column, here the second one, "Наименование товара".
        w->Grid()->SetSelectedIndex(1);
        w->Action(QStringLiteral("acColumnMapping"))->trigger();
        auto *editor = qobject_cast<TZRNXLSEditFieldForm *>(w->FieldEditor());
        ASSERT_TRUE(editor);
        TCEFWindow *page = pageWindow(editor);
        ASSERT_TRUE(page);
        // Only the first child of each group title is read, so anything else placed in the title
        // does not enter the comparison.
        pageAnswers(page,
                    QStringLiteral("Array.from(document.querySelectorAll('.group_title')).map(e => "
                                   "e.firstChild.textContent).join('|')"),
                    QStringLiteral("Наиболее подходящие поля|Подходят по типу данных|Все поля"));
        // clicked as the user clicks: nothing waits on the page while it closes
        page->ExecuteScriptAsync(
            QStringLiteral("document.querySelector('a.field[data-name=\"G312\"]').click()"));
        WaitUntil([&] { return !w->FieldEditor(); }, 5000);
        // Delivers what was posted while the drop-down closed, before the title is read.
        QCoreApplication::sendPostedEvents();
        seen << title(w, 1);
        // Escape on the page: the drop-down goes and the mapping stays
        w->Action(QStringLiteral("acColumnMapping"))->trigger();
        // The second drop-down has a page of its own, so the pointer from the first must not be
        // used again.
        page = pageWindow(w->FieldEditor());
        ASSERT_TRUE(page);
        // The fields must be listed before the key is sent, or Escape could arrive at a page that
        // has not loaded.
        pageAnswers(page, QStringLiteral("document.querySelectorAll('a.field').length > 0"),
                    QStringLiteral("true"));
        page->View()->setFocus();
        // Sent to the page and not to the import window, where the same key would end the import.
        QTest::keyClick(page->View()->focusProxy(), Qt::Key_Escape);
        WaitUntil([&] { return !w->FieldEditor(); }, 5000);
        QCoreApplication::sendPostedEvents();
        seen << title(w, 1) << (w->FieldEditor() ? QStringLiteral("open") : QStringLiteral("closed"));
        QTest::keyClick(w, Qt::Key_Escape);
    });
    // The same title twice: the choice of G312 set it, and Escape in the second drop-down did not
    // change it.
    EXPECT_EQ(seen,
              (QStringList{QStringLiteral("Наименование товара|Наименование|2"),
                           QStringLiteral("Наименование товара|Наименование|2"), QStringLiteral("closed")}));
}

// "--nocef": the host still has its browser manager, which starts nothing; both
// commands say so and the window goes on.
TEST(XLSPagesWithoutBrowser, BothCommandsSayTheBrowserIsNotStarted)
{
    TDialogAnswers dialogs;
    const auto store = std::make_unique<TXlStore>();
    TDataSet dest;
    dest.FieldDefs().Add(QStringLiteral("G33"), ftString, 20);
    dest.CreateDataSet();
    const ComPtr<IZRNDataRecord> record = MakeCom<TZRNDataRecord>(&dest, false);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("g.xlsx"));
    ASSERT_TRUE(WriteTestWorkbook(
        file, {{QStringLiteral("Лист1"), {{QStringLiteral("G33")}, {QStringLiteral("1")}}}}));
    const ComPtr<TZRNCEFManager> manager = MakeCom<TZRNCEFManager>();
    manager->Initialize();
    // This function also answers for the presence interface, which the fixture with a running
    // browser does not offer.
    const THostServerQuery previous = SetHostServerQuery([m = manager](REFIID iid, void **object) -> HRESULT {
        return iid == IID_IZRNCEFManager3 || iid == IID_IZRNCEFPresence ? m->QueryInterface(iid, object)
                                                                        : E_NOINTERFACE;
    });
    // The test means something only if no browser runs in this process, so it stops here
    // otherwise.
    ASSERT_FALSE(BrowserStarted());
    // Starts as true, so that the check at the end also fails if the work was not run.
    bool editorOpen = true;
    WhenXLImportReady([&](TfmXLImport *w) {
        // No timer is needed here: without a browser the command shows its message and returns,
        // and the next command can follow directly.
        w->Action(QStringLiteral("acMapping"))->trigger();
        w->Action(QStringLiteral("acColumnMapping"))->trigger();
        editorOpen = w->FieldEditor() != nullptr;
        QTest::keyClick(w, Qt::Key_Escape);
    });
    QString fileName = file, profile;
    RunXLSImport(store->manager.get(), QStringLiteral("TOVG"), &fileName, &profile, record.get(), nullptr);
    // Put back before the checks, so that later tests do not find this manager.
    SetHostServerQuery(previous);
    // The full list is compared: one message for each of the two commands, and no other dialog in
    // between.
    EXPECT_EQ(dialogs.texts(), (QStringList{XLSBrowserNotStartedText(), XLSBrowserNotStartedText()}));
    EXPECT_FALSE(editorOpen);
}

} // namespace
