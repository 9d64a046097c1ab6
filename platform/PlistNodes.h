#pragma once
// The values of libplist nodes, for the readers of property lists and of
// keyed archives, and an owner of a node tree. Each reader takes a node of
// its type (the caller has looked); lengths come from the node, never from
// a terminator. Any thread; nodes are not shared between threads.
#include <QByteArray>
#include <QString>

#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

namespace wf::PlistNodes {

// Seconds between the Unix epoch and the epoch of plist dates (2001-01-01 UTC).
constexpr qint64 kDateEpoch = 978307200;

struct NodeDeleter {
    void operator()(void* n) const
    {
        if (n)
            plist_free(static_cast<plist_t>(n));
    }
};
// A node tree freed with its owner.
using NodePtr = std::unique_ptr<void, NodeDeleter>;

inline QString stringOf(plist_t node)
{
    uint64_t len = 0;
    const char* p = plist_get_string_ptr(node, &len);
    return QString::fromUtf8(p ? p : "", p ? qsizetype(len) : 0);
}

inline QByteArray dataOf(plist_t node)
{
    uint64_t len = 0;
    const char* p = plist_get_data_ptr(node, &len);
    return QByteArray(p ? p : "", p ? qsizetype(len) : 0);
}

inline quint64 uintOf(plist_t node)
{
    uint64_t u = 0;
    plist_get_uint_val(node, &u);
    return u;
}

inline double realOf(plist_t node)
{
    double d = 0;
    plist_get_real_val(node, &d);
    return d;
}

inline bool boolOf(plist_t node)
{
    uint8_t b = 0;
    plist_get_bool_val(node, &b);
    return b != 0;
}

inline quint64 uidOf(plist_t node)
{
    uint64_t u = 0;
    plist_get_uid_val(node, &u);
    return u;
}

// Whether libplist may be given a binary property list: every key of every
// dictionary in its object table is a string without a NUL character.
// libplist reads a UTF-16 key with a NUL character, and then aborts the
// process (an assertion) when the key is asked for. A list whose tables
// don't hold together is refused too: nothing that libplist could read
// differently is let through. Data that is no binary list is not looked at.
bool binaryPlistKeysAreSafe(const QByteArray& data);

// The node tree of a property list, binary or XML; null for no data, more
// than libplist takes, or a list it can't read.
inline NodePtr parse(const QByteArray& data)
{
    if (data.isEmpty() || data.size() > std::numeric_limits<int32_t>::max())
        return NodePtr();
    if (!binaryPlistKeysAreSafe(data))
        return NodePtr();
    plist_t node = nullptr;
    plist_from_memory(data.constData(), uint32_t(data.size()), &node);
    return NodePtr(node);
}

// An array's items in order, through the iterator: taking items by index
// walks the array from its start each time, which made large arrays (keyed
// archives) quadratic. Empty for a node that is not an array.
inline std::vector<plist_t> itemsOf(plist_t array)
{
    std::vector<plist_t> items;
    if (!array || plist_get_node_type(array) != PLIST_ARRAY)
        return items;
    items.reserve(plist_array_get_size(array));
    plist_array_iter it = nullptr;
    plist_array_new_iter(array, &it);
    for (;;) {
        plist_t item = nullptr;
        plist_array_next_item(array, it, &item);
        if (!item)
            break;
        items.push_back(item);
    }
    std::free(it);
    return items;
}

} // namespace wf::PlistNodes
