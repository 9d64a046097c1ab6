/*
 * Turns the annotations of an FDF file into plain Qt values, within fixed bounds on size, number
 * of values and depth. read first refuses what can be judged from the raw bytes, then lets qpdf
 * parse an adapted copy. One FdfConverter walks the annotation dictionaries in turn, so they all
 * draw on the same budget of values. Damage and excess travel as exceptions as far as read, which
 * turns them into a refusal with a reason; ok is set only at the very end.
 */
#include "platform/FdfReader.h"

#include <QCoreApplication>

// Only std::shared_ptr of qpdf's interface is used, no PointerHolder.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cmath>
#include <set>
#include <stdexcept>

namespace wf::Fdf {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("FdfReader", text);
}

// Thrown when the file asks for more than is read of one.
struct TooLarge : std::runtime_error {
    // This text is not shown to the user: read catches the type and answers with a translated
    // sentence.
    TooLarge() : std::runtime_error("too large") {}
};

bool isDelimiter(char c)
{
    switch (c) {
    case ' ': case '\t': case '\r': case '\n': case '\f': case '\0':
    case '[': case ']': case '<': case '>': case '(': case ')': case '/': case '%':
        return true;
    default:
        return false;
    }
}

// A bound on the objects the parser would make of the file, before it makes
// them: a token of the text is at most one object.
qint64 tokenCount(const QByteArray& data)
{
    // Counts the runs between delimiters: "/Rect [0 10]" gives three, for Rect, 0 and 10.
    qint64 count = 0;
    bool inToken = false;
    for (const char c : data) {
        const bool delimiter = isDelimiter(c);
        if (!delimiter && !inToken)
            ++count;
        inToken = !delimiter;
    }
    return count;
}

QString hexText(const std::string& bytes)
{
    // File IDs are raw bytes rather than text, so they are given in hexadecimal: the bytes 0A FF
    // become "0aff".
    return QString::fromLatin1(QByteArray(bytes.data(), qsizetype(bytes.size())).toHex());
}

class FdfConverter {
public:
    QVariant convert(QPDFObjectHandle object, int depth)
    {
        // Spent before anything else, so values that are read as nothing count too. Running out
        // ends the whole file, whereas excessive depth below costs only the value concerned.
        if (--m_budget < 0)
            throw TooLarge();
        if (depth > kMaxDepth)
            return QVariant();
        // An indirect object met again on the way down leads back into
        // itself: it is read as nothing there.
        const bool indirect = object.isIndirect();
        const QPDFObjGen id = indirect ? object.getObjGen() : QPDFObjGen();
        // The insertion fails when the object is already on the path. Only the path is remembered,
        // so an object referred to from two places is converted twice, and the budget bounds such
        // repetition.
        if (indirect && !m_path.insert(id).second)
            return QVariant();
        QVariant value = convertDirect(object, depth);
        // Taken off again so that a sibling may refer to the same object. An exception skips this
        // step, but read gives up the converter then.
        if (indirect)
            m_path.erase(id);
        return value;
    }

private:
    QVariant convertDirect(QPDFObjectHandle object, int depth)
    {
        if (object.isBool())
            return object.getBoolValue();
        if (object.isInteger())
            return qint64(object.getIntValue());
        if (object.isReal()) {
            const double d = object.getNumericValue();
            return std::isfinite(d) ? QVariant(d) : QVariant();
        }
        if (object.isName()) {
            // qpdf gives names with their slash, so "/Text" becomes "Text" and a lone "/" an empty
            // name. FdfName keeps a name distinct from a string of the same text.
            const std::string name = object.getName();
            return QVariant::fromValue(FdfName{QString::fromUtf8(name.size() > 1 ? name.substr(1) : std::string())});
        }
        if (object.isString())
            return QString::fromStdString(object.getUTF8Value());
        if (object.isArray()) {
            const int n = object.getArrayNItems();
            // Each item costs at least one from the budget, so an array longer than what is left
            // can't be completed; it is refused before memory is reserved for it.
            if (n > m_budget)
                throw TooLarge();
            QVariantList list;
            list.reserve(n);
            for (int i = 0; i < n; ++i)
                list.append(convert(object.getArrayItem(i), depth + 1));
            return list;
        }
        if (object.isDictionary()) {
            QVariantMap map;
            for (const std::string& key : object.getKeys())
                map.insert(QString::fromUtf8(key.size() > 1 ? key.substr(1) : std::string()),
                           convert(object.getKey(key), depth + 1));
            return map;
        }
        // Nulls and streams end here and become an invalid QVariant.
        return QVariant();
    }

