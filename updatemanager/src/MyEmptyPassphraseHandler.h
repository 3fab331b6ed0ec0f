#pragma once

#include <Poco/Net/PrivateKeyPassphraseHandler.h>

#include <string>

namespace Poco::Veloran
{

// Answers every private-key passphrase request with the empty string: the client never
// uses a key of its own, and nothing may ever wait for a passphrase typed at a console.
// Called on whatever thread performs a TLS handshake; keeps no state.
class MyEmptyPassphraseHandler : public Poco::Net::PrivateKeyPassphraseHandler
{
public:
    explicit MyEmptyPassphraseHandler(bool onServerSide = false);
    ~MyEmptyPassphraseHandler() override;

    void onPrivateKeyRequested(const void* sender, std::string& privateKey) override;
};

} // namespace Poco::Veloran
