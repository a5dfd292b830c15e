// SPDX-License-Identifier: GPL-3.0-or-later
// The rate variants list, the rates-and-signs viewer and its service, and the
// commodity reference sheet, on the shipped nomenclature with codes of the
// tests' own whose rate rows cover every kind of note.
#include "data/client/cdsquery.h"
#include "data/intf/zrn_record.h"
#include "framework/core/data3ini.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "report/tests/testreportmanager.h"
#include "report/engine/frxprepared.h"
#include "report/engine/frxpreview.h"
#include "report/engine/frxrender.h"
#include "reference/classifiers/classform.h"
#include "reference/modules/tnvedmanager.h"
#include "reference/nomenclature/fmshowst.h"
#include "reference/nomenclature/fmtnved.h"
#include "reference/nomenclature/showprim.h"
#include "reference/nomenclature/showstwindow.h"
#include "reference/nomenclature/tnvedreport.h"
#include "reference/nomenclature/tnvedtreeview.h"
#include "reference/tests/tnved_fixture.h"
#include "tests/support/expectthrow.h"
#include "tests/support/screenshot.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

namespace {

// The table of rate rows in ShowStFile spells these codes out as literals, so a code changed here
// has to be changed there as well.
const QString s_stCode = QStringLiteral("9999100001");    // every kind of note
const QString s_stPlain = QStringLiteral("9999100002");   // no rate rows at all
const QString s_stExpired = QStringLiteral("9999100003"); // import notes that have all expired

// The shipped file with three codes of the tests: their goods rows, their
// rate rows and their notes (the base import duty, notes in force, expired
// and to come, other countries' rows, features and certification).
QString ShowStFile(const QString &path)
{
    // Work goes on in a copy, which leaves the shipped file as it is for other tests. The
    // connection is a local and closes on return, before the fixture opens the file.
    TnvedCopyShipped(path);
    TSqliteConnection c(path, {});
    // The goods rows give the codes their name. ShowRates takes no name from its caller, so its
    // test expects to read this very text in the viewer.
    for (const QString &code : {s_stCode, s_stPlain, s_stExpired})
        c.Execute(QStringLiteral("insert into tnved4 (VERSION, CODE, KR_NAIM, DBEGIN) values (2022, ?, "
                                 "'учебный код показа ставок', '2022-01-01')"),
                  {code});
    // The _PR columns are the indicators that notes exist for a rate. Here import, export and
    // other features have 1, and SAFETY_PR is 2, which narrows the certification notes to the rows
    // whose ISPRIM is 2.
    c.Execute(QStringLiteral(
                  "insert into tnved (VERSION, CODE, IMP, IMPEDI, IMP_PR, NDS, NDS_PR, EXP_PR, SAFETY, "
                  "SAFETY_PR, OTHER_PR, KLASS, KLASS_PR) values (2022, ?, 10, '1', 1, 20, 0, 1, 1, 2, 1, "
                  "0, 0)"),
              {s_stCode});
    // Indicator 0 and no row in tnvedall: the variants list has to make up its base row, and the
    // viewer has no note to offer.
    c.Execute(
        QStringLiteral("insert into tnved (VERSION, CODE, IMP, IMPEDI, IMP_PR) values (2022, ?, 0, '1', 0)"),
        {s_stPlain});
    // The indicator says there are notes, but the one note of this code ended in 2019. The two
    // sources disagree on purpose: the archive switch decides which of them governs the note
    // button.
    c.Execute(
        QStringLiteral("insert into tnved (VERSION, CODE, IMP, IMPEDI, IMP_PR) values (2022, ?, 3, '1', 1)"),
        {s_stExpired});
    // The rows below are filled by position, so the order of these members must match them. Plain
    // pointers let a row tell a missing value, nullptr, from an empty string.
    struct TRow
    {
        // Goes to PRIZNAK and says which rate the row speaks of: 0 export, 1 import, 11
        // certification, 15 other features, 24 import from a given foreign country, 30 other
        // countries' duty.
        int sign;
        const char *code;
        // Null marks the base row of a sign that has one, as for sign 1; a number marks a note.
        const char *prim;
        const char *isprim;
        const char *min;
        const char *cu;
        // Either bound may be null, which leaves the period open on that side. Far dates such as
        // 2099 and 2090 keep the notes in force or still to come whenever the tests run.
        const char *begin;
        const char *end;
        const char *doc;
        const char *note;
    };
    // Under sign 1 there is one base row and one note of each state: in force, expired, to come.
    // Sign 24 has two countries for one note number, and sign 30 has two rows of country 156 that
    // must collapse into one beside a single row of 392. The note of the base row mixes CR LF, CR
    // and LF to exercise the line-end handling.
    const TRow rows[] = {
        {1, "9999100001", nullptr, nullptr, "10", nullptr, nullptr, nullptr, "Б-1",
         "строка1\r\nстрока2\rстрока3\n\nстрока4"},
        {1, "9999100001", "1", nullptr, "5", nullptr, "2022-01-01", "2099-12-31", "П-1", "в силе"},
        {1, "9999100001", "2", nullptr, "7", nullptr, "2020-01-01", "2020-12-31", "П-2", "истекло"},
        {1, "9999100001", "3", nullptr, "3", nullptr, "2090-01-01", nullptr, "П-3", "будет"},
        {24, "9999100001", "1", nullptr, "12", "156", "2022-01-01", "2099-12-31", "И-1", "для Китая"},
        {24, "9999100001", "1", nullptr, "13", "250", "2022-01-01", "2099-12-31", "И-2", "для Франции"},
        {30, "9999100001", nullptr, nullptr, "25", "156", "2022-01-01", "2099-12-31", "Д-1", "первая"},
        {30, "9999100001", nullptr, nullptr, "26", "156", "2022-01-01", "2099-12-31", "Д-2", "вторая"},
        {30, "9999100001", nullptr, nullptr, "1", "392", "2022-01-01", "2099-12-31", "Д-3", "Япония"},
        {15, "9999100001", nullptr, nullptr, nullptr, nullptr, "2022-01-01", "2099-12-31", "О-1",
         "особенность"},
        {11, "9999100001", "1", "2", nullptr, nullptr, "2022-01-01", "2099-12-31", "С-1", "сертификат 2"},
        {11, "9999100001", "2", "1", nullptr, nullptr, "2022-01-01", "2099-12-31", "С-2", "сертификат 1"},
        {11, "9999100001", "3", nullptr, nullptr, nullptr, "2022-01-01", "2099-12-31", "С-3",
         "сертификат любой"},
        {0, "9999100001", "1", nullptr, "2", nullptr, "2019-01-01", "2019-12-31", "Э-1", "экспорт прошлый"},
        {1, "9999100003", "1", nullptr, "1", nullptr, "2019-01-01", "2019-12-31", "П-9", "давно"},
    };
    // An invalid QVariant stands for a missing value, so it stays distinct from empty text. The
    // literals hold Cyrillic, hence the conversion from UTF-8.
    const auto text = [](const char *t) { return t ? QVariant(QString::fromUtf8(t)) : QVariant(); };
    // The values are bound in column order. DOC_D is fixed at 2021-10-05, which is why the
    // expected document texts end in 05.10.2021, and TYPEMIN is "01" for sign 15 but "1"
    // elsewhere, so that a chosen variant shows which row it came from.
    for (const TRow &r : rows)
        c.Execute(
            QStringLiteral("insert into tnvedall (VERSION, PRIZNAK, CODEMIN, PRIM, ISPRIM, MIN, TYPEMIN, CU, "
                           "DBEGIN, DEND, DOC_N, DOC_D, NOTE, TYPEMAX) values (2022, ?, ?, ?, ?, ?, ?, ?, ?, "
                           "?, ?, '2021-10-05', ?, NULL)"),
            {r.sign, text(r.code), text(r.prim), text(r.isprim), text(r.min),
             r.sign == 15 ? QVariant(QStringLiteral("01")) : QVariant(QStringLiteral("1")), text(r.cu),
             text(r.begin), text(r.end), text(r.doc), text(r.note)});
    return path;
}

// Records the legal-document viewer was asked to show.
class TFakeLegalViewer final : public TInterfacedObject<IZRNLegalDocumentViewer>
{
public:
    // Folds the three arguments into one line such as "81-УЧ 2021-10-05 010121", so that a test
    // compares a whole call at once.
    HRESULT ShowDocument(const QString &number, TDateTime date, const QString &codeMin) override
    {
        shown << QStringLiteral("%1 %2 %3").arg(number, DateTimeToQDate(date).toString(Qt::ISODate), codeMin);
        return S_OK;
    }
    QStringList shown;
};

class TFakeIpRegister final : public TInterfacedObject<IZRNIntellectualPropertyRegister>
{
public:
    // Answers from a list the test may change between two calls, which lets one viewer meet both
    // an unregistered and a registered code.
    HRESULT IsRegistered(const QString &code, bool *registered) override
    {
        *registered = registeredCodes.contains(code);
        return S_OK;
    }
    HRESULT ShowObjects(const QString &code) override
    {
        shown << code;
        return S_OK;
    }
    QStringList registeredCodes;
    QStringList shown;
};

// Shared by all the suites below through aliases: it puts the module on the prepared nomenclature
// file and offers helpers to read the variants list and to fill a viewer the way its callers do.
class ShowStHost : public TTnvedModuleHost
{
protected:
    QString DatabaseFile() override { return ShowStFile(dir.filePath(QStringLiteral("tnved-showst.db3"))); }
    // The rows of the variants list as "PRIM KIND RATE" lines, in its order.
    static QStringList variantRows(TfmShowPrim &w)
    {
        // The walk ends past the last row, so a test that reads fields afterwards moves the cursor
        // first. The three values are substituted in one pass, so a percent sign inside a rate is
        // not taken for a placeholder. The base row has no KIND, which leaves two spaces after its
        // "-1".
        QStringList out;
        TDataSet *t = w.Variants();
        for (t->First(); !t->Eof(); t->Next())
            out << QStringLiteral("%1 %2 %3")
                       .arg(t->FieldByName(QStringLiteral("PRIM"))->AsString(),
                            t->FieldByName(QStringLiteral("KIND"))->AsString(),
                            t->FieldByName(QStringLiteral("RATE"))->AsString());
        return out;
    }
    // A viewer filled from the nomenclature's own records of the code.
    std::unique_ptr<TfmStView> viewer(const QString &code, const QString &country = QStringLiteral("643"))
    {
        auto w = std::make_unique<TfmStView>();
        // A fatal failure inside fill returns from fill alone, so the window still comes back to
        // the test, possibly without its code set.
        fill(*w, code, country);
        return w;
    }
    // SetCode comes last because it is the step that reads the records and lays out the rows; the
    // country, records and version must be in place by then. Calling this again with the same code
    // reads everything anew, and some tests count on that.
    void fill(TfmShowSt &w, const QString &code, const QString &country = QStringLiteral("643"))
    {
        const ComPtr<IZRNTnvedManager3> m = offered<IZRNTnvedManager3>();
        ComPtr<IZRNDataRecord> rates, countries;
        ASSERT_EQ(m->GetTnvedRecord(2022, code, rates.put()), S_OK);
        // The answer is expected to be S_OK even for a code that has no rows by country, as with
        // s_stCode; the viewer then says "Нет" for the other countries' duty.
        ASSERT_EQ(m->GetTnvedCCRecord(2022, code, QStringLiteral("???"), countries.put()), S_OK);
        w.SetCountry(country);
        // The first pair is the item's records and the second the nomenclature's. Passing the same
        // ones twice makes each value agree with its base, so a deviation in colour would come
        // from the viewer itself.
        w.SetRecords(rates.get(), countries.get(), rates.get(), countries.get());
        w.SetVersion(2022);
        w.SetName(QStringLiteral("учебный код"));
        w.SetCode(code);
    }
    // Asks for the widget's own hidden flag, because isVisible also needs the window on screen and
    // most tests here do not show it. A null widget counts as not shown.
    static bool shown(QWidget *w) { return w && !w->isHidden(); }
    static QColor colour(QLabel *l) { return l->palette().color(QPalette::WindowText); }
};

// --- the variants list ---

using RateVariants = ShowStHost;

TEST(VariantKind, TellsInForceComingExpiredAndEndingNow)
{
    // Noon of 1 June 2024; the half day makes sure the comparisons work on moments and not just on
    // whole dates.
    const TDateTime now = TnvedDay(2024, 6, 1) + 0.5;
    // A zero date means no bound. The kinds are 1 in force, 2 to come, 3 expired, 4 ending at this
    // very moment. A begin equal to now is already in force, whereas an end equal to now gives 4
    // and not 3.
    const struct
    {
        TDateTime begin, end;
        int kind;
    } cases[] = {
        {0, 0, 1},
        {TnvedDay(2024, 1, 1), TnvedDay(2025, 1, 1), 1},
        {now, 0, 1},
        {TnvedDay(2024, 7, 1), 0, 2},
        {TnvedDay(2024, 7, 1), TnvedDay(2024, 1, 1), 2}, // a begin to come wins
        {0, TnvedDay(2024, 1, 1), 3},
        {TnvedDay(2023, 1, 1), now, 4},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VariantKind(now, c.begin, c.end), c.kind) << c.begin << " " << c.end;
}

TEST_F(RateVariants, ListTheBaseRowFirstThenTheNotesOfTheKind)
{
    TfmShowPrim w;
    // The arguments are version, sign, country, certification indicator, code and the base rate's
    // text. The text returns in the base row with the mark "(БАЗОВАЯ)" added.
    w.LoadVariants(2022, 1, QStringLiteral("643"), 0, s_stCode, QStringLiteral("10%"));
    const QStringList rows = variantRows(w);
    // Fatal, since the rows are read by index next. Four is the base row plus the three notes of
    // sign 1.
    ASSERT_EQ(rows.size(), 4) << rows.join(u'|').toStdString();
    EXPECT_EQ(rows.at(0), QStringLiteral("-1  10% - (БАЗОВАЯ)"));
    // notes in force, to come and expired, each kind by its dates
    EXPECT_TRUE(rows.contains(QStringLiteral("1 1 5%"))) << rows.join(u'|').toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("2 3 7%")));
    EXPECT_TRUE(rows.contains(QStringLiteral("3 2 3%")));
    TDataSet *t = w.Variants();
    // Collecting the rows left the cursor at the end; the base row is the first one, so its
    // document and note are read from here.
    t->First();
    EXPECT_EQ(t->FieldByName(QStringLiteral("CODEMIN"))->AsString(), s_stCode);
    EXPECT_EQ(t->FieldByName(QStringLiteral("DOC_N"))->AsString(), QStringLiteral("Б-1"));
    // CR LF, a lone CR and LF LF each end one line
    EXPECT_EQ(t->FieldByName(QStringLiteral("NOTE"))->AsString(),
              QStringLiteral("строка1\r\nстрока2\r\nстрока3\r\nстрока4"));
}

