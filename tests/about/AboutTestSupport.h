#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>

// Every test of this folder runs under a temporary HOME, XDG_CONFIG_HOME and
// TMPDIR, so settings and update folders never touch the real ones. Call
// before the first settings object is made.
class TemporaryHome {
public:
    TemporaryHome();
    QString path() const { return m_dir.path(); }
    QString configFolder() const { return m_dir.path() + QStringLiteral("/config"); }
    QString tempFolder() const { return m_dir.path() + QStringLiteral("/tmp"); }

private:
    QTemporaryDir m_dir;
};

// A small HTTP/1.1 server on 127.0.0.1 that answers each path with a fixed
// response and closes the connection, or holds part of the body back.
class LoopbackHttpServer : public QObject {
public:
    struct Response {
        int status = 200;
        QByteArray reason = "OK";
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        bool sendLength = true;
        // Sends only the first pauseAfter bytes of the body (-1: all of it),
        // the rest after pauseMs milliseconds (-1: never; the connection
        // stays open until the server goes).
        qsizetype pauseAfter = -1;
        int pauseMs = -1;
        // Sends the body chunkBytes at a time, one chunk every chunkMs
        // milliseconds (0: all at once), as a slow or trickling server does.
        qsizetype chunkBytes = 0;
        int chunkMs = 0;
    };
    struct Request {
        QByteArray path;
        QByteArray authorization;
    };

    LoopbackHttpServer();
    // "http://127.0.0.1:<port>/updates/": the base address of the files.
    QString baseAddress() const;
    void serve(const QByteArray &fileName, const Response &response) { m_responses.insert(fileName, response); }
    void serveFile(const QByteArray &fileName, const QByteArray &body) { serve(fileName, Response{200, "OK", body, {}, true}); }
    const QList<Request> &requests() const { return m_requests; }
    // Connections neither side has closed yet.
    int openConnections() const { return m_openConnections; }

private:
    void answer(class QTcpSocket *socket);

    QTcpServer m_server;
    QHash<QByteArray, Response> m_responses;
    QList<Request> m_requests;
    int m_openConnections = 0;
};

Q_DECLARE_METATYPE(LoopbackHttpServer::Response)

// Ed25519 keys and signed bundles made by the tests themselves.
namespace TestSigning {

struct KeyPair {
    QByteArray privatePem;
    QByteArray publicPem;
};
KeyPair GenerateKeyPair();

// Makes a bundle folder with the given files (relative path → content).
void MakeBundle(const QString &bundlePath, const QMap<QString, QByteArray> &files);
// Writes the manifest of every file of the bundle and its signature.
void SignBundle(const QString &bundlePath, const QByteArray &privatePem);
// A zip archive from hand-made entries: a name ending in "/" is a folder, a
// link holds its target as data. Entries are stored, or deflated with method
// 8; the headers give declaredSize as the unpacked size when it is not -1,
// and the general-purpose flags as given.
struct ZipEntry {
    QByteArray name;
    QByteArray data;
    quint32 mode = 0100644;
    quint16 method = 0;
    qint64 declaredSize = -1;
    quint16 flags = 0;
};
QByteArray MakeZip(const QList<ZipEntry> &entries);
// The entries of everything under folder/Tarnwick.app (links kept as links).
QList<ZipEntry> BundleEntries(const QString &folder);

// A bundle's Contents/Info.plist carrying the version.
QByteArray InfoPlist(const QByteArray &version);


} // namespace TestSigning

// Writes the link property list "TarnwickLink.plist" with the given keys into
// folder/Resources and points g_strResourcesPath and g_strLinkPlistPath at it.
void WriteLinkList(const QString &folder, const QMap<QString, QString> &values);

void WriteFile(const QString &path, const QByteArray &content);
QByteArray ReadFile(const QString &path);
