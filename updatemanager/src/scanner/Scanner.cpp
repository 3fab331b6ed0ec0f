/*
 * Loads a JSON scanner definition into product definitions and their version finders, and answers
 * scans by key. load reads the file under a size limit, loadText parses it, and loadTree walks
 * "self", "macros" and "scanner". For each product node, ProductReader merges the node with its
 * optional macro into a ProductDefinition and its finders, all charged to one SizeBudget per load.
 * loadTree sorts mDefinitions by key so scan can binary-search it, while mFinders maps the same
 * keys to their finder sets.
 */
#include "scanner/Scanner.h"

#include "JsonText.h"
#include "basictools/CException.h"
#include "basictools/log/Log.h"
#include "basictools/stlutils.h"
#include "scanner/FileVersionFinder.h"
#include "scanner/FolderPlaceholders.h"
#include "scanner/JsonVersionFinder.h"
#include "scanner/LocalFile.h"
#include "scanner/RegKeyVersionFinder.h"

#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <algorithm>
#include <memory>
#include <utility>

namespace Veloran::UpdateManager
{

namespace
{

namespace pt = boost::property_tree;
using pt::ptree;

constexpr const char* kCategory = "update_manager";
// The source position named by the unknown-macro exception; people who read our logs rely
// on the text, so it stays fixed.
constexpr const char* kSourceName = "updatemanager/src/scanner/Scanner";
constexpr int kSourceLine = 180;

// Estimated costs, in bytes, of what a load builds besides the texts themselves.
constexpr std::size_t kNodeCost = 96;
constexpr std::size_t kProductCost = sizeof(ProductDefinition) + 256;
constexpr std::size_t kRuleCost = 64;

// Thrown when a load would build more than Scanner::kMaxDefinitionsSize.
struct SizeExceeded
{
};

// Counts down from a limit. A charge that does not fit throws before subtracting, so mLeft never
// goes below zero and the whole load shares one budget.
class SizeBudget
{
public:
    explicit SizeBudget(std::size_t limit) : mLeft(limit) {}