TEST_F(RateVariants, OtherFeaturesHaveNoBaseRowAndACodeWithoutRowsSaysForAllGoods)
{
    // Sign 15 gets no base row, so the single record is the feature itself, with an empty PRIM.
    TfmShowPrim features;
    features.LoadVariants(2022, 15, QStringLiteral("643"), 0, s_stCode, QString());
    ASSERT_EQ(features.Variants()->RecordCount(), 1);
    EXPECT_EQ(features.Variants()->FieldByName(QStringLiteral("PRIM"))->AsString(), QString());

    // A code without rows still lists one record: a base row made from the caller's text alone,
    // with words in place of the code.
    TfmShowPrim plain;
    plain.LoadVariants(2022, 1, QStringLiteral("643"), 0, s_stPlain, QStringLiteral("0%"));
    ASSERT_EQ(plain.Variants()->RecordCount(), 1);
    EXPECT_EQ(plain.Variants()->FieldByName(QStringLiteral("CODEMIN"))->AsString(),
              QStringLiteral("Для всех товаров"));
}

TEST_F(RateVariants, AForeignCountryListsItsOwnSignAndCountryOnly)
{
    TfmShowPrim w;
    // The caller asks for sign 1, yet for a country other than 643 the notes come from sign 24
    // with that CU. Of the two such rows 156 matches and gives 12%, while 250 with its 13% stays
    // out; the base row is kept.
    w.LoadVariants(2022, 1, QStringLiteral("156"), 0, s_stCode, QStringLiteral("10%"));
    const QStringList rows = variantRows(w);
    ASSERT_EQ(rows.size(), 2) << rows.join(u'|').toStdString();
    EXPECT_EQ(rows.at(1), QStringLiteral("1 1 12%"));
    w.Variants()->Last();
    EXPECT_EQ(w.Variants()->FieldByName(QStringLiteral("CU"))->AsString(), QStringLiteral("156"));
}

