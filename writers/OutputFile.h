#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// One item appended to an output file of the current folder. The file is
// opened for appending (a missing one is created and given its Mac type and
// creator; an empty one gets the file's header before the item). The item's
// bytes go out with write() on the descriptor, gathered in a buffer of our
// own, and stay only when commit() succeeds: a failed write, a failed
// commit or an appender dropped before commit() cuts the file back to its
// length before the item, so that no half item stays behind.
class OutputAppender
{
public:
    OutputAppender() = default;
    ~OutputAppender();
    OutputAppender(const OutputAppender &) = delete;
    OutputAppender &operator=(const OutputAppender &) = delete;

    // False for an empty or relative path, or a file that cannot be opened.
    bool open(const QString &path, quint32 fileType, quint32 creator, const QByteArray &header = QByteArray());
    // The file did not exist before open().
    bool created() const { return m_created; }

    // Adds bytes of the item; false once anything of it failed.
    bool write(QByteArrayView bytes);

    // Writes the rest of the item. With room, also makes sure that these
    // bytes still fit after the item (they are written and cut off again),
    // so that a closing line can follow at the end of the save. False, with
    // the item cut off, when any of it could not be written.
    bool commit(QByteArrayView room = {});

private:
    bool flush();
    bool writeAll(QByteArrayView bytes);
    // Cuts the file back to its length before the item and closes it.
    bool cutBack();
    void close();

    int m_fd = -1;
    qint64 m_start = 0;
    bool m_regular = false;
    bool m_created = false;
    bool m_failed = false;
    QByteArray m_buffer;
};

// Appends one item's bytes to an output file through an OutputAppender;
// `created` says whether the file was made by this call. False when the
// bytes could not be appended whole (nothing of them stays).
bool AppendToOutputFile(const QString &path, quint32 fileType, quint32 creator, const QByteArray &bytes,
                        const QByteArray &header = QByteArray(), bool *created = nullptr,
                        QByteArrayView room = {});
