#pragma once

#include <Poco/Crypto/OpenSSLInitializer.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/SSLManager.h>

#include <string>

namespace Poco::Veloran
{

// Sets up, once per process, the default client TLS context that every HTTPS session uses:
// it trusts OpenSSL's default CA locations plus the roots the program carries (added from
// memory, never through a file), verifies the server's certificate, rejects any that fails,
// and never presents a client certificate.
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

    // A client context as every HTTPS session is to use it: OpenSSL's default CA locations
    // and the roots the program carries, loaded from memory; relaxed verification (the
    // server's certificate is verified), depth 9, no client certificate. Throws when it
    // cannot be made.
    static Poco::Net::Context::Ptr createClientContext();

    // Creates that context and installs it with the two handlers as the default client
    // context. A failure is logged and leaves the previous default in place. Returns true
    // when a context was installed.
    static bool installDefaultClientContext(const Poco::Net::SSLManager::PrivateKeyPassphraseHandlerPtr& passphraseHandler,
                                            const Poco::Net::SSLManager::InvalidCertificateHandlerPtr& certificateHandler);
};

} // namespace Poco::Veloran
