#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Veloran::Platform
{

// One message of the platform's message transport: a dictionary of named entries, each a
// text (a zero-free string) or data (any bytes). Entries keep the order in which they were
// first set. A plain value; any thread may own one.
class Message
{
public:
    enum class Type : std::uint8_t
    {
        kString = 1,
        kData = 2,
    };

    struct Entry
    {
        std::string mKey;
        Type mType = Type::kString;
        std::string mValue;
    };

    // How a received message can be answered. The platform layer fills it in when it hands a
    // message to a service; senders leave it empty.
    struct ReplyContext
    {
        // The sender waits for an answer to this message.
        bool mExpected = false;
        // Linux stand-in: the sender's number for this request.
        std::uint64_t mRequestId = 0;
        // macOS: the received message object itself, which the answer is made from.
        std::shared_ptr<void> mNative;
    };

    // Replaces or adds a text entry. Text ends at its first zero byte, as the platform's
    // strings do.
    void setString(const std::string& key, const std::string& value);
    // Replaces or adds a data entry.
    void setData(const std::string& key, const std::string& bytes);

    // The entry's value when it exists with that type; null otherwise.
    const std::string* string(const std::string& key) const;
    const std::string* data(const std::string& key) const;

    const std::vector<Entry>& entries() const { return mEntries; }
    bool expectsReply() const { return mReplyContext.mExpected; }

    ReplyContext mReplyContext;

private:
    void set(const std::string& key, Type type, std::string value);
    const std::string* find(const std::string& key, Type type) const;

    std::vector<Entry> mEntries;
};

} // namespace Veloran::Platform