TEST_F(RateVariants, OtherCountriesRowsOfOneNoteInForceCollapseIntoTheLast)
{
    TfmShowPrim w;
    // Both rows of 156 have no note number and are in force, so the later one, Д-2, replaces Д-1.
    // The row of 392 differs by country and stays. There is no base row in this list either.
    w.LoadVariants(2022, 30, QStringLiteral("643"), 0, s_stCode, QString());
    QStringList docs;
    TDataSet *t = w.Variants();
    for (t->First(); !t->Eof(); t->Next())
        docs << t->FieldByName(QStringLiteral("CU"))->AsString() + u' ' +
                    t->FieldByName(QStringLiteral("DOC_N"))->AsString();
    docs.sort();
    EXPECT_EQ(docs, (QStringList{QStringLiteral("156 Д-2"), QStringLiteral("392 Д-3")}));
}

TEST_F(RateVariants, CertificationWithIndicatorTwoListsOnlyItsRows)
{
    // The fourth argument is the indicator. With 2 the list is the base row and С-1; with 0 it is
    // the base row, С-1 and С-3. The base row is there although the file has none for this sign.
    TfmShowPrim two;
    two.LoadVariants(2022, 11, QStringLiteral("643"), 2, s_stCode, QString());
    TfmShowPrim any;
    any.LoadVariants(2022, 11, QStringLiteral("643"), 0, s_stCode, QString());
    // the base row and the row of ISPRIM 2, and without the indicator the
    // row of no ISPRIM as well; ISPRIM 1 never shows
    EXPECT_EQ(two.Variants()->RecordCount(), 2);
    EXPECT_EQ(any.Variants()->RecordCount(), 3);
}

TEST_F(RateVariants, TheArchiveFilterHidesExpiredRowsAndIsRemembered)
{
    {
        // The block shows, hides and destroys the window before the stored setting is read, so
        // what is found afterwards has outlived the window.
        TfmShowPrim w;
        w.LoadVariants(2022, 1, QStringLiteral("643"), 0, s_stCode, QStringLiteral("10%"));
        w.Prepare(2022, QStringLiteral("импортной пошлине"), false);
        EXPECT_EQ(w.windowTitle(), QStringLiteral("[ТН ВЭД ЕАЭС 2022] Примечания по импортной пошлине"));
        EXPECT_FALSE(w.ArchiveFilter());
        EXPECT_EQ(w.Variants()->RecordCount(), 4);
        // The filter drops the note that ended in 2020 and keeps the one that starts in 2090: of
        // four rows three remain, as a note to come is not archive.
        w.btnFilter->trigger();
        EXPECT_TRUE(w.btnFilter->isChecked());
        EXPECT_FALSE(variantRows(w).contains(QStringLiteral("2 3 7%")));
        EXPECT_EQ(variantRows(w).size(), 3);
        w.show();
        w.hide();
    }
    EXPECT_EQ(ReadData3String(QStringLiteral("SH_PRIM"), QStringLiteral("ARCHIVE_FILTER"), QString()),
              QStringLiteral("Да"));
    // A fresh window starts from the stored setting. The filter is expected to be on after both
    // loading and preparing, without the command being touched.
    TfmShowPrim again;
    again.LoadVariants(2022, 1, QStringLiteral("643"), 0, s_stCode, QStringLiteral("10%"));
    again.Prepare(2022, QStringLiteral("импортной пошлине"), false);
    EXPECT_TRUE(again.ArchiveFilter());
    EXPECT_EQ(variantRows(again).size(), 3);
    again.btnFilter->trigger();
    EXPECT_EQ(variantRows(again).size(), 4) << "released, the expired row comes back";
}

