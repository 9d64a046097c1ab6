#pragma once
// Text encodings by name, over ICU converters. Books name their encodings
// as IANA character-set names ("windows-1251", "koi8-r", "UTF-8") or, in
// older formats, as the numeric encoding constants of the system they were
// made on; both end up here, so that every reader decodes the same way.
//
// Book bytes are untrusted: the lossy decoders never fail (a bad byte
// becomes U+FFFD) and never read past what they are given. The strict ones
// tell "not this encoding" apart from "empty" for callers that try several
// encodings in turn. Any thread.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace wf::TextEncoding {

// Whether ICU has a converter for the name (IANA or one of its aliases).
bool isKnown(const QString& name);
// The IANA name ICU gives the encoding ("cp1251" -> "windows-1251"); null
// for an unknown name.
QString canonicalName(const QString& name);

// The bytes read strictly: nullopt when the name is unknown or the bytes
// are not valid in that encoding.
std::optional<QString> decodeStrict(const QByteArray& bytes, const QString& name);
// The bytes read whatever they hold: invalid sequences become U+FFFD; an
// unknown name reads as UTF-8 (also lossily).
QString decodeLossy(const QByteArray& bytes, const QString& name);
// The text written strictly: nullopt when a character has no form in the
// encoding or the name is unknown.
std::optional<QByteArray> encodeStrict(const QString& text, const QString& name);

// The system encoding constants that book files and stored preferences
// carry, mapped in this one table: the IANA name of a constant (null when
// the table has none), and the constant of a name (~0u when none).
QString ianaNameForSystemEncoding(quint32 encoding);
quint32 systemEncodingForIanaName(const QString& name);
constexpr quint32 kInvalidSystemEncoding = ~0u;

// The IANA name of a Windows code page (1252 -> "windows-1252", 936 ->
// "GBK"); null for a code page ICU does not know.
QString ianaNameForWindowsCodePage(int codePage);

} // namespace wf::TextEncoding
