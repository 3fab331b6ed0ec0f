/*
 * Tests Scanner, which reads a JSON definition file for one platform into product definitions plus
 * a list of version finders per product key, and scans disk for installed versions. The tests
 * cover macro inheritance, platform-suffixed keys, placeholder expansion, rule parsing, warnings
 * for faulty or duplicate products, and limits on hostile files. The ScannerFile fixture writes
 * files into a temporary folder, with "$DIR" replaced by that folder. keysOf lists the stored
 * definitions as "sku/type" in their stored order. finderAt fetches a product's finder by position
 * and expected type.
 */
#include "scanner/FileVersionFinder.h"
#include "scanner/JsonVersionFinder.h"
#include "scanner/RegKeyVersionFinder.h"
#include "scanner/Scanner.h"

#include "basictools/CException.h"
#include "basictools/stlutils.h"
#include "updatemanager/HttpTestHelpers.h"
#include "updatemanager/ScannerTestFiles.h"

#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>

#include <functional>
#include <string>
#include <vector>

namespace UM = Veloran::UpdateManager;
using VeloranTest::makeBundle;
using VeloranTest::countOf;
using VeloranTest::repeat;
using VeloranTest::writeFile;

namespace
{

// Products in these files that give no type get "soft", so most keys are built with it.
UM::ProductKey soft(const std::string& sku)
{
    return UM::ProductKey{sku, "soft"};
}

std::vector<std::string> keysOf(const UM::Scanner& scanner)
{
    std::vector<std::string> keys;
    for (const UM::ProductDefinition& definition : scanner.mDefinitions)
        keys.push_back(definition.mSku + "/" + definition.mType);
    return keys;
}

template <typename Finder>
const Finder* finderAt(const UM::Scanner& scanner, const UM::ProductKey& key, std::size_t index)
{
    const auto& finders = scanner.mFinders.at(key).mVersionFinders;
    // Gives null both when the index is past the end and when the finder there is another type, so
    // one ASSERT_NE checks both.
    return index < finders.size() ? dynamic_cast<const Finder*>(finders[index].get()) : nullptr;
}

class ScannerFile : public ::testing::Test
{
public:
    // Writes a definition file, with "$DIR" standing for the test's folder.
    std::string definitionFile(std::string json, const std::string& name = "scanner.json")
    {
        // Every "$DIR" becomes the test folder, so paths in the JSON point into it.
        Veloran::stlutils::replace_all(json, "$DIR", mDir.path().string());
        writeFile(mDir.file(name), json);
        return mDir.file(name);
    }
    std::string dir() const { return mDir.path().string(); }

    VeloranTest::TestTempDir mDir;
};

// Macros, per-platform values and both kinds of placeholders in one file.
const char* const kCatalogue = R"({
  "version": "7",
  "self": {"sku": "updater", "type": "tool"},
  "macros": {
    "app": {
      "get_resources": false,
      "properties": {"folder": "Veloran", "edition": "Pro", "base": "$DIR/Applications"},
      "uninstaller": {"mac": ";<user><folder>/a;;<base>/Uninstall <name>.app;", "win": "C:\\u.exe"},
      "uninstaller_min_version": "2.0",
      "prefs_path": "<user>Prefs/<sku>-<product_id>-<type>/<edition>/<nothing>",
      "rules_mac": [{"file": "<base>/<name>.app"}],
      "rules": [{"json": "$DIR/<sku>.json"}]
    },
    "unused": {"name": "never"}
  },
  "scanner": [
    {"macro": "app", "product_id": 42, "name": "Orvessa",
     "properties": {"edition": "Lite", "extra": "<folder>"}},
    {"sku": "plain", "type": "font", "name": "Plain", "macARM_patch_needed": true,
     "uninstaller_min_version": {"win": "1.0"}, "uninstaller": {"win": "x"}},
    {"macro": "app", "sku": "json-only", "name": "Json Only", "rules_mac": []},
    {"macro": "app", "sku": "absent", "name": "Absent"}
  ]
})";

