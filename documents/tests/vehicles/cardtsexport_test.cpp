// SPDX-License-Identifier: GPL-3.0-or-later
// The vehicle cards delivered as DBF files from the card window's "Выгрузка"
// menu, read back with python3-dbf.
#include "documents/tests/vehicles/vehiclesfixture.h"

#include "declaration/windows/windowservices.h"
#include "documents/vehicles/cardtsexport.h"
#include "exchange/tests/unload_fixture.h"
#include "exchange/unload/unloadfiles.h"
#include "framework/util/docnumber.h"
#include "services/config/programsettings.h"

#include <QtCore/QTemporaryDir>

#include <optional>

namespace {

// The broker test expects the first and last slash-separated parts of this number as separate
// columns of DDKDTS.DBF, 10702020 and 0000042, so changing it here means changing those literals
// too.
const QString s_number = QStringLiteral("10702020/020326/0000042");

// Shared ground for the export tests: openWithCards() builds one known declaration and opens the
// card window on it, m_out receives the broker's files, and TAnswering stands in for the number
// prompt of the customs export. The row counts and codes expected below all follow from the four
// cards made here.
class CardTsExport : public VehiclesProgram
{
protected:
    // Three goods items of their own codes; the cards spread over them, two
    // of one person, one of nobody.
    TfmCardTs *openWithCards(TfmMain *main)
    {
        // A null result stands for a failed setup, which is why the tests assert on the window
        // before touching it.
        if (!newDeclarationWithGoods(main, 3))
            return nullptr;
        dm->Decl->Edit();
        // These three fields come back in the broker's vehicle file: G07 shortened as GTD, G011 as
        // NAPRAV and G012 as REGIM.
        dm->Decl->FieldByName(QStringLiteral("G07"))->SetAsString(s_number);
        dm->Decl->FieldByName(QStringLiteral("G011"))->SetAsString(QStringLiteral("ИМ"));
        dm->Decl->FieldByName(QStringLiteral("G012"))->SetAsString(QStringLiteral("40"));
        dm->Decl->Post();
        // Pushed before the loop and popped after it, with no return in between, so the lock count
        // stays balanced.
        dm->PushChangeLock(true);
        for (dm->Doblist->First(); !dm->Doblist->Eof(); dm->Doblist->Next()) {
            dm->Doblist->Edit();
            // The record number becomes the last digit of the code, so item 1 gets 8703239011 and
            // item 3 gets 8703239013. A card exported under the wrong item therefore shows up as a
            // wrong last digit.
            dm->Doblist->FieldByName(QStringLiteral("G33"))
                ->SetAsString(QStringLiteral("870323901%1").arg(dm->Doblist->RecNo()));
            dm->Doblist->Post();
        }
        dm->PopChangeLock();
        // VIN1 and VIN2 share these values while lying under different goods items, so a person
        // list that is made unique per item instead of per declaration would show ИВАНОВ twice.
        const QList<std::pair<const char *, QVariant>> ivanov{{"FAM", QStringLiteral("ИВАНОВ")},
                                                              {"IMA", QStringLiteral("ИВАН")},
                                                              {"NUM_DOC", QStringLiteral("123456")},
                                                              {"ADRESSOB", QStringLiteral("МОСКВА")}};
        // The first argument is the goods item and the second the card's number within it. Item 2
        // gets two cards, which lets the form mode test tell it from item 1 by the count alone.
        addCard(1, 1, "VIN1", ivanov);
        addCard(2, 1, "VIN2", ivanov);
        // With only a surname given, the other person columns must come out empty, as in
        // "ПЕТРОВ||".
        addCard(2, 2, "VIN3", {{"FAM", QStringLiteral("ПЕТРОВ")}});
        addCard(3, 1, "VIN4");
        main->ShowDocumentWindow(wkCardTs);
        return deferred<TfmCardTs>(main);
    }
    // Google Test builds a new fixture for each test, so the folder starts empty and an overwrite
    // question arises only when the test itself put a file there.
    QTemporaryDir m_out;
    // The number prompt's answers in turn (none: Cancel).
    struct TAnswers : TDeclWindowServices
    {
        QList<std::optional<QString>> answers;
        bool InputQuery(const QString &, const QString &, QString &text) override
        {
            // An exhausted queue acts as Cancel, so a prompt the test did not foresee ends the
            // export instead of waiting for input.
            const std::optional<QString> a = answers.isEmpty() ? std::nullopt : answers.takeFirst();
            // On Cancel the caller's text is left as it was; an empty string in the queue is
            // different, being an accepted but empty answer.
            if (a)
                text = *a;
            return a.has_value();
        }
    };
    // The number prompt answered from `queue` while it lives.
    struct TAnswering
    {
        TAnswering()
        {
            auto answers = std::make_unique<TAnswers>();
            // The plain pointer has to be taken before the move below, which leaves the local
            // unique_ptr null. It does not own the object and must not be used once the services
            // are put back.
            queue = answers.get();
            // The call hands back the services that were installed before, kept here for the
            // destructor.
            saved = SetDeclWindowServices(std::move(answers));
        }
        // Restoring in the destructor also covers a test that leaves early through a failed
        // ASSERT.
        ~TAnswering() { SetDeclWindowServices(std::move(saved)); }
        TAnswering(const TAnswering &) = delete;
        TAnswering &operator=(const TAnswering &) = delete;
        TAnswers *queue = nullptr;
        std::unique_ptr<TDeclWindowServices> saved;
    };
};

// Broker export in table mode: each card once with its own item's code; a
// second export answering No to the overwrite keeps the declaration's
// records once and each person once; a card without a person adds none.
TEST_F(CardTsExport, BrokerFilesHoldEachCardAndPersonOnce)
{
    // A failed ASSERT returns from this lambda only, so run() still gets control back.
    run([&](TfmMain *main) {
        TfmCardTs *window = openWithCards(main);
        ASSERT_NE(window, nullptr) << m_dialogs.texts().join(u'\n').toStdString();
        window->SetTableMode(true);
        // The first pass creates the files and the second finds them in place, so only the second
        // needs an answer to the overwrite question.
        for (int pass = 0; pass < 2; ++pass) {
            // Answers are queued before the click, because the dialogs ask for them while the
            // command runs.
            m_dialogs.answerFile(m_out.path());
            if (pass == 1)
                m_dialogs.answer(idNo); // "Файл ... уже существует. Очистить старый файл?"
            window->Item(QStringLiteral("miExportBroker"))->Click();
            EXPECT_TRUE(m_dialogs.texts().contains(QStringLiteral("Выгрузка завершена")))
                << m_dialogs.texts().join(u'\n').toStdString();
        }
        // The broker file holds the number in a shorter form, so the expected rows are built from
        // the converted value and not from s_number itself.
        const QString shortNumber = ReformatDocNumberYear(s_number, 2);
        // Each expected string is one record, its columns joined by "|" in the order requested.
        // Records appended again by the second pass would make eight rows here instead of four.
        EXPECT_EQ(ReadDbfWithPython(m_out.filePath(QStringLiteral("DAVTODKD.DBF")),
                                    {QStringLiteral("VIN"), QStringLiteral("TNVED"), QStringLiteral("GTD"),
                                     QStringLiteral("REGIM"), QStringLiteral("NAPRAV")}),
                  QStringList({QStringLiteral("VIN1|8703239011|%1|40|ИМ").arg(shortNumber),
                               QStringLiteral("VIN2|8703239012|%1|40|ИМ").arg(shortNumber),
                               QStringLiteral("VIN3|8703239012|%1|40|ИМ").arg(shortNumber),
                               QStringLiteral("VIN4|8703239013|%1|40|ИМ").arg(shortNumber)}));
        // One declaration gives one row even after two exports.
        EXPECT_EQ(ReadDbfWithPython(
                      m_out.filePath(QStringLiteral("DDKDTS.DBF")),
                      {QStringLiteral("CODT_TO"), QStringLiteral("NUM_DKD"), QStringLiteral("VID_DOST")}),
                  QStringList{QStringLiteral("10702020|0000042|40")});
        // Four cards give two persons: VIN1 and VIN2 share ИВАНОВ, VIN3 brings ПЕТРОВ and VIN4 has
        // none.
        EXPECT_EQ(
            ReadDbfWithPython(m_out.filePath(QStringLiteral("DPEREVOZ.DBF")),
                              {QStringLiteral("FAM"), QStringLiteral("NUM_DOC"), QStringLiteral("ADRES")}),
            QStringList({QStringLiteral("ИВАНОВ|123456|МОСКВА"), QStringLiteral("ПЕТРОВ||")}));
        EXPECT_TRUE(window->TableMode());
        // Nothing left in the queue means the overwrite question really was asked on the second
        // pass; otherwise its idNo would still be waiting.
        EXPECT_EQ(m_dialogs.pending(), 0);
    });
}

// Cancel at the overwrite question ends the broker export, writing nothing.
TEST_F(CardTsExport, CancelAtTheOverwriteQuestionWritesNothing)
{
    run([&](TfmMain *main) {
        TfmCardTs *window = openWithCards(main);
        ASSERT_NE(window, nullptr);
        // The content need not be a real DBF file: its presence under this name is what brings up
        // the question, and its bytes show later whether anything touched it.
        QFile old(m_out.filePath(QStringLiteral("DAVTODKD.DBF")));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        m_dialogs.answerFile(m_out.path());
        m_dialogs.answer(idCancel);
        window->Item(QStringLiteral("miExportBroker"))->Click();
        EXPECT_FALSE(m_dialogs.texts().contains(QStringLiteral("Выгрузка завершена")));
        // Cancel has to stop the whole set, not just skip the file that was already there.
        EXPECT_FALSE(QFile::exists(m_out.filePath(QStringLiteral("DDKDTS.DBF"))));
        QFile kept(m_out.filePath(QStringLiteral("DAVTODKD.DBF")));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), QByteArray("old"));
    });
}

