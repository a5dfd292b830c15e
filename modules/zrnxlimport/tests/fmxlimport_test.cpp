// SPDX-License-Identifier: GPL-3.0-or-later
// The import window offscreen through the service's call: the caller's file
// opened after the busy period, a stored profile's mapping in the titles,
// the modes, closing with and without an import, and the files it refuses.
#include "modules/zrnxlimport/fmxlimport.h"

#include "data/intf/zrn_record.h"
#include "exchange/tests/workbookfixture.h"
#include "framework/core/data3ini.h"
#include "framework/grids/dbgrid.h"
#include "framework/menus/tbitem.h"
#include "framework/menus/zrn_menus.h"
#include "modules/zrnxlimport/tests/xlstore.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "tests/support/dialoganswers.h"

#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QDropEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QToolBar>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Holds what the tests share: a profile store, an empty target dataset, the record over it, and a
// workbook with one sheet of two goods rows. A test either goes through importWith, which runs the
// whole service call, or builds a TfmXLImport itself when it only needs the window's methods.
class XlImportWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        store = std::make_unique<TXlStore>();
        // G312 and G38 get no display label, so their titles fall back to the field name. SECRET
        // is hidden, which makes a column mapped to it count as having no field.
        dest.FieldDefs().Add(QStringLiteral("G33"), ftString, 20);
        dest.FieldDefs().Add(QStringLiteral("G312"), ftString, 100);
        dest.FieldDefs().Add(QStringLiteral("G38"), ftFloat);
        dest.FieldDefs().Add(QStringLiteral("SECRET"), ftString, 10);
        dest.CreateDataSet();
        dest.FieldByName(QStringLiteral("G33"))->SetDisplayLabel(QStringLiteral("Код товара"));
        dest.FieldByName(QStringLiteral("SECRET"))->SetVisible(false);
        record = MakeCom<TZRNDataRecord>(&dest, false);
        file = dir.filePath(QStringLiteral("goods.xlsx"));
        // The cell texts are chosen for their conversion: "8418 10 200 1" must lose its spaces on
        // the way to G33, and "1 234,5" must become 1234.5 in the float field G38.
        ASSERT_TRUE(
            WriteTestWorkbook(file, {{QStringLiteral("Товары"),
                                      {{QStringLiteral("Код"), QStringLiteral("Наименование"),
                                        QStringLiteral("Вес"), QStringLiteral("Тайна")},
                                       {QStringLiteral("8418 10 200 1"), QStringLiteral("Холодильник"),
                                        QStringLiteral("#10.5"), QStringLiteral("x")},
                                       {QStringLiteral("4011100003"), QStringLiteral("Шины"),
                                        QStringLiteral("1 234,5"), QStringLiteral("y")}}}}));
    }
    // Members go in reverse order of declaration, which would leave the store until last, so it is
    // dropped here while the dataset and record are still there.
    void TearDown() override { store.reset(); }

    // `work` runs on the window once it has read the caller's sheet.
    int importWith(QString &fileName, QString &profile, const std::function<void(TfmXLImport *)> &work,
                   IZRNXLSCustomize *customize = nullptr, const QString &kind = QStringLiteral("TOVG"))
    {
        // The work is registered before the call, because RunXLSImport returns only with the
        // window's result. Each work passed in by these tests ends the window itself, by Escape, a
        // command or reject().
        WhenXLImportReady(work);
        return RunXLSImport(store->manager.get(), kind, &fileName, &profile, record.get(), customize);
    }
    // Gives one caption per grid column, in the form "sheet heading|field label|position", for
    // example "Вес|G38|3".
    QStringList titles(TfmXLImport *w) const
    {
        QStringList out;
        for (int i = 0; i < w->Grid()->ColumnCount(); ++i)
            out << w->Grid()->Column(i)->TitleCaption();
        return out;
    }

    std::unique_ptr<TXlStore> store;
    TDataSet dest;
    // The record is built on the address of dest. Keep it declared after dest, so that it is
    // destroyed first.
    ComPtr<IZRNDataRecord> record;
    QTemporaryDir dir;
    QString file;
    TDialogAnswers dialogs;
};

