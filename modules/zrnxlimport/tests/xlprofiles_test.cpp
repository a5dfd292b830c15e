// SPDX-License-Identifier: GPL-3.0-or-later
// The profile store over XLProf on both engines: the list of a type and
// workstation, the stored data of a profile, creation, deletion and the copy
// under a new name; the profile dialog's refresh on closing.
#include "modules/zrnxlimport/xlprofiles.h"

#include "data/client/cdsquery.h"
#include "data/intf/zrn_record.h"
#include "data/intf/zrn_stream.h"
#include "modules/zrnxlimport/tests/xlstore.h"
#include "platform/db/field.h"
#include "tests/support/dialoganswers.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

namespace {

// Runs the profile manager against a real XLProf table and reads the outcome back through the
// manager or the texts shown to the user. The three shared test bodies are free functions taking
// the fixture by reference, so one TEST_F on SQLite and one on PostgreSQL run the same checks; the
// last two tests use the default engine alone. SetUp builds the store and takes dm and manager
// from it. A changed profile is written when it is released, so tests close a scope or reset the
// pointer before looking at what was stored.
class XlProfileStore : public ::testing::Test
{
public:
    // The default argument matters: TEST_F needs a fixture that can be constructed without
    // arguments, and that one gets SQLite.
    explicit XlProfileStore(bool pg = false) : m_pg(pg) {}
    void SetUp() override
    {
        if (m_pg) {
            DECLDESK_REQUIRE_PG();
            // Must exist before the store, whose constructor takes the configuring function from
            // it.
            m_pgData = std::make_unique<TPgDataDatabase>("xlprof_");
        }
        // On SQLite the store gets an empty function, equal to its own default argument. It is
        // spelled out as std::function so that both branches of the conditional share a type.
        m_store = std::make_unique<TXlStore>(m_pgData ? m_pgData->Configure()
                                                      : std::function<void(IZRNConfig *)>());
        dm = m_store->dm.get();
        manager = m_store->manager;
    }
    void TearDown() override
    {
        // The manager's query function captures a raw pointer to the data module, so this
        // reference goes before the store destroys that module. The database goes last because the
        // store works on it.
        manager.reset();
        m_store.reset();
        m_pgData.reset();
    }
    // Writes a row directly, past the manager, so a test can set up a profile for another
    // workstation or with no stored data.
    void insert(const QString &type, const QString &name, const QVariant &placeNo)
    {
        std::unique_ptr<TcdsQuery> q = dm->Query(
            QStringLiteral("insert into \"XLProf\" (\"TYPE\", \"NAME\", \"PLACENO\") values (:t, :n, :p)"));
        q->ParamByName(QStringLiteral("t"))->SetAsString(type);
        q->ParamByName(QStringLiteral("n"))->SetAsString(name);
        q->ParamByName(QStringLiteral("p"))->SetAsString(placeNo.toString());
        // A null variant's toString() is an empty text, so without Clear() the row would get ''
        // instead of NULL as its workstation.
        if (placeNo.isNull())
            q->ParamByName(QStringLiteral("p"))->Clear();
        q->ExecSQL();
    }
    // Reads the raw bytes for an empty workstation; a row without data gives an empty array.
    QByteArray stored(const QString &type, const QString &name)
    {
        ComPtr<IStream> stream;
        manager->LoadData(type, name, QString(), stream.put());
        return ReadWholeStream(stream.get());
    }
    // Replaces whatever answers were left, while the count behind asked() keeps running across
    // calls.
    void answerNames(const QStringList &names) { m_store->answerNames(names); }
    int asked() const { return m_store->asked; }