// The customs workstation's export of the cards alone: its number prompt's
// Cancel ends it, an empty number is refused, and a given number writes
// the three files of the set in the temporary folder, the earlier records
// of the same number replaced.
TEST_F(CardTsExport, CustomsFilesTakeTheCardsUnderTheNumberGiven)
{
    run([&](TfmMain *main) {
        TfmCardTs *window = openWithCards(main);
        ASSERT_NE(window, nullptr);
        // The constness covers the pointer and not the object behind it, so the queue can still be
        // refilled for each round.
        const TAnswering answering;
        TAnswers *queue = answering.queue;
        const QString temp = CardExportTempFolder();
        // This folder is not the fixture's own, so a file left by an earlier run would break the
        // checks below that it does not exist.
        QFile::remove(QDir(temp).filePath(QStringLiteral("DBRCRDTS.DBF")));

        // The confirmation and the folder are answered in this round as well. The empty queue at
        // the end of the test shows that they are used up even when the number is then cancelled.
        queue->answers = {std::nullopt}; // Cancel
        m_dialogs.answer(idYes);
        m_dialogs.answerFile(m_out.path() + QStringLiteral(";/elsewhere"));
        window->Item(QStringLiteral("miExportCards"))->Click();
        EXPECT_FALSE(QFile::exists(QDir(temp).filePath(QStringLiteral("DBRCRDTS.DBF"))));

        // Two spaces, not an empty string: a number made of blanks has to count as missing.
        queue->answers = {QStringLiteral("  ")};
        m_dialogs.answer(idYes);
        m_dialogs.answerFile(m_out.path());
        window->Item(QStringLiteral("miExportCards"))->Click();
        EXPECT_TRUE(m_dialogs.texts().contains(
            QStringLiteral("Не указан номер ДТ. Выгрузка карточек не выполнена.")));
        EXPECT_FALSE(QFile::exists(QDir(temp).filePath(QStringLiteral("DBRCRDTS.DBF"))));

        // The same number is given twice so that the second pass meets the records of the first.
        for (int pass = 0; pass < 2; ++pass) {
            queue->answers = {s_number};
            m_dialogs.answer(idYes);
            m_dialogs.answerFile(m_out.path() + QStringLiteral(";/elsewhere"));
            window->Item(QStringLiteral("miExportCards"))->Click();
            EXPECT_TRUE(m_dialogs.texts().contains(QStringLiteral("Карточки выгружены успешно")))
                << m_dialogs.texts().join(u'\n').toStdString();
        }
        EXPECT_EQ(LastCardExportNumber(), s_number);
        // Only the part before the semicolon counts, with its blanks trimmed and a slash added: "X
        // ; /elsewhere" becomes "X/".
        EXPECT_EQ(CardExportFolder(m_out.path() + QStringLiteral(" ; /elsewhere")), m_out.path() + u'/');
        const QStringList written = ReadDbfWithPython(QDir(temp).filePath(QStringLiteral("DBRCRDTS.DBF")),
                                                      {QStringLiteral("GTD"), QStringLiteral("VIN")});
        EXPECT_EQ(written.size(), 4) << "the records of the first export were replaced";
        // GTD keeps the full number here, unlike the broker's file. value(0) gives an empty string
        // for an empty list, so a missing record fails the comparison instead of stopping the
        // program.
        EXPECT_EQ(written.value(0), s_number + QStringLiteral("|VIN1"));
        EXPECT_EQ(ReadDbfWithPython(QDir(temp).filePath(QStringLiteral("AVTOMOVE.DBF")),
                                    {QStringLiteral("VIN"), QStringLiteral("G33")}),
                  QStringList({QStringLiteral("VIN1|8703239011"), QStringLiteral("VIN2|8703239012"),
                               QStringLiteral("VIN3|8703239012"), QStringLiteral("VIN4|8703239013")}))
            << "each card under its own goods item in the second file too";
        EXPECT_TRUE(QFile::exists(QDir(temp).filePath(QStringLiteral("PSM.DBF"))));
        EXPECT_EQ(m_dialogs.pending(), 0);
    });
}