TEST_F(ScannerFile, ReadsMacrosPlatformValuesAndPlaceholders)
{
    // Sets the home folder, so "<user>" expands to dir()/home/.
    VeloranTest::ScopedHome home(dir() + "/home");
    const UM::Scanner scanner(definitionFile(kCatalogue), "mac");

    EXPECT_TRUE(scanner.mLoaded);
    EXPECT_EQ(scanner.mFileVersion, "7");
    EXPECT_EQ(scanner.mSelfKey, (UM::ProductKey{"updater", "tool"}));
    // Both macros are stored, even one no product uses.
    EXPECT_EQ(scanner.mMacros.size(), 2u);
    // Definitions come out ordered by key rather than by file order: "plain", second in the file,
    // ends up last. A product_id of 42 becomes the sku "42".
    EXPECT_EQ(keysOf(scanner), (std::vector<std::string>{"42/soft", "absent/soft", "json-only/soft", "plain/font"}));

    const UM::ProductDefinition& orvessa = scanner.mDefinitions[0];
    EXPECT_EQ(orvessa.mName, "Orvessa");
    EXPECT_EQ(orvessa.mLocalVersion, "not_installed");
    // get_resources comes from the macro, which sets it to false.
    EXPECT_FALSE(orvessa.mGetResources);
    EXPECT_FALSE(orvessa.mMacArmPatchNeeded);
    // The macro's properties, the product's own replacing or added; property texts are not
    // expanded themselves.
    std::vector<std::string> properties;
    for (const auto& [name, value] : orvessa.mDefinitionNode)
        properties.push_back(name + "=" + value.data());
    // The macro's "edition" is replaced in place by the product's "Lite", and "extra" is appended.
    // It still reads "<folder>" because property values are not expanded.
    EXPECT_EQ(properties, (std::vector<std::string>{"folder=Veloran", "edition=Lite", "base=" + dir() + "/Applications",
                                                    "extra=<folder>"}));
    // The mac list is split at semicolons and its empty entries dropped. "<user><folder>/a"
    // becomes dir()/home/Veloran/a.
    EXPECT_EQ(orvessa.mUninstallers, (std::vector<std::string>{dir() + "/home/Veloran/a",
                                                                dir() + "/Applications/Uninstall Orvessa.app"}));
    EXPECT_EQ(orvessa.mUninstallerMinVersion, "2.0");
    // Placeholders are resolved from the product's own values: sku and product_id both give 42,
    // and type gives soft. "<nothing>", which names no value, stays as written.
    EXPECT_EQ(orvessa.mPrefsPath, dir() + "/home/Prefs/42-42-soft/Lite/<nothing>");
    EXPECT_TRUE(orvessa.mDefaultDestinationDir.empty());
    ASSERT_EQ(scanner.mFinders.at(soft("42")).mVersionFinders.size(), 2u);
    // The platform's rules come first, then the common ones.
    ASSERT_NE(finderAt<UM::FileVersionFinder>(scanner, soft("42"), 0), nullptr);
    // The mac rule "<base>/<name>.app" expands with the macro's base and the product's name.
    EXPECT_EQ(finderAt<UM::FileVersionFinder>(scanner, soft("42"), 0)->mPath, dir() + "/Applications/Orvessa.app");
    ASSERT_NE(finderAt<UM::JsonVersionFinder>(scanner, soft("42"), 1), nullptr);
    EXPECT_EQ(finderAt<UM::JsonVersionFinder>(scanner, soft("42"), 1)->mPath, dir() + "/42.json");

    const UM::ProductDefinition& plain = scanner.mDefinitions[3];
    // Without a macro, get_resources defaults to true.
    EXPECT_TRUE(plain.mGetResources);
    EXPECT_TRUE(plain.mMacArmPatchNeeded);
    // Only a "win" value is given, so on mac the minimum version and the uninstallers are empty.
    EXPECT_EQ(plain.mUninstallerMinVersion, "");
    EXPECT_TRUE(plain.mUninstallers.empty());
    EXPECT_TRUE(plain.mDefinitionNode.empty());
    EXPECT_TRUE(scanner.knows(UM::ProductKey{"plain", "font"}));
    // A product with no rules is still known, with an empty finder list.
    EXPECT_TRUE(scanner.mFinders.at(UM::ProductKey{"plain", "font"}).mVersionFinders.empty());

    // A product's own empty list replaces the macro's.
    EXPECT_EQ(scanner.mFinders.at(soft("json-only")).mVersionFinders.size(), 1u);

    // Another platform takes its own values and rules.
    const UM::Scanner windows(definitionFile(kCatalogue), "win");
    EXPECT_EQ(windows.mDefinitions[0].mUninstallers, (std::vector<std::string>{"C:\\u.exe"}));
    EXPECT_EQ(windows.mDefinitions[3].mUninstallerMinVersion, "1.0");
    EXPECT_EQ(windows.mFinders.at(soft("42")).mVersionFinders.size(), 1u);
}

