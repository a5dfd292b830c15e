// SPDX-License-Identifier: GPL-3.0-or-later
// The transport numbers of boxes 18 and 21 over memory tables, and the box 44
// mask calls of the script package.
#include "printing/supplements/transportnumbers.h"

#include "declaration/main/mainservices.h"
#include "declaration/model/listservices.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/transportrules.h"
#include "declaration/tests/modelfixture.h"
#include "platform/error/zrnerror.h"
#include "printing/supplements/supplementsinstall.h"
#include "services/python/pybridge.h"
#include "tests/support/dialoganswers.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QTemporaryDir>

namespace {

// vehicle() writes this number into ND of each row and the tests hand it to the routines, which
// pick the vehicles by it.
const QString s_transportNd = QStringLiteral("10702020/100125/0000001");

// Each test fills Decl_dkd through vehicle() and then calls the routines on it. The services that
// hold the transport kind hook are shared by the whole program, so they are swapped for the test
// and put back after it.
class TransportNumbers : public TDeclModelTest
{
protected:
    void SetUp() override
    {
        TDeclModelTest::SetUp();
        // The car field test builds its settings type from the same 40; change the two together.
        declare(40);
        // The copy has to be taken before the hook is set, or TearDown would put back the test's
        // own routine.
        m_saved = TransportRuleServices();
        // The kind test relies on this hook: it appends a row and reads VIDTRANS at once, without
        // calling the routine itself.
        TransportRuleServices().UpdateTransportKindCode = [](TDataSet *ds) { UpdateTransportKindCode(ds); };
    }
    void TearDown() override
    {
        TransportRuleServices() = m_saved;
        TDeclModelTest::TearDown();
    }
    // Appends one vehicle row and leaves the table standing on it, which the kind test needs to
    // read the result. UNIQ grows with each call, so two rows with the same box and number are
    // still separate records. Omitted trailers and kind are stored as empty strings.
    void vehicle(const char *box, const char *number, const char *trailer1 = "", const char *trailer2 = "",
                 const char *kind = "")
    {
        append(module.Decl_dkd, {{QStringLiteral("ND"), s_transportNd},
                                 {QStringLiteral("NGR"), QString::fromUtf8(box)},
                                 {QStringLiteral("UNIQ"), ++m_uniq},
                                 {QStringLiteral("NTRANS"), QString::fromUtf8(number)},
                                 {QStringLiteral("NTRANS1"), QString::fromUtf8(trailer1)},
                                 {QStringLiteral("NTRANS2"), QString::fromUtf8(trailer2)},
                                 {QStringLiteral("VIDTRANS"), QString::fromUtf8(kind)}});
    }
    // "NGR:NTRANS" of every record, in table order.
    QStringList records()
    {
        // Walking the table leaves it at its end, so a test that reads the current record must do
        // so before calling this.
        QStringList list;
        TDataSet *t = module.Decl_dkd;
        for (t->First(); !t->Eof(); t->Next())
            list << t->FieldByName(QStringLiteral("NGR"))->AsString() + u':' +
                        t->FieldByName(QStringLiteral("NTRANS"))->AsString();
        return list;
    }