// Two calls share one store. The first maps the columns and leaves with Escape, the second maps
// nothing itself, so its titles and rows can only come from the mapping the first one stored.
TEST_F(XlImportWindow, AStoredProfileMapsTheColumnsAndTheImportWritesTheRows)
{
    QString fileName = file;
    // The empty name goes in by address and comes back as "По умолчанию", which the second call
    // then passes on.
    QString profile;
    // first call: the mapping is made and the window closed with Escape
    int result = importWith(fileName, profile, [&](TfmXLImport *w) {
        EXPECT_EQ(w->SheetList()->currentText(), QStringLiteral("Товары"));
        EXPECT_EQ(w->ProfileList()->currentText(), QStringLiteral("По умолчанию"));
        EXPECT_EQ(titles(w).value(0), QStringLiteral("Код|Не задано|1"));
        EXPECT_EQ(w->TitleHeader()->SectionColor(0), TXLTitleHeader::UnmappedColor());
        // The sheet has three rows, and the heading row is not counted as a record.
        EXPECT_EQ(w->StatusBarPanel(2)->text(), QStringLiteral("2 записи"));
        // Each pair is the sheet heading, then the field, with semicolons between pairs. The space
        // after the first semicolon is deliberate input: the second heading must still be matched.
        w->ApplyMappingText(QStringLiteral("Код=G33; Наименование=G312;Вес=G38;Тайна=SECRET"));
        // The refresh is for the captions read next. Storing a mapping does not depend on it: the
        // fifty-character test below leaves it out and still finds its mapping again.
        w->RefreshTitles();
        QCoreApplication::processEvents();
        // The middle part covers three cases: G33 shows its display label, G312 and G38 have none
        // and show their names, and the hidden SECRET shows "Отсутствует" although the mapping
        // names it.
        EXPECT_EQ(titles(w),
                  (QStringList{QStringLiteral("Код|Код товара|1"), QStringLiteral("Наименование|G312|2"),
                               QStringLiteral("Вес|G38|3"), QStringLiteral("Тайна|Отсутствует|4")}));
        EXPECT_EQ(w->TitleHeader()->SectionColor(0), TXLTitleHeader::MappedColor());
        QTest::keyClick(w, Qt::Key_Escape);
    });
    // The results told apart in these tests are 2 for leaving without an import, 1 for an import,
    // and 8 for an import under the caller's own profile.
    EXPECT_EQ(result, 2);
    EXPECT_EQ(dest.RecordCount(), 0) << "Escape writes nothing";
    EXPECT_EQ(fileName, file);
    EXPECT_EQ(profile, QStringLiteral("По умолчанию"));
    // second call: the stored profile maps the columns; "Начать загрузку" appends
    result = importWith(fileName, profile, [&](TfmXLImport *w) {
        EXPECT_EQ(titles(w).value(0), QStringLiteral("Код|Код товара|1"));
        w->Action(QStringLiteral("acAppend"))->trigger();
        w->Action(QStringLiteral("acImport"))->trigger();
    });
    EXPECT_EQ(result, 1);
    ASSERT_EQ(dest.RecordCount(), 2);
    dest.First();
    // The spaces of "8418 10 200 1" are gone. Ten digits remain, well within the field's 20
    // characters.
    EXPECT_EQ(dest.FieldByName(QStringLiteral("G33"))->AsString(), QStringLiteral("8418102001"));
    EXPECT_TRUE(dest.FieldByName(QStringLiteral("SECRET"))->IsNull()) << "a hidden field is not imported";
    dest.Last();
    // In "1 234,5" the space is taken as a thousands separator and the comma as the decimal point.
    // It stands in the second data row, so finding it in the last record also shows that the
    // sheet's order is kept.
    EXPECT_DOUBLE_EQ(dest.FieldByName(QStringLiteral("G38"))->AsFloat(), 1234.5);
}

// An import without a single mapped column is refused with a message and does not end the window,
// so the work has to leave through acExit, which gives the same result 2 as Escape.
TEST_F(XlImportWindow, AnEmptyMappingKeepsTheWindowOpenWithItsWarning)
{
    QString fileName = file, profile;
    const int result = importWith(fileName, profile, [&](TfmXLImport *w) {
        w->Action(QStringLiteral("acImport"))->trigger();
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(
            dialogs.texts().contains(QStringLiteral("Внимание! Не задан список соответствия полей!")));
        w->Action(QStringLiteral("acExit"))->trigger();
    });
    EXPECT_EQ(result, 2);
}