    // Never refilled: it covers all annotations converted by this object together.
    qint64 m_budget = kMaxValues;
    // The indirect objects being converted at this moment, from the outermost inwards, not all
    // those met so far.
    std::set<QPDFObjGen> m_path;
};

FdfContents refused(const QString& reason)
{
    FdfContents out;
    out.reason = reason;
    return out;
}

} // namespace

FdfContents read(const QByteArray& data)
{
    if (data.size() < 5)
        return refused(tr("The file is empty or too short to be an FDF file."));
    if (data.size() > kMaxFileSize)
        return refused(tr("The file is too large to be read as an FDF file."));
    if (!data.startsWith("%FDF-") && !data.startsWith("%PDF-"))
        return refused(tr("The file is no FDF file: it does not begin with “%FDF-”."));
    // Compressed object streams would be unpacked whole before any bound of
    // ours applies; annotation files don't need them.
    if (data.contains("/ObjStm"))
        return refused(tr("The file keeps its objects compressed, which is not read here."));
    // This bounds what is parsed; the converter counts again, because shared objects can yield far
    // more values than the text has tokens.
    if (tokenCount(data) > kMaxValues)
        return refused(tr("The file holds too many values to be read."));

    // The PDF parser takes the file for a PDF file by its first bytes.
    QByteArray copy = data;
    // Four bytes replace four, so the byte offsets stored in the file still hold: "%FDF-1.2"
    // becomes "%PDF-1.2". The caller's data stays as it was.
    copy.replace(0, 4, "%PDF");
    FdfContents out;
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        // qpdf reads from this buffer without copying it, so copy is declared outside the try
        // block and outlives pdf.
        pdf.processMemoryFile("FDF file", copy.constData(), size_t(copy.size()));
        QPDFObjectHandle root = pdf.getTrailer().getKey("/Root");
        // A root that is no dictionary gives a null object, which the next test refuses like a
        // missing entry.
        QPDFObjectHandle fdf = root.isDictionary() ? root.getKey("/FDF") : QPDFObjectHandle::newNull();
        if (!fdf.isDictionary())
            return refused(tr("The file has no FDF dictionary."));
        QPDFObjectHandle annots = fdf.getKey("/Annots");
        if (!annots.isArray())
            return refused(tr("The file holds no list of annotations."));
        FdfConverter converter;
        const int n = annots.getArrayNItems();
        // Items that are no dictionaries are skipped without touching the budget, so the length of
        // the loop needs its own bound.
        if (n > kMaxValues)
            throw TooLarge();
        for (int i = 0; i < n; ++i) {
            QPDFObjectHandle item = annots.getArrayItem(i);
            if (!item.isDictionary())
                continue;
            QVariant value = converter.convert(item, 0);
            if (value.metaType().id() == QMetaType::QVariantMap)
                out.annotations.append(value);
        }
        // The file name is either a string or a file specification, a dictionary with the name
        // under its own /F. With neither, fileName is left alone and the file is still accepted.
        QPDFObjectHandle f = fdf.getKey("/F");
        if (f.isString())
            out.fileName = QString::fromStdString(f.getUTF8Value());
        else if (f.isDictionary() && f.getKey("/F").isString())
            out.fileName = QString::fromStdString(f.getKey("/F").getUTF8Value());
        // Both IDs are taken or none. getStringValue gives the stored bytes, where getUTF8Value
        // would convert them as text.
        QPDFObjectHandle ids = fdf.getKey("/ID");
        if (ids.isArray() && ids.getArrayNItems() == 2 && ids.getArrayItem(0).isString() &&
            ids.getArrayItem(1).isString())
            out.fileIDs = {hexText(ids.getArrayItem(0).getStringValue()), hexText(ids.getArrayItem(1).getStringValue())};
    } catch (const TooLarge&) {
        // TooLarge is a runtime_error, so its handler must precede the general one, or excess
        // would be reported as damage. Annotations already converted are dropped with out.
        return refused(tr("The file holds too many values to be read."));
    } catch (const std::exception& e) {
        return refused(tr("The file is damaged: %1").arg(QString::fromUtf8(e.what())));
    }
    out.ok = true;
    return out;
}

} // namespace wf::Fdf