// Without receivers the customs export writes each card into its three
// files in one walk of the cards; with one it writes the files one after
// another, each file's records between its start and end: the files are
// the same either way.
TEST_F(CardTsExport, CustomsFilesAreTheSameWithAReceiverThatTakesEachFileWhole)
{
    run([&](TfmMain *main) {
        TfmCardTs *window = openWithCards(main);
        ASSERT_NE(window, nullptr);
        const TAnswering answering;
        // Runs one complete export and returns the rows of the three files in a fixed file order,
        // so two runs can be compared as plain lists.
        const auto exportCards = [&] {
            answering.queue->answers = {s_number};
            m_dialogs.answer(idYes);
            m_dialogs.answerFile(m_out.path());
            window->Item(QStringLiteral("miExportCards"))->Click();
            QStringList files;
            const QDir temp(CardExportTempFolder());
            for (const char *file : {"DBRCRDTS.DBF", "AVTOMOVE.DBF", "PSM.DBF"})
                files << ReadDbfWithPython(
                    temp.filePath(QLatin1String(file)),
                    {QStringLiteral("VIN"), QStringLiteral("G071"), QStringLiteral("G073")});
            return files;
        };
        const QStringList alone = exportCards();
        // Three files of four cards each make 12 rows. Without this check two empty results would
        // pass as equal.
        ASSERT_EQ(alone.size(), 12) << alone.join(u'\n').toStdString();
        // Created after the first export, so that one ran without a receiver and can serve as the
        // baseline.
        std::optional<TRecordingReceiver> receiver(std::in_place);
        EXPECT_EQ(exportCards(), alone);
        // Holds the name of the file now open and is empty between files, so a record arriving
        // after its file's end fails the comparison below.
        QString table;
        QStringList order;
        for (const QString &e : std::as_const(receiver->events)) {
            if (e.startsWith(u"StartTable ")) {
                // The offset is the length of "StartTable " with its blank, 11; for "StartRecord "
                // below it is 12.
                table = e.mid(11);
                order << table;
            } else if (e.startsWith(u"EndTable ")) {
                table.clear();
            } else if (e.startsWith(u"StartRecord ")) {
                EXPECT_EQ(e.mid(12), table) << "a record outside its file's start and end";
            }
        }
        // DBRHEAD.DBF also reaches the receiver, ahead of the three files that exportCards reads
        // back.
        EXPECT_EQ(order, (QStringList{QStringLiteral("DBRHEAD.DBF"), QStringLiteral("DBRCRDTS.DBF"),
                                      QStringLiteral("AVTOMOVE.DBF"), QStringLiteral("PSM.DBF")}));
        EXPECT_EQ(receiver->events.count(QStringLiteral("StartRecord PSM.DBF")), 4);
    });
}

