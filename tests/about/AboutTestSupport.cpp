/*
 * Helpers shared by the about-folder tests. TemporaryHome redirects the home, config and temp
 * variables to a throwaway folder. LoopbackHttpServer records each request and answers it from a
 * table keyed by file name, either whole, paused partway or trickled by a timer, so download code
 * meets slow or stalled peers. The TestSigning tools write bundle folders, hash every file into a
 * manifest and sign it with a fresh Ed25519 key, then pack a folder into a hand-made zip; a folder
 * signed before it is packed carries its manifest and signature into the archive. WriteLinkList
 * resets the resource-path globals that the dialogs read, so it must run before a dialog is made.
 */
#include "AboutTestSupport.h"

#include "about/BundleSignature.h"
#include "shell/BundlePaths.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <zlib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

namespace {

// The temporary folder from before any home of a test: a new home set up
// while the last one is still in place goes beside it, not inside it, so
// each one is removed with its object.
QString FirstTempFolder()
{
    // A function-local static is set on the first call only, so the value is taken before the
    // first TemporaryHome has changed TMPDIR, and every later home is placed under that same
    // folder.
    static const QString folder = QDir::tempPath();
    return folder;
}

} // namespace

// QTemporaryDir replaces the XXXXXX suffix with random characters, giving for example
// "<tmp>/tst_aboutdlg-k3Qz9a". By default it removes the folder and everything in it when the
// object is destroyed.
TemporaryHome::TemporaryHome()
    : m_dir(FirstTempFolder() + QLatin1Char('/') + QCoreApplication::applicationName() + QStringLiteral("-XXXXXX"))
{
    // Both subfolders exist before the variables point at them, so code that reads XDG_CONFIG_HOME
    // or TMPDIR finds folders that are already there.
    QDir(m_dir.path()).mkpath(QStringLiteral("config"));
    QDir(m_dir.path()).mkpath(QStringLiteral("tmp"));
    // qputenv changes only this process's environment and that of processes it starts afterwards.
    qputenv("HOME", QFile::encodeName(m_dir.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configFolder()));
    qputenv("TMPDIR", QFile::encodeName(tempFolder()));
}

LoopbackHttpServer::LoopbackHttpServer()
{
    QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
        // One newConnection signal can stand for several queued sockets, so the loop drains them
        // all.
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            // A socket counts as open from the moment it is accepted until its disconnected
            // signal, so a response held back with pauseMs -1 keeps the count up.
            ++m_openConnections;
            QObject::connect(socket, &QTcpSocket::disconnected, this, [this] { --m_openConnections; });
            // readyRead can fire several times for one request; answer() buffers the bytes until
            // the header is complete.
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
            // The socket is its own context here, so this connection goes away with it.
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    // Port 0 lets the system pick a free port; baseAddress() reads the one it chose.
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("no loopback port");
}

QString LoopbackHttpServer::baseAddress() const
{
    return QStringLiteral("http://127.0.0.1:%1/updates/").arg(m_server.serverPort());
}

