/*
 * Creates, once per test process, a test CA, an untrusted second CA and four server certificates
 * with their keys as PEM files in a fresh temporary folder, then points SSL_CERT_FILE at the test
 * CA. The anonymous helpers build each certificate: makeKey gives a P-256 key, makeCertificate
 * fills in names, validity and extensions through addExtension and signs it, writePem stores a
 * certificate or a key, and kindName maps a Kind to its file prefix. The constructor runs these in
 * order, and the path accessors rebuild file names from mDirectory and the same prefixes.
 */
#include "support/TestCertificates.h"

#include <boost/filesystem.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace VeloranTest
{

namespace
{

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

// Seconds in a day (86400); validity offsets below are multiples of it relative to the current
// time.
constexpr long kDay = 24 * 60 * 60;

KeyPtr makeKey()
{
    // Throws on failure, so callers never hold an empty key.
    KeyPtr key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    if (!key)
    {
        throw std::runtime_error("EC key generation failed");
    }
    return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The issuer's certificate must be set here because "keyid:always" for the authority key
    // identifier is read from it; for a self-signed certificate issuer and subject are the same
    // object.
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension == nullptr)
    {
        throw std::runtime_error(std::string("bad certificate extension ") + value);
    }
    // X509_add_ext stores its own copy, so the local extension is freed right after.
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for `key` named `commonName`, signed by the issuer (self-signed when the
// issuer is null), valid from notBefore to notAfter seconds relative to now.
CertPtr makeCertificate(EVP_PKEY* key, const std::string& commonName, X509* issuer, EVP_PKEY* issuerKey, long notBefore,
                        long notAfter, const char* subjectAltName)
{
    // Serials count up across every certificate made in the process, so no two certificates from
    // one issuer share a serial number.
    static long serial = 1;
    CertPtr cert(X509_new(), &X509_free);
    // The value 2 means X.509 version 3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), notBefore);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), notAfter);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Veloran Tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    // With no issuer the certificate names and signs itself, which is how the two CAs are made.
    X509* signer = issuer != nullptr ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));

    addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    // A null subjectAltName selects the CA profile (may sign certificates, no AKI); any other
    // value selects the server profile used by every leaf.
    if (subjectAltName == nullptr)
    {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    else
    {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        addExtension(cert.get(), signer, NID_subject_alt_name, subjectAltName);
        addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
    }
    if (X509_sign(cert.get(), issuerKey != nullptr ? issuerKey : key, EVP_sha256()) == 0)
    {
        throw std::runtime_error("certificate signing failed");
    }
    return cert;
}

void writePem(const std::string& path, X509* cert, EVP_PKEY* key)
{
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr)
    {
        throw std::runtime_error("cannot write " + path);
    }
    // A non-null certificate selects the certificate writer; otherwise the key is written
    // unencrypted, as the null cipher and password arguments ask.
    const bool written = cert != nullptr ? PEM_write_X509(file, cert) == 1
                                         : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // Closed before the result is checked so the file is not left open when the write failed.
    std::fclose(file);
    if (!written)
    {
        throw std::runtime_error("PEM output failed for " + path);
    }
}

const char* kindName(TestCertificates::Kind kind)
{
    switch (kind)
    {
    case TestCertificates::Kind::Good:
        return "good";
    case TestCertificates::Kind::Expired:
        return "expired";
    case TestCertificates::Kind::WrongHost:
        return "wronghost";
    case TestCertificates::Kind::UnknownRoot:
        return "unknownroot";
    }
    // Reached only for a value outside the four enumerators.
    return "good";
}

} // namespace

TestCertificates& TestCertificates::instance()
{
    static TestCertificates certificates;
    return certificates;
}

TestCertificates::TestCertificates()
    : mDirectory((boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("veloran-certs-%%%%-%%%%-%%%%")).string())
{
    boost::filesystem::create_directories(mDirectory);
    mCaFile = mDirectory + "/ca.pem";

    const KeyPtr caKey = makeKey();
    // Valid from one day ago to 365 days ahead; both CAs are self-signed.
    const CertPtr ca = makeCertificate(caKey.get(), "Veloran Test CA", nullptr, nullptr, -kDay, 365 * kDay, nullptr);
    const KeyPtr rogueKey = makeKey();
    const CertPtr rogue = makeCertificate(rogueKey.get(), "Veloran Untrusted CA", nullptr, nullptr, -kDay, 365 * kDay, nullptr);
    writePem(mCaFile, ca.get(), nullptr);
    // The rogue CA's file is written only so tests can inspect the UnknownRoot chain;
    // SSL_CERT_FILE never names it.
    writePem(untrustedCaFile(), rogue.get(), nullptr);

    const char* const local = "DNS:localhost,IP:127.0.0.1";
    struct Leaf
    {
        Kind kind;
        X509* issuer;
        EVP_PKEY* issuerKey;
        long notBefore;
        long notAfter;
        const char* names;
    };
    // Each row gives a leaf's issuer and offsets; for Expired, notBefore is -30 * 86400 and
    // notAfter is -86400, so validity ended one day before creation.
    const Leaf leaves[] = {
        {Kind::Good, ca.get(), caKey.get(), -kDay, 30 * kDay, local},
        {Kind::Expired, ca.get(), caKey.get(), -30 * kDay, -kDay, local},
        {Kind::WrongHost, ca.get(), caKey.get(), -kDay, 30 * kDay, "DNS:wrong.example"},
        {Kind::UnknownRoot, rogue.get(), rogueKey.get(), -kDay, 30 * kDay, local},
    };
    for (const Leaf& leaf : leaves)
    {
        const KeyPtr key = makeKey();
        // The common name follows the SAN, so the WrongHost certificate carries "wrong.example" in
        // both places.
        const std::string commonName = leaf.kind == Kind::WrongHost ? "wrong.example" : "localhost";
        const CertPtr cert =
            makeCertificate(key.get(), commonName, leaf.issuer, leaf.issuerKey, leaf.notBefore, leaf.notAfter, leaf.names);
        writePem(certificateFile(leaf.kind), cert.get(), nullptr);
        writePem(keyFile(leaf.kind), nullptr, key.get());
    }

    // OpenSSL reads this when a context loads its default verify paths; the client context
    // of the program under test is created after this point.
    ::setenv("SSL_CERT_FILE", mCaFile.c_str(), 1);
}

TestCertificates::~TestCertificates()
{
    // The error_code overload keeps a failed removal from throwing out of a destructor run at
    // process exit.
    boost::system::error_code ignored;
    boost::filesystem::remove_all(mDirectory, ignored);
}

std::string TestCertificates::certificateFile(Kind kind) const
{
    return mDirectory + "/" + kindName(kind) + "-cert.pem";
}

std::string TestCertificates::keyFile(Kind kind) const
{
    return mDirectory + "/" + kindName(kind) + "-key.pem";
}

} // namespace VeloranTest
