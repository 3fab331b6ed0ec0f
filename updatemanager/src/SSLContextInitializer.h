#pragma once

#include <Poco/Crypto/OpenSSLInitializer.h>
#include <Poco/Net/SSLManager.h>

#include <string>
#include <vector>

namespace Poco::Veloran
{

// Sets up, once per process, the default client TLS context that every HTTPS session uses:
// it trusts OpenSSL's default CA locations plus the roots the program carries, verifies the
// server's certificate, rejects any that fails, and never presents a client certificate.
// The base keeps OpenSSL initialised for the object's lifetime.
//
// Threads: constructed on the thread that constructs the update manager (the GUI thread),
// before any request; concurrent constructions are serialised.
class SSLContextInitializer : public Poco::Crypto::OpenSSLInitializer
{
public:
    SSLContextInitializer();
    virtual ~SSLContextInitializer();

    // Name under which the passphrase handler factory is registered; its presence marks
    // that the set-up has run in this process.
    static const char* const kMarkerFactoryName;

    // The folders tried in order for the temporary CA file: the system's temporary folder
    // (the empty string), the resources folder, the user's home folder.
    static std::vector<std::string> candidateDirectories();

    // Writes the trusted roots to a temporary CA file in the first candidate folder that
    // works, creates the client context from it and installs it with the two handlers.
    // Every failed attempt is logged and the next folder tried; no CA file remains on disk.
    // Returns true when a context was installed.
    static bool installDefaultClientContext(const std::vector<std::string>& candidates,
                                            const Poco::Net::SSLManager::PrivateKeyPassphraseHandlerPtr& passphraseHandler,
                                            const Poco::Net::SSLManager::InvalidCertificateHandlerPtr& certificateHandler);
};

} // namespace Poco::Veloran