    void charge(std::size_t bytes)
    {
        if (bytes > mLeft)
            throw SizeExceeded();
        mLeft -= bytes;
    }

private:
    std::size_t mLeft;
};

// Estimated size of a subtree: kNodeCost plus the data for each node, plus each child's key.
// Example: a node with data "1.0" and one child "a" holding "x" costs 96+3+1+(96+1) = 197.
std::size_t treeSize(const ptree& tree)
{
    std::size_t size = kNodeCost + tree.data().size();
    for (const auto& [key, child] : tree)
        size += key.size() + treeSize(child);
    return size;
}

// A direct member, without the dotted-path reading of ptree's look-ups (a platform name or
// a key may hold a dot).
const ptree* childOf(const ptree* node, const std::string& name)
{
    if (node == nullptr)
        return nullptr;
    const auto found = node->find(name);
    return found == node->not_found() ? nullptr : &found->second;
}

// The member of the product's node, else of its macro's.
const ptree* lookUp(const ptree& product, const ptree* macro, const std::string& name)
{
    const ptree* value = childOf(&product, name);
    return value != nullptr ? value : childOf(macro, name);
}

std::string textOf(const ptree& value, const std::string& name)
{
    // A node with children is an object or a list, not a text, so it is refused with a bad-data
    // error.
    if (!value.empty())
        throw pt::ptree_bad_data("'" + name + "' is not a text", value.data());
    return value.data();
}

// Missing from both product and macro gives the fallback. A value present but not a leaf
// convertible to bool throws, so "get_resources": "maybe" fails instead of defaulting.
bool flagOf(const ptree& product, const ptree* macro, const std::string& name, bool fallback)
{
    const ptree* value = lookUp(product, macro, name);
    if (value == nullptr)
        return fallback;
    const auto flag = value->empty() ? value->get_value_optional<bool>() : boost::none;
    if (!flag)
        throw pt::ptree_bad_data("'" + name + "' is not a bool", value->data());
    return *flag;
}

// The key of a product node (or of the file's "self" node, without a macro): exactly one of
// "product_id" and "sku", counting the macro's.
ProductKey identityOf(const ptree& node, const ptree* macro)
{
    const ptree* id = lookUp(node, macro, "product_id");
    const ptree* sku = lookUp(node, macro, "sku");
    // Exactly one of the two may be found, counting the macro: product_id on the product and sku
    // from its macro is refused.
    if ((id == nullptr) == (sku == nullptr))
        throw pt::ptree_error("product requires product_id (int) OR sku (string).");
    ProductKey key;
    if (id != nullptr)
    {
        const auto number = id->empty() ? id->get_value_optional<long long>() : boost::none;
        if (!number)
            throw pt::ptree_bad_data("'product_id' is not an integer", id->data());
        // The integer becomes the key's text, so product_id 42 and sku "42" give the same key.
        key.mSku = std::to_string(*number);
    }
    else
    {
        key.mSku = textOf(*sku, "sku");
    }
    const ptree* type = lookUp(node, macro, "type");
    // A missing type means "soft".
    key.mType = type != nullptr ? textOf(*type, "type") : "soft";
    return key;
}

// Registry texts are wide strings. Bytes that are not UTF-8 become U+FFFD rather than an
// exception.
std::wstring wideFromUtf8(const std::string& text)
{
    static constexpr wchar_t kReplacement = 0xFFFD;
    std::wstring result;
    std::size_t i = 0;
    while (i < text.size())
    {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t codepoint = 0;
        char32_t minimum = 0;
        // The lead byte fixes the sequence length and the smallest value that length may encode; a
        // byte that fits no form leaves length 0.
        if (lead < 0x80)
        {
            length = 1;
            codepoint = lead;
        }
        else if ((lead & 0xE0) == 0xC0)
        {
            length = 2;
            codepoint = lead & 0x1F;
            minimum = 0x80;
        }
        else if ((lead & 0xF0) == 0xE0)
        {
            length = 3;
            codepoint = lead & 0x0F;
            minimum = 0x800;
        }
        else if ((lead & 0xF8) == 0xF0)
        {
            length = 4;
            codepoint = lead & 0x07;
            minimum = 0x10000;
        }
        // A sequence cut off by the end of the text is invalid, as is a lead byte with length 0.
        bool valid = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k)
        {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            codepoint = (codepoint << 6) | (next & 0x3F);
        }
        // Overlong forms, values past U+10FFFF and surrogates are refused. Example: C3 A9 gives
        // (0x3 << 6) | 0x29 = U+00E9, while C0 80 decodes to 0, below the minimum 0x80.
        valid = valid && codepoint >= minimum && codepoint <= 0x10FFFF && (codepoint < 0xD800 || codepoint > 0xDFFF);
        result += valid ? static_cast<wchar_t>(codepoint) : kReplacement;
        // After an invalid sequence only one byte is skipped, so each following byte is tried as a
        // new start: C0 80 becomes two U+FFFD.
        i += valid ? length : 1;
    }
    return result;
}

// A product node read into its definition and its version finders, nothing stored yet.
struct ReadProduct
{
    ProductDefinition mDefinition;
    std::vector<std::unique_ptr<VersionFinder>> mFinders;
};

// Reads the product nodes of one load. It holds references to the scanner's platform text and to
// the load's budget, so it must not outlive either.
class ProductReader
{
public:
    ProductReader(const std::string& platform, SizeBudget& budget) : mPlatform(platform), mBudget(budget) {}

    // Throws a property-tree error for a faulty product, SizeExceeded past the budget.
    ReadProduct read(const ptree& node, const ptree* macro)
    {
        // Each product costs kProductCost up front, even one that then fails.
        mBudget.charge(kProductCost);
        ReadProduct product;
        readDefinition(node, macro, product.mDefinition);
        // Rules under "rules_<platform>" are read before the common "rules", so their finders are
        // added first.
        if (!mPlatform.empty())
            readRules(lookUp(node, macro, "rules_" + mPlatform), product);
        readRules(lookUp(node, macro, "rules"), product);
        return product;
    }

private:
    void readDefinition(const ptree& node, const ptree* macro, ProductDefinition& definition)
    {
        const ProductKey key = identityOf(node, macro);
        definition.mSku = key.mSku;
        definition.mType = key.mType;
        const ptree* name = lookUp(node, macro, "name");
        if (name == nullptr)
            throw pt::ptree_bad_path("No such node", ptree::path_type("name"));
        definition.mName = textOf(*name, "name");
        // Texts that come from the macro are copied into every product that uses it.
        mBudget.charge(definition.mSku.size() + definition.mType.size() + definition.mName.size());
        definition.mGetResources = flagOf(node, macro, "get_resources", true);
        definition.mMacArmPatchNeeded = flagOf(node, macro, "macARM_patch_needed", false);
        definition.mLocalVersion = kNotInstalled;
        // The key, name and merged properties are set before the string properties below, since
        // their placeholders can name any of them.
        definition.mDefinitionNode = mergedProperties(node, macro);

        // The uninstaller text is split at each ';' into mUninstallers.
        stlutils::split(stringProperty(node, macro, "uninstaller", definition), ";", definition.mUninstallers);
        definition.mUninstallerMinVersion = stringProperty(node, macro, "uninstaller_min_version", definition);
        definition.mPrefsPath = stringProperty(node, macro, "prefs_path", definition);
        refreshUninstaller(definition);
    }