// In form mode both exports take every card of the declaration, not the
// shown item's alone, and leave the window on a goods item's cards: the
// broker's on the first item, the customs workstation's on the item shown.
TEST_F(CardTsExport, FormModeExportsTakeEveryCardAndLeaveTheItemsCards)
{
    run([&](TfmMain *main) {
        TfmCardTs *window = openWithCards(main);
        ASSERT_NE(window, nullptr);
        // The checks below mean something only if the window opens in form mode, so that is made
        // certain first.
        ASSERT_FALSE(window->TableMode());
        TcdsTable *cards = dd->CardTs;
        // Moving to a goods item has to bring its cards along; the second check confirms that the
        // card table followed.
        const auto showItem = [&](int g32) {
            ASSERT_TRUE(dm->Doblist->Locate(QStringLiteral("G32"), g32));
            ASSERT_EQ(text(cards, "G32"), QString::number(g32));
        };
        // Item 2 is neither the first item nor a single-card one, so staying on it and returning
        // to item 1 give different results below.
        showItem(2);
        m_dialogs.answerFile(m_out.path());
        window->Item(QStringLiteral("miExportBroker"))->Click();
        EXPECT_EQ(ReadDbfWithPython(m_out.filePath(QStringLiteral("DAVTODKD.DBF")), {QStringLiteral("VIN")}),
                  QStringList({QStringLiteral("VIN1"), QStringLiteral("VIN2"), QStringLiteral("VIN3"),
                               QStringLiteral("VIN4")}));
        // To reach every card the export must look beyond the shown item; this checks that the
        // view is narrowed again afterwards.
        EXPECT_FALSE(CardsShowAllDecl());
        EXPECT_EQ(text(dm->Doblist, "G32"), QStringLiteral("1"));
        EXPECT_EQ(cards->RecordCount(), 1);

        const TAnswering answering;
        answering.queue->answers = {s_number};
        // The broker export left the window on item 1, so item 2 has to be shown again before the
        // second export.
        showItem(2);
        m_dialogs.answer(idYes);
        m_dialogs.answerFile(m_out.path());
        window->Item(QStringLiteral("miExportCards"))->Click();
        EXPECT_EQ(ReadDbfWithPython(QDir(CardExportTempFolder()).filePath(QStringLiteral("DBRCRDTS.DBF")),
                                    {QStringLiteral("VIN")}),
                  QStringList({QStringLiteral("VIN1"), QStringLiteral("VIN2"), QStringLiteral("VIN3"),
                               QStringLiteral("VIN4")}));
        EXPECT_FALSE(CardsShowAllDecl());
        EXPECT_EQ(text(dm->Doblist, "G32"), QStringLiteral("2"));
        EXPECT_EQ(cards->RecordCount(), 2) << "the item's two cards";
        // The table stands on the first of the item's two cards, not on the last one exported.
        EXPECT_EQ(text(cards, "VIN"), QStringLiteral("VIN2"));
        EXPECT_EQ(m_dialogs.pending(), 0) << m_dialogs.texts().join(u'\n').toStdString();
    });
}

} // namespace