TEST_F(RateVariants, TheChoiceHandsTheVariantToItsCallerAndTheBaseRowAnswersFive)
{
    // the first row is the base row; the second the note in force
    runModal([](QDialog *d) {
        auto *w = static_cast<TfmShowPrim *>(d);
        EXPECT_TRUE(w->btnSelect->isVisible());
        w->Variants()->First();
        w->btnSelectClick();
        return d->result();
    });
    TRateVariant chosen;
    // A marker value: choosing the base row must leave the caller's variant untouched, and this
    // text would be gone had anything been written to it.
    chosen.Min = QStringLiteral("как было");
    EXPECT_EQ(ShowRateVariantsForCountry(2022, 1, QStringLiteral("импортной пошлине"), QStringLiteral("643"),
                                         0, s_stCode, QStringLiteral("10%"), &chosen),
              RateVariantBaseChosen);
    EXPECT_EQ(chosen.Min, QStringLiteral("как было"));

    runModal([](QDialog *d) {
        auto *w = static_cast<TfmShowPrim *>(d);
        // Moves off the base row to note 1; Return then has to choose like the button does.
        EXPECT_TRUE(w->Variants()->Locate(QStringLiteral("PRIM"), 1));
        int enter = Qt::Key_Return;
        w->FormKeyDown(enter, Qt::NoModifier);
        return d->result();
    });
    EXPECT_EQ(ShowRateVariantsForCountry(2022, 1, QStringLiteral("импортной пошлине"), QStringLiteral("643"),
                                         0, s_stCode, QStringLiteral("10%"), &chosen),
              QDialog::Accepted);
    // The variant carries the stored number "5", not the "5%" of the list, together with the unit
    // from TYPEMIN.
    EXPECT_EQ(chosen.Min, QStringLiteral("5"));
    EXPECT_EQ(chosen.TypeMin, QStringLiteral("1"));
    EXPECT_EQ(chosen.TamPlat, chosen.TamPlat2);

    // other features: any row is a variant
    runModal([](QDialog *d) {
        // The cursor is not moved, as this list has no base row: its first row is already a real
        // variant and the answer is Accepted rather than the base row's code.
        static_cast<TfmShowPrim *>(d)->btnSelectClick();
        return d->result();
    });
    EXPECT_EQ(ShowRateVariantsForCountry(2022, 15, QStringLiteral("прочим особенностям"),
                                         QStringLiteral("643"), 0, s_stCode, QString(), &chosen),
              QDialog::Accepted);
    EXPECT_EQ(chosen.TypeMin, QStringLiteral("01"));

    runModal([](QDialog *d) {
        auto *w = static_cast<TfmShowPrim *>(d);
        EXPECT_FALSE(w->btnSelect->isVisible()) << "the viewing list offers no choice";
        w->btnClose->trigger();
        return d->result();
    });
    // This call has no variant to fill, so the list opens for viewing and closing it answers
    // Rejected.
    EXPECT_EQ(
        ShowRateVariantsRu(2022, 1, QStringLiteral("импортной пошлине"), 0, s_stCode, QStringLiteral("10%")),
        QDialog::Rejected);
}

TEST_F(RateVariants, TheDocumentGoesToTheViewerOrIsNamed)
{
    // With no legal viewer offered, the document is named in a message, and an empty number gives
    // the message about a default value. The host's answers collect both texts.
    ShowRateDocument(QStringLiteral("81-УЧ"), TnvedDay(2021, 10, 5), QStringLiteral("010121"));
    ShowRateDocument(QString(), 0, QString());
    EXPECT_EQ(answers.texts(), (QStringList{QStringLiteral("№ 81-УЧ от 05.10.2021"),
                                            QStringLiteral("Значение по умолчанию...")}));
    const ComPtr<TFakeLegalViewer> viewer = MakeCom<TFakeLegalViewer>();
    // From here the call goes to the service instead. The count of messages staying at 2 shows
    // that the two ways exclude each other. The local pointer keeps the fake alive so its record
    // can be read.
    server->AddInterfaceProvider(static_cast<IZRNLegalDocumentViewer *>(viewer.get()));
    ShowRateDocument(QStringLiteral("81-УЧ"), TnvedDay(2021, 10, 5), QStringLiteral("010121"));
    EXPECT_EQ(viewer->shown, QStringList{QStringLiteral("81-УЧ 2021-10-05 010121")});
    EXPECT_EQ(answers.texts().size(), 2);
}

// --- the viewer ---

using RatesViewer = ShowStHost;

TEST_F(RatesViewer, AnEmptyCodeShowsOnlyTheWarning)
{
    TfmStView w;
    w.SetCode(QString());
    EXPECT_TRUE(shown(w.lblWarning));
    // The casts give the list one element type, since the parts are of different widget classes.
    for (QWidget *part : {w.pnHeader, static_cast<QWidget *>(w.gbExport), static_cast<QWidget *>(w.gbImport),
                          static_cast<QWidget *>(w.gbOther)})
        EXPECT_FALSE(shown(part)) << part->objectName().toStdString();
    EXPECT_EQ(w.RateLabel(29)->text(), QStringLiteral("XXX"));
}

TEST_F(RatesViewer, ShowsTheRowsTextsAndNoteButtonsOfAHomeCode)
{
    const std::unique_ptr<TfmStView> w = viewer(s_stCode);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("[ТН ВЭД ЕАЭС 2022] Ставки/признаки по товару"));
    EXPECT_EQ(w->lblCode->text(), s_stCode);
    EXPECT_FALSE(shown(w->lblWarning));
    // The item's record is the nomenclature's own, so the label must repeat the base text and take
    // the navy colour of agreement.
    EXPECT_EQ(w->RateLabel(1)->text(), w->BaseTexts()[1]);
    EXPECT_EQ(colour(w->RateLabel(1)), QColor(0, 0, 128)) << "agrees with the nomenclature";
    // indicator set and a note in force; the export notes have all expired
    EXPECT_TRUE(shown(w->NoteButton(1)));
    EXPECT_FALSE(shown(w->NoteButton(0)));
    EXPECT_TRUE(shown(w->btnOther));
    EXPECT_EQ(w->btnOther->property("tag").toInt(), 0);
    EXPECT_EQ(w->RateLabel(15)->text(), QStringLiteral("Прочие особенности"));
    EXPECT_TRUE(shown(w->NoteButton(11))) << "certification indicator 2 and its note";
    EXPECT_TRUE(shown(w->NoteButton(29))) << "the environmental fee's goes with its row";
    // no other-country rows in TnvedCC for this code
    EXPECT_EQ(w->RateLabel(30)->text(), QStringLiteral("Нет"));
    EXPECT_EQ(colour(w->RateLabel(30)), QColor(128, 0, 128));
    EXPECT_FALSE(shown(w->btnImpOther));
    EXPECT_FALSE(shown(w->lblTROIS)) << "no register service";
    EXPECT_FALSE(w->btnManualEdit->isVisible());
    EXPECT_FALSE(w->btnRevertToBase->isVisible());
}