    // The macro's properties, each of the product's own replacing the entry of its name or
    // added after them.
    ptree mergedProperties(const ptree& node, const ptree* macro)
    {
        const ptree* inherited = childOf(macro, "properties");
        const ptree* own = childOf(&node, "properties");
        // Both trees are charged in full, an upper bound, since an entry that gets replaced is
        // counted twice.
        mBudget.charge((inherited != nullptr ? treeSize(*inherited) : 0) + (own != nullptr ? treeSize(*own) : 0));
        ptree merged = inherited != nullptr ? *inherited : ptree();
        if (own == nullptr)
            return merged;
        // Example: macro {a:1, b:2} and own {b:3, c:4} give {a:1, b:3, c:4}. When a key repeats in
        // the merged tree, only its first entry is replaced.
        for (const auto& entry : *own)
        {
            const auto found = merged.find(entry.first);
            if (found != merged.not_found())
                merged.to_iterator(found)->second = entry.second;
            else
                merged.push_back(entry);
        }
        return merged;
    }

    // A text, or an object of texts by platform name, with the folder and then the
    // definition placeholders replaced.
    std::string stringProperty(const ptree& node, const ptree* macro, const std::string& name,
                               const ProductDefinition& definition)
    {
        const ptree* value = lookUp(node, macro, name);
        // A value with children is read as an object by platform name: {"mac": "x", "win": "y"}
        // with platform "mac" gives "x", and an object lacking that member gives an empty text.
        const ptree* text = value != nullptr && !value->empty() ? childOf(value, mPlatform) : value;
        if (text == nullptr)
            return {};
        return applyDefinitionPlaceholders(applyFolderPlaceholders(text->data()), definition);
    }

    // "<sku>", "<product_id>", "<name>", "<type>" and "<property>" (a property name that
    // exactly one merged entry has) are replaced; anything else in angle brackets stays. One
    // pass from left to right: an inserted text is not scanned again, so a property that
    // names itself cannot loop. A name holds no '<', so in "<a<b>" only "<b>" is a candidate.
    std::string applyDefinitionPlaceholders(const std::string& text, const ProductDefinition& definition)
    {
        std::string result;
        auto append = [&](const std::string& piece, std::size_t from, std::size_t count) {
            // Takes at most what is left of piece after from, so a count of npos means the rest.
            // Every byte appended is charged to the budget.
            const std::size_t length = std::min(count, piece.size() - from);
            mBudget.charge(length);
            result.append(piece, from, length);
        };
        std::size_t position = 0;
        for (;;)
        {
            const std::size_t open = text.find('<', position);
            const std::size_t close = open == std::string::npos ? open : text.find('>', open);
            // With no '<', or a '<' that no '>' follows, the rest is copied as it stands after the
            // loop.
            if (close == std::string::npos)
                break;
            // Each '>' closes the nearest '<' before it. Example: "<sku>-<x>" with sku "123" gives
            // "123-<x>" unless exactly one property is named x.
            const std::size_t start = text.rfind('<', close);
            append(text, position, start - position);
            const std::string name = text.substr(start + 1, close - start - 1);
            std::string value;
            if (placeholderValue(name, definition, value))
                append(value, 0, value.size());
            else
                append(text, start, close + 1 - start);
            position = close + 1;
        }
        append(text, position, std::string::npos);
        return result;
    }

    static bool placeholderValue(const std::string& name, const ProductDefinition& definition, std::string& value)
    {
        // A product keyed by sku also answers to "<product_id>"; both give mSku.
        if (name == "sku" || name == "product_id")
            value = definition.mSku;
        else if (name == "name")
            value = definition.mName;
        else if (name == "type")
            value = definition.mType;
        else if (definition.mDefinitionNode.count(name) == 1)
            value = definition.mDefinitionNode.find(name)->second.data();
        else
            return false;
        return true;
    }

