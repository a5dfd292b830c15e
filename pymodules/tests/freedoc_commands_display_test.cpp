// SPDX-License-Identifier: GPL-3.0-or-later
// The free-form window's commands in the program itself (bin/decldesk on a
// display of its own, Xvfb): a script given with -m puts a document of text,
// two tables and a signer into the XML document base, patches the
// controller so that it records datachange, select_frase and append_frase in
// a file and offers a phrase, and opens the document as "Перейти в документ"
// does (gtd.modules.xmldocs.show.show_document). xdotool then works the
// keys, the editor's pop-up menu and the window's menus; the document saved
// when the program ends shows what they did. FREEDOC_COMMANDS_SHOT names a
// folder for pictures of the screen (ImageMagick's import). Skipped where
// Xvfb or xdotool is missing.
#include "data/drivers/sqlitedb.h"
#include "pymodules/tests/freedocdisplay.h"

#include <QtCore/QDir>
#include <QtGui/QImage>
#include <QtCore/QThread>

#include <gtest/gtest.h>

namespace {

const char s_commandsScript[] = R"(
import os, sqlite3, zrndbmanager
import gtd.modules.xmldocs.freedoc as freedoc
path = zrndbmanager.get_config('Велокс', 'sqlite.file', '')
con = sqlite3.connect(path)
con.execute('CREATE TABLE IF NOT EXISTS "xmlbase2" ("DOCID" TEXT, "DOCNAME" TEXT, "XML" TEXT, "DMODIFY" TEXT)')
def table(cols, rows, name, prefix):
    t = '<Table cols="%d">' % cols + ('<TableName>%s</TableName>' % name if name else '') + '<TableBody>'
    for r in range(1, rows + 1):
        t += '<TableRow>' + ''.join('<TableCell><TextPara>%s%s%d</TextPara></TableCell>'
                                    % (prefix, chr(65 + c), r) for c in range(cols)) + '</TableRow>'
    return t + '</TableBody></Table>'
body = ('<TextSection><TextPara>Вступление письма.</TextPara></TextSection>' + table(3, 3, 'Товары', 'x') +
        '<TextSection><TextPara>Между таблицами.</TextPara></TextSection>' + table(2, 4, '', 'y') +
        '<TextSection><TextPara>Конец письма.</TextPara></TextSection>')
con.execute('INSERT INTO "xmlbase2" ("DOCID", "DOCNAME", "XML") VALUES (?, ?, ?)', ('fd-c', 'Письмо',
    '<FreeDoc><DocumentID>9F0C2B7E-0000-4000-8000-00000000000C</DocumentID><DocumentHead>'
    '<DocumentName>Письмо</DocumentName><DocumentDate>2024-05-17</DocumentDate></DocumentHead><DocumentBody>'
    + body + '</DocumentBody><DocumentSign><PersonSurname>Петров</PersonSurname></DocumentSign></FreeDoc>'))
con.commit()
con.close()
log = os.environ['DECLDESK_TEST_MARK'] + '.log'
def note(*parts):
    with open(log, 'a', encoding='utf-8') as f:
        f.write(' '.join(str(p) for p in parts) + '\n')
original = freedoc.FreeDocument.datachange
def datachange(self, node):
    note('datachange', node.getlocalname(), node.value)
    original(self, node)
def select_frase(self, node):
    note('select_frase', node.getlocalname())
    node.set_value('Ответ на запрос')
    return True
def append_frase(self, node):
    note('append_frase', node.getlocalname(), node.value)
freedoc.FreeDocument.datachange = datachange
freedoc.FreeDocument.select_frase = select_frase
freedoc.FreeDocument.append_frase = append_frase
import gtd.modules.xmldocs.show as show
opened = show.show_document('fd-c')
open(os.environ['DECLDESK_TEST_MARK'], 'w', encoding='utf-8').write('%s\n%s' % (opened, path))
)";

