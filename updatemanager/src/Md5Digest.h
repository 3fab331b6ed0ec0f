#pragma once

#include <cstddef>
#include <memory>
#include <string>

struct evp_md_ctx_st;

namespace Poco
{
class MD5Engine;
}

namespace Veloran::UpdateManager
{

// An MD5 digest (RFC 1321) fed piece by piece, given as 32 lower-case hexadecimal
// characters. It uses OpenSSL's implementation, which digests about a quarter faster than
// POCO's MD5Engine on the machines we measured (bench/Md5Bench), and falls back to POCO's
// when OpenSSL offers no MD5 (a configuration restricted to FIPS algorithms). Either gives
// the same digest. One thread at a time.
class Md5Digest
{
public:
    Md5Digest();
    ~Md5Digest();
    Md5Digest(const Md5Digest&) = delete;
    Md5Digest& operator=(const Md5Digest&) = delete;

    void update(const void* data, std::size_t size);
    // The digest of everything given since the construction or the last reset; the digest
    // then starts again.
    std::string hexDigest();
    void reset();

private:
    evp_md_ctx_st* mContext = nullptr;
    std::unique_ptr<Poco::MD5Engine> mFallback;
};

} // namespace Veloran::UpdateManager
