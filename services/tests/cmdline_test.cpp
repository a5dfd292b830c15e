// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/app/cmdline.h"

#include "framework/jobs/zrn_log.h"
#include "tests/support/testworkplace.h"

#include <QtCore/QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>

#include <optional>

namespace {

// Checks how raw program parameters become a list of name=value switches, and how the process-wide
// lookups answer from them. The table-driven cases call ParseCommandLine on a local list, which
// switchItems turns into comparable text. The other tests put their parameters in force through
// useParams and then ask HasSwitch, HasParam, CommandLineSwitches or the log level. That state is
// shared by the whole process, so the fixture takes a copy before each test and puts it back
// afterwards.
QStringList switchItems(const TSwitchList &list)
{
    QStringList items;
    for (int i = 0; i < list.Count(); ++i)
        items.append(list.Name(i) + QLatin1Char('=') + list.ValueFromIndex(i));
    return items;
}

struct ParseCase
{
    const char *what;
    QStringList params;
    // An empty list means that no switch may be left at all; a switch without a value is expected
    // as "_".
    QStringList expected; // name=value in list order
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as ParseCase.
void PrintTo(const ParseCase &c, std::ostream *os)
{
    *os << c.what;
}

class ParseCommandLineCases : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(ParseCommandLineCases, FillsTheSwitchList)
{
    TSwitchList list;
    // Planted so that each case also proves that parsing empties the list first; otherwise
    // "-stale=_" would turn up in the joined text.
    list.SetValue(QStringLiteral("-stale"), QStringLiteral("_"));
    ParseCommandLine(GetParam().params, list);
    EXPECT_EQ(switchItems(list).join(u' ').toStdString(), GetParam().expected.join(u' ').toStdString())
        << GetParam().what;
}

// A word taken as a value is still examined as a parameter itself: in "--a --b" the first switch
// gets "--b" as its value, then "--b" comes last and becomes a flag with "_".
INSTANTIATE_TEST_SUITE_P(
    CommandLine, ParseCommandLineCases,
    ::testing::Values(
        ParseCase{"single-dash flag", {"-exec"}, {"-exec=_"}},
        ParseCase{"single dash never takes a value", {"-exec", "word"}, {"-exec=_"}},
        ParseCase{"double dash takes the next word", {"--key", "Word"}, {"--key=Word"}},
        ParseCase{"two double dashes in a row", {"--a", "--b"}, {"--a=--b", "--b=_"}},
        ParseCase{"double dash takes a dash switch as value", {"--a", "-b"}, {"--a=-b", "-b=_"}},
        ParseCase{"double dash last is a flag", {"x", "--last"}, {"--last=_"}},
        ParseCase{"empty value leaves the switch out", {"--empty", ""}, {}},
        ParseCase{"empty value removes an earlier one", {"--k", "1", "--k", ""}, {}},
        ParseCase{"names are lower-cased, values kept", {"--MiXed", "VaLue"}, {"--mixed=VaLue"}},
        ParseCase{"case variants are one switch", {"-F", "-f"}, {"-f=_"}},
        ParseCase{
            "last occurrence wins, first position kept", {"--x", "1", "-y", "--x", "2"}, {"--x=2", "-y=_"}},
        ParseCase{"plain words and slashes are skipped", {"plain", "/v", "BVS"}, {}},
        ParseCase{"nothing", {}, {}}));

// Restores the process-wide parameters (and the log level read from them).
class CommandLineParams : public ::testing::Test
{
protected:
    // The order matters: setting the parameters reads the log level again, so the workplace with
    // the test's ZRN_VERBOSE has to be gone by then.
    ~CommandLineParams() override
    {
        m_workplace.reset();
        SetProgramParams(m_saved);
    }

    // By default the variable is set to empty text; std::nullopt leaves it alone. It has to be set
    // before the parameters, which is when the level is read.
    void useParams(const QStringList &params, std::optional<QByteArray> verbose = QByteArray())
    {
        if (verbose)
            m_workplace->setEnv("ZRN_VERBOSE", *verbose);
        SetProgramParams(params);
    }