    int m_uniq = 0;
    TTransportRuleServices m_saved;
};

TEST_F(TransportNumbers, TheTextJoinsVehiclesAndTrailersAndFallsBackToBox21)
{
    // A slash comes before the trailers of a vehicle, a comma between them and a semicolon between
    // vehicles. Box 21 has a number too but is left out, because box 18 has some.
    vehicle("18", "А001АА", "ПР1", "ПР2");
    vehicle("18", "В002ВВ");
    vehicle("21", "С003СС");
    EXPECT_EQ(TransportNumbersText(s_transportNd), QStringLiteral("А001АА/ПР1,ПР2;В002ВВ"));

    // Box 18 now has two rows but no number in them, so having rows is not enough: the text is
    // taken from box 21.
    module.Decl_dkd->DeleteAll(false);
    vehicle("18", "");
    vehicle("18", "");
    vehicle("21", "С003СС");
    EXPECT_EQ(TransportNumbersText(s_transportNd), QStringLiteral("С003СС")) << "box 18 without numbers";
}

TEST_F(TransportNumbers, RepeatsCountWithinOneBoxAndTheFirstRecordStays)
{
    // The same number stands once in box 18 and twice in box 21. The boxes are compared apart, so
    // the one repeat is the second row of box 21.
    vehicle("21", "С003СС");
    vehicle("18", "С003СС");
    vehicle("21", "С003СС");
    QStringList list;
    EXPECT_TRUE(FindDuplicateTransportNumbers(s_transportNd, list, false));
    // An entry is the box, an equals sign and the number; DuplicateGraphsText below reads the box
    // back from the part before the sign.
    EXPECT_EQ(list, QStringList{QStringLiteral("21=С003СС")});
    EXPECT_EQ(DuplicateGraphsText(list), QStringLiteral("гр. 21"));
    EXPECT_EQ(DuplicateGraphsText({QStringLiteral("18=A"), QStringLiteral("21=B")}),
              QStringLiteral("гр. 18 и 21"));

    TDialogAnswers answers;
    EXPECT_TRUE(RemoveDuplicateTransportNumbers(s_transportNd));
    EXPECT_EQ(answers.texts(),
              QStringList{QStringLiteral("Удалено 1 повторяющихся номеров транспортных средств в гр. 21")});
    // Three rows became two: one of box 21 went, and the box 18 row with the same number was not
    // touched.
    EXPECT_EQ(records(), (QStringList{QStringLiteral("18:С003СС"), QStringLiteral("21:С003СС")}));
}

// Regression: records without a number were deleted as repeats of each other.
TEST_F(TransportNumbers, RecordsWithoutANumberAreNeverRemovedNorWarnedAbout)
{
    // The trailers differ but the numbers are both empty. The search still reports a repeat, so
    // trailers do not tell rows apart, and it is left to the warning and the removal to pass over
    // empty numbers.
    vehicle("18", "", "ПР1");
    vehicle("18", "", "ПР2");
    QStringList list;
    EXPECT_TRUE(FindDuplicateTransportNumbers(s_transportNd, list, true)) << "they do repeat";
    EXPECT_EQ(WarnDuplicateTransportNumbers(s_transportNd, QStringLiteral("%s?")), 1) << "not asked";
    TDialogAnswers answers;
    // False means that nothing was deleted; the user is told so with a message of its own instead
    // of a count of zero.
    EXPECT_FALSE(RemoveDuplicateTransportNumbers(s_transportNd));
    EXPECT_EQ(answers.texts(),
              QStringList{QStringLiteral("Повторяющихся номеров транспортных средств не обнаружено")});
    EXPECT_EQ(module.Decl_dkd->RecordCount(), 2);
}

TEST_F(TransportNumbers, TheWarningAsksWithTheBoxesAndAnswersYesOrNo)
{
    vehicle("18", "А001АА");
    vehicle("18", "А001АА");
    TDialogAnswers answers;
    // The answer is queued before the call, since the dialog is answered while the call runs. The
    // 7 expected below is idNo handed through unchanged.
    answers.answer(idNo);
    EXPECT_EQ(
        WarnDuplicateTransportNumbers(
            s_transportNd,
            QStringLiteral(
                "Обнаружены повторяющиеся номера транспортных средств в %s \r\nПродолжить редактирование?")),
        7);
    // An assertion that stops the test, because first() on an empty list is not allowed.
    ASSERT_EQ(answers.shown().size(), 1);
    EXPECT_TRUE(answers.shown().first().text.contains(QStringLiteral("в гр. 18")));
}

TEST_F(TransportNumbers, TheKindFollowsTheTrailersOnlyAmongTheRoadKinds)
{
    // One row of box 18: the kind entered, the two trailers, and the kind expected once the hook
    // has run.
    struct TCase
    {
        const char *kind, *trailer1, *trailer2, *expected;
    };
    // the trailers of box 18 are open for editing in this declaration type
    append(module.Fields,
           {{QStringLiteral("Type"), GetDeclFormSettingsType(GetDkdGraphCode(QStringLiteral("18")))},
            {QStringLiteral("Field"), MakeDkdFieldKey(QStringLiteral("18"), QStringLiteral("NTRANS1"))},
            {QStringLiteral("VISIBLE"), 0}});
    // The settings are cached, so the row just appended takes effect after the cache is dropped.
    ClearFieldSettingsCache();
    // Among the road kinds the number of trailers decides: none gives 30, one gives 31, two give
    // 32. So 31 with two trailers rises to 32 and with none falls to 30. Kind 10 and an empty kind
    // are no road kinds and stay as entered, even with trailers.
    const TCase cases[] = {
        {"31", "ПР1", "ПР2", "32"}, {"31", "", "", "30"}, {"30", "ПР1", "", "31"},
        {"10", "ПР1", "ПР2", "10"}, {"", "ПР1", "", ""},
    };
    for (const TCase &c : cases) {
        // The rows of earlier cases stay in the table; the check reads the current record, which
        // is the one just appended.
        vehicle("18", "А001АА", c.trailer1, c.trailer2, c.kind);
        EXPECT_EQ(module.Decl_dkd->FieldByName(QStringLiteral("VIDTRANS"))->AsString(),
                  QString::fromUtf8(c.expected))
            << c.kind << " " << c.trailer1 << " " << c.trailer2;
    }
    // In box 18 two trailers would turn 31 into 32, as the first case shows. Box 29 keeps its 31.
    vehicle("29", "А001АА", "ПР1", "ПР2", "31");
    EXPECT_EQ(module.Decl_dkd->FieldByName(QStringLiteral("VIDTRANS"))->AsString(), QStringLiteral("31"))
        << "box 29";
}

TEST_F(TransportNumbers, CopyingBox18AddsToBox21OrReplacesItAsChosen)
{
    vehicle("18", "А001АА", "ПР1");
    vehicle("21", "С003СС");
    {
        TDialogAnswers answers;
        answers.answer(4); // "Добавить данные", the second link
        CopyGraph18ToGraph21(s_transportNd);
        ASSERT_EQ(answers.shown().size(), 1);
        EXPECT_EQ(answers.shown().first().text,
                  QStringLiteral("Графа 21 содержит записи, выберите действие:"));
    }
    // Sorted because the place of the copied row in the table is not part of the rule. Adding
    // leaves the old row of box 21 and puts the copy of box 18 beside it, three rows in all.
    QStringList kept = records();
    kept.sort();
    EXPECT_EQ(kept, (QStringList{QStringLiteral("18:А001АА"), QStringLiteral("21:А001АА"),
                                 QStringLiteral("21:С003СС")}));
    EXPECT_EQ(TransportNumbersText(s_transportNd), QStringLiteral("А001АА/ПР1"));
    {
        TDialogAnswers answers;
        answers.answer(3); // "Очистить графу", the first link
        // Starts from the three rows left by the block above. Both rows of box 21 go and one copy
        // of box 18 comes in, which makes two; had the copy been added without clearing, there
        // would be four.
        CopyGraph18ToGraph21(s_transportNd);
    }
    EXPECT_EQ(records(), (QStringList{QStringLiteral("18:А001АА"), QStringLiteral("21:А001АА")}));
    {
        TDialogAnswers answers;
        answers.answer(idCancel);
        // Box 21 still holds the copy, so the question is asked again, and cancelling must neither
        // clear nor add.
        CopyGraph18ToGraph21(s_transportNd);
    }
    EXPECT_EQ(records().size(), 2) << "cancelled";
}

TEST_F(TransportNumbers, TheCarFieldKeyAndItsFillSetting)
{
    EXPECT_EQ(DeclAvtFieldKey(QStringLiteral("PRICE")), QStringLiteral("DECL_AVT(/):PRICE"));
    // With no settings row for the key the field counts as enabled. The FILL row added next turns
    // the answer round, so this call has to come first.
    EXPECT_TRUE(AvtFieldEnabled(QStringLiteral("PRICE")));
    append(module.Fields, {{QStringLiteral("Type"), GetFieldSettingsType(40, 44)},
                           {QStringLiteral("Field"), QStringLiteral("DECL_AVT(/):PRICE")},
                           {QStringLiteral("FILL"), 1}});
    // The call above may have cached the settings as they were without the row.
    ClearFieldSettingsCache();
    EXPECT_FALSE(AvtFieldEnabled(QStringLiteral("PRICE")));
}

// The shipped mask module over a reference database of the test's own.
class G44Masks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folder of the built program; its plib subfolder goes to the front of the script
        // search path.
        const QString bin = qEnvironmentVariable("DECLDESK_BIN_DIR");
        ASSERT_TRUE(StartPythonEngine(bin)) << PythonStartError().toStdString();
        ASSERT_TRUE(m_folder.isValid());
        // Leaving the with block commits the table and its rows, which makes them visible to the
        // connection that the mask module opens.
        RunScriptTextOrThrow(
            QStringLiteral("import sys, types, sqlite3, os\n"
                           "if '%1' not in sys.path: sys.path.insert(0, '%1')\n"
                           "_masks_saved = sys.modules.get('zrn_tnved')\n"
                           "_fake = types.ModuleType('zrn_tnved')\n"
                           "_fake.get_tnved_dbpath = lambda: '%2/'\n"
                           "sys.modules['zrn_tnved'] = _fake\n"
                           "sys.modules.pop('gtd.nsi.d44_mask', None)\n"
                           "with sqlite3.connect(os.path.join('%2', 'nsi.db3')) as db:\n"
                           "    db.execute('CREATE TABLE D44_MASK (CODE, NPP, K_MASKA, NAME, COMMENT)')\n"
                           "    db.execute(\"INSERT INTO D44_MASK VALUES ('01401', 1, 'ЕАЭС RU "
                           "С-XX.XXXX.X.XXXXX/XX', '', '')\")\n"
                           "    db.execute(\"INSERT INTO D44_MASK VALUES ('01401', 2, 'RU С-*', '', '')\")\n")
                .arg(bin + QStringLiteral("/plib"), m_folder.path()));
    }
    void TearDown() override
    {
        RunScriptTextOrThrow(QStringLiteral("import sys\n"
                                            "sys.modules.pop('gtd.nsi.d44_mask', None)\n"
                                            "if _masks_saved is None: sys.modules.pop('zrn_tnved', None)\n"
                                            "else: sys.modules['zrn_tnved'] = _masks_saved\n"));
    }
    QTemporaryDir m_folder;
};

