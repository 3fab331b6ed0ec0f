#include "SSLContextInitializer.h"

#include "MyEmptyPassphraseHandler.h"
#include "MyRejectCertificateHandler.h"
#include "Obfuscated.h"
#include "TrustedCertificates.h"
#include "basictools/CSingleton.h"
#include "basictools/Resources.h"
#include "basictools/WellKnownFolder.h"
#include "basictools/log/Log.h"

#include <Poco/Exception.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/PrivateKeyFactory.h>
#include <Poco/TemporaryFile.h>

#include <fstream>
#include <mutex>
#include <stdexcept>

namespace Poco::Veloran
{

namespace
{

std::mutex& setUpMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Writes the trusted roots, one PEM line per line, to a new file at path.
void writeBundle(const std::string& path)
{
    std::ofstream file(path, std::ios::out | std::ios::trunc);
    if (!file)
    {
        throw std::runtime_error(VELORAN_OBFUSCATED("Cannot open the CA file for writing: ") + path);
    }
    for (const std::string& line : trustedCertificateLines())
    {
        file << line << '\n';
    }
    file.close();
    if (!file)
    {
        throw std::runtime_error(VELORAN_OBFUSCATED("Cannot write the CA file: ") + path);
    }
}

// One attempt in one folder; the temporary file is removed when the attempt ends.
bool tryDirectory(const std::string& directory,
                  const Poco::Net::SSLManager::PrivateKeyPassphraseHandlerPtr& passphraseHandler,
                  const Poco::Net::SSLManager::InvalidCertificateHandlerPtr& certificateHandler)
{
    const std::string failure = VELORAN_OBFUSCATED("TLS context set-up failed: ");
    std::unique_ptr<Poco::TemporaryFile> caFile;
    try
    {
        caFile = std::make_unique<Poco::TemporaryFile>(directory);
        VLOG_TRACE("init", VELORAN_OBFUSCATED("Writing the trusted roots to ") << caFile->path());
        writeBundle(caFile->path());
    }
    catch (const std::exception& e)
    {
        VLOG_ERROR("init", failure << e.what());
        return false;
    }
    catch (...)
    {
        VLOG_ERROR("init", failure);
        return false;
    }

    try
    {
        Poco::Net::Context::Ptr context =
            new Poco::Net::Context(Poco::Net::Context::TLS_CLIENT_USE, "", "", caFile->path(), Poco::Net::Context::VERIFY_RELAXED,
                                   9, true, "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH");
        Poco::Net::SSLManager::instance().initializeClient(passphraseHandler, certificateHandler, context);
        VLOG_DEBUG("init", VELORAN_OBFUSCATED("TLS client context installed from ") << caFile->path());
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

} // namespace

const char* const SSLContextInitializer::kMarkerFactoryName = "MyEmptyPassphraseHandler";

SSLContextInitializer::SSLContextInitializer()
{
    try
    {
        std::lock_guard<std::mutex> lock(setUpMutex());
        Poco::Net::SSLManager& manager = Poco::Net::SSLManager::instance();
        if (manager.privateKeyFactoryMgr().hasFactory(kMarkerFactoryName))
        {
            return;
        }
        VLOG_TRACE("init", VELORAN_OBFUSCATED("Setting up the TLS client context"));

        Poco::Net::SSLManager::PrivateKeyPassphraseHandlerPtr passphraseHandler = new MyEmptyPassphraseHandler(false);
        Poco::Net::SSLManager::InvalidCertificateHandlerPtr certificateHandler = new MyRejectCertificateHandler(false);
        manager.initializeClient(passphraseHandler, certificateHandler, nullptr);
        manager.privateKeyFactoryMgr().setFactory(kMarkerFactoryName,
                                                  new Poco::Net::PrivateKeyFactoryImpl<MyEmptyPassphraseHandler>());

        installDefaultClientContext(candidateDirectories(), passphraseHandler, certificateHandler);
    }
    catch (const std::exception& e)
    {
        VLOG_ERROR("init", VELORAN_OBFUSCATED("TLS context set-up failed: ") << e.what());
    }
}

SSLContextInitializer::~SSLContextInitializer() = default;

std::vector<std::string> SSLContextInitializer::candidateDirectories()
{
    std::string home = "~/";
    ::Veloran::wellKnownFolder(::Veloran::UserHome, home);
    return {std::string(), ::Veloran::CSingleton<::Veloran::Resources>::instance().resourcesFolder(), home};
}

bool SSLContextInitializer::installDefaultClientContext(
    const std::vector<std::string>& candidates, const Poco::Net::SSLManager::PrivateKeyPassphraseHandlerPtr& passphraseHandler,
    const Poco::Net::SSLManager::InvalidCertificateHandlerPtr& certificateHandler)
{
    for (const std::string& directory : candidates)
    {
        if (tryDirectory(directory, passphraseHandler, certificateHandler))
        {
            return true;
        }
    }
    return false;
}

} // namespace Poco::Veloran
