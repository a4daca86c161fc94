#include "about/HttpFileGet.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>

namespace {

// The pace is looked at this many times per window.
constexpr std::size_t kPaceLooks = 6;

HttpFileGet::TimeLimits &Limits()
{
    static HttpFileGet::TimeLimits limits;
    return limits;
}

} // namespace

void HttpFileGet::setTimeLimits(const TimeLimits &limits)
{
    Limits() = limits;
}

HttpFileGet::HttpFileGet(QObject *parent)
    : QObject(parent), m_manager(new QNetworkAccessManager(this)), m_clock(new QTimer(this))
{
}

HttpFileGet::~HttpFileGet()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

void HttpFileGet::get(const QUrl &address, QFile *target, qint64 maxBytes, Bound bound)
{
    m_clock->stop();
    m_clock->disconnect(this);
    m_target = target;
    m_maxBytes = maxBytes;
    m_received = 0;
    m_discarded = 0;
    m_headerSeen = false;
    m_cancelled = false;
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
    request.setTransferTimeout(int(Limits().transferTimeout.count()));
    m_reply = m_manager->get(request);
    // Unbounded, the reply would take in the whole body as fast as the
    // network brings it, whatever this side has written so far.
    m_reply->setReadBufferSize(kReadBufferBytes);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &HttpFileGet::onMetaData);
    connect(m_reply, &QNetworkReply::readyRead, this, &HttpFileGet::onReadyRead);
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 done, qint64 total) {
        if (m_failure.isEmpty())
            emit dataReadProgress(done, total);
    });
    connect(m_reply, &QNetworkReply::finished, this, &HttpFileGet::onFinished);
    watchTime(bound);
}

void HttpFileGet::watchTime(Bound bound)
{
    const TimeLimits &limits = Limits();
    if (bound == Bound::Deadline) {
        m_clock->setSingleShot(true);
        connect(m_clock, &QTimer::timeout, this,
                [this] { refuse(tr("The update server did not send the file in time.")); });
        m_clock->start(limits.deadline);
        return;
    }
    m_paceCounts.assign(1, 0);
    m_clock->setSingleShot(false);
    connect(m_clock, &QTimer::timeout, this, &HttpFileGet::checkPace);
    m_clock->start(std::max<std::chrono::milliseconds>(limits.paceWindow / kPaceLooks, std::chrono::milliseconds(1)));
}

void HttpFileGet::checkPace()
{
    m_paceCounts.push_back(m_received);
    if (m_paceCounts.size() > kPaceLooks + 1)
        m_paceCounts.pop_front();
    // The same words as for a server that sends nothing: to the user, one
    // that sends next to nothing has stopped as well.
    if (m_paceCounts.size() == kPaceLooks + 1 && m_paceCounts.back() - m_paceCounts.front() < Limits().leastBytes)
        refuse(tr("The update server stopped sending the file."));
}

void HttpFileGet::abort(const QString &reason)
{
    fail(reason);
}

void HttpFileGet::cancel()
{
    m_cancelled = true;
    m_clock->stop();
    if (m_failure.isEmpty())
        m_failure = tr("The request was cancelled.");
    if (QNetworkReply *reply = m_reply) {
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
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
    // Failed before anyone hears of it: a receiver that shows a message box
    // runs an event loop, in which no progress of this body may come. The
    // body is read and dropped (discard), so the reply can end with its own
    // error; aborting it as well would report two.
    if (status.toInt() != 200 && m_failure.isEmpty())
        m_failure = reason.isEmpty() ? tr("The request failed.") : reason;
    emit responseHeaderReceived(status.toInt(), reason);
    if (status.toInt() != 200)
        return;
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > m_maxBytes)
        refuse(tr("The file on the update server is too large."));
}

void HttpFileGet::onReadyRead()
{
    if (!m_reply)
        return;
    onMetaData();
    if (m_failure.isEmpty())
        store(m_reply->readAll());
    else
        discard();
}

void HttpFileGet::discard()
{
    m_discarded += m_reply->readAll().size();
    if (m_discarded > kMaxDiscardedBytes)
        fail(m_failure);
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
    m_clock->stop();
    reply->deleteLater();
    if (m_failure.isEmpty() && reply->isOpen())
        store(reply->readAll());
    // This side cancels a reply only after setting a failure: a cancel
    // without one is the transfer timeout.
    const QNetworkReply::NetworkError error = reply->error();
    if (m_failure.isEmpty()
        && (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError))
        refuse(tr("The update server stopped sending the file."));
    if (m_failure.isEmpty() && error != QNetworkReply::NoError)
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
    m_clock->stop();
    // Later, from the event loop: aborting inside one of the reply's own
    // signals makes it report two errors, and so does aborting one that has
    // finished meanwhile.
    if (m_reply && m_reply->isRunning())
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_reply && m_reply->isRunning())
                    m_reply->abort();
            },
            Qt::QueuedConnection);
}

void HttpFileGet::refuse(const QString &reason)
{
    if (m_failure.isEmpty())
        m_refusal = reason;
    fail(reason);
}

void HttpFileGet::finishLater(bool error, const QString &reason)
{
    QTimer::singleShot(0, this, [this, error, reason] {
        if (!m_cancelled)
            emit requestFinished(error, reason);
    });
}