TEST_F(XlImportWindow, TheModesFollowWhatTheCallerAllowsAndTheStoredMode)
{
    TfmXLImport w(store->manager.get(), record.get(), QStringLiteral("TOVG"), QStringLiteral("01"));
    // The allowed modes are a bit set of 1, 2 and 4, so 7 allows all three and the window starts
    // in mode 1, overwrite.
    w.SetImportModes(7);
    EXPECT_TRUE(w.Action(QStringLiteral("acOverwrite"))->isChecked());
    EXPECT_EQ(w.ImportMode(), 1);
    // 6 is 2 + 4 and leaves out the current mode 1. The command is disabled and the mode moves to
    // 2, the lowest one still allowed.
    w.SetImportModes(6);
    EXPECT_FALSE(w.Action(QStringLiteral("acOverwrite"))->isEnabled());
    EXPECT_EQ(w.ImportMode(), 2);
    w.SetImportModes(0);
    EXPECT_EQ(w.ImportMode(), 1) << "no mode menu";
    const QString section = w.GetSectionName();
    // The stored mode counts only if the caller allows it. With 6 allowed, a stored 4 is kept,
    // while a stored 1 is not in the set and gives 2.
    for (const auto &[stored, expected] : {std::pair{4, 4}, std::pair{1, 2}}) {
        // The value is written before the second window is built, under the section name of the
        // first. Both windows have the same kind and code, so they share that section.
        TData3Ini().WriteInteger(section, QStringLiteral("MODE"), stored);
        TfmXLImport again(store->manager.get(), record.get(), QStringLiteral("TOVG"), QStringLiteral("01"));
        again.SetImportModes(6);
        EXPECT_EQ(again.ImportMode(), expected) << "stored " << stored;
    }
}

// One window goes through four inputs in turn: a dropped file with a capital extension, a locked
// file, plain text named .xls, and a path with no file. The first and the last raise no error, the
// other two throw and also set the status text.
TEST_F(XlImportWindow, FilesItCannotReadAreSaidAndCapitalExtensionsAreNotDropped)
{
    TfmXLImport w(store->manager.get(), record.get(), QStringLiteral("TOVG"), QStringLiteral("01"));
    w.SetCustomize(nullptr, QString());
    const QString capital = dir.filePath(QStringLiteral("BIG.XLS"));
    QFile::copy(file, capital);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(capital)});
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers the drop before it returns, so the file name can be checked at once. An
    // empty name means that the drop was not taken.
    QCoreApplication::sendEvent(&w, &drop);
    EXPECT_TRUE(w.FileName().isEmpty());
    // a file another process holds
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY);
    // A flock lock belongs to the open file description, not to the process. This separate
    // descriptor therefore conflicts with the window's own opening of the file and stands in for
    // another program. The lock lasts until the descriptor is closed below.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    // Caught by hand rather than with EXPECT_THROW, because the message is compared too. The same
    // text must then stand in the status panel.
    try {
        w.OpenFile(file);
        ADD_FAILURE() << "a locked file was opened";
    } catch (const EZRNError &e) {
        EXPECT_EQ(e.message(),
                  QStringLiteral("Невозможно получить доступ к файлу, так как он занят другим процессом."));
    }
    EXPECT_EQ(w.StatusPanel()->text(),
              QStringLiteral("Невозможно получить доступ к файлу, так как он занят другим процессом."));
    ::close(fd);
    // text named .xls, and a missing file
    const QString text = dir.filePath(QStringLiteral("list.xls"));
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("a;b\n");
    // Closing writes out the buffered bytes, so the window finds the text on disk and not an empty
    // file.
    f.close();
    EXPECT_THROW(w.OpenFile(text), EZRNError);
    EXPECT_TRUE(w.StatusPanel()->text().contains(QStringLiteral("не является книгой Excel")));
    // A missing file is no error: nothing is thrown, the status returns to the prompt to choose a
    // file, and the sheet list is empty.
    w.OpenFile(dir.filePath(QStringLiteral("none.xlsx")));
    EXPECT_EQ(w.StatusPanel()->text(), QStringLiteral("Выберите файл для загрузки"));
    EXPECT_EQ(w.SheetList()->count(), 0);
}