    bool m_pg;
    std::unique_ptr<TPgDataDatabase> m_pgData;
    std::unique_ptr<TXlStore> m_store;
    // Borrowed from m_store, so it is not valid after TearDown.
    Tdmxlimport *dm = nullptr;
    ComPtr<TZRNXLSProfileManager> manager;
    TDialogAnswers m_dialogs;
};

class XlProfileStorePg : public XlProfileStore
{
public:
    XlProfileStorePg() : XlProfileStore(true) {}
};

void XlProfileListsByTypeAndWorkstation(XlProfileStore &t)
{
    // The table is still empty here, so the default name comes from the manager and not from a
    // row.
    EXPECT_EQ(t.manager->ProfileNames(QStringLiteral("TOVG"), QStringLiteral("01")),
              QStringList{QStringLiteral("По умолчанию")});
    // Now the default has a row as well, and the list must merge the two instead of showing the
    // name twice.
    t.insert(QStringLiteral("TOVG"), QStringLiteral("По умолчанию"), QVariant());
    t.insert(QStringLiteral("TOVG"), QStringLiteral("Общий"), QVariant());
    t.insert(QStringLiteral("TOVG"), QStringLiteral("Пустое место"), QString());
    t.insert(QStringLiteral("TOVG"), QStringLiteral("Мой"), QStringLiteral("01"));
    t.insert(QStringLiteral("TOVG"), QStringLiteral("Чужой"), QStringLiteral("02"));
    // Of the six rows, workstation 01 should see four: the default, the two without a workstation
    // and its own. The row of 02 and the row of type Risk stay out.
    t.insert(QStringLiteral("Risk"), QStringLiteral("Другой вид"), QVariant());
    const QStringList names = t.manager->ProfileNames(QStringLiteral("TOVG"), QStringLiteral("01"));
    EXPECT_EQ(names.count(QStringLiteral("По умолчанию")), 1) << names.join(u',').toStdString();
    EXPECT_EQ(names.first(), QStringLiteral("По умолчанию"));
    EXPECT_TRUE(names.contains(QStringLiteral("Общий")) && names.contains(QStringLiteral("Пустое место")) &&
                names.contains(QStringLiteral("Мой")));
    EXPECT_FALSE(names.contains(QStringLiteral("Чужой")) || names.contains(QStringLiteral("Другой вид")));
    ComPtr<IUnknown> list;
    ASSERT_EQ(t.manager->GetProfiles(QStringLiteral("TOVG"), QStringLiteral("01"), list.put()), S_OK);
    ComPtr<IZRNXLSBaseProfileList> profiles;
    ASSERT_TRUE(Supports(list.get(), profiles));
    // The interface list has to agree with the plain names, the default included.
    EXPECT_EQ(profiles->Count(), names.size());
}

void XlProfileKeepsItsMappingAndLayout(XlProfileStore &t)
{
    {
        // The object from Create is a temporary; the opened profile outlives it and stores itself
        // when this scope ends.
        ComPtr<IZRNXLSProfile> p;
        ASSERT_EQ(TZRNXLSBaseProfile::Create(t.manager.get(), QStringLiteral("TOVG"), QStringLiteral("Мой"),
                                             QString())
                      ->OpenProfile(p.put()),
                  S_OK);
        // No row for this name exists yet, and opening it still succeeds with an empty mapping.
        EXPECT_EQ(p->GetItemCount(), 0);
        p->AddItem(MakeCom<TZRNXLSConfigItem>(QStringLiteral("Код"), QStringLiteral("FLD:G33")).get());
    } // released: stored
    const QByteArray bytes = t.stored(QStringLiteral("TOVG"), QStringLiteral("Мой"));
    // Anything up to 20 bytes would open as empty, so a stored mapping has to be longer to be read
    // back.
    EXPECT_GT(bytes.size(), 20);
    ComPtr<IZRNXLSProfile> again;
    TZRNXLSBaseProfile::Create(t.manager.get(), QStringLiteral("TOVG"), QStringLiteral("Мой"), QString())
        ->OpenProfile(again.put());
    ComPtr<IZRNXLSConfigItem> item;
    // The lookup ignores case and outer spaces: " код " finds "Код". The value went in as
    // "FLD:G33" and comes back without the prefix.
    ASSERT_EQ(again->FindItem(QStringLiteral(" код "), item.put()), S_OK);
    EXPECT_EQ(item->GetValue(), QStringLiteral("G33"));
    // a blob of 20 bytes or less opens empty
    ComPtr<IStream> small = NewMemoryStream(QByteArray(20, 'x'));
    // Exactly 20 bytes, the largest size that still counts as empty. The bytes are no valid
    // profile, so trying to parse them would show.
    ASSERT_EQ(t.manager->SaveData(QStringLiteral("TOVG"), QStringLiteral("Мал"), QString(), small.get()),
              S_OK);
    ComPtr<IZRNXLSProfile> tiny;
    ASSERT_EQ(
        TZRNXLSBaseProfile::Create(t.manager.get(), QStringLiteral("TOVG"), QStringLiteral("Мал"), QString())
            ->OpenProfile(tiny.put()),
        S_OK);
    EXPECT_EQ(tiny->GetItemCount(), 0);
}

void XlProfileCreatesDeletesAndCopies(XlProfileStore &t)
{
    EXPECT_TRUE(t.manager->CreateProfile(QStringLiteral("TOVG"), QStringLiteral("Новый"), QString()));
    // The same type and name a second time is refused with false, not with an exception.
    EXPECT_FALSE(t.manager->CreateProfile(QStringLiteral("TOVG"), QStringLiteral("Новый"), QString()));
    EXPECT_TRUE(t.stored(QStringLiteral("TOVG"), QStringLiteral("Новый")).isEmpty());
    // the copy: a taken name asks again, a long one is refused, then the new name
    t.insert(QStringLiteral("TOVG"), QStringLiteral("Занят"), QVariant());
    ComPtr<IZRNXLSProfile> p;
    TZRNXLSBaseProfile::Create(t.manager.get(), QStringLiteral("TOVG"), QStringLiteral("Новый"), QString())
        ->OpenProfile(p.put());
    p->AddItem(MakeCom<TZRNXLSConfigItem>(QStringLiteral("Код"), QStringLiteral("G33")).get());
    // "Занят" has a row already, 251 characters is one over the limit of 250, and "Копия" is
    // accepted, which makes three questions.
    t.answerNames({QStringLiteral("Занят"), QString(251, u'я'), QStringLiteral("Копия")});
    ASSERT_EQ(t.manager->CopyProfile(p.get()), S_OK);
    EXPECT_EQ(t.asked(), 3);
    EXPECT_TRUE(
        t.m_dialogs.texts().contains(QStringLiteral("Длина наименования не может превышать 250 символов")));
    // Copying renames the open object itself, so whatever is added from here on belongs to the
    // copy.
    EXPECT_EQ(p->GetName(), QStringLiteral("Копия"));
    p->AddItem(MakeCom<TZRNXLSConfigItem>(QStringLiteral("Вес"), QStringLiteral("G38")).get());
    // The release writes under the new name: "Код" from before the copy and "Вес" from after it
    // give the two items counted below.
    p.reset();
    EXPECT_TRUE(t.stored(QStringLiteral("TOVG"), QStringLiteral("Новый")).isEmpty())
        << "the old row as it was";
    ComPtr<IZRNXLSProfile> copy;
    TZRNXLSBaseProfile::Create(t.manager.get(), QStringLiteral("TOVG"), QStringLiteral("Копия"), QString())
        ->OpenProfile(copy.put());
    EXPECT_EQ(copy->GetItemCount(), 2);
    // With no answers left the first question is cancelled, and the copy ends in E_FAIL.
    t.answerNames({});
    EXPECT_EQ(t.manager->CopyProfile(copy.get()), E_FAIL);
    EXPECT_EQ(t.manager->DeleteProfile(QStringLiteral("TOVG"), QStringLiteral("Новый"), QString()), S_OK);
    // The row went with the first call, and deleting nothing is reported as a failure.
    EXPECT_EQ(t.manager->DeleteProfile(QStringLiteral("TOVG"), QStringLiteral("Новый"), QString()), E_FAIL);
}

TEST_F(XlProfileStore, ListsAProfileOnceByTypeAndWorkstation)
{
    XlProfileListsByTypeAndWorkstation(*this);
}
TEST_F(XlProfileStorePg, ListsAProfileOnceByTypeAndWorkstation)
{
    XlProfileListsByTypeAndWorkstation(*this);
}
TEST_F(XlProfileStore, KeepsItsMappingAndOpensATinyBlobEmpty)
{
    XlProfileKeepsItsMappingAndLayout(*this);
}
TEST_F(XlProfileStorePg, KeepsItsMappingAndOpensATinyBlobEmpty)
{
    XlProfileKeepsItsMappingAndLayout(*this);
}
TEST_F(XlProfileStore, CreatesDeletesAndCopiesUnderANewName)
{
    XlProfileCreatesDeletesAndCopies(*this);
}
TEST_F(XlProfileStorePg, CreatesDeletesAndCopiesUnderANewName)
{
    XlProfileCreatesDeletesAndCopies(*this);
}

// SelectProfile blocks in a modal dialog, so the clicks are queued beforehand and run inside the
// dialog's own event loop.
TEST_F(XlProfileStore, TheDialogCreatesAnExistingNameAgainNeverAndRowsForListedProfilesOnClose)
{
    answerNames({QStringLiteral("Новый"), QStringLiteral("Новый")});
    QString chosen = QStringLiteral("Нет такого");
    int step = 0;
    // the dialog: "Создать" twice (the second time the name exists), then cancel
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<TfmXLprofiles *>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->SelectedName(), QStringLiteral("По умолчанию"))
            << "an unknown name selects the first";
        dialog->CreateClick();
        EXPECT_EQ(dialog->SelectedName(), QStringLiteral("Новый"));
        // Drops the unused second answer and leaves one taken name; should the dialog ask again
        // after refusing it, that question is cancelled.
        answerNames({QStringLiteral("Новый")});
        dialog->CreateClick();
        step = 1;
        dialog->reject();
    });
    EXPECT_EQ(manager->SelectProfile(QStringLiteral("TOVG"), QString(), &chosen), E_FAIL);
    // An ASSERT inside the lambda leaves only the lambda, so step shows that the clicks ran
    // through to the end.
    EXPECT_EQ(step, 1);
    // A cancelled dialog must leave the caller's name untouched.
    EXPECT_EQ(chosen, QStringLiteral("Нет такого"));
    EXPECT_TRUE(m_dialogs.texts().contains(QStringLiteral("Профиль Новый уже существует.")));
    // Nothing above inserts this profile; closing the dialog, even by cancelling, has to leave it
    // existing.
    EXPECT_TRUE(manager->ProfileExists(QStringLiteral("TOVG"), QStringLiteral("По умолчанию")));
}

} // namespace