TEST_F(RatesViewer, TheCaptionIsRebuiltOnlyForAnotherVersion)
{
    TfmStView w;
    w.SetVersion(2022);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("[ТН ВЭД ЕАЭС 2022] Ставки/признаки по товару"));
    // Overwriting the caption by hand makes a rebuild visible: setting the same version again must
    // leave this text, while another version must replace it.
    w.setWindowTitle(QStringLiteral("как было"));
    w.SetVersion(2022);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("как было"));
    w.SetVersion(2017);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("[ТН ВЭД ЕАЭС 2017] Ставки/признаки по товару"));
    w.SetVersion(1999);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Ставки/признаки по товару"))
        << "a version the manager does not know";
}

TEST_F(RatesViewer, AnotherMemberStateShowsTheImportRowsOnlyAndItsCountry)
{
    const std::unique_ptr<TfmStView> w = viewer(s_stCode, QStringLiteral("156"));
    EXPECT_TRUE(w->windowTitle().endsWith(QStringLiteral(" (страна 156)"))) << w->windowTitle().toStdString();
    // The numbers are rate kinds and also the indices of labels and note buttons. For another
    // country these four import rows remain, and export, certification, environmental fee and the
    // other kinds listed next are hidden.
    for (int kind : {1, 19, 2, 3})
        EXPECT_TRUE(shown(w->RateLabel(kind))) << kind;
    for (int kind : {0, 4, 5, 6, 7, 11, 30, 29, 15})
        EXPECT_FALSE(shown(w->RateLabel(kind))) << kind;
    EXPECT_FALSE(shown(w->NoteButton(19))) << "anti-dumping notes are the home country's";
    EXPECT_FALSE(shown(w->btnOther));
}

TEST_F(RatesViewer, ArchiveRatesShowANoteButtonByTheIndicatorAlone)
{
    std::unique_ptr<TfmStView> w = viewer(s_stExpired);
    // The indicator is 1 but the note ended in 2019, so normally there is no button. With archive
    // rates on, the indicator is enough.
    EXPECT_FALSE(shown(w->NoteButton(1)));
    w->btnArchiveRates->trigger();
    EXPECT_TRUE(shown(w->NoteButton(1)));
    w->show();
    // Destroying the shown window comes before the stored value is read; the next viewer must then
    // start with the switch already on.
    w.reset();
    EXPECT_EQ(ReadData3String(QStringLiteral("fmStView"), QStringLiteral("SHOW_ARCHIVE_RATES"), QString()),
              QStringLiteral("Да"));
    const std::unique_ptr<TfmStView> again = viewer(s_stExpired);
    EXPECT_TRUE(again->btnArchiveRates->isChecked());
    EXPECT_TRUE(shown(again->NoteButton(1)));
}

TEST_F(RatesViewer, ANoteButtonOpensTheVariantsListWithItsBaseRow)
{
    const std::unique_ptr<TfmStView> w = viewer(s_stCode);
    QStringList seen;
    // One handler serves both clicks below, which is why the collected texts are cleared in
    // between. It rejects the list, so no choice is made and the test looks at the opening alone.
    runModal([&](QDialog *d) {
        auto *list = static_cast<TfmShowPrim *>(d);
        seen << list->windowTitle() << variantRows(*list).value(0);
        return int(QDialog::Rejected);
    });
    w->NoteButton(1)->click();
    EXPECT_EQ(seen,
              (QStringList{QStringLiteral("[ТН ВЭД ЕАЭС 2022] Примечания по импортной пошлине"),
                           QStringLiteral("-1  ") + w->BaseTexts()[1] + QStringLiteral(" - (БАЗОВАЯ)")}));
    // Opening the list is enough to mark the import notes as seen, even though the user cancelled
    // it.
    EXPECT_TRUE(w->NotesSeen(1));
    seen.clear();
    w->btnOther->click();
    EXPECT_EQ(seen.value(0), QStringLiteral("[ТН ВЭД ЕАЭС 2022] Примечания по прочим особенностям"));
    // This button carries tag 0, which is also the number of the export rate. Both 0 and 15 are
    // checked so that neither the tag nor the real sign gets marked by mistake.
    EXPECT_FALSE(w->NotesSeen(0)) << "the other features' button marks nothing";
    EXPECT_FALSE(w->NotesSeen(15));
}

TEST_F(RatesViewer, CaptionButtonsNameTheDocumentOfTheRate)
{
    const std::unique_ptr<TfmStView> w = viewer(s_stCode);
    // The document is that of the base row, Б-1, and not of a note. The second button must add
    // nothing, so one text remains.
    w->CaptionButton(1)->click();
    w->CaptionButton(35)->click(); // import bans: no action
    EXPECT_EQ(answers.texts(), QStringList{QStringLiteral("№ Б-1 от 05.10.2021")});
}

// A copy in memory of the code's Tnved row without the fields named.
std::unique_ptr<TDataSet> ShowStRowWithout(TDataSet *rates, const QStringList &left)
{
    auto t = std::make_unique<TDataSet>();
    // Definitions have to be complete before the dataset is created. Names are compared without
    // case, as the callers write them in capitals.
    for (int i = 0; i < rates->FieldCount(); ++i)
        if (!left.contains(rates->Fields(i)->FieldName(), Qt::CaseInsensitive))
            t->FieldDefs().Add(rates->Fields(i)->FieldName(), rates->Fields(i)->DataType(),
                               rates->Fields(i)->Size());
    t->CreateDataSet();
    t->Append();
    // Values are fetched by name because the dropped fields shift the indices between the two
    // datasets.
    for (int i = 0; i < t->FieldCount(); ++i)
        t->Fields(i)->SetAsVariant(rates->FieldByName(t->Fields(i)->FieldName())->AsVariant());
    t->Post();
    return t;
}