    // A list of rules, as a whole the product's own or else its macro's.
    void readRules(const ptree* rules, ReadProduct& product)
    {
        if (rules == nullptr)
            return;
        for (const auto& [ignored, rule] : *rules)
        {
            // Every rule costs something, so that many products sharing a macro's long list
            // of rules cannot keep a load busy.
            mBudget.charge(kRuleCost);
            // A rule is an object whose first member names its kind. An empty one is skipped,
            // though it has already been charged.
            if (rule.empty())
                continue;
            const auto& [kind, value] = rule.front();
            if (kind == "file")
            {
                // File and json paths get the definition placeholders here; the finder's own
                // constructor then replaces the folder placeholders.
                product.mFinders.push_back(
                    std::make_unique<FileVersionFinder>(applyDefinitionPlaceholders(value.data(), product.mDefinition)));
            }
            else if (kind == "json")
            {
                product.mFinders.push_back(
                    std::make_unique<JsonVersionFinder>(applyDefinitionPlaceholders(value.data(), product.mDefinition)));
            }
            else if (kind == "regkey")
            {
                // A regkey value needs two or three texts: key, value name and an optional third.
                // A single text has no children, so its size is 0 and it is refused.
                if (value.size() != 2 && value.size() != 3)
                {
                    VLOG_WARNING(kCategory, "Missing a string in RegkeyVersionFinder definition in json '" << kind << "'");
                    continue;
                }
                std::vector<std::wstring> texts;
                for (const auto& text : value)
                {
                    mBudget.charge(sizeof(wchar_t) * text.second.data().size());
                    texts.push_back(wideFromUtf8(text.second.data()));
                }
                // With two texts, the third becomes an empty string.
                texts.resize(3);
                product.mFinders.push_back(std::make_unique<RegKeyVersionFinder>(texts[0], texts[1], texts[2]));
            }
            else
            {
                // An unknown kind is logged and skipped; the product keeps its other rules.
                VLOG_WARNING(kCategory, "Could not add Unknown Rule '" << kind << "'");
            }
        }
    }

    const std::string& mPlatform;
    SizeBudget& mBudget;
};

// Orders definitions by ProductKey's own comparison. loadTree sorts with it and scan searches with
// it, so both use the same order.
bool byKey(const ProductDefinition& a, const ProductDefinition& b)
{
    return ProductKey{a.mSku, a.mType} < ProductKey{b.mSku, b.mType};
}

} // namespace

Scanner::Scanner(const std::string& definitionFilePath, const std::string& platform) : mPlatform(platform)
{
    // An empty path leaves the scanner empty; load or loadText can fill it later.
    if (!definitionFilePath.empty())
        load(definitionFilePath);
}

bool Scanner::knows(const ProductKey& key) const
{
    // loadTree creates an mFinders entry for each stored product, even one without rules, so this
    // is true for every loaded key.
    return mFinders.count(key) > 0;
}

ProductDefinition Scanner::scan(const ProductKey& key) const
{
    VLOG_DEBUG(kCategory, "Searching for (" << key.mSku << ", " << key.mType << ")");
    ProductDefinition wanted;
    wanted.mSku = key.mSku;
    wanted.mType = key.mType;
    // lower_bound relies on mDefinitions being sorted by byKey, which loadTree ensures after each
    // load.
    const auto found = std::lower_bound(mDefinitions.begin(), mDefinitions.end(), wanted, byKey);
    if (found == mDefinitions.end() || byKey(wanted, *found))
    {
        // An unknown key gives back only its sku and type, marked as not installed.
        wanted.mLocalVersion = kNotInstalled;
        return wanted;
    }

    ProductDefinition definition = *found;
    // The stored definition stays untouched. Each scan sets its own copy to kNotInstalled before
    // the finders run.
    definition.mLocalVersion = kNotInstalled;
    const auto finders = mFinders.find(key);
    if (finders != mFinders.end())
    {
        bool itemFound = false;
        // The found flag is not used; only the version text goes into the result.
        finders->second.findVersion(definition.mLocalVersion, itemFound);
        VLOG_DEBUG(kCategory, "Searching for " << key.mSku << ", Found " << definition.mName << "/"
                                               << definition.mLocalVersion);
    }
    refreshUninstaller(definition);
    return definition;
}

bool Scanner::load(const std::string& path)
{
    boost::system::error_code error;
    // A missing path, or one the check cannot examine, gives only a warning and false.
    if (!boost::filesystem::exists(path, error) || error)
    {
        VLOG_WARNING(kCategory, "Could not find scanner definition file: " << path);
        mLoaded = false;
        return false;
    }
    // Clearing before the read means a read failure below leaves an empty, unloaded scanner.
    clear();
    std::string text;
    std::string reason;
    if (!readLocalFile(path, kMaxDefinitionFileSize, text, reason))
    {
        VLOG_ERROR(kCategory, " Caught exception while parsing json file " << path << ": "
                                                                           << pt::json_parser_error(reason, path, 0).what());
        return false;
    }
    return loadText(text, path);
}

