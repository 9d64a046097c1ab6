#pragma once
// Reads an FDF file (from Wrenfield or any PDF program) into note property
// dictionaries, from which CPDFAnnotation::createAnnotationWithProperties
// makes annotations: lines, boxes, ellipses, free text, notes, markups, ink
// and links that go to an address or to a page of the PDF.
//
// Untrusted input: the file's objects are read by platform/FdfReader within
// its bounds; here every entry is checked for its type, and an annotation
// dictionary that lacks a required entry is dropped while the others stay.
// Any thread (fonts are looked up in the platform's font database).
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

namespace wf::CFDFParser {

struct FDFNotes {
    bool ok = false;
    // Why nothing was read (when not ok).
    QString reason;
    QVariantList notes;
    // The annotation dictionaries that made no note (links that go
    // nowhere, unknown kinds, missing entries).
    qint64 skipped = 0;
    // The PDF the file was made for: its identifiers (lower-case
    // hexadecimal, empty when none are named) and its file name.
    QStringList fileIDs;
    QString fileName;
};

FDFNotes readFDFNotes(const QByteArray& data);
// The notes of the file; nothing for a file that can't be read.
std::optional<QVariantList> noteDictionariesFromFDFData(const QByteArray& data);
// One annotation dictionary (platform/FdfReader's values) as a note property
// dictionary; nothing when it lacks a required entry or is of a kind not read.
std::optional<QVariantMap> noteDictionaryFromPDFDictionary(const QVariantMap& dictionary);
// A PDF date ("D:YYYYMMDDHHmmSS+HH'mm'", the later parts optional).
QDateTime dateFromPDFString(const QString& text);

} // namespace wf::CFDFParser
