#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;

// One GET of a file from the update server into a local file, on the GUI
// thread. Only http and https addresses are fetched, https with the usual
// certificate checks; user name and password in the address are sent over
// https only. Redirects are not followed: any status but 200 fails, and so
// does a body larger than the limit.
class HttpFileGet : public QObject {
    Q_OBJECT

public:
    explicit HttpFileGet(QObject *parent = nullptr);
    ~HttpFileGet() override;

    // Starts the request; the body goes into target, which must be open for
    // writing and outlive the request. Always ends in requestFinished, also
    // when the request cannot be sent.
    void get(const QUrl &url, QFile *target, qint64 maxBytes);

    // Ends the request as failed with the given reason.
    void abort(const QString &reason);

    // Why the request was refused on this side (an address that is not http
    // or https, a body over the limit, a file that cannot be written); empty
    // when the server or the network ended it.
    const QString &refusal() const { return m_refusal; }

signals:
    // The response status and its reason phrase; only 200 lets the body in.
    void responseHeaderReceived(int status, const QString &reasonPhrase);
    void dataReadProgress(qint64 done, qint64 total);
    // error is set for every failure; reason says what failed.
    void requestFinished(bool error, const QString &reason);

private:
    void onMetaData();
    void onReadyRead();
    void onFinished();
    void store(const QByteArray &chunk);
    void fail(const QString &reason);
    void refuse(const QString &reason);
    void finishLater(bool error, const QString &reason);

    QNetworkAccessManager *m_manager;
    QPointer<QNetworkReply> m_reply;
    QFile *m_target = nullptr;
    qint64 m_maxBytes = 0;
    qint64 m_received = 0;
    bool m_headerSeen = false;
    QString m_failure;
    QString m_refusal;
};
