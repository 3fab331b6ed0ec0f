#include "Obfuscated.h"
#include "TestTempDir.h"
#include "TrustedCertificates.h"

#include <Poco/Crypto/X509Certificate.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace
{

TEST(Obfuscated, DeciphersToTheOriginalText)
{
    // The empty, the sixteen-of-one-letter and the multi-byte/control-byte literals cover zero
    // length, repetition and bytes above 0x7F.
    EXPECT_EQ(VELORAN_OBFUSCATED(""), "");
    EXPECT_EQ(VELORAN_OBFUSCATED("aaaaaaaaaaaaaaaa"), "aaaaaaaaaaaaaaaa");
    EXPECT_EQ(VELORAN_OBFUSCATED("caf\xC3\xA9\n\x01\xFF"), "caf\xC3\xA9\n\x01\xFF");
}

TEST(TrustedCertificates, FormAPemBundleOfThreeRoots)
{
    const auto& lines = Poco::Veloran::trustedCertificateLines();
    VeloranTest::TestTempDir folder;
    {
        std::ofstream pem(folder.file("bundle.pem"));
        for (const std::string& line : lines)
        {
            pem << line << '\n';
        }
    }
    // The checks by index assume the bundle lists the three roots in exactly this order.
    const auto certificates = Poco::Crypto::X509Certificate::readPEM(folder.file("bundle.pem"));
    ASSERT_EQ(certificates.size(), 3u);
    EXPECT_NE(certificates[0].commonName().find("ISRG Root X1"), std::string::npos);
    EXPECT_NE(certificates[1].commonName().find("DigiCert Global Root G2"), std::string::npos);
    EXPECT_NE(certificates[2].commonName().find("Amazon Root CA 1"), std::string::npos);
}

TEST(TrustedCertificates, AreNotStoredInClearInTheProgram)
{
    // On Linux, /proc/self/exe opens the executable of the running process, so the image holds
    // this test binary's own bytes.
    std::ifstream self("/proc/self/exe", std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(self)), std::istreambuf_iterator<char>());
    ASSERT_GT(image.size(), 0u);
    const auto& lines = Poco::Veloran::trustedCertificateLines();
    // Requiring more than two lines keeps lines[1] and lines[size-2] apart from the first and last
    // lines.
    ASSERT_GT(lines.size(), 2u);
    // A line of base64 data only this bundle holds; the marker line appears in test files.
    EXPECT_EQ(image.find(lines[1]), std::string::npos);
    EXPECT_EQ(image.find(lines[lines.size() - 2]), std::string::npos);
}

} // namespace
