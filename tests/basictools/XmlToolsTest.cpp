/*
 * Checks xml_tools, which reads a file into a string and parses it with rapidxml. On malformed XML
 * it throws a CException carrying the parser's message and an excerpt of the text at the error.
 * The fixture gives each test its own folder under the system temp directory, named with a random
 * number and removed after the test. It writes input files there in binary mode, so the bytes
 * reach the reader unchanged. parseErrorOf checks the fixed prefix of the exception text and
 * returns only the part after it, so each expectation can compare the rest exactly.
 */
#include "basictools/CException.h"
#include "basictools/xml/xml_tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

using namespace Veloran;
namespace fs = std::filesystem;

namespace
{
class XmlTools : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The random suffix keeps the folders of separate test runs apart.
        mDir = fs::temp_directory_path() / ("xml_tools_" + std::to_string(std::random_device()()));
        fs::create_directories(mDir);
    }
    void TearDown() override { fs::remove_all(mDir); }

    std::string write(const std::string& name, const std::string& content)
    {
        const fs::path path = mDir / name;
        // Binary mode keeps "\r\n" and NUL bytes exactly as written.
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    // The text of the CException that parsing `content` raises; empty if none is raised.
    std::string parseErrorOf(const std::string& content)
    {
        const std::string path = write("bad.xml", content);
        rapidxml::xml_document<> document;
        std::string buffer;
        try
        {
            xml_tools::parseFile(path, document, buffer, false);
        }
        catch (const CException& e)
        {
            const std::string prefix = "Failed to parse file: " + path + "\n";
            // rfind starting at 0 can only match at position 0, so this is a prefix check.
            EXPECT_EQ(std::string(e.what()).rfind(prefix, 0), 0u) << e.what();
            return std::string(e.what()).substr(prefix.size());
        }
        return {};
    }

    fs::path mDir;
};
} // namespace

TEST_F(XmlTools, ReadFileGivesWholeContentOrEmpty)
{
    // The explicit length 6 is needed because the literal holds a NUL. The bytes must come back
    // exactly, with no line-end conversion.
    const std::string binary("a\0b\r\n\xff", 6);
    EXPECT_EQ(xml_tools::readFile(write("data.bin", binary)), binary);
    EXPECT_EQ(xml_tools::readFile((mDir / "missing").string()), "");
    EXPECT_EQ(xml_tools::readFile(write("empty", "")), "");
    // A folder opens like a file on some systems but has no readable size.
    EXPECT_EQ(xml_tools::readFile(mDir.string()), "");
}

TEST_F(XmlTools, ParseFileKeepsNamesAndTextsOfAPropertyList)
{
    const std::string path = write("Info.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>CFBundleShortVersionString</key>
  <string> 2.13 &amp; more </string>
</dict>
</plist>
)");
    rapidxml::xml_document<> document;
    std::string buffer;
    ASSERT_TRUE(xml_tools::parseFile(path, document, buffer, false));
    const rapidxml::xml_node<>* dict = document.first_node("plist")->first_node("dict");
    ASSERT_NE(dict, nullptr);
    EXPECT_STREQ(dict->first_node("key")->value(), "CFBundleShortVersionString");
    // Entities are decoded and the spaces around a value are kept, so " 2.13 &amp; more " reads
    // back as " 2.13 & more ".
    EXPECT_STREQ(dict->first_node("string")->value(), " 2.13 & more ");

    // Each document gets its own buffer, declared beside it in the same scope, because rapidxml
    // nodes point into the text they were parsed from.
    rapidxml::xml_document<> full;
    std::string fullBuffer;
    // With the last argument true, the XML declaration is kept as the first node.
    ASSERT_TRUE(xml_tools::parseFile(path, full, fullBuffer, true));
    EXPECT_EQ(full.first_node()->type(), rapidxml::node_declaration);
}

TEST_F(XmlTools, ParseFileWithoutTextIsFalse)
{
    rapidxml::xml_document<> document;
    std::string buffer;
    // A missing or empty file makes parseFile return false rather than throw.
    EXPECT_FALSE(xml_tools::parseFile((mDir / "missing.xml").string(), document, buffer, false));
    EXPECT_FALSE(xml_tools::parseFile(write("empty.xml", ""), document, buffer, false));
}

TEST_F(XmlTools, ParseErrorNamesMessageExcerptAndSourcePosition)
{
    EXPECT_EQ(parseErrorOf("<a>\n<b x=1/>\n</a>"),
              "with message: \"expected ' or \"\"\nat location: 1/>(basictools/xml/xml_tools:138)");
    // The excerpt stops at a line end.
    EXPECT_EQ(parseErrorOf("<a>\n<b x=1 y\n/>\n</a>"),
              "with message: \"expected ' or \"\"\nat location: 1 y(basictools/xml/xml_tools:138)");
    // ... and after 100 characters when no '>' comes sooner.
    const std::string excerpt = "1" + std::string(99, 'x');
    // The attribute value starts at "1" and runs 150 characters before "/>". The excerpt is
    // therefore cut at 100 characters: "1" followed by 99 x.
    EXPECT_EQ(parseErrorOf("<a b=1" + std::string(149, 'x') + "/>"),
              "with message: \"expected ' or \"\"\nat location: " + excerpt + "(basictools/xml/xml_tools:138)");
    // At the end of the text the excerpt is empty.
    EXPECT_EQ(parseErrorOf("<a><b>"),
              "with message: \"unexpected end of data\"\nat location: (basictools/xml/xml_tools:138)");
}