    // Optional only so that the destructor can end it before the parameters are restored.
    std::optional<TTestWorkplace> m_workplace{std::in_place};
    QStringList m_saved = ProgramParams();
};

TEST_F(CommandLineParams, HasSwitchFindsEitherDashFormInAnyCase)
{
    useParams({"-REG_TI", "--F", "x", "--sbori"});
    EXPECT_TRUE(HasSwitch(QStringLiteral("reg_ti")));
    EXPECT_TRUE(HasSwitch(QStringLiteral("REG_TI")));
    EXPECT_TRUE(HasSwitch(QStringLiteral("f")));
    EXPECT_TRUE(HasSwitch(QStringLiteral("Sbori")));
    EXPECT_FALSE(HasSwitch(QStringLiteral("x"))); // a value, not a switch
    EXPECT_FALSE(HasSwitch(QStringLiteral("exec")));
    // The list is asked with the dashes, while HasSwitch takes the bare name.
    EXPECT_EQ(CommandLineSwitches().Value(QStringLiteral("--f")), QStringLiteral("x"));
}

TEST_F(CommandLineParams, ExecValueIsReadByName)
{
    useParams({"-exec"});
    EXPECT_EQ(CommandLineSwitches().Value(QStringLiteral("-exec")), QStringLiteral("_"));
    EXPECT_EQ(CommandLineSwitches().Value(QStringLiteral("-EXEC")), QStringLiteral("_"));
}

TEST_F(CommandLineParams, HasParamMatchesExactly)
{
    useParams({"--nocef", "-m"});
    EXPECT_TRUE(HasParam(QStringLiteral("--nocef")));
    EXPECT_TRUE(HasParam(QStringLiteral("-m")));
    // Unlike HasSwitch, the raw text is compared, so case and dashes both count.
    EXPECT_FALSE(HasParam(QStringLiteral("--NOCEF")));
    EXPECT_FALSE(HasParam(QStringLiteral("--nocefx")));
    EXPECT_FALSE(HasParam(QStringLiteral("nocef")));
}

TEST_F(CommandLineParams, ProgramParamsAreTheRawArgumentsWithoutTheProgramPath)
{
    const QStringList atLoad = m_saved; // as read when the library was loaded
    EXPECT_FALSE(atLoad.contains(QCoreApplication::arguments().constFirst()));
    // options that the test framework took out of argv are still there
    if (::testing::GTEST_FLAG(filter) != "*") {
        EXPECT_TRUE(std::any_of(atLoad.begin(), atLoad.end(), [](const QString &p) {
            return p.startsWith(QStringLiteral("--gtest_filter="));
        }));
    }
}

struct VerboseCase
{
    QStringList params;
    const char *zrnVerbose;
    int level;
};

void PrintTo(const VerboseCase &c, std::ostream *os)
{
    *os << c.params.join(u' ').toStdString() << " ZRN_VERBOSE=" << c.zrnVerbose;
}

// WithParamInterface adds only the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class CommandLineVerbose : public CommandLineParams, public ::testing::WithParamInterface<VerboseCase>
{
};

TEST_P(CommandLineVerbose, SetsTheHostLogLevel)
{
    useParams(GetParam().params, QByteArray(GetParam().zrnVerbose));
    EXPECT_EQ(LogLevel(), GetParam().level);
    EXPECT_EQ(IsVerboseLogging(), GetParam().level == 2);
}

// "/v" gives 2 whatever the variable holds. Without it the whole text must be a number, spaces
// around it aside: " 2 " gives 2, "2x" gives 0.
INSTANTIATE_TEST_SUITE_P(CommandLine, CommandLineVerbose,
                         ::testing::Values(VerboseCase{{"/v"}, "", 2}, VerboseCase{{"/v"}, "5", 2},
                                           VerboseCase{{"/V"}, "", 0}, // exact parameter only
                                           VerboseCase{{}, "", 0}, VerboseCase{{}, "1", 1},
                                           VerboseCase{{}, " 2 ", 2}, VerboseCase{{}, "abc", 0},
                                           VerboseCase{{}, "2x", 0}));

} // namespace
