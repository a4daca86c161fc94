#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;

// One GET of a file from the update server into a local file, on the GUI
// thread. Only http and https addresses are fetched, https with the usual
// certificate checks; user name and password in the address are sent over
// https only. Redirects are not followed: any status but 200 fails, and so
// does a body larger than the limit or a server that sends nothing for the
// transfer timeout. The body goes to the file as it arrives; the reply keeps
// at most kReadBufferBytes unread, so a large download holds little memory.
class HttpFileGet : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kReadBufferBytes = 256 * 1024;
    static constexpr qint64 kMaxDiscardedBytes = 64 * 1024;
    static constexpr std::chrono::milliseconds kTransferTimeout{30000};

    explicit HttpFileGet(QObject *parent = nullptr);
    ~HttpFileGet() override;

    // Starts the request; the body goes into target, which must be open for
    // writing and outlive the request. Always ends in requestFinished, also
    // when the request cannot be sent.
    void get(const QUrl &url, QFile *target, qint64 maxBytes);

    // Ends the request as failed with the given reason.
    void abort(const QString &reason);

    // Ends the request at once and for good: no signal follows.
    void cancel();

    // Why the request was refused on this side (an address that is not http
    // or https, a body over the limit, a file that cannot be written, a
    // server that stopped sending); empty when the server or the network
    // ended it.
    const QString &refusal() const { return m_refusal; }

    // The transfer timeout of the requests started after this call; tests
    // shorten it.
    static void setTransferTimeout(std::chrono::milliseconds timeout);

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

    QNetworkAccessManager *m_manager;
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
