#include "about/HttpFileGet.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

HttpFileGet::HttpFileGet(QObject *parent)
    : QObject(parent), m_manager(new QNetworkAccessManager(this))
{
}

HttpFileGet::~HttpFileGet()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

void HttpFileGet::get(const QUrl &address, QFile *target, qint64 maxBytes)
{
    m_target = target;
    m_maxBytes = maxBytes;
    m_received = 0;
    m_headerSeen = false;
    m_failure.clear();
    m_refusal.clear();

    QUrl url = address;
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        m_refusal = tr("The update address is not an http or https address.");
        finishLater(true, m_refusal);
        return;
    }
    // Over plain http a password would travel in the clear.
    if (scheme == QLatin1String("http"))
        url.setUserInfo(QString());

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    m_reply = m_manager->get(request);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &HttpFileGet::onMetaData);
    connect(m_reply, &QNetworkReply::readyRead, this, &HttpFileGet::onReadyRead);
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 done, qint64 total) {
        if (m_failure.isEmpty())
            emit dataReadProgress(done, total);
    });
    connect(m_reply, &QNetworkReply::finished, this, &HttpFileGet::onFinished);
}

void HttpFileGet::abort(const QString &reason)
{
    fail(reason);
}

void HttpFileGet::onMetaData()
{
    if (m_headerSeen || !m_reply)
        return;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return;
    m_headerSeen = true;
    const QString reason = m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    emit responseHeaderReceived(status.toInt(), reason);
    if (status.toInt() != 200) {
        fail(reason);
        return;
    }
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > m_maxBytes)
        refuse(tr("The file on the update server is too large."));
}

void HttpFileGet::onReadyRead()
{
    if (!m_reply || !m_failure.isEmpty())
        return;
    onMetaData();
    if (!m_failure.isEmpty())
        return;
    store(m_reply->readAll());
}

void HttpFileGet::store(const QByteArray &chunk)
{
    m_received += chunk.size();
    if (m_received > m_maxBytes)
        refuse(tr("The file on the update server is too large."));
    else if (m_target->write(chunk) != chunk.size())
        refuse(tr("The downloaded file cannot be written."));
}

void HttpFileGet::onFinished()
{
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();
    if (m_failure.isEmpty())
        store(reply->readAll());
    if (m_failure.isEmpty() && reply->error() != QNetworkReply::NoError)
        m_failure = reply->errorString();
    if (m_failure.isEmpty() && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        fail(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
    if (m_failure.isEmpty() && !m_target->flush())
        m_failure = m_refusal = tr("The downloaded file cannot be written.");
    emit requestFinished(!m_failure.isEmpty(), m_failure);
}

void HttpFileGet::fail(const QString &reason)
{
    if (m_failure.isEmpty())
        m_failure = reason.isEmpty() ? tr("The request failed.") : reason;
    // Later, from the event loop: aborting inside one of the reply's own
    // signals makes it report two errors.
    if (m_reply && m_reply->isRunning())
        QMetaObject::invokeMethod(m_reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

void HttpFileGet::refuse(const QString &reason)
{
    if (m_failure.isEmpty())
        m_refusal = reason;
    fail(reason);
}

void HttpFileGet::finishLater(bool error, const QString &reason)
{
    QTimer::singleShot(0, this, [this, error, reason] { emit requestFinished(error, reason); });
}
