// SPDX-License-Identifier: GPL-3.0-or-later
// The handlers of requests taken over: the body handed to the runtime in
// reads, and the event that tells the page an answer is kept.
#include "browser/cefxhr.h"

#include <gtest/gtest.h>

namespace {

// A body of `size` bytes read in pieces of at most `asked` bytes; `name` becomes the last part of
// the test's name.
struct TReadCase
{
    const char *name;
    int size;
    int asked;
};

class TXmlHttpHandlerReads : public ::testing::TestWithParam<TReadCase>
{
};

// Reads until the handler says no more data follows.
template <typename Handler> QByteArray ReadAll(Handler &handler, int asked, int *reads)
{
    QByteArray all;
    QByteArray chunk(asked, '\0');
    qint64 count = 0;
    *reads = 0;
    // Read answers true while it has delivered something, and false with a count of 0 at the end.
    // The end is therefore a call of its own and is not counted in `reads`.
    while (handler.Read(chunk.data(), asked, &count)) {
        EXPECT_GT(count, 0);
        EXPECT_LE(count, asked);
        all.append(chunk.constData(), count);
        ++*reads;
    }
    EXPECT_EQ(count, 0);
    return all;
}

TEST_P(TXmlHttpHandlerReads, HandTheWholeBodyInOrder)
{
    QByteArray body;
    for (int i = 0; i < GetParam().size; ++i)
        body.append(char('a' + i % 26));
    // Division rounded up: 70001 bytes in pieces of 4096 give 18 reads, the last one with 369
    // bytes; 32 by 16 gives exactly 2, and an empty body gives 0.
    const int expectedReads = (GetParam().size + GetParam().asked - 1) / GetParam().asked;

    TXmlHttpRequest request;
    TXmlHttpHandler xhr(nullptr, nullptr, nullptr, request, QStringLiteral("XhrIntrcept"), nullptr);
    // The body goes in as two halves, so the reads have to run across the seam between them
    // without a gap; for sizes 0 the halves are empty.
    xhr.AppendData(body.left(body.size() / 2));
    xhr.AppendData(body.mid(body.size() / 2));
    EXPECT_EQ(xhr.ResponseLength(), body.size());
    int reads = 0;
    EXPECT_EQ(ReadAll(xhr, GetParam().asked, &reads), body);
    EXPECT_EQ(reads, expectedReads);

    TZRNCEFResourceHandler held("application/json", &body, QStringLiteral("https://r/bvsget"),
                                QStringLiteral("bvsdata"), nullptr);
    // The status is 0 until Open sets it to 200, so an answer looked at too early is not taken for
    // a success.
    EXPECT_EQ(held.Status, 0);
    ASSERT_TRUE(held.Open(nullptr));
    EXPECT_EQ(held.Status, 200);
    EXPECT_EQ(held.StatusText, QStringLiteral("OK"));
    EXPECT_EQ(held.ResponseLength(), body.size());
    EXPECT_EQ(ReadAll(held, GetParam().asked, &reads), body);
    EXPECT_EQ(reads, expectedReads);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TXmlHttpHandlerReads,
                         ::testing::Values(TReadCase{"Empty", 0, 16}, TReadCase{"OneRead", 10, 16},
                                           TReadCase{"Exact", 32, 16}, TReadCase{"Many", 70001, 4096}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(TZRNCEFResourceHandler, WithoutBytesAnswersAnEmptyBody)
{
    TZRNCEFResourceHandler held("application/json", nullptr, QString(), QStringLiteral("bvsdata"), nullptr);
    held.Open(nullptr);
    char c = 0;
    // Starts at a value other than 0, so that the 0 below must have been written by Read.
    qint64 count = 7;
    EXPECT_EQ(held.ResponseLength(), 0);
    EXPECT_FALSE(held.Read(&c, 1, &count));
    EXPECT_EQ(count, 0);
}

TEST(FetchEventScript, RaisesTheEventWithTheAddressAsLiterals)
{
    // Name and address are both put into the script as quoted literals. A quote inside the address
    // gets a backslash and so cannot end the literal.
    EXPECT_EQ(FetchEventScript(QStringLiteral("bvs_data_fetch"),
                               QStringLiteral("https://r/rds/declaration/bvsget")),
              QStringLiteral("document.dispatchEvent(new CustomEvent(\"bvs_data_fetch\", { detail: { url : "
                             "\"https://r/rds/declaration/bvsget\" } }) )"));
    // an address of the page's making stays a text
    EXPECT_EQ(FetchEventScript(QStringLiteral("e"), QStringLiteral("x\"});alert(1);//")),
              QStringLiteral("document.dispatchEvent(new CustomEvent(\"e\", { detail: { url : "
                             "\"x\\\"});alert(1);//\" } }) )"));
}

} // namespace