class FreeDocCommandsOnDisplay : public TFreeDocDisplayTest
{
protected:
    QString xdotool(const QStringList &args) { return run(QStringLiteral("xdotool"), args); }
    // Keys one after the other, then a moment for what they open.
    void keys(const QStringList &names, int settle = 500)
    {
        xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("120")} + names);
        QThread::msleep(settle);
    }
    void type(const QString &text)
    {
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("60"), text});
        QThread::msleep(300);
    }
    // The document's window gets the keyboard (after a dialog of its own has gone).
    void focusDocument()
    {
        const QString window = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--name"), QStringLiteral("Письмо")})
                                   .section(u'\n', 0, 0)
                                   .trimmed();
        if (!window.isEmpty())
            xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        QThread::msleep(200);
    }
    // Opens a menu of the program's bar by a click on its title: 0 the last, 1 the one before ...
    void openMenu(int fromEnd)
    {
        const QString file = m_wp.path(QStringLiteral("bar.png"));
        run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file});
        const QList<QPair<int, int>> titles = FreeDocBarTitles(QImage(file));
        ASSERT_GT(titles.size(), fromEnd);
        const QPair<int, int> title = titles.at(titles.size() - 1 - fromEnd);
        xdotool({QStringLiteral("mousemove"), QString::number((title.first + title.second) / 2),
                 QStringLiteral("8")});
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
        QThread::msleep(700);
    }
    void shot(const QString &name)
    {
        const QString folder = qEnvironmentVariable("FREEDOC_COMMANDS_SHOT");
        if (folder.isEmpty())
            return;
        QDir().mkpath(folder);
        run(QStringLiteral("import"),
            {QStringLiteral("-window"), QStringLiteral("root"), folder + u'/' + name + ".png"});
    }
};

