#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Veloran
{

// A text that is enciphered when the program is compiled and deciphered when it is used,
// so that built-in constants (trusted root certificates, fixed log texts, the default
// server address, header names) do not appear in clear in the binary. This keeps casual
// string scanning from finding them; it is not meant to resist a determined reader.
//
// Objects are constexpr and immutable: any thread may call decipher().
template <std::size_t N>
class ObfuscatedText
{
public:
    constexpr ObfuscatedText(const char (&plain)[N], std::uint32_t seed) : mData{}, mSeed(seed)
    {
        for (std::size_t i = 0; i < N; ++i)
        {
            mData[i] = static_cast<char>(plain[i] ^ keyByte(seed, i));
        }
    }

    std::string decipher() const
    {
        // Reading through a volatile pointer keeps the optimiser from folding the
        // deciphering into a plain-text constant.
        const volatile char* cipher = mData;
        std::string text(N - 1, '\0');
        for (std::size_t i = 0; i + 1 < N; ++i)
        {
            text[i] = static_cast<char>(cipher[i] ^ keyByte(mSeed, i));
        }
        return text;
    }

private:
    // One key byte per position, from a mix of the seed and the position (a SplitMix-style
    // finaliser), so that equal characters never encipher alike.
    static constexpr char keyByte(std::uint32_t seed, std::size_t index)
    {
        std::uint64_t z = (static_cast<std::uint64_t>(seed) << 32) + index * 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        return static_cast<char>(z & 0xFF);
    }

    char mData[N];
    std::uint32_t mSeed;
};

} // namespace Veloran

// Deciphers a string literal enciphered at compile time; yields a std::string. Each use gets
// its own seed from the line and a per-file counter.
#define VELORAN_OBFUSCATED(literal)                                                                 \
    ([]() -> std::string {                                                                          \
        static constexpr ::Veloran::ObfuscatedText<sizeof(literal)> kCipherText(                   \
            literal, static_cast<std::uint32_t>(__LINE__ * 2654435761u + __COUNTER__ * 40503u + 17u)); \
        return kCipherText.decipher();                                                              \
    }())
