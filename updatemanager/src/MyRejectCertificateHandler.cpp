/*
 * Handles a TLS certificate that failed verification. It writes one error line to the "web" log
 * category, describing the failure and the certificate, and then leaves the error in force so that
 * the handshake is aborted. A local helper formats the certificate's validity dates and the
 * current time for that line.
 */
#include "MyRejectCertificateHandler.h"

#include "Obfuscated.h"
#include "basictools/log/Log.h"

#include <Poco/DateTime.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/Net/VerificationErrorArgs.h>
#include <Poco/Net/X509Certificate.h>

namespace Poco::Veloran
{

namespace
{

std::string rfc1123(const Poco::DateTime& time)
{
    // The POCO pattern gives a weekday abbreviation, a two-digit day, a month abbreviation, a
    // four-digit year, a 24-hour time and the time-zone designator.
    return Poco::DateTimeFormatter::format(time, "%w, %d %b %Y %H:%M:%S %Z");
}

} // namespace

MyRejectCertificateHandler::MyRejectCertificateHandler(bool handleErrorsOnServerSide)
    : InvalidCertificateHandler(handleErrorsOnServerSide)
{
}

MyRejectCertificateHandler::~MyRejectCertificateHandler() = default;

void MyRejectCertificateHandler::onInvalidCertificate(const void*, Poco::Net::VerificationErrorArgs& errorCert)
{
    const std::string category = VELORAN_OBFUSCATED("web");
    // The lambda runs at once and appends the fields in a fixed order. The "now" time is read
    // while the line is built, so the validity window can be compared with the local clock when a
    // failure comes from expiry or clock skew.
    VLOG_ERROR(category, [&errorCert] {
        const Poco::Net::X509Certificate& certificate = errorCert.certificate();
        std::string line = VELORAN_OBFUSCATED("Certificate verification failed: ");
        line += errorCert.errorMessage();
        line += VELORAN_OBFUSCATED("; depth: ") + std::to_string(errorCert.errorDepth());
        line += VELORAN_OBFUSCATED("; error number: ") + std::to_string(errorCert.errorNumber());
        line += VELORAN_OBFUSCATED("; issuer: ") + certificate.issuerName();
        line += VELORAN_OBFUSCATED("; subject: ") + certificate.subjectName();
        line += VELORAN_OBFUSCATED("; common name: ") + certificate.commonName();
        line += VELORAN_OBFUSCATED("; valid from: ") + rfc1123(certificate.validFrom());
        line += VELORAN_OBFUSCATED("; valid until: ") + rfc1123(certificate.expiresOn());
        line += VELORAN_OBFUSCATED("; now: ") + rfc1123(Poco::DateTime());
        return line;
    }());
    // With ignore-error false, POCO rejects the certificate; true would let the connection go on
    // despite the failed check.
    errorCert.setIgnoreError(false);
}

} // namespace Poco::Veloran