TEST_F(FreeDocCommandsOnDisplay, FieldsFindTablesStylesAndSignRowsThroughKeysAndMenus)
{
    const QString base = startProgram(QString::fromUtf8(s_commandsScript));
    if (base.isEmpty())
        return;
    const QString mark = m_mark;
    const QString log = mark + QStringLiteral(".log");
    focusDocument();
    shot(QStringLiteral("01-opened"));

    // the head's name: a phrase (F3), then kept as one (Ctrl+F3); the date from the calendar (F4)
    keys({QStringLiteral("F3")});
    keys({QStringLiteral("ctrl+F3")});
    EXPECT_TRUE(
        waitFor([&] { return read(log).contains(QStringLiteral("append_frase DocumentName Ответ")); }, 5000))
        << read(log).toStdString();
    keys({QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("F4")}, 800);
    shot(QStringLiteral("02-calendar"));
    keys({QStringLiteral("Right"), QStringLiteral("Return")});
    focusDocument();
    EXPECT_TRUE(waitFor(
        [&] { return read(log).contains(QStringLiteral("datachange DocumentDate 2024-05-18")); }, 5000))
        << read(log).toStdString();

    // into the text, then find: a cell's text, once more (the cell has no wrap question), not found
    keys({QStringLiteral("Tab"), QStringLiteral("Tab")});
    keys({QStringLiteral("ctrl+f")}, 800);
    type(QStringLiteral("xB2"));
    keys({QStringLiteral("Return")});
    shot(QStringLiteral("03-found"));
    keys({QStringLiteral("Return")}, 800);
    shot(QStringLiteral("04-not-found"));
    keys({QStringLiteral("Return")});
    keys({QStringLiteral("Escape")});
    focusDocument();

    // the pop-up menu in the cell: a column to the left, a row below, two cells merged and split back
    keys({QStringLiteral("Menu")}, 700);
    shot(QStringLiteral("05-popup"));
    keys({QStringLiteral("Cyrillic_el")});
    keys({QStringLiteral("Menu")}, 700);
    keys({QStringLiteral("Cyrillic_en"), QStringLiteral("Return")});
    keys({QStringLiteral("shift+Right")});
    keys({QStringLiteral("Menu")}, 700);
    keys({QStringLiteral("Cyrillic_be")});
    shot(QStringLiteral("06-merged"));
    // "Р&азбить ячейки..." shares its letter with "Вст&авить": three up from the menu's foot
    keys({QStringLiteral("Menu")}, 700);
    keys({QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Return")}, 800);
    shot(QStringLiteral("07-split-cells"));
    keys({QStringLiteral("alt+Cyrillic_i"), QStringLiteral("Return")});
    focusDocument();
    // two cells centred in the middle: the alignment sub-menu, four up from the menu's foot
    keys({QStringLiteral("shift+Right")});
    keys({QStringLiteral("Menu")}, 700);
    keys({QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Up"),
          QStringLiteral("Right")},
         600);
    shot(QStringLiteral("08-align"));
    keys({QStringLiteral("Cyrillic_de")});
    // the table split before the row below ("&Разбить таблицу" after "Удалить ст&роки")
    keys({QStringLiteral("Down")});
    keys({QStringLiteral("Menu")}, 700);
    keys({QStringLiteral("Cyrillic_er"), QStringLiteral("Cyrillic_er"), QStringLiteral("Return")});
    shot(QStringLiteral("09-table-split"));

    // the window's menus ("Правка", "Таблица", "Формат" close the bar): the lower part of the split table to
    // text, "Таблица" > "Преобразовать"
    openMenu(1);
    keys({QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Right")}, 600);
    shot(QStringLiteral("10-convert-menu"));
    keys({QStringLiteral("Cyrillic_be")}, 800);
    shot(QStringLiteral("11-to-text"));
    keys({QStringLiteral("Return")});
    focusDocument();
    // a new table with its caption and head row where the caret stands
    openMenu(1);
    keys({QStringLiteral("Cyrillic_te")}, 800);
    shot(QStringLiteral("12-insert-table"));
    keys({QStringLiteral("Return")});
    focusDocument();
    // the caption line stands first: "Обычный", then "Заголовок" again (its tick)
    openMenu(0);
    keys({QStringLiteral("Down")});
    shot(QStringLiteral("13-format"));
    keys({QStringLiteral("Return")});
    openMenu(0);
    keys({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Return")});
    // the second table loses its second row and its first column (found, then the pop-up)
    keys({QStringLiteral("ctrl+f")}, 800);
    keys({QStringLiteral("ctrl+a")});
    type(QStringLiteral("yA2"));
    keys({QStringLiteral("Return")});
    keys({QStringLiteral("Escape")});
    focusDocument();
    keys({QStringLiteral("Menu")}, 700);
    keys({QStringLiteral("Cyrillic_er"), QStringLiteral("Return")});
    keys({QStringLiteral("Menu")}, 700);
    keys({QStringLiteral("Cyrillic_o")});
    shot(QStringLiteral("14-rows-deleted"));
    // a signer more: "Правка" > "Подписи" > "Добавить"
    openMenu(2);
    keys({QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Right")}, 600);
    shot(QStringLiteral("15-sign-menu"));
    keys({QStringLiteral("Return")});
    type(QStringLiteral("Smith"));
    // one more, and that one removed again: "Подписи" > "Удалить" with the focus in its row (in a
    // text field the phrase entries are enabled too: "Подписи" stands four up from the top)
    focusDocument();
    openMenu(2);
    shot(QStringLiteral("16-sign-menu-again"));
    keys({QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Up"),
          QStringLiteral("Right"), QStringLiteral("Return")},
         800);
    focusDocument();
    openMenu(2);
    keys({QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Up"),
          QStringLiteral("Right"), QStringLiteral("Down")},
         600);
    shot(QStringLiteral("17-sign-delete"));
    keys({QStringLiteral("Return")});
    shot(QStringLiteral("18-done"));

    focusDocument();
    leaveProgram();
    QString stored;
    {
        TSqliteOpenOptions options;
        options.readOnly = true;
        TSqliteConnection c(base, options);
        c.Query(QStringLiteral("SELECT \"XML\" FROM \"xmlbase2\" WHERE \"DOCID\" = 'fd-c'"), {},
                [&](const QVariantList &row) { stored = row.value(0).toString(); });
    }
    const std::string text = stored.toStdString();
    EXPECT_TRUE(stored.contains(QStringLiteral("<DocumentName>Ответ на запрос</DocumentName>"))) << text;
    EXPECT_TRUE(stored.contains(QStringLiteral("<DocumentDate>2024-05-18</DocumentDate>"))) << text;
    EXPECT_EQ(stored.count(QStringLiteral("<DocumentSign>")), 2) << text;
    EXPECT_TRUE(stored.contains(QStringLiteral("<PersonPost>Smith</PersonPost>"))) << text;
    // the first table: four columns, the split-off part turned into text, a new table with its caption
    EXPECT_TRUE(stored.contains(QStringLiteral("<Table cols=\"4\">"))) << text;
    EXPECT_TRUE(stored.contains(QStringLiteral("xA3-"))) << text;
    EXPECT_TRUE(stored.contains(QStringLiteral("<TableName>Таблица 4</TableName>"))) << text;
    EXPECT_TRUE(stored.contains(QStringLiteral("<TableHead>"))) << text;
    EXPECT_TRUE(stored.contains(QStringLiteral("valign=\"Middle\""))) << text;
    // the second table without its second row and first column
    EXPECT_TRUE(stored.contains(QStringLiteral("<TextPara>yB3</TextPara>"))) << text;
    EXPECT_FALSE(stored.contains(QStringLiteral("yB2"))) << text;
    EXPECT_FALSE(stored.contains(QStringLiteral("yA1"))) << text;
    EXPECT_TRUE(stored.contains(QStringLiteral("<Table cols=\"1\">"))) << text;
    EXPECT_TRUE(stored.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<FreeDoc")))
        << text;
}

} // namespace
