// Any bytes as a request of a book page to the content scheme: the first
// line is the address (read as the web engine hands it over, and as a path
// under the book), the rest the inner file the reader answers with. An
// inner path handed to a reader never leaves the book, however often it is
// decoded (the web engine decodes once, readers that retry decode again),
// and the response's type is made of what was served.
#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "formats/MergedBookPage.h"
#include "formats/OPEBProtocol.h"
#include "formats/OpenEBookDoc.h"
#include "foundation/NSString_ZOdu.h"
#include "support/FuzzEnvironment.h"

using namespace wf;

namespace {

class FuzzBook : public OpenEBookDoc {
public:
    QByteArray answer;
    QString asked;
    std::optional<bool> xhtml;
    std::optional<QByteArray> getDataFromInternalFile(const QString& path) override
    {
        asked = path;
        return answer;
    }
    std::optional<bool> xhtmlCheckSetting() const override { return xhtml; }
};

bool hasDotDotSegment(const QString& path)
{
    QString unified = path;
    unified.replace(u'\\', u'/');
    for (const QStringView segment : QStringView(unified).split(u'/'))
        if (segment == u"..")
            return true;
    return false;
}

bool leaves(const QString& path)
{
    QString bare = path;
    while (bare.startsWith(u'/') || bare.startsWith(u'\\'))
        bare.remove(0, 1);
    return path.contains(QChar(0)) || hasDotDotSegment(path) || MergedBookPage::startsWithScheme(bare);
}

void check(const QUrl& url, const std::shared_ptr<FuzzBook>& book)
{
    const std::optional<QString> inner = OPEBProtocol::innerPathForURL(url);
    if (inner) {
        // As the reader gets it, and decoded again the ways readers decode.
        const QString once = QUrl::fromPercentEncoding(inner->toUtf8());
        if (leaves(*inner) || leaves(once))
            __builtin_trap();
        const QString escaped = NSString_ZOdu::urlStringByReplacingPercentEscapesUsingEncoding(*inner);
        if (!escaped.isNull() && leaves(escaped))
            __builtin_trap();
    }
    (void)OPEBProtocol::canInitWithRequest(url);
    book->asked.clear();
    const OPEBResponse response = OPEBProtocol::serve(url, MyDocDelegate::Snapshot{book, QStringLiteral("utf-8"),
                                                                                  book->xhtml});
    if (response.ok() != bool(inner) || (inner && book->asked != *inner))
        __builtin_trap();
    (void)response.contentType();
    (void)OPEBProtocol::mimeTypeForPath(url.toString(), book->xhtml);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    wftest::FuzzEnvironment::instance();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype eol = bytes.indexOf('\n');
    const QByteArray address = eol < 0 ? bytes : bytes.left(eol);
    auto book = std::make_shared<FuzzBook>();
    book->answer = eol < 0 ? QByteArray() : bytes.mid(eol + 1);
    book->xhtml = address.size() % 3 == 0 ? std::nullopt : std::optional<bool>(address.size() % 3 == 1);

    const QString text = QString::fromUtf8(address);
    check(QUrl(text), book);
    check(QUrl::fromEncoded(address), book);
    check(QUrl(QStringLiteral("opeb://0123456789abcdef/") + text), book);
    check(QUrl(QStringLiteral("itss://localhost/") + text, QUrl::StrictMode), book);
    return 0;
}