TEST_F(ScannerFile, ScanFindsInstalledVersions)
{
    VeloranTest::ScopedHome home(dir() + "/home");
    // Orvessa's bundle says 3.4.5, and the mac file rule finds it first.
    makeBundle(dir() + "/Applications/Orvessa.app", "3.4.5");
    writeFile(dir() + "/json-only.json", "{\"version\": \"1.0.2\"}");
    // The uninstaller of an installed product is looked for on disk.
    writeFile(dir() + "/Applications/Uninstall Orvessa.app", "");
    const UM::Scanner scanner(definitionFile(kCatalogue), "mac");

    VeloranTest::TraceLog log;
    // scan returns a copy filled with what was found, leaving the stored definition untouched.
    const UM::ProductDefinition orvessa = scanner.scan(soft("42"));
    EXPECT_EQ(orvessa.mLocalVersion, "3.4.5");
    EXPECT_EQ(orvessa.mName, "Orvessa");
    EXPECT_TRUE(orvessa.mUninstallerFound);
    EXPECT_EQ(orvessa.mUninstallerIndex, 1u);
    EXPECT_NE(log.text().find("Searching for (42, soft)"), std::string::npos);
    EXPECT_NE(log.text().find("Searching for 42, Found Orvessa/3.4.5"), std::string::npos);

    EXPECT_EQ(scanner.scan(soft("json-only")).mLocalVersion, "1.0.2");
    const UM::ProductDefinition absent = scanner.scan(soft("absent"));
    EXPECT_EQ(absent.mLocalVersion, "not_installed");
    EXPECT_FALSE(absent.mUninstallerFound);
    EXPECT_EQ(scanner.scan(UM::ProductKey{"plain", "font"}).mLocalVersion, "not_installed");
    // The stored definitions are not changed by a scan.
    EXPECT_EQ(scanner.mDefinitions[0].mLocalVersion, "not_installed");

    // A version below the uninstaller's minimum does not allow it.
    makeBundle(dir() + "/Applications/Orvessa.app", "1.9.0");
    EXPECT_FALSE(scanner.scan(soft("42")).mUninstallerFound);

    // A product the file does not describe gets a bare definition.
    EXPECT_FALSE(scanner.knows(soft("other")));
    // An unknown key still gets a definition, with only sku and type set and get_resources left
    // true.
    const UM::ProductDefinition other = scanner.scan(soft("other"));
    EXPECT_EQ(other.mSku, "other");
    EXPECT_EQ(other.mType, "soft");
    EXPECT_EQ(other.mName, "");
    EXPECT_EQ(other.mLocalVersion, "not_installed");
    EXPECT_TRUE(other.mGetResources);
}

TEST_F(ScannerFile, FaultyProductsAreLeftOutWithOneWarningEach)
{
    VeloranTest::LogCapture log;
    // "scanner" is an object here, and its members are read as products like array elements.
    const UM::Scanner scanner(definitionFile(R"({
      "macros": {"skued": {"sku": "from-macro"}},
      "scanner": {
        "a": {"sku": "both", "product_id": 1, "name": "Both"},
        "b": {"name": "Neither"},
        "c": {"macro": "skued", "product_id": 2, "name": "Mixed"},
        "d": {"product_id": "12abc", "name": "BadId"},
        "e": {"sku": "noname"},
        "f": {"sku": "objname", "name": {"en": "x"}},
        "g": {"sku": "flag", "name": "Flag", "get_resources": "maybe"},
        "h": 5,
        "i": {"macro": {"x": 1}, "sku": "m", "name": "BadMacro"},
        "j": {"macro": "skued", "name": "Good", "type": "plugin"},
        "k": {"product_id": 42, "name": "Number"}
      }
    })"), "mac");

    EXPECT_TRUE(scanner.mLoaded);
    // Only "j", whose sku comes from its macro, and "k", whose product_id becomes the sku "42",
    // survive.
    EXPECT_EQ(keysOf(scanner), (std::vector<std::string>{"42/soft", "from-macro/plugin"}));
    const std::string text = log.text();
    // Nine products, "a" through "i", each give exactly one warning, named by the product's name
    // text. That name is empty when the name is missing or is not a text.
    EXPECT_EQ(countOf(text, "Bad scanner definition for product '"), 9u) << text;
    const std::string identity = "': product requires product_id (int) OR sku (string).";
    for (const std::string& line :
         {"'Both" + identity, "'Neither" + identity, "'Mixed" + identity,
          std::string("'BadId': 'product_id' is not an integer"), std::string("'': No such node (name)\n"),
          std::string("'': 'name' is not a text"), std::string("'Flag': 'get_resources' is not a bool"),
          std::string("'BadMacro': 'macro' is not a text")})
    {
        EXPECT_NE(text.find("Bad scanner definition for product " + line), std::string::npos) << line << "\n" << text;
    }
}

