#pragma once

#include <Poco/Net/InvalidCertificateHandler.h>

namespace Poco::Veloran
{

// Logs a certificate that failed verification and leaves the error standing, so that the
// handshake fails. Called on whatever thread performs the TLS handshake (a downloader task
// or the resources request thread); keeps no state.
class MyRejectCertificateHandler : public Poco::Net::InvalidCertificateHandler
{
public:
    explicit MyRejectCertificateHandler(bool handleErrorsOnServerSide = false);
    ~MyRejectCertificateHandler() override;

    void onInvalidCertificate(const void* sender, Poco::Net::VerificationErrorArgs& errorCert) override;
};

} // namespace Poco::Veloran
