/*
 * Builds a synthetic store by feeding mails one by one to a BenchMailStore of the format
 * options.ansi selects. Before mail 0, 1000, 2000 and so on a new folder is added, which then
 * takes the mails that follow. Each mail carries either the given file (only at index
 * AttachedMail()), no attachment, or freshly randomised bytes. MailStoreSubject and AttachedMail
 * give the subject and the carrier index from the same rules make uses.
 */
#include "bench/MailStoreMaker.h"

#include "bench/BenchMailStore.h"

#include <QRandomGenerator>

namespace {

template <class F>
bool make(const QString &path, const MailStoreOptions &options)
{
    BenchMailStore<F> store;
    if (!store.open(path, options.encoding))
        return false;
    const QString body = QStringLiteral(
        "Hello Bob,\r\n\r\nthe figures for this week are in the shared folder. Let me know "
        "whether anything is missing before Friday.\r\n\r\nRegards,\r\nAnn\r\n");
    // A fixed seed makes the same options yield the same attachment bytes on every run.
    QRandomGenerator random(20261214);
    QByteArray attachment(qsizetype(options.attachmentKb) * 1024, Qt::Uninitialized);
    // -1 never equals a mail index, so without a file no mail is the carrier.
    const long carrier = options.file.isNull() ? -1 : AttachedMail(options);
    for (long i = 0; i < options.mails; ++i) {
        if (i % 1000 == 0)
            store.addFolder(QStringLiteral("Folder %1").arg(i / 1000 + 1));
        const QString subject = MailStoreSubject(i);
        if (i == carrier) {
            store.addMail(subject, body, options.fileName, options.file);
            continue;
        }
        if (options.attachmentKb == 0) {
            store.addMail(subject, body);
            continue;
        }
        // The buffer holds KB×1024 bytes, a multiple of 4, so size/4 words cover all of it; it is
        // refilled for each mail so no two attachments match.
        random.fillRange(reinterpret_cast<quint32 *>(attachment.data()), attachment.size() / 4);
        store.addMail(subject, body, QStringLiteral("figures-%1.bin").arg(i + 1), attachment);
    }
    return store.finish();
}

} // namespace

bool MakeMailStore(const QString &path, const MailStoreOptions &options)
{
    return options.ansi ? make<Format2002>(path, options) : make<Format2003>(path, options);
}

QString MailStoreSubject(long i)
{
    return QStringLiteral("Weekly figures %1").arg(i + 1);
}

long AttachedMail(const MailStoreOptions &options)
{
    return options.mails / 2;
}
