/*
 * Answers every private-key passphrase request with an empty string and passes the server-side
 * flag to the POCO base handler unchanged.
 */
#include "MyEmptyPassphraseHandler.h"

namespace Poco::Veloran
{

MyEmptyPassphraseHandler::MyEmptyPassphraseHandler(bool onServerSide) : PrivateKeyPassphraseHandler(onServerSide) {}

MyEmptyPassphraseHandler::~MyEmptyPassphraseHandler() = default;

void MyEmptyPassphraseHandler::onPrivateKeyRequested(const void*, std::string& privateKey)
{
    privateKey.clear();
}

} // namespace Poco::Veloran