// A window that keeps its current profile could store it again when it closes. The inner block
// destroys the window before the last check, so a write on closing would be noticed as well.
TEST_F(XlImportWindow, TheCurrentProfileDeletedInTheDialogIsNotWrittenBack)
{
    ASSERT_TRUE(store->manager->CreateProfile(QStringLiteral("TOVG"), QStringLiteral("Мой"), QString()));
    {
        TfmXLImport w(store->manager.get(), record.get(), QStringLiteral("TOVG"), QStringLiteral("01"));
        w.SetCustomize(nullptr, QStringLiteral("Мой"));
        ASSERT_EQ(w.ProfileName(), QStringLiteral("Мой"));
        w.OpenFile(file);
        // the dialog: the current profile deleted, then closed
        QTimer::singleShot(0, [] {
            auto *dialog = qobject_cast<TfmXLprofiles *>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            dialog->SelectName(QStringLiteral("Мой"));
            dialog->DeleteClick();
            dialog->reject();
        });
        // The answer must be waiting before the dialog opens, because DeleteClick asks for
        // confirmation while the timer's code is running.
        dialogs.answer(idYes);
        w.SelectProfileClick();
        // With its current profile gone, the window falls back to the default one.
        EXPECT_EQ(w.ProfileName(), QStringLiteral("По умолчанию"));
    }
    EXPECT_FALSE(store->manager->ProfileExists(QStringLiteral("TOVG"), QStringLiteral("Мой")));
}

// A caller with a profile of its own.
class TXlOwnProfile final : public TZRNXLSCustomize
{
public:
    HRESULT GetProfile(IZRNXLSProfile **profile) override
    {
        auto *own = new TZRNXLSProfile(nullptr, QStringLiteral("OWN"), QStringLiteral("Свой"), QString());
        // The reference taken here is the one handed out through the out parameter, so it passes
        // to whoever asked for the profile.
        own->AddRef();
        own->AddItem(MakeCom<TZRNXLSConfigItem>(QStringLiteral("Код"), QStringLiteral("G33")).get());
        *profile = static_cast<IZRNXLSProfile *>(own);
        return S_OK;
    }
};

// The first call shows that a customisation's profile overrides the name passed in and is not
// added to the store. The other two calls show that stored profiles are found by the first fifty
// characters of the kind.
TEST_F(XlImportWindow, ACallersOwnProfileHidesTheListAndTheKindIsCutToFiftyCharacters)
{
    QString fileName = file, profile = QStringLiteral("Любой");
    const ComPtr<TXlOwnProfile> own = MakeCom<TXlOwnProfile>();
    const int result = importWith(
        fileName, profile,
        [&](TfmXLImport *w) {
            EXPECT_FALSE(w->Action(QStringLiteral("cbProfileList"))->isVisible());
            EXPECT_FALSE(w->Action(QStringLiteral("tbSaveAs"))->isVisible());
            // Nothing was mapped in this window: the title comes from the one item that GetProfile
            // adds, "Код" to G33.
            EXPECT_EQ(titles(w).value(0), QStringLiteral("Код|Код товара|1"));
            w->Action(QStringLiteral("acImport"))->trigger();
        },
        own.get());
    EXPECT_EQ(result, 8);
    EXPECT_EQ(profile, QStringLiteral("Свой"));
    EXPECT_EQ(dest.RecordCount(), 2);
    EXPECT_EQ(store->manager->ProfileNames(QStringLiteral("TOVG"), QStringLiteral("01")),
              QStringList{QStringLiteral("По умолчанию")});
    // two kinds alike in their first 50 characters share their profiles
    const QString longKind = QString(50, u'K');
    // The name still holds "Свой" from the call above and is emptied, so that the long kind starts
    // without a profile name.
    profile.clear();
    importWith(
        fileName, profile,
        [&](TfmXLImport *w) {
            w->ApplyMappingText(QStringLiteral("Код=G33"));
            w->reject();
        },
        nullptr, longKind + QStringLiteral("-первый"));
    importWith(
        fileName, profile,
        [&](TfmXLImport *w) {
            EXPECT_EQ(titles(w).value(0), QStringLiteral("Код|Код товара|1"));
            w->reject();
        },
        nullptr, longKind + QStringLiteral("-второй"));
}

