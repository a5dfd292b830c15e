// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Expecting an error of the program with its exact text: the kind and the
// words the user is shown are what the tests hold to.

#include <QtCore/QString>

#include <gtest/gtest.h>

#include <exception>

// Whether `statement` raises an E (or a kind of it) whose message() is `text`.
template <typename E, typename Statement>
::testing::AssertionResult ThrowsWithText(Statement &&statement, const QString &text)
{
    try {
        statement();
    } catch (const E &e) {
        if (e.message() == text)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the text was \"" << e.message().toStdString() << "\", not \"" << text.toStdString() << '"';
    } catch (const std::exception &e) {
        return ::testing::AssertionFailure() << "another exception: " << e.what();
    }
    return ::testing::AssertionFailure() << "no exception";
}

// EXPECT_THROW_TEXT(table.Open(), EOleError, QStringLiteral("Provider not exported: prv_X"));
#define EXPECT_THROW_TEXT(statement, ExceptionType, text)                                                    \
    EXPECT_TRUE(ThrowsWithText<ExceptionType>([&] { statement; }, text))
