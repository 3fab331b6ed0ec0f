/*
 * Builds the resources-server request URL and reads one server answer object into a ProductRecord.
 * readDescriptionWith does all the reading and takes the release-notes folder as a callable, so
 * both public overloads share it. Strict number parsing and major-version extraction feed it.
 * Every parse failure surfaces as a ptree_error and is turned into a log line and a false return.
 */
#include "ProductDescription.h"

#include "ReleaseNotesPage.h"
#include "Version.h"
#include "basictools/CSingleton.h"
#include "basictools/Resources.h"
#include "basictools/log/Log.h"

#include <boost/property_tree/exceptions.hpp>

#include <cctype>
#include <functional>
#include <limits>

namespace Veloran::UpdateManager
{

namespace
{

using boost::property_tree::ptree;

// Strict unsigned 64-bit decimal: digits only, no sign, no overflow. The stream conversion
// of the property-tree library would take "-1" as 2^64 - 1.
bool parseUnsigned64(const std::string& text, std::uint64_t& value)
{
    if (text.empty())
    {
        return false;
    }
    std::uint64_t result = 0;
    for (const char c : text)
    {
        if (c < '0' || c > '9')
        {
            return false;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Checks before multiplying. Example: with 1844674407370955161 so far, digit 5 gives
        // (max-5)/10 = 1844674407370955161, so it is accepted and reaches 2^64-1. Digit 6 gives
        // 1844674407370955160, which is smaller than the value so far, so it is rejected.
        if (result > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
        {
            return false;
        }
        result = result * 10 + digit;
    }
    value = result;
    return true;
}

// The decimal number at the start of the version's first part ("12" of "12.3.1").
std::int32_t majorVersion(const std::string& version)
{
    // Without a '.', find gives npos and the whole text is used. An empty version gives an empty
    // part and the throw below.
    const std::string first = version.substr(0, version.find('.'));
    std::int64_t number = 0;
    std::size_t digits = 0;
    // Stops at the first non-digit, so "12a.3" gives 12, while "v12" has no leading digit and
    // throws.
    while (digits < first.size() && std::isdigit(static_cast<unsigned char>(first[digits])) != 0)
    {
        number = number * 10 + (first[digits] - '0');
        // The value was at most INT32_MAX before this digit, so number*10+9 still fits in 64 bits
        // and the check cannot itself overflow.
        if (number > std::numeric_limits<std::int32_t>::max())
        {
            throw boost::property_tree::ptree_bad_data("major version does not fit a 32-bit number", version);
        }
        ++digits;
    }
    if (digits == 0)
    {
        throw boost::property_tree::ptree_bad_data("version does not start with a number", version);
    }
    return static_cast<std::int32_t>(number);
}

ProductComponent readComponent(const ptree& element)
{
    ProductComponent component;
    // Every member read with get and no default is required; a missing one throws ptree_bad_path
    // and fails the whole description.
    component.mName = element.get<std::string>("name");
    component.mChecksum = element.get<std::string>("checksum");
    component.mKind = element.get<std::string>("kind");
    component.mHash = element.get<std::string>("hash");
    component.mVersion = element.get<std::string>("version", "");
    const std::string size = element.get<std::string>("size");
    // A negative, signed, empty or overflowing size is reported as bad data rather than wrapped.
    if (!parseUnsigned64(size, component.mSize))
    {
        throw boost::property_tree::ptree_bad_data("conversion of data to type \"uint64\" failed", size);
    }
    component.mDownloadUrl = element.get<std::string>("permalink");
    return component;
}

bool keepComponent(const ProductComponent& component)
{
    // Components that are complete but carry an empty URL, checksum, hash or kind, or the kind
    // "tvn", are dropped silently instead of failing the description.
    return !component.mDownloadUrl.empty() && !component.mChecksum.empty() && !component.mHash.empty() &&
           !component.mKind.empty() && component.mKind != "tvn";
}

bool readDescriptionWith(ProductRecord& record, const ptree& item, const std::function<std::string()>& resourcesFolder)
{
    try
    {
        const std::string sku = item.get<std::string>("product_sku");
        const std::string id = item.get<std::string>("product_id", "");
        // The record's SKU may match either product_sku or product_id. mServerSku later stores
        // product_sku, so a record matched by id learns the server's SKU.
        if (record.mSku != sku && record.mSku != id)
        {
            return false;
        }
        // A name already in the record is kept, and the server's "name" is required only when the
        // record has none.
        const std::string name = record.mName.empty() ? item.get<std::string>("name") : record.mName;
        const std::string permalink = item.get<std::string>("permalink");
        const std::string version = item.get<std::string>("version");

        std::string page = item.get<std::string>("links.product_page.href", "");
        const std::string faq = item.get<std::string>("links.faq_page.href", "");
        const std::string buy = item.get<std::string>("links.buy.href", "");
        const std::string resources = item.get<std::string>("links.product_resources.href", "");
        // resources_site_link is required only when the product-page link is absent or empty.
        if (page.empty())
        {
            page = item.get<std::string>("resources_site_link");
        }

        std::string notesUrl;
        const std::string notes = item.get<std::string>("release_notes_html", "");
        if (!notes.empty())
        {
            // The folder callable runs only when there are notes, so the Resources singleton is
            // not consulted otherwise. A failed write returns empty and leaves the notes URL
            // empty.
            notesUrl = writeReleaseNotesPage(notes, resourcesFolder(), record.mType, record.mSku);
        }

        record.mPlatformMinVersion = item.get<std::string>("platform_min_version", "");
        record.mPlatformMaxVersion = item.get<std::string>("platform_max_version", "");
        record.mPlatformDisplayVersion = item.get<std::string>("platform_display_version", "");

        const std::string first64 = record.mDefinitionNode.get<std::string>("first_64bit_only", "");
        const auto only64Node = record.mDefinitionNode.get_child_optional("64bit_only");
        // A caller-built definition has an empty node, so both flags are absent and the product is
        // not 64-bit only. A non-boolean 64bit_only value throws bad data.
        const bool only64 = only64Node && only64Node->get_value<bool>();
        if (only64 || (!first64.empty() && versionNumber(version) >= versionNumber(first64)))
        {
            record.mOnly64Bit = true;
            // Example: "10.13" becomes "10.13 64 bit", but a display text already containing "64"
            // is left alone.
            if (record.mPlatformDisplayVersion.find("64") == std::string::npos)
            {
                record.mPlatformDisplayVersion += " 64 bit";
            }
        }
        else
        {
            record.mOnly64Bit = false;
        }

        std::uint64_t size = 0;
        // Unlike component sizes, a missing or malformed top-level size is not an error; it
        // becomes 0, meaning unknown.
        if (const auto sizeText = item.get_optional<std::string>("size"); !sizeText || !parseUnsigned64(*sizeText, size))
        {
            size = 0;
        }
        record.mInstallerSize = size;
        record.mChecksum = item.get<std::string>("checksum", "");

        record.mName = name;
        record.mDownloadUrl = permalink;
        record.mLatestVersion = version;
        record.mProductPageUrl = page;
        record.mBuyUrl = buy;
        record.mReleaseNotesUrl = notesUrl;
        record.mResourcesUrl = resources;
        record.mFaqUrl = faq;

        record.mServerSku = sku;
        // This may throw after the fields above have been overwritten, leaving the record partly
        // updated.
        record.mMajorVersion = majorVersion(version);

        record.mParams = item.get_child("params", ptree());

        // Cleared before refilling so a re-read replaces the list. If a later component throws,
        // only the components read before it remain.
        record.mProductComponents.clear();
        if (const auto components = item.get_child_optional("components"))
        {
            for (const auto& [key, element] : *components)
            {
                ProductComponent component = readComponent(element);
                if (keepComponent(component))
                {
                    record.mProductComponents.push_back(std::move(component));
                }
            }
        }
        return true;
    }
    catch (const boost::property_tree::ptree_error& e)
    {
        VLOG_ERROR("description", "AddResourceServerInfo" << "Parse error: " << e.what());
        return false;
    }
}

} // namespace

std::string resourcesUrl(const std::string& serverUrl, const std::string& type, const std::vector<std::string>& skus,
                         const std::string& platform, const std::string& affinity)
{
    // Example: server "S", type "soft", SKUs {"a","b"}, platform "mac" and affinity "x" give
    // "S/api/resources/soft/a;b/mac/x". With no SKUs and no platform the result is
    // "S/api/resources/soft//x".
    std::string url = serverUrl + "/api/resources/" + type + "/";
    for (std::size_t i = 0; i < skus.size(); ++i)
    {
        url += (i == 0 ? "" : ";") + skus[i];
    }
    if (!platform.empty())
    {
        url += "/" + platform;
    }
    return url + "/" + affinity;
}

bool readDescription(ProductRecord& record, const ptree& item)
{
    // The singleton is looked up inside the lambda, only when release notes need a folder.
    return readDescriptionWith(record, item, [] { return CSingleton<Resources>::instance().resourcesFolder(); });
}

bool readDescription(ProductRecord& record, const ptree& item, const std::string& resourcesFolder)
{
    // Capturing by reference is enough because the lambda is used only during this call.
    return readDescriptionWith(record, item, [&resourcesFolder] { return resourcesFolder; });
}

} // namespace Veloran::UpdateManager