void LoopbackHttpServer::answer(QTcpSocket *socket)
{
    // The bytes received so far are kept in the socket's dynamic property "request", so a request
    // split across several reads is joined before it is parsed.
    const QByteArray buffer = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", buffer);
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    // No blank line yet means the header is incomplete; wait for the next readyRead.
    if (end < 0)
        return;
    // Lines are split on '\n' only, so each keeps its trailing '\r' until trimmed() removes it.
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    // "GET /updates/x.zip HTTP/1.1" gives the path "/updates/x.zip" as the second space-separated
    // field.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    Request request;
    request.path = requestLine.value(1);
    for (const QByteArray &line : lines) {
        // The header name is matched in any case; mid(14) skips the 14 characters of
        // "authorization:".
        if (line.toLower().startsWith("authorization:"))
            request.authorization = line.mid(14).trimmed();
    }
    // The request is recorded before a response is chosen, so unanswered (404) requests also
    // appear in requests().
    m_requests.append(request);

    // Only the last path segment is looked up: "/updates/x.zip" and "/other/x.zip" both find
    // "x.zip".
    const QByteArray fileName = request.path.mid(request.path.lastIndexOf('/') + 1);
    // A name with no registered response gets a 404 "Not Found" whose body is "missing".
    const Response response = m_responses.value(fileName, Response{404, "Not Found", "missing", {}, true});
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + response.reason + "\r\n";
    // With sendLength false there is no Content-Length, so the client can tell where the body ends
    // only from the connection closing.
    if (response.sendLength)
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    for (const auto &header : response.headers)
        head += header.first + ": " + header.second + "\r\n";
    // The server asks the client to close after every response, so each request needs a new
    // connection.
    head += "Connection: close\r\n\r\n";
    // Chunked sending takes precedence; pauseAfter and pauseMs are ignored when chunkBytes is set.
    if (response.chunkBytes > 0) {
        socket->write(head);
        // The timer is a child of the socket, so it is deleted with it and cannot fire on a dead
        // socket.
        auto *clock = new QTimer(socket);
        // The mutable lambda keeps its own sent count. For a 10-byte body and step 4 it writes 4,
        // 4 and then 2 bytes; on the third tick sent is 12, which is at least 10, so the timer
        // stops and the socket disconnects.
        QObject::connect(clock, &QTimer::timeout, socket, [socket, clock, body = response.body,
                                                           step = response.chunkBytes, sent = qsizetype(0)]() mutable {
            socket->write(body.mid(sent, step));
            sent += step;
            if (sent >= body.size()) {
                clock->stop();
                socket->disconnectFromHost();
            }
        });
        // With chunkMs 0 the timer fires on every pass of the event loop.
        clock->start(response.chunkMs);
        return;
    }
    // The default pauseAfter of -1 sends the whole body at once and closes.
    if (response.pauseAfter < 0) {
        socket->write(head + response.body);
        socket->disconnectFromHost();
        return;
    }
    socket->write(head + response.body.left(response.pauseAfter));
    // With pauseMs -1 the rest of the body is never sent and the connection stays open.
    if (response.pauseMs < 0)
        return;
    // The client may disconnect during the pause, which deletes the socket; QPointer becomes null
    // then and the lambda does nothing.
    QPointer<QTcpSocket> held(socket);
    // For a 100-byte body with pauseAfter 30, the first 30 bytes go now and the other 70 after
    // pauseMs.
    QTimer::singleShot(response.pauseMs, this, [held, rest = response.body.mid(response.pauseAfter)] {
        if (!held)
            return;
        held->write(rest);
        held->disconnectFromHost();
    });
}

namespace TestSigning {

KeyPair GenerateKeyPair()
{
    // Each call makes a new key, so every test signs with keys of its own.
    EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!key)
        qFatal("no Ed25519 key");
    // BIO_get_mem_data points into the BIO's own buffer, so the bytes are copied into a QByteArray
    // before BIO_free releases that buffer.
    auto toPem = [key](bool privatePart) {
        BIO *bio = BIO_new(BIO_s_mem());
        if (privatePart)
            PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
        else
            PEM_write_bio_PUBKEY(bio, key);
        char *data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        QByteArray pem(data, size);
        BIO_free(bio);
        return pem;
    };
    KeyPair pair{toPem(true), toPem(false)};
    // The key is freed only after both PEM copies have been taken.
    EVP_PKEY_free(key);
    return pair;
}

void MakeBundle(const QString &bundlePath, const QMap<QString, QByteArray> &files)
{
    // Each key is a path relative to the bundle; WriteFile creates any missing parent folders.
    for (auto it = files.begin(); it != files.end(); ++it)
        WriteFile(bundlePath + QLatin1Char('/') + it.key(), it.value());
}

