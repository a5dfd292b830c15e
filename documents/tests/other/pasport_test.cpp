// SPDX-License-Identifier: GPL-3.0-or-later
// The deal passport the way a broker reaches it: "Прочие по ДТ" > "Паспорт
// сделки" (window kind 42) on a new import declaration, laid out by its type,
// printed only for the types 1 to 3 and unloaded into the workstation's file.
#include "data/client/cdstable.h"
#include "declaration/main/mainform.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/phrases.h"
#include "declaration/windows/windowservices.h"
#include "documents/other/klass204b.h"
#include "documents/other/pasport.h"
#include "documents/other/otherinstall.h"
#include "documents/tests/customs_value/dtsprogramfixture.h"
#include "exchange/unload/unloadlayouts.h"
#include "framework/menus/tbitem.h"
#include "platform/db/field.h"
#include "platform/dbf/dbftable.h"
#include "tests/support/qtapp.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QGroupBox>
#include <QtTest/QTest>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <tuple>

namespace {

class PasportProgram : public DtsProgramFixture
{
protected:
    void SetUp() override
    {
        DtsProgramFixture::SetUp();
        InstallOtherDocuments(); // the window classes another test may have taken away
    }
    // The passport window opened by its menu item, its passport made on the question.
    TfmPasport *openPasport(TfmMain *main)
    {
        if (!newDeclaration(main))
            return nullptr;
        m_dialogs.answer(idYes);
        main->Item(QStringLiteral("N63"))->Click();
        ProcessPendingEvents();
        return main->findChild<TfmPasport *>();
    }
    QStringList notBuilt() const
    {
        return m_dialogs.texts().filter(QStringLiteral("пока не входит в программу"));
    }
    static int records(const QString &path)
    {
        std::unique_ptr<TDbfTable> t = TDbfTable::Open(path, TDbfOpenMode::ReadOnly);
        int count = 0;
        for (qint64 i = 0; i < t->RecordCount(); ++i)
            count += t->IsDeleted(i) ? 0 : 1;
        return count;
    }
};

// The type lays the window out: barter hides the copy row and the payment
// currency and shows the barter group; back to export the rows return and
// the groups are "Экспортер" and "Покупатель". An unknown type uses the
// settings type 2031 and prints nothing.
TEST_F(PasportProgram, TheWindowIsLaidOutByThePassportType)
{
    run([&](TfmMain *main) {
        TfmPasport *window = openPasport(main);
        ASSERT_NE(window, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        EXPECT_TRUE(notBuilt().isEmpty()) << notBuilt().join(u'\n').toStdString();
        EXPECT_EQ(dd->Pasport->FieldByName(QStringLiteral("PASP_TYPE"))->AsInteger(), 2);
        EXPECT_EQ(window->GetDocumentType(), 2031);
        EXPECT_EQ(window->Group(QStringLiteral("gbRus"))->title(), QStringLiteral("Импортер"));
        EXPECT_EQ(window->Group(QStringLiteral("gbPartner"))->title(), QStringLiteral("Продавец"));
        window->SetPassportType(3);
        EXPECT_EQ(window->GetDocumentType(), 2032);
        EXPECT_FALSE(window->Group(QStringLiteral("gbBarter"))->isHidden());
        EXPECT_TRUE(window->Control(QStringLiteral("ctPO5"))->isHidden());
        EXPECT_TRUE(window->Control(QStringLiteral("ctGB34"))->isHidden());
        EXPECT_EQ(window->Label(QStringLiteral("lblctG284"))->text(), QStringLiteral("ИНН:"));
        EXPECT_EQ(window->Group(QStringLiteral("gbRus"))->title(), QStringLiteral("Российская сторона:"));
        window->SetPassportType(1);
        EXPECT_EQ(window->GetDocumentType(), 2030);
        EXPECT_TRUE(window->Group(QStringLiteral("gbBarter"))->isHidden());
        EXPECT_FALSE(window->Control(QStringLiteral("ctPO5"))->isHidden());
        EXPECT_FALSE(window->Control(QStringLiteral("ctGB34"))->isHidden());
        EXPECT_EQ(window->Group(QStringLiteral("gbRus"))->title(), QStringLiteral("Экспортер"));
        EXPECT_EQ(window->Group(QStringLiteral("gbPartner"))->title(), QStringLiteral("Покупатель"));
        EXPECT_EQ(window->Label(QStringLiteral("lblctG284"))->text(), QStringLiteral("Номер счета"));
        window->SetPassportType(7);
        EXPECT_EQ(window->GetDocumentType(), 2031);
        const int before = int(m_dialogs.texts().size());
        window->PrintClick();
        EXPECT_EQ(int(m_dialogs.texts().size()), before);
    });
}

// The pickers write the chosen code into their field: the trading country
// through the country classifier, the settlement form of a passport that is
// not barter through classifier 5010.
TEST_F(PasportProgram, ThePickersWriteTheChosenCode)
{
    struct TRecorder : TDeclWindowServices
    {
        QStringList *asked;
        explicit TRecorder(QStringList *a) : asked(a) {}
        bool PickValue(const TPick &pick, QString &code, QString &) override
        {
            *asked << pick.key + u':' + pick.title;
            code = pick.kind == pkCountry ? QStringLiteral("CN") : QStringLiteral("21");
            return true;
        }
    };
    QStringList asked;
    run([&](TfmMain *main) {
        TfmPasport *window = openPasport(main);
        ASSERT_NE(window, nullptr);
        std::unique_ptr<TDeclWindowServices> previous =
            SetDeclWindowServices(std::make_unique<TRecorder>(&asked));
        window->SetPassportType(1);
        window->SelectDictValue(window->Control(QStringLiteral("ctG11")),
                                dd->Pasport->FieldByName(QStringLiteral("KSP")));
        window->SelectDictValue(window->Control(QStringLiteral("ctG204")),
                                dd->Pasport->FieldByName(QStringLiteral("F_RAS")));
        SetDeclWindowServices(std::move(previous));
        EXPECT_EQ(dd->Pasport->FieldByName(QStringLiteral("KSP"))->AsString(), QStringLiteral("CN"));
        EXPECT_EQ(dd->Pasport->FieldByName(QStringLiteral("F_RAS"))->AsString(), QStringLiteral("21"));
    });
    EXPECT_EQ(asked, (QStringList{QStringLiteral(":Выбор торгующей страны"),
                                  QStringLiteral("5010:Выбор формы расчетов")}));
}

// The party and contract boxes keep two columns in the phrase list and take
// both back by F3: on an import declaration the Russian party is kept under
// "CTG08" and the foreign partner under "CTG02"; the contract's date goes as
// text into F4. F4 on the terms box opens the terms picker.
TEST_F(PasportProgram, PhrasesAndTheTermsPickerGoThroughTheBoxes)
{
    run([&](TfmMain *main) {
        TfmPasport *window = openPasport(main);
        ASSERT_NE(window, nullptr);
        TcdsTable *p = dd->Pasport;
        const auto set = [p](const QList<std::pair<const char *, QString>> &values) {
            p->Edit();
            for (const auto &[name, value] : values)
                p->FieldByName(QLatin1String(name))->SetAsString(value);
            p->Post();
        };
        const auto text = [p](const char *name) { return p->FieldByName(QLatin1String(name))->AsString(); };
        const struct
        {
            const char *append, *pick, *key, *title;
            QList<std::pair<const char *, QString>> values;
        } cases[] = {
            {"ctG022",
             "ctG023",
             "CTG08",
             "Российская сторона",
             {{"P5", QStringLiteral("ООО Ромашка")}, {"P6", QStringLiteral("Москва, ул. Ленина, 1")}}},
            {"ctG082",
             "ctG083",
             "CTG02",
             "Иностранный партнер",
             {{"FIRMA", QStringLiteral("Acme Ltd")}, {"ADR", QStringLiteral("London")}}},
            {"ctG444A",
             "ctG444B",
             "CTG444",
             "Номер договора/контракта",
             {{"KONTR", QStringLiteral("К-77")}, {"DAT_K", QStringLiteral("15.03.2024")}}},
        };
        for (const auto &c : cases) {
            set(c.values);
            QWidget *append = window->Control(QLatin1String(c.append));
            QWidget *pick = window->Control(QLatin1String(c.pick));
            ASSERT_TRUE(append && pick) << c.append;
            window->MDIAppPhraseClick(append);
            EXPECT_TRUE(PhraseExists({QStringLiteral("GRAFA"), QStringLiteral("F1")},
                                     {QLatin1String(c.key), c.values[0].second}))
                << c.key;
            set({{c.values[0].first, QString()}, {c.values[1].first, QString()}});
            QString title;
            WhenModal([&title](QWidget *w) {
                title = w->windowTitle();
                qobject_cast<QDialog *>(w)->accept();
            });
            pick->setFocus();
            QTest::keyClick(pick, Qt::Key_F3);
            ProcessPendingEvents();
            EXPECT_TRUE(title.contains(QString::fromUtf8(c.title))) << title.toStdString();
            for (const auto &[name, value] : c.values)
                EXPECT_EQ(text(name), value) << name;
        }

        // the shipped terms are empty: the picker opens with its caption, and
        // OK on no row leaves the code as it was
        set({{"POST_V", QStringLiteral("05")}});
        QString title;
        WhenModal([&title](QWidget *w) {
            title = w->windowTitle();
            qobject_cast<QDialog *>(w)->accept();
        });
        QWidget *terms = window->Control(QStringLiteral("ctG203"));
        ASSERT_NE(terms, nullptr);
        terms->setFocus();
        QTest::keyClick(terms, Qt::Key_F4);
        ProcessPendingEvents();
        EXPECT_EQ(title, QStringLiteral("Выбор срока оплаты/поставки"));
        EXPECT_EQ(text("POST_V"), QStringLiteral("05"));
        EXPECT_TRUE(notBuilt().isEmpty()) << notBuilt().join(u'\n').toStdString();
    });
}

// Unloading the same passport twice leaves one record of it; a number
// beginning "3/" goes to the bank layout even for an export passport.
TEST_F(PasportProgram, TheUnloadReplacesThePassportsEarlierRecord)
{
    QTemporaryDir out;
    run([&](TfmMain *main) {
        TfmPasport *window = openPasport(main);
        ASSERT_NE(window, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        LoadShippedUnloadLayouts(); // as the program does for a new workplace
        TcdsTable *p = dd->Pasport;
        p->Edit();
        p->FieldByName(QStringLiteral("PASP_S"))->SetAsString(QStringLiteral("04010001/1481/0000/2/0"));
        p->Post();
        for (int i = 0; i < 2; ++i) {
            m_dialogs.answer(idYes);
            m_dialogs.answerFile(out.path() + u'/');
            window->UnloadClick();
        }
        EXPECT_EQ(m_dialogs.texts().filter(QStringLiteral("Паспорт сделки выгружен успешно")).size(), 2)
            << m_dialogs.texts().join(u'\n').toStdString();
        const QStringList files =
            QDir(out.path()).entryList({QStringLiteral("*.dbf"), QStringLiteral("*.DBF")});
        ASSERT_EQ(files.size(), 1) << files.join(u' ').toStdString();
        EXPECT_EQ(files[0].toLower(), QStringLiteral("pasport.dbf"));
        EXPECT_EQ(records(out.filePath(files[0])), 1);

        p->Edit();
        p->FieldByName(QStringLiteral("PASP_S"))->SetAsString(QStringLiteral("3/7701234567/00001/0"));
        p->Post();
        m_dialogs.answer(idYes);
        m_dialogs.answerFile(out.path() + u'/');
        window->UnloadClick();
        EXPECT_TRUE(QDir(out.path())
                        .entryList({QStringLiteral("*.dbf"), QStringLiteral("*.DBF")})
                        .filter(QStringLiteral("bart_pc"), Qt::CaseInsensitive)
                        .size() == 1)
            << m_dialogs.texts().join(u'\n').toStdString();
        // a cancelled folder writes nothing and says nothing
        const int said = int(m_dialogs.texts().size());
        m_dialogs.answer(idYes);
        m_dialogs.cancelFile();
        window->UnloadClick();
        EXPECT_EQ(int(m_dialogs.texts().size()), said + 1);
    });
}

} // namespace

namespace {

// The barter forms: the letters spelled out with their blanks, and OK on a
// heading row (empty code) chooses nothing.
TEST(Klass204b, SpellsTheLettersAndRefusesAHeadingRow)
{
    EXPECT_EQ(ExpandBarterLetters(QStringLiteral("ТВ")),
              QStringLiteral(" поставка товаров  расчеты в валюте "));
    EXPECT_EQ(ExpandBarterLetters(QStringLiteral("УР")),
              QStringLiteral(" выполнение работ/услуг  расчеты в рублях "));
    TcdsTable forms;
    for (const char *name : {"CODE", "TYPE", "NAME1", "NAME2"})
        forms.FieldDefs().Add(QLatin1String(name), ftString, 100);
    forms.CreateDataSet();
    for (const auto &[code, name1, name2] :
         {std::tuple{"", "Товарообменные операции", ""}, std::tuple{"10", "Т", "ТВ"}}) {
        forms.Append();
        forms.FieldByName(QStringLiteral("CODE"))->SetAsString(QLatin1String(code));
        forms.FieldByName(QStringLiteral("NAME1"))->SetAsString(QString::fromUtf8(name1));
        forms.FieldByName(QStringLiteral("NAME2"))->SetAsString(QString::fromUtf8(name2));
        forms.Post();
    }
    TfmKlass204b window;
    window.dsKlass->SetDataSet(&forms);
    forms.First();
    window.setResult(-1);
    window.done(QDialog::Accepted);
    EXPECT_EQ(window.result(), -1) << "a heading row is not chosen";
    forms.Next();
    window.UpdateLabels();
    EXPECT_EQ(window.ForeignLabel()->text(), QStringLiteral(" поставка товаров  расчеты в валюте "));
    EXPECT_EQ(window.RussianLabel()->text(), QStringLiteral(" поставка товаров "));
    window.done(QDialog::Accepted);
    EXPECT_EQ(window.result(), int(QDialog::Accepted));
    window.dsKlass->SetDataSet(nullptr);
}

} // namespace
