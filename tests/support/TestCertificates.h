#pragma once

#include <string>

namespace VeloranTest
{

// Certificates made when a test process starts, for the HTTPS test server: a test CA that
// the process trusts (SSL_CERT_FILE points at it, so OpenSSL's default verify paths and
// therefore the client TLS context load it), a second CA that nobody trusts, and server
// certificates for 127.0.0.1 and localhost signed by them. Files live in a temporary folder
// removed at process exit.
//
// Created on first use (any thread); read-only afterwards.
class TestCertificates
{
public:
    enum class Kind : int
    {
        Good = 0,        // signed by the test CA, for localhost and 127.0.0.1, valid now
        Expired = 1,     // signed by the test CA, validity ended yesterday
        WrongHost = 2,   // signed by the test CA, for the name "wrong.example" only
        UnknownRoot = 3, // for localhost and 127.0.0.1, signed by a CA that is not trusted
    };

    static TestCertificates& instance();

    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;
    ~TestCertificates();

    // PEM file of the trusted test CA.
    const std::string& caFile() const { return mCaFile; }
    // PEM file of the CA that nobody trusts, the issuer of the UnknownRoot certificate.
    std::string untrustedCaFile() const { return mDirectory + "/untrusted-ca.pem"; }
    // PEM files of a server certificate and its private key.
    std::string certificateFile(Kind kind) const;
    std::string keyFile(Kind kind) const;

private:
    TestCertificates();

    std::string mDirectory;
    std::string mCaFile;
};

} // namespace VeloranTest