TEST_F(ScannerFile, RulesOfTheProductReplaceTheMacrosAndBadRulesAreSkipped)
{
    VeloranTest::LogCapture log;
    const UM::Scanner scanner(definitionFile(R"({
      "macros": {"m": {"rules": [{"file": "/macro/<sku>.app"}]}},
      "scanner": [
        {"macro": "m", "sku": "own", "name": "Own",
         "rules": [{}, "text", {"regkey": ["only one"]}, {"exe": "x.exe"},
                   {"regkey": ["HKLM\\Software\\Veloran", "Version"]},
                   {"regkey": ["K/V", "N", "third", "fourth"]},
                   {"json": "/p/<name>.json", "file": "ignored"}]},
        {"macro": "m", "sku": "inherited", "name": "Inherited"}
      ]
    })"), "mac");

    // Of the seven rules, only the two-text regkey rule and the json rule make finders.
    const auto& own = scanner.mFinders.at(soft("own")).mVersionFinders;
    ASSERT_EQ(own.size(), 2u);
    const auto* regkey = finderAt<UM::RegKeyVersionFinder>(scanner, soft("own"), 0);
    ASSERT_NE(regkey, nullptr);
    // The key text is split at its last backslash into path and leaf.
    EXPECT_EQ(regkey->mKeyPath, L"HKLM\\Software");
    EXPECT_EQ(regkey->mKeyLeaf, L"Veloran");
    EXPECT_EQ(regkey->mValueName, L"Version");
    EXPECT_EQ(regkey->mThirdText, L"");
    ASSERT_NE(finderAt<UM::JsonVersionFinder>(scanner, soft("own"), 1), nullptr);
    // In a rule holding both "json" and "file", the json one is used, with "<name>" expanding to
    // the product's name.
    EXPECT_EQ(finderAt<UM::JsonVersionFinder>(scanner, soft("own"), 1)->mPath, "/p/Own.json");
    ASSERT_NE(finderAt<UM::FileVersionFinder>(scanner, soft("inherited"), 0), nullptr);
    // A product without its own rules inherits the macro's, with "<sku>" expanded for that
    // product.
    EXPECT_EQ(finderAt<UM::FileVersionFinder>(scanner, soft("inherited"), 0)->mPath, "/macro/inherited.app");

    const std::string text = log.text();
    EXPECT_EQ(countOf(text, "Missing a string in RegkeyVersionFinder definition in json 'regkey'"), 2u) << text;
    EXPECT_EQ(countOf(text, "Could not add Unknown Rule 'exe'"), 1u) << text;
}

