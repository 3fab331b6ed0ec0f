/*
 * Computes MD5 digests as lower-case hex with OpenSSL's EVP interface. It falls back to POCO's MD5
 * engine when the OpenSSL context cannot be created or initialised.
 */
#include "Md5Digest.h"

#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>
#include <openssl/evp.h>

#include <vector>

namespace Veloran::UpdateManager
{

Md5Digest::Md5Digest() : mContext(EVP_MD_CTX_new())
{
    reset();
}

Md5Digest::~Md5Digest()
{
    EVP_MD_CTX_free(mContext);
}

void Md5Digest::reset()
{
    // A null context from EVP_MD_CTX_new also leads to the fallback.
    if (mFallback == nullptr && mContext != nullptr && EVP_DigestInit_ex(mContext, EVP_md5(), nullptr) == 1)
        return;
    // Once OpenSSL has refused, POCO's engine serves for good.
    if (mFallback == nullptr)
        mFallback = std::make_unique<Poco::MD5Engine>();
    mFallback->reset();
}

void Md5Digest::update(const void* data, std::size_t size)
{
    if (mFallback != nullptr)
        mFallback->update(data, size);
    else
        EVP_DigestUpdate(mContext, data, size);
}

std::string Md5Digest::hexDigest()
{
    std::string text;
    if (mFallback != nullptr)
    {
        text = Poco::DigestEngine::digestToHex(mFallback->digest());
    }
    else
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        // For MD5, length comes back as 16 bytes.
        EVP_DigestFinal_ex(mContext, digest, &length);
        text = Poco::DigestEngine::digestToHex(std::vector<unsigned char>(digest, digest + length));
    }
    // Resetting after the digest readies the object for new input, so one instance can hash
    // several files in turn.
    reset();
    return text;
}

} // namespace Veloran::UpdateManager