TEST_F(RatesViewer, ABaseRecordWithoutAnIndicatorFieldFailsAndTheWindowStaysUsable)
{
    std::unique_ptr<TcdsQuery> rates = dm->OpenTnvedRow(2022, s_stCode);
    // Declared before the record that wraps it, so the dataset is destroyed after the record and
    // outlives its use.
    const std::unique_ptr<TDataSet> lacking = ShowStRowWithout(rates.get(), {QStringLiteral("IMP_PR")});
    const ComPtr<IZRNDataRecord> record = MakeCom<TZRNDataRecord>(lacking.get(), false).As<IZRNDataRecord>();
    TfmStView w;
    w.SetRecords(record.get(), nullptr, record.get(), nullptr);
    w.SetVersion(2022);
    // The missing indicator is found when the code is set, not when the records are handed over.
    // The same window is then filled with whole records and has to show its parts as if nothing
    // had failed.
    EXPECT_THROW_TEXT(w.SetCode(s_stCode), EZRNError, QStringLiteral("Field 'Imp_pr' not found"));
    fill(w, s_stCode);
    EXPECT_TRUE(shown(w.NoteButton(1)));
    EXPECT_TRUE(shown(w.gbImport));
}

TEST_F(RatesViewer, AnItemWithoutARowsFieldHidesTheRow)
{
    std::unique_ptr<TcdsQuery> rates = dm->OpenTnvedRow(2022, s_stCode);
    // Only the item lacks these fields; the base record is whole. So the rows vanish because of
    // the item, and three missing fields take four labels with them.
    const std::unique_ptr<TDataSet> item = ShowStRowWithout(
        rates.get(), {QStringLiteral("EXP"), QStringLiteral("DEPOSIT"), QStringLiteral("KLASS")});
    const ComPtr<IZRNDataRecord> itemRecord = MakeCom<TZRNDataRecord>(item.get(), false).As<IZRNDataRecord>();
    const ComPtr<IZRNDataRecord> base = MakeCom<TZRNDataRecord>(rates.get(), false).As<IZRNDataRecord>();
    TfmStView w;
    // Put there before filling, so the test can see that a hidden row is skipped and not blanked
    // or rewritten.
    w.RateLabel(0)->setText(QStringLiteral("прежний"));
    w.SetRecords(itemRecord.get(), nullptr, base.get(), nullptr);
    w.SetVersion(2022);
    w.SetCode(s_stCode);
    for (int kind : {0, 4, 27, 14})
        EXPECT_FALSE(shown(w.RateLabel(kind))) << kind;
    EXPECT_EQ(w.RateLabel(0)->text(), QStringLiteral("прежний")) << "a hidden row keeps its text";
    EXPECT_FALSE(shown(w.CaptionButton(0)));
    for (int kind : {1, 3, 33, 28})
        EXPECT_TRUE(shown(w.RateLabel(kind))) << kind;
}

TEST_F(RatesViewer, TheIntellectualPropertyRowAsksTheRegister)
{
    const ComPtr<TFakeIpRegister> ip = MakeCom<TFakeIpRegister>();
    server->AddInterfaceProvider(static_cast<IZRNIntellectualPropertyRegister *>(ip.get()));
    const std::unique_ptr<TfmStView> w = viewer(s_stCode);
    EXPECT_TRUE(shown(w->lblTROIS));
    // The row appears once the register is offered. It says "Нет" and has no button while the code
    // is not in the fake's list.
    EXPECT_EQ(w->lblTROIS->text(), QStringLiteral("Нет"));
    EXPECT_FALSE(shown(w->btnTROIS));
    ip->registeredCodes << s_stCode;
    // The code is the same as before; filling again is what makes the viewer ask the register a
    // second time.
    fill(*w, s_stCode);
    EXPECT_EQ(w->lblTROIS->text(), QStringLiteral("Да"));
    ASSERT_TRUE(shown(w->btnTROIS));
    w->btnTROIS->click();
    EXPECT_EQ(ip->shown, QStringList{s_stCode});
}

TEST_F(RatesViewer, ColoursSayHowAValueStandsToTheNomenclature)
{
    // One label serves all the cases, so each call also has to undo the colour and the bold type
    // left by the one before, as from the first case to the second.
    QLabel l;
    // Text, base, default, then the expected look. Some texts decide by themselves: "Разное!" is
    // red although it equals its base, and "Двойное применение" is black. A value equal to the
    // default is purple even when it also equals the base; equal to the base alone is navy; 5%
    // against 10% is red and bold.
    const struct
    {
        const char *text, *base, *def;
        QColor colour;
        bool bold;
    } cases[] = {
        {"Разное!", "Разное!", "x", Qt::red, true},
        {"10%", "10%", "Беспошлинно", QColor(0, 0, 128), false},
        {"Беспошлинно", "Беспошлинно", "Беспошлинно", QColor(128, 0, 128), true},
        {"Двойное применение", "x", "y", Qt::black, true},
        {"Прочие особенности", "", "", QColor(0, 0, 128), false},
        {"5%", "10%", "", Qt::red, true},
    };
    for (const auto &c : cases) {
        TfmShowSt::ColourRateLabel(&l, QString::fromUtf8(c.text), QString::fromUtf8(c.base),
                                   QString::fromUtf8(c.def));
        EXPECT_EQ(colour(&l), c.colour) << c.text;
        EXPECT_EQ(l.font().bold(), c.bold) << c.text;
    }
    EXPECT_EQ(TfmShowSt::DefaultSignText(1), QStringLiteral("Беспошлинно"));
    EXPECT_EQ(TfmShowSt::DefaultSignText(33), QString());
}

TEST_F(RatesViewer, TheNameIsCutForShowingAndCopiedWhole)
{
    const std::unique_ptr<TfmStView> w = viewer(s_stCode);
    // At 300 characters the name is longer than the 250 the label takes. The copy command must
    // give back all 300, so the viewer keeps the whole name apart from the label.
    const QString name = QString(300, u'ж');
    w->SetName(name);
    EXPECT_EQ(w->lblName->text().size(), 250);
    w->miCopyName->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), name);
    w->miCopyCode->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), s_stCode);
    w->SetStayOnTop(true);
    EXPECT_TRUE(w->miStayOnTop->isChecked());
    EXPECT_TRUE(w->StayOnTop());
}

TEST_F(RatesViewer, TheUnitsOfMeasureSayTheyAreUnavailableUntilInstalled)
{
    const std::unique_ptr<TfmStView> w = viewer(s_stCode);
    // With no hook installed the command answers with a message that names the current code.
    w->btnMU->trigger();
    EXPECT_EQ(
        answers.texts(),
        QStringList{QStringLiteral(
            "Окно \"Единицы измерения для кода 9999100001\" недоступно: расчёт платежей не установлен.")});
    QString asked;
    // The hook receives the viewer's version, code and item record. The last is noted as a bool,
    // which prints as 1 when a record was passed.
    UnitsOfMeasureHook() = [&](int version, const QString &code, IZRNDataRecord *item) {
        asked = QStringLiteral("%1 %2 %3").arg(version).arg(code).arg(item != nullptr);
        return 1;
    };
    w->btnMU->trigger();
    // The lambda refers to a local of this test, so the hook must be emptied before the test ends,
    // or a later call would reach a dead variable.
    UnitsOfMeasureHook() = nullptr;
    EXPECT_EQ(asked, QStringLiteral("2022 9999100001 1"));
}