TEST_F(ScannerFile, DuplicateKeysAreReportedOnceAndTheirRulesJoined)
{
    makeBundle(dir() + "/second/D.app", "5.0.0");
    VeloranTest::TraceLog log;
    const UM::Scanner scanner(definitionFile(R"({"scanner": [
      {"sku": "D", "name": "First", "rules": [{"file": "$DIR/first/<sku>.app"}]},
      {"sku": "D", "name": "Second", "rules": [{"file": "$DIR/second/<sku>.app"}]},
      {"sku": "D", "name": "Third"},
      {"sku": "E", "name": "Other"},
      {"sku": "E", "name": "Other again"}
    ]})"), "mac");

    // Every duplicate stays among the definitions, while the finders of a key are joined.
    EXPECT_EQ(keysOf(scanner), (std::vector<std::string>{"D/soft", "D/soft", "D/soft", "E/soft", "E/soft"}));
    EXPECT_EQ(scanner.mDefinitions[0].mName, "First");
    // D's first two entries bring one rule each and the third brings none, so D ends with two
    // finders.
    EXPECT_EQ(scanner.mFinders.at(soft("D")).mVersionFinders.size(), 2u);
    const std::string text = log.text();
    EXPECT_EQ(countOf(text, "Duplicate product in scanner file! sku: D type: soft"), 1u) << text;
    EXPECT_EQ(countOf(text, "Duplicate product"), 1u) << text;
    // The trace counts D's rules as they grow: 1 after the first entry, then 2.
    EXPECT_NE(text.find("1 scan rules to find (D,soft)"), std::string::npos) << text;
    EXPECT_NE(text.find("2 scan rules to find (D,soft)"), std::string::npos) << text;

    const UM::ProductDefinition found = scanner.scan(soft("D"));
    // The name comes from D's first entry. The version comes from the second rule, because only
    // the second folder holds a bundle.
    EXPECT_EQ(found.mName, "First");
    EXPECT_EQ(found.mLocalVersion, "5.0.0");
}

TEST_F(ScannerFile, PlaceholdersArePassedOnceFromLeftToRight)
{
    VeloranTest::ScopedHome home("/Users/u");
    const UM::Scanner scanner(definitionFile(R"({"scanner": [{
      "sku": "X", "name": "N<sku>", "type": "t",
      "properties": {"self": "<self>!", "twin": "1", "loop": "<user><loop>"},
      "prefs_path": "<sku>/<nothing>/<user>",
      "uninstaller": "<self>;<loop>;<a<sku>>;<name><type><twin><>;<unterminated",
      "uninstaller_min_version": "<data><pf86><pf64>"
    }]})"), "mac");

    ASSERT_EQ(scanner.mDefinitions.size(), 1u);
    const UM::ProductDefinition& definition = scanner.mDefinitions[0];
    EXPECT_EQ(definition.mName, "N<sku>");
    // "<user>" expands to "/Users/u/", slash included, which is where the double slash comes from.
    EXPECT_EQ(definition.mPrefsPath, "X/<nothing>//Users/u/");
    // Each text is passed once from left to right, and expanded values are not expanded again.
    // "<self>" gives "<self>!" and "<loop>" gives "<user><loop>". In "<a<sku>>" only "<sku>" is a
    // placeholder, giving "<aX>". "<>" and an unterminated "<" stay as written.
    EXPECT_EQ(definition.mUninstallers,
              (std::vector<std::string>{"<self>!", "<user><loop>", "<aX>", "N<sku>t1<>", "<unterminated"}));
    // On mac these three placeholders together give "/Library/".
    EXPECT_EQ(definition.mUninstallerMinVersion, "/Library/");
}

TEST_F(ScannerFile, EmptyPathReadsNothingAndSaysNothing)
{
    VeloranTest::TraceLog log;
    // An empty path is taken as no file: nothing is read and nothing is logged.
    const UM::Scanner scanner("", "mac");
    EXPECT_FALSE(scanner.mLoaded);
    EXPECT_TRUE(scanner.mDefinitions.empty());
    EXPECT_FALSE(scanner.knows(soft("A")));
    EXPECT_EQ(log.text(), "");
}

TEST_F(ScannerFile, UnknownMacroLeavesTheConstructor)
{
    VeloranTest::LogCapture log;
    const std::string path = definitionFile(R"({"macros": {"m": {}}, "scanner": [
      {"macro": "m", "sku": "A", "name": "A"},
      {"macro": "missing", "sku": "B", "name": "B"}]})");
    try
    {
        UM::Scanner scanner(path, "mac");
        ADD_FAILURE() << "the scanner was built";
    }
    catch (const Veloran::CException& error)
    {
        // The first product is read fine; the second one's macro is missing, so the constructor
        // throws. The error text ends with where it was raised.
        EXPECT_STREQ(error.what(),
                     "Scanner definition file: Unknown macro missing(updatemanager/src/scanner/Scanner:180)");
    }
    EXPECT_EQ(countOf(log.text(), "Scanner definition file: Unknown macro missing"), 1u) << log.text();
}

