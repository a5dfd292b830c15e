// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/framework_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

// The hand-over of two texts, a result and an error, from a process that
// answers a synchronous request to the process that asked: a named shared
// block of 32776 bytes and a named event of the same name. Blocks and events
// are made for the current user only (mode 0600, the user id in the system
// name), and a block or event of another user is neither read nor signalled.
//
// Block layout: bytes 0-3 unused; the error text at 4 (16388 bytes) and the
// result text at 16392 (16384 bytes), each UTF-16LE, at most 8192 characters
// and zero-filled after the text (a result of 8192 characters has no zero).
inline constexpr int kSyncBlockSize = 32776;
inline constexpr int kSyncErrorOffset = 4;
inline constexpr int kSyncResultOffset = 16392;
inline constexpr int kSyncTextChars = 8192;

// "ZRN_SYNC_EVENT_%d_%d".
FRAMEWORK_EXPORT QString FormatSyncEventName(int a, int b);

// The block with both texts, each cut to 8192 characters.
FRAMEWORK_EXPORT QByteArray MakeSyncBlock(const QString &result, const QString &error);
// The two texts of a block, each up to its first zero or 8192 characters.
FRAMEWORK_EXPORT void ParseSyncBlock(const QByteArray &block, QString &result, QString &error);

// Creates or opens the named block and copies `block` (kSyncBlockSize bytes)
// into it; false, with nothing copied, when it cannot. The block stays
// available after the call until this process ends or the requester removes it.
FRAMEWORK_EXPORT bool WriteSyncBlock(const QString &name, const QByteArray &block);
// Copies the existing named block out; false when it does not exist, belongs
// to another user or cannot be mapped.
FRAMEWORK_EXPORT bool ReadSyncBlock(const QString &name, QByteArray &block);

// Writes the block and sets the event of that name when it exists (a missing
// event is not an error; a failed write still signals, and the reader then
// finds no block).
FRAMEWORK_EXPORT void SendTextsToProcess(const QString &name, const QString &result, const QString &error);
FRAMEWORK_EXPORT void SendTextsToWindowProcess(int a, int b, const QString &result, const QString &error);

// The requester's side: a manual-reset event made before the request is sent
// (a stale one of the same name is replaced). Destroying it removes the event
// and the block of its name. Main thread.
class FRAMEWORK_EXPORT TSyncEvent
{
public:
    explicit TSyncEvent(const QString &name);
    ~TSyncEvent();
    TSyncEvent(const TSyncEvent &) = delete;
    TSyncEvent &operator=(const TSyncEvent &) = delete;

    bool IsValid() const { return m_handle != nullptr; }
    QString Name() const { return m_name; }
    // Waits until the event is set, dispatching events when `dispatch`;
    // true when set (it stays set), false after `timeoutMs`.
    bool Wait(int timeoutMs, bool dispatch = true);

private:
    QString m_name;
    void *m_handle = nullptr; // sem_t*
};
