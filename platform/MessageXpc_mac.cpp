/*
 * Moves messages between our Message type and XPC objects. dictionaryFrom builds a new dictionary
 * from a message's entries, and copyEntries reads a dictionary's text and data values back.
 * eventFrom turns whatever a handler received into a MessageEvent: it uses copyEntries for
 * dictionaries and maps XPC's error objects to event kinds.
 */
#include "platform/MessageXpc_mac.h"

namespace Veloran::Platform
{

xpc_object_t MessageXpc::dictionaryFrom(const Message& message)
{
    xpc_object_t dictionary = xpc_dictionary_create(nullptr, nullptr, 0);
    for (const auto& entry : message.entries())
    {
        // A text value goes through c_str, so XPC stores it only up to its first zero byte; data
        // keeps its full size.
        if (entry.mType == Message::Type::kString)
            xpc_dictionary_set_string(dictionary, entry.mKey.c_str(), entry.mValue.c_str());
        else
            xpc_dictionary_set_data(dictionary, entry.mKey.c_str(), entry.mValue.data(), entry.mValue.size());
    }
    return dictionary;
}

void MessageXpc::copyEntries(xpc_object_t dictionary, Message& target)
{
    // The block writes through this copied pointer into the caller's target; returning true keeps
    // xpc_dictionary_apply going over every entry.
    Message* out = &target;
    xpc_dictionary_apply(dictionary, ^bool(const char* key, xpc_object_t value) {
      if (xpc_get_type(value) == XPC_TYPE_STRING)
          out->setString(key, xpc_string_get_string_ptr(value));
      else if (xpc_get_type(value) == XPC_TYPE_DATA)
      {
          const auto* bytes = static_cast<const char*>(xpc_data_get_bytes_ptr(value));
          out->setData(key, bytes ? std::string(bytes, xpc_data_get_length(value)) : std::string());
      }
      return true;
    });
}

MessageEvent MessageXpc::eventFrom(xpc_object_t object)
{
    MessageEvent event;
    const xpc_type_t type = xpc_get_type(object);
    if (type == XPC_TYPE_DICTIONARY)
    {
        copyEntries(object, event.mMessage);
        return event;
    }
    if (type != XPC_TYPE_ERROR)
    {
        event.mKind = MessageEvent::Kind::kOtherError;
        event.mDescription = "unexpected object from XPC";
        return event;
    }
    // XPC's error events are fixed objects, so comparing identity picks the kind.
    if (object == XPC_ERROR_CONNECTION_INVALID)
        event.mKind = MessageEvent::Kind::kConnectionInvalid;
    else if (object == XPC_ERROR_CONNECTION_INTERRUPTED)
        event.mKind = MessageEvent::Kind::kConnectionInterrupted;
    else if (object == XPC_ERROR_TERMINATION_IMMINENT)
        event.mKind = MessageEvent::Kind::kTerminationImminent;
    else
        event.mKind = MessageEvent::Kind::kOtherError;
    const char* description = xpc_dictionary_get_string(object, XPC_ERROR_KEY_DESCRIPTION);
    event.mDescription = description ? description : "XPC error";
    return event;
}

} // namespace Veloran::Platform
