/*
 * Keeps entries in a vector that is searched linearly by key, so first-set order is kept. Setting
 * a key replaces its value and type in place, and lookups return a value only when the stored type
 * matches.
 */
#include "platform/Message.h"

#include <algorithm>

namespace Veloran::Platform
{

// Text is cut at its first zero byte: "ab\0cd" is stored as "ab". Without a zero, find gives npos
// and substr keeps the whole string.
void Message::setString(const std::string& key, const std::string& value)
{
    set(key, Type::kString, value.substr(0, value.find('\0')));
}

void Message::setData(const std::string& key, const std::string& bytes)
{
    set(key, Type::kData, bytes);
}

const std::string* Message::string(const std::string& key) const
{
    return find(key, Type::kString);
}

const std::string* Message::data(const std::string& key) const
{
    return find(key, Type::kData);
}

void Message::set(const std::string& key, Type type, std::string value)
{
    const auto existing = std::find_if(mEntries.begin(), mEntries.end(),
                                       [&key](const Entry& entry) { return entry.mKey == key; });
    // A replaced entry keeps its position and may change type, so setData then setString on one
    // key leaves a single text entry.
    if (existing != mEntries.end())
    {
        existing->mType = type;
        existing->mValue = std::move(value);
        return;
    }
    mEntries.push_back(Entry{key, type, std::move(value)});
}

const std::string* Message::find(const std::string& key, Type type) const
{
    for (const auto& entry : mEntries)
    {
        // Keys are unique, so the first match decides: a key stored as data makes string() return
        // null.
        if (entry.mKey == key)
            return entry.mType == type ? &entry.mValue : nullptr;
    }
    return nullptr;
}

} // namespace Veloran::Platform