bool Scanner::loadText(const std::string& text, const std::string& sourceName)
{
    clear();
    ptree document;
    try
    {
        readJsonText(text, sourceName, document);
    }
    catch (const pt::ptree_error& error)
    {
        VLOG_ERROR(kCategory, " Caught exception while parsing json file " << sourceName << ": " << error.what());
        return false;
    }
    loadTree(document);
    // Set after loadTree, which clears it. A file without a "scanner" node, or one cut short by
    // the budget, still counts as loaded.
    mLoaded = true;
    return true;
}

void Scanner::loadTree(const ptree& document)
{
    clear();
    // One budget covers every product in the load, so all that is built together stays within
    // kMaxDefinitionsSize.
    SizeBudget budget(kMaxDefinitionsSize);
    ProductReader reader(mPlatform, budget);
    try
    {
        if (const ptree* version = childOf(&document, "version"))
            mFileVersion = version->data();
        if (const ptree* self = childOf(&document, "self"))
            mSelfKey = identityOf(*self, nullptr);
        if (const ptree* macros = childOf(&document, "macros"))
        {
            for (const auto& [name, node] : *macros)
                mMacros[name] = node;
        }
        const ptree* products = childOf(&document, "scanner");
        if (products == nullptr)
            throw pt::ptree_bad_path("No such node", ptree::path_type("scanner"));

        for (const auto& [ignored, node] : *products)
        {
            try
            {
                const ptree* macro = nullptr;
                if (const ptree* macroName = childOf(&node, "macro"))
                {
                    const std::string name = textOf(*macroName, "macro");
                    const auto found = mMacros.find(name);
                    // An empty name means no macro unless one is named "". Any other unknown name
                    // is logged and raised as CException.
                    if (!name.empty() && found == mMacros.end())
                    {
                        const std::string message = "Scanner definition file: Unknown macro " + name;
                        VLOG_ERROR(kCategory, message);
                        throw CException(message, kSourceName, kSourceLine);
                    }
                    macro = found != mMacros.end() ? &found->second : nullptr;
                }

                // A product is stored only after read has finished, so a product that throws
                // leaves nothing behind.
                ReadProduct product = reader.read(node, macro);
                const ProductKey key{product.mDefinition.mSku, product.mDefinition.mType};
                mDefinitions.push_back(std::move(product.mDefinition));
                // A repeated key adds its finders to the set already there.
                VersionFinderSet& finders = mFinders[key];
                for (auto& finder : product.mFinders)
                    finders.add(std::move(finder));
                VLOG_DEBUG(kCategory, finders.mVersionFinders.size() << " scan rules to find (" << key.mSku << ","
                                                                     << key.mType << ")");
            }
            catch (const pt::ptree_error& error)
            {
                // The name is taken from the product's own node only, and may be empty in the log
                // line.
                const ptree* name = childOf(&node, "name");
                VLOG_WARNING(kCategory, "Bad scanner definition for product '" << (name != nullptr ? name->data() : "")
                                                                               << "': " << error.what());
            }
        }
    }
    catch (const pt::ptree_error& error)
    {
        VLOG_ERROR(kCategory, "'scanner' node not found in scanner definition file: " << error.what());
    }
    catch (const SizeExceeded&)
    {
        // Products stored before the budget ran out are kept, and the sort below still runs over
        // them.
        VLOG_ERROR(kCategory, "Scanner definition file: the products need more than "
                                  << kMaxDefinitionsSize << " bytes; the remaining ones are left out");
    }

    // The stable sort keeps products with equal keys in file order, so scan's lower_bound finds
    // the one listed first.
    std::stable_sort(mDefinitions.begin(), mDefinitions.end(), byKey);
    const auto duplicate = std::adjacent_find(mDefinitions.begin(), mDefinitions.end(),
                                              [](const ProductDefinition& a, const ProductDefinition& b) {
                                                  return !byKey(a, b) && !byKey(b, a);
                                              });
    // Only the first duplicate pair is reported; all duplicates stay in the list.
    if (duplicate != mDefinitions.end())
        VLOG_ERROR(kCategory, "Duplicate product in scanner file! " << "sku: " << duplicate->mSku
                                                                     << " type: " << duplicate->mType);
}

// Resets all loaded state, including mLoaded and the macros, so each load starts from nothing.
void Scanner::clear()
{
    mDefinitions.clear();
    mFinders.clear();
    mLoaded = false;
    mSelfKey = ProductKey();
    mFileVersion.clear();
    mMacros.clear();
}

} // namespace Veloran::UpdateManager
