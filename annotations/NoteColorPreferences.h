#pragma once
// The annotation tools' settings kept per book: colours as "#rrggbb",
// widths, dashing, the line ending and (PDF books) the free-text font,
// under the book preferences "C<kind>Note<attribute>". A group is read only
// when its colour is stored, so a book that never changed a tool keeps the
// defaults. Interface thread.
#include "annotations/CAnnotationAttributes.h"

#include <QString>
#include <QVariant>

#include <functional>

namespace wf {

using PreferenceGetter = std::function<QVariant(const QString& key)>;
using PreferenceSetter = std::function<void(const QVariant& value, const QString& key)>;

// New attributes with the book's stored settings over the defaults.
CAnnotationAttributes getNoteColorPreferences(const PreferenceGetter& get, bool isPDF);
// Stores every setting (the font keys for PDF books only).
void saveNoteColorPreferences(const CAnnotationAttributes& attributes, const PreferenceSetter& set, bool isPDF);

} // namespace wf