TEST_F(G44Masks, EmptyCodesAndNumbersPassWithoutAskingTheScripts)
{
    // A check has nothing to compare without a code or a number, so it passes; the question
    // whether masks exist has no such default and answers false.
    EXPECT_TRUE(MatchesG44Mask(QString(), QStringLiteral("123"), true));
    EXPECT_TRUE(MatchesG44Mask(QStringLiteral("01401"), QString(), true));
    EXPECT_FALSE(HasG44Mask(QString(), true));
}

TEST_F(G44Masks, TheShippedBookDecidesAndAMismatchIsNamed)
{
    TDialogAnswers answers;
    // Fits the first mask: each X takes one letter or digit, so XX.XXXX.X.XXXXX/XX covers
    // DE.АБ12.В.00001/25.
    EXPECT_TRUE(
        MatchesG44Mask(QStringLiteral("01401"), QStringLiteral("ЕАЭС RU С-DE.АБ12.В.00001/25"), true));
    // Fits the second mask, RU С-*, where the star takes the rest of the text; the small letters
    // show that case is ignored.
    EXPECT_TRUE(MatchesG44Mask(QStringLiteral("01401"), QStringLiteral("ru с-старый номер"), true))
        << "any mask of the code";
    EXPECT_FALSE(MatchesG44Mask(QStringLiteral("01401"), QStringLiteral("123"), true));
    EXPECT_TRUE(MatchesG44Mask(QStringLiteral("09999"), QStringLiteral("123"), true))
        << "a kind without masks";
    EXPECT_TRUE(HasG44Mask(QStringLiteral("01401"), true));
    EXPECT_FALSE(HasG44Mask(QStringLiteral("09999"), true));
    EXPECT_FALSE(EditG44NumberMask(QStringLiteral("09999"), false)) << "no mask: no book";
    // Only two messages come from all the calls above: one for the number 123 and a single one for
    // code 09999. The numbers that passed said nothing.
    EXPECT_EQ(
        answers.texts(),
        (QStringList{QStringLiteral("Номер документа не соответствует маске"),
                     QStringLiteral("Для кода вида документа 09999 не существует масок в справочнике")}));
}

