// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "data/data_global.h"
#include "data/intf/zrn_streamintf.h"
#include "platform/com/comptr.h"

#include <QtCore/QByteArray>

// A stream over bytes held in memory; the stream owns them.
DATA_EXPORT ComPtr<IStream> NewMemoryStream(const QByteArray &bytes = QByteArray());
// Everything from the stream's start to its end (the position is kept).
DATA_EXPORT QByteArray ReadWholeStream(IStream *stream);
