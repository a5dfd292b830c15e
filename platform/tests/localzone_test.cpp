// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/clock/localzone.h"

#include <QtCore/QDateTime>
#include <QtCore/QFileInfo>
#include <QtCore/QTimeZone>

#include <ctime>

#include <gtest/gtest.h>

namespace {

// TZ as it was, back after the test.
class LocalZone : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // qgetenv gives an empty array both for an unset TZ and for an empty one, so this flag
        // tells TearDown which of the two to bring back.
        m_had = qEnvironmentVariableIsSet("TZ");
        m_was = qgetenv("TZ");
    }
    void TearDown() override
    {
        if (m_had)
            qputenv("TZ", m_was);
        else
            qunsetenv("TZ");
        // Changing the variable is not enough: tzset makes the C library take its zone from TZ
        // again.
        tzset();
    }

private:
    bool m_had = false;
    QByteArray m_was;
};

// A winter and a summer moment of local time, as seconds since the epoch.
QList<qint64> LocalMoments()
{
    // Winter and summer offsets can differ, so a zone that is wrong in only one of them still
    // shows.
    return {QDateTime(QDate(2025, 1, 15), QTime(12, 0)).toSecsSinceEpoch(),
            QDateTime(QDate(2025, 7, 15), QTime(12, 0)).toSecsSinceEpoch()};
}

TEST_F(LocalZone, TheSystemsZoneIsNamedOnceAndLocalTimesStayTheSame)
{
    if (!QFileInfo::exists(QStringLiteral("/etc/localtime")))
        GTEST_SKIP() << "no /etc/localtime on this machine";
    qunsetenv("TZ");
    tzset();
    // Taken while TZ is unset, to compare with the same moments once PrepareLocalTimeZone has set
    // it.
    const QList<qint64> before = LocalMoments();
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    ASSERT_TRUE(PrepareLocalTimeZone());
    EXPECT_EQ(qgetenv("TZ"), QByteArray(":/etc/localtime"));
    EXPECT_EQ(LocalMoments(), before);
    EXPECT_EQ(QTimeZone::systemTimeZoneId(), zone);
}

TEST_F(LocalZone, AZoneTheUserSetStays)
{
    qputenv("TZ", "Europe/Moscow");
    tzset();
    EXPECT_FALSE(PrepareLocalTimeZone());
    EXPECT_EQ(qgetenv("TZ"), QByteArray("Europe/Moscow"));
}

} // namespace
