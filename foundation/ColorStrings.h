#pragma once
// The system's colour strings ("#rrggbb", lower case) and back, the library
// background colour, colour comparison, and a few small collection helpers:
// identity tests on arrays and the one in-process drag payload.
#include <QColor>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>

#include <algorithm>

namespace wf {

namespace NSColor_ZOdu {

// "#rrggbb": each component times 255, truncated. Null for an invalid colour.
QString hexColor(const QColor& color);
// An optional "#", then hex digits read as one unsigned 32-bit number:
// red bits 16-23, green 8-15, blue 0-7; opaque. Opaque black without digits.
QColor colorWithHexColorString(const QString& string);
// Dark grey under a dark interface (platform/Appearance), else the light
// library background.
QColor colorForShelfBg();
// Same colour space, and for RGB each component (alpha too) equal to a
// thousandth; other spaces compare exactly.
bool isEqualWithColor(const QColor& self, const QColor& other);

} // namespace NSColor_ZOdu

namespace NSArray_ZOdu {

template <typename T>
bool containsObjectIdenticalTo(const QList<T*>& self, const T* object)
{
    return std::find(self.cbegin(), self.cend(), object) != self.cend();
}

template <typename T>
bool containsAnyObjectsIdenticalTo(const QList<T*>& self, const QList<T*>& objects)
{
    return std::any_of(objects.cbegin(), objects.cend(),
                       [&](const T* o) { return containsObjectIdenticalTo(self, o); });
}

// For each element of objects, the first index of an equal element of self.
template <typename T>
QList<qsizetype> indexesOfObjects(const QList<T>& self, const QList<T>& objects)
{
    QSet<qsizetype> seen;
    QList<qsizetype> out;
    for (const T& o : objects) {
        const qsizetype i = self.indexOf(o);
        if (i >= 0 && !seen.contains(i)) {
            seen.insert(i);
            out.append(i);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace NSArray_ZOdu

// The payload of drags inside the application: one per process, not per
// pasteboard. Main thread only.
namespace NSPasteboard_ZOdu {

bool setObjectsOfAnyType(const QVariant& payload);
void removeObjectsOfAnyType();
QVariant getObjectsOfAnyType();

} // namespace NSPasteboard_ZOdu

} // namespace wf