// --- the service ---

using RatesWindowService = ShowStHost;

TEST_F(RatesWindowService, ShowsUpdatesWhileVisibleAndClosesWithoutFreeing)
{
    const ComPtr<IZRNShowStWindowEx> service = offered<IZRNShowStWindowEx>();
    ASSERT_TRUE(service);
    auto *impl = dynamic_cast<TShowStWindow *>(service.get());
    ASSERT_TRUE(impl);
    // the module's connection at start makes the service, not its window
    EXPECT_EQ(service->UpdateIfVisible(2022, s_stCode, QStringLiteral("имя")), 1);
    EXPECT_EQ(service->Close(), 0);
    EXPECT_FALSE(impl->HasViewer());
    TfmStView *view = impl->Viewer();
    EXPECT_EQ(service->UpdateIfVisible(2022, s_stCode, QStringLiteral("имя")), 1);
    EXPECT_EQ(view->Code(), QString()) << "a closed viewer is left as it was";
    EXPECT_EQ(service->Show(2022, s_stPlain, QStringLiteral("без строк")), 0);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->RateLabel(30)->text(), QStringLiteral("Нет"));
    // The same call that was refused while the viewer was closed now answers 0 and moves it to the
    // new code.
    EXPECT_EQ(service->UpdateIfVisible(2022, s_stCode, QStringLiteral("имя")), 0);
    EXPECT_EQ(view->Code(), s_stCode);
    EXPECT_EQ(service->Close(), 0);
    EXPECT_FALSE(view->isVisible());
    // Closing merely hides the window. Showing again must bring back the same object, so pointers
    // held by callers stay good.
    EXPECT_EQ(service->Show(2022, s_stCode, QStringLiteral("имя")), 0);
    EXPECT_EQ(impl->Viewer(), view);
    EXPECT_TRUE(view->isVisible());
    service->Close();
}

TEST_F(RatesWindowService, ShowsModallyWithTheCodesOwnName)
{
    const ComPtr<IZRNShowStDialog> dialog = offered<IZRNShowStDialog>();
    ASSERT_TRUE(dialog);
    QString name;
    runModal([&](QDialog *d) {
        // ShowRates gets a version and a code, so the name seen here was looked up in the goods
        // table. For a code not found there the answer is E_FAIL.
        name = static_cast<TfmStView *>(d)->Name();
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(dialog->ShowRates(2022, s_stCode), S_OK);
    EXPECT_EQ(name, QStringLiteral("учебный код показа ставок"));
    EXPECT_EQ(dialog->ShowRates(2022, QStringLiteral("0000000000")), E_FAIL);
}

TEST_F(RatesWindowService, AnswersOneWithoutTheNomenclatureService)
{
    TShowStWindow alone;
    // The query is shared by the whole process. The previous one is kept and put back, since
    // otherwise later tests would find no services at all.
    const THostServerQuery previous = SetHostServerQuery([](REFIID, void **) { return E_NOINTERFACE; });
    EXPECT_EQ(alone.Show(2022, s_stCode, QString()), 1);
    EXPECT_EQ(alone.ShowRates(2022, s_stCode), E_FAIL);
    SetHostServerQuery(previous);
    EXPECT_FALSE(alone.Viewer()->isVisible());
}

TEST_F(RatesWindowService, TheNomenclatureWindowsRatesCommandAndSelectionDriveTheViewer)
{
    std::unique_ptr<TfmTnved> w(TfmTnved::CreateEx(2022, nullptr, nullptr, QString(), false, true));
    // Delivers the events queued while the window was created, so that it has finished its own
    // start before the tree is searched.
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(w->VSTree->LocateCode(QStringLiteral("0101210000"), 2022));
    w->btnRates->trigger();
    TfmStView *view = dynamic_cast<TShowStWindow *>(offered<IZRNShowStWindowEx>().get())->Viewer();
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->Code(), QStringLiteral("0101210000"));
    EXPECT_TRUE(shown(view->NoteButton(1))) << "the shipped sample's note in force";
    // No command is given this time: moving the selection in the tree is enough for a visible
    // viewer to follow. This code has other countries' rows, hence "Есть" and the extra button.
    ASSERT_TRUE(w->VSTree->LocateCode(QStringLiteral("8703231981"), 2022));
    EXPECT_EQ(view->Code(), QStringLiteral("8703231981"));
    EXPECT_EQ(view->RateLabel(30)->text(), QStringLiteral("Есть"));
    EXPECT_TRUE(shown(view->btnImpOther));
    // The viewer belongs to the service and not to this window, yet closing the nomenclature
    // window has to close it as well.
    w->close();
    EXPECT_FALSE(view->isVisible());
}

// --- the reference sheet ---

class TnvedReference : public ShowStHost
{
protected:
    void SetUp() override
    {
        // The base SetUp goes first, because the server used at the end is made there. The report
        // manager is offered after it has been initialised and told where the blanks are.
        ShowStHost::SetUp();
        reports->Initialize();
        reports->SetBlanksFolder(QStringLiteral(DECLDESK_BLANKS_DIR));
        server->AddInterfaceProvider(static_cast<IZRNReportManager *>(reports.get()));
    }
    ComPtr<TTestReportManager> reports = MakeCom<TTestReportManager>();
    ComPtr<TTNVEDReport> report(const QString &code)
    {
        return MakeCom<TTNVEDReport>(2022, nullptr, QStringLiteral("учебный товар"), code);
    }
    // Calls a report function by name, the way a blank does, with the arguments packed into one
    // list. An unknown function or an answer of nothing comes out as an empty string.
    static QString call(TTNVEDReport &r, const char *name, QVariantList args = {})
    {
        return r.CallFunction(QLatin1String(name), QVariant(args)).toString();
    }
};

TEST_F(TnvedReference, AnswersItsFunctions)
{
    const ComPtr<TTNVEDReport> r = report(s_stCode);
    EXPECT_EQ(call(*r, "GET_CODE"), s_stCode);
    EXPECT_EQ(call(*r, "GET_NAME"), QStringLiteral("учебный товар"));
    // The rate texts run from 0 to 35, so these are the nearest numbers outside the range; both
    // give an empty string instead of failing.
    for (int p : {-1, 36})
        EXPECT_EQ(call(*r, "STAVKA", {p}), QString()) << p;
    EXPECT_EQ(call(*r, "STAVKA"), QString()) << "the default -1";
    // The answer is the rate text, the remark that a note exists, and the document of the base
    // row. Kind 3 has no indicator set and no document, so its plain text comes back alone.
    EXPECT_EQ(call(*r, "STAVKA", {1}),
              r->RateTexts()[1] + QStringLiteral("  (см.примечание)   Док.№ Б-1 от 05.10.2021"));
    EXPECT_EQ(call(*r, "STAVKA", {3}), r->RateTexts()[3]) << "no flag, no document";
    EXPECT_EQ(call(*r, "NOSUCH"), QString());
    // the notes: certification rows of ISPRIM 2 only, as SAFETY_PR is 2
    QStringList notes;
    // PRIMNAME, PRIMDOC and PRIMNOTE read the current row of this query, so moving it changes what
    // they answer. A joined line looks like "импортной пошлине|5% № П-1 от 05.10.2021|в силе".
    TcdsQuery *q = r->Notes();
    for (q->First(); !q->Eof(); q->Next())
        notes << call(*r, "PRIMNAME") + u'|' + call(*r, "PRIMDOC") + u'|' + call(*r, "PRIMNOTE");
    notes.sort();
    EXPECT_TRUE(notes.contains(QStringLiteral("импортной пошлине|5% № П-1 от 05.10.2021|в силе")))
        << notes.join(u'\n').toStdString();
    EXPECT_TRUE(notes.contains(QStringLiteral(
        "сертификации|Требуется сертификат или декларация о соответствии № С-1 от 05.10.2021|сертификат 2")))
        << notes.join(u'\n').toStdString();
    EXPECT_FALSE(notes.join(u'\n').contains(QStringLiteral("сертификат 1")));
    EXPECT_FALSE(notes.join(u'\n').contains(QStringLiteral("сертификат любой")))
        << "SAFETY_PR 2 keeps ISPRIM 2";
    EXPECT_FALSE(notes.join(u'\n').contains(QStringLiteral("для Китая"))) << "signs 24 to 26 are left out";
}

TEST_F(TnvedReference, MarksTheOtherCountriesDutyWhenThereAreRows)
{
    const ComPtr<TTNVEDReport> r = report(QStringLiteral("8703231981"));
    EXPECT_TRUE(call(*r, "STAVKA", {30}).startsWith(QStringLiteral("Есть  (см.примечание)")));
    // For a code without other countries' rows the text has no remark added, which shows that the
    // remark depends on the rows found.
    const ComPtr<TTNVEDReport> plain = report(s_stPlain);
    EXPECT_EQ(call(*plain, "STAVKA", {30}), plain->RateTexts()[30]);
}

TEST_F(TnvedReference, NeedsTheNomenclatureService)
{
    // Answers for the report manager and refuses the rest, so the failure can only come from the
    // absent nomenclature service. The report's constructor is what throws.
    const THostServerQuery previous = SetHostServerQuery([this](REFIID iid, void **object) {
        return iid == IIDOf<IZRNReportManager> ? reports->QueryInterface(iid, object) : E_NOINTERFACE;
    });
    EXPECT_THROW_TEXT(report(s_stCode), EZRNError,
                      QStringLiteral("Интерфейс IZRNTnvedManager3 не поддерживается"));
    SetHostServerQuery(previous);
}

TEST_F(TnvedReference, PrintsOnTheShippedBlankAndExportsToPdf)
{
    const ComPtr<TTNVEDReport> r = report(QStringLiteral("8703231981"));
    const std::shared_ptr<TfrxPreparedPages> pages = reports->PrepareDocument(r->AsDocument(), nullptr);
    ASSERT_GE(pages->Count(), 1);
    const QString pdf = dir.filePath(QStringLiteral("spravka.pdf"));
    ExportFrxToPdf(*pages, pdf, QStringLiteral("Справка по товару"));
    QProcess p;
    // The PDF is read back by the external pdftotext, which must be on the path; the final dash
    // sends its text to standard output. If it cannot start, the wait fails and so does the test.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    // The layout mode pads with spaces. Collapsing them lets "Есть  (см.примечание)", written with
    // two spaces by the report, match the single space here.
    for (const char *expected : {"Справка по товару", "8703231981", "учебный товар", "Пошлина др. страны:",
                                 "Есть (см.примечание)", "Примечание по:", "прочим особенностям"})
        EXPECT_TRUE(text.simplified().contains(QString::fromUtf8(expected))) << expected << "\n"
                                                                             << text.toStdString();
}

} // namespace