void SignBundle(const QString &bundlePath, const QByteArray &privatePem)
{
    const QString manifestPath = bundlePath + QLatin1Char('/') + QLatin1String(BundleSignature::kManifestPath);
    const QString signaturePath = bundlePath + QLatin1Char('/') + QLatin1String(BundleSignature::kSignaturePath);
    // Old manifest and signature files are removed first so that neither is hashed into the new
    // manifest.
    QFile::remove(manifestPath);
    QFile::remove(signaturePath);
    QStringList paths;
    // Hidden and system files are included, so dot-files are signed too; QDir::Files leaves
    // folders out of the manifest.
    QDirIterator it(bundlePath, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(QDir(bundlePath).relativeFilePath(it.next()));
    // Sorting makes the manifest independent of the order in which the file system lists entries.
    paths.sort();
    QByteArray manifest;
    for (const QString &path : paths) {
        const QByteArray digest =
            QCryptographicHash::hash(ReadFile(bundlePath + QLatin1Char('/') + path), QCryptographicHash::Sha256);
        // Each line is 64 lowercase hex digits, two spaces, the relative path and a newline, the
        // layout sha256sum prints.
        manifest += digest.toHex() + "  " + path.toUtf8() + '\n';
    }
    WriteFile(manifestPath, manifest);

    BIO *bio = BIO_new_mem_buf(privatePem.constData(), int(privatePem.size()));
    EVP_PKEY *key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    // Ed25519 signatures are 64 bytes. It signs the whole message in one call, so the digest is
    // null and EVP_DigestSign is used rather than update and final.
    unsigned char signature[64];
    size_t length = sizeof signature;
    if (!key || EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) != 1
        || EVP_DigestSign(ctx, signature, &length, reinterpret_cast<const unsigned char *>(manifest.constData()),
                          size_t(manifest.size()))
            != 1)
        qFatal("signing failed");
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    WriteFile(signaturePath, QByteArray(reinterpret_cast<const char *>(signature), qsizetype(length)));
}

namespace {

// ZIP fields are little-endian, so the low byte goes first.
void Put16(QByteArray &out, quint32 value)
{
    out += char(value & 0xFF);
    out += char((value >> 8) & 0xFF);
}

void Put32(QByteArray &out, quint32 value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

QByteArray Deflate(const QByteArray &data)
{
    z_stream stream{};
    // Negative window bits produce raw deflate data with no zlib header or trailer, which is the
    // form that method-8 zip entries hold.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        qFatal("no deflate");
    // deflateBound gives the worst-case output size, so a single Z_FINISH call fits; the buffer is
    // trimmed to total_out afterwards.
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
        qFatal("deflate failed");
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

} // namespace

QByteArray MakeZip(const QList<ZipEntry> &entries)
{
    QByteArray archive;
    QByteArray directory;
    for (const ZipEntry &entry : entries) {
        // The CRC is taken over the unpacked data, as both headers require.
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(entry.data.constData()),
                                          uInt(entry.data.size())));
        // Any method other than 8 stores the bytes as they are, yet both headers still carry the
        // given method number.
        const QByteArray stored = entry.method == 8 ? Deflate(entry.data) : entry.data;
        // declaredSize lets a test put a false unpacked size into both headers; -1 uses the real
        // size.
        const quint32 size = quint32(entry.declaredSize < 0 ? entry.data.size() : entry.declaredSize);
        // The offset of the entry's local header, which its central directory record points back
        // to.
        const quint32 offset = quint32(archive.size());
        // Local file header: version 20, flags, method, a zero time and date, CRC, packed and
        // unpacked sizes, name length and no extra field, then the name and the data.
        Put32(archive, 0x04034b50);
        Put16(archive, 20);
        Put16(archive, entry.flags);
        Put16(archive, entry.method);
        Put32(archive, 0);
        Put32(archive, crc);
        Put32(archive, quint32(stored.size()));
        Put32(archive, size);
        Put16(archive, quint32(entry.name.size()));
        Put16(archive, 0);
        archive += entry.name + stored;

        Put32(directory, 0x02014b50);
        Put16(directory, (3 << 8) | 20); // made on Unix: the mode is in the external attributes
        Put16(directory, 20);
        Put16(directory, entry.flags);
        Put16(directory, entry.method);
        Put32(directory, 0);
        Put32(directory, crc);
        Put32(directory, quint32(stored.size()));
        Put32(directory, size);
        Put16(directory, quint32(entry.name.size()));
        Put16(directory, 0);
        Put16(directory, 0);
        Put16(directory, 0);
        Put16(directory, 0);
        // The Unix mode sits in the upper 16 bits of the external attributes: 0100644 becomes
        // 0x81A40000.
        Put32(directory, entry.mode << 16);
        Put32(directory, offset);
        directory += entry.name;
    }
    // The central directory follows the data of the last entry; its offset and size go into the
    // closing record.
    const quint32 directoryOffset = quint32(archive.size());
    archive += directory;
    // The closing record: both disk numbers are 0, the entry count appears twice, then the
    // directory size and offset, and an empty comment.
    Put32(archive, 0x06054b50);
    Put16(archive, 0);
    Put16(archive, 0);
    Put16(archive, quint32(entries.size()));
    Put16(archive, quint32(entries.size()));
    Put32(archive, quint32(directory.size()));
    Put32(archive, directoryOffset);
    Put16(archive, 0);
    return archive;
}