// A customisation's commands: its menu hook finds "Справочники" in the tree it
// is given, and what it adds there shows in the window's menu bar.
class TXlMenuCustomize final : public TZRNXLSCustomize
{
public:
    HRESULT AddMenuItems(QObject *menu) override
    {
        // An entry with items of its own is left alone. Only an empty "Справочники" is made
        // visible and given its command.
        for (TTBCustomItem *item : menu->findChildren<TTBCustomItem *>())
            if (item->Caption() == u"Справочники" && !item->Count()) {
                item->SetVisible(true);
                item->Add(new TTBItem(item, QStringLiteral("Цвета завода-изготовителя")));
            }
        return S_OK;
    }
};

// The actions of a menu bar or tool bar as "caption" (a sub-menu's with its own in brackets).
QStringList XlShownActions(const QWidget *bar)
{
    // Hidden actions and separators are left out and the "&" mnemonic marks removed. A sub-menu is
    // listed by the same function, so a menu A with the items B and C reads "A [B, C]".
    QStringList out;
    for (QAction *a : bar->actions())
        if (a->isVisible() && !a->isSeparator())
            out << (a->menu() ? a->text().remove(u'&') + QStringLiteral(" [") +
                                    XlShownActions(a->menu()).join(QStringLiteral(", ")) + u']'
                              : a->text().remove(u'&'));
    return out;
}

// The window's menu bar and tool bar answer the host's menu interfaces: a
// script or customisation adds its items there, after the window's own.
TEST_F(XlImportWindow, TheMenuAndToolBarTakeItemsThroughTheHostsMenuInterfaces)
{
    QString fileName = file, profile;
    const ComPtr<TXlMenuCustomize> customize = MakeCom<TXlMenuCustomize>();
    // Counted by the action's callback through a reference, so it is declared outside the work and
    // checked after the window has gone.
    int clicks = 0;
    importWith(
        fileName, profile,
        [&](TfmXLImport *w) {
            QMenuBar *bar = w->findChild<QMenuBar *>();
            ASSERT_NE(bar, nullptr);
            EXPECT_EQ(XlShownActions(bar).value(2),
                      QStringLiteral("Справочники [Цвета завода-изготовителя]"));
            ComPtr<IZRNMainMenu> menu;
            ComPtr<IZRNToolbar> toolbar;
            ASSERT_EQ(w->QueryInterface(IID_IZRNMainMenu, menu.putVoid()), S_OK);
            ASSERT_EQ(w->QueryInterface(IID_IZRNToolbar, toolbar.putVoid()), S_OK);
            // "Справочники" is found, not made again
            ComPtr<IZRNActionItem> dictionaries = menu->AddItem(QStringLiteral("Справочники"));
            EXPECT_EQ(menu->GetCount(), 1);
            // a new item takes its caption as a script gives it
            ComPtr<IZRNActionItem> countries = dictionaries->AddItem(QStringLiteral("Страны"));
            countries->SetCaption(QStringLiteral("Страны"));
            ComPtr<IZRNActionItem> check = toolbar->AddItem(QStringLiteral("Проверить"));
            check->SetCaption(QStringLiteral("Проверить"));
            const auto count = MakeCom<TZRNNotifyEventAction>([&clicks](QObject *) { ++clicks; });
            check->SetAction(count.get());
            // Pending events are handled first, so that the bars show the new items when they are
            // read.
            QCoreApplication::processEvents();
            EXPECT_EQ(XlShownActions(bar).value(2),
                      QStringLiteral("Справочники [Цвета завода-изготовителя, Страны]"))
                << XlShownActions(bar).join(u'|').toStdString();
            const QStringList buttons = XlShownActions(w->findChild<QToolBar *>(QStringLiteral("tbMain")));
            ASSERT_FALSE(buttons.isEmpty());
            // Only the last two buttons are compared: the added one must follow "Загрузить", the
            // window's own last button.
            EXPECT_EQ(buttons.mid(buttons.size() - 2),
                      (QStringList{QStringLiteral("Загрузить"), QStringLiteral("Проверить")}))
                << buttons.join(u'|').toStdString();
            for (QAction *a : w->findChild<QToolBar *>(QStringLiteral("tbMain"))->actions())
                if (a->text() == u"Проверить")
                    a->trigger();
            w->reject();
        },
        customize.get());
    EXPECT_EQ(clicks, 1);
}

} // namespace
