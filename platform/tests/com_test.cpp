// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/com/comptr.h"
#include "platform/error/zrnerror.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <QtCore/QSet>

// Interfaces live at global scope, as every interface of the program does.
COM_INTERFACE(ITestBase, IUnknown, "{11111111-2222-3333-4444-555555555555}");
struct ITestBase : IUnknown
{
    virtual int Value() = 0;
};
// ITestBase is named as the parent here, so an object that lists only ITestDerived can answer for
// ITestBase too.
COM_INTERFACE(ITestDerived, ITestBase, "{11111111-2222-3333-4444-666666666666}");
struct ITestDerived : ITestBase
{
    virtual int Twice() = 0;
};
COM_INTERFACE(ITestOther, IUnknown, "{AAAAAAAA-2222-3333-4444-555555555555}");
struct ITestOther : IUnknown
{
    virtual int Other() = 0;
};

namespace {

// Counts destructor runs across tests, so a test that checks it sets it to zero first.
int s_destroyed = 0;

// The two listed interfaces each bring their own IUnknown base. The methods return different
// numbers so that a call through a wrongly adjusted pointer would show.
class TTestObject : public TInterfacedObject<ITestDerived, ITestOther>
{
public:
    ~TTestObject() override { ++s_destroyed; }
    int Value() override { return 21; }
    int Twice() override { return 42; }
    int Other() override { return 7; }
};

TEST(GUIDText, ParsesAndFormatsBothCases)
{
    // constexpr lets the field checks below run at compile time. The last two groups of the text
    // fill Data4 byte by byte, from A2 to CA.
    constexpr GUID g = MakeGUID("{90F3F42C-0F88-478D-A234-101D4F85F9CA}");
    static_assert(g.Data1 == 0x90F3F42C && g.Data2 == 0x0F88 && g.Data3 == 0x478D);
    static_assert(g.Data4[0] == 0xA2 && g.Data4[7] == 0xCA);
    EXPECT_EQ(GUIDToString(g), QStringLiteral("{90F3F42C-0F88-478D-A234-101D4F85F9CA}"));
    EXPECT_EQ(GUIDFromString(u"{90f3f42c-0f88-478d-a234-101d4f85f9ca}"), g);
}

TEST(GUIDText, RejectsMalformedTexts)
{
    // The entry with the misplaced dash still has the full 38 characters, so a length check alone
    // would accept it. The Cyrillic С looks like the Latin letter but is no hex digit.
    const char16_t *bad[] = {
        u"",
        u"90F3F42C-0F88-478D-A234-101D4F85F9CA",    // no braces
        u"{90F3F42C-0F88-478D-A234-101D4F85F9C}",   // short
        u"{90F3F42C-0F88-478D-A234-101D4F85F9CAA}", // long
        u"{90F3F42C0F88-478D-A234-101D4F85F9CA-}",  // dash misplaced
        u"{90F3F42G-0F88-478D-A234-101D4F85F9CA}",  // not hex
        u"{90F3F42С-0F88-478D-A234-101D4F85F9CA}",  // Cyrillic С
        u"{90F3F42C-0F88-478D-A234-101D4F85F9CA",   // no closing brace
    };
    for (const char16_t *text : bad)
        EXPECT_FALSE(GUIDFromString(QStringView(text)).has_value()) << QString::fromUtf16(text).toStdString();
}

TEST(GUIDText, CreatedIdentifiersAreDistinctAndHashable)
{
    // Shared by both loops, so the second also detects repeats of the first: 1000 + 5000 must give
    // 6000 entries.
    QSet<GUID> seen;
    for (int i = 0; i < 1000; ++i) {
        const GUID g = CreateGUID();
        EXPECT_EQ(GUIDFromString(GUIDToString(g)), g);
        seen.insert(g);
    }
    EXPECT_EQ(seen.size(), 1000);
    EXPECT_TRUE(GUID_NULL.isNull());
    // over several blocks of the random pool: distinct, version 4, RFC 4122 variant
    for (int i = 0; i < 5000; ++i) {
        const GUID g = CreateGUID();
        // The version is the top four bits of Data3, as in 0x478D >> 12 = 4. The variant is the
        // top two bits of Data4[0], which must be binary 10: 0xA2 & 0xC0 = 0x80.
        EXPECT_EQ(g.Data3 >> 12, 4);
        EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
        seen.insert(g);
    }
    EXPECT_EQ(seen.size(), 6000);
}

// A forked child does not repeat the identifiers its parent goes on to make.
TEST(GUIDText, AForkedChildMakesIdentifiersOfItsOwn)
{
    CreateGUID(); // the parent's pool holds unused bytes
    // The processes share no memory after the fork, so the child's identifier comes back through a
    // pipe.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child leaves through _exit, which skips the exit handlers and the flushing of
        // buffers copied from the parent.
        const GUID g = CreateGUID();
        const ssize_t n = ::write(fds[1], &g, sizeof g);
        ::_exit(n == sizeof g ? 0 : 1);
    }
    ::close(fds[1]);
    GUID fromChild{};
    // The parent has closed its write end by now, so if the child died without writing, read would
    // return 0 instead of blocking.
    ASSERT_EQ(::read(fds[0], &fromChild, sizeof fromChild), ssize_t(sizeof fromChild));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Had both processes gone on from the same copied pool, this next identifier would equal the
    // child's.
    EXPECT_NE(CreateGUID(), fromChild);
}