QList<ZipEntry> BundleEntries(const QString &folder)
{
    // The iterator lists only what lies under the bundle folder, so the folder itself is added
    // first with mode 040755.
    QList<ZipEntry> entries{{"Tarnwick.app/", {}, 040755}};
    QDirIterator it(folder + QStringLiteral("/Tarnwick.app"),
                    QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    QStringList paths;
    while (it.hasNext())
        paths.append(it.next());
    // In a sort of full paths each folder comes before its contents, because "x/a" sorts before
    // "x/a/b".
    paths.sort();
    for (const QString &path : paths) {
        const QByteArray local = QFile::encodeName(path);
        struct stat info;
        // lstat describes a link itself rather than its target, so S_ISLNK can detect it.
        if (::lstat(local.constData(), &info) != 0)
            qFatal("cannot stat %s", local.constData());
        // Names are relative to folder, so each one starts with the bundle folder's name.
        const QByteArray name = QDir(folder).relativeFilePath(path).toUtf8();
        if (S_ISLNK(info.st_mode)) {
            char target[4096];
            const ssize_t length = ::readlink(local.constData(), target, sizeof target);
            // The link's data is its target path, and its mode keeps the link type bits for
            // readers to recognise it.
            entries.append({name, QByteArray(target, length), quint32(info.st_mode)});
        } else if (S_ISDIR(info.st_mode)) {
            entries.append({name + '/', {}, quint32(info.st_mode)});
        } else {
            entries.append({name, ReadFile(path), quint32(info.st_mode)});
        }
    }
    return entries;
}

QByteArray InfoPlist(const QByteArray &version)
{
    // The version goes into the XML unescaped.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "  <key>CFBundleName</key>\n  <string>Tarnwick</string>\n"
           "  <key>CFBundleVersion</key>\n  <string>"
        + version + "</string>\n</dict>\n</plist>\n";
}

} // namespace TestSigning

void WriteLinkList(const QString &folder, const QMap<QString, QString> &values)
{
    // Both globals are set on every call, so the dialogs read the list of the most recent call.
    g_strResourcesPath = folder + QStringLiteral("/Resources");
    g_strLinkPlistPath = g_strResourcesPath + QStringLiteral("/TarnwickLink.plist");
    QByteArray plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                       "<plist version=\"1.0\">\n<dict>\n";
    // Keys and values are HTML-escaped, so characters such as '<' and '&' reach a reader as
    // written; QMap yields the keys in sorted order.
    for (auto it = values.begin(); it != values.end(); ++it)
        plist += "  <key>" + it.key().toHtmlEscaped().toUtf8() + "</key>\n  <string>"
            + it.value().toHtmlEscaped().toUtf8() + "</string>\n";
    plist += "</dict>\n</plist>\n";
    WriteFile(g_strLinkPlistPath, plist);
}

void WriteFile(const QString &path, const QByteArray &content)
{
    // Parent folders are created first, so any path inside the temporary home can be written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write counts as a failure, and the test stops at once.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
}

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty array, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