namespace {

// Pictures of the viewer, the variants list and the reference sheet's
// preview on the shipped sample, to look at (DECLDESK_SCREENSHOT_DIR).
class RatesViewerPictures : public TnvedReference
{
protected:
    static QString picture(const char *name)
    {
        // The temporary folder is the place handed to ScreenshotFolder, to be used when no other
        // is configured.
        return ScreenshotFolder(QDir::tempPath() + QStringLiteral("/showst-artifacts")) + u'/' +
               QLatin1String(name);
    }
};

TEST_F(RatesViewerPictures, OfTheShippedSampleCodes)
{
    const ComPtr<IZRNShowStWindowEx> service = offered<IZRNShowStWindowEx>();
    TfmStView *view = dynamic_cast<TShowStWindow *>(service.get())->Viewer();
    ASSERT_EQ(
        service->Show(2022, QStringLiteral("0101210000"), QStringLiteral("Лошади чистопородные племенные")),
        0);
    // Lets the layout and painting settle, so that the picture shows the finished window; the same
    // is done before each of the other pictures.
    QCoreApplication::processEvents();
    EXPECT_TRUE(SaveWidgetScreenshot(view, picture("rates-viewer-0101210000.png")));
    ASSERT_EQ(service->Show(2022, QStringLiteral("8703231981"), QStringLiteral("Автомобили легковые")), 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(SaveWidgetScreenshot(view, picture("rates-viewer-8703231981.png")));
    service->Close();

    const std::unique_ptr<TfmStView> foreign = viewer(QStringLiteral("8703231981"), QStringLiteral("156"));
    foreign->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(SaveWidgetScreenshot(foreign.get(), picture("rates-viewer-country-156.png")));

    // The picture is taken inside the modal list, since that window is gone once the click on the
    // note button returns. The fixed size makes room for the columns.
    runModal([](QDialog *d) {
        d->resize(1000, 360);
        QCoreApplication::processEvents();
        EXPECT_TRUE(SaveWidgetScreenshot(d, picture("rate-variants-9999100001.png")));
        return int(QDialog::Rejected);
    });
    const std::unique_ptr<TfmStView> notes = viewer(s_stCode);
    notes->NoteButton(1)->click();

    const ComPtr<TTNVEDReport> r = report(QStringLiteral("8703231981"));
    // Showing the document opens the preview. Its pointer is checked before use, as the picture
    // and the closing both go through it.
    ASSERT_EQ(reports->ShowDocument(r->AsDocument()), S_OK);
    ASSERT_TRUE(reports->Preview());
    reports->Preview()->resize(900, 1000);
    QCoreApplication::processEvents();
    EXPECT_TRUE(SaveWidgetScreenshot(reports->Preview(), picture("reference-sheet-preview.png")));
    reports->Preview()->close();
}

} // namespace