namespace {

// A profile the store refuses when it is released is said to the user (and
// logged), not lost in silence.
TEST_F(XlProfileStore, AProfileThatCannotBeStoredWhenReleasedIsReported)
{
    // The trigger uses SQLite's raise(), so this test has no PostgreSQL twin. It makes every
    // insert into XLProf fail with a text that can be recognised later.
    dm->Query(QStringLiteral("create trigger xlprof_refuse before insert on \"XLProf\" begin "
                             "select raise(abort, 'нет места'); end"))
        ->ExecSQL();
    {
        ComPtr<IZRNXLSProfile> p;
        ASSERT_EQ(TZRNXLSBaseProfile::Create(manager.get(), QStringLiteral("TOVG"), QStringLiteral("Мой"),
                                             QString())
                      ->OpenProfile(p.put()),
                  S_OK);
        p->AddItem(MakeCom<TZRNXLSConfigItem>(QStringLiteral("Код"), QStringLiteral("G33")).get());
    }
    // The release has no result to return, so the message is where the failure shows: it must
    // carry both the profile's name and the database's own text.
    const QString said = m_dialogs.texts().join(u'\n');
    EXPECT_TRUE(said.contains(QStringLiteral("Профиль загрузки \"Мой\" не сохранён"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("нет места"))) << said.toStdString();
}

} // namespace