// Files that are no definition file, or a hostile one, end in the documented lines and
// results; none of them crashes or hangs.
TEST_F(ScannerFile, HostileDefinitionFiles)
{
    const std::string good = R"({"sku": "A", "name": "A"})";
    // Each case makes its file, then gives the expected load flag, product count and a piece of
    // log text.
    const struct
    {
        std::string name;
        std::function<std::string(ScannerFile&)> make; // gives the path
        bool loaded;
        std::size_t products;
        std::string line;
    } cases[] = {
        {"missing", [](ScannerFile& t) { return t.mDir.file("none.json"); }, false, 0,
         "Could not find scanner definition file: "},
        {"not JSON", [](ScannerFile& t) { return t.definitionFile("scanner = [A]"); }, false, 0,
         " Caught exception while parsing json file "},
        {"truncated", [&](ScannerFile& t) { return t.definitionFile("{\"scanner\": [" + good); }, false, 0,
         "(1): "},
        {"not UTF-8", [](ScannerFile& t) { return t.definitionFile(R"({"scanner": [{"sku": "A)" "\xff" R"(", "name": "A"}]})"); },
         false, 0, "invalid code sequence"},
        {"deeply nested", [](ScannerFile& t) { return t.definitionFile("{\"scanner\": " + repeat("[", 2000000)); },
         false, 0, ": nested deeper than 256 levels"},
        {"a folder", [](ScannerFile& t) {
             boost::filesystem::create_directories(t.mDir.file("folder.json"));
             return t.mDir.file("folder.json");
         }, false, 0, ": not a regular file"},
        {"a named pipe", [](ScannerFile& t) {
             VeloranTest::makeFifo(t.mDir.file("pipe.json"));
             return t.mDir.file("pipe.json");
         }, false, 0, ": not a regular file"},
        {"huge", [](ScannerFile& t) {
             // A sparse file one byte over the limit takes no real disk space.
             VeloranTest::makeSparseFile(t.mDir.file("huge.json"), UM::Scanner::kMaxDefinitionFileSize + 1);
             return t.mDir.file("huge.json");
         }, false, 0, ": file larger than 4194304 bytes"},
        {"no scanner node", [&](ScannerFile& t) { return t.definitionFile("{\"products\": [" + good + "]}"); }, true, 0,
         "'scanner' node not found in scanner definition file: No such node (scanner)\n"},
        {"bad self", [&](ScannerFile& t) { return t.definitionFile("{\"self\": {}, \"scanner\": [" + good + "]}"); },
         true, 0, "'scanner' node not found in scanner definition file: product requires product_id (int) OR sku (string)."},
        {"top level array", [&](ScannerFile& t) { return t.definitionFile("[" + good + "]"); }, true, 0,
         "No such node (scanner)"},
        {"scanner is a text", [](ScannerFile& t) { return t.definitionFile(R"({"scanner": "A", "macros": 5, "version": {}})"); },
         true, 0, ""},
        {"dotted keys", [](ScannerFile& t) { return t.definitionFile(R"({"scanner": [{"sku": "A", "name": "A", "rules_mac": 3, "rules": {"x": {"file.x": "y"}}}]})"); },
         true, 1, "Could not add Unknown Rule 'file.x'"},
        // Many products copying a large macro property, or one text repeating it: the load
        // stops once the products would need too much.
        {"macro amplification", [](ScannerFile& t) {
             std::string products;
             for (int i = 0; i < 100; ++i)
                 products += std::string(i == 0 ? "" : ",") + "{\"macro\": \"m\", \"product_id\": " + std::to_string(i) + "}";
             return t.definitionFile("{\"macros\": {\"m\": {\"name\": \"n\", \"properties\": {\"p\": \"" +
                                     std::string(1024 * 1024, 'x') + "\"}}}, \"scanner\": [" + products + "]}");
         }, true, 0, "Scanner definition file: the products need more than 67108864 bytes"},
        {"macro name amplification", [](ScannerFile& t) {
             std::string products;
             for (int i = 0; i < 100; ++i)
                 products += std::string(i == 0 ? "" : ",") + "{\"macro\": \"m\", \"product_id\": " + std::to_string(i) + "}";
             return t.definitionFile("{\"macros\": {\"m\": {\"name\": \"" + std::string(1024 * 1024, 'n') +
                                     "\"}}, \"scanner\": [" + products + "]}");
         }, true, 0, "Scanner definition file: the products need more than 67108864 bytes"},
        {"placeholder amplification", [](ScannerFile& t) {
             return t.definitionFile("{\"scanner\": [{\"sku\": \"A\", \"name\": \"A\", \"properties\": {\"p\": \"" +
                                     std::string(1024 * 1024, 'x') + "\"}, \"prefs_path\": \"" + repeat("<p>", 1000) +
                                     "\"}]}");
         }, true, 0, "Scanner definition file: the products need more than 67108864 bytes"},
    };
    for (const auto& hostile : cases)
    {
        SCOPED_TRACE(hostile.name);
        const std::string path = hostile.make(*this);
        VeloranTest::LogCapture log;
        const UM::Scanner scanner(path, "mac");
        EXPECT_EQ(scanner.mLoaded, hostile.loaded);
        // The macro cases keep the products read before the limit.
        if (hostile.name.find("macro") == std::string::npos)
        {
            EXPECT_EQ(scanner.mDefinitions.size(), hostile.products);
        }
        else
        {
            EXPECT_LT(scanner.mDefinitions.size(), 100u);
        }
        const std::string text = log.text();
        EXPECT_NE(text.find(hostile.line), std::string::npos) << text;
        // Every failed load except a missing file logs the parse exception with the path given
        // twice.
        if (!hostile.loaded && hostile.name != "missing")
        {
            EXPECT_NE(text.find(" Caught exception while parsing json file " + path + ": " + path), std::string::npos)
                << text;
        }
    }
}

