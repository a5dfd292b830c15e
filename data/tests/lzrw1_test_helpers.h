// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/codecs/lzrw1.h"

#include <QtCore/QBuffer>

#include <gtest/gtest.h>

// The compression component in stream mode over byte arrays, for the tests.
namespace Lzrw1Test {

inline Tlzrw1 StreamComponent(QIODevice *in, QIODevice *out, TCompressMode mode = TCompressMode::Good)
{
    Tlzrw1 z;
    z.SetUseStream(true);
    z.SetInputStream(in);
    z.SetOutputStream(out);
    z.SetCompressMode(mode);
    return z;
}

// Runs one operation; checks that it answers the number of bytes it wrote.
// The component's errors pass on.
inline QByteArray Run(const QByteArray &input, TCompressMode mode, bool compress)
{
    QByteArray in = input, out;
    QBuffer inDev(&in), outDev(&out);
    inDev.open(QIODevice::ReadOnly);
    outDev.open(QIODevice::WriteOnly);
    Tlzrw1 z = StreamComponent(&inDev, &outDev, mode);
    const qint64 written = compress ? z.Compress() : z.Decompress();
    EXPECT_EQ(written, out.size());
    return out;
}

inline QByteArray Compress(const QByteArray &data, TCompressMode mode)
{
    return Run(data, mode, true);
}
inline QByteArray Decompress(const QByteArray &container)
{
    return Run(container, TCompressMode::Good, false);
}

} // namespace Lzrw1Test
