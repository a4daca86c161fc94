#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <deque>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// One GET of a file from the update server into a local file, on the GUI
// thread. Only http and https addresses are fetched, https with the usual
// certificate checks; user name and password in the address are sent over
// https only. Redirects are not followed: any status but 200 fails, and so
// does a body larger than the limit or a server that sends nothing for the
// transfer timeout. A server that sends a byte now and then never trips that
// timeout, so each request has a second bound: a small file a deadline for
// the whole request, a large one a least pace. The body goes to the file as
// it arrives; the reply keeps at most kReadBufferBytes unread, so a large
// download holds little memory.
class HttpFileGet : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kReadBufferBytes = 256 * 1024;
    static constexpr qint64 kMaxDiscardedBytes = 64 * 1024;

    struct TimeLimits {
        // Nothing arrived for this long.
        std::chrono::milliseconds transferTimeout{30000};
        // The whole request of a small file.
        std::chrono::milliseconds deadline{60000};
        // A large file: fewer than leastBytes arrived in the last paceWindow.
        std::chrono::milliseconds paceWindow{60000};
        qint64 leastBytes = 1024;
    };

    // The second bound of a request.
    enum class Bound {
        Deadline, // a small file the user waits for without seeing it
        Pace,     // a large file whose progress the user watches
    };

    explicit HttpFileGet(QObject *parent = nullptr);
    ~HttpFileGet() override;

    // Starts the request; the body goes into target, which must be open for
    // writing and outlive the request. Always ends in requestFinished, also
    // when the request cannot be sent.
    void get(const QUrl &url, QFile *target, qint64 maxBytes, Bound bound);

    // Ends the request as failed with the given reason.
    void abort(const QString &reason);

    // Ends the request at once and for good: no signal follows.
    void cancel();

    // Why the request was refused on this side (an address that is not http
    // or https, a body over the limit, a file that cannot be written, a
    // server that stopped sending or is too slow); empty when the server or
    // the network ended it.
    const QString &refusal() const { return m_refusal; }

    // The time limits of the requests started after this call; tests
    // shorten them.
    static void setTimeLimits(const TimeLimits &limits);

signals:
    // The response status and its reason phrase; only 200 lets the body in.
    // For any other status the request has already failed when this comes.
    void responseHeaderReceived(int status, const QString &reasonPhrase);
    // Only while the request has not failed.
    void dataReadProgress(qint64 done, qint64 total);
    // error is set for every failure; reason says what failed.
    void requestFinished(bool error, const QString &reason);

private:
    void onMetaData();
    void onReadyRead();
    void onFinished();
    void store(const QByteArray &chunk);
    // Reads and drops what comes after a failure; a long body is cut off.
    void discard();
    void fail(const QString &reason);
    void refuse(const QString &reason);
    void finishLater(bool error, const QString &reason);
    void watchTime(Bound bound);
    // One look at the pace, every sixth of the window.
    void checkPace();

    QNetworkAccessManager *m_manager;
    QTimer *m_clock;
    // What had arrived at each of the last looks, oldest first.
    std::deque<qint64> m_paceCounts;
    QPointer<QNetworkReply> m_reply;
    QFile *m_target = nullptr;
    qint64 m_maxBytes = 0;
    qint64 m_received = 0;
    qint64 m_discarded = 0;
    bool m_headerSeen = false;
    bool m_cancelled = false;
    QString m_failure;
    QString m_refusal;
};
