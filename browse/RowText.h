#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <vector>

// One text of a list entry: bytes followed by one zero byte, with their
// length; null when absent, which an empty text is not. A large store has
// millions of rows with a few short texts each, so a text takes one pointer
// in its row, and the scan keeps the bytes of a folder's rows together in
// the folder record's RowTextStore instead of in an allocation of their
// own. A text made from bytes (or copied) keeps them itself. Either way
// the bytes never change.
class RowText {
public:
    RowText() noexcept = default;
    RowText(QByteArrayView bytes);
    RowText(const QByteArray &bytes);
    RowText(const char *text) : RowText(QByteArrayView(text)) {}
    RowText(const RowText &other) : RowText(other.view()) {}
    RowText(RowText &&other) noexcept : m_block(std::exchange(other.m_block, 0)) {}
    RowText &operator=(const RowText &other);
    RowText &operator=(RowText &&other) noexcept;
    ~RowText();

    bool isNull() const { return m_block == 0; }
    bool isEmpty() const { return size() == 0; }
    qsizetype size() const;
    // The bytes, a zero byte after them; null for a null text.
    const char *constData() const { return isNull() ? nullptr : block() + kHeader; }
    QByteArrayView view() const { return QByteArrayView(constData(), size()); }
    // A copy of the bytes; null for a null text.
    operator QByteArray() const { return isNull() ? QByteArray() : QByteArray(constData(), size()); }
    // The bytes without a copy, for a reader done with them before the text
    // goes; null for a null text.
    QByteArray borrowed() const { return isNull() ? QByteArray() : QByteArray::fromRawData(constData(), size()); }

    friend bool operator==(const RowText &a, const RowText &b) { return a.isNull() == b.isNull() && a.view() == b.view(); }
    friend bool operator==(const RowText &a, const QByteArray &b) { return a.isNull() == b.isNull() && a.view() == QByteArrayView(b); }

private:
    friend class RowTextStore;
    // A block: the length (quint32), the bytes, a zero byte.
    static constexpr qsizetype kHeader = sizeof(quint32);
    static qsizetype BlockSize(qsizetype length) { return kHeader + length + 1; }
    static void Fill(char *block, QByteArrayView bytes);
    // Kept in a store, which owns the block.
    struct InStore {};
    RowText(InStore, const char *block) : m_block(reinterpret_cast<quintptr>(block)) {}
    const char *block() const { return reinterpret_cast<const char *>(m_block & ~kOwned); }
    void release();

    // The block's address, its lowest bit set when this text owns it
    // (blocks are aligned to their length field).
    static constexpr quintptr kOwned = 1;
    quintptr m_block = 0;
};

// The bytes of many row texts, in pieces that grow with use (a folder with
// a few rows takes little room), released together.
class RowTextStore {
public:
    // A text kept here; null for null bytes. It lives as long as the store.
    RowText keep(QByteArrayView bytes);
    RowText keep(const QByteArray &bytes) { return bytes.isNull() ? RowText() : keep(QByteArrayView(bytes)); }

private:
    std::vector<std::unique_ptr<char[]>> m_pieces;
    char *m_free = nullptr;
    qsizetype m_left = 0;
    qsizetype m_nextPiece = 256;
};
