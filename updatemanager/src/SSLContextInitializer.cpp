/*
 * Sets up the client TLS context for HTTPS sessions once per process. A passphrase handler and a
 * rejecting certificate handler are registered with Poco's SSL manager, and a context is built
 * that trusts OpenSSL's default CA locations plus the root certificates held in memory. A
 * registered factory name serves as the done-marker; it is checked and set under a process-wide
 * mutex, so concurrent constructors run the set-up once. Failures are logged and never leave the
 * constructor.
 */
#include "SSLContextInitializer.h"

#include "MyEmptyPassphraseHandler.h"
#include "MyRejectCertificateHandler.h"
#include "Obfuscated.h"
#include "TrustedCertificates.h"
#include "basictools/log/Log.h"

#include <Poco/Crypto/X509Certificate.h>
#include <Poco/Exception.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/PrivateKeyFactory.h>

#include <mutex>
#include <sstream>
#include <stdexcept>

namespace Poco::Veloran
{

namespace
{

// A function-local static exists from its first call, whatever order the program's static objects
// are built in.
std::mutex& setUpMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The trusted roots as PEM blocks, one certificate each.
std::vector<std::string> trustedCertificateBlocks()
{
    std::vector<std::string> blocks;
    std::string block;
    for (const std::string& line : trustedCertificateLines())
    {
        block += line;
        block += '\n';
        // rfind at position 0 is a prefix test: only a line that begins with "-----END " closes a
        // block. Lines after the last such line never form a block and are dropped.
        if (line.rfind("-----END ", 0) == 0)
        {
            blocks.push_back(std::move(block));
            block.clear();
        }
    }
    return blocks;
}

// Adds the roots the program carries to the context's certificate store, straight from
// memory: a CA file on disk could be created, swapped or read first by another local user
// and would let him add a root of his own.
void addTrustedRoots(Poco::Net::Context& context)
{
    const std::vector<std::string> blocks = trustedCertificateBlocks();
    if (blocks.empty())
    {
        throw std::runtime_error(VELORAN_OBFUSCATED("No trusted root certificate"));
    }
    for (const std::string& block : blocks)
    {
        std::istringstream pem(block);
        // Poco's certificate constructor throws when a block is not readable PEM. The exception
        // leaves createClientContext and is caught by installDefaultClientContext, so any
        // unreadable root means no context is installed.
        const Poco::Crypto::X509Certificate certificate(pem);
        context.addCertificateAuthority(certificate);
    }
}

} // namespace

const char* const SSLContextInitializer::kMarkerFactoryName = "MyEmptyPassphraseHandler";

SSLContextInitializer::SSLContextInitializer()
{
    try
    {
        std::lock_guard<std::mutex> lock(setUpMutex());
        Poco::Net::SSLManager& manager = Poco::Net::SSLManager::instance();
        // The marker is set before the context install below. So once any construction has got
        // that far, later ones return here, even when that install failed.
        if (manager.privateKeyFactoryMgr().hasFactory(kMarkerFactoryName))
        {
            return;
        }
        VLOG_TRACE("init", VELORAN_OBFUSCATED("Setting up the TLS client context"));

        Poco::Net::SSLManager::PrivateKeyPassphraseHandlerPtr passphraseHandler = new MyEmptyPassphraseHandler(false);
        Poco::Net::SSLManager::InvalidCertificateHandlerPtr certificateHandler = new MyRejectCertificateHandler(false);
        // The handlers are registered before any context exists; installDefaultClientContext
        // passes them again together with the built context.
        manager.initializeClient(passphraseHandler, certificateHandler, nullptr);
        manager.privateKeyFactoryMgr().setFactory(kMarkerFactoryName,
                                                  new Poco::Net::PrivateKeyFactoryImpl<MyEmptyPassphraseHandler>());

        installDefaultClientContext(passphraseHandler, certificateHandler);
    }
    catch (const std::exception& e)
    {
        VLOG_ERROR("init", VELORAN_OBFUSCATED("TLS context set-up failed: ") << e.what());
    }
}

SSLContextInitializer::~SSLContextInitializer() = default;

Poco::Net::Context::Ptr SSLContextInitializer::createClientContext()
{
    // The empty key, certificate and CA-location arguments mean no client certificate is
    // presented, and true loads OpenSSL's default CA paths. The cipher list drops anonymous DH,
    // low-strength, export and MD5 suites and sorts the rest by strength.
    Poco::Net::Context::Ptr context =
        new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", "", "", Poco::Net::Context::VERIFY_RELAXED, 9, true,
                               "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH");
    addTrustedRoots(*context);
    return context;
}

bool SSLContextInitializer::installDefaultClientContext(
    const Poco::Net::SSLManager::PrivateKeyPassphraseHandlerPtr& passphraseHandler,
    const Poco::Net::SSLManager::InvalidCertificateHandlerPtr& certificateHandler)
{
    const std::string failure = VELORAN_OBFUSCATED("TLS context set-up failed: ");
    try
    {
        Poco::Net::SSLManager::instance().initializeClient(passphraseHandler, certificateHandler, createClientContext());
        VLOG_DEBUG("init", VELORAN_OBFUSCATED("TLS client context installed"));
        return true;
    }
    catch (const Poco::Exception& e)
    {
        VLOG_ERROR("init", failure << e.displayText());
    }
    catch (const std::exception& e)
    {
        VLOG_ERROR("init", failure << e.what());
    }
    catch (...)
    {
        VLOG_ERROR("init", failure << "unknown exception");
    }
    return false;
}

} // namespace Poco::Veloran
