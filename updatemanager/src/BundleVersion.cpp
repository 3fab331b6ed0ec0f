/*
 * Reads a bundle's version string from a parsed property list and rewrites it in a plain numeric
 * form. bundleVersion finds the first "plist" element and its first "dict", then looks up the
 * string that follows a key; the long version key is tried first and the short one only when that
 * yields empty. normalisedVersion splits the text at dots, parses the first three parts as 32-bit
 * decimals, and appends a fourth only when it also parses.
 */
#include "BundleVersion.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace Veloran::UpdateManager
{

namespace
{

using Node = rapidxml::xml_node<char>;

// Only element nodes match, so text or comment nodes never count; a null node is simply no match,
// which lets callers pass nextElement's result straight in.
bool isElement(const Node* node, const char* name)
{
    return node != nullptr && node->type() == rapidxml::node_element && std::strcmp(node->name(), name) == 0;
}

const Node* firstChildElement(const Node* parent, const char* name)
{
    for (const Node* child = parent->first_node(); child != nullptr; child = child->next_sibling())
    {
        if (isElement(child, name))
            return child;
    }
    return nullptr;
}

// The next element after node, skipping texts and comments between a key and its value.
const Node* nextElement(const Node* node)
{
    for (const Node* next = node->next_sibling(); next != nullptr; next = next->next_sibling())
    {
        if (next->type() == rapidxml::node_element)
            return next;
    }
    return nullptr;
}

// The string value that follows <key>name</key> in the dictionary; empty when the key is
// missing or its value is not a string.
std::string stringValue(const Node* dict, const std::string& name)
{
    for (const Node* child = dict->first_node(); child != nullptr; child = child->next_sibling())
    {
        // Only the first key with this name counts: its value decides the result even if a later
        // duplicate key holds a string.
        if (!isElement(child, "key") || name != child->value())
            continue;
        const Node* value = nextElement(child);
        // The length comes from value_size, so the copy does not rely on the value being
        // zero-terminated.
        return isElement(value, "string") ? std::string(value->value(), value->value_size()) : std::string();
    }
    return {};
}

// Digits only, and small enough for 32 bits; anything else is not a version number.
std::optional<std::uint32_t> parseNumber(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after every digit, so the value never exceeds UINT32_MAX before the next
        // multiply and the 64-bit arithmetic cannot overflow; "4294967296" is rejected.
        if (value > UINT32_MAX)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::vector<std::string> splitAtDots(const std::string& text)
{
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;)
    {
        const auto dot = text.find('.', start);
        // Empty parts are kept: "1.2." gives "1", "2", "", and empty text gives one empty part,
        // which then fails to parse.
        parts.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos)
            return parts;
        start = dot + 1;
    }
}

std::string normalisedVersion(const std::string& text)
{
    const std::vector<std::string> parts = splitAtDots(text);
    if (parts.size() < 3)
        return {};
    std::string result;
    for (std::size_t i = 0; i < 3; ++i)
    {
        const auto number = parseNumber(parts[i]);
        if (!number)
            return {};
        // Reprinting the parsed numbers drops leading zeros: "01.2.03" becomes "1.2.3".
        result += (i == 0 ? "" : ".") + std::to_string(*number);
    }
    if (parts.size() > 3)
    {
        if (const auto build = parseNumber(parts[3]))
            result += "." + std::to_string(*build);
    }
    return result;
}

} // namespace

std::string bundleVersion(const rapidxml::xml_document<char>& document)
{
    const Node* plist = firstChildElement(&document, "plist");
    const Node* dict = plist != nullptr ? firstChildElement(plist, "dict") : nullptr;
    if (dict == nullptr)
        return {};
    std::string version = stringValue(dict, "CFBundleVersion");
    // The short version is used only when the long one is missing, empty or not a string, not when
    // it fails to normalise.
    if (version.empty())
        version = stringValue(dict, "CFBundleShortVersionString");
    return normalisedVersion(version);
}

} // namespace Veloran::UpdateManager