TEST_F(G44Masks, AMissingMaskScriptIsAnErrorForTheCaller)
{
    // Python refuses to import a module whose entry in sys.modules is None, so this acts like a
    // script that is not there. The import error has to reach the caller as EZRNError instead of a
    // plain false, which would read as a kind without masks.
    RunScriptTextOrThrow(QStringLiteral("import sys\nsys.modules['gtd.nsi.d44_mask'] = None\n"));
    EXPECT_THROW(HasG44Mask(QStringLiteral("01401"), false), EZRNError);
}

// The install puts the routines behind the data model's hooks; the main
// menu's mask book then opens through its hook.
TEST(SupplementsInstall, TheHooksOfTheDataModelAndTheMenuAreFilled)
{
    // All four hook holders are global and are copied before the install, then put back at the
    // end. The checks between are EXPECT and not ASSERT, so a failed one still reaches the
    // restoring lines.
    const TDeclListServices list = DeclListServices();
    const TTransportRuleServices rules = TransportRuleServices();
    const TOutsideWindowOpener window = OutsideWindowOpener();
    const std::function<void()> book = G44MaskBookOpener();
    InstallSupplements();
    EXPECT_TRUE(DeclListServices().UpdatePartyPrintTexts);
    EXPECT_TRUE(DeclListServices().UpdateAddressTexts);
    EXPECT_TRUE(TransportRuleServices().UpdateTransportKindCode);
    EXPECT_TRUE(OutsideWindowOpener());
    EXPECT_TRUE(G44MaskBookOpener());
    int opened = 0;
    // A counter takes the place of the real opener, so the menu call opens no window. The lambda
    // refers to a local variable and must be replaced before the test returns.
    G44MaskBookOpener() = [&opened] { ++opened; };
    MainServices().EditG44NumberMask();
    EXPECT_EQ(opened, 1);
    DeclListServices() = list;
    TransportRuleServices() = rules;
    OutsideWindowOpener() = window;
    G44MaskBookOpener() = book;
}

} // namespace