// Definitions can be read without a file: from bytes, or from a tree built by the caller.
TEST(ScannerDefinitions, AreReadFromTextAndFromATree)
{
    UM::Scanner scanner("", "mac");
    // The second argument names the source in log lines, in place of a path.
    EXPECT_TRUE(scanner.loadText(R"({"scanner": [{"sku": "A", "name": "A"}]})", "bytes"));
    EXPECT_TRUE(scanner.mLoaded);
    EXPECT_EQ(keysOf(scanner), (std::vector<std::string>{"A/soft"}));

    VeloranTest::LogCapture log;
    // A failed load clears the definitions read before and resets mLoaded.
    EXPECT_FALSE(scanner.loadText("{", "bytes"));
    EXPECT_FALSE(scanner.mLoaded);
    EXPECT_TRUE(scanner.mDefinitions.empty());
    EXPECT_NE(log.text().find(" Caught exception while parsing json file bytes: bytes(1): "), std::string::npos)
        << log.text();

    // A tree may hold what no JSON parser lets through: registry texts that are not UTF-8
    // become replacement characters.
    boost::property_tree::ptree product;
    product.put("sku", "B");
    product.put("name", "B");
    boost::property_tree::ptree key;
    key.put_value(std::string("K\\\xe9t\xc3\xa9\xf0\x9f\x98\x80\xed\xa0\x80"));
    boost::property_tree::ptree value;
    value.put_value("V");
    boost::property_tree::ptree texts;
    texts.push_back({"", key});
    texts.push_back({"", value});
    boost::property_tree::ptree rule;
    rule.add_child("regkey", texts);
    boost::property_tree::ptree rules;
    rules.push_back({"", rule});
    product.add_child("rules", rules);
    boost::property_tree::ptree document;
    // add_child returns the new "scanner" node, and the product is added to it as an unnamed
    // child, the same shape a JSON array gives.
    document.add_child("scanner", boost::property_tree::ptree()).push_back({"", product});
    scanner.loadTree(document);
    const auto* regkey = finderAt<UM::RegKeyVersionFinder>(scanner, soft("B"), 0);
    ASSERT_NE(regkey, nullptr);
    // The tree's key text is split at its last backslash, as with JSON.
    EXPECT_EQ(regkey->mKeyPath, L"K");
    EXPECT_EQ(regkey->mKeyLeaf, std::wstring(L"\xFFFDt\xE9") + L"\U0001F600" + L"\xFFFD\xFFFD\xFFFD");
}

} // namespace