TEST(ComObject, CountsReferencesAndDeletesAtZero)
{
    s_destroyed = 0;
    {
        ComPtr<TTestObject> obj = MakeCom<TTestObject>();
        EXPECT_EQ(obj->RefCount(), 1u);
        // As() adds a reference, taking the count from 1 to 2. The move below hands that reference
        // over without counting, so it stays 2 and the source becomes null.
        ComPtr<ITestBase> base = obj.As<ITestBase>();
        ASSERT_TRUE(base);
        EXPECT_EQ(base->Value(), 21);
        EXPECT_EQ(obj->RefCount(), 2u);
        ComPtr<ITestBase> moved = std::move(base);
        EXPECT_FALSE(base);
        EXPECT_EQ(obj->RefCount(), 2u);
    }
    EXPECT_EQ(s_destroyed, 1);
}

TEST(ComObject, AnswersListedInterfacesTheirParentsAndIUnknownOnly)
{
    ComPtr<TTestObject> obj = MakeCom<TTestObject>();
    ComPtr<ITestDerived> derived;
    ComPtr<ITestOther> other;
    ComPtr<IClassFactory> factory;
    // Goes from one listed interface to its sibling, which no static cast between the two types
    // could do; the lookup has to pass through the object.
    EXPECT_TRUE(Supports(obj.As<ITestOther>(), derived));
    EXPECT_EQ(derived->Twice(), 42);
    EXPECT_TRUE(Supports(obj.As<ITestBase>(), other));
    EXPECT_EQ(other->Other(), 7);
    EXPECT_FALSE(Supports(obj.As<ITestBase>(), factory));
    EXPECT_FALSE(factory);

    // IUnknown from every interface is the same object identity.
    ComPtr<IUnknown> u1 = derived.As<IUnknown>();
    ComPtr<IUnknown> u2 = other.As<IUnknown>();
    // With an IUnknown base under each listed interface, plain upcasts could give two addresses.
    // COM identity requires QueryInterface to return one and the same pointer.
    EXPECT_EQ(u1.get(), u2.get());

    // Starts as a non-null junk value, so the check shows that a failed query clears the output.
    void *p = reinterpret_cast<void *>(1);
    EXPECT_EQ(u1->QueryInterface(IID_IClassFactory, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(u1->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_FALSE(Supports(nullptr, IID_IUnknown));
}

TEST(ComErrors, OleCheckRaisesFailuresAndGuardTurnsThemBack)
{
    // S_FALSE is a success code, not negative, so it passes through unchanged.
    EXPECT_EQ(OleCheck(S_FALSE), S_FALSE);
    try {
        OleCheck(E_NOINTERFACE);
        FAIL() << "no exception";
    } catch (const EOleError &e) {
        EXPECT_EQ(e.code(), E_NOINTERFACE);
        EXPECT_EQ(e.message(), QStringLiteral("Ошибка 0x80004002"));
    }
    QString seen;
    // A plain EZRNError carries no HRESULT, so it becomes E_FAIL and its text goes to the
    // callback. The EOleError below keeps its own code, even when raised with a text.
    const HRESULT hr = ComGuard([]() -> HRESULT { throw EZRNError(QStringLiteral("Нет связи")); },
                                [&](const QString &text) { seen = text; });
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(seen, QStringLiteral("Нет связи"));
    EXPECT_EQ(ComGuard([]() -> HRESULT {
                  OleCheck(E_INVALIDARG, QStringLiteral("x"));
                  return S_OK;
              }),
              E_INVALIDARG);
}

} // namespace
